// The eddy-current benchmark: an aluminium sphere of radius 50 mm in a box
// of 500 mm, meshed by gmsh on OpenCASCADE's solids (about 150 000
// tetrahedra at the default scale; -setnumber scale s multiplies every size).
// Sphere domain 2 (volume), air domain 1; the box's six sides are surface
// 1, the sphere's centre point 3.
SetFactory("OpenCASCADE");
DefineConstant[ scale = 0.72 ];
Box(1) = {-250, -250, -250, 500, 500, 500};
Sphere(2) = {0, 0, 0, 50};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
inner() = Volume In BoundingBox{-51, -51, -51, 51, 51, 51};
all() = Volume "*";
Physical Volume(2) = {inner()};
Physical Volume(1) = {all()};
Physical Volume(1) -= {inner()};
sides() = Surface In BoundingBox{-251, -251, -251, 251, 251, 251};
sides() -= Surface In BoundingBox{-51, -51, -51, 51, 51, 51};
Physical Surface(1) = {sides()};
// The sphere's centre, a mesh point for the peer's grounded potential.
Point(1000) = {0, 0, 0, 6.0 * scale};
Point{1000} In Volume{inner(0)};
Physical Point(3) = {1000};
Field[1] = Distance;
Field[1].SurfacesList = {Surface In BoundingBox{-51, -51, -51, 51, 51, 51}};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = 4.0 * scale;
Field[2].SizeMax = 60.0 * scale;
Field[2].DistMin = 2.0;
Field[2].DistMax = 200.0;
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
