// Facet integrals of the boundary-element operators against known answers:
// the single-layer integral of a flat triangle at points of its plane (closed
// forms of the equilateral triangle, a polar quadrature elsewhere), the
// self term it gives, the edge basis in two length units, and the double layer of a constant
// density on a closed sphere, which is the solid angle's half at every facet.
#include "bem/detail/facet_integrals.h"
#include "bem_QuadratureRule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace vd = voluna::detail;

namespace {

using Vec = std::array<double, 3>;

// Int over the triangle (p, a, b) of 1/r about p in polar coordinates: the
// integrand of the angle is the distance to the side (a, b), integrated by
// composite Gauss-Legendre (independent of the edge formula).
double polar_wedge(const Vec& p, const Vec& a, const Vec& b)
{
    Vec u{}, w{};
    for (int i = 0; i < 3; ++i) {
        u[i] = a[i] - p[i];
        w[i] = b[i] - p[i];
    }
    const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    const double nw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    const double angle = std::acos(
        std::fmax(-1.0, std::fmin(1.0, (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (nu * nw))));
    // Along the side: point(t) = a + t (b - a); the ray at angle phi from u meets it at rho(phi).
    const double x5[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                          0.9061798459386640};
    const double w5[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                          0.4786286704993665, 0.2369268850561891};
    const int pieces = 200;
    double sum = 0.0;
    // With the side's angles from p: the sine rule gives rho = nu sin(alpha) / sin(alpha + phi).
    Vec ab{};
    for (int i = 0; i < 3; ++i)
        ab[i] = b[i] - a[i];
    const double nab = std::sqrt(ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2]);
    const double alpha = std::acos(-(u[0] * ab[0] + u[1] * ab[1] + u[2] * ab[2]) / (nu * nab));
    for (int k = 0; k < pieces; ++k) {
        const double lo = angle * k / pieces, hi = angle * (k + 1) / pieces;
        for (int g = 0; g < 5; ++g) {
            const double phi = 0.5 * (lo + hi) + 0.5 * (hi - lo) * x5[g];
            sum += 0.5 * (hi - lo) * w5[g] * nu * std::sin(alpha) / std::sin(alpha + phi);
        }
    }
    return sum;
}

// The three wedges about p; a side that holds p spans no area.
double polar_triangle(const Vec& p, const Vec v[3])
{
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const Vec& a = v[i];
        const Vec& b = v[(i + 1) % 3];
        const Vec u{a[0] - p[0], a[1] - p[1], a[2] - p[2]},
            w{b[0] - p[0], b[1] - p[1], b[2] - p[2]};
        const Vec c{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                    u[0] * w[1] - u[1] * w[0]};
        if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) > 1e-12)
            sum += polar_wedge(p, a, b);
    }
    return sum;
}

TEST(FacetIntegrals, SingleLayerOverAFlatTriangle)
{
    const double a = 2.0; // the equilateral triangle of side a
    const double e[3][3] = {{0, 0, 0}, {a, 0, 0}, {a / 2, a * std::sqrt(3.0) / 2, 0}};
    const double c[3] = {a / 2, a * std::sqrt(3.0) / 6, 0};
    // From the centroid: 3 sub-triangles of inradius F and half side a/2: sqrt(3) a ln(2 +
    // sqrt(3)).
    EXPECT_NEAR(vd::plane_inverse_distance(c, e[0], e[1], e[2]),
                std::sqrt(3.0) * a * std::log(2 + std::sqrt(3.0)), 1e-13);
    // From a vertex only the opposite side counts: (sqrt(3)/2) a ln 3.
    EXPECT_NEAR(vd::plane_inverse_distance(e[1], e[0], e[1], e[2]),
                std::sqrt(3.0) / 2 * a * std::log(3.0), 1e-13);

    // A scalene triangle off the axes, at interior points and at a point of one side.
    const Vec v[3] = {{0.3, -0.2, 1.0}, {2.1, 0.4, 1.5}, {0.9, 1.7, 0.2}};
    const double t[3][3] = {
        {v[0][0], v[0][1], v[0][2]}, {v[1][0], v[1][1], v[1][2]}, {v[2][0], v[2][1], v[2][2]}};
    const double bary[][3] = {
        {1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.8, 0.1, 0.1}, {0.05, 0.05, 0.9}, {0.5, 0.5, 0.0}};
    for (const auto& l : bary) {
        Vec p{};
        for (int i = 0; i < 3; ++i)
            p[i] = l[0] * v[0][i] + l[1] * v[1][i] + l[2] * v[2][i];
        SCOPED_TRACE(testing::Message() << "barycentric " << l[0] << ", " << l[1] << ", " << l[2]);
        const double exact = polar_triangle(p, v);
        // 1000 Gauss points of a smooth integrand: the polar value holds 1e-13.
        EXPECT_NEAR(vd::plane_inverse_distance(p.data(), t[0], t[1], t[2]), exact, 1e-10 * exact);
    }
}

