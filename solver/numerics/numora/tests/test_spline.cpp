// Spline kinds against polynomials they must reproduce exactly, the end
// conditions, the monotonic correction and the closed-form root solvers.
#include "spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using curva::spline;

// y = x^3 - 2x^2 + 0.5x + 1 and its derivatives.
double cubic_value(double t)
{
    return ((t - 2.0) * t + 0.5) * t + 1.0;
}
double cubic_slope(double t)
{
    return (3.0 * t - 4.0) * t + 0.5;
}
double cubic_curvature(double t)
{
    return 6.0 * t - 4.0;
}

const std::vector<double> kKnots = {-1.0, -0.3, 0.4, 1.0, 1.7, 2.5, 3.0};

std::vector<double> sampled(double (*f)(double), const std::vector<double>& xs)
{
    std::vector<double> ys;
    for (const double t : xs)
        ys.push_back(f(t));
    return ys;
}

// Points inside the knots, including the knots themselves.
std::vector<double> probes()
{
    std::vector<double> ts;
    for (int k = 0; k <= 80; ++k)
        ts.push_back(-1.0 + 4.0 * k / 80.0);
    return ts;
}

// Exposes the coefficients for the checks that read them.
class InspectableSpline : public spline {
public:
    using spline::spline;
    double left_coefficient() const { return c_left; }
    const std::vector<double>& slopes() const { return b; }
};

TEST(Spline, CubicWithMatchingEndConditionsReproducesACubic)
{
    const std::vector<double> ys = sampled(cubic_value, kKnots);
    struct EndCase {
        const char* label;
        spline::bd_type left, right;
        double left_value, right_value;
    };
    const EndCase cases[] = {
        {"first derivatives", spline::first_derivative, spline::first_derivative,
         cubic_slope(kKnots.front()), cubic_slope(kKnots.back())},
        {"not-a-knot", spline::not_a_knot, spline::not_a_knot, 0.0, 0.0},
        {"second derivatives", spline::second_derivative, spline::second_derivative,
         cubic_curvature(kKnots.front()), cubic_curvature(kKnots.back())},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.label);
        const spline s(kKnots, ys, spline::cubic, false, c.left, c.left_value, c.right,
                       c.right_value);
        for (const double t : probes()) {
            SCOPED_TRACE(testing::Message() << "t = " << t);
            // A banded solve of 7 unknowns with entries of order 1: a few
            // hundred ulps of the values (of order 10) at most.
            EXPECT_NEAR(s(t), cubic_value(t), 1e-12);
            EXPECT_NEAR(s.deriv(1, t), cubic_slope(t), 1e-11);
            // From the last knot on, a first-derivative end continues as a line.
            if (t < kKnots.back()) {
                EXPECT_NEAR(s.deriv(2, t), cubic_curvature(t), 1e-10);
                EXPECT_NEAR(s.deriv(3, t), 6.0, 1e-9);
            }
        }
    }
}

TEST(Spline, HermiteWithExactEndSlopesReproducesAParabola)
{
    auto parabola = [](double t) { return 2.0 * t * t - t + 3.0; };
    std::vector<double> ys;
    for (const double t : kKnots)
        ys.push_back(parabola(t));
    const spline s(kKnots, ys, spline::cubic_hermite, false, spline::first_derivative,
                   4.0 * kKnots.front() - 1.0, spline::first_derivative, 4.0 * kKnots.back() - 1.0);
    for (const double t : probes())
        EXPECT_NEAR(s(t), parabola(t), 1e-12) << "t = " << t; // rounding of values of order 20
}

TEST(Spline, NaturalCubicThroughALineIsTheLineEverywhere)
{
    const std::vector<double> xs = {0.0, 1.0, 2.5, 4.0};
    const std::vector<double> ys = {1.0, 3.0, 6.0, 9.0}; // y = 2x + 1
    const spline s(xs, ys);
    for (const double t : {-3.0, -0.5, 0.0, 0.7, 2.5, 3.9, 4.0, 6.0}) {
        EXPECT_NEAR(s(t), 2.0 * t + 1.0, 1e-13) << "t = " << t; // rounding only
        EXPECT_NEAR(s.deriv(1, t), 2.0, 1e-13) << "t = " << t;
    }
    EXPECT_EQ(s.deriv(3, -1.0), 0.0);
    EXPECT_EQ(s.deriv(3, 5.0), 0.0);
}

TEST(Spline, LinearKindInterpolatesAndExtrapolatesWithEndSlopes)
{
    const spline s({0.0, 1.0, 2.0}, {0.0, 2.0, 3.0}, spline::linear);
    EXPECT_DOUBLE_EQ(s(0.5), 1.0);
    EXPECT_DOUBLE_EQ(s(1.5), 2.5);
    EXPECT_DOUBLE_EQ(s(-1.0), -2.0);
    EXPECT_DOUBLE_EQ(s(2.5), 3.5);
}

TEST(Spline, EndConditionsShapeTheExtrapolationAndCurvature)
{
    const std::vector<double> xs = {0.0, 1.0, 2.0, 3.5};
    const std::vector<double> ys = {1.0, 0.0, 2.0, 1.5};

    const InspectableSpline flat_left(xs, ys, spline::cubic, false, spline::first_derivative, 0.0);
    EXPECT_EQ(flat_left.left_coefficient(), 0.0);
    EXPECT_NEAR(flat_left(-2.0), 1.0, 1e-14);         // b[0] is 0 up to rounding
    EXPECT_NEAR(flat_left.deriv(1, 0.0), 0.0, 1e-14); // rounding of the band solve

    const spline curved(xs, ys, spline::cubic, false, spline::second_derivative, 2.0,
                        spline::not_a_knot, 0.0);
    EXPECT_NEAR(curved.deriv(2, 0.0), 2.0, 1e-13); // 2 c[0] from the band solve
}

