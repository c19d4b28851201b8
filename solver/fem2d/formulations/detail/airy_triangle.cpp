// The reduced HCT triangle in Bernstein-Bezier form. The ordinates next to
// a corner lie on its tangent plane; the middle ordinate of each outer row
// makes the normal derivative at the side's midpoint the mean of the
// corners' (linear along the side); the ones next to the centroid follow
// from C1 continuity across the inner edges, whose far corner has the
// barycentric coordinates (-1, -1, 3) in the neighbouring sub-triangle.
#include "formulations/detail/airy_triangle.h"

#include <cmath>

namespace planix::formulations {

namespace {

// Ordinate slots: P_i the corner values, E_i,i+1 and E_i,i-1 the side
// ordinates next to corner i, A_i and B_i the inner-edge ordinates next to
// corner i and next to the centroid, M_k the middle of sub-triangle k, Z
// the centroid's value.
constexpr int kP = 0, kE = 3, kA = 9, kB = 12, kM = 15, kZ = 18;

constexpr int next(int i)
{
    return (i + 1) % 3;
}
constexpr int prev(int i)
{
    return (i + 2) % 3;
}

void add(double* out, double s, const double* in)
{
    for (int d = 0; d < kAiryDofs; ++d)
        out[d] += s * in[d];
}

} // namespace

AiryTriangle::AiryTriangle(const double x[3], const double y[3])
{
    for (int i = 0; i < 3; ++i) {
        x_[i] = x[i];
        y_[i] = y[i];
    }
    x_[3] = (x[0] + x[1] + x[2]) / 3.0;
    y_[3] = (y[0] + y[1] + y[2]) / 3.0;
    for (int k = 0; k < 3; ++k) {
        const int j = next(k);
        sub_area_[k] =
            0.5 * std::fabs((x_[j] - x_[k]) * (y_[3] - y_[k]) - (x_[3] - x_[k]) * (y_[j] - y_[k]));
    }
    set_ordinates();
    set_stress_maps();
}

int AiryTriangle::sub_ordinate(int k, int a, int b, int c)
{
    const int j = next(k);
    if (a == 3)
        return kP + k;
    if (b == 3)
        return kP + j;
    if (c == 3)
        return kZ;
    if (c == 0)
        return a == 2 ? kE + 2 * k : kE + 2 * j + 1;
    if (c == 1)
        return a == 2 ? kA + k : (b == 2 ? kA + j : kM + k);
    return a == 1 ? kB + k : kB + j;
}

void AiryTriangle::sub_corner(int k, int r, double& x, double& y) const
{
    const int v = r == 0 ? k : (r == 1 ? next(k) : 3);
    x = x_[v];
    y = y_[v];
}

void AiryTriangle::set_ordinates()
{
    auto& o = ordinates_;
    // Tangent planes at the corners: value + gradient . (Q - V) / 3.
    const auto tangent = [&](int row, int i, double qx, double qy) {
        o[row][3 * i] = 1.0;
        o[row][3 * i + 1] = (qx - x_[i]) / 3.0;
        o[row][3 * i + 2] = (qy - y_[i]) / 3.0;
    };
    for (int i = 0; i < 3; ++i) {
        o[kP + i][3 * i] = 1.0;
        tangent(kE + 2 * i, i, x_[next(i)], y_[next(i)]);
        tangent(kE + 2 * i + 1, i, x_[prev(i)], y_[prev(i)]);
        tangent(kA + i, i, x_[3], y_[3]);
    }
    for (int k = 0; k < 3; ++k) {
        const int j = next(k);
        const double ex = x_[j] - x_[k], ey = y_[j] - y_[k];
        const double length = std::hypot(ex, ey);
        const double tx = ex / length, ty = ey / length;
        const double nx = ty, ny = -tx;
        // d = C - midpoint: its derivative there, from the normal derivative
        // (the mean of the corners') and the side's cubic trace.
        const double dx = x_[3] - 0.5 * (x_[k] + x_[j]), dy = y_[3] - 0.5 * (y_[k] + y_[j]);
        const double dn = dx * nx + dy * ny, dt = (dx * tx + dy * ty) / length;
        double derivative[kAiryDofs] = {};
        for (const int i : {k, j}) {
            derivative[3 * i + 1] += 0.5 * dn * nx;
            derivative[3 * i + 2] += 0.5 * dn * ny;
        }
        // d/dt of the trace (P_k, E_kj, E_jk, P_j) at t = 1/2:
        // 3/4 (E_kj - P_k) + 3/2 (E_jk - E_kj) + 3/4 (P_j - E_jk).
        const double* pk = o[kP + k];
        const double* pj = o[kP + j];
        const double* ekj = o[kE + 2 * k];
        const double* ejk = o[kE + 2 * j + 1];
        add(derivative, -0.75 * dt, pk);
        add(derivative, -0.75 * dt, ekj);
        add(derivative, 0.75 * dt, ejk);
        add(derivative, 0.75 * dt, pj);
        // D = 3 (X_k / 4 + (Y + M) / 2 + X_j / 4) with the barycentric
        // direction (-1/2, -1/2, 1): X_k = A_k - (P_k + E_kj) / 2,
        // Y = -(E_kj + E_jk) / 2, X_j = A_j - (E_jk + P_j) / 2.
        double* m = o[kM + k];
        add(m, 2.0 / 3.0, derivative);
        add(m, -0.5, o[kA + k]);
        add(m, 0.25, pk);
        add(m, 0.25, ekj);
        add(m, 0.5, ekj);
        add(m, 0.5, ejk);
        add(m, -0.5, o[kA + j]);
        add(m, 0.25, ejk);
        add(m, 0.25, pj);
    }
    // C1 across the inner edge of corner i: B_i = (A_i + M_i + M_i-1) / 3,
    // and Z = (B_0 + B_1 + B_2) / 3.
    for (int i = 0; i < 3; ++i) {
        add(o[kB + i], 1.0 / 3.0, o[kA + i]);
        add(o[kB + i], 1.0 / 3.0, o[kM + i]);
        add(o[kB + i], 1.0 / 3.0, o[kM + prev(i)]);
    }
    for (int i = 0; i < 3; ++i)
        add(o[kZ], 1.0 / 3.0, o[kB + i]);
}

void AiryTriangle::set_stress_maps()
{
    for (int k = 0; k < 3; ++k) {
        double qx[3], qy[3];
        for (int r = 0; r < 3; ++r)
            sub_corner(k, r, qx[r], qy[r]);
        const double det = (qx[1] - qx[0]) * (qy[2] - qy[0]) - (qx[2] - qx[0]) * (qy[1] - qy[0]);
        double g[3][2]; // gradients of the barycentric coordinates
        for (int m = 0; m < 3; ++m) {
            const int a = next(m), b = prev(m);
            g[m][0] = (qy[a] - qy[b]) / det;
            g[m][1] = (qx[b] - qx[a]) / det;
        }
        // Hessian at corner r: 6 sum_mn b(e_r + e_m + e_n) g_m g_n^T.
        for (int r = 0; r < 3; ++r)
            for (int m = 0; m < 3; ++m)
                for (int n = 0; n < 3; ++n) {
                    int index[3] = {0, 0, 0};
                    ++index[r];
                    ++index[m];
                    ++index[n];
                    const double* b = ordinates_[sub_ordinate(k, index[0], index[1], index[2])];
                    add(stress_[k][r][0], 6.0 * g[m][1] * g[n][1], b);  // phi_yy
                    add(stress_[k][r][1], 6.0 * g[m][0] * g[n][0], b);  // phi_xx
                    add(stress_[k][r][2], -6.0 * g[m][0] * g[n][1], b); // -phi_xy
                }
    }
}

void AiryTriangle::stiffness(const double S[3][3], double K[kAiryDofs][kAiryDofs]) const
{
    for (int d = 0; d < kAiryDofs; ++d)
        for (int e = 0; e < kAiryDofs; ++e)
            K[d][e] = 0.0;
    // A linear field's product integrates as A (1 + delta_rs) / 12 over the corners.
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                const double w = sub_area_[k] * (r == q ? 2.0 : 1.0) / 12.0;
                double SL[3][kAiryDofs] = {};
                for (int s = 0; s < 3; ++s)
                    for (int t = 0; t < 3; ++t)
                        add(SL[s], S[s][t], stress_[k][q][t]);
                for (int s = 0; s < 3; ++s)
                    for (int d = 0; d < kAiryDofs; ++d) {
                        const double l = w * stress_[k][r][s][d];
                        if (l != 0.0)
                            add(K[d], l, SL[s]);
                    }
            }
}

double AiryTriangle::coupling(const double S[3][3], const double sp[3][3][3],
                              double f[kAiryDofs]) const
{
    double self = 0.0;
    for (int d = 0; d < kAiryDofs; ++d)
        f[d] = 0.0;
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                const double w = sub_area_[k] * (r == q ? 2.0 : 1.0) / 12.0;
                double Ssp[3] = {};
                for (int s = 0; s < 3; ++s)
                    for (int t = 0; t < 3; ++t)
                        Ssp[s] += S[s][t] * sp[k][q][t];
                for (int s = 0; s < 3; ++s) {
                    add(f, w * Ssp[s], stress_[k][r][s]);
                    self += w * sp[k][r][s] * Ssp[s];
                }
            }
    return self;
}

} // namespace planix::formulations
