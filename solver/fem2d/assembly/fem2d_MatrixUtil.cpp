// Scalar, vector and dense-matrix helpers. Dense matrices are row-pointer
// arrays; the BLAS/LAPACK paths copy them into column-major buffers (entry
// (i, j) at i + j m) and back.
#include "fem2d_MatrixUtil.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

extern "C" {
// LAPACK's Fortran interface takes every argument by address, scalars included, and expects
// column-major storage.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work,
             const int* lwork, int* info);
}

namespace {

constexpr double kFloorSnap =
    1e-15; // floor_int: distance below the next integer that counts as on it
constexpr double kAxisRadius =
    1e-10; // spherical_direction: a point this close to the z axis has no azimuth
constexpr double kCheckThreshold = 1e-10; // ldlt_inverse: entries of X A worth printing

// Column-major copy of the m x n row-pointer matrix a.
std::vector<double> to_colmajor(double** a, int m, int n)
{
    // The cast comes before the product, so the size is computed in size_t and not in int.
    std::vector<double> buffer(static_cast<std::size_t>(m) * n, 0.0);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            buffer[i + static_cast<std::size_t>(j) * m] = a[i][j];
    return buffer;
}

void from_colmajor(const std::vector<double>& buffer, double** a, int m, int n)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            a[i][j] = buffer[i + static_cast<std::size_t>(j) * m];
}

// n x n row-pointer matrix owned by a vector.
struct SquareMatrix {
    std::vector<double> data;
    std::vector<double*> rows;
    // The rows point into data, so a copy of the struct would still point into the original's
    // storage. Pass rows.data() to the helpers that take double**.
    explicit SquareMatrix(int n) : data(static_cast<std::size_t>(n) * n, 0.0), rows(n)
    {
        for (int i = 0; i < n; ++i)
            rows[i] = data.data() + static_cast<std::size_t>(i) * n;
    }
};

} // namespace

double abs_double(double x)
{
    return x < 0.0 ? -x : x;
}
int abs_int(int x)
{
    return x < 0 ? -x : x;
}
int min_int(int a, int b)
{
    return a < b ? a : b;
}
int max_int(int a, int b)
{
    return b < a ? a : b;
}
// Comparisons with NaN are false, so when either argument is NaN, min_double and max_double both
// return b.
double min_double(double a, double b)
{
    return a < b ? a : b;
}
double max_double(double a, double b)
{
    return b < a ? a : b;
}

// On a tie the lowest index wins, because the comparison is strict. An n of 0 or less returns 0
// without reading v.
int max_abs_index(const double* v, int n)
{
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::fabs(v[i]) > std::fabs(v[best]))
            best = i;
    return best;
}

// Undoes rounding just below an integer: 2.9999999999999996 has floor 2 and lies about 4e-16 below
// 3, so the result is 3. From 8 upward neighbouring doubles are further apart than the tolerance,
// and the snap no longer takes effect.
int floor_int(double x)
{
    const double f = std::floor(x);
    return static_cast<int>(f) + (std::fabs(f + 1.0 - x) < kFloorSnap ? 1 : 0);
}

// Rounds towards minus infinity, where plain integer division rounds towards zero: -3 gives -((3 +
// 1) / 2) = -2, not -1.
int floor_half(int a)
{
    return a >= 0 ? a / 2 : -((-a + 1) / 2);
}

// The result fits a 32-bit int up to n = 12 (479001600). An n below 2 gives 1.
int factorial_int(int n)
{
    int result = 1;
    for (int k = 2; k <= n; ++k)
        result *= k;
    return result;
}

// The product is formed in int before it is converted, so the range is that of factorial_int.
double factorial(int n)
{
    return factorial_int(n);
}

// A negative n divides repeatedly: x = 2, n = -2 gives 1 / 2 / 2 = 0.25. An n of 0 gives 1 for any
// x.
double int_power(double x, int n)
{
    double result = 1.0;
    if (n > 0) {
        for (int k = 0; k < n; ++k)
            result *= x;
    } else {
        for (int k = 0; k < -n; ++k)
            result /= x;
    }
    return result;
}