TEST(FacetIntegrals, SelfSingleLayerTermOfATriangle)
{
    const double a = 3.0;
    const double e[3][3] = {{0, 0, 0}, {a, 0, 0}, {a / 2, a * std::sqrt(3.0) / 2, 0}};
    bem_QuadratureRule rule;
    rule.set_triangle_rule(1);
    const double s = 1e-3; // a mesh in mm
    const double area = std::sqrt(3.0) / 4 * a * a;
    // s * (A s^2) * sqrt(3) a ln(2 + sqrt(3)): an area in m^2 times an inverse-distance integral in
    // m.
    const double exact = s * s * s * area * std::sqrt(3.0) * a * std::log(2 + std::sqrt(3.0));
    EXPECT_NEAR(vd::self_single_layer(e, rule, s), exact, 1e-10 * exact);
    // The 7-point rule averages the inner integral over the facet: a little below the centroid
    // value.
    rule.set_triangle_rule(7);
    const double seven = vd::self_single_layer(e, rule, s);
    EXPECT_LT(seven, exact);
    EXPECT_GT(seven, 0.8 * exact);
}

// The edge basis: rotated vector k is +-half of vertex k's offset from the
// centroid, in metres, whatever the length unit of the mesh; the vectors lie
// in the facet's plane and turn into the rotated ones about its normal.
TEST(FacetIntegrals, EdgeBasisIsTheSameInMillimetresAndInMetres)
{
    const double mm[3][3] = {{1.0, 2.0, 0.5}, {4.0, 2.5, 1.0}, {2.0, 5.0, 2.0}};
    double m[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            m[j][i] = mm[j][i] * 1e-3;
    const double e1[3] = {mm[1][0] - mm[0][0], mm[1][1] - mm[0][1], mm[1][2] - mm[0][2]};
    const double e2[3] = {mm[2][0] - mm[0][0], mm[2][1] - mm[0][1], mm[2][2] - mm[0][2]};
    double nrm[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                     e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]);
    for (double& c : nrm)
        c /= len;
    for (int sign : {1, -1}) {
        SCOPED_TRACE(testing::Message() << "sign " << sign);
        double v_mm[9], r_mm[9], v_m[9], r_m[9];
        vd::facet_edge_basis(mm, nrm, sign, 1e-3, v_mm, r_mm);
        vd::facet_edge_basis(m, nrm, sign, 1.0, v_m, r_m);
        const double half[3] = {0.5, -0.5, 0.5};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) {
                const double offset = (m[k][i] - (m[0][i] + m[1][i] + m[2][i]) / 3.0);
                EXPECT_NEAR(r_mm[3 * k + i], half[k] * offset, 1e-15) << k << "," << i;
                EXPECT_NEAR(r_m[3 * k + i], r_mm[3 * k + i], 1e-15);
                EXPECT_NEAR(v_m[3 * k + i], v_mm[3 * k + i], 1e-15);
            }
        for (int k = 0; k < 3; ++k) // in the plane, and of the rotated one's length
            EXPECT_NEAR(v_mm[3 * k] * nrm[0] + v_mm[3 * k + 1] * nrm[1] + v_mm[3 * k + 2] * nrm[2],
                        0.0, 1e-15);
    }
}

// An icosahedron subdivided k times and pushed onto the unit sphere, its
// facets oriented outwards.
struct Sphere {
    std::vector<Vec> points;
    std::vector<std::array<int, 3>> facets;
};