TEST(Spline, SolveFindsEveryCrossingOnceAndCanIgnoreExtrapolation)
{
    // Through (0,0), (1,1), (2,0), (3,1) with y'' = 4 at both ends: 0.5 is
    // crossed three times inside and once by the left parabola.
    const spline s({0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 0.0, 1.0}, spline::cubic, false,
                   spline::second_derivative, 4.0, spline::second_derivative, 4.0);
    const std::vector<double> inside = s.solve(0.5, true);
    ASSERT_EQ(inside.size(), 3u);
    for (const double t : inside) {
        EXPECT_NEAR(s(t), 0.5, 1e-12) << "t = " << t; // one Newton step after the closed form
        EXPECT_GE(t, 0.0);
        EXPECT_LT(t, 3.0);
    }
    const std::vector<double> all = s.solve(0.5, false);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_LT(all[0], 0.0);
    EXPECT_NEAR(s(all[0]), 0.5, 1e-12);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    // A value reached exactly at an inner knot comes back once, at the knot.
    const spline rising({0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 3.0, 4.0}, spline::linear);
    EXPECT_EQ(rising.solve(1.0, true), std::vector<double>{1.0});
}

TEST(SplineRoots, ClosedFormsGiveKnownRootsAscending)
{
    struct CubicCase {
        const char* label;
        double a, b, c, d;
        std::vector<double> roots;
    };
    const CubicCase cases[] = {
        {"(t-1)(t-2)(t-3)", -6.0, 11.0, -6.0, 1.0, {1.0, 2.0, 3.0}},
        {"2 (t-1)(t-2)(t-3)", -12.0, 22.0, -12.0, 2.0, {1.0, 2.0, 3.0}},
        {"(t-1)^2 (t-2)", -2.0, 5.0, -4.0, 1.0, {1.0, 2.0}},
        {"(t-1)^3", -1.0, 3.0, -3.0, 1.0, {1.0}},
        {"t^3 - 1", -1.0, 0.0, 0.0, 1.0, {1.0}},
        {"t (t+2)(t-5)", 0.0, -10.0, -3.0, 1.0, {-2.0, 0.0, 5.0}},
        {"1 - 2t + t^2", 1.0, -2.0, 1.0, 0.0, {1.0}},
        {"t^2 + 1", 1.0, 0.0, 1.0, 0.0, {}},
        {"3 + 1.5t", 3.0, 1.5, 0.0, 0.0, {-2.0}},
        {"0 + 0t", 0.0, 0.0, 0.0, 0.0, {0.0}},
        {"5 + 0t", 5.0, 0.0, 0.0, 0.0, {}},
        {"NaN", std::nan(""), 1.0, 2.0, 1.0, {}},
    };
    for (const CubicCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<double> roots = spline::solve_cubic(c.a, c.b, c.c, c.d, 1);
        ASSERT_EQ(roots.size(), c.roots.size());
        for (std::size_t k = 0; k < roots.size(); ++k)
            EXPECT_NEAR(roots[k], c.roots[k], 1e-12); // closed form plus one Newton step
    }
    EXPECT_EQ(spline::solve_quadratic(1.0, -2.0, 1.0), std::vector<double>{1.0});
    EXPECT_EQ(spline::solve_linear(0.0, 0.0), std::vector<double>{0.0});
    EXPECT_EQ(spline::get_eps(), 2.220446049250313e-16);
}

TEST(Spline, MonotonicCorrectionFlattensFlatStretchesOnly)
{
    InspectableSpline line({0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 2.0, 3.0});
    const std::vector<double> before = line.slopes();
    EXPECT_FALSE(line.make_monotonic());
    EXPECT_EQ(line.slopes(), before);

    // Rising, flat from x = 1 to 2, rising again: the cubic overshoots.
    InspectableSpline steps({0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 1.0, 2.0});
    EXPECT_TRUE(steps.make_monotonic());
    EXPECT_EQ(steps.slopes()[1], 0.0);
    EXPECT_EQ(steps.slopes()[2], 0.0);
    for (double t = 0.0; t < 3.0; t += 0.05)
        EXPECT_LE(steps(t), steps(t + 0.05) + 1e-15) << "t = " << t; // rounding only
}

TEST(Spline, InvalidPointsAreRefusedAndKeepThePreviousCurve)
{
    spline s;
    EXPECT_TRUE(std::isnan(s(1.0)));
    EXPECT_TRUE(s.solve(0.0, false).empty());

    struct BadCase {
        const char* label;
        std::vector<double> xs, ys;
        spline::spline_type kind;
        std::string message;
    };
    const BadCase cases[] = {
        {"lengths differ",
         {0, 1, 2},
         {0, 1},
         spline::cubic,
         "Error: spline points: 3 x values but 2 y values\n"},
        {"two points for a cubic",
         {0, 1},
         {0, 1},
         spline::cubic,
         "Error: spline points: 2 points are too few for kind 30\n"},
        {"one point for a line",
         {0},
         {0},
         spline::linear,
         "Error: spline points: 1 points are too few for kind 10\n"},
        {"unknown kind",
         {0, 1, 2},
         {0, 1, 2},
         static_cast<spline::spline_type>(7),
         "Error: spline kind 7 is unknown\n"},
    };
    s.set_points({0.0, 1.0, 2.0}, {0.0, 2.0, 4.0}, spline::linear);
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.label);
        testing::internal::CaptureStdout();
        s.set_points(c.xs, c.ys, c.kind);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_DOUBLE_EQ(s(1.5), 3.0);
    }
}

} // namespace
