// Geometry utilities: intersections, angles, orientations, point tests,
// tolerant sorts and products against hand-computed answers, printed lines
// byte for byte.
#include "fem_Point2.h"
#include "fem_Point3.h"
#include "fem_Util.h"
#include "fem_Vector2.h"
#include "fem_Vector3.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

// The id is fixed at 0, so a test that needs to recognise a point afterwards has to build
// fem_Point2 with its own id.
fem_Point2 pt(double x, double y)
{
    return fem_Point2(0, x, y);
}

// GoogleTest allows one stdout capture at a time, so run must not capture on its own. If run
// throws, the capture stays open; a test that expects an exception therefore starts and ends the
// capture by hand.
std::string captured_stdout(const std::function<void()>& run)
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

TEST(FemUtilLines, Intersection)
{
    struct Case {
        const char* name;
        // One line runs through a and b, the other through c and d; x and y below hold the
        // expected crossing.
        fem_Point2 a, b, c, d;
        double x, y;
    };
    // The last case shows that the points define infinite lines, not segments: y = 0 is given by x
    // from 0 to 1 and x = 3 by y from 1 to 2, yet they cross at (3, 0).
    const Case cases[] = {
        {"diagonals of the unit square", pt(0, 0), pt(1, 1), pt(0, 1), pt(1, 0), 0.5, 0.5},
        {"vertical x = 1 and horizontal y = 1", pt(1, 0), pt(1, 2), pt(0, 1), pt(2, 1), 1.0, 1.0},
        {"intersection outside both segments", pt(0, 0), pt(1, 0), pt(3, 1), pt(3, 2), 3.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fem_Point2 p = fem_Util::intersection(c.a, c.b, c.c, c.d);
        EXPECT_EQ(p.id, 0);
        EXPECT_NEAR(p.x, c.x, 1e-15); // one rounding of O(1) values
        EXPECT_NEAR(p.y, c.y, 1e-15);
    }
    // Starts with a non-zero id and coordinates, so the zeros checked below can only come from the
    // returned point.
    fem_Point2 parallel(5, 9.0, 9.0);
    EXPECT_EQ(captured_stdout([&] {
                  // y = x and y = x + 1 have the same slope. This case is reported by a printed
                  // warning and a zero point, not by an exception, so a caller can't tell it from
                  // a real crossing at the origin by the value alone.
                  parallel = fem_Util::intersection(pt(0, 0), pt(1, 1), pt(0, 1), pt(1, 2));
              }),
              " Warning: the two lines have no intersection.\n");
    EXPECT_EQ(parallel.id, 0);
    EXPECT_EQ(parallel.x, 0.0);
    EXPECT_EQ(parallel.y, 0.0);
}

TEST(FemUtilLines, AccurateOrientationAndAngle)
{
    struct OrientationCase {
        fem_Point2 b; // from the origin
        double radians;
    };
    // One direction per eighth of a turn. Angles run counterclockwise from the positive x axis
    // over a full turn, so (0, -1) is 3 pi / 2 and not -pi / 2.
    const OrientationCase orientations[] = {
        {pt(1, 0), 0.0},          {pt(1, 1), kPi / 4},      {pt(0, 1), kPi / 2},
        {pt(-1, 1), 3 * kPi / 4}, {pt(-1, 0), kPi},         {pt(-1, -1), 5 * kPi / 4},
        {pt(0, -1), 3 * kPi / 2}, {pt(1, -1), 7 * kPi / 4},
    };
    for (const OrientationCase& c : orientations) {
        SCOPED_TRACE(testing::Message() << "towards (" << c.b.x << ", " << c.b.y << ")");
        EXPECT_NEAR(fem_Util::edge_orientation_accurate(pt(0, 0), c.b), c.radians, 1e-15);
    }
    // Coinciding end points give NaN here, whereas edge_orientation throws for the same kind of
    // input.
    EXPECT_TRUE(std::isnan(fem_Util::edge_orientation_accurate(pt(2, 3), pt(2, 3))));

    struct AngleCase {
        const char* name;
        fem_Point2 a, b, c, d;
        double degrees;
    };
    // The result is the unsigned smaller angle, at most 180 degrees. For the directions (1, -1)
    // and (1, 1) the orientations are 315 and 45; their difference of 270 exceeds 180, so 360 -
    // 270 = 90 is expected.
    const AngleCase angles[] = {
        {"x axis and y axis", pt(0, 0), pt(1, 0), pt(0, 0), pt(0, 1), 90.0},
        {"antiparallel lines", pt(0, 0), pt(1, 0), pt(1, 0), pt(0, 0), 180.0},
        {"a line with itself", pt(0, 0), pt(1, 0), pt(0, 0), pt(1, 0), 0.0},
        {"across the zero direction", pt(0, 0), pt(1, -1), pt(0, 0), pt(1, 1), 90.0},
        {"three quarter turns the short way", pt(0, 0), pt(1, 0), pt(0, 0), pt(0, -1), 90.0},
    };
    for (const AngleCase& c : angles) {
        SCOPED_TRACE(c.name);
        // Rounding of pi in the orientations, scaled to degrees.
        EXPECT_NEAR(fem_Util::angle_between_two_lines_accurate(c.a, c.b, c.c, c.d), c.degrees,
                    1e-12);
    }
}

// The pseudo-orientation grows with the angle from 0 towards 8, one unit per eighth of a turn,
// using a ratio of the coordinate differences in place of an arctangent. It keeps the order of
// directions but isn't proportional to the angle inside an octant.
TEST(FemUtilLines, PseudoOrientation)
{
    struct Case {
        fem_Point2 b; // from the origin
        double pseudo;
    };
    // For (2, 1) the value is 1/2 = 0.5, where the true angle of about 26.6 degrees would be 0.59
    // of an octant. For (2, -1) it is 8 - 1/2 = 7.5. These ratios are exact in binary, which
    // permits the comparison with EXPECT_EQ.
    const Case cases[] = {{pt(1, 0), 0.0},  {pt(2, 1), 0.5},  {pt(1, 1), 1.0},   {pt(0, 1), 2.0},
                          {pt(-1, 1), 3.0}, {pt(-1, 0), 4.0}, {pt(-1, -1), 5.0}, {pt(0, -1), 6.0},
                          {pt(1, -1), 7.0}, {pt(2, -1), 7.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "towards (" << c.b.x << ", " << c.b.y << ")");
        EXPECT_EQ(fem_Util::edge_orientation(pt(0, 0), c.b), c.pseudo);
    }
}

TEST(FemUtilLines, PseudoOrientationOfADegenerateEdgeThrows)
{
    // Captured by hand because the call is expected to throw; the capture is closed after the
    // catch block, where the printed text is compared.
    testing::internal::CaptureStdout();
    try {
        fem_Util::edge_orientation(pt(1.5, -2), pt(1.5, -2));
        // Reached only if the call returns normally; without it a missing exception would leave
        // the checks in the handler silently unexecuted.
        ADD_FAILURE() << "no exception";
    } catch (const yExceptionLib& e) {
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052008);
        EXPECT_EQ(e.message,
                  "Error for the edge : (1.500000, -2.000000) to(1.500000, -2.000000)\n");
    }
    // The same error is reported twice, and the printed form differs from the exception's message
    // in spacing and punctuation, so each text is pinned separately.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              " Error for the edge: (1.500000,-2.000000) to (1.500000,-2.000000)\n");
}

