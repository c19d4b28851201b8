// Small numeric helpers of the 3-D library. The dense operations copy the
// row-pointer matrices into contiguous column-major arrays for BLAS and
// LAPACK and back; everything else is plain code.
#include "fem3d_numerics.h"

#include "../detail/error_codes.h"
#include "detail/blas_lapack.h"
#include "yException3D.h"
#include "ySolveFailure.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kIntegerSlack = 1e-15; // floor_int: just below an integer counts as it
constexpr double kAxisDistance = 1e-10; // spherical_direction: on the z axis below this

// One quicksort scheme for the three sorts: the pivot is keys[lo], stays_right
// tells whether a key may stay right of the pivot, stays_left whether it may
// stay left. Index entries (when given) move with their keys.
template <typename Key, typename StaysRight, typename StaysLeft>
void quick_sort(Key* keys, int* index, int lo, int hi, StaysRight stays_right, StaysLeft stays_left)
{
    // Both bounds are inclusive, and an empty range (lo above hi) ends at once, which also stops
    // the recursion.
    while (lo <= hi) {
        // Lifting the pivot out leaves a hole at lo, which is why the scan from the right comes
        // first: it fills that hole and opens one on the right for the other scan. Ascending, 4 7
        // 1 becomes 1 7 _, then 1 _ 7, and the pivot closes it as 1 4 7.
        const Key pivot = keys[lo];
        const int pivot_index = index ? index[lo] : 0;
        int i = lo;
        int j = hi;
        while (i < j) {
            while (i < j && stays_right(keys[j], pivot))
                --j;
            if (i < j) {
                keys[i] = keys[j];
                if (index)
                    index[i] = index[j];
                ++i;
            }
            while (i < j && stays_left(keys[i], pivot))
                ++i;
            if (i < j) {
                keys[j] = keys[i];
                if (index)
                    index[j] = index[i];
                --j;
            }
        }
        // Here i equals j, the last hole, with each side already on its proper side of the pivot,
        // so this is the pivot's final place.
        keys[i] = pivot;
        if (index)
            index[i] = pivot_index;
        // Only the left part recurses; the loop goes on with the right part.
        quick_sort(keys, index, lo, i - 1, stays_right, stays_left);
        lo = i + 1;
    }
}

// Shared by both int sorts; a null index sorts the keys alone.
void ascending_int_sort(int* keys, int* index, int lo, int hi)
{
    quick_sort(
        keys, index, lo, hi, [](int k, int p) { return k >= p; },
        [](int k, int p) { return k <= p; });
}

} // namespace

// Being inline, the namespace lets callers use these names without its prefix.
inline namespace voluna_numerics {

double abs_double(double x)
{
    return std::fabs(x);
}

int abs_int(int a)
{
    // The smallest int has no positive counterpart, so a must lie above it.
    return a >= 0 ? a : -a;
}

int max_int(int a, int b)
{
    return b < a ? a : b;
}

int min_int(int a, int b)
{
    return a < b ? a : b;
}

int floor_int(double x)
{
    const int n = static_cast<int>(std::floor(x));
    // Rounding can leave a value just short of the integer meant: 2.9999999999999996 is about
    // 4.4e-16 below 3 and gives 3, while 2.9999 gives 2.
    return std::fabs(n + 1 - x) < kIntegerSlack ? n + 1 : n;
}

double point_distance(const double* a, const double* b)
{
    const double dx = a[0] - b[0];
    const double dy = a[1] - b[1];
    const double dz = a[2] - b[2];
    return std::sqrt(dy * dy + dx * dx + dz * dz);
}

void relative_angle(double px, double py, double pz, double cx, double cy, double cz, int skip,
                    double* angle, double* dz)
{
    // A non-zero skip leaves both outputs untouched.
    if (skip != 0)
        return;
    *dz = pz - cz;
    const double dy = py - cy;
    *angle = std::fabs(dy) > 0.0 ? std::atan2(dy, px - cx) : 0.0;
}

// Writes the distance, the cosine of the polar angle, then the cosine and sine of the azimuth of p
// seen from q. A difference of (3, 4, 12) has rho 5 and r 13 and gives 13, 12/13, 0.6, 0.8.
void spherical_direction(const double* p, const double* q, double out[4])
{
    const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    const double rho = std::sqrt(d[1] * d[1] + d[0] * d[0]);
    const double r = std::sqrt(d[2] * d[2] + rho * rho);
    // Written as a negation so that a NaN distance is refused as well.
    if (!(r > 0.0))
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kBadInputCode,
                           "spherical_direction: the two points are equal (%g, %g, %g)", p[0], p[1],
                           p[2]);
    out[0] = r;
    out[1] = d[2] / r;
    if (rho > kAxisDistance) {
        out[2] = d[0] / rho;
        out[3] = d[1] / rho;
    } else {
        // On the axis the azimuth is undetermined, and dividing by rho could divide by zero; a
        // fixed pair is chosen by whether p lies above q.
        out[2] = p[2] > q[2] ? 1.0 : -1.0;
        out[3] = 0.0;
    }
}

