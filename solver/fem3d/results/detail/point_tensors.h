// Strain and stress at the points of a mechanical solution, averaged over
// the tetrahedra around each point (weight 1 each), shared by the VTK
// field files and the wrapper's field queries. Components are stored
// (xx, yy, zz, yz, xz, xy) with tensor shears; strains are in SI (the mesh
// gradients divided by the length scale), stresses in Pa.
#pragma once

#include <vector>

class Fem3d_Mesh;

namespace voluna::detail {

struct PointTensors {
    std::vector<double> strain, stress; // 6 per point id
    std::vector<int> count;             // tetrahedra around each point
};

// From the displacements u (metres, fem3d_Point::max_num_dof per point;
// piezo: the three before the potential) with the material's elasticity
// matrix `material_code`. With centres, each element's centre point keeps
// its last corner's running stress sum (xx, yy, zz, xy, xz, yz) times the
// length scale (the stress-stiffness assembly reads it).
PointTensors point_tensors(Fem3d_Mesh& mesh, const double* u, short material_code, bool centres,
                           bool piezo);

// The von Mises stress of (xx, yy, zz, yz, xz, xy).
double von_mises(const double* s);

// The symmetric tensor of (xx, yy, zz, yz, xz, xy) row by row (xx, xy, xz,
// xy, yy, yz, xz, yz, zz).
void tensor_rows(const double* s, double rows[9]);

} // namespace voluna::detail
