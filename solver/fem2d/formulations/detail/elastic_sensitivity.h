// Right-hand side of the plane-elastic derivative solve, K du/dp =
// -(dK/dp) u, for the move of the sensitivity domains' points (the move of
// the co-energy kernels: speed -1 along y below the split height).
#pragma once

#include <vector>

class Fem2d_Mesh;
class Fem2d_Sys;
class Fem_Matrix;

namespace planix::formulations {

// Adds -(dK/dp) u + df/dp to the matrix's right-hand side, u being the
// mesh's two-component nodal solution and f the edge tractions and body
// forces (nodal forces do not depend on the shape).
void add_elastic_sensitivity_rhs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, Fem_Matrix* matrix);

// The speed along y of every point (by id) in that move: the points of the
// included triangles of the sensitivity domains, 0 for the others.
std::vector<double> sensitivity_point_speeds(const Fem2d_Mesh& mesh);

} // namespace planix::formulations
