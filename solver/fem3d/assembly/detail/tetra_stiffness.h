// The first-order stiffness blocks of a tetrahedron, one formula each for
// the element matrix and the kernels of the distributed solves, so that
// both form the same numbers in the same order. Nodal: f (grad l_i)^T H
// (grad l_j) / 6 with H = J^-1 J^-T of the element map (mesh units) and f
// the coefficient times |det J|. Edge: (c_i^T G c_j) f / 6 with the
// reference curls c, G = J^T J and f = 1 / (|det J| coefficient).
// Nodal-edge coupling: f (B : H) with B the reference block of grad l_i
// against the edge function w_j (fem3d_Basis::grad_edge) and f as nodal.
// Linear elasticity: volume eps^T E eps of the vertices' unit strains.
// Piezoelectricity: the potential block and the coupling of the model's
// one constant.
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

inline double p1_n1_tetra_coupling_entry(double f, const double (&block)[3][3],
                                         const double (&h)[3][3])
{
    double s = 0.0;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            s += block[a][b] * h[a][b];
    return f * s;
}

// Physical gradients J^-1 g_i of the four barycentric functions (jinv the
// element map's inverse).
inline void p1_physical_gradients(const double (&jinv)[3][3], double (&b)[4][3])
{
    for (int i = 0; i < 4; ++i)
        for (int a = 0; a < 3; ++a)
            b[i][a] = jinv[a][0] * kNodalGradient[i][0] + jinv[a][1] * kNodalGradient[i][1] +
                      jinv[a][2] * kNodalGradient[i][2];
}

// Position of the strain component (xx, yy, zz, yz, xz, xy) of displacement
// r differentiated along c.
inline constexpr int kStrainSlot[3][3] = {{0, 5, 4}, {5, 1, 3}, {4, 3, 2}};

// The linear-elastic block volume eps_ir^T E eps_jq into out[3 i + r][3 j +
// q], eps_ir the unit strain of displacement r of vertex i (gradients b),
// E[w][v] = elasticity[w][v].
template <class Elasticity, class Out>
void p1_elastic_block(const double (&b)[4][3], const Elasticity& elasticity, double volume,
                      Out& out)
{
    const auto unit_strain = [&b](int i, int r, double(&eps)[6]) {
        for (double& e : eps)
            e = 0.0;
        for (int c = 0; c < 3; ++c)
            eps[kStrainSlot[r][c]] += b[i][c];
    };
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 3; ++r) {
            double ei[6], ce[6];
            unit_strain(i, r, ei);
            for (int v = 0; v < 6; ++v) {
                ce[v] = 0.0;
                for (int w = 0; w < 6; ++w)
                    ce[v] += ei[w] * elasticity[w][v];
            }
            for (int j = 0; j < 4; ++j)
                for (int q = 0; q < 3; ++q) {
                    double ej[6];
                    unit_strain(j, q, ej);
                    double s = 0.0;
                    for (int v = 0; v < 6; ++v)
                        s += ce[v] * ej[v];
                    out[3 * i + r][3 * j + q] = volume * s;
                }
        }
}

// The only non-zero piezoelectric constant, e[z][zz] (C/m^2).
inline constexpr double kPiezoZZ = 155.0;
// Permittivity factor of the potential block.
inline constexpr double kPiezoPotential = -9.0;

// The piezoelectric blocks of the 16 local unknowns (displacements 3 i +
// c, potentials 12 + i; mesh units): the potential block and the coupling
// of the z displacements with the potentials, both ways, into out.
template <class Out> void p1_piezo_terms(const double (&b)[4][3], double volume, Out& out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            out[12 + i][12 + j] = kPiezoPotential * volume *
                                  (b[i][0] * b[j][0] + b[i][1] * b[j][1] + b[i][2] * b[j][2]);
            const double coupling = kPiezoZZ * volume * b[i][2] * b[j][2];
            out[3 * i + 2][12 + j] = out[12 + j][3 * i + 2] = coupling;
        }
}

} // namespace voluna::detail
