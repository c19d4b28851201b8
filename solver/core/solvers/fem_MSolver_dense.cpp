// fem_MSolver dense kernels: Crout LU with row pivoting for the small dense
// systems of the formulations, the profile (skyline) LDL^T used by the B-H
// spline, and the two products of the normal equations. All work in place
// on their arguments and allocate nothing. Pivots are compared with exactly
// zero: the callers' systems are either regular or structurally singular.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/matrix_checks.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kSingularType = 21;
constexpr int kSingularCode = 1052006;
constexpr const char* kSingularFirstPrinted = "Error: matrix is singular!\n";
constexpr const char* kSingularFirstMessage = "Matrix is singular 1, failed in LU!";
constexpr const char* kSingularColumnPrinted = "2 matrix is singular. k=%d\n";
constexpr const char* kSingularColumnMessage = "Matrix is singular 2,. k=%d\n";
constexpr const char* kSingularLastPrinted = "3 matrix is singular\n";
constexpr const char* kSingularLastMessage = "Matrix is singular 3.";

// First row among k .. n-1 with the largest |a[i][k]|: a later row wins
// only when strictly larger.
int pivot_row(int n, double** a, int k)
{
    int p = k;
    for (int i = k + 1; i < n; ++i)
        if (std::fabs(a[i][k]) > std::fabs(a[p][k]))
            p = i;
    return p;
}

void exchange_rows(int n, double** a, double* b, int k, int p)
{
    if (p == k)
        return;
    std::swap_ranges(a[k], a[k] + n, a[p]);
    std::swap(b[k], b[p]);
}

// sum_{t<k} a[i][t] a[t][j]: the L row times U column of Crout's method.
double crout_sum(double** a, int i, int j, int k)
{
    double s = 0.0;
    for (int t = 0; t < k; ++t)
        s += a[i][t] * a[t][j];
    return s;
}

// Forward substitution with L (diagonal included), then back substitution
// with the unit upper U into x.
void substitute(int n, double** a, double* b, double* x)
{
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int j = 0; j < i; ++j)
            s -= a[i][j] * b[j];
        b[i] = s / a[i][i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int j = i + 1; j < n; ++j)
            s -= a[i][j] * x[j];
        x[i] = s;
    }
}

// Every column of a profile matrix holds its diagonal and stays within the
// matrix: 1 <= h_j <= j + 1.
void require_profile(const Fem_Matrix& p)
{
    constexpr const char* op = "fem_MSolver::LDLt";
    if (p.row_start == nullptr || p.terms == nullptr || p.rhs == nullptr)
        corvex_detail::throw_missing_array(op, "profile");
    corvex_detail::require_index(op, "order", p.dim, INT_MAX);
    if (p.row_start[0] != 0)
        corvex_detail::throw_size_error(op, "first column start", p.row_start[0], 0);
    for (int j = 0; j < p.dim; ++j) {
        const int h = p.row_start[j + 1] - p.row_start[j];
        if (h < 1 || h > j + 1)
            corvex_detail::throw_index_error(op, "column height", h, j + 2L);
    }
    if (p.row_start[p.dim] > p.size)
        corvex_detail::throw_size_error(op, "profile length", p.row_start[p.dim], p.size);
}

} // namespace

int fem_MSolver::LU(int n, double** a, double* b, double* x)
{
    corvex_detail::require_index("fem_MSolver::LU", "order", n, INT_MAX);
    if (n == 0)
        return 0;
    const int p0 = pivot_row(n, a, 0);
    if (a[p0][0] == 0.0) {
        std::printf("%s", kSingularFirstPrinted);
        throw yExceptionLib(kSingularType, kSingularCode, "%s", kSingularFirstMessage);
    }
    exchange_rows(n, a, b, 0, p0);
    for (int j = 1; j < n; ++j)
        a[0][j] /= a[0][0];

    for (int k = 1; k < n - 1; ++k) {
        for (int i = k; i < n; ++i)
            a[i][k] -= crout_sum(a, i, k, k);
        const int p = pivot_row(n, a, k);
        if (a[p][k] == 0.0) {
            std::printf(kSingularColumnPrinted, k);
            throw yExceptionLib(kSingularType, kSingularCode, kSingularColumnMessage, k);
        }
        exchange_rows(n, a, b, k, p);
        for (int j = k + 1; j < n; ++j)
            a[k][j] = (a[k][j] - crout_sum(a, k, j, k)) / a[k][k];
    }

    if (n >= 2) {
        const int last = n - 1;
        a[last][last] -= crout_sum(a, last, last, last);
        if (a[last][last] == 0.0) {
            std::printf("%s", kSingularLastPrinted);
            throw yExceptionLib(kSingularType, kSingularCode, "%s", kSingularLastMessage);
        }
    }
    substitute(n, a, b, x);
    return 0;
}

// Column-oriented A = U^T D^-1 U with diag(U) = D, fused with the forward
// substitution; then back substitution. Entry (i, j), i <= j, of column j
// lies at row_start[j + 1] - 1 - (j - i) when j - i < h_j.
int fem_MSolver::LDLt(Fem_Matrix* profile, double* x)
{
    require_profile(*profile);
    const int n = profile->dim;
    const int* start = profile->row_start;
    double* v = profile->terms;
    double* b = profile->rhs;
    const auto height = [start](int j) { return start[j + 1] - start[j]; };
    const auto at = [start, v](int i, int j) -> double& { return v[start[j + 1] - 1 - (j - i)]; };

    for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = j + 1 - height(j); k < j; ++k) {
            const double u = at(k, j);
            s += u * b[k];
            const double t = u / at(k, k);
            for (int m = k + 1; m <= j; ++m)
                if (m - k < height(m))
                    at(m, j) -= t * at(k, m);
        }
        b[j] = (b[j] - s) / at(j, j);
    }
    // Back substitution b_i -= sum_{j>i} (i, j) b_j / d_i, column by column so
    // that only the profile is visited: b_j is final once the columns right
    // of it are done.
    for (int j = n - 1; j > 0; --j)
        for (int i = j + 1 - height(j); i < j; ++i)
            b[i] -= at(i, j) * b[j] / at(i, i);
    std::copy(b, b + n, x);
    return 0;
}

void fem_MSolver::dense_mat_AT_dot_B(const double* const* A, const double* const* B, double** C,
                                     int m, int n, int k)
{
    for (int i = 0; i < n; ++i)
        for (int t = 0; t < m; ++t) {
            double s = 0.0;
            for (int l = 0; l < k; ++l)
                s += A[t][l] * B[i][l];
            C[i][t] = s;
        }
}

void fem_MSolver::dense_mat_transpose_dot_vector(const double* const* A, const double* x, double* y,
                                                 int k, int m)
{
    for (int i = 0; i < m; ++i) {
        double s = 0.0;
        for (int l = 0; l < k; ++l)
            s += A[i][l] * x[l];
        y[i] = s;
    }
}
