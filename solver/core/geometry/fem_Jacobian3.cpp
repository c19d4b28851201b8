// Solid Jacobian: construction for the three element kinds, the metric
// products, the area and edge vectors and the 3 x 3 helpers. The derivative
// families live in fem_Jacobian3_derivatives.cpp.
#include "fem_Jacobian3.h"

#include "detail/jacobian3_columns.h"
#include "detail/mat3.h"
#include "fem_Point3.h"
#include "fem_Vector3.h"

#include <cmath>
#include <cstdio>

using corvex::detail::cofactor;

namespace {

// Edge n of a tetrahedron runs from node kEdgeNodes[n][0] to kEdgeNodes[n][1].
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

void set_edge_columns(const fem_Point3* const p[4], int kind, double dx[3], double dy[3],
                      double dz[3])
{
    for (int j = 0; j < 3; ++j)
        dx[j] = dy[j] = dz[j] = 0.0;
    switch (kind) {
    case 0:
        for (int j = 0; j < 3; ++j) {
            dx[j] = p[j + 1]->x - p[0]->x;
            dy[j] = p[j + 1]->y - p[0]->y;
            dz[j] = p[j + 1]->z - p[0]->z;
        }
        break;
    case 1: // prism: base triangle in the x-y plane, height along z
        for (int j = 0; j < 2; ++j) {
            dx[j] = p[j + 1]->x - p[0]->x;
            dy[j] = p[j + 1]->y - p[0]->y;
        }
        dz[2] = p[3]->z - p[0]->z;
        break;
    case 2: // hexahedron: half edges of the reference cube [-1, 1]^3
        dx[0] = 0.5 * (p[1]->x - p[0]->x);
        dy[1] = 0.5 * (p[2]->y - p[0]->y);
        dz[2] = 0.5 * (p[3]->z - p[0]->z);
        break;
    default: // no such kind: a degenerate element (det = 0)
        break;
    }
}

} // namespace

fem_Jacobian3::fem_Jacobian3(const fem_Point3* p0, const fem_Point3* p1, const fem_Point3* p2,
                             const fem_Point3* p3, int kind)
{
    const fem_Point3* nodes[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) {
        x[i] = nodes[i]->x;
        y[i] = nodes[i]->y;
        z[i] = nodes[i]->z;
    }
    set_edge_columns(nodes, kind, dx, dy, dz);
    for (int j = 0; j < 3; ++j) {
        jacobian[0][j] = dx[j];
        jacobian[1][j] = dy[j];
        jacobian[2][j] = dz[j];
    }
    // Row 0 of cross: x-components of c_j = e_(j+1) x e_(j+2).
    for (int j = 0; j < 3; ++j) {
        const int a = (j + 1) % 3, b = (j + 2) % 3;
        cross[0][j] = dy[a] * dz[b] - dz[a] * dy[b];
    }
    det = dx[0] * cross[0][0] + dx[1] * cross[0][1] + dx[2] * cross[0][2];
    sign = det > 0.0 ? 1 : -1;
    abs_det = std::fabs(det);
    jinv_valid = false;
}

fem_Jacobian3::fem_Jacobian3(const fem_Point3& p0, const fem_Point3& p1, const fem_Point3& p2,
                             const fem_Point3& p3)
    : fem_Jacobian3(&p0, &p1, &p2, &p3, 0)
{
}

namespace {

// Rows 1 (z) and 2 (y) of cross.
void fill_cross_yz(fem_Jacobian3& jac)
{
    for (int j = 0; j < 3; ++j) {
        const int a = (j + 1) % 3, b = (j + 2) % 3;
        jac.cross[1][j] = jac.dx[a] * jac.dy[b] - jac.dy[a] * jac.dx[b];
        jac.cross[2][j] = jac.dz[a] * jac.dx[b] - jac.dx[a] * jac.dz[b];
    }
}

} // namespace

void fem_Jacobian3::inverse()
{
    fill_cross_yz(*this);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            jinv[i][j] = cofactor(*this, j, i) / det;
    jinv_valid = true;
}

