// Geometric and vector utilities. The three tolerant sorts share one
// quicksort (last element as pivot) and differ only in their order
// relation; it recurses into the smaller part and loops on the larger, so
// the stack stays logarithmic even on sorted input.
#include "fem_Util.h"

#include "fem_Jacobian2.h"
#include "fem_Point2.h"
#include "fem_Point3.h"
#include "fem_Vector2.h"
#include "fem_Vector3.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace {

// Printed form of the edge error. The message below goes into the exception with the same four
// coordinates, so both formats must keep four %f fields.
constexpr const char* kEdgeErrorLine = " Error for the edge: (%f,%f) to (%f,%f)\n";
constexpr const char* kEdgeErrorMessage = "Error for the edge : (%f, %f) to(%f, %f)\n";
constexpr int kEdgeErrorType = 21;
constexpr int kEdgeErrorCode = 1052008;
constexpr const char* kNoIntersection = " Warning: the two lines have no intersection.\n";
constexpr const char* kPointswapSize = "Warning: Array size > 2, use pointsort instead.\n";
constexpr const char* kCountLine = " cnt = %d\n";

constexpr double kPi = std::numbers::pi;

// Sorts the n entries from lo. The partition walks k up from just before
// the range and j down from just past it, counting one comparison per step;
// entries between the two final indices equal the pivot and stay put.
template <class T, class Precedes>
void tolerant_quicksort(std::vector<T>& v, int lo, int n, int& count, const Precedes& precedes)
{
    // Each pass handles one range: the smaller side goes to the recursive call, and lo and n are
    // then narrowed to the larger side for the next pass. Ranges of 0 or 1 entries fall straight
    // through.
    while (n >= 2) {
        // Two entries need one direct comparison, which is not added to count.
        if (n == 2) {
            if (precedes(v[lo + 1], v[lo]))
                std::swap(v[lo], v[lo + 1]);
            return;
        }
        const int end = lo + n;
        // The pivot is a copy, because the swaps below may move the entry it came from.
        const T pivot = v[end - 1];
        int k = lo - 1, j = end;
        // For 3, 1, 2 with zero tolerance the pivot is 2. The scans stop at 3 and at the last 2
        // and swap them, giving 2, 1, 3. They then cross with k = 2 and j = 1, which leaves a left
        // part of two entries, a right part of one, and count raised by 5.
        for (;;) {
            do {
                ++k;
                // Counted before the bounds are tested, so a step that ends on a bound counts as
                // well.
                ++count;
            } while (k <= j && k < end && precedes(v[k], pivot));
            do {
                --j;
                ++count;
            } while (j >= k && precedes(pivot, v[j]));
            if (k >= j)
                break;
            std::swap(v[k], v[j]);
        }
        // The scans end with k equal to j or one above it. In the first case the entry at k
        // belongs to neither part. Both parts are shorter than n, so the loop terminates.
        const int left_n = k - lo;
        const int right_lo = j + 1, right_n = end - right_lo;
        if (left_n < right_n) {
            tolerant_quicksort(v, lo, left_n, count, precedes);
            lo = right_lo;
            n = right_n;
        } else {
            tolerant_quicksort(v, right_lo, right_n, count, precedes);
            n = left_n;
        }
    }
}

// Runs the sort on [lo, lo + n) when that range lies inside v.
template <class T, class Precedes>
void sort_range(std::vector<T>& v, int lo, int n, int* count, const Precedes& precedes)
{
    int local_count = 0;
    // The caller's counter is added to, not reset, so it can total several sorts; it must be
    // initialised first. A null count falls back to the local variable.
    int& counter = count != nullptr ? *count : local_count;
    // Negative values are ruled out before the casts, and the sum is formed in size_t so that lo +
    // n cannot overflow int. A range outside v leaves both the entries and the count as they were.
    if (lo < 0 || n < 0 || static_cast<std::size_t>(lo) + static_cast<std::size_t>(n) > v.size())
        return;
    tolerant_quicksort(v, lo, n, counter, precedes);
}

