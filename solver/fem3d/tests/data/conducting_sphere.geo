// One eighth of a conducting sphere of radius 10 mm in a 100 mm box, for
// the sphere in a uniform axial field: the planes x = 0 and y = 0
// (reference 1) hold n x A = 0 and the grounded potential; the plane z =
// 0 and the far sides are left natural. Sphere domain 2, the rest domain 1.
// Made with: gmsh -3 -format msh2 conducting_sphere.geo -o sphere.msh, then
// bench/voluna/msh2_to_prbmsh.py sphere.msh conducting_sphere.prbmsh.
SetFactory("OpenCASCADE");
Box(1) = {0, 0, 0, 100, 100, 100};
Sphere(2) = {0, 0, 0, 10};
BooleanIntersection(3) = { Volume{2}; Delete; }{ Volume{1}; };
BooleanFragments{ Volume{1}; Delete; }{ Volume{3}; Delete; }
inner() = Volume In BoundingBox{-1, -1, -1, 11, 11, 11};
all() = Volume "*";
Physical Volume(2) = {inner()};
Physical Volume(1) = {all()};
Physical Volume(1) -= {inner()};
cuts() = Surface In BoundingBox{-1, -1, -1, 1, 101, 101};
cuts() += Surface In BoundingBox{-1, -1, -1, 101, 1, 101};
Physical Surface(1) = {cuts()};
Mesh.CharacteristicLengthMax = 20;
Mesh.CharacteristicLengthMin = 0.8;
Field[1] = Distance;
Field[1].SurfacesList = {Surface In BoundingBox{-1, -1, -1, 11, 11, 11}};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = 0.8;
Field[2].SizeMax = 20;
Field[2].DistMin = 1.5;
Field[2].DistMax = 60;
Background Field = 2;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