// Zero counts as negative: the result is never 0.
double sign_double(double x)
{
    return x > 0.0 ? 1.0 : -1.0;
}

double determinant2(double a, double b, double c, double d)
{
    return a * d - c * b;
}

// Deinterleaves the bits of a: bits 0 and 2 form i, bit 1 and a / 8 form j. For a = 13 (binary
// 1101), i = 1 + 2 = 3 and j = 0 + 2 = 2. Both stay within 0 to 3 for a from 0 to 15.
int split_index_bits(int a, int* i, int* j)
{
    *i = (a & 1) + 2 * ((a >> 2) & 1);
    *j = ((a >> 1) & 1) + 2 * (a / 8);
    return *j;
}

double point_distance(const double* p, const double* q)
{
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Describes the vector from q to p by its length, the cosine of its polar angle, and the cosine
// and sine of its azimuth. The points must differ, since dz is divided by r.
int spherical_direction(const double* p, const double* q, double out[4])
{
    const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double rho = std::sqrt(dx * dx + dy * dy);
    out[0] = r;
    out[1] = dz / r;
    // Near the axis dx / rho would divide by almost nothing, so a fixed direction is used: (1, 0)
    // for p above q, (-1, 0) otherwise.
    if (rho <= kAxisRadius) {
        out[2] = p[2] > q[2] ? 1.0 : -1.0;
        out[3] = 0.0;
    } else {
        out[2] = dx / rho;
        out[3] = dy / rho;
    }
    return 24;
}

void complex_multiply(const double* a, const double* b, double* out, int accumulate)
{
    // Both parts are computed before out is written, so out may be the same storage as a or b.
    const double re = a[0] * b[0] - a[1] * b[1];
    const double im = a[0] * b[1] + a[1] * b[0];
    if (accumulate) {
        out[0] += re;
        out[1] += im;
    } else {
        out[0] = re;
        out[1] = im;
    }
}

// out is set to 1 before z is read, so the two must not share storage. An n of 0 or less leaves 1.
int complex_power(const double* z, double* out, int n)
{
    out[0] = 1.0;
    out[1] = 0.0;
    for (int k = 0; k < n; ++k) {
        const double acc[2] = {out[0], out[1]};
        complex_multiply(acc, z, out, 0);
    }
    return n;
}

// Fills values with z^0 to z^(n-1) as (re, im) pairs, so it needs room for 2n doubles.
int complex_powers(const double* z, double* values, int n)
{
    if (n <= 0)
        return n;
    values[0] = 1.0;
    values[1] = 0.0;
    for (int k = 1; k < n; ++k)
        complex_multiply(values + 2 * (k - 1), z, values + 2 * k, 0);
    return n;
}

int real_powers(double x, double* v, int n)
{
    if (n <= 0)
        return n;
    v[0] = 1.0;
    for (int k = 1; k < n; ++k)
        v[k] = v[k - 1] * x;
    return n;
}

// The caller supplies v[0]; the rest follows from it. With v[0] = 4 and x = 2 the entries are 4,
// 2, 1.
int inverse_powers(double x, double* v, int n)
{
    for (int k = 1; k < n; ++k)
        v[k] = v[k - 1] / x;
    return n;
}

int vector_zero(double* v, int n)
{
    return vector_fill(v, 0.0, n);
}
int ivector_zero(int* v, int n)
{
    return ivector_fill(v, 0, n);
}

int vector_fill(double* v, double value, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = value;
    return n;
}

int ivector_fill(int* v, int value, int n)
{
    for (int i = 0; i < n; ++i)
        v[i] = value;
    return n;
}

void matrix_zero(double** m, int rows, int cols)
{
    for (int i = 0; i < rows; ++i)
        vector_zero(m[i], cols);
}

// y is read even when b is 0, so it must be initialised: 0 times a NaN or infinity is still NaN.
int vector_axpby(double a, const double* x, double b, double* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = a * x[i] + b * y[i];
    return n;
}

int vector_axpbypcz(double a, const double* x, double b, const double* y, double c, double* z,
                    int n)
{
    for (int i = 0; i < n; ++i)
        z[i] = a * x[i] + b * y[i] + c * z[i];
    return n;
}

int vector_scale(double a, double* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] *= a;
    return n;
}

