// Derivatives of the solid Jacobian's quantities with respect to node moves:
// moving node k along d changes e_j by d when k = j + 1 and every e_j by -d
// when k = 0. First and mixed second derivatives of the inverse metric
// H = jinv^T jinv, of the metric J^T J and of abs_det, and derivatives of
// jinv with respect to a node's z coordinate. Each first-derivative routine
// clears its output and adds one term per non-zero direction component.
#include "fem_Jacobian3.h"

#include "detail/jacobian3_columns.h"
#include "detail/mat3.h"

#include <cstdio>

using corvex::detail::cofactor;
using corvex::detail::edge;
using namespace corvex::detail;

namespace {

bool valid_node(int k)
{
    return k >= 0 && k <= 3;
}

// w = column k of area_vector; zero for a node index outside the element.
void area_column(const fem_Jacobian3& jac, int k, double w[3])
{
    for (int m = 0; m < 3; ++m)
        w[m] = valid_node(k) ? jac.area_vector[m][k] : 0.0;
}

// Derivative of abs_det for the move: -2 w_k . d.
double abs_det_derivative(const double w[3], const int* d)
{
    double sum = 0.0;
    for (int m = 0; m < 3; ++m)
        if (d[m] != 0)
            sum += -2.0 * w[m] * d[m];
    return sum;
}

// Second derivative of abs_det for node k along d1 and node l along d2. The
// volume is affine in each node, so it vanishes for k = l. Otherwise it is
// (d1 x d2) . s (P_b - P_a), where (k, l, a, b) is an even permutation of
// (0, 1, 2, 3); edge_vector holds s (P_b - P_a) for a < b.
double abs_det_second_derivative(const fem_Jacobian3& jac, int k, const int* d1, int l,
                                 const int* d2, int w[3])
{
    w[0] = d1[1] * d2[2] - d1[2] * d2[1];
    w[1] = d1[2] * d2[0] - d1[0] * d2[2];
    w[2] = d1[0] * d2[1] - d1[1] * d2[0];
    if (k == l || !valid_node(k) || !valid_node(l))
        return 0.0;
    // Edge joining the other two nodes of the unordered pair, and the parity
    // of (min, max, a, b) with a < b.
    constexpr int kOppositeEdge[4][4] = {
        {-1, 5, 4, 3}, {5, -1, 2, 1}, {4, 2, -1, 0}, {3, 1, 0, -1}};
    constexpr int kParity[4][4] = {{0, 1, -1, 1}, {1, 0, 1, -1}, {-1, 1, 0, 1}, {1, -1, 1, 0}};
    const int o = kOppositeEdge[k][l];
    const int parity = k < l ? kParity[k][l] : -kParity[k][l];
    double sum = 0.0;
    for (int m = 0; m < 3; ++m)
        sum += w[m] * jac.edge_vector[m][o];
    return parity * sum;
}

} // namespace

// ji_dj = s jinv dJ^T: [i][j] = -2 w_k[i] d_j / det.
void fem_Jacobian3::ji_dJ(int k, const int* d)
{
    double w[3];
    area_column(*this, k, w);
    mat3_zero(ji_dj);
    for (int m = 0; m < 3; ++m) {
        if (d[m] == 0)
            continue;
        for (int i = 0; i < 3; ++i)
            ji_dj[i][m] += -2.0 * w[i] * d[m] / det;
    }
}

// [i][j] = -2 (c_i . w_k) d_j / det^2.
void fem_Jacobian3::jit_ji_dJ(int k, const int* d)
{
    double w[3];
    area_column(*this, k, w);
    double cw[3];
    for (int i = 0; i < 3; ++i)
        cw[i] = cofactor(*this, i, 0) * w[0] + cofactor(*this, i, 1) * w[1] +
                cofactor(*this, i, 2) * w[2];
    const double det2 = det * det;
    mat3_zero(jit_ji_dj);
    for (int m = 0; m < 3; ++m) {
        if (d[m] == 0)
            continue;
        for (int i = 0; i < 3; ++i)
            jit_ji_dj[i][m] += -2.0 * cw[i] * d[m] / det2;
    }
    d_det = abs_det_derivative(w, d);
}

// [i][j] = -2 w_k[i] (c_j . d) / det^2.
void fem_Jacobian3::ji_dJ_ji(int k, const int* d)
{
    double w[3];
    area_column(*this, k, w);
    const double det2 = det * det;
    mat3_zero(ji_dj_ji);
    for (int m = 0; m < 3; ++m) {
        if (d[m] == 0)
            continue;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                ji_dj_ji[i][j] += -2.0 * w[i] * cofactor(*this, j, m) * d[m] / det2;
    }
}

