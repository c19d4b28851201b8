// Sparse-matrix handles over the caller's compressed rows. The handle keeps
// pointers only; the arrays are checked once at creation so that every later
// product stays within them.
#include "mkl_spblas.h"

#include <new>

// Multiplies a compressed-row matrix by a vector through an opaque handle. Creation validates the
// index arrays and records their base, the product walks the rows using that base, and destruction
// frees the handle alone. Values changed by the caller between products take effect in the next
// one. Row bounds and columns must stay within the checked ranges, because the product does not
// test them again.
struct sparse_matrix {
    int base; // 0 or 1: subtracted from every stored index
    int rows;
    int cols;
    const int* rows_start;
    const int* rows_end;
    const int* col_indx;
    const double* values;
};

namespace {

// Columns may be unsorted or repeated, since the product just adds the terms. The array lengths
// are not known here, so col_indx and values must reach the largest row end.
bool rows_are_consistent(int base, int rows, int cols, const int* rows_start, const int* rows_end,
                         const int* col_indx)
{
    for (int i = 0; i < rows; ++i) {
        const int first = rows_start[i] - base;
        const int end = rows_end[i] - base;
        // With base 1, start 1 and end 3 give positions 0 and 1; equal bounds are an empty row.
        if (first < 0 || end < first)
            return false;
        for (int k = first; k < end; ++k) {
            const int col = col_indx[k] - base;
            if (col < 0 || col >= cols)
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" sparse_status_t mkl_sparse_d_create_csr(sparse_matrix_t* A, sparse_index_base_t indexing,
                                                   MKL_INT rows, MKL_INT cols, MKL_INT* rows_start,
                                                   MKL_INT* rows_end, MKL_INT* col_indx,
                                                   double* values)
{
    // The handle is nulled right after this check, so a failed creation leaves a null that the
    // other calls reject.
    if (A == nullptr)
        return SPARSE_STATUS_INVALID_VALUE;
    *A = nullptr;
    if (indexing != SPARSE_INDEX_BASE_ZERO && indexing != SPARSE_INDEX_BASE_ONE)
        return SPARSE_STATUS_INVALID_VALUE;
    if (rows <= 0 || cols <= 0 || rows_start == nullptr || rows_end == nullptr ||
        col_indx == nullptr || values == nullptr)
        return SPARSE_STATUS_INVALID_VALUE;
    const int base = indexing == SPARSE_INDEX_BASE_ONE ? 1 : 0;
    // Runs after the null and size checks because it dereferences the arrays.
    if (!rows_are_consistent(base, rows, cols, rows_start, rows_end, col_indx))
        return SPARSE_STATUS_INVALID_VALUE;
    *A = new (std::nothrow) sparse_matrix{base, rows, cols, rows_start, rows_end, col_indx, values};
    // The non-throwing new keeps an exception from crossing the C interface.
    return *A != nullptr ? SPARSE_STATUS_SUCCESS : SPARSE_STATUS_ALLOC_FAILED;
}

extern "C" sparse_status_t mkl_sparse_d_mv(sparse_operation_t operation, double alpha,
                                           sparse_matrix_t A, struct matrix_descr descr,
                                           const double* x, double beta, double* y)
{
    if (A == nullptr)
        return SPARSE_STATUS_NOT_INITIALIZED;
    if (x == nullptr || y == nullptr)
        return SPARSE_STATUS_INVALID_VALUE;
    if (operation != SPARSE_OPERATION_NON_TRANSPOSE || descr.type != SPARSE_MATRIX_TYPE_GENERAL)
        return SPARSE_STATUS_NOT_SUPPORTED;
    const int base = A->base;
    const int* col = A->col_indx;
    const double* val = A->values;
    for (int i = 0; i < A->rows; ++i) {
        const int end = A->rows_end[i] - base;
        double sum = 0.0;
        for (int k = A->rows_start[i] - base; k < end; ++k)
            sum += val[k] * x[col[k] - base];
        // y[i] is written while later rows still read x, so x and y must not overlap. A zero beta
        // skips the old y[i], since 0 times NaN would still be NaN. With alpha 2, sum 4, beta 0.5
        // and y[i] 4 the result is 10.
        y[i] = beta == 0.0 ? alpha * sum : alpha * sum + beta * y[i];
    }
    return SPARSE_STATUS_SUCCESS;
}

extern "C" sparse_status_t mkl_sparse_destroy(sparse_matrix_t A)
{
    if (A == nullptr)
        return SPARSE_STATUS_NOT_INITIALIZED;
    // The caller's arrays are untouched; its copies of the handle dangle from here on.
    delete A;
    return SPARSE_STATUS_SUCCESS;
}