// The pointsort relation: ascending x, ties within tol by ascending y.
bool point_precedes(const fem_Point2& a, const fem_Point2& b, double tol)
{
    // With tol 0.1, (1.0, 5) and (1.05, 2) tie in x, so the second point comes first because of
    // its smaller y.
    const double gap = std::fabs(a.x - b.x);
    return (gap > tol && a.x < b.x) || (gap <= tol && a.y < b.y);
}

// Adapts point_precedes to lists of pointers. Sorting rearranges the pointers while the points
// stay where they are, and no entry may be null.
struct PointOrder {
    double tol;
    bool operator()(const fem_Point2* a, const fem_Point2* b) const
    {
        return point_precedes(*a, *b, tol);
    }
};

// Orders points by descending polar angle about (cx, cy), that is clockwise, starting from the
// negative x direction where atan2 jumps from pi to -pi. About the origin, (0, 1) precedes (1, 0),
// which precedes (0, -1). The tolerance is in radians.
struct AngleOrder {
    double cx, cy, tol;
    bool operator()(const fem_Point2* a, const fem_Point2* b) const
    {
        const double ka = std::atan2(a->y - cy, a->x - cx);
        const double kb = std::atan2(b->y - cy, b->x - cx);
        return std::fabs(ka - kb) > tol && ka > kb;
    }
};

// Ties are not transitive: with tol 1, 0 ties with 0.6 and 0.6 with 1.2, yet 0 precedes 1.2. This
// is not the strict weak ordering std::sort demands; the quicksort above bounds its scans by index
// instead of relying on it.
struct ScalarOrder {
    double tol;
    bool operator()(double a, double b) const { return std::fabs(a - b) > tol && a < b; }
};

int list_size(const std::vector<fem_Point2*>& points)
{
    // Sort ranges are int, so entries beyond the largest int would stay outside the sorted range.
    return static_cast<int>(std::min<std::size_t>(points.size(), 0x7fffffff));
}

} // namespace

// Coordinates of p in axes turned by phi about z, theta about the new x and psi about the new z,
// in radians. With phi a quarter turn and the others 0, (1, 0, 0) becomes (0, -1, 0). The outputs
// must not point into p, which is still read after the first one is written.
void fem_Util::Euler_coordinate_rotation(double phi, double theta, double psi, const fem_Point3& p,
                                         double* x, double* y, double* z)
{
    const double s1 = std::sin(phi), c1 = std::cos(phi);
    const double s2 = std::sin(theta), c2 = std::cos(theta);
    const double s3 = std::sin(psi), c3 = std::cos(psi);
    *x = (c3 * c1 - c2 * s1 * s3) * p.x + (c2 * c1 * s3 + c3 * s1) * p.y + s3 * s2 * p.z;
    *y = (-c1 * s3 - c2 * s1 * c3) * p.x + (c2 * c1 * c3 - s3 * s1) * p.y + c3 * s2 * p.z;
    *z = s2 * s1 * p.x - c1 * s2 * p.y + c2 * p.z;
}

// Pseudo-angle difference x = |delta| split into a quarter-turn offset q
// (degrees) and a remainder mapped through atan; the printed numbers use the
// %g form of a default-formatted stream.
double fem_Util::angle_between_two_lines(const fem_Point2& a, const fem_Point2& b,
                                         const fem_Point2& c, const fem_Point2& d)
{
    const double delta = edge_orientation(c, d) - edge_orientation(a, b);
    const int s = delta < 0.0 ? -1 : 1;
    double x = std::fabs(delta);
    int q = 0;
    // A quarter turn is 2 units, so 8 is a full circle. NaN fails this test, as does a difference
    // of exactly 8, which arises when a tiny negative slope is rounded up in edge_orientation;
    // both continue with x = 0.
    if (x >= 0.0 && x < 8.0) {
        const int quarter = static_cast<int>(x / 2.0); // exact: halving is exact
        q = 90 * quarter;
        x -= 2.0 * quarter;
    } else {
        x = 0.0;
    }
    std::printf(" diff0: %g angle0: %d sign: %d\n", x, q, s);
    // The upper half of a quarter is measured back from the next axis, where the pseudo-angle is
    // again a tangent. From the x axis to direction (1, 2), x = 1.5 becomes -0.5 with q = 90,
    // giving 90 - 26.57 = 63.43 degrees.
    if (x > 1.0) {
        x -= 2.0;
        q += 90;
        std::printf(" diff0: %g angle0: %d\n", x, q);
    }
    const double angle = std::atan(x) * 180.0 / kPi;
    std::printf(" angle: %g\n", angle);
    return (angle + q) * s;
}

