// Input checks, tolerance tightening, progress messages, scaling and the
// symmetric-storage products shared by the iterative solvers.
#include "detail/iterative_support.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/matrix_checks.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace corvex_detail {

namespace {

// Prepares a system for the iterative solvers, multiplies by it and reports how a solve ended. The
// input checks come first, because the scaling and product loops index by row starts and column
// indices without testing them. The Jacobi factor functions then read the diagonal and return its
// spread, which tightened_tolerance can turn into a stricter tolerance, and the scaling functions
// apply the factors in place. From then on the products work on a matrix with unit diagonal.
// Complex systems keep real and imaginary parts in separate arrays of the matrix.
constexpr const char* kPatternFormat = "Error: %s: %s.";
constexpr std::size_t kMessageBuffer = 256;
constexpr const char* kCountLine = " number of iterations : %d ";
constexpr const char* kErrorLine = " error : %e\n";
constexpr const char* kClosingFormat = "Number of iterations: %d, Final error = %e.";
constexpr const char* kNotConvergedLine =
    "Error: %s did not reach its tolerance: %d iterations, error %e, tolerance %e\n";

// The format adds the final full stop, so what must come without one.
[[noreturn]] void throw_bad_pattern(const char* operation, const char* what)
{
    std::printf(kPatternFormat, operation, what);
    std::printf("\n");
    throw yExceptionLib(kSizeErrorType, kSizeErrorCode, kPatternFormat, operation, what);
}

void require_value_arrays(const char* operation, const Fem_Matrix& m, bool complex_values)
{
    // Arrays are demanded by what they are indexed with: per-row arrays when dim is positive,
    // per-entry arrays when size is. An empty matrix passes with null pointers.
    if (m.dim > 0 && (m.row_start == nullptr || m.diagonal == nullptr || m.rhs == nullptr))
        throw_missing_array(operation, "row starts, diagonal or right-hand side");
    if (m.size > 0 && (m.col_index == nullptr || m.terms == nullptr))
        throw_missing_array(operation, "column indices or stored values");
    if (!complex_values)
        return;
    if (m.dim > 0 && (m.diagonal2 == nullptr || m.rhs2 == nullptr))
        throw_missing_array(operation, "second diagonal or right-hand side");
    if (m.size > 0 && m.terms2 == nullptr)
        throw_missing_array(operation, "second value set");
}

void require_pattern(const char* operation, const Fem_Matrix& m, bool use_row_index)
{
    if (m.dim == 0)
        return;
    // Together with the test for decreasing starts, these two limits keep every position walked by
    // rows within 0 .. size - 1. The first start may be above 0 here.
    if (m.row_start[0] < 0 || m.row_start[m.dim] > m.size)
        throw_bad_pattern(operation, "row starts outside the stored entries");
    for (int i = 0; i < m.dim; ++i) {
        if (m.row_start[i + 1] < m.row_start[i])
            throw_bad_pattern(operation, "row starts decrease");
    }
    // Runs after the row starts are known to be good, because they set its limits. With size 0 it
    // makes no pass, so a null col_index is not read.
    for (int k = m.row_start[0]; k < m.row_start[m.dim]; ++k) {
        if (m.col_index[k] < 0 || m.col_index[k] >= m.dim)
            throw_bad_pattern(operation, "a column index lies outside the matrix");
    }
    if (!use_row_index || m.size == 0)
        return;
    if (m.row_index == nullptr)
        throw_missing_array(operation, "row indices");
    // A loop over coordinates visits all size entries, including those outside the row ranges, so
    // the columns are tested again over the full count.
    for (int k = 0; k < m.size; ++k) {
        if (m.row_index[k] < 0 || m.row_index[k] >= m.dim || m.col_index[k] < 0 ||
            m.col_index[k] >= m.dim)
            throw_bad_pattern(operation, "a stored entry lies outside the matrix");
    }
}

} // namespace

void require_iterative_system(const char* operation, const Fem_Matrix* matrix, const void* x,
                              bool complex_values, bool use_row_index)
{
    if (matrix == nullptr)
        throw_bad_pattern(operation, "no matrix given");
    // Later checks treat the counts as loop limits and compare them with 0, so negative values
    // must be refused first.
    if (matrix->dim < 0 || matrix->size < 0)
        throw_bad_pattern(operation, "negative dimension or stored count");
    if (matrix->dim > 0 && x == nullptr)
        throw_bad_pattern(operation, "no solution array given");
    // The order matters: require_pattern reads row_start and col_index, which this call has shown
    // to be present.
    require_value_arrays(operation, *matrix, complex_values);
    require_pattern(operation, *matrix, use_row_index);
}