// Derivative of the metric J^T J.
void fem_Jacobian3::j_JdJ_j(int k, const int* d)
{
    double w[3];
    area_column(*this, k, w);
    double we[3];
    for (int a = 0; a < 3; ++a)
        we[a] = w[0] * edge(*this, a, 0) + w[1] * edge(*this, a, 1) + w[2] * edge(*this, a, 2);
    const double scale = -2.0 / abs_det;
    mat3_zero(d_jt_j);
    for (int m = 0; m < 3; ++m) {
        if (d[m] == 0)
            continue;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                d_jt_j[a][b] +=
                    scale * d[m] * (edge(*this, a, m) * we[b] + edge(*this, b, m) * we[a]);
    }
    d_det = abs_det_derivative(w, d);
}

// Derivative of the inverse metric from the cofactors directly.
void fem_Jacobian3::ji_JdJ_ji_1(int k, const int* d)
{
    double w[3];
    area_column(*this, k, w);
    double wc[3];
    for (int a = 0; a < 3; ++a)
        wc[a] = w[0] * cofactor(*this, a, 0) + w[1] * cofactor(*this, a, 1) +
                w[2] * cofactor(*this, a, 2);
    const double scale = 2.0 / (det * det * abs_det);
    mat3_zero(d_ji_jit);
    for (int m = 0; m < 3; ++m) {
        if (d[m] == 0)
            continue;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                d_ji_jit[a][b] +=
                    scale * d[m] * (cofactor(*this, a, m) * wc[b] + cofactor(*this, b, m) * wc[a]);
    }
    d_det = abs_det_derivative(w, d);
}

// d_ji_jit = -s (T + T^T), T = jit_ji_dj jinv.
void fem_Jacobian3::ji_JdJ_ji_2(int k, const int* d)
{
    jit_ji_dJ(k, d);
    double t[3][3];
    mat3_product(jit_ji_dj, jinv, t);
    mat3_symmetrize(t, -sign, d_ji_jit);
}

// d_ji_jit = -s jinv^T (A + A^T) jinv, A = ji_dj.
void fem_Jacobian3::ji_JdJ_ji_3(int k, const int* d)
{
    ji_dJ(k, d);
    double sym[3][3];
    mat3_symmetrize(ji_dj, -sign, sym);
    mat3_congruence(jinv, sym, d_ji_jit);
}

void fem_Jacobian3::ji_JdJ_ji(int k, const int* d)
{
    ji_JdJ_ji_2(k, d);
    ji_JdJ_ji_3(k, d);
}

void fem_Jacobian3::ji_JdJ_ji(const int* nodes, const int* d)
{
    double sum[3][3] = {};
    double det_sum = 0.0;
    for (int n = 0; n < 4; ++n) {
        if (nodes[n] < 0)
            continue;
        ji_JdJ_ji_2(nodes[n], d);
        ji_JdJ_ji_3(nodes[n], d);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                sum[i][j] += d_ji_jit[i][j];
        det_sum += d_det;
    }
    mat3_copy(sum, d_ji_jit);
    d_det = det_sum;
}

void fem_Jacobian3::ji_Jd2J_ji(int k, const int* d1, int l, const int* d2)
{
    ji_Jd2J_ji_3(k, d1, l, d2);
}

// d2_ji_jit = jinv^T (S + S^T) jinv, S = B^T A^T + B^T A + A^T B^T, with A
// and B the ji_dJ arrays of the two moves.
void fem_Jacobian3::ji_Jd2J_ji_3(int k, const int* d1, int l, const int* d2)
{
    ji_dJ(k, d1);
    double a[3][3];
    mat3_copy(ji_dj, a);
    ji_dJ(l, d2);
    const double(&b)[3][3] = ji_dj;
    double s[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int m = 0; m < 3; ++m)
                sum += b[m][i] * a[j][m] + b[m][i] * a[m][j] + a[m][i] * b[j][m];
            s[i][j] = sum;
        }
    double sym[3][3];
    mat3_symmetrize(s, 1.0, sym);
    mat3_congruence(jinv, sym, d2_ji_jit);

    int w[3];
    d2Jdet = abs_det_second_derivative(*this, k, d1, l, d2, w);
    if (d2Jdet != 0.0) {
        std::printf(" p1=%d, p2=%d, d2Jdet=%e ", k, l, d2Jdet);
        std::printf(" wx=%d, wy=%d, wz=%d\n", w[0], w[1], w[2]);
    }
}

