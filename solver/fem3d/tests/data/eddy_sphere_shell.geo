// One eighth of a conducting sphere of radius 10 mm in an air shell out to
// 12 mm, for the sphere in a uniform axial field with a boundary-element
// exterior: the shell's outer surface (reference 2) is the open boundary,
// the plane z = 0 (reference 3) holds the potential 0 (no tangential H),
// the planes x = 0 and y = 0 (reference 1) are left natural. Sphere
// domain 2, the shell domain 1.
// Made with: gmsh -3 -format msh2 eddy_sphere_shell.geo -o shell.msh, then
// bench/voluna/msh2_to_prbmsh.py shell.msh eddy_sphere_shell.prbmsh.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 12, 0, Pi/2, Pi/2};
Sphere(2) = {0, 0, 0, 10, 0, Pi/2, Pi/2};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
inner() = Volume In BoundingBox{-1, -1, -1, 10.5, 10.5, 10.5};
all() = Volume "*";
Physical Volume(2) = {inner()};
Physical Volume(1) = {all()};
Physical Volume(1) -= {inner()};
Physical Surface(3) = Surface In BoundingBox{-1, -1, -0.1, 13, 13, 0.1};
sides() = Surface In BoundingBox{-0.1, -1, -1, 0.1, 13, 13};
sides() += Surface In BoundingBox{-1, -0.1, -1, 13, 0.1, 13};
Physical Surface(1) = {sides()};
outer() = Surface In BoundingBox{-0.1, -0.1, -0.1, 12.1, 12.1, 12.1};
outer() -= Surface In BoundingBox{-0.1, -0.1, -0.1, 10.1, 10.1, 10.1};
outer() -= {sides()};
outer() -= Surface In BoundingBox{-1, -1, -0.1, 13, 13, 0.1};
Physical Surface(2) = {outer()};
Mesh.CharacteristicLengthMax = 1.6;
Mesh.CharacteristicLengthMin = 0.6;
Field[1] = Distance;
Field[1].SurfacesList = {Surface In BoundingBox{-0.1, -0.1, -0.1, 10.1, 10.1, 10.1}};
Field[2] = Threshold;
Field[2].InField = 1;
Field[2].SizeMin = 0.6;
Field[2].SizeMax = 1.6;
Field[2].DistMin = 0.5;
Field[2].DistMax = 5;
Background Field = 2;
Mesh.CharacteristicLengthExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