// The returned angle is signed, positive counterclockwise, unlike the accurate variant, which
// gives the short way without a sign.
TEST(FemUtilLines, PseudoAngleBetweenLinesPrintsItsSteps)
{
    struct Case {
        const char* name;
        fem_Point2 b, d; // both lines start at the origin
        double degrees;
        const char* printed;
    };
    // The result is sign * (angle0 + angle), where the printed angle is only the part within the
    // quadrant. For (1, 2) the pseudo-orientation difference is 1.5; being above 1 it is folded to
    // 1.5 - 2 = -0.5 with angle0 = 90, and atan(-0.5) = -26.5651 degrees gives 63.4349, which is
    // atan(2).
    const Case cases[] = {
        {"quarter turn", pt(1, 0), pt(0, 1), 90.0, " diff0: 0 angle0: 90 sign: 1\n angle: 0\n"},
        {"eighth turn", pt(1, 0), pt(1, 1), 45.0, " diff0: 1 angle0: 0 sign: 1\n angle: 45\n"},
        {"steep line folds into the next quadrant", pt(1, 0), pt(1, 2), std::atan(2.0) * 180 / kPi,
         " diff0: 1.5 angle0: 0 sign: 1\n diff0: -0.5 angle0: 90\n angle: -26.5651\n"},
        {"clockwise quarter turn", pt(0, 1), pt(1, 0), -90.0,
         " diff0: 0 angle0: 90 sign: -1\n angle: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double degrees = 0.0;
        EXPECT_EQ(captured_stdout([&] {
                      degrees = fem_Util::angle_between_two_lines(pt(0, 0), c.b, pt(0, 0), c.d);
                  }),
                  c.printed);
        EXPECT_NEAR(degrees, c.degrees, 1e-12); // rounding of atan and pi
    }
}

TEST(FemUtilPoints, PointOnEdge)
{
    const fem_Point2 a = pt(0, 0), b = pt(2, 0);
    struct Case {
        fem_Point2 p;
        int expected;
    };
    // Codes seen from A towards B: 0 on the segment with both ends included, 2 beyond B, -2 before
    // A, -1 to the left and 1 to the right. A point on the line but outside the segment thus
    // differs from one beside it.
    const Case cases[] = {{pt(1, 0), 0},  {pt(3, 0), 2},   {pt(-1, 0), -2},
                          {pt(1, 1), -1}, {pt(1, -1), 1},  {pt(0, 0), 0},
                          {pt(2, 0), 0},  {pt(1, 1e-7), 0}}; // within tol |AB| of the line
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "P = (" << c.p.x << ", " << c.p.y << ")");
        EXPECT_EQ(fem_Util::point_on_edge_test(c.p, a, b, 1e-6), c.expected);
    }
}

