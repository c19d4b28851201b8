// The point block of the P1 stiffness, K_ij = (g_i . P g_j) s det / 2 with
// the reference gradients g and the metric P = J^-1 D J^-T. Shared by the
// element-matrix object and the assembly's one-material loop, so that both
// give the same values to the last bit.
#pragma once

#include <cmath>

namespace planix_detail {

inline constexpr double kP1RefGradient[3][2] = {{-1, -1}, {1, 0}, {0, 1}};

inline double p1_quadratic_form(const double p[2][2], const double* a, const double* b)
{
    return a[0] * (p[0][0] * b[0] + p[0][1] * b[1]) + a[1] * (p[1][0] * b[0] + p[1][1] * b[1]);
}

inline double p1_stiffness_entry(const double p[2][2], int i, int j, double s, double det)
{
    return p1_quadratic_form(p, kP1RefGradient[i], kP1RefGradient[j]) * s * det / 2.0;
}

// P = J^-1 diag(b, a) J^-T of the triangle with edge vectors (dx[0],
// dy[0]) = p2 - p1 and (dx[1], dy[1]) = p3 - p1 and signed det, as
// fem_Jacobian2's inv_product_inv(a, b) forms it (a weighs the
// y-derivatives, b the x-derivatives; both 1: the isotropic metric).
inline void p1_metric(const double dx[2], const double dy[2], double det, double p[2][2],
                      double a = 1.0, double b = 1.0)
{
    const double det2 = det * det;
    p[0][0] = (a * dx[1] * dx[1] + b * dy[1] * dy[1]) / det2;
    p[0][1] = -(a * dx[0] * dx[1] + b * dy[0] * dy[1]) / det2;
    p[1][0] = p[0][1];
    p[1][1] = (a * dx[0] * dx[0] + b * dy[0] * dy[0]) / det2;
}

// The whole point block with scale s of the corners c = (x1 y1 x2 y2 x3 y3)
// and the metric's weights a, b (the tensor form's); returns |det|, twice
// the area.
inline double p1_corner_stiffness(const double* c, double s, double k[3][3], double a = 1.0,
                                  double b = 1.0)
{
    const double dx[2] = {c[2] - c[0], c[4] - c[0]};
    const double dy[2] = {c[3] - c[1], c[5] - c[1]};
    const double signed_det = dy[1] * dx[0] - dx[1] * dy[0];
    const double det = std::fabs(signed_det);
    double metric[2][2];
    p1_metric(dx, dy, signed_det, metric, a, b);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            k[i][j] = p1_stiffness_entry(metric, i, j, s, det);
    return det;
}

// The plane-elastic stiffness of the P1 triangle, K = B^T E B det / 2 (6 x
// 6, local order ux, uy of each corner) with jinv the transpose of the
// inverse Jacobian and e the elasticity matrix: gradient (accumulated) and
// strain B as fem2d_elementary_matrix_mech keeps them. Shared by that
// object and the distributed elastic kernel.
inline void p1_elastic_stiffness(const double jinv[2][2], double det, const double e[3][3],
                                 double gradient[3][2], double strain[3][6], double* const* k)
{
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 2; ++m)
            gradient[i][m] += jinv[m][0] * kP1RefGradient[i][0] + jinv[m][1] * kP1RefGradient[i][1];
    for (int i = 0; i < 3; ++i) {
        const double gx = gradient[i][0], gy = gradient[i][1];
        strain[0][2 * i] = gx;
        strain[0][2 * i + 1] = 0.0;
        strain[1][2 * i] = 0.0;
        strain[1][2 * i + 1] = gy;
        strain[2][2 * i] = gy;
        strain[2][2 * i + 1] = gx;
    }
    double stress[3][6]; // E B
    for (int r = 0; r < 3; ++r)
        for (int j = 0; j < 6; ++j)
            stress[r][j] = e[r][0] * strain[0][j] + e[r][1] * strain[1][j] + e[r][2] * strain[2][j];
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            k[i][j] = (strain[0][i] * stress[0][j] + strain[1][i] * stress[1][j] +
                       strain[2][i] * stress[2][j]) *
                      det / 2.0;
}

} // namespace planix_detail