int vector_scaled_copy(double a, const double* x, double* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = a * x[i];
    return n;
}

double vector_dot(const double* x, const double* y, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * y[i];
    return sum;
}

// The squares are summed unscaled, so entries beyond about 1e154 in size overflow to infinity.
double vector_norm2(const double* x, int n)
{
    return std::sqrt(vector_dot(x, x, n));
}

int matrix_copy(double** src, double** dst, int m, int n)
{
    for (int i = 0; i < m; ++i)
        std::copy(src[i], src[i] + n, dst[i]);
    return m;
}

void matrix_vector_rows(double** a, const double* x, double* y, int k, int m)
{
    for (int i = 0; i < m; ++i)
        y[i] = vector_dot(a[i], x, k);
}

// a has m rows of k entries and p has k entries. With beta = 1 the row steps add up to p += alpha
// A^T v.
int matrix_trans_vector_accumulate(double alpha, const double* v, double** a, double beta,
                                   double* p, int k, int m)
{
    for (int i = 0; i < m; ++i)
        vector_axpby(alpha * v[i], a[i], beta, p, k);
    return m;
}

// Here c is n x m and holds B A^T: the row index of c runs over b. matrix_times_transpose gives
// the transposed layout, A B^T as m x n.
void matrix_times_transpose_rows(double** a, double** b, double** c, int m, int n, int k)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            c[i][j] = vector_dot(a[j], b[i], k);
}

int matrix_times_transpose(double** a, double** b, double** c, int m, int n, int k)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int l = 0; l < k; ++l)
                sum += a[i][l] * b[j][l];
            c[i][j] = sum;
        }
    return m;
}

// c is written only after both factors have been copied, so it may be a or b itself. With k = 0
// the product is empty and c becomes zero.
void matrix_product(double** a, double** b, double** c, int m, int n, int k)
{
    if (m <= 0 || n <= 0)
        return;
    const std::vector<double> ca = to_colmajor(a, m, k);
    const std::vector<double> cb = to_colmajor(b, k, n);
    std::vector<double> cc(static_cast<std::size_t>(m) * n, 0.0);
    if (k > 0)
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0, ca.data(), m,
                    cb.data(), k, 0.0, cc.data(), m);
    from_colmajor(cc, c, m, n);
}

void matrix_dot_matrix_trans(double** a, double** b, double** c, int m, int n, int k)
{
    if (m <= 0 || n <= 0)
        return;
    const std::vector<double> ca = to_colmajor(a, m, k);
    const std::vector<double> cb = to_colmajor(b, n, k);
    std::vector<double> cc(static_cast<std::size_t>(m) * n, 0.0);
    if (k > 0)
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0, ca.data(), m, cb.data(),
                    n, 0.0, cc.data(), m);
    from_colmajor(cc, c, m, n);
}

// Adds A x to y, unlike matrix_product, which overwrites its target; y must therefore hold a valid
// starting value.
void matrix_dot_vector2(double** a, const double* x, double* y, int m, int k)
{
    if (m <= 0)
        return;
    const std::vector<double> ca = to_colmajor(a, m, k);
    colmajor_matrix_vector_accumulate(ca.data(), x, y, m, k);
}

void colmajor_matrix_vector_accumulate(const double* a, const double* x, double* y, int m, int k)
{
    if (m <= 0 || k <= 0)
        return;
    // One right-hand column: x is k x 1, y is m x 1; beta 1 accumulates.
    cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, 1, k, 1.0, a, m, x, k, 1.0, y, m);
}

