// Fem_Matrix products. Symmetric storage applies each stored upper entry
// a_ij to both triangles in one pass (y_i += a x_j, y_j += a x_i); full-row
// and coordinate products read the stored entries as they are. The loops
// are single passes over the contiguous pattern and value arrays and never
// allocate. A product over n < dim rows uses the leading n x n block.
#include "Fem_Matrix.h"

#include "detail/matrix_checks.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <complex>
#include <cstdio>

using corvex_detail::require_index;
using complex_t = std::complex<double>;

namespace {

// The console text carries an "Error: " prefix that the exception text lacks, so checked_block
// needs both strings.
constexpr const char* kBlockPrinted = "Error: The block is not upper triangle!";
constexpr const char* kBlockMessage = "The block is not upper triangle!";
constexpr int kBlockType = 21;
constexpr int kBlockCode = 1052004;

void require_rows(const char* operation, int n, int dim)
{
    // The limit is one past the largest row count, so n == dim, the whole matrix, is accepted.
    require_index(operation, "row count", n, dim + 1L);
}

// y = A x over the whole symmetric matrix (n = dim): no column test.
void symmetric_product(int n, const int* __restrict row_start, const int* __restrict col,
                       const double* __restrict diag, const double* __restrict values,
                       const double* __restrict x, double* __restrict y)
{
    // Row i adds to y[j] before row j is reached, so y must be zero from the start. x is read
    // after this fill, so x and y must not overlap.
    std::fill(y, y + n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double xi = x[i];
        double yi = diag[i] * xi;
        const int end = row_start[i + 1];
        for (int k = row_start[i]; k < end; ++k) {
            const int j = col[k];
            const double a = values[k];
            yi += a * x[j];
            y[j] += a * xi;
        }
        // Added, not assigned, because earlier rows may already have put mirrored terms here. With
        // diagonal (2, 3), one stored entry a_01 = 1 and x = (1, 2), row 0 leaves y = (4, 1), then
        // row 1 adds 6 to give (4, 7).
        y[i] += yi;
    }
}

// The leading n x n block: entries with a column >= n are skipped.
void symmetric_block_product(int n, const int* row_start, const int* col, const double* diag,
                             const double* values, const double* x, double* y)
{
    std::fill(y, y + n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double xi = x[i];
        double yi = diag[i] * xi;
        const int end = row_start[i + 1];
        for (int k = row_start[i]; k < end; ++k) {
            const int j = col[k];
            // Skipping drops both halves of the entry, since y[j] would also lie past the n values
            // set here. The scan goes on after a skip, so the columns of a row need not be sorted.
            if (j >= n)
                continue;
            yi += values[k] * x[j];
            y[j] += values[k] * xi;
        }
        y[i] += yi;
    }
}

// The value arrays are passed separately from the matrix, so the first and second value sets share
// one pattern and this one choice of loop.
void symmetric_leading(const Fem_Matrix& m, int n, const double* diag, const double* values,
                       const double* x, double* y)
{
    if (n == m.dim)
        symmetric_product(n, m.row_start, m.col_index, diag, values, x, y);
    else
        symmetric_block_product(n, m.row_start, m.col_index, diag, values, x, y);
}

// The diagonal array is not read here: a diagonal term counts only if it is stored among the
// values. Each row writes just its own y[i], so no clearing pass is needed.
void full_rows(const Fem_Matrix& m, int n, const double* values, const double* x, double* y)
{
    const int* row_start = m.row_start;
    const int* col = m.col_index;
    const bool whole = n == m.dim;
    for (int i = 0; i < n; ++i) {
        double yi = 0.0;
        const int end = row_start[i + 1];
        for (int k = row_start[i]; k < end; ++k)
            if (whole || col[k] < n)
                yi += values[k] * x[col[k]];
        y[i] = yi;
    }
}

// y[rows] += values x[cols] over the first count stored entries.
void coordinate(int dim, int count, const int* rows, const int* cols, const double* values,
                const double* x, double* y)
{
    // All dim entries are cleared even when count is 0, so y must hold dim values whatever the
    // count. Entries that repeat a position add up.
    std::fill(y, y + dim, 0.0);
    for (int k = 0; k < count; ++k)
        y[rows[k]] += values[k] * x[cols[k]];
}

void require_coordinate(const Fem_Matrix& m, const char* operation, int count)
{
    require_index(operation, "entry count", count, m.size + 1L);
    // With no entries to read the row array is never touched, so it may be absent when count is 0.
    if (count > 0 && m.row_index == nullptr)
        corvex_detail::throw_missing_array(operation, "row indices");
}

// Both ends of each range are inclusive and zero-based; r0 > r1 or c0 > c1 describes an empty
// block.
struct Block {
    int r0, r1, c0, c1;
    bool rows(int i) const { return r0 <= i && i <= r1; }
    bool cols(int j) const { return c0 <= j && j <= c1; }
};

// A block passes if neither its first nor its last column lies left of the matching row, so it may
// still straddle the diagonal: rows 0..2 with columns 1..3 pass although (2, 1) lies below it.
// This test comes first and applies to empty ranges too.
Block checked_block(const Fem_Matrix& m, const char* operation, int r0, int r1, int c0, int c1)
{
    if (c0 < r0 || c1 < r1) {
        std::printf("%s", kBlockPrinted);
        throw yExceptionLib(kBlockType, kBlockCode, "%s", kBlockMessage);
    }
    // Two checks cover four bounds: with r0 <= c0 and r1 <= c1 already known, r1 and c0 lie
    // between r0 and c1. Empty ranges skip them because no entry will be read.
    if (r0 <= r1 && c0 <= c1) {
        require_index(operation, "first row", r0, m.dim);
        require_index(operation, "last column", c1, m.dim);
    }
    return {r0, r1, c0, c1};
}

// y = B x (transpose false) or y = B^T x for B = A[r0..r1, c0..c1] of the
// full symmetric matrix. Since c0 >= r0, only rows r0..r1 hold entries of B.
void block_product(const Fem_Matrix& m, const Block& b, const double* diag, const double* values,
                   bool transpose, const double* x, double* y)
{
    const int out_count = transpose ? b.c1 - b.c0 + 1 : b.r1 - b.r0 + 1;
    // The output can have length while the other range is empty: rows 0..2 with columns 3..2 give
    // three zeros. Clearing therefore comes before the early return.
    if (out_count > 0)
        std::fill(y, y + out_count, 0.0);
    if (b.r0 > b.r1 || b.c0 > b.c1)
        return;
    // Adds a * x[col] to y[row] for the block entry (row, col), or its
    // transposed form.
    const auto add = [&](int row, int col, double a) {
        // x and y are numbered from the block's own first row and column, hence the offsets.
        if (transpose)
            y[col - b.c0] += a * x[row - b.r0];
        else
            y[row - b.r0] += a * x[col - b.c0];
    };
    // A block entry (p, q) below the diagonal is stored in row q, and r0 <= c0 <= q < p <= r1
    // keeps that row inside this loop.
    for (int i = b.r0; i <= b.r1; ++i) {
        if (b.cols(i))
            add(i, i, diag[i]);
        const int end = m.row_start[i + 1];
        for (int k = m.row_start[i]; k < end; ++k) {
            const int j = m.col_index[k];
            if (b.cols(j))
                add(i, j, values[k]);
            // Not an alternative to the test above, as one stored entry can serve twice. For rows
            // 0..2 and columns 1..3, stored (1, 2) is used as (1, 2) and as (2, 1), while (0, 1)
            // is used once because column 0 is outside.
            if (b.rows(j) && b.cols(i))
                add(j, i, values[k]);
        }
    }
}

// For symmetric products, which read the diagonal apart from the off-diagonal terms and so need
// both arrays.
void require_second(const Fem_Matrix& m, const char* operation)
{
    if (m.diagonal2 == nullptr || m.terms2 == nullptr)
        corvex_detail::throw_missing_array(operation, "second value set");
}

} // namespace

