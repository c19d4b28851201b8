// Cubic splines through B-H and time tables: set-up rules per kind, known
// answers of hand-solved systems, continuity at the knots of the built-in
// curve, linear continuation, and the energy and co-energy densities
// against an analytic curve, finite differences and the samples' polyline.
#include "Fem_Spline.h"

#include "Fem_Matrix.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

std::vector<double> array_of(const double* a, int n)
{
    return std::vector<double>(a, a + n);
}

struct SetUpCase {
    const char* what;
    bool test_rules;
    int kind;
    std::vector<double> first, second;
    std::vector<double> x, y, slope;
};

// Every value is a small ratio of exact binary numbers: exact comparison.
TEST(FemSpline, SetUpFollowsTheKindRules)
{
    const SetUpCase cases[] = {
        {"kind 0 averages the slopes at interior points",
         false,
         0,
         {0, 1, 2},
         {0, 1, 4},
         {0, 1, 2},
         {0, 1, 4},
         {1, 2}},
        {"kind 1 is H/B over B, point 0 takes point 1's ratio",
         false,
         1,
         {0, 10, 30},
         {0, 1, 2},
         {0, 1, 2},
         {10, 10, 15},
         {0, 5}},
        {"test rules: second/first over first, segment slopes",
         true,
         0,
         {0, 1, 2},
         {0, 2, 8},
         {0, 1, 2},
         {2, 2, 4},
         {0, 2}},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fem_Spline s;
        const int n = int(c.first.size());
        if (c.test_rules)
            s.set_function_test(n, c.first.data(), c.second.data(), c.kind);
        else
            s.set_function(n, c.first.data(), c.second.data(), c.kind);
        ASSERT_EQ(s.count, n);
        EXPECT_EQ(array_of(s.x, n), c.x);
        EXPECT_EQ(array_of(s.y, n), c.y);
        EXPECT_EQ(array_of(s.slope, n - 1), c.slope);
        EXPECT_EQ(s.end_slope_first, c.slope[0]);
        EXPECT_EQ(s.h_samples, c.first); // the input arrays, whatever the kind
        EXPECT_EQ(s.b_samples, c.second);
        EXPECT_EQ(s.valueH(0), c.first[0]);
    }
}

// y = 3x: the system's right-hand side is exactly zero, so M = 0 and every
// value below is exact.
TEST(FemSpline, ReproducesAStraightLineInsideAndOutsideItsRange)
{
    const double xs[] = {0, 1, 2, 3};
    const double ys[] = {0, 3, 6, 9};
    Fem_Spline s;
    s.set_function(4, xs, ys, 0);
    s.compute_coefficient();
    EXPECT_EQ(array_of(s.second_derivative, 4), std::vector<double>(4, 0.0));
    for (double t : {1.5, -1.0, 5.0, 0.0, 3.0, 2.25}) {
        double value = 0, slope = 0;
        s.interpolation(t, &value, &slope);
        EXPECT_EQ(value, 3 * t) << t;
        EXPECT_EQ(slope, 3.0) << t;
    }
    EXPECT_EQ(s.interpolation_first(), 3.0);
    EXPECT_EQ(s.interpolation_last(), 3.0);
}

// Points (0,0), (1,1), (2,4), end slopes 1 and 3: the system
// [2 1 0; 1 4 1; 0 1 2] M = (0, 12, 0) gives M = (-2, 4, -2); the cubic of
// segment 0 is u - u^2 + u^3, of segment 1 1 + 2u + 2u^2 - u^3, and the
// line beyond the last point has the end slope 3. The spline passes
// through every point for kind 0 as well.
// 1e-14: a few roundings of numbers of order 10.
TEST(FemSpline, HandSolvedSystemGivesTheKnownCubics)
{
    const double xs[] = {0, 1, 2};
    const double ys[] = {0, 1, 4};
    Fem_Spline s;
    s.set_function(3, xs, ys, 0);
    s.compute_coefficient();
    const double expected_m[] = {-2, 4, -2};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(s.second_derivative[i], expected_m[i], 1e-14) << i;

    struct Point {
        double t, value, slope;
    };
    const Point points[] = {{0.5, 0.375, 0.75}, {1.0, 1.0, 2.0}, {1.5, 2.375, 3.25},
                            {2.0, 4.0, 3.0},    {3.0, 7.0, 3.0}, {-1.0, -1.0, 1.0}};
    for (const Point& p : points) {
        double value = 0, slope = 0;
        s.interpolation(p.t, &value, &slope);
        EXPECT_NEAR(value, p.value, 1e-14) << p.t;
        EXPECT_NEAR(slope, p.slope, 1e-14) << p.t;
    }
    // The last segment reaches the last point from the left as well.
    double left = 0;
    s.interpolation(std::nextafter(2.0, 0.0), &left, nullptr);
    EXPECT_NEAR(left, 4.0, 1e-14);
}