void lu_decompose(int n, double** a, double** l, double** u)
{
    for (int i = 0; i < n; ++i) {
        l[i][i] = 1.0;
        for (int j = 0; j < i; ++j) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k)
                sum -= l[i][k] * u[k][j];
            l[i][j] = sum / u[j][j];
        }
        for (int j = i; j < n; ++j) {
            double sum = a[i][j];
            for (int k = 0; k < i; ++k)
                sum -= l[i][k] * u[k][j];
            u[i][j] = sum;
        }
    }
}

// Solves L w = b forwards, then U x = w backwards. b is fully consumed before x is written, so
// both may be the same array. work needs n entries; null makes the function allocate its own.
void lu_solve(int n, double** l, double** u, const double* b, double* x, double* work)
{
    std::vector<double> own;
    if (work == nullptr) {
        own.assign(n, 0.0);
        work = own.data();
    }
    for (int i = 0; i < n; ++i) {
        double sum = b[i];
        for (int j = 0; j < i; ++j)
            sum -= l[i][j] * work[j];
        work[i] = sum / l[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double sum = work[i];
        for (int j = i + 1; j < n; ++j)
            sum -= u[i][j] * x[j];
        x[i] = sum / u[i][i];
    }
}

// Note the argument order: the solution x comes before the right-hand side b. a is left unchanged,
// as the factors have their own storage.
void lu_linear_solve(double** a, double* x, const double* b, int n)
{
    SquareMatrix l(n), u(n);
    lu_decompose(n, a, l.rows.data(), u.rows.data());
    lu_solve(n, l.rows.data(), u.rows.data(), b, x, nullptr);
}

// Factors a symmetric A as L D L^T column by column, reading only the diagonal and upper triangle
// of a. There is no pivoting, so each d[i] with rows left below it must be nonzero. [[4, 2], [2,
// 3]] gives d[0] = 4, l[1][0] = 0.5 and d[1] = 3 - 4 * 0.25 = 2.
void ldlt_decompose(int n, double** a, double** l, double* d)
{
    for (int i = 0; i < n; ++i) {
        vector_zero(l[i], n);
        l[i][i] = 1.0;
    }
    for (int i = 0; i < n; ++i) {
        double di = a[i][i];
        for (int j = 0; j < i; ++j)
            di -= d[j] * l[i][j] * l[i][j];
        d[i] = di;
        for (int k = i + 1; k < n; ++k) {
            double sum = a[i][k];
            for (int m = 0; m < i; ++m)
                sum -= d[m] * l[i][m] * l[k][m];
            l[k][i] = sum / di;
        }
    }
}

// Leaves L intact below the diagonal and stores the inverse above it. Rows must go in ascending
// order, since row i uses inverse entries of the rows before it. With L[1][0] = 2, L[2][0] = 3,
// L[2][1] = 4: l[0][1] = -2, then l[0][2] = -(3 + 4 * -2) = 5.
void unit_lower_inverse(double** l, int n)
{
    for (int i = 1; i < n; ++i)
        for (int j = 0; j < i; ++j) {
            // Row j of L^-1 sits transposed in column j above the diagonal;
            // L[j][j] = 1 stands for its diagonal entry.
            double sum = l[i][j];
            for (int k = j + 1; k < i; ++k)
                sum += l[i][k] * l[j][k];
            l[j][i] = -sum;
        }
}

// x must not share storage with a, which is read again for the check at the end. That check uses
// all of a, while the factorisation reads just its upper triangle, so both triangles must be
// filled.
void ldlt_inverse(int n, double** a, double** x)
{
    SquareMatrix l(n);
    std::vector<double> d(n, 0.0);
    ldlt_decompose(n, a, l.rows.data(), d.data());
    unit_lower_inverse(l.rows.data(), n);
    double** li = l.rows.data();
    // With W = L^-1 (W[k][i] = li[i][k] for k > i, 1 on the diagonal),
    // X = W^T D^-1 W: X[i][j] = sum over k >= max(i, j) of W[k][i] W[k][j] / D[k].
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = std::max(i, j); k < n; ++k) {
                const double wki = k == i ? 1.0 : li[i][k];
                const double wkj = k == j ? 1.0 : li[j][k];
                sum += wki * wkj / d[k];
            }
            x[i][j] = sum;
        }
    // The check only prints and leaves X as it is. The diagonal of X A is near 1 and so exceeds
    // the threshold too; in an accurate inverse the off-diagonal entries stay below it.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double p = 0.0;
            for (int k = 0; k < n; ++k)
                p += x[i][k] * a[k][j];
            if (std::fabs(p) > kCheckThreshold)
                std::printf("i: %d, j: %d, p: %e\n", i, j, p);
        }
}

