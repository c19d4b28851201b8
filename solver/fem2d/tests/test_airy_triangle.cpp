// The reduced HCT stress-function triangle against what its Bezier net must
// give: quadratics reproduced (values and a constant stress), C1 across
// the inner edges for any unknowns, a normal derivative linear along each
// side, and the stiffness's energy of a uniform stress.
#include "formulations/detail/airy_triangle.h"

#include <gtest/gtest.h>

#include <cmath>

using planix::formulations::AiryTriangle;
using planix::formulations::kAiryDofs;

namespace {

// A scalene triangle, clockwise, away from the origin (metres).
constexpr double kX[3] = {0.30, 0.12, 0.41};
constexpr double kY[3] = {0.20, 0.26, 0.47};

// phi = c0 + c1 x + c2 y + c3 x^2 + c4 x y + c5 y^2.
struct Quadratic {
    double c[6];
    double value(double x, double y) const
    {
        return c[0] + c[1] * x + c[2] * y + c[3] * x * x + c[4] * x * y + c[5] * y * y;
    }
    void dofs(double out[kAiryDofs]) const
    {
        for (int i = 0; i < 3; ++i) {
            out[3 * i] = value(kX[i], kY[i]);
            out[3 * i + 1] = c[1] + 2.0 * c[3] * kX[i] + c[4] * kY[i];
            out[3 * i + 2] = c[2] + c[4] * kX[i] + 2.0 * c[5] * kY[i];
        }
    }
};

double factorial(int n)
{
    return n <= 1 ? 1.0 : n * factorial(n - 1);
}

// The cubic of sub-triangle k at (x, y) (also outside it: a polynomial).
double sub_value(const AiryTriangle& t, int k, const double dofs[kAiryDofs], double x, double y)
{
    double qx[3], qy[3];
    for (int r = 0; r < 3; ++r)
        t.sub_corner(k, r, qx[r], qy[r]);
    const double det = (qx[1] - qx[0]) * (qy[2] - qy[0]) - (qx[2] - qx[0]) * (qy[1] - qy[0]);
    const double b1 = ((x - qx[0]) * (qy[2] - qy[0]) - (qx[2] - qx[0]) * (y - qy[0])) / det;
    const double b2 = ((qx[1] - qx[0]) * (y - qy[0]) - (x - qx[0]) * (qy[1] - qy[0])) / det;
    const double b[3] = {1.0 - b1 - b2, b1, b2};
    double p = 0.0;
    for (int a = 0; a <= 3; ++a)
        for (int c = 0; a + c <= 3; ++c) {
            const int m = 3 - a - c;
            const double* o = t.ordinate(AiryTriangle::sub_ordinate(k, a, m, c));
            double ordinate = 0.0;
            for (int d = 0; d < kAiryDofs; ++d)
                ordinate += o[d] * dofs[d];
            p += 6.0 / (factorial(a) * factorial(m) * factorial(c)) * std::pow(b[0], a) *
                 std::pow(b[1], m) * std::pow(b[2], c) * ordinate;
        }
    return p;
}

// The gradient by central differences: exact to rounding for a cubic up
// to h^2 times its third derivatives.
void sub_gradient(const AiryTriangle& t, int k, const double dofs[kAiryDofs], double x, double y,
                  double g[2])
{
    const double h = 1e-5;
    g[0] = (sub_value(t, k, dofs, x + h, y) - sub_value(t, k, dofs, x - h, y)) / (2.0 * h);
    g[1] = (sub_value(t, k, dofs, x, y + h) - sub_value(t, k, dofs, x, y - h)) / (2.0 * h);
}

} // namespace

TEST(AiryTriangle, ReproducesQuadraticsAndTheirUniformStress)
{
    // phi_yy = 2 c5, phi_xx = 2 c3, -phi_xy = -c4 on every sub-triangle; a
    // wrong tangent-plane or middle ordinate breaks the values at once.
    const Quadratic q{{0.7, -1.3, 2.1, 3.0, -1.7, 0.9}};
    double dofs[kAiryDofs];
    q.dofs(dofs);
    const AiryTriangle t(kX, kY);
    const double stress[3] = {2.0 * q.c[5], 2.0 * q.c[3], -q.c[4]};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "sub-triangle " << k);
        for (int r = 0; r < 3; ++r)
            for (int s = 0; s < 3; ++s) {
                double v = 0.0;
                for (int d = 0; d < kAiryDofs; ++d)
                    v += t.stress(k, r, s)[d] * dofs[d];
                EXPECT_NEAR(v, stress[s], 1e-9) << "corner " << r << " component " << s;
            }
        double cx, cy;
        t.sub_corner(k, 2, cx, cy);
        double ax, ay;
        t.sub_corner(k, 0, ax, ay);
        const double x = 0.5 * (cx + ax) + 0.01, y = 0.5 * (cy + ay);
        EXPECT_NEAR(sub_value(t, k, dofs, x, y), q.value(x, y), 1e-12);
    }
}

