// A round ring coil (major radius 10 mm, wire radius 2 mm) in a box of air
// 40 mm wide that fills its hole, for the coil roads against the closed
// form of a thin ring: the ring's halves are domains 1 (y > 0) and 2
// (y < 0), its cross-section at phi = 0 between them panel 5 (the coil's
// source), the air domain 3, the box's faces surface 1. Cells of 1.5 mm at
// the wire, growing by 0.8 of the distance from it up to 12 mm.
// Made with: gmsh -3 -format msh41 ring_in_air_box.geo -o ring.msh, then
// build/bin/ombrelix-msh2prbmsh ring.msh ring_in_air_box.prbmsh.
SetFactory("OpenCASCADE");
R = 10; a = 2; L = 40;
Torus(1) = {0, 0, 0, R, a, Pi};
Torus(2) = {0, 0, 0, R, a, Pi};
Rotate {{0, 0, 1}, {0, 0, 0}, Pi} { Volume{2}; }
Box(10) = {-L/2, -L/2, -L/2, L, L, L};
BooleanFragments{ Volume{10}; Delete; }{ Volume{1, 2}; Delete; }
m = 2.5; // OpenCASCADE's bounding boxes of the tori are loose
half1() = Volume In BoundingBox{-R-a-m, -0.5, -a-m, R+a+m, R+a+m, a+m};
half2() = Volume In BoundingBox{-R-a-m, -R-a-m, -a-m, R+a+m, 0.5, a+m};
Physical Volume(1) = {half1()};
Physical Volume(2) = {half2()};
all() = Volume "*";
Physical Volume(3) = {all()};
Physical Volume(3) -= {half1(), half2()};
Physical Surface(5) = Surface In BoundingBox{R-a-m, -0.5, -a-m, R+a+m, 0.5, a+m};
outer() = Surface In BoundingBox{-L/2-1, -L/2-1, -L/2-1, L/2+1, L/2+1, L/2+1};
outer() -= Surface In BoundingBox{-L/2+0.1, -L/2+0.1, -L/2+0.1, L/2-0.1, L/2-0.1, L/2-0.1};
Physical Surface(1) = {outer()};
ring() = Surface In BoundingBox{-R-a-m, -R-a-m, -a-m, R+a+m, R+a+m, a+m};
Field[1] = Distance; Field[1].SurfacesList = {ring()};
Field[2] = MathEval; Field[2].F = "Min(1.5 + 0.8 * F1, 12)";
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0; Mesh.MeshSizeFromCurvature = 0;