// Value and slope just left of each interior knot against the values at
// the knot. One ulp left of the knot moves the value by slope x ulp; the
// cubic's rounding is of order 1e-16 relative. 1e-10 relative covers both
// with a wide margin while a jump in value or slope shows as O(1).
TEST(FemSpline, BuiltInCurveIsContinuousInValueAndSlopeAtItsKnots)
{
    for (int kind : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        Fem_Spline s;
        s.set_function(kind);
        s.compute_coefficient();
        ASSERT_EQ(s.count, 41);
        for (int k = 1; k < s.count - 1; ++k) {
            double v_left = 0, d_left = 0, v_at = 0, d_at = 0;
            s.interpolation(std::nextafter(s.x[k], -INFINITY), &v_left, &d_left);
            s.interpolation(s.x[k], &v_at, &d_at);
            const double scale = std::max(1.0, std::abs(s.y[k]));
            EXPECT_NEAR(v_at, s.y[k], 1e-10 * scale) << "knot " << k;
            EXPECT_NEAR(v_left, s.y[k], 1e-10 * scale) << "knot " << k;
            EXPECT_NEAR(d_left, d_at, 1e-10 * std::max(1.0, std::abs(d_at))) << "knot " << k;
        }
    }
}

TEST(FemSpline, BuiltInCurveExtendsTheDefaultTableOnTheVacuumSlope)
{
    Fem_Spline s;
    s.set_function(1);
    ASSERT_EQ(s.h_samples.size(), 41u);
    const double h[] = {135000, 235000, 635000, 2235000}; // steps 25000 x 4, x 16, x 64
    // 2.3 T plus the vacuum slope mu0 = 1.2566370614359e-6 H/m over H - 135000.
    const double b[] = {2.3, 2.42566370614359, 2.9283185307179496, 4.93893782901539};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s.valueH(37 + k), h[k]) << k;
        // 1e-15: one product and one sum of numbers below 5 (a few ulps).
        EXPECT_NEAR(s.valueB(37 + k), b[k], 1e-15) << k;
    }
    EXPECT_EQ(s.x[37], 2.3);        // kind 1: x = B
    EXPECT_EQ(s.y[0], 27.0 / 0.01); // point 0 takes point 1's ratio H/B
}

// A saturating curve B(H) = mu0 H + (2 Js / pi) atan(H / Hc) with its
// co-energy C(H) = int_0^H B dH in closed form; the energy is H B - C.
constexpr double kMu0 = 1.25663706212e-6, kJs = 1.6, kHc = 300.0;

double curve_b(double h)
{
    return kMu0 * h + 2.0 * kJs / M_PI * std::atan(h / kHc);
}

double curve_coenergy(double h)
{
    return kMu0 * h * h / 2.0 +
           2.0 * kJs / M_PI *
               (h * std::atan(h / kHc) - kHc / 2.0 * std::log1p(h * h / (kHc * kHc)));
}

// The curve tabulated at 61 points: H = 0, then 20 A/m rising by 18 % a
// point to 3.5e5 A/m (1.66 T at 50 kA/m, 2.04 T at the end).
struct Table {
    std::vector<double> h{0.0}, b{0.0};
    Table()
    {
        for (int i = 1; i <= 60; ++i) {
            h.push_back(20.0 * std::pow(1.18, i - 1));
            b.push_back(curve_b(h.back()));
        }
    }
};

