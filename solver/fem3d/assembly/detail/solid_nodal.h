// The first-order nodal blocks of prisms and hexahedra, one formula each
// for the element matrix and the kernels of the distributed solves. The
// element map of a kind spans four of its corners (kMapCorner): a prism's
// base triangle and the corner above its first, a brick's half edges from
// its first corner. Stiffness: f (B : H) with B the reference block
// grad N_i grad N_j (fem3d_Prism_Basis / fem3d_Hexa_Basis::grad_grad), H =
// J^-1 J^-T and f the coefficient times |det J|. Mass and load: |det J|
// times the exact reference integrals of N_i N_j and N_i, products of a
// triangle's or an interval's: the prism's unit triangle times -1/2 <= z
// <= 1/2, the cube [-1, 1]^3.
#pragma once

#include "assembly/detail/tetra_stiffness.h"
#include "detail/element_tables.h"

namespace voluna::detail {

inline double solid_stiffness_entry(double f, const double (&block)[3][3], const double (&h)[3][3])
{
    return p1_n1_tetra_coupling_entry(f, block, h); // the same contraction f (B : H)
}

// int N_i N_j over the reference prism: corner i is triangle vertex i % 3
// of level i / 3; (1 + delta_ab) / 24 over the triangle times 1/3 on one
// level, 1/6 across.
inline double prism_mass_entry(int i, int j)
{
    const double triangle = (i % 3 == j % 3 ? 2.0 : 1.0) / 24.0;
    return triangle * (i / 3 == j / 3 ? 1.0 / 3.0 : 1.0 / 6.0);
}

// int N_i N_j over the reference cube: per axis 2/3 where the corners
// agree, 1/3 where they differ (corners 0..3 counter-clockwise at z = -1,
// 4..7 above them).
inline double hexa_mass_entry(int i, int j)
{
    static constexpr int kSide[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                        {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    double m = 1.0;
    for (int a = 0; a < 3; ++a)
        m *= kSide[i][a] == kSide[j][a] ? 2.0 / 3.0 : 1.0 / 3.0;
    return m;
}

// int N_i over the reference prism (1/6 times 1/2) and cube (1 per corner).
inline constexpr double kPrismNodeIntegral = 1.0 / 12.0;
inline constexpr double kHexaNodeIntegral = 1.0;

} // namespace voluna::detail
