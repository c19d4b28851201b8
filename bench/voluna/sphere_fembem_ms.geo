// The FEM-BEM magnetostatic benchmark's meshes: a permeable sphere of
// radius 50 mm, alone (box = 0: its surface the open boundary, surface 2)
// or in a cube of air of side 1000 mm, ten times its diameter (box = 1: the
// cube's sides surface 1), meshed by gmsh on OpenCASCADE's solids; about
// 56 000 tetrahedra in the sphere at scale 1, 100 000 at 0.82 (-setnumber
// scale s multiplies every size). Sphere domain 2, air domain 1.
SetFactory("OpenCASCADE");
DefineConstant[ scale = 1.0, box = 0 ];
Sphere(2) = {0, 0, 0, 50};
If (box)
  Box(1) = {-500, -500, -500, 1000, 1000, 1000};
  BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
  inner() = Volume In BoundingBox{-51, -51, -51, 51, 51, 51};
  all() = Volume "*";
  Physical Volume(2) = {inner()};
  Physical Volume(1) = {all()};
  Physical Volume(1) -= {inner()};
  sides() = Surface In BoundingBox{-501, -501, -501, 501, 501, 501};
  sides() -= Surface In BoundingBox{-51, -51, -51, 51, 51, 51};
  Physical Surface(1) = {sides()};
Else
  Physical Volume(2) = {2};
  Physical Surface(2) = Surface In BoundingBox{-51, -51, -51, 51, 51, 51};
EndIf
Field[1] = Ball;
Field[1].Radius = 51;
Field[1].Thickness = 350;
Field[1].VIn = 3.5 * scale;
Field[1].VOut = 80.0 * scale;
Background Field = 1;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