Fem_Spline splined(const Table& t, int kind, bool test_rules = false)
{
    Fem_Spline s;
    if (test_rules)
        s.set_function_test(int(t.h.size()), t.h.data(), t.b.data(), kind);
    else
        s.set_function(int(t.h.size()), t.h.data(), t.b.data(), kind);
    s.compute_coefficient();
    return s;
}

// The 18 % steps of the table make an upper-end sum of the samples 8 to 12
// % high in the energy (2e-2 and 3e-3 in the co-energy at 2 and 50 kA/m);
// the spline through them meets the analytic integrals within 2e-5.
TEST(FemSpline, EnergyAndCoEnergyIntegrateTheTabulatedCurve)
{
    const Table table;
    for (const int kind : {1, 0}) {
        const Fem_Spline s = splined(table, kind);
        for (const double h : {100.0, 2000.0, 50000.0}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", H = " << h);
            const double b = curve_b(h), coenergy = curve_coenergy(h), energy = h * b - coenergy;
            EXPECT_NEAR(s.BH_integration(b), energy, 1e-4 * energy);
            EXPECT_NEAR(s.HB_integration(h), coenergy, 1e-4 * coenergy);
        }
    }
}

// The densities are the integrals of the spline's own curve, the one the
// solvers read: their central differences give H(B) = B nu(B) (kind 1) and
// B(H) (kind 0, and B = H (B / H)(H) under the test rules) within the
// difference's truncation, inside the table, on its knots and on the
// continuation beyond; energy and co-energy of one point add up to B H.
TEST(FemSpline, DensitiesAreIntegralsOfTheSplinesCurve)
{
    const Table table;
    const struct {
        const char* what;
        int kind;
        bool test_rules;
        double last; // A/m: the test rules' B = H (B / H) falls beyond the table
    } cases[] = {{"reluctivity", 1, false, 5e5},
                 {"flux density", 0, false, 5e5},
                 {"test rules", 0, true, 5e4}};
    for (const auto& c : cases) {
        const Fem_Spline s = splined(table, c.kind, c.test_rules);
        for (const double h : {37.0, table.h[12], 2000.0, 50000.0, 5e5}) {
            if (h > c.last)
                continue;
            SCOPED_TRACE(testing::Message() << c.what << ", H = " << h);
            double b = 0.0, v = 0.0;
            if (c.kind == 1) { // the spline's B at h: bisection on B nu(B)
                double lo = 0.0, hi = 3.0;
                for (int i = 0; i < 200; ++i) {
                    b = 0.5 * (lo + hi);
                    s.interpolation(b, &v, nullptr);
                    (b * v < h ? lo : hi) = b;
                }
            } else {
                s.interpolation(h, &v, nullptr);
                b = c.test_rules ? h * v : v;
            }
            const double db = 1e-6 * b, dh = 1e-6 * h;
            const double dw = (s.BH_integration(b + db) - s.BH_integration(b - db)) / (2.0 * db);
            const double dc = (s.HB_integration(h + dh) - s.HB_integration(h - dh)) / (2.0 * dh);
            EXPECT_NEAR(dw, h, 1e-6 * h);
            EXPECT_NEAR(dc, b, 1e-6 * b);
            EXPECT_NEAR(s.BH_integration(b) + s.HB_integration(h), b * h, 1e-10 * b * h);
        }
    }
}

// A flux density the curve never reaches (the test rules' B = H (B / H)
// peaks at the table's end, 2.04 T) is refused, not integrated along a
// wrong branch.
TEST(FemSpline, EnergyOfAFluxDensityTheCurveNeverReachesIsRefused)
{
    const Fem_Spline s = splined(Table(), 0, true);
    testing::internal::CaptureStdout();
    EXPECT_THROW(s.BH_integration(3.0), yExceptionLib);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(s.BH_integration(2.0), 0.0);
}