TEST(FemUtilPoints, PointOverPointIncludesTheTolerance)
{
    // 0.75^2 is exact, so the distance equals the tolerance exactly.
    EXPECT_EQ(fem_Util::point_over_point_test(pt(1, 1), pt(1.75, 1), 0.75), 1);
    // Just below the distance of 0.75, so together with the line above it pins the comparison as
    // "less than or equal".
    EXPECT_EQ(fem_Util::point_over_point_test(pt(1, 1), pt(1.75, 1), 0.7499), 0);
    EXPECT_EQ(fem_Util::point_over_point_test(pt(1, 1), pt(1, 1), 0.0), 1);
}

TEST(FemUtilPoints, TriangleLocalCoordinatesAndInsideTest)
{
    const fem_Point2 a = pt(0.3, -0.2), b = pt(1.7, 0.4), c = pt(0.6, 1.9);
    // Maps local to global coordinates, the inverse of the function under test: (0, 0) is a, (1,
    // 0) is b and (0, 1) is c. For (0.25, 0.5), x = 0.3 + 0.25 * 1.4 + 0.5 * 0.3 = 0.8 and y =
    // -0.2 + 0.25 * 0.6 + 0.5 * 2.1 = 1.0.
    auto at = [&](double xi, double eta) {
        return pt(a.x + xi * (b.x - a.x) + eta * (c.x - a.x),
                  a.y + xi * (b.y - a.y) + eta * (c.y - a.y));
    };
    double xi = 0.0, eta = 0.0;
    fem_Util::get_triangle_local_coordinates(at(0.25, 0.5), a, b, c, &xi, &eta);
    EXPECT_NEAR(xi, 0.25, 1e-14); // rounding through the inverse Jacobian
    EXPECT_NEAR(eta, 0.5, 1e-14);

    struct Case {
        const char* name;
        fem_Point2 p;
        int inside;
    };
    // A point is inside when xi >= 0, eta >= 0 and xi + eta <= 1. The third case has both
    // coordinates positive but a sum of 1.2; the fourth has a sum of 0.4 but a negative xi.
    const Case cases[] = {{"interior", at(0.2, 0.3), 1},
                          {"vertex", a, 1},
                          {"outside past the hypotenuse", at(0.6, 0.6), 0},
                          {"outside before an edge", at(-0.1, 0.5), 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(fem_Util::point_on_triangle_test(k.p, a, b, c), k.inside);
    }
    // A point on a leg of the unit right triangle is on the boundary exactly.
    EXPECT_EQ(fem_Util::point_on_triangle_test(pt(0.5, 0), pt(0, 0), pt(1, 0), pt(0, 1)), 1);
    // Collinear corners enclose no area, so the answer is 0 even for points that coincide with a
    // corner.
    EXPECT_EQ(fem_Util::point_on_triangle_test(pt(0, 0), pt(0, 0), pt(1, 1), pt(2, 2)), 0);
    EXPECT_EQ(fem_Util::point_on_triangle_test(pt(1, 1), pt(0, 0), pt(1, 1), pt(2, 2)), 0);
    // The tolerance form accepts points just outside.
    EXPECT_EQ(fem_Util::point_on_triangle_test(at(-1e-9, 0.5), a, b, c, 1e-6), 1);
    // Here xi misses the edge by a thousand times the tolerance, while -1e-9 above lies well
    // within it.
    EXPECT_EQ(fem_Util::point_on_triangle_test(at(-1e-3, 0.5), a, b, c, 1e-6), 0);
}

// The result points into the caller's vector, so that vector must outlive it and must not
// reallocate. Sorting the pointers leaves the points themselves in place.
std::vector<fem_Point2*> pointers(std::vector<fem_Point2>& points)
{
    std::vector<fem_Point2*> result;
    // The reference is essential: a copy would make each pointer refer to the loop variable.
    for (fem_Point2& p : points)
        result.push_back(&p);
    return result;
}

TEST(FemUtilSorts, PointSortOrdersByXThenYWithinTolerance)
{
    // The x values 1 and 1.05 differ by less than the tolerance of 0.1 and count as equal, so y
    // decides and id 1 (y = 2) precedes id 0 (y = 5). An exact comparison of x would give 2, 0, 1.
    std::vector<fem_Point2> points = {fem_Point2(0, 1, 5), fem_Point2(1, 1.05, 2),
                                      fem_Point2(2, 0, 9)};
    std::vector<fem_Point2*> list = pointers(points);
    EXPECT_EQ(captured_stdout([&] { fem_Util::pointsort(list, 0.1); }), "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->id, 2);
    EXPECT_EQ(list[1]->id, 1);
    EXPECT_EQ(list[2]->id, 0);
}

// With tol = 0 the relations are strict orders: the result must be sorted
// and a permutation of the input, whatever the input order.
TEST(FemUtilSorts, ExactSortsOfRandomListsAreOrderedPermutations)
{
    // A fixed seed keeps the lists the same from run to run, so a failure can be reproduced.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> coordinate(-20, 20); // many ties
    // Includes the empty list, a single entry and a pair, which need little or no partitioning.
    for (int n : {0, 1, 2, 3, 7, 64, 257}) {
        SCOPED_TRACE(testing::Message() << n << " entries");
        std::vector<double> values(n);
        std::vector<fem_Point2> points(n);
        for (int i = 0; i < n; ++i) {
            values[i] = coordinate(rng);
            points[i] = fem_Point2(i, coordinate(rng), coordinate(rng));
        }
        std::vector<double> sorted_values = values;
        // The output is captured and dropped to keep the test log readable; its text isn't checked
        // here.
        testing::internal::CaptureStdout();
        fem_Util::scalarsort(sorted_values, 0.0);
        testing::internal::GetCapturedStdout();
        std::vector<double> expected_values = values;
        std::sort(expected_values.begin(), expected_values.end());
        EXPECT_EQ(sorted_values, expected_values);

        std::vector<fem_Point2*> list = pointers(points);
        fem_Util::pointsort(list, 0.0);
        // Checking neighbours is enough, because an exact order is transitive.
        for (int i = 1; i < n; ++i)
            EXPECT_TRUE(list[i - 1]->x < list[i]->x ||
                        (list[i - 1]->x == list[i]->x && list[i - 1]->y <= list[i]->y))
                << "at " << i;
        // Order alone would also hold if one pointer were duplicated and another lost. The ids
        // were assigned as 0 to n - 1, so after sorting each must equal its index.
        std::vector<int> ids;
        for (const fem_Point2* p : list)
            ids.push_back(p->id);
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(ids[i], i);
    }
}

TEST(FemUtilSorts, AngleSortDescendsAroundTheCentreAndPrintsTheCount)
{
    // Polar angles about (1, 1): -90, 0, 90, 180 and 45 degrees.
    std::vector<fem_Point2> points = {fem_Point2(0, 1, 0), fem_Point2(1, 2, 1), fem_Point2(2, 1, 2),
                                      fem_Point2(3, 0, 1), fem_Point2(4, 2, 2)};
    std::vector<fem_Point2*> list = pointers(points);
    const std::string printed =
        captured_stdout([&] { fem_Util::pointsort_per_angle(list, 1, 1, 1e-9); });
    // The point at -90 degrees comes last, which shows that angles are taken from -180 to 180;
    // counted from 0 to 360 it would be 270 and come first.
    const int expected_order[] = {3, 2, 4, 1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list[i]->id, expected_order[i]) << "position " << i;
    // Comparisons counted by hand: partition of the 5 (k 1, j 1, k 1, j 1,
    // k 2, j 1), the right pair sorted without counting, partition of the
    // left 3 (k 1, j 1, k 2, j 1), its pair again uncounted: 12.
    EXPECT_EQ(printed, " cnt = 12\n");
}

TEST(FemUtilSorts, RecursiveFormSortsOnlyItsRange)
{
    std::vector<double> values = {9, 8, 7, 3, 1, 2, 0};
    int count = 5;
    // The last two numbers are a start index and a length, not two bounds: the four entries 7, 3,
    // 1, 2 from index 2 are sorted, and the neighbours 8 and 0 stay put.
    fem_Util::scalarsort(values, 0.0, 2, 4, &count);
    EXPECT_EQ(values, (std::vector<double>{9, 8, 1, 2, 3, 7, 0}));
    EXPECT_GT(count, 5); // comparisons are added to the caller's counter

    const std::vector<double> before = values;
    // 5 + 4 = 9 exceeds the 7 entries. An invalid range, like the negative start below, leaves the
    // values untouched.
    fem_Util::scalarsort(values, 0.0, 5, 4, &count); // runs past the end
    fem_Util::scalarsort(values, 0.0, -1, 3, &count);
    EXPECT_EQ(values, before);

    // Values within the tolerance stay where the partition leaves them.
    std::vector<double> close = {1.05, 3.0, 1.0, 2.0};
    testing::internal::CaptureStdout();
    fem_Util::scalarsort(close, 0.1);
    testing::internal::GetCapturedStdout();
    // Only the last two places are checked, since 1.05 and 1.0 are equal within 0.1 and may stand
    // in either order.
    EXPECT_EQ(close[2], 2.0);
    EXPECT_EQ(close[3], 3.0);
}

TEST(FemUtilSorts, PointSwap)
{
    std::vector<fem_Point2> points = {fem_Point2(0, 2, 0), fem_Point2(1, 1, 0),
                                      fem_Point2(2, 0, 0)};
    std::vector<fem_Point2*> three = pointers(points);
    int result = 0;
    // A list of the wrong size is refused with -1 and left in its order; 1 means swapped and 0
    // means already in order.
    EXPECT_EQ(captured_stdout([&] { result = fem_Util::pointswap(three, 1e-9); }),
              "Warning: Array size > 2, use pointsort instead.\n");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(three[0]->id, 0);

    std::vector<fem_Point2*> two = {&points[0], &points[1]};
    EXPECT_EQ(fem_Util::pointswap(two, 1e-9), 1);
    EXPECT_EQ(two[0]->id, 1);
    // The second call on the now ordered pair must not swap back.
    EXPECT_EQ(fem_Util::pointswap(two, 1e-9), 0);
    EXPECT_EQ(two[0]->id, 1);

    // This overload takes an array of points and exchanges the objects themselves, where the
    // vector form exchanges pointers. The x values differ by 0.05, within 0.1, so y = 2 goes
    // before y = 3.
    fem_Point2 pair[2] = {fem_Point2(7, 1.0, 3.0), fem_Point2(8, 1.05, 2.0)};
    EXPECT_EQ(fem_Util::pointswap(pair, 2, 0.1), 1); // same x within tol, y decides
    EXPECT_EQ(pair[0].id, 8);
    // The size must be exactly 2: a size of 1 is refused as well, with the same text.
    EXPECT_EQ(captured_stdout([&] { result = fem_Util::pointswap(pair, 1, 0.1); }),
              "Warning: Array size > 2, use pointsort instead.\n");
    EXPECT_EQ(result, -1);
}

TEST(FemUtilVectors, ProductsAndNorms)
{
    const double v[2] = {3, 4};
    EXPECT_EQ(fem_Util::sqnorm_vector(v, 2), 25.0);
    EXPECT_EQ(fem_Util::norm_vector(v, 2), 5.0);
    EXPECT_EQ(fem_Util::norm_vector(fem_Vector3(2, 3, 6)), 7.0);
    const std::complex<double> a[2] = {{1, 2}, {3, 0}};
    const std::complex<double> b[2] = {{2, -1}, {1, 1}};
    EXPECT_EQ(fem_Util::csqnorm_vector(a, 2), 14.0);
    fem_Util util;
    // The first argument is the one conjugated: (1 - 2i)(2 - i) + 3(1 + i) = -5i + 3 + 3i = 3 -
    // 2i. Conjugating b instead would give 3 + 2i.
    EXPECT_EQ(util.conj_vec_prod(a, b, 2), std::complex<double>(3, -2));
    // A zero or negative length counts as an empty sum and gives 0.
    for (int n : {0, -3}) {
        EXPECT_EQ(fem_Util::sqnorm_vector(v, n), 0.0);
        EXPECT_EQ(fem_Util::norm_vector(v, n), 0.0);
        EXPECT_EQ(fem_Util::csqnorm_vector(a, n), 0.0);
        EXPECT_EQ(util.conj_vec_prod(a, b, n), std::complex<double>(0, 0));
    }

    // The first factor carries id 7 to show that the product doesn't inherit it. The components
    // are 2 * 6 - 3 * 5, 3 * 4 - 1 * 6 and 1 * 5 - 2 * 4.
    const fem_Vector3 cross =
        fem_Util::vector_product(fem_Vector3(7, 1, 2, 3), fem_Vector3(4, 5, 6));
    EXPECT_EQ(cross.id, 0);
    EXPECT_EQ(cross.x, -3.0);
    EXPECT_EQ(cross.y, 6.0);
    EXPECT_EQ(cross.z, -3.0);
    // In two dimensions the product is a signed scalar, 1 * 4 - 2 * 3 = -2.
    EXPECT_EQ(fem_Util::vector_product(fem_Vector2(1, 2), fem_Vector2(3, 4)), -2.0);
    EXPECT_EQ(fem_Util::scalar_product(fem_Vector2(1, 2), fem_Vector2(3, 4)), 11.0);
    EXPECT_EQ(fem_Util::scalar_product(fem_Vector3(1, 2, 3), fem_Vector3(4, 5, 6)), 32.0);
    EXPECT_EQ(fem_Util::edge_length(pt(1, 1), pt(4, 5)), 5.0);
}

// The arguments are normals, and the result is pi minus the angle between them: normals in the
// same direction give pi, opposite ones 0. Their lengths don't matter, as (0, 0, 2) shows.
TEST(FemUtilVectors, AngleBetweenPlanes)
{
    EXPECT_NEAR(fem_Util::angle_between_two_planes(fem_Vector3(0, 0, 1), fem_Vector3(0, 1, 0)),
                kPi / 2, 1e-15);
    EXPECT_NEAR(fem_Util::angle_between_two_planes(fem_Vector3(0, 0, 1), fem_Vector3(0, 0, 2)), kPi,
                1e-15);
    // Opposite normals whose cosine rounds to just above 1 still give 0.
    const fem_Vector3 m(0.1, 0.3, 0.3), n(-3 * 0.1, -3 * 0.3, -3 * 0.3);
    // An arccosine of a value above 1 is NaN, which would fail this comparison, so the cosine has
    // to be limited to its valid range first.
    EXPECT_EQ(fem_Util::angle_between_two_planes(m, n), 0.0);
}

TEST(FemUtilVectors, EulerRotation)
{
    const fem_Point3 p(1, 1.0, 2.0, 3.0);
    struct Case {
        const char* name;
        double phi, theta, psi;
        double x, y, z;
    };
    // The axes turn, not the point: with phi = pi/2 the new x is the old y and the new y is minus
    // the old x, so (1, 2, 3) becomes (2, -1, 3). Theta turns about the x axis, while phi and psi
    // each turn about z and so agree when used alone.
    const Case cases[] = {{"identity", 0, 0, 0, 1, 2, 3},
                          {"phi a quarter turn", kPi / 2, 0, 0, 2, -1, 3},
                          {"theta a quarter turn", 0, kPi / 2, 0, 1, 3, -2},
                          {"psi a quarter turn", 0, 0, kPi / 2, 2, -1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double x = 0, y = 0, z = 0;
        fem_Util::Euler_coordinate_rotation(c.phi, c.theta, c.psi, p, &x, &y, &z);
        EXPECT_NEAR(x, c.x, 1e-15 * 4); // cos(pi/2) is 6e-17, times O(1) coordinates
        EXPECT_NEAR(y, c.y, 1e-15 * 4);
        EXPECT_NEAR(z, c.z, 1e-15 * 4);
    }
    // A rotation keeps lengths.
    double x = 0, y = 0, z = 0;
    // All three angles are non-zero here, so the combined matrix is exercised; the squared length
    // must remain 1 + 4 + 9 = 14.
    fem_Util::Euler_coordinate_rotation(0.3, -1.1, 2.4, p, &x, &y, &z);
    EXPECT_NEAR(x * x + y * y + z * z, 14.0, 1e-13);
}

} // namespace
