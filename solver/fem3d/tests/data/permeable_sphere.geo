// One eighth of a sphere of radius 0.5 m in a 10 m box, for a field along
// z: z = 0 (reference 5) and z = 5 (reference 6) are the planes of
// constant scalar potential (no tangential H), x = 0 and y = 0
// (reference 7) and x = 5 and y = 5 (reference 8) carry no normal flux.
// Sphere domain 2, the rest domain 1.
// Made with: gmsh -3 -format msh2 permeable_sphere.geo -o sphere.msh, then
// bench/voluna/msh2_to_prbmsh.py sphere.msh permeable_sphere.prbmsh.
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
Physical Surface(5) = Surface In BoundingBox{-1, -1, -0.1, 6, 6, 0.1};
Physical Surface(6) = Surface In BoundingBox{-1, -1, 4.9, 6, 6, 5.1};
symmetry() = Surface In BoundingBox{-0.1, -1, -1, 0.1, 6, 6};
symmetry() += Surface In BoundingBox{-1, -0.1, -1, 6, 0.1, 6};
Physical Surface(7) = {symmetry()};
far() = Surface In BoundingBox{4.9, -1, -1, 5.1, 6, 6};
far() += Surface In BoundingBox{-1, 4.9, -1, 6, 5.1, 6};
Physical Surface(8) = {far()};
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