TEST(AiryTriangle, IsC1AcrossItsInnerEdgesAndLinearInTheNormalDerivative)
{
    // Unknowns of no polynomial: the inner edge between sub-triangles k - 1
    // and k (from corner k to the centroid) carries one value and one
    // gradient; along each side the normal derivative is the corners'
    // linear interpolation (what makes neighbours C1).
    const double dofs[kAiryDofs] = {0.3, -2.0, 1.1, -0.4, 0.7, 2.5, 1.9, -1.2, -0.6};
    const AiryTriangle t(kX, kY);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "corner " << k);
        double cx, cy, vx, vy;
        t.sub_corner(k, 2, cx, cy);
        t.sub_corner(k, 0, vx, vy);
        for (const double s : {0.2, 0.5, 0.8}) {
            const double x = vx + s * (cx - vx), y = vy + s * (cy - vy);
            const int before = (k + 2) % 3;
            EXPECT_NEAR(sub_value(t, k, dofs, x, y), sub_value(t, before, dofs, x, y), 1e-12);
            double g[2], h[2];
            sub_gradient(t, k, dofs, x, y, g);
            sub_gradient(t, before, dofs, x, y, h);
            EXPECT_NEAR(g[0], h[0], 1e-6);
            EXPECT_NEAR(g[1], h[1], 1e-6);
        }
        const int j = (k + 1) % 3;
        const double ex = kX[j] - kX[k], ey = kY[j] - kY[k], l = std::hypot(ex, ey);
        const double nx = ey / l, ny = -ex / l;
        const double dn_k = nx * dofs[3 * k + 1] + ny * dofs[3 * k + 2];
        const double dn_j = nx * dofs[3 * j + 1] + ny * dofs[3 * j + 2];
        for (const double s : {0.25, 0.5, 0.75}) {
            double g[2];
            sub_gradient(t, k, dofs, kX[k] + s * ex, kY[k] + s * ey, g);
            EXPECT_NEAR(g[0] * nx + g[1] * ny, (1.0 - s) * dn_k + s * dn_j, 1e-6) << s;
        }
    }
}

TEST(AiryTriangle, StiffnessGivesTheEnergyOfAUniformStress)
{
    // 1/2 v^T K v = 1/2 s^T S s * area for a quadratic phi; the compliance
    // of plane stress (E = 2e11, nu = 0.3) weighs the shear by 2 (1 + nu) / E
    // and couples the normal stresses by -nu / E, so a lost factor shows.
    const double E = 2e11, nu = 0.3;
    const double S[3][3] = {
        {1.0 / E, -nu / E, 0.0}, {-nu / E, 1.0 / E, 0.0}, {0.0, 0.0, 2.0 * (1.0 + nu) / E}};
    const Quadratic q{{0.0, 0.0, 0.0, 3e7, -5e7, 4e7}};
    double dofs[kAiryDofs];
    q.dofs(dofs);
    const AiryTriangle t(kX, kY);
    double K[kAiryDofs][kAiryDofs];
    t.stiffness(S, K);
    double e = 0.0;
    for (int d = 0; d < kAiryDofs; ++d)
        for (int f = 0; f < kAiryDofs; ++f)
            e += 0.5 * dofs[d] * K[d][f] * dofs[f];
    const double s11 = 2.0 * q.c[5], s22 = 2.0 * q.c[3], s12 = -q.c[4];
    const double area =
        0.5 * std::fabs((kX[1] - kX[0]) * (kY[2] - kY[0]) - (kX[2] - kX[0]) * (kY[1] - kY[0]));
    const double exact =
        0.5 * area * (s11 * s11 + s22 * s22 - 2.0 * nu * s11 * s22 + 2.0 * (1.0 + nu) * s12 * s12) /
        E;
    EXPECT_NEAR(e, exact, 1e-12 * exact);
}
