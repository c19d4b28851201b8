// The nonlinear magnetostatic benchmark: a C-core in millimetres, 100 x 100
// with legs of 20 and a gap of 2 in its right leg, 20 deep along z, in an
// air box of 200 x 180 x 20; a bar in the core's window carries +J along z
// and one outside its left leg -J (the core links the window bar's
// current). Volumes: core 1, window bar 2, return bar 3, air 4; every face
// of the box (the end caps included) is reference 1 (n x A = 0). About
// 143 000 tetrahedra, finer at the gap.
SetFactory("OpenCASCADE");
Box(1) = {-50, -50, 0, 100, 100, 20};
Box(2) = {-30, -30, 0, 60, 60, 20};
Box(3) = {29, -1, 0, 22, 2, 20};
BooleanDifference(10) = { Volume{1}; Delete; }{ Volume{2, 3}; Delete; };
Box(11) = {-28, -25, 0, 16, 50, 20};
Box(12) = {-70, -25, 0, 16, 50, 20};
Box(13) = {-100, -90, 0, 200, 180, 20};
BooleanFragments{ Volume{13}; Delete; }{ Volume{10, 11, 12}; Delete; }
core() = Volume In BoundingBox{-50.1, -50.1, -0.1, 50.1, 50.1, 20.1};
core() -= Volume In BoundingBox{-28.1, -25.1, -0.1, -11.9, 25.1, 20.1};
Physical Volume(1) = {core()};
Physical Volume(2) = Volume In BoundingBox{-28.1, -25.1, -0.1, -11.9, 25.1, 20.1};
Physical Volume(3) = Volume In BoundingBox{-70.1, -25.1, -0.1, -53.9, 25.1, 20.1};
air() = Volume "*";
air() -= {core()};
air() -= Volume In BoundingBox{-28.1, -25.1, -0.1, -11.9, 25.1, 20.1};
air() -= Volume In BoundingBox{-70.1, -25.1, -0.1, -53.9, 25.1, 20.1};
Physical Volume(4) = {air()};
outer() = Surface In BoundingBox{-100.1, -90.1, -0.1, 100.1, 90.1, 0.1};
outer() += Surface In BoundingBox{-100.1, -90.1, 19.9, 100.1, 90.1, 20.1};
outer() += Surface In BoundingBox{-100.1, -90.1, -0.1, -99.9, 90.1, 20.1};
outer() += Surface In BoundingBox{99.9, -90.1, -0.1, 100.1, 90.1, 20.1};
outer() += Surface In BoundingBox{-100.1, -90.1, -0.1, 100.1, -89.9, 20.1};
outer() += Surface In BoundingBox{-100.1, 89.9, -0.1, 100.1, 90.1, 20.1};
Physical Surface(1) = {outer()};
Mesh.CharacteristicLengthMax = 4.0;
Mesh.CharacteristicLengthMin = 0.5;
MeshSize{ PointsOf{ Volume{core()}; } } = 2.3;
