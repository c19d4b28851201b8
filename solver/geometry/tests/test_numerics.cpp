// Dense SVD, mean planes and the plane and axis functions, against
// hand-computed answers.
#include "MeanPlane.h"
#include "PlaneAxis.h"
#include "fullMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace {
// Runs f with stdout captured by googletest and returns all that f printed. An empty result
// therefore means f stayed silent. Googletest allows one stdout capture at a time, so f must not
// start another one itself.
std::string captured(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A plane through point p with unit normal n.
Plane plane_of(const SPoint3& p, const SVector3& n)
{
    Plane pl;
    pl.point = p;
    pl.a = n.x();
    pl.b = n.y();
    pl.c = n.z();
    // d follows from n·p + d = 0. For p = (0, 0, 1) and n = (0, 0, 1) it is -1, the plane z - 1 =
    // 0.
    pl.d = -(n.x() * p.x() + n.y() * p.y() + n.z() * p.z());
    return pl;
}

// Applies the top three rows of a row-major 4 x 4 matrix, with the translation in t[3], t[7] and
// t[11]. The bottom row is not read, so a test has to check t[12] to t[15] by itself.
SPoint3 transform_point(const std::vector<double>& t, const SPoint3& p)
{
    SPoint3 q;
    for (int i = 0; i < 3; ++i)
        q[i] = t[4 * i] * p[0] + t[4 * i + 1] * p[1] + t[4 * i + 2] * p[2] + t[4 * i + 3];
    return q;
}
} // namespace

TEST(DenseSvd, DiagonalMatrixGivesSortedValuesAndPermutedVectors)
{
    // Just the diagonal is assigned below; the expected values count on the other entries starting
    // at zero.
    fullMatrix<double> A(3, 3);
    A(0, 0) = 1;
    A(1, 1) = 3;
    A(2, 2) = 2;
    fullMatrix<double> V(3, 3);
    fullVector<double> S(3);
    ASSERT_TRUE(A.svd(V, S));
    EXPECT_NEAR(S(0), 3, 1e-15);
    EXPECT_NEAR(S(1), 2, 1e-15);
    EXPECT_NEAR(S(2), 1, 1e-15);
    // V's columns are e2, e3, e1 up to sign.
    EXPECT_NEAR(std::abs(V(1, 0)), 1, 1e-15);
    EXPECT_NEAR(std::abs(V(2, 1)), 1, 1e-15);
    EXPECT_NEAR(std::abs(V(0, 2)), 1, 1e-15);
}

TEST(DenseSvd, RandomTallMatrixIsRebuiltFromItsFactors)
{
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    const int m = 6, n = 3;
    fullMatrix<double> A(m, n);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            A(i, j) = u(rng);
    // svd overwrites A with U, so the product has to be compared with a copy taken before the
    // call.
    const fullMatrix<double> original(A);
    fullMatrix<double> V; // takes the 3 x 3 size
    fullVector<double> S(3);
    ASSERT_TRUE(A.svd(V, S));
    ASSERT_EQ(V.size1(), 3);
    ASSERT_EQ(V.size2(), 3);
    EXPECT_GE(S(0), S(1));
    EXPECT_GE(S(1), S(2));
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            // Entry (i, j) of the product is the sum over k of U(i, k) S(k) V(j, k). V is indexed
            // as (j, k) because it comes back untransposed.
            double sum = 0;
            for (int k = 0; k < n; ++k)
                sum += A(i, k) * S(k) * V(j, k);                       // U S V^T, U in A's columns
            EXPECT_NEAR(sum, original(i, j), 1e-12) << i << ", " << j; // a few ulps of O(1) entries
        }
}