double fem_Util::angle_between_two_lines_accurate(const fem_Point2& a, const fem_Point2& b,
                                                  const fem_Point2& c, const fem_Point2& d)
{
    const double o1 = edge_orientation_accurate(a, b);
    const double o2 = edge_orientation_accurate(c, d);
    // The result is unsigned, from 0 to 180 degrees, and the edges count as directed: opposite
    // directions give 180.
    double diff = o1 == o2 ? 0.0 : std::fabs(o2 - o1);
    // Takes the shorter way round: directions of 10 and 350 degrees differ by 340, which folds to
    // 20.
    if (diff > kPi)
        diff = 2.0 * kPi - diff;
    return diff * 180.0 / kPi;
}

// The cosine is clamped to [-1, 1] so that rounding on parallel normals
// does not turn the angle into NaN.
double fem_Util::angle_between_two_planes(const fem_Vector3& m, const fem_Vector3& n)
{
    // The minus sign makes equal normals give pi and opposite normals 0. The result is in radians,
    // unlike the line angles above, which are in degrees.
    const double cosine = -scalar_product(m, n) / (norm_vector(m) * norm_vector(n));
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

// The first argument is the conjugated one, so swapping a and b conjugates the result. With a
// equal to b the real part is csqnorm_vector and the imaginary part 0.
std::complex<double> fem_Util::conj_vec_prod(const std::complex<double>* a,
                                             const std::complex<double>* b, int n)
{
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i) {
        re += a[i].real() * b[i].real() + a[i].imag() * b[i].imag();
        im += a[i].real() * b[i].imag() - a[i].imag() * b[i].real();
    }
    return {re, im};
}

double fem_Util::csqnorm_vector(const std::complex<double>* v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += v[i].real() * v[i].real() + v[i].imag() * v[i].imag();
    return sum;
}

double fem_Util::edge_length(const fem_Point2& a, const fem_Point2& b)
{
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}

// Pseudo-angle that grows with the true direction without trigonometry: +x gives 0, +y 2, -x 4 and
// -y 6. Direction (-2, 1) gives -0.5 + 4 = 3.5, and (1, -1) gives 6 + 1 = 7.
double fem_Util::edge_orientation(const fem_Point2& a, const fem_Point2& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Dividing by the larger component keeps the quotient within [-1, 1] and the divisor nonzero.
    if (std::fabs(dx) > std::fabs(dy)) {
        if (dx > 0.0)
            return dy >= 0.0 ? dy / dx : dy / dx + 8.0;
        return dy / dx + 4.0;
    }
    if (dy > 0.0)
        return 2.0 - dx / dy;
    if (dy < 0.0)
        return 6.0 - dx / dy;
    // Coincident points (or NaN coordinates): no direction.
    std::printf(kEdgeErrorLine, a.x, a.y, b.x, b.y);
    throw yExceptionLib(kEdgeErrorType, kEdgeErrorCode, kEdgeErrorMessage, a.x, a.y, b.x, b.y);
}

