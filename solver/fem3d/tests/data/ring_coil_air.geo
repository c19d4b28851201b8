// A ring coil of rectangular section (10 <= r <= 20 mm, -5 <= z <= 5 mm) in
// a sphere of air of radius 100 mm, for the coil's field against
// Biot-Savart: the ring's halves are domains 1 (0 < phi < pi) and 2 (pi <
// phi < 2 pi), the cross-section at phi = 0 between them panel 5 (the
// "Current" source's), the air domain 3, its sphere surface 1.
// Made with: gmsh -3 -format msh2 ring_coil_air.geo -o coil.msh, then
// bench/voluna/msh2_to_prbmsh.py coil.msh ring_coil_air.prbmsh.
SetFactory("OpenCASCADE");
Rectangle(1) = {10, -5, 0, 10, 10};
Rotate {{1, 0, 0}, {0, 0, 0}, Pi/2} { Surface{1}; }
first[] = Extrude {{0, 0, 1}, {0, 0, 0}, Pi} { Surface{1}; };
second[] = Extrude {{0, 0, 1}, {0, 0, 0}, Pi} { Surface{first[0]}; };
Sphere(10) = {0, 0, 0, 100};
BooleanFragments{ Volume{10}; Delete; }{ Volume{first[1], second[1]}; Delete; }
half1() = Volume In BoundingBox{-21, -0.1, -6, 21, 21, 6};
half2() = Volume In BoundingBox{-21, -21, -6, 21, 0.1, 6};
Physical Volume(1) = {half1()};
Physical Volume(2) = {half2()};
all() = Volume "*";
Physical Volume(3) = {all()};
Physical Volume(3) -= {half1(), half2()};
Physical Surface(5) = Surface In BoundingBox{9.9, -0.1, -5.1, 20.1, 0.1, 5.1};
outer() = Surface In BoundingBox{-101, -101, -101, 101, 101, 101};
outer() -= Surface In BoundingBox{-21, -21, -6, 21, 21, 6};
Physical Surface(1) = {outer()};
Field[1] = Box;
Field[1].XMin = -22; Field[1].XMax = 22; Field[1].YMin = -22; Field[1].YMax = 22;
Field[1].ZMin = -7; Field[1].ZMax = 7;
Field[1].VIn = 1.6; Field[1].VOut = 20;
Field[1].Thickness = 40;
Background Field = 1;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
