// Small numeric helpers: hand-checked cases of the scalar, complex, vector
// and dense-matrix helpers, the tie order of the quicksorts, and the
// refusals of a singular matrix and of two equal points.
#include "fem3d_numerics.h"
#include "yException3D.h"
#include "ySolveFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The negative entries tell a floor from a cast to int: a cast would take -0.5 to 0, while -2.0 is
// whole already and must not drop to -3. The distance case squares to 9 + 16 + 144 = 169.
TEST(NumericHelpers, ScalarHelpersOnHandCheckedValues)
{
    struct FloorCase {
        double x;
        int expected;
    };
    // 2.9999999999999996 lies within 1e-15 below 3; 2.99999 does not.
    const FloorCase floors[] = {
        {2.9999999999999996, 3}, {2.99999, 2}, {-0.5, -1}, {3.0, 3}, {-2.0, -2}, {0.25, 0}};
    for (const FloorCase& c : floors) {
        SCOPED_TRACE(testing::Message() << "floor_int(" << c.x << ")");
        EXPECT_EQ(floor_int(c.x), c.expected);
    }
    EXPECT_EQ(abs_int(-7), 7);
    EXPECT_EQ(abs_int(4), 4);
    EXPECT_EQ(max_int(-3, 2), 2);
    EXPECT_EQ(min_int(-3, 2), -3);
    EXPECT_EQ(abs_double(-2.5), 2.5);
    const double a[3] = {1.0, 2.0, 3.0};
    const double b[3] = {4.0, 6.0, 15.0}; // differences 3, 4, 12: distance 13
    EXPECT_DOUBLE_EQ(point_distance(a, b), 13.0);
}

// The first three arguments are the point, the next three the axis point; the angle comes from the
// x and y differences and dz from z. The second call has the offset (0, 1), so the angle is pi /
// 2, and dz = 0 - 1 = -1.
TEST(NumericHelpers, RelativeAngleAboutAnAxisPoint)
{
    double angle = 99.0;
    double dz = 99.0;
    // On the negative x side with dy exactly 0 the angle is 0, not pi.
    relative_angle(-1.0, 0.0, 5.0, 0.0, 0.0, 2.0, 0, &angle, &dz);
    EXPECT_EQ(angle, 0.0);
    EXPECT_EQ(dz, 3.0);
    relative_angle(1.0, 2.0, 0.0, 1.0, 1.0, 1.0, 0, &angle, &dz);
    EXPECT_DOUBLE_EQ(angle, M_PI / 2);
    EXPECT_EQ(dz, -1.0);
    // A last argument of 1 leaves both outputs alone. The fresh values 7 and 8 differ from the pi
    // / 2 and -1 that the same points gave with 0, so a write would show.
    angle = 7.0;
    dz = 8.0;
    relative_angle(1.0, 2.0, 0.0, 1.0, 1.0, 1.0, 1, &angle, &dz);
    EXPECT_EQ(angle, 7.0);
    EXPECT_EQ(dz, 8.0);
}

TEST(NumericHelpers, SphericalDirectionAndTheRefusalOfEqualPoints)
{
    struct Case {
        double p[3], q[3], expected[4];
    };
    // The direction runs from q to p: in the last case p - q = (0, -2, 0), giving length 2 and a y
    // part of -1. out[0] is the length and out[1] the z difference over it. When both points share
    // x and y, out[2] is 1 or -1 with the sign of the z difference and out[3] is 0.
    const Case cases[] = {
        {{0, 0, 2}, {0, 0, 0}, {2, 1, 1, 0}},
        {{0, 0, 2}, {0, 0, 3}, {1, -1, -1, 0}},
        {{3, 4, 0}, {0, 0, 0}, {5, 0, 0.6, 0.8}},
        {{1, 1, 1}, {1, 3, 1}, {2, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "p = (" << c.p[0] << ", " << c.p[1] << ", " << c.p[2] << ")");
        double out[4] = {};
        spherical_direction(c.p, c.q, out);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out[k], c.expected[k], 1e-15) << "out[" << k << "]";
    }
    const double p[3] = {0.5, -1.0, 2.0};
    // No distance is negative, so a -1 still in out[0] shows that the throw came before the length
    // was stored.
    double out[4] = {-1, -1, -1, -1};
    EXPECT_THROW(spherical_direction(p, p, out), yException3D);
    EXPECT_EQ(out[0], -1.0); // nothing written
}

