// A ring coil of rectangular section (10 <= r <= 20 mm, -5 <= z <= 5 mm)
// around an iron sphere (radius 6 mm, centre at the origin) in its hole, in
// a sphere of air of radius 44 mm: the coil's cut field crosses the iron.
// The ring's halves are domains 1 (0 < phi < pi) and 2 (pi < phi < 2 pi),
// the cross-section at phi = 0 between them panel 5 (the "Current"
// source's), the air domain 3 with its outer surface 1, the iron domain 4.
// Made with: gmsh -3 -format msh41 saturable_core_coil.geo -o core.msh, then
// ombrelix-msh2prbmsh core.msh saturable_core_coil.prbmsh.
SetFactory("OpenCASCADE");
Rectangle(1) = {10, -5, 0, 10, 10};
Rotate {{1, 0, 0}, {0, 0, 0}, Pi/2} { Surface{1}; }
first[] = Extrude {{0, 0, 1}, {0, 0, 0}, Pi} { Surface{1}; };
second[] = Extrude {{0, 0, 1}, {0, 0, 0}, Pi} { Surface{first[0]}; };
Sphere(10) = {0, 0, 0, 44};
Sphere(11) = {0, 0, 0, 6};
BooleanFragments{ Volume{10}; Delete; }{ Volume{first[1], second[1], 11}; Delete; }
half1() = Volume In BoundingBox{-21, -0.1, -6, 21, 21, 6};
half2() = Volume In BoundingBox{-21, -21, -6, 21, 0.1, 6};
iron() = Volume In BoundingBox{-6.1, -6.1, -6.1, 6.1, 6.1, 6.1};
half1() -= {iron()};
half2() -= {iron()};
Physical Volume(1) = {half1()};
Physical Volume(2) = {half2()};
Physical Volume(4) = {iron()};
all() = Volume "*";
Physical Volume(3) = {all()};
Physical Volume(3) -= {half1(), half2(), iron()};
Physical Surface(5) = Surface In BoundingBox{9.9, -0.1, -5.1, 20.1, 0.1, 5.1};
outer() = Surface In BoundingBox{-44.5, -44.5, -44.5, 44.5, 44.5, 44.5};
outer() -= Surface In BoundingBox{-21, -21, -7, 21, 21, 7};
Physical Surface(1) = {outer()};
Field[1] = Ball;
Field[1].Radius = 21;
Field[1].Thickness = 12;
Field[1].VIn = 3.5;
Field[1].VOut = 14;
Background Field = 1;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