void complex_mul_add(double s, const double* a, const double* b, double* acc)
{
    // Numbers are stored as (re, im) pairs: with s 1, (1, 2) times (3, 4) adds (-5, 10). acc must
    // not overlap a or b, since its first entry is written before the second is computed.
    acc[0] += s * (a[0] * b[0] - a[1] * b[1]);
    acc[1] += s * (a[1] * b[0] + a[0] * b[1]);
}

void complex_powers(const double* z, double* out, int n)
{
    if (n < 1)
        return;
    out[0] = 1.0;
    out[1] = 0.0;
    // Each power comes from the one before, so out needs room for 2n doubles. For z = i and n = 3
    // it holds 1, 0, 0, 1, -1, 0.
    for (int k = 1; k < n; ++k) {
        const double* prev = out + 2 * (k - 1);
        out[2 * k] = prev[0] * z[0] - prev[1] * z[1];
        out[2 * k + 1] = prev[1] * z[0] + prev[0] * z[1];
    }
}

void real_powers(double x, double* out, int n)
{
    if (n < 1)
        return;
    // Power 0 is 1 even for x = 0; x = 2 with n = 4 gives 1, 2, 4, 8.
    out[0] = 1.0;
    for (int k = 1; k < n; ++k)
        out[k] = out[k - 1] * x;
}

void vector_fill(double* v, double value, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = value;
}

void vector_zero(double* v, int n)
{
    vector_fill(v, 0.0, n);
}

void ivector_zero(int* v, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = 0;
}

void vector_axpby(double a, const double* x, double b, double* y, int n)
{
    if (n <= 0)
        return;
    // daxpy only adds to y, so it serves b = 1 alone. Elsewhere y is read even when b is 0, so it
    // must hold finite numbers beforehand: 0 times NaN is still NaN.
    if (b == 1.0) {
        const int one = 1;
        daxpy_(&n, &a, x, &one, y, &one);
        return;
    }
    for (int i = 0; i < n; ++i)
        y[i] = a * x[i] + b * y[i];
}

void vector_axpbypcz(double a, const double* x, double b, const double* y, double c, double* z,
                     int n)
{
    // Each entry depends only on its own index, so z may be the same array as x or y.
    for (int i = 0; i < n; ++i)
        z[i] = a * x[i] + b * y[i] + c * z[i];
}

double vector_dot(const double* x, const double* y, int n)
{
    if (n <= 0)
        return 0.0;
    const int one = 1;
    return ddot_(&n, x, &one, y, &one);
}

double vector_norm2(const double* x, int n)
{
    return std::sqrt(vector_dot(x, x, n));
}

void vector_scale(double alpha, double* x, int n)
{
    if (n <= 0)
        return;
    const int one = 1;
    dscal_(&n, &alpha, x, &one);
}