TEST(DenseSvd, ProxyRightVectorsReportFailure)
{
    // Rows 0 to 2 hold the diagonal 1, 2, 3 and row 3 is left as created, so the largest singular
    // value is 3.
    fullMatrix<double> A(4, 3);
    for (int i = 0; i < 3; ++i)
        A(i, i) = i + 1.0;
    // The sevens are a marker: a 7 still in the middle entry after the call shows that the refused
    // copy did not write there.
    double storage[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    fullMatrix<double> proxy(storage, 3, 3);
    fullVector<double> S(3);
    bool ok = true;
    EXPECT_EQ(captured([&] { ok = A.svd(proxy, S); }),
              "fullMatrix::copy operation is prohibited for proxies, use setAll instead");
    EXPECT_FALSE(ok);
    EXPECT_EQ(storage[4], 7);
    EXPECT_NEAR(S(0), 3, 1e-15); // the values are there all the same
    // Three columns give three singular values, so a vector of length 2 is refused although V has
    // the right size.
    fullVector<double> tooSmall(2);
    fullMatrix<double> V(3, 3);
    EXPECT_FALSE(A.svd(V, tooSmall));
}

TEST(MeanPlaneFit, PlanesZEqualsTwoAndXPlusYEqualsOne)
{
    MeanPlane mp{};
    ASSERT_TRUE(fitMeanPlane({{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}}, mp));
    EXPECT_NEAR(std::abs(mp.c), 1, 1e-15);
    // The SVD may return either normal, so d is compared through c. Here the plane reads a x + b y
    // + c z = d, hence d = 2c for z = 2; the sign of d is opposite to that in plane_of.
    EXPECT_NEAR(mp.d, 2 * mp.c, 1e-14);
    EXPECT_NEAR(mp.z, 2, 1e-14);
    EXPECT_EQ(mp.x, 0);
    EXPECT_EQ(mp.y, 0);
    // The tangent axes depend on the sign of the normal, so their hand-computed values apply to
    // the upward one.
    if (mp.c > 0) {
        // Auxiliary axis (1, 0, 0): t1 = n x e = (0, 1, 0), t2 = t1 x n = (1, 0, 0).
        EXPECT_NEAR(mp.axes[0][1], 1, 1e-15);
        EXPECT_NEAR(mp.axes[1][0], 1, 1e-15);
    }

    ASSERT_TRUE(fitMeanPlane({{1, 0, 0}, {0, 1, 0}, {1, 0, 3}, {0.5, 0.5, 1}, {0, 1, 2}}, mp));
    EXPECT_NEAR(std::abs(mp.a), 1 / std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(mp.a, mp.b, 1e-14);
    // |a| = |b| up to the SVD's rounding, which differs between LAPACK
    // builds: the point lies on the x or the y axis, at 1 on either.
    EXPECT_EQ(mp.z, 0);
    EXPECT_TRUE(mp.x == 0 || mp.y == 0) << mp.x << " " << mp.y;
    EXPECT_NEAR(mp.x + mp.y, 1, 1e-14);

    // Two points do not fix a plane. The fit must return false and leave the caller's struct as it
    // was, which the 42 shows.
    MeanPlane untouched{};
    untouched.d = 42;
    EXPECT_FALSE(fitMeanPlane({{0, 0, 0}, {1, 0, 0}}, untouched));
    EXPECT_EQ(untouched.d, 42);
}

TEST(PlaneAxis, AxisOfPerpendicularPlanesAnglesAndTransforms)
{
    const Plane z0 = plane_of(SPoint3(0, 0, 0), SVector3(0, 0, 1));
    const Plane x0 = plane_of(SPoint3(0, 0, 0), SVector3(1, 0, 0));
    Axis axis;
    // The direction is the cross product of the normals in argument order: (0, 0, 1) x (1, 0, 0) =
    // (0, 1, 0). Swapping the planes would turn it round.
    EXPECT_EQ(captured([&] { axis = axisOfPlanes(z0, x0); }), "");
    EXPECT_EQ(axis.direction.x(), 0);
    EXPECT_EQ(axis.direction.y(), 1);
    EXPECT_EQ(axis.direction.z(), 0);
    EXPECT_EQ(axis.point.x(), 0);
    EXPECT_EQ(axis.point.z(), 0);
    EXPECT_DOUBLE_EQ(planeValue(z0, 3, 4, 5), 5);

    const Plane z1 = plane_of(SPoint3(0, 0, 1), SVector3(0, 0, 1));
    // One call prints the message twice with nothing in between, and the zero direction is what
    // tells a caller that there is no axis.
    EXPECT_EQ(captured([&] { axis = axisOfPlanes(z0, z1); }),
              "parallel planes do not intersectparallel planes do not intersect");
    EXPECT_EQ(axis.direction.norm(), 0);

    EXPECT_NEAR(angleAboutAxis(SVector3(1, 0, 0), SVector3(0, 1, 0), SVector3(0, 0, 1)), M_PI / 2,
                1e-15);
    EXPECT_NEAR(angleAboutAxis(SVector3(1, 0, 0), SVector3(0, 1, 0), SVector3(0, 0, -1)), -M_PI / 2,
                1e-15);

    // The axis stands at x = 1, away from the origin, so a rotation that forgot to shift to the
    // axis point and back would fail below.
    const Axis zAxis{SPoint3(1, 0, 0), SVector3(0, 0, 1)};
    const SPoint3 foot = projectOnAxis(zAxis, SPoint3(4, 0, 7));
    EXPECT_EQ(foot.x(), 1);
    EXPECT_EQ(foot.z(), 7);
    std::vector<double> t;
    // Half a turn about x = 1 takes x = 2 to 1 - (2 - 1) = 0, while (1, 0, 5) lies on the axis and
    // stays in place.
    axisTransform(zAxis, M_PI, SVector3(0, 0, 0), t);
    ASSERT_EQ(t.size(), 16u);
    const SPoint3 turned = transform_point(t, SPoint3(2, 0, 0));
    const SPoint3 fixed = transform_point(t, SPoint3(1, 0, 5));
    EXPECT_NEAR(turned.x(), 0, 1e-15); // cos(pi) and sin(pi) rounding only
    EXPECT_NEAR(turned.y(), 0, 1e-15);
    EXPECT_NEAR(fixed.x(), 1, 1e-15);
    EXPECT_NEAR(fixed.z(), 5, 1e-15);
    EXPECT_EQ(t[12], 0);
    EXPECT_EQ(t[15], 1);
    // With angle 0 just the translation is left: (5, 5, 5) goes to (6, 7, 8). t still holds the
    // half turn, which would give x = 2 - 5 = -3, so the call has to replace the old entries and
    // not append to them.
    axisTransform(zAxis, 0, SVector3(1, 2, 3), t);
    const SPoint3 moved = transform_point(t, SPoint3(5, 5, 5));
    EXPECT_DOUBLE_EQ(moved.x(), 6);
    EXPECT_DOUBLE_EQ(moved.z(), 8);
}