void require_product_length(const char* operation, const Fem_Matrix* matrix, int n,
                            bool complex_values)
{
    if (matrix == nullptr)
        throw_bad_pattern(operation, "no matrix given");
    // Compares the length and the arrays' presence only. The row starts and column indices are not
    // walked here, and a product relies on them being in range.
    if (n != matrix->dim)
        throw_size_error(operation, "vector length", n, matrix->dim);
    require_value_arrays(operation, *matrix, complex_values);
}

double tightened_tolerance(double spread, double tolerance)
{
    // Each test sees the tau left by the one before, so the cuts add up. Spread 1000 takes 1e-6 to
    // 1e-7, 1e-8 and then 1e-9. A tolerance of 1e-8 fails the first two tests and is cut once,
    // also to 1e-9. A spread of exactly 150 changes nothing.
    double tau = tolerance;
    if (spread > 150.0 && tau > 1e-7)
        tau *= 0.1;
    if (spread > 250.0 && tau > 1e-8)
        tau *= 0.1;
    if (spread > 800.0)
        tau *= 0.1;
    return tau;
}

void send_progress(ISolverProgress* progress, const char* format, ...)
{
    // Without a progress object the message is dropped, not printed, unlike in announce.
    if (progress == nullptr)
        return;
    // Text beyond 255 characters is cut. The buffer lives only until this function returns.
    char buffer[kMessageBuffer] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    progress->setMessage(buffer);
}

void report_closing(bool print_lines, bool send_message, ISolverProgress* progress, int count,
                    double error)
{
    // The first format has no line end, so both calls together print one line.
    if (print_lines) {
        std::printf(kCountLine, count);
        std::printf(kErrorLine, error);
    }
    if (send_message)
        send_progress(progress, kClosingFormat, count, error);
}

int convergence_status(const char* solver, bool reached, int count, double error, double tolerance)
{
    // The caller decides whether the tolerance was reached; error and tolerance are only printed.
    // A miss is returned as a status and does not throw.
    if (reached)
        return 0;
    std::printf(kNotConvergedLine, solver, count, error, tolerance);
    return kNotConvergedStatus;
}

double signed_jacobi_factors(const Fem_Matrix& matrix, const char* warning_line, double* s,
                             double* row_factor)
{
    const int n = matrix.dim;
    // Returns before d[0] is read. A spread of 1 is below all limits in tightened_tolerance, so
    // the tolerance stays as it is.
    if (n == 0)
        return 1.0;
    const double* d = matrix.diagonal;
    double dmax = d[0], dmin = d[0];
    for (int i = 0; i < n; ++i) {
        double sign = 1.0;
        if (d[i] <= 0.0) {
            std::fputs(warning_line, stdout);
            sign = -1.0;
        }
        // Only the row factor carries the sign, so row factor times diagonal times s gives +1. For
        // d = -4, s is 0.5 and the row factor -0.5, and -0.5 * -4 * 0.5 = 1.
        s[i] = 1.0 / std::sqrt(std::fabs(d[i]));
        row_factor[i] = sign * s[i];
        dmax = std::max(dmax, d[i]);
        dmin = std::min(dmin, d[i]);
    }
    const double spread = dmax / dmin;
    std::printf(kSpreadLine, dmax, dmin, spread);
    return spread;
}

double complex_jacobi_factors(const Fem_Matrix& matrix, std::complex<double>* m)
{
    const int n = matrix.dim;
    if (n == 0)
        return 1.0;
    // Complex numbers have no order, so the spread is taken from the moduli.
    double dmax = std::abs(std::complex<double>(matrix.diagonal[0], matrix.diagonal2[0]));
    double dmin = dmax;
    for (int i = 0; i < n; ++i) {
        const std::complex<double> d(matrix.diagonal[i], matrix.diagonal2[i]);
        dmax = std::max(dmax, std::abs(d));
        dmin = std::min(dmin, std::abs(d));
        // One factor serves row and column, since m * m * d = 1. For d = 3 + 4i the root is 2 + i
        // and m is 0.4 - 0.2i.
        m[i] = 1.0 / std::sqrt(d);
    }
    const double spread = dmax / dmin;
    std::printf(kSpreadLine, dmax, dmin, spread);
    return spread;
}

