// The magnetostatic benchmark case: a coaxial segment in millimetres made
// of OpenCASCADE cylinders of radii 1, 3 and 4 mm, 4 mm long, meshed with
// Mesh.CharacteristicLengthMax 0.2 (about 121 000 tetrahedra): core domain
// 1, gap domain 2, shell domain 3; the outer cylinder and both end caps
// carry reference 1 (n x A = 0).
SetFactory("OpenCASCADE");
Cylinder(1) = {0, 0, 0, 0, 0, 4, 1};
Cylinder(2) = {0, 0, 0, 0, 0, 4, 3};
Cylinder(3) = {0, 0, 0, 0, 0, 4, 4};
BooleanFragments{ Volume{3}; Delete; }{ Volume{1, 2}; Delete; }
core() = Volume In BoundingBox{-1.1, -1.1, -0.1, 1.1, 1.1, 4.1};
inner() = Volume In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 4.1};
Physical Volume(1) = {core()};
gap() = inner();
gap() -= {core()};
Physical Volume(2) = {gap()};
shell() = Volume "*";
shell() -= {inner()};
Physical Volume(3) = {shell()};
caps() = Surface In BoundingBox{-4.1, -4.1, -0.1, 4.1, 4.1, 0.1};
caps() += Surface In BoundingBox{-4.1, -4.1, 3.9, 4.1, 4.1, 4.1};
outer() = Surface In BoundingBox{-4.1, -4.1, -0.1, 4.1, 4.1, 4.1};
outer() -= Surface In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 4.1};
outer() -= {caps()};
Physical Surface(1) = {caps(), outer()};
Mesh.CharacteristicLengthMax = 0.2;
