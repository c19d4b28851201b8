// The capacitance benchmark: eight spheres of radius 0.15 m at the corners
// of a cube of half-side 0.4 m, inside a grounded box of half-side 1 m.
// Sphere i is reference i (1 .. 8), the box reference 9; the air domain 1.
SetFactory("OpenCASCADE");
Box(1) = {-1, -1, -1, 2, 2, 2};
k = 0;
For sx In {-1:1:2}
For sy In {-1:1:2}
For sz In {-1:1:2}
  k += 1;
  Sphere(10 + k) = {0.4 * sx, 0.4 * sy, 0.4 * sz, 0.15};
EndFor
EndFor
EndFor
BooleanDifference(100) = { Volume{1}; Delete; }{ Volume{11:18}; Delete; };
Physical Volume(1) = {100};
k = 0;
For sx In {-1:1:2}
For sy In {-1:1:2}
For sz In {-1:1:2}
  k += 1;
  Physical Surface(k) = Surface In BoundingBox{0.4 * sx - 0.16, 0.4 * sy - 0.16, 0.4 * sz - 0.16,
                                               0.4 * sx + 0.16, 0.4 * sy + 0.16, 0.4 * sz + 0.16};
EndFor
EndFor
EndFor
Physical Surface(9) = Surface In BoundingBox{-1.01, -1.01, -1.01, 1.01, 1.01, 1.01};
Physical Surface(9) -= Surface In BoundingBox{-0.6, -0.6, -0.6, 0.6, 0.6, 0.6};
Mesh.CharacteristicLengthMax = 0.042;
Mesh.CharacteristicLengthMin = 0.015;
