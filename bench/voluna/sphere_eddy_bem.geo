// The eddy-current benchmark's sphere (aluminium, radius 50 mm) with a
// boundary-element exterior: the sphere in an air shell out to 60 mm,
// meshed by gmsh on OpenCASCADE's solids (-setnumber scale s multiplies
// every size; the default matches sphere_eddy.geo's sphere). Sphere domain
// 2, shell domain 1, the shell's outer surface 2 (the open boundary).
SetFactory("OpenCASCADE");
DefineConstant[ scale = 0.72 ];
Sphere(1) = {0, 0, 0, 60};
Sphere(2) = {0, 0, 0, 50};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
inner() = Volume In BoundingBox{-51, -51, -51, 51, 51, 51};
all() = Volume "*";
Physical Volume(2) = {inner()};
Physical Volume(1) = {all()};
Physical Volume(1) -= {inner()};
outer() = Surface In BoundingBox{-61, -61, -61, 61, 61, 61};
outer() -= Surface In BoundingBox{-51, -51, -51, 51, 51, 51};
Physical Surface(2) = {outer()};
// The sizes of sphere_eddy.geo near and inside the sphere; the shell's
// outer surface at 6 scale.
Field[1] = Distance;
Field[1].SurfacesList = {Surface In BoundingBox{-51, -51, -51, 51, 51, 51}};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = 4.0 * scale;
Field[2].SizeMax = 6.0 * scale;
Field[2].DistMin = 2.0;
Field[2].DistMax = 10.0;
Field[3] = Ball;
Field[3].Radius = 50;
Field[3].VIn = 6.0 * scale;
Field[3].VOut = 1e9;
Field[4] = Min;
Field[4].FieldsList = {2, 3};
Background Field = 4;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
