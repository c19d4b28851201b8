// A whole sphere of radius 10 in an air shell out to 12, for a permeable
// sphere in a uniform field with a boundary-element exterior and no
// symmetry images: the shell's outer surface (reference 2) is the open
// boundary. Sphere domain 2, the shell domain 1.
// Made with: gmsh -3 -format msh2 permeable_sphere_whole.geo -o whole.msh,
// then bench/voluna/msh2_to_prbmsh.py whole.msh permeable_sphere_whole.prbmsh.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 12};
Sphere(2) = {0, 0, 0, 10};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }
inner() = Volume In BoundingBox{-10.5, -10.5, -10.5, 10.5, 10.5, 10.5};
all() = Volume "*";
Physical Volume(2) = {inner()};
Physical Volume(1) = {all()};
Physical Volume(1) -= {inner()};
outer() = Surface In BoundingBox{-12.1, -12.1, -12.1, 12.1, 12.1, 12.1};
outer() -= Surface In BoundingBox{-10.1, -10.1, -10.1, 10.1, 10.1, 10.1};
Physical Surface(2) = {outer()};
Mesh.CharacteristicLengthMax = 1.8;
Mesh.CharacteristicLengthMin = 1.8;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
