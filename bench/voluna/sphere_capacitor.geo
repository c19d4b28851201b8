// The spherical capacitor of the electrostatic benchmark: the shell between
// spheres of radius 0.5 m (reference 1) and 1 m (reference 2), domain 1.
SetFactory("OpenCASCADE");
Sphere(1) = {0, 0, 0, 1};
Sphere(2) = {0, 0, 0, 0.5};
BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };
Physical Volume(1) = {3};
Physical Surface(1) = Surface In BoundingBox{-0.6, -0.6, -0.6, 0.6, 0.6, 0.6};
Physical Surface(2) = Surface In BoundingBox{-1.1, -1.1, -1.1, 1.1, 1.1, 1.1};
Physical Surface(2) -= Surface In BoundingBox{-0.6, -0.6, -0.6, 0.6, 0.6, 0.6};
Mesh.CharacteristicLengthMax = 0.025;