void Fem_Matrix::mat_vec(int n, const double* x, double* y)
{
    require_rows("Fem_Matrix::mat_vec", n, dim);
    symmetric_leading(*this, n, diagonal, terms, x, y);
}

void Fem_Matrix::mat2_vec(int n, const double* x, double* y)
{
    constexpr const char* op = "Fem_Matrix::mat2_vec";
    require_rows(op, n, dim);
    require_second(*this, op);
    symmetric_leading(*this, n, diagonal2, terms2, x, y);
}

// The first value set supplies the real parts and the second the imaginary parts, so both must
// exist. The column test runs for every n, including n == dim.
void Fem_Matrix::mat_vec(int n, const complex_t* x, complex_t* y)
{
    constexpr const char* op = "Fem_Matrix::mat_vec";
    require_rows(op, n, dim);
    require_second(*this, op);
    std::fill(y, y + n, complex_t(0.0, 0.0));
    for (int i = 0; i < n; ++i) {
        const complex_t xi = x[i];
        complex_t yi = complex_t(diagonal[i], diagonal2[i]) * xi;
        const int end = row_start[i + 1];
        for (int k = row_start[i]; k < end; ++k) {
            const int j = col_index[k];
            if (j >= n)
                continue;
            const complex_t a(terms[k], terms2[k]);
            yi += a * x[j];
            // The mirrored entry is the same a, not its conjugate: the matrix is complex
            // symmetric, not Hermitian.
            y[j] += a * xi;
        }
        y[i] += yi;
    }
}