TEST(NumericHelpers, ComplexAndRealPowers)
{
    double acc[2] = {1.0, 1.0};
    const double a[2] = {1.0, 2.0};
    const double b[2] = {3.0, -1.0};
    // Complex numbers are pairs of real and imaginary part. The product is scaled and added to
    // what acc holds: 2 (5 + 5i) + (1 + i) = 11 + 11i.
    complex_mul_add(2.0, a, b, acc); // (1 + 2i)(3 - i) = 5 + 5i
    EXPECT_EQ(acc[0], 11.0);
    EXPECT_EQ(acc[1], 11.0);

    const double i_unit[2] = {0.0, 1.0};
    double powers[10];
    vector_fill(powers, 7.0, 10);
    complex_powers(i_unit, powers, 5); // 1, i, -1, -i, 1
    const double expected[10] = {1, 0, 0, 1, -1, 0, 0, -1, 1, 0};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(powers[k], expected[k]) << k;
    // Filled again because the five powers above overwrote the 7s; otherwise the check on
    // powers[2] would read an old result.
    vector_fill(powers, 7.0, 10);
    complex_powers(i_unit, powers, 1);
    EXPECT_EQ(powers[0], 1.0);
    EXPECT_EQ(powers[1], 0.0);
    EXPECT_EQ(powers[2], 7.0); // only out[0] written

    double r[4];
    // The count includes the power zero, so four values end at (-2)^3 = -8.
    real_powers(-2.0, r, 4);
    EXPECT_EQ(r[0], 1.0);
    EXPECT_EQ(r[1], -2.0);
    EXPECT_EQ(r[2], 4.0);
    EXPECT_EQ(r[3], -8.0);
}

TEST(NumericHelpers, VectorOperations)
{
    const double x[5] = {1, 2, 3, 4, 5};
    double y[5] = {1, 1, 1, 1, 1};
    vector_axpby(2.0, x, 1.0, y, 5); // the daxpy road
    EXPECT_EQ(y[4], 11.0);
    // y carries over from the call above as 2i + 3 and x is i + 1, which gives the -2 - i; the two
    // calls cannot be swapped.
    vector_axpby(1.0, x, -1.0, y, 5); // x - y = -2 - i
    EXPECT_EQ(y[0], -2.0);
    EXPECT_EQ(y[4], -6.0);
    double z[5] = {1, 1, 1, 1, 1};
    // The old z takes part with its factor: z = x + 2x - 3 = 3x - 3, so 0 at x = 1 and 6 at x = 3.
    vector_axpbypcz(1.0, x, 2.0, x, -3.0, z, 5);
    EXPECT_EQ(z[0], 0.0);
    EXPECT_EQ(z[2], 6.0);
    EXPECT_EQ(vector_dot(x, x, 5), 55.0);
    const double v[2] = {3.0, 4.0};
    EXPECT_EQ(vector_norm2(v, 2), 5.0);
    double w[3] = {1, -2, 3};
    vector_scale(-0.5, w, 3);
    EXPECT_EQ(w[0], -0.5);
    EXPECT_EQ(w[1], 1.0);
    EXPECT_EQ(w[2], -1.5);
    vector_zero(w, 3);
    EXPECT_EQ(w[2], 0.0);
    int iv[2] = {4, 5};
    ivector_zero(iv, 2);
    EXPECT_EQ(iv[1], 0);
    vector_zero(w, -1); // nothing for a negative count
}