void fem_Jacobian3::j_product_j()
{
    j_product_j(1.0, 1.0, 1.0);
}

void fem_Jacobian3::j_product_j(double a, double b, double c)
{
    const double weight[3] = {a, b, c};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int m = 0; m < 3; ++m)
                sum += weight[m] * jacobian[m][j] * jacobian[m][k];
            jt_j[j][k] = sum;
        }
}

// jt_j = J^T M^T J: [j][k] = sum over m, n of J[m][j] M[n][m] J[n][k].
void fem_Jacobian3::j_product_j(double** m)
{
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int r = 0; r < 3; ++r)
                for (int n = 0; n < 3; ++n)
                    sum += jacobian[r][j] * m[n][r] * jacobian[n][k];
            jt_j[j][k] = sum;
        }
}

void fem_Jacobian3::inv_product_inv()
{
    inv_product_inv(1.0, 1.0, 1.0);
}

void fem_Jacobian3::inv_product_inv(double a, double b, double c)
{
    if (!jinv_valid)
        fill_cross_yz(*this);
    const double weight[3] = {a, b, c};
    const double det2 = det * det;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int m = 0; m < 3; ++m)
                sum += weight[m] * cofactor(*this, j, m) * cofactor(*this, k, m);
            ji_jit[j][k] = sum / det2;
        }
}

// ji_jit = jinv^T M jinv with jinv[i][j] = c_j[i] / det.
void fem_Jacobian3::inv_product_inv(double** m)
{
    if (!jinv_valid)
        fill_cross_yz(*this);
    const double det2 = det * det;
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (int r = 0; r < 3; ++r)
                for (int n = 0; n < 3; ++n)
                    sum += cofactor(*this, j, r) * m[r][n] * cofactor(*this, k, n);
            ji_jit[j][k] = sum / det2;
        }
}

// Column k is the outward area vector of the face opposite node k; the
// gradient of node k's barycentric coordinate is -2 column k / abs_det.
void fem_Jacobian3::compute_vector_area()
{
    if (!jinv_valid)
        fill_cross_yz(*this);
    const double half_s = 0.5 * sign;
    for (int m = 0; m < 3; ++m) {
        const double c0 = cofactor(*this, 0, m);
        const double c1 = cofactor(*this, 1, m);
        const double c2 = cofactor(*this, 2, m);
        area_vector[m][0] = half_s * (c0 + c1 + c2);
        area_vector[m][1] = -half_s * c0;
        area_vector[m][2] = -half_s * c1;
        area_vector[m][3] = -half_s * c2;
    }
}

void fem_Jacobian3::compute_vector_length()
{
    for (int n = 0; n < 6; ++n) {
        const int a = kEdgeNodes[n][0], b = kEdgeNodes[n][1];
        edge_vector[0][n] = sign * (x[b] - x[a]);
        edge_vector[1][n] = sign * (y[b] - y[a]);
        edge_vector[2][n] = sign * (z[b] - z[a]);
    }
}

fem_Vector3* fem_Jacobian3::vector_area(int k)
{
    if (k < 0 || k > 3)
        return new fem_Vector3();
    return new fem_Vector3(0, area_vector[0][k], area_vector[1][k], area_vector[2][k]);
}

void fem_Jacobian3::matrices_product(const double a[3][3], const double b[3][3], double c[3][3],
                                     int mode)
{
    double result[3][3];
    if (mode == 0)
        corvex::detail::mat3_product(a, b, result);
    else if (mode == 1)
        corvex::detail::mat3_product_tn(a, b, result);
    else
        return;
    corvex::detail::mat3_copy(result, c);
}

void fem_Jacobian3::print_matrix(const double a[3][3], const char* title)
{
    std::printf("%s\n", title != nullptr ? title : "");
    for (int i = 0; i < 3; ++i)
        std::printf(" %e %e %e\n", a[i][0], a[i][1], a[i][2]);
}
