// Sparse-matrix handles of the sparse BLAS interface: a handle over the
// caller's compressed-row arrays (not copied; they must outlive the handle),
// the product y = alpha A x + beta y, and release. General matrices and the
// non-transposed product only.
#pragma once

#include "mkl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SPARSE_STATUS_SUCCESS = 0,
    SPARSE_STATUS_NOT_INITIALIZED = 1,
    SPARSE_STATUS_ALLOC_FAILED = 2,
    SPARSE_STATUS_INVALID_VALUE = 3,
    SPARSE_STATUS_EXECUTION_FAILED = 4,
    SPARSE_STATUS_INTERNAL_ERROR = 5,
    SPARSE_STATUS_NOT_SUPPORTED = 6
} sparse_status_t;

typedef enum { SPARSE_INDEX_BASE_ZERO = 0, SPARSE_INDEX_BASE_ONE = 1 } sparse_index_base_t;

typedef enum {
    SPARSE_OPERATION_NON_TRANSPOSE = 10,
    SPARSE_OPERATION_TRANSPOSE = 11,
    SPARSE_OPERATION_CONJUGATE_TRANSPOSE = 12
} sparse_operation_t;

typedef enum {
    SPARSE_MATRIX_TYPE_GENERAL = 20,
    SPARSE_MATRIX_TYPE_SYMMETRIC = 21,
    SPARSE_MATRIX_TYPE_HERMITIAN = 22,
    SPARSE_MATRIX_TYPE_TRIANGULAR = 23,
    SPARSE_MATRIX_TYPE_DIAGONAL = 24
} sparse_matrix_type_t;

typedef enum {
    SPARSE_FILL_MODE_LOWER = 40,
    SPARSE_FILL_MODE_UPPER = 41,
    SPARSE_FILL_MODE_FULL = 42
} sparse_fill_mode_t;

typedef enum { SPARSE_DIAG_NON_UNIT = 50, SPARSE_DIAG_UNIT = 51 } sparse_diag_type_t;

struct matrix_descr {
    sparse_matrix_type_t type;
    sparse_fill_mode_t mode; // read for symmetric and triangular types only
    sparse_diag_type_t diag;
};

struct sparse_matrix;
typedef struct sparse_matrix* sparse_matrix_t;

// Row i holds positions rows_start[i] .. rows_end[i] - 1 (in the chosen base)
// of col_indx and values. Checks the arrays once: INVALID_VALUE on a null
// pointer, a non-positive size, a row end before its start or a column out
// of range.
sparse_status_t mkl_sparse_d_create_csr(sparse_matrix_t* A, sparse_index_base_t indexing,
                                        MKL_INT rows, MKL_INT cols, MKL_INT* rows_start,
                                        MKL_INT* rows_end, MKL_INT* col_indx, double* values);

// y = alpha op(A) x + beta y; y is not read when beta is 0.
sparse_status_t mkl_sparse_d_mv(sparse_operation_t operation, double alpha, sparse_matrix_t A,
                                struct matrix_descr descr, const double* x, double beta, double* y);

sparse_status_t mkl_sparse_destroy(sparse_matrix_t A);

#ifdef __cplusplus
}
#endif
