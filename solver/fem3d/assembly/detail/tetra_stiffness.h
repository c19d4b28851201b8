// The first-order stiffness blocks of a tetrahedron, one formula each for
// the element matrix and the kernels of the distributed solves, so that
// both form the same numbers in the same order. Nodal: f (grad l_i)^T H
// (grad l_j) / 6 with H = J^-1 J^-T of the element map (mesh units) and f
// the coefficient times |det J|. Edge: (c_i^T G c_j) f / 6 with the
// reference curls c, G = J^T J and f = 1 / (|det J| coefficient).
// Nodal-edge coupling: f (B : H) with B the reference block of grad l_i
// against the edge function w_j (fem3d_Basis::grad_edge) and f as nodal.
#pragma once

#include "detail/whitney_tables.h"

namespace voluna::detail {

inline double p1_tetra_stiffness_entry(double f, const double (&h)[3][3], int i, int j)
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s += kNodalGradient[i][a] * h[a][b] * kNodalGradient[j][b];
    return f * s / 6.0;
}

inline double n1_tetra_stiffness_entry(double f, const double (&g)[3][3], int i, int j)
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s += kEdgeCurl[i][a] * g[a][b] * kEdgeCurl[j][b];
    return s * f / 6.0;
}

inline double p1_n1_tetra_coupling_entry(double f, const double (&block)[3][3], const double (&h)[3][3])
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s += block[a][b] * h[a][b];
    return f * s;
}

} // namespace voluna::detail