bool scale_real_system(Fem_Matrix& matrix, const double* row_factor, const double* col_factor)
{
    bool any_rhs = false;
    for (int i = 0; i < matrix.dim; ++i) {
        const double ri = row_factor[i];
        // Set without computing, which holds only if the factors were made from this very
        // diagonal. The old values are overwritten. The scaled system's solution must be
        // multiplied by col_factor to give that of the original.
        matrix.diagonal[i] = 1.0;
        for (int k = matrix.row_start[i]; k < matrix.row_start[i + 1]; ++k)
            matrix.terms[k] *= ri * col_factor[matrix.col_index[k]];
        // Tested before scaling, so the result describes the right-hand side as given. False means
        // it is zero throughout, or that there are no rows.
        any_rhs = any_rhs || matrix.rhs[i] != 0.0;
        matrix.rhs[i] *= ri;
    }
    return any_rhs;
}

bool scale_complex_system(Fem_Matrix& matrix, const std::complex<double>* m)
{
    bool any_rhs = false;
    for (int i = 0; i < matrix.dim; ++i) {
        const std::complex<double> mi = m[i];
        matrix.diagonal[i] = 1.0;
        matrix.diagonal2[i] = 0.0;
        for (int k = matrix.row_start[i]; k < matrix.row_start[i + 1]; ++k) {
            // The same m on both sides keeps the matrix symmetric, so one stored triangle still
            // stands for both.
            const std::complex<double> a = mi * m[matrix.col_index[k]] *
                                           std::complex<double>(matrix.terms[k], matrix.terms2[k]);
            matrix.terms[k] = a.real();
            matrix.terms2[k] = a.imag();
        }
        // Both parts are read before either is written, because each scaled part depends on both.
        const std::complex<double> b(matrix.rhs[i], matrix.rhs2[i]);
        any_rhs = any_rhs || b.real() != 0.0 || b.imag() != 0.0;
        const std::complex<double> scaled = mi * b;
        matrix.rhs[i] = scaled.real();
        matrix.rhs2[i] = scaled.imag();
    }
    return any_rhs;
}

// Each stored entry (i, j) stands for a_ij and a_ji. In symmetric storage
// (j > i) y_i is complete once row i is done, since a row only adds to
// later entries; the fused inner product relies on that.
void sym_mat_vec(const Fem_Matrix& matrix, const double* x, double* y)
{
    sym_mat_vec_dot(matrix, x, y);
}

double sym_mat_vec_dot(const Fem_Matrix& matrix, const double* x, double* y)
{
    const int n = matrix.dim;
    const int* row_start = matrix.row_start;
    const int* col = matrix.col_index;
    const double* a = matrix.terms;
    const double* d = matrix.diagonal;
    // Entries of y receive additions before their own row is reached, so all must start at 0. This
    // also means x and y must not overlap.
    for (int i = 0; i < n; ++i)
        y[i] = 0.0;
    double xy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double xi = x[i];
        double yi = d[i] * xi;
        const int end = row_start[i + 1];
        for (int k = row_start[i]; k < end; ++k) {
            const int j = col[k];
            yi += a[k] * x[j];
            y[j] += a[k] * xi;
        }
        // Adds instead of assigning, because earlier rows have already put their share into y[i].
        // With diagonal 4, 3, off-diagonal 1 and x = (1, 2), y becomes (6, 7) and xy = 6 + 14 =
        // 20.
        y[i] += yi;
        xy += xi * y[i];
    }
    return xy;
}

void sym_mat_vec(const Fem_Matrix& matrix, const std::complex<double>* x, std::complex<double>* y)
{
    using cplx = std::complex<double>;
    const int n = matrix.dim;
    for (int i = 0; i < n; ++i)
        y[i] = 0.0;
    for (int i = 0; i < n; ++i) {
        const cplx xi = x[i];
        cplx yi = cplx(matrix.diagonal[i], matrix.diagonal2[i]) * xi;
        const int end = matrix.row_start[i + 1];
        for (int k = matrix.row_start[i]; k < end; ++k) {
            const int j = matrix.col_index[k];
            const cplx a(matrix.terms[k], matrix.terms2[k]);
            yi += a * x[j];
            // The mirrored entry uses a without conjugation: the matrix is taken as complex
            // symmetric, not Hermitian.
            y[j] += a * xi;
        }
        y[i] += yi;
    }
}

} // namespace corvex_detail
