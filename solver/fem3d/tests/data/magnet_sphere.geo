// One eighth of a sphere of radius 0.5 m, magnetised along z, in a 10 m
// box: n x A = 0 (reference 1) on the planes x = 0 and y = 0 (no normal
// flux by symmetry) and on the far sides x = 5, y = 5, z = 5; the plane
// z = 0 is left natural (tangential H = 0 by symmetry). Sphere domain 2,
// the rest domain 1.
// Made with: gmsh -3 -format msh2 magnet_sphere.geo -o sphere.msh, then
// bench/voluna/msh2_to_prbmsh.py sphere.msh magnet_sphere.prbmsh.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 5, 5, 5};
Sphere(2) = {0, 0, 0, 0.5};
BooleanIntersection(3) = { Volume{2}; Delete; }{ Volume{1}; };
BooleanFragments{ Volume{1}; Delete; }{ Volume{3}; Delete; }
inner() = Volume In BoundingBox{-0.1, -0.1, -0.1, 0.6, 0.6, 0.6};
all() = Volume "*";
Physical Volume(2) = {inner()};
Physical Volume(1) = {all()};
Physical Volume(1) -= {inner()};
walls() = Surface In BoundingBox{-0.1, -1, -1, 0.1, 6, 6};
walls() += Surface In BoundingBox{-1, -0.1, -1, 6, 0.1, 6};
walls() += Surface In BoundingBox{4.9, -1, -1, 5.1, 6, 6};
walls() += Surface In BoundingBox{-1, 4.9, -1, 6, 5.1, 6};
walls() += Surface In BoundingBox{-1, -1, 4.9, 6, 6, 5.1};
Physical Surface(1) = {walls()};
Mesh.CharacteristicLengthMax = 1.6;
Mesh.CharacteristicLengthMin = 0.05;
Field[1] = Ball;
Field[1].Radius = 0.8;
Field[1].Thickness = 2.5;
Field[1].VIn = 0.05;
Field[1].VOut = 1.6;
Background Field = 1;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