TEST(NumericHelpers, MatrixInverseReadsTheUpperTriangle)
{
    double r0[2] = {2.0, 1.0};
    double r1[2] = {1e30, 3.0}; // below the diagonal: never read
    double* a[2] = {r0, r1};
    // The determinant is 2 * 3 - 1 * 1 = 5 and the inverse [[3, -1], [-1, 2]] / 5. The result
    // fills both triangles in place, so the 1e30 is replaced by the mirrored -0.2.
    matrix_inverse(2, a);
    EXPECT_NEAR(a[0][0], 0.6, 1e-15);
    EXPECT_NEAR(a[0][1], -0.2, 1e-15);
    EXPECT_NEAR(a[1][0], -0.2, 1e-15);
    EXPECT_NEAR(a[1][1], 0.4, 1e-15);

    // A 3 x 3 whose inverse is hand-computed: [[2,-1,0],[-1,2,-1],[0,-1,2]]^-1 =
    // [[3,2,1],[2,4,2],[1,2,3]] / 4.
    double s0[3] = {2, -1, 0}, s1[3] = {0, 2, -1}, s2[3] = {0, 0, 2};
    double* s[3] = {s0, s1, s2};
    matrix_inverse(3, s);
    const double inv[3][3] = {{0.75, 0.5, 0.25}, {0.5, 1.0, 0.5}, {0.25, 0.5, 0.75}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(s[i][j], inv[i][j], 1e-15) << i << "," << j;
}

TEST(NumericHelpers, MatrixInverseRefusesASingularMatrix)
{
    // Upper triangle of [[1, 2], [2, 4]]: rank one.
    double r0[2] = {1.0, 2.0};
    double r1[2] = {0.0, 4.0};
    double* a[2] = {r0, r1};
    // Caught by hand rather than with EXPECT_THROW so that the message can be checked too; the
    // determinant is 1 * 4 - 2 * 2 = 0.
    try {
        matrix_inverse(2, a);
        FAIL() << "a singular matrix was inverted";
    } catch (const ySolveFailure& e) {
        EXPECT_NE(e.message.find("singular"), std::string::npos) << e.message;
    }
    EXPECT_EQ(a[0][1], 2.0); // left as it was
    EXPECT_EQ(a[1][1], 4.0);
}

TEST(NumericHelpers, MatrixProducts)
{
    double a0[3] = {1, 2, 3}, a1[3] = {4, 5, 6};
    double b0[2] = {1, 0}, b1[2] = {0, 1}, b2[2] = {1, -1};
    double c0[2] = {9, 9}, c1[2] = {9, 9};
    double* A[2] = {a0, a1};
    double* B[3] = {b0, b1, b2};
    double* C[2] = {c0, c1};
    // The last count, 3, is the inner dimension: the columns of A and the rows of B.
    matrix_product(A, B, C, 2, 2, 3); // [[4, -1], [10, -1]]: beta 0 drops the old C
    EXPECT_EQ(C[0][0], 4.0);
    EXPECT_EQ(C[0][1], -1.0);
    EXPECT_EQ(C[1][0], 10.0);
    EXPECT_EQ(C[1][1], -1.0);

    // Column-major 2 x 3 of [[1, 2, 3], [4, 5, 6]]; y is added to.
    const double m[6] = {1, 4, 2, 5, 3, 6};
    const double x3[3] = {1, 1, 1};
    double y2[2] = {10, 20};
    matrix_vector_product("N", m, x3, y2, 2, 3);
    EXPECT_EQ(y2[0], 16.0);
    EXPECT_EQ(y2[1], 35.0);
    const double x2[2] = {1, -1};
    double y3[3] = {0, 0, 1};
    // The counts stay those of the stored matrix, 2 x 3, under "T" as well; x then has two entries
    // and y three. The last one is 3 - 6 + 1 = -2.
    matrix_vector_product("T", m, x2, y3, 2, 3);
    EXPECT_EQ(y3[0], -3.0);
    EXPECT_EQ(y3[1], -3.0);
    EXPECT_EQ(y3[2], -2.0);
}

TEST(NumericHelpers, QuicksortsKeepTheirTieOrder)
{
    double keys[12] = {1, 4, 0, 2, 0, 3, 3, 3, 5, 3, 1, 0};
    int index[12];
    for (int i = 0; i < 12; ++i)
        index[i] = i;
    quick_sort_with_index(keys, index, 0, 11);
    // Keys sort in descending order and both bounds are inclusive. The four 3s come out as 9, 6,
    // 7, 5, where a stable sort would give 5, 6, 7, 9, so replacing the algorithm breaks this
    // check even if the keys stay sorted.
    const int order[12] = {8, 1, 9, 6, 7, 5, 3, 0, 10, 2, 4, 11};
    const double sorted[12] = {5, 4, 3, 3, 3, 3, 2, 1, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(index[i], order[i]) << i;
        EXPECT_EQ(keys[i], sorted[i]) << i;
    }

    int ints[7] = {5, -1, 3, 3, 0, 9, -1};
    int idx[7] = {0, 1, 2, 3, 4, 5, 6};
    quick_sort_int_with_index(ints, idx, 0, 6);
    const int ascending[7] = {-1, -1, 0, 3, 3, 5, 9};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(ints[i], ascending[i]) << i;
        // Looks up the original key through the index, so the pairing is checked without fixing
        // which of the two -1s or 3s comes first.
        EXPECT_EQ(ints[i], std::vector<int>({5, -1, 3, 3, 0, 9, -1})[idx[i]]) << i;
    }
    int plain[4] = {3, 1, 2, 0};
    // The bounds are inclusive positions, not a start and a count. The 3 in front and the 0 behind
    // lie outside and must stay, though a full sort would swap them.
    quick_sort_int(plain, 1, 2); // only the middle two
    EXPECT_EQ(plain[0], 3);
    EXPECT_EQ(plain[1], 1);
    EXPECT_EQ(plain[2], 2);
    quick_sort_int(plain, 3, 2); // empty range
    EXPECT_EQ(plain[3], 0);
    quick_sort_int(plain, 0, 3);
    EXPECT_EQ(plain[0], 0);
    EXPECT_EQ(plain[3], 3);
}

} // namespace