void symmetric_matrix_inverse(int n, double** a)
{
    if (n <= 0)
        return;
    std::vector<double> buffer(static_cast<std::size_t>(n) * n);
    // Only the upper triangle of a is read and mirrored, so the lower one may hold anything on
    // entry. The inverse is written back to both.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            buffer[i + static_cast<std::size_t>(j) * n] = a[std::min(i, j)][std::max(i, j)];
    matrix_zero(a, n, n);
    std::vector<int> pivots(n);
    // dgetri needs at least n entries of workspace; more lets it work in blocks.
    const int lwork = n * n;
    std::vector<double> work(lwork);
    int info = 0;
    dgetrf_(&n, &n, buffer.data(), &n, pivots.data(), &info);
    dgetri_(&n, buffer.data(), &n, pivots.data(), work.data(), &lwork, &info);
    from_colmajor(buffer, a, n, n);
}

// Finds the x that minimises |r - sum of x[j] p[j]| over k samples, each row p[j] being one basis
// vector. The rows must be linearly independent, or the normal matrix is singular. For p = {1, 1},
// {0, 1} and r = {1, 3}, the system [[2, 1], [1, 1]] x = [4, 3] gives x = [1, 2].
void least_squares_normal(double** p, double* x, const double* r, int k, int m)
{
    SquareMatrix normal(m);
    std::vector<double> rhs(m);
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < m; ++j)
            normal.rows[i][j] = vector_dot(p[j], p[i], k);
        rhs[i] = vector_dot(p[i], r, k);
    }
    lu_linear_solve(normal.rows.data(), x, rhs.data(), m);
}

// Solves an upper Hessenberg system in place; h and g are overwritten. The first index of h is the
// column, so h[j][j + 1] is the entry just below the diagonal.
void givens_solve(double** h, double* x, double* g, int /*unused*/, int n)
{
    for (int j = 0; j + 1 < n; ++j) {
        const double b = h[j][j];
        const double a = h[j][j + 1];
        double c, s;
        // Dividing by the larger of the two keeps |t| at most 1, so t * t cannot overflow. For b =
        // 3, a = 4: t = 0.75, s = 0.8, c = 0.6, which turns the pair into 5 and 0.
        if (std::fabs(b) <= std::fabs(a)) {
            const double t = b / a;
            s = 1.0 / std::sqrt(1.0 + t * t);
            c = t * s;
        } else {
            const double t = a / b;
            c = 1.0 / std::sqrt(1.0 + t * t);
            s = t * c;
        }
        // Columns before j are already zero in rows j and j + 1, so the rotation starts at column
        // j.
        for (int k = j; k < n; ++k) {
            const double hj = h[k][j], hj1 = h[k][j + 1];
            h[k][j] = c * hj + s * hj1;
            h[k][j + 1] = -s * hj + c * hj1;
        }
        // The right-hand side takes the same rotation, which keeps the solution unchanged.
        const double gj = g[j], gj1 = g[j + 1];
        g[j] = c * gj + s * gj1;
        g[j + 1] = -s * gj + c * gj1;
    }
    // Back substitution on the triangle that remains; the rotated subdiagonal entries are not
    // read.
    for (int i = n - 1; i >= 0; --i) {
        double sum = g[i];
        for (int k = i + 1; k < n; ++k)
            sum -= h[k][i] * x[k];
        x[i] = sum / h[i][i];
    }
}

void matrix_noop(int, int, double**, double*) {}
