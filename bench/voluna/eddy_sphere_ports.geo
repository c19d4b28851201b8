// The eddy-current benchmark's sphere with two ports: a conducting sphere
// of radius 0.3 m at the centre of an air box of 2 m x 2 m x 2 m, and two
// bars of 0.1 m x 0.1 m along z from the box's bottom to its top at x =
// -0.6 and +0.6, whose end caps are the ports' terminals. Volumes: air 1,
// sphere 2, bars 3 and 4. Surfaces: the box's walls 1 (the bars' caps
// left out), the first bar's caps 11 (z = 0) and 12 (z = 2), the second
// bar's 21 and 22. About 150 000 tetrahedra.
SetFactory("OpenCASCADE");
Box(1) = {-1, -1, 0, 2, 2, 2};
Sphere(2) = {0, 0, 1, 0.3};
Box(3) = {-0.65, -0.05, 0, 0.1, 0.1, 2};
Box(4) = {0.55, -0.05, 0, 0.1, 0.1, 2};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2, 3, 4}; Delete; }
sphere() = Volume In BoundingBox{-0.31, -0.31, 0.69, 0.31, 0.31, 1.31};
bar1() = Volume In BoundingBox{-0.66, -0.06, -0.01, -0.54, 0.06, 2.01};
bar2() = Volume In BoundingBox{0.54, -0.06, -0.01, 0.66, 0.06, 2.01};
air() = Volume "*";
air() -= {sphere(), bar1(), bar2()};
Physical Volume(1) = {air()};
Physical Volume(2) = {sphere()};
Physical Volume(3) = {bar1()};
Physical Volume(4) = {bar2()};
cap11() = Surface In BoundingBox{-0.66, -0.06, -0.01, -0.54, 0.06, 0.01};
cap12() = Surface In BoundingBox{-0.66, -0.06, 1.99, -0.54, 0.06, 2.01};
cap21() = Surface In BoundingBox{0.54, -0.06, -0.01, 0.66, 0.06, 0.01};
cap22() = Surface In BoundingBox{0.54, -0.06, 1.99, 0.66, 0.06, 2.01};
walls() = Surface In BoundingBox{-1.01, -1.01, -0.01, 1.01, 1.01, 0.01};
walls() += Surface In BoundingBox{-1.01, -1.01, 1.99, 1.01, 1.01, 2.01};
walls() += Surface In BoundingBox{-1.01, -1.01, -0.01, -0.99, 1.01, 2.01};
walls() += Surface In BoundingBox{0.99, -1.01, -0.01, 1.01, 1.01, 2.01};
walls() += Surface In BoundingBox{-1.01, -1.01, -0.01, 1.01, -0.99, 2.01};
walls() += Surface In BoundingBox{-1.01, 0.99, -0.01, 1.01, 1.01, 2.01};
walls() -= {cap11(), cap12(), cap21(), cap22()};
Physical Surface(1) = {walls()};
Physical Surface(11) = {cap11()};
Physical Surface(12) = {cap12()};
Physical Surface(21) = {cap21()};
Physical Surface(22) = {cap22()};
Mesh.CharacteristicLengthMax = 0.09;
Mesh.CharacteristicLengthMin = 0.02;
MeshSize{ PointsOf{ Volume{sphere()}; } } = 0.04;
MeshSize{ PointsOf{ Volume{bar1(), bar2()}; } } = 0.04;