void Fem_Matrix::mat_vec_nosym(int n, const double* x, double* y)
{
    require_rows("Fem_Matrix::mat_vec_nosym", n, dim);
    full_rows(*this, n, terms, x, y);
}

void Fem_Matrix::mat2_vec_nosym(int n, const double* x, double* y)
{
    constexpr const char* op = "Fem_Matrix::mat2_vec_nosym";
    require_rows(op, n, dim);
    // Only terms2 is required, since full_rows never reads a diagonal array.
    if (terms2 == nullptr)
        corvex_detail::throw_missing_array(op, "second value set");
    full_rows(*this, n, terms2, x, y);
}

void Fem_Matrix::mat_vec_COO(int count, const double* x, double* y)
{
    require_coordinate(*this, "Fem_Matrix::mat_vec_COO", count);
    coordinate(dim, count, row_index, col_index, terms, x, y);
}

void Fem_Matrix::mat2_vec_COO(int count, const double* x, double* y)
{
    constexpr const char* op = "Fem_Matrix::mat2_vec_COO";
    require_coordinate(*this, op, count);
    if (count > 0 && terms2 == nullptr)
        corvex_detail::throw_missing_array(op, "second value set");
    coordinate(dim, count, row_index, col_index, terms2, x, y);
}

void Fem_Matrix::mat_tvec_COO(int count, const double* x, double* y)
{
    require_coordinate(*this, "Fem_Matrix::mat_tvec_COO", count);
    // Exchanging the index arrays gives the transpose: an entry 5 at (0, 2) adds 5 x[0] to y[2].
    coordinate(dim, count, col_index, row_index, terms, x, y);
}

void Fem_Matrix::mat_vec_COO_complex(const complex_t* x, complex_t* y)
{
    constexpr const char* op = "Fem_Matrix::mat_vec_COO_complex";
    // This product takes no count and always runs over all size entries; the call still catches a
    // missing row array.
    require_coordinate(*this, op, size);
    if (size > 0 && terms2 == nullptr)
        corvex_detail::throw_missing_array(op, "second value set");
    std::fill(y, y + dim, complex_t(0.0, 0.0));
    for (int k = 0; k < size; ++k)
        y[row_index[k]] += complex_t(terms[k], terms2[k]) * x[col_index[k]];
}

// x holds c1 - c0 + 1 values, starting with the one for column c0, and y receives r1 - r0 + 1
// values, starting with row r0.
void Fem_Matrix::submat_vec(int r0, int r1, int c0, int c1, const double* x, double* y)
{
    const Block b = checked_block(*this, "Fem_Matrix::submat_vec", r0, r1, c0, c1);
    block_product(*this, b, diagonal, terms, false, x, y);
}

// The pointer y is passed by reference but not reassigned: the caller supplies the array, and only
// its contents change.
void Fem_Matrix::submat_vec2(int r0, int r1, int c0, int c1, const double* x, double*& y)
{
    constexpr const char* op = "Fem_Matrix::submat_vec2";
    const Block b = checked_block(*this, op, r0, r1, c0, c1);
    require_second(*this, op);
    block_product(*this, b, diagonal2, terms2, false, x, y);
}

// The lengths swap against submat_vec: x runs over rows r0..r1 and y over columns c0..c1.
void Fem_Matrix::subvec_mat(int r0, int r1, int c0, int c1, const double* x, double* y)
{
    const Block b = checked_block(*this, "Fem_Matrix::subvec_mat", r0, r1, c0, c1);
    block_product(*this, b, diagonal, terms, true, x, y);
}

void Fem_Matrix::subvec_mat2(int r0, int r1, int c0, int c1, const double* x, double* y)
{
    constexpr const char* op = "Fem_Matrix::subvec_mat2";
    const Block b = checked_block(*this, op, r0, r1, c0, c1);
    // The second value set is required even for an empty block, and a bad block is reported before
    // a missing set.
    require_second(*this, op);
    block_product(*this, b, diagonal2, terms2, true, x, y);
}