// A spline without coefficients integrates the polyline of its samples (H
// 0, 10, 30 at B 0, 1, 2): trapezoids, the last segment's line beyond; at
// or below the first sample nothing. Through the coefficients a straight H
// = 10 B is integrated exactly, 5 B^2.
TEST(FemSpline, DensitiesWithoutCoefficientsFollowTheSamplesPolyline)
{
    const double h[] = {0, 10, 30};
    const double b[] = {0, 1, 2};
    Fem_Spline bh;
    bh.set_function(3, h, b, 1);
    const struct {
        double at, expected;
    } energy[] = {{-1, 0}, {0, 0}, {1, 5}, {1.5, 5 + 0.5 * (10 + 20) * 0.5}, {2, 25}, {3, 25 + 40}};
    for (const auto& c : energy) {
        EXPECT_DOUBLE_EQ(bh.BH_integration(c.at), c.expected) << "b = " << c.at;
        Fem_Spline hb; // the roles exchanged: the same sums
        hb.set_function(3, b, h, 0);
        EXPECT_DOUBLE_EQ(hb.HB_integration(c.at), c.expected) << "h = " << c.at;
    }

    const double line_h[] = {0, 10, 20, 30};
    const double line_b[] = {0, 1, 2, 3};
    Fem_Spline line;
    line.set_function(4, line_h, line_b, 1);
    line.compute_coefficient();
    for (const double at : {0.5, 1.0, 2.7, 4.0})
        EXPECT_NEAR(line.BH_integration(at), 5.0 * at * at, 1e-12 * at * at) << "b = " << at;
}

TEST(FemSpline, RefusesSetUpsAndQueriesItCannotServe)
{
    const double xs[] = {0, 1, 1, 2};
    const double ys[] = {0, 1, 2, 3};
    const double nan_ys[] = {0, NAN, 2, 3};
    Fem_Spline s;
    testing::internal::CaptureStdout();
    EXPECT_THROW(s.set_function(1, xs, ys, 0), yExceptionLib);
    EXPECT_THROW(s.set_function(4, xs, ys, 0), yExceptionLib); // equal abscissae
    EXPECT_THROW(s.set_function(4, ys, nan_ys, 0), yExceptionLib);
    EXPECT_THROW(s.set_function(3, nullptr, ys, 0), yExceptionLib);
    EXPECT_THROW(s.compute_coefficient(), yExceptionLib); // nothing set up
    EXPECT_THROW(s.BH_integration(1.0), yExceptionLib);
    s.set_function(3, ys, ys, 0);
    EXPECT_THROW(s.interpolation(1.0, nullptr, nullptr), yExceptionLib); // no coefficients
    EXPECT_THROW(s.valueB(3), yExceptionLib);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s.count, 3); // refused set-ups left nothing behind

    s.compute_coefficient();
    double value = 0, slope = 0;
    s.interpolation(NAN, &value, &slope);
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(std::isnan(slope));
}

// The matrix is the symmetric tridiagonal system in symmetric storage.
TEST(FemSpline, BuildMatrixHoldsTheTridiagonalSystem)
{
    const double xs[] = {0, 1, 3};
    const double ys[] = {0, 1, 5}; // segment slopes 1 and 2
    Fem_Spline s;
    s.set_function(3, xs, ys, 2);
    Fem_Matrix a;
    s.build_matrix(&a);
    ASSERT_EQ(a.dim, 3);
    ASSERT_EQ(a.size, 2);
    EXPECT_EQ(array_of(a.diagonal, 3), (std::vector<double>{2, 6, 4}));
    EXPECT_EQ(a.get_mat_value(0, 1), 1.0);
    EXPECT_EQ(a.get_mat_value(1, 2), 2.0);
    EXPECT_EQ(array_of(a.rhs, 3), (std::vector<double>{0, 6, 0}));
    a.matrix_clear();
}

TEST(FemSpline, CopiesOwnTheirArrays)
{
    const double xs[] = {0, 1, 2};
    const double ys[] = {0, 1, 4};
    Fem_Spline copy;
    {
        Fem_Spline original;
        original.set_function(3, xs, ys, 0);
        original.compute_coefficient();
        copy = original;
    }
    double value = 0;
    copy.interpolation(0.5, &value, nullptr);
    EXPECT_NEAR(value, 0.375, 1e-14); // as in the hand-solved system
}

} // namespace
