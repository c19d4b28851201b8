// The steel cantilever of the mechanical benchmarks: an OpenCASCADE box of
// 100 x 10 x 10 mm, meshed with tetrahedra of size h (0.525: about 60 000
// nodes); volume 1, the clamped face x = 0 surface 1, the loaded tip face
// x = 100 surface 2.
SetFactory("OpenCASCADE");
DefineConstant[h = 0.525];
Box(1) = {0, 0, 0, 100, 10, 10};
Mesh.CharacteristicLengthMin = h;
Mesh.CharacteristicLengthMax = h;
Physical Volume(1) = {1};
Physical Surface(1) = Surface In BoundingBox{-0.001, -1, -1, 0.001, 11, 11};
Physical Surface(2) = Surface In BoundingBox{99.999, -1, -1, 100.001, 11, 11};