double fem_Util::edge_orientation_accurate(const fem_Point2& a, const fem_Point2& b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    // atan covers only the right half-plane, so the branches below shift the angle into the range
    // from 0 to 2 pi. For dx = 0 the quotient is infinite or NaN, and the vertical cases replace
    // it. Coincident points return NaN here, where edge_orientation throws.
    const double angle = std::atan(dy / dx);
    if (dx < 0.0)
        return angle + kPi;
    if (dx > 0.0 && dy < 0.0)
        return angle + 2.0 * kPi;
    if (dx == 0.0) {
        if (dy > 0.0)
            return 0.5 * kPi;
        if (dy < 0.0)
            return 1.5 * kPi;
    }
    return angle;
}

void fem_Util::get_triangle_local_coordinates(const fem_Point2& p, const fem_Point2& a,
                                              const fem_Point2& b, const fem_Point2& c, double* xi,
                                              double* eta)
{
    // (xi, eta) = J^-1 (P - A), and jinv is the transpose of J^-1.
    const fem_Jacobian2 jac(a, b, c);
    const double px = p.x - a.x, py = p.y - a.y;
    *xi = jac.jinv[0][0] * px + jac.jinv[1][0] * py;
    *eta = jac.jinv[0][1] * px + jac.jinv[1][1] * py;
}

fem_Point2 fem_Util::intersection(const fem_Point2& a, const fem_Point2& b, const fem_Point2& c,
                                  const fem_Point2& d)
{
    // Cross product of the two directions, zero for parallel lines. The lines are unbounded, so
    // the result may lie outside both segments.
    const double den = (a.x - b.x) * (c.y - d.y) - (a.y - b.y) * (c.x - d.x);
    if (den == 0.0) {
        std::printf("%s", kNoIntersection);
        return fem_Point2(0, 0.0, 0.0);
    }
    // For (0,0)-(2,2) and (0,2)-(2,0), den = -8, p = 0 and q = -4, so x = y = -8 / -8 = 1.
    const double p = a.x * b.y - a.y * b.x;
    const double q = c.x * d.y - c.y * d.x;
    const double x = (p * (c.x - d.x) - (a.x - b.x) * q) / den;
    const double y = (p * (c.y - d.y) - (a.y - b.y) * q) / den;
    return fem_Point2(0, x, y);
}

