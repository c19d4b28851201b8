// The FEM-BEM benchmark case: a metal sphere (a = 10 mm, reference 1) in a
// dielectric shell out to b = 20 mm (volume 1). With box = 0 the shell is
// the whole mesh and its outer sphere (reference 2) carries the
// boundary-element exterior; with box = 1 the open space is meshed out to
// a grounded box ten times the shell's size (half-side 0.2 m, reference 3,
// volume 2), the mesh growing from the shell's size to the box's.
SetFactory("OpenCASCADE");
DefineConstant[ box = 0, h = 0.0025 ];
a = 0.01;
b = 0.02;
Sphere(1) = {0, 0, 0, b};
Sphere(2) = {0, 0, 0, a};
If (box == 0)
  BooleanDifference(10) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
  Physical Volume(1) = {10};
  Physical Surface(1) = Surface In BoundingBox{-1.01 * a, -1.01 * a, -1.01 * a, 1.01 * a, 1.01 * a, 1.01 * a};
  Physical Surface(2) = Surface In BoundingBox{-1.01 * b, -1.01 * b, -1.01 * b, 1.01 * b, 1.01 * b, 1.01 * b};
  Physical Surface(2) -= Surface In BoundingBox{-1.01 * a, -1.01 * a, -1.01 * a, 1.01 * a, 1.01 * a, 1.01 * a};
  Mesh.CharacteristicLengthMax = h;
EndIf
If (box == 1)
  L = 10 * b;
  Box(3) = {-L, -L, -L, 2 * L, 2 * L, 2 * L};
  BooleanDifference(10) = { Volume{1}; Delete; }{ Volume{2}; };
  BooleanDifference(11) = { Volume{3}; Delete; }{ Volume{2}; Delete; };
  BooleanFragments{ Volume{10, 11}; Delete; }{}
  shell() = Volume In BoundingBox{-1.01 * b, -1.01 * b, -1.01 * b, 1.01 * b, 1.01 * b, 1.01 * b};
  Physical Volume(1) = {shell()};
  all() = Volume{:};
  Physical Volume(2) = {all()};
  Physical Volume(2) -= {shell()};
  Physical Surface(1) = Surface In BoundingBox{-1.01 * a, -1.01 * a, -1.01 * a, 1.01 * a, 1.01 * a, 1.01 * a};
  Physical Surface(3) = Surface In BoundingBox{-1.01 * L, -1.01 * L, -1.01 * L, 1.01 * L, 1.01 * L, 1.01 * L};
  Physical Surface(3) -= Surface In BoundingBox{-1.01 * b, -1.01 * b, -1.01 * b, 1.01 * b, 1.01 * b, 1.01 * b};
  // The shell's size within b - a of its spheres, growing to L / 5 at the box.
  Field[1] = Distance;
  Field[1].SurfacesList = {Surface In BoundingBox{-1.01 * b, -1.01 * b, -1.01 * b, 1.01 * b, 1.01 * b, 1.01 * b}};
  Field[2] = Threshold;
  Field[2].InField = 1;
  Field[2].SizeMin = h;
  Field[2].SizeMax = L / 5;
  Field[2].DistMin = b - a;
  Field[2].DistMax = L;
  Background Field = 2;
  Mesh.CharacteristicLengthExtendFromBoundary = 0;
  Mesh.CharacteristicLengthFromPoints = 0;
EndIf
