// The 3 x 3 tensor inverse against hand-computed inverses, tensors turned
// by known angles, and the singular tensors it refuses.
#include "tensor3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using Tensor = double[3][3];

void expect_inverse_of(const Tensor& t, const Tensor& r)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double tr = 0.0, rt = 0.0;
            for (int k = 0; k < 3; ++k) {
                tr += t[i][k] * r[k][j];
                rt += r[i][k] * t[k][j];
            }
            EXPECT_NEAR(tr, i == j ? 1.0 : 0.0, 1e-14) << "t r at " << i << "," << j;
            EXPECT_NEAR(rt, i == j ? 1.0 : 0.0, 1e-14) << "r t at " << i << "," << j;
        }
}

// R D R^T for R the turn by angle (radians) about z.
void turned_about_z(const double (&d)[3], double angle, Tensor& t)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double rot[3][3] = {{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            t[i][j] = 0.0;
            for (int k = 0; k < 3; ++k)
                t[i][j] += rot[i][k] * d[k] * rot[j][k];
        }
}

} // namespace

TEST(Tensor3, InverseMatchesTheAdjugateOverTheDeterminant)
{
    struct Case {
        const char* name;
        Tensor t;
        Tensor adjugate; // by hand
        double det;
    };
    const Case cases[] = {
        {"symmetric",
         {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}},
         {{11, -4, 1}, {-4, 8, -2}, {1, -2, 5}},
         18},
        {"unsymmetric",
         {{1, 2, 0}, {0, 1, 3}, {4, 0, 1}},
         {{1, -2, 6}, {12, 1, -3}, {-4, 8, 1}},
         25},
        {"diagonal", {{4, 0, 0}, {0, -2, 0}, {0, 0, 0.5}}, {{-1, 0, 0}, {0, 2, 0}, {0, 0, -8}}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tensor r;
        ASSERT_TRUE(corvex::invert3(c.t, 1e-12, r));
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r[i][j], c.adjugate[i][j] / c.det, 1e-15) << i << "," << j;
        expect_inverse_of(c.t, r);
    }
}

TEST(Tensor3, TurnedTensorInvertsToTheTurnedReciprocals)
{
    // A turn itself: its inverse is its transpose.
    const Tensor quarter_about_x = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    Tensor r;
    ASSERT_TRUE(corvex::invert3(quarter_about_x, 1e-12, r));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(r[i][j], quarter_about_x[j][i]) << i << "," << j;

    // diag(2, 5, 7) turned by 30 degrees about z: (R D R^T)^-1 = R D^-1 R^T,
    // by hand [[0.425, 0.075 sqrt 3, 0], [0.075 sqrt 3, 0.275, 0], [0, 0, 1/7]].
    Tensor t;
    turned_about_z({2.0, 5.0, 7.0}, std::numbers::pi / 6.0, t);
    EXPECT_NEAR(t[0][0], 2.75, 1e-15);
    EXPECT_NEAR(t[0][1], -0.75 * std::numbers::sqrt3, 1e-15);
    ASSERT_TRUE(corvex::invert3(t, 1e-12, r));
    const double root3 = std::numbers::sqrt3;
    const Tensor expected = {
        {0.425, 0.075 * root3, 0.0}, {0.075 * root3, 0.275, 0.0}, {0.0, 0.0, 1.0 / 7.0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r[i][j], expected[i][j], 1e-15) << i << "," << j;

    // The same turn of its reciprocals gives the same answer.
    Tensor turned_reciprocals;
    turned_about_z({0.5, 0.2, 1.0 / 7.0}, std::numbers::pi / 6.0, turned_reciprocals);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r[i][j], turned_reciprocals[i][j], 1e-15) << i << "," << j;
}

TEST(Tensor3, SingularTensorsAreRefusedAndTheTestIgnoresUnits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Tensor t;
        double tolerance;
        bool inverted;
    };
    const Case cases[] = {
        {"rows dependent", {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}}, 0.0, false},
        {"zero", {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0.0, false},
        {"not finite", {{1, 0, 0}, {0, nan, 0}, {0, 0, 1}}, 0.0, false},
        // det = 1e-14 against (max |t|)^3 = 1: below 1e-12 of it, yet not zero.
        {"nearly singular, relative test", {{1, 0, 0}, {0, 1, 1}, {0, 1, 1 + 1e-14}}, 1e-12, false},
        {"nearly singular, zero tolerance", {{1, 0, 0}, {0, 1, 1}, {0, 1, 1 + 1e-14}}, 0.0, true},
        // The symmetric case in microunits: det 1.8e-17 against 6.4e-17.
        {"small units", {{2e-6, 1e-6, 0}, {1e-6, 3e-6, 1e-6}, {0, 1e-6, 4e-6}}, 1e-12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tensor r = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
        EXPECT_EQ(corvex::invert3(c.t, c.tolerance, r), c.inverted);
        if (c.inverted)
            continue;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_EQ(r[i][j], -1.0) << "a refused inverse wrote " << i << "," << j;
    }
}