// The same results from jit_ji_dJ (A1, B1) and ji_dJ_ji (A2, B2):
// d2_ji_jit = Y + Y^T + Y' + Y'^T + Z + Z^T, Y = A1 B2, Y' = B1 A2, Z = A2^T B2.
void fem_Jacobian3::ji_Jd2J_ji_2(int k, const int* d1, int l, const int* d2)
{
    double a1[3][3], b1[3][3], a2[3][3];
    jit_ji_dJ(k, d1);
    mat3_copy(jit_ji_dj, a1);
    jit_ji_dJ(l, d2);
    mat3_copy(jit_ji_dj, b1);
    ji_dJ_ji(k, d1);
    mat3_copy(ji_dj_ji, a2);
    ji_dJ_ji(l, d2);
    const double(&b2)[3][3] = ji_dj_ji;

    double y[3][3], y_prime[3][3], z_term[3][3];
    mat3_product(a1, b2, y);
    mat3_product(b1, a2, y_prime);
    mat3_product_tn(a2, b2, z_term);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d2_ji_jit[i][j] =
                y[i][j] + y[j][i] + y_prime[i][j] + y_prime[j][i] + z_term[i][j] + z_term[j][i];

    int w[3];
    d2Jdet = abs_det_second_derivative(*this, k, d1, l, d2, w);
}

void fem_Jacobian3::ji_Jd2J_ji(const int* nodes1, const int* d1, const int* nodes2, const int* d2)
{
    double sum[3][3] = {};
    double det_sum = 0.0;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            if (nodes1[a] < 0 || nodes2[b] < 0)
                continue;
            ji_Jd2J_ji_3(nodes1[a], d1, nodes2[b], d2);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    sum[i][j] += d2_ji_jit[i][j];
            det_sum += d2Jdet;
        }
    mat3_copy(sum, d2_ji_jit);
    d2Jdet = det_sum;
}

namespace {

// d e_j.z / d z_k: 1 for k = j + 1 and -1 for k = 0, the tetrahedron's
// rule, applied to the stored columns whatever the element kind.
void column_z_derivative(int k, double de[3])
{
    for (int j = 0; j < 3; ++j)
        de[j] = k == 0 ? -1.0 : (k == j + 1 ? 1.0 : 0.0);
}

// dc[j][i] = d c_j[i] / d z_k (the z-components do not depend on z).
void cofactor_z_derivative(const fem_Jacobian3& jac, const double de[3], double dc[3][3])
{
    for (int j = 0; j < 3; ++j) {
        const int a = (j + 1) % 3, b = (j + 2) % 3;
        dc[j][0] = jac.dy[a] * de[b] - de[a] * jac.dy[b];
        dc[j][1] = de[a] * jac.dx[b] - jac.dx[a] * de[b];
        dc[j][2] = 0.0;
    }
}

double cofactor_expansion_det(const double m[3][3])
{
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

} // namespace

void fem_Jacobian3::djinv(int k, const int* /*d*/)
{
    if (!valid_node(k))
        return;
    double de[3], dc[3][3];
    column_z_derivative(k, de);
    cofactor_z_derivative(*this, de, dc);
    // Only row z of the Jacobian moves; its cofactors are the c_j.z.
    dz_det = de[0] * cofactor(*this, 0, 2) + de[1] * cofactor(*this, 1, 2) +
             de[2] * cofactor(*this, 2, 2);
    det_expanded = cofactor_expansion_det(jacobian);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dz_jinv[i][j] = (dc[j][i] - jinv[i][j] * dz_det) / det;
    double q[3][3];
    mat3_product_tn(dz_jinv, jinv, q);
    mat3_symmetrize(q, 1.0, dz_ji_jit);
}

// jinv = c / det with c and det affine in z_k, so
// d2 jinv = 2 det' (det' jinv - c') / det^2.
void fem_Jacobian3::d2jinv(int k, const int* /*d1*/, int /*l*/, const int* /*d2*/)
{
    if (!valid_node(k))
        return;
    double de[3], dc[3][3];
    column_z_derivative(k, de);
    cofactor_z_derivative(*this, de, dc);
    const double det2 = det * det;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dz2_jinv[i][j] = 2.0 * dz_det * (dz_det * jinv[i][j] - dc[j][i]) / det2;
    double q2[3][3], cross_term[3][3];
    mat3_product_tn(dz2_jinv, jinv, q2);
    mat3_product_tn(dz_jinv, dz_jinv, cross_term);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            dz2_ji_jit[i][j] = q2[i][j] + q2[j][i] + 2.0 * cross_term[i][j];
}