double fem_Util::norm_vector(const fem_Vector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

double fem_Util::norm_vector(const double* v, int n)
{
    return std::sqrt(sqnorm_vector(v, n));
}

int fem_Util::point_on_edge_test(const fem_Point2& p, const fem_Point2& a, const fem_Point2& b,
                                 double tol)
{
    const double l2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    const double a2 = (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y);
    const double b2 = (p.x - b.x) * (p.x - b.x) + (p.y - b.y) * (p.y - b.y);
    const double cross = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
    // The cross product is the distance from the line times the edge length, so tol is relative to
    // that length: for an edge of length 10 and tol 0.01, points within 0.1 count as on the line.
    if (std::fabs(cross) <= tol * l2) {
        // On the line, the longest of the three distances tells the position: the edge itself
        // means between the ends, ends included (0); the distance to b means before a (-2); the
        // distance to a means beyond b (2).
        if (l2 >= a2 && l2 >= b2)
            return 0;
        if (b2 > l2 && b2 > a2)
            return -2;
        if (a2 > l2 && a2 > b2)
            return 2;
        // Reached, for example, when a and b coincide and p lies elsewhere, as the two distances
        // are then equal.
        return 1;
    }
    // Looking from a to b, -1 is the left side and 1 the right: for (0,0) to (1,0), the point
    // (0,1) gives cross = -1.
    return cross < 0.0 ? -1 : 1;
}

int fem_Util::point_on_triangle_test(const fem_Point2& p, const fem_Point2& a, const fem_Point2& b,
                                     const fem_Point2& c)
{
    // With zero tolerance, points on the sides and corners still count as inside.
    return point_on_triangle_test(p, a, b, c, 0.0);
}

// NaN or infinite local coordinates of a degenerate triangle fail every
// comparison, so the answer is 0.
int fem_Util::point_on_triangle_test(const fem_Point2& p, const fem_Point2& a, const fem_Point2& b,
                                     const fem_Point2& c, double tol)
{
    double xi = 0.0, eta = 0.0;
    get_triangle_local_coordinates(p, a, b, c, &xi, &eta);
    // The tolerance applies to local coordinates, so its effect in length scales with the
    // triangle.
    const bool inside = xi >= -tol && eta >= -tol && xi + eta <= 1.0 + tol;
    return inside && std::isfinite(xi + eta) ? 1 : 0;
}

int fem_Util::point_over_point_test(const fem_Point2& a, const fem_Point2& b, double tol)
{
    const double d2 = (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    // Comparing squares avoids the root; a distance of exactly tol counts as the same point, and
    // the sign of tol has no effect.
    return d2 <= tol * tol ? 1 : 0;
}

void fem_Util::pointsort(std::vector<fem_Point2*>& points, double tol)
{
    int count = 0;
    // The comparison count is dropped here, while the angle and scalar versions print theirs.
    pointsort(points, tol, 0, list_size(points), &count);
}

void fem_Util::pointsort(std::vector<fem_Point2*>& points, double tol, int lo, int n, int* count)
{
    sort_range(points, lo, n, count, PointOrder{tol});
}

void fem_Util::pointsort_per_angle(std::vector<fem_Point2*>& points, double cx, double cy,
                                   double tol)
{
    int count = 0;
    pointsort_per_angle(points, cx, cy, tol, 0, list_size(points), &count);
    std::printf(kCountLine, count);
}

void fem_Util::pointsort_per_angle(std::vector<fem_Point2*>& points, double cx, double cy,
                                   double tol, int lo, int n, int* count)
{
    sort_range(points, lo, n, count, AngleOrder{cx, cy, tol});
}

void fem_Util::scalarsort(std::vector<double>& values, double tol)
{
    int count = 0;
    const int n = static_cast<int>(std::min<std::size_t>(values.size(), 0x7fffffff));
    scalarsort(values, tol, 0, n, &count);
    std::printf(kCountLine, count);
}

void fem_Util::scalarsort(std::vector<double>& values, double tol, int lo, int n, int* count)
{
    sort_range(values, lo, n, count, ScalarOrder{tol});
}

int fem_Util::pointswap(std::vector<fem_Point2*>& points, double tol)
{
    if (points.size() != 2) {
        std::printf("%s", kPointswapSize);
        return -1;
    }
    // Uses the pointsort relation, so a pair comes out as the full sort would leave it. Returns 1
    // after a swap, 0 when already in order or tied, and -1 for a wrong size.
    if (!point_precedes(*points[1], *points[0], tol))
        return 0;
    std::swap(points[0], points[1]);
    return 1;
}

int fem_Util::pointswap(fem_Point2* points, int length, double tol)
{
    if (points == nullptr || length != 2) {
        std::printf("%s", kPointswapSize);
        return -1;
    }
    if (!point_precedes(points[1], points[0], tol))
        return 0;
    // Exchanges the point records themselves, not pointers to them, so a pointer to either element
    // now sees the other point.
    std::swap(points[0], points[1]);
    return 1;
}

double fem_Util::scalar_product(const fem_Vector2& a, const fem_Vector2& b)
{
    return a.x * b.x + a.y * b.y;
}

double fem_Util::scalar_product(const fem_Vector3& a, const fem_Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double fem_Util::sqnorm_vector(const double* v, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += v[i] * v[i];
    return sum;
}

fem_Vector3 fem_Util::vector_product(const fem_Vector3& a, const fem_Vector3& b)
{
    return fem_Vector3(0, a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

double fem_Util::vector_product(const fem_Vector2& a, const fem_Vector2& b)
{
    // The z component of the 3-D product: positive when b lies counterclockwise of a, as (1, 0)
    // with (0, 1) gives 1, and negated when the arguments are swapped.
    return a.x * b.y - a.y * b.x;
}