Sphere icosphere(int k)
{
    const double g = (1.0 + std::sqrt(5.0)) / 2;
    Sphere s;
    s.points = {{-1, g, 0},  {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    s.facets = {{0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    auto unit = [](Vec v) {
        const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return Vec{v[0] / r, v[1] / r, v[2] / r};
    };
    for (Vec& p : s.points)
        p = unit(p);
    for (int level = 0; level < k; ++level) {
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int i, int j) {
            const auto key = std::minmax(i, j);
            const auto [it, added] = middle.emplace(key, static_cast<int>(s.points.size()));
            if (added)
                s.points.push_back(unit({(s.points[i][0] + s.points[j][0]) / 2,
                                         (s.points[i][1] + s.points[j][1]) / 2,
                                         (s.points[i][2] + s.points[j][2]) / 2}));
            return it->second;
        };
        std::vector<std::array<int, 3>> finer;
        for (const auto& f : s.facets) {
            const int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            finer.push_back({f[0], ab, ca});
            finer.push_back({f[1], bc, ab});
            finer.push_back({f[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        s.facets = std::move(finer);
    }
    return s;
}

// The double layer of density 1 over the closed sphere at each facet T:
// the sum over the other facets of int_T int_S (x - y) . n_y / |x - y|^3
// over 4 pi A_T is -1/2 (each point of a face of the closed polyhedron sees
// the solid angle 2 pi, with the outward normal); T itself adds nothing,
// as its plane holds the points. What remains is the rules' error: the
// centroid pair of constant functions falls with the facet size, the
// 7 x 7 point rule of linear functions (near pairs) stays near 2e-3.
double worst_double_layer(int level, int functions)
{
    const Sphere sphere = icosphere(level);
    bem_QuadratureRule rule;
    rule.set_triangle_rule(7);
    const int n = static_cast<int>(sphere.facets.size());
    std::vector<std::array<double, 9>> v(n);
    std::vector<Vec> normal(n);
    std::vector<double> area(n);
    double size = 0.0;
    for (int f = 0; f < n; ++f) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                v[f][3 * j + i] = sphere.points[sphere.facets[f][j]][i];
        const double* p = v[f].data();
        const Vec e1{p[3] - p[0], p[4] - p[1], p[5] - p[2]},
            e2{p[6] - p[0], p[7] - p[1], p[8] - p[2]};
        const Vec c{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        const double out = c[0] * p[0] + c[1] * p[1] + c[2] * p[2] > 0 ? 1.0 : -1.0;
        normal[f] = {out * c[0] / len, out * c[1] / len, out * c[2] / len};
        area[f] = 0.5 * len;
        size = std::fmax(size, std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]));
    }
    auto vertices = [&](int f) { return reinterpret_cast<const double(*)[3]>(v[f].data()); };
    // Constant functions take 1; linear ones 1/3 at each vertex (the values of the centroid pair).
    const double values[3] = {functions == 1 ? 1.0 : 1.0 / 3, 1.0 / 3, 1.0 / 3};
    double worst = 0.0;
    for (int t = 0; t < n; ++t) {
        double block[9] = {};
        for (int s = 0; s < n; ++s)
            if (s != t)
                vd::double_layer_block(vertices(t), vertices(s), normal[s].data(), values, values,
                                       functions, functions, rule, size, 1.0, block);
        double total = 0.0;
        for (double entry : block)
            total += entry;
        worst = std::fmax(worst, std::fabs(total / (4 * M_PI * area[t]) + 0.5));
    }
    return worst;
}

TEST(FacetIntegrals, DoubleLayerOfAConstantDensityOnAClosedSphere)
{
    const double constant2 = worst_double_layer(2, 1), constant3 = worst_double_layer(3, 1);
    EXPECT_LT(constant3, 0.7 * constant2);     // first order in the facet size (measured 0.56)
    EXPECT_LT(constant3, 2e-2);                // 1.5e-2 at 1280 facets
    EXPECT_LT(worst_double_layer(2, 3), 2e-3); // 1.6e-3 at 320 facets (2.0e-3 at 1280)
}

} // namespace