void matrix_inverse(int n, double** A)
{
    if (n <= 0)
        return;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    std::vector<double> m(nn);
    // Only the upper triangle of A is read and mirrored, so the matrix must be symmetric: entry
    // (1, 0) is taken from A[0][1]. The inverse is written back in full, both triangles.
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            m[i + static_cast<std::size_t>(j) * n] = i <= j ? A[i][j] : A[j][i];
    std::vector<int> pivots(n);
    int info = 0;
    dgetrf_(&n, &n, m.data(), &n, pivots.data(), &info);
    // A is still unchanged when this throws, because the factors live in the copy. A positive info
    // means an exactly zero pivot; a nearly singular matrix passes.
    if (info != 0)
        throw ySolveFailure("the matrix inverse",
                            info > 0 ? "dgetrf found the matrix singular (pivot " +
                                           std::to_string(info) + " is 0)"
                                     : "dgetrf refused argument " + std::to_string(-info));
    // dgetri needs at least n work entries; n * n meets that for every n here.
    const int lwork = static_cast<int>(nn);
    std::vector<double> work(nn);
    dgetri_(&n, m.data(), &n, pivots.data(), work.data(), &lwork, &info);
    if (info != 0)
        throw ySolveFailure("the matrix inverse", "dgetri status " + std::to_string(info));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            A[i][j] = m[i + static_cast<std::size_t>(j) * n];
}

void matrix_product(double** A, double** B, double** C, int m, int n, int k)
{
    if (m <= 0 || n <= 0)
        return;
    // A is m by k, B is k by n and C is m by n. Sizes use at least 1 for k so that the arrays are
    // never empty.
    std::vector<double> a(static_cast<std::size_t>(m) * (k > 0 ? k : 1));
    std::vector<double> b(static_cast<std::size_t>(k > 0 ? k : 1) * n);
    std::vector<double> c(static_cast<std::size_t>(m) * n);
    // Column-major: with m = 2, A[1][2] goes to a[5].
    for (int i = 0; i < m; ++i)
        for (int l = 0; l < k; ++l)
            a[i + static_cast<std::size_t>(l) * m] = A[i][l];
    for (int l = 0; l < k; ++l)
        for (int j = 0; j < n; ++j)
            b[l + static_cast<std::size_t>(j) * k] = B[l][j];
    // With no inner dimension the product is an empty sum; dgemm is skipped and C receives the
    // zeros that c started with.
    if (k > 0) {
        const double one = 1.0;
        const double zero = 0.0;
        dgemm_("N", "N", &m, &n, &k, &one, a.data(), &m, b.data(), &k, &zero, c.data(), &m, 1, 1);
    }
    // C is written only after A and B have been copied, so it may be the same matrix as either.
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            C[i][j] = c[i + static_cast<std::size_t>(j) * m];
}

void matrix_vector_product(const char* trans, const double* A, const double* x, double* y, int m,
                           int n)
{
    if (m <= 0 || n <= 0)
        return;
    // The factor 1 on y makes this an addition to y, so a caller who wants the plain product must
    // zero y first. A is already contiguous and column-major; with "T", x has m entries and y has
    // n.
    const double one = 1.0;
    const int inc = 1;
    dgemv_(trans, &m, &n, &one, A, &m, x, &inc, &one, y, &inc, 1);
}

// Sorts in descending order, opposite to the int sorts: keys 1, 3, 2 with index 0, 1, 2 become 3,
// 2, 1 with index 1, 2, 0. Equal keys may change their relative order.
void quick_sort_with_index(double* keys, int* index, int lo, int hi)
{
    quick_sort(
        keys, index, lo, hi, [](double k, double p) { return k <= p; },
        [](double k, double p) { return k >= p; });
}

void quick_sort_int(int* keys, int lo, int hi)
{
    ascending_int_sort(keys, nullptr, lo, hi);
}

void quick_sort_int_with_index(int* keys, int* index, int lo, int hi)
{
    ascending_int_sort(keys, index, lo, hi);
}

} // namespace voluna_numerics
