// The box mesh of the FEM-BEM magnetostatic benchmark: the sphere's own
// mesh (sphere_fembem_ms.geo with box = 0, its file named by sphere_mesh)
// kept as it is, surrounded by a cube of air of side 1000 mm (the cube's
// sides surface 1, air domain 1, sphere domain 2). The air's size is the
// sphere's (3.5 mm at scale 1) out to 60 mm from the centre and grows as
// the square of the distance beyond it, at most 80 mm at scale 1: the air
// near the sphere, where the sphere's own field falls fastest, is as fine
// as the sphere's surface allows.
DefineConstant[ scale = 1.0, sphere_mesh = "sphere.msh" ];
Merge StrCat(sphere_mesh);
Delete Physicals;
Point(1001) = {-500, -500, -500};
l[] = Extrude{1000, 0, 0}{ Point{1001}; };
s[] = Extrude{0, 1000, 0}{ Line{l[1]}; };
v[] = Extrude{0, 0, 1000}{ Surface{s[1]}; };
Delete { Volume{v[1]}; }
sides() = {s[1], v[0], v[2], v[3], v[4], v[5]};
Surface Loop(2001) = {sides()};
Surface Loop(2002) = {1};  // the sphere's surface in its mesh file
Volume(3) = {2001, 2002};
Physical Volume(1) = {3};
Physical Volume(2) = {2};
Physical Surface(1) = {sides()};
Field[1] = MathEval;
Field[1].F = Sprintf("Min(%g, %g * (Max(Sqrt(x * x + y * y + z * z), 60) / 60)^2)", 80 * scale, 3.5 * scale);
Background Field = 1;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
