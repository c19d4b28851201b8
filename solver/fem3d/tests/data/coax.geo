// A coaxial segment (radii 1, 3 and 4 mm, 4 mm long) in millimetres:
// core domain 1, gap domain 2, shell domain 3; the outer cylinder and the
// two end caps carry reference 1 (n x A = 0). The cross-section is meshed
// with the size h and extruded in two layers, so every side facet of the
// cylinders is vertical and the axial current densities have no normal
// component on the faceted interfaces.
// Made with: gmsh -3 -format msh2 -setnumber h 0.5 coax.geo -o coax.msh,
// then bench/voluna/msh2_to_prbmsh.py coax.msh coax_h0.5.prbmsh (also h 0.25).
SetFactory("OpenCASCADE");
If (!Exists(h))
  h = 0.5;
EndIf
Disk(1) = {0, 0, 0, 1};
Disk(2) = {0, 0, 0, 3};
Disk(3) = {0, 0, 0, 4};
BooleanFragments{ Surface{3}; Delete; }{ Surface{1, 2}; Delete; }
core() = Surface In BoundingBox{-1.1, -1.1, -0.1, 1.1, 1.1, 0.1};
inner() = Surface In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 0.1};
all() = Surface In BoundingBox{-4.1, -4.1, -0.1, 4.1, 4.1, 0.1};
Mesh.CharacteristicLengthMax = h;
Mesh.CharacteristicLengthMin = h;
out[] = Extrude {0, 0, 4} { Surface{all()}; Layers{2}; };
Physical Volume(1) = {Volume In BoundingBox{-1.1, -1.1, -0.1, 1.1, 1.1, 4.1}};
gap() = Volume In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 4.1};
gap() -= {Volume In BoundingBox{-1.1, -1.1, -0.1, 1.1, 1.1, 4.1}};
Physical Volume(2) = {gap()};
shell() = Volume "*";
shell() -= {Volume In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 4.1}};
Physical Volume(3) = {shell()};
caps() = Surface In BoundingBox{-4.1, -4.1, -0.1, 4.1, 4.1, 0.1};
caps() += Surface In BoundingBox{-4.1, -4.1, 3.9, 4.1, 4.1, 4.1};
outer() = Surface In BoundingBox{-4.1, -4.1, -0.1, 4.1, 4.1, 4.1};
outer() -= Surface In BoundingBox{-3.1, -3.1, -0.1, 3.1, 3.1, 4.1};
outer() -= {caps()};
Physical Surface(1) = {caps(), outer()};
