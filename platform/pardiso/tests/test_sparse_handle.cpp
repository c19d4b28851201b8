// Sparse-matrix handles: y = alpha A x + beta y in both index bases, and the
// checks made when a handle is created.
#include "mkl_spblas.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// For a general matrix the product uses the stored entries as they are; fill mode and diagonal
// matter to the triangular and symmetric types.
const matrix_descr kGeneral{SPARSE_MATRIX_TYPE_GENERAL, SPARSE_FILL_MODE_UPPER,
                            SPARSE_DIAG_NON_UNIT};

// A = [[1 2 0] [0 3 0] [4 0 5]] in 0-based rows; A (1, 1, 1) = (3, 3, 9).
struct Matrix {
    // Row r runs from start[r] up to, but not including, start[r + 1]: row 0 has entries 0 and 1,
    // row 1 entry 2, row 2 entries 3 and 4.
    std::vector<int> start{0, 2, 3, 5};
    std::vector<int> col{0, 1, 1, 0, 2};
    std::vector<double> val{1, 2, 3, 4, 5};
};

TEST(SparseHandle, ProductMatchesTheDenseFormulaInBothBases)
{
    for (int base : {0, 1}) {
        SCOPED_TRACE(base);
        Matrix m;
        // Both index arrays move together, the values stay. In base 1 the starts {0, 2, 3, 5}
        // become {1, 3, 4, 6}.
        for (int& s : m.start)
            s += base;
        for (int& c : m.col)
            c += base;
        sparse_matrix_t a = nullptr;
        // The end of a row is the start of the next, so the same array shifted by one serves as
        // the row ends. The enumerators for the two bases have the values 0 and 1, which makes the
        // cast valid.
        ASSERT_EQ(mkl_sparse_d_create_csr(&a, static_cast<sparse_index_base_t>(base), 3, 3,
                                          m.start.data(), m.start.data() + 1, m.col.data(),
                                          m.val.data()),
                  SPARSE_STATUS_SUCCESS);
        const std::vector<double> x{1, 1, 1};
        // beta = 0 must not read y: NaN there may not leak into the result.
        std::vector<double> y(3, std::numeric_limits<double>::quiet_NaN());
        ASSERT_EQ(mkl_sparse_d_mv(SPARSE_OPERATION_NON_TRANSPOSE, 1.0, a, kGeneral, x.data(), 0.0,
                                  y.data()),
                  SPARSE_STATUS_SUCCESS);
        // Exact comparison works because small integers have no rounding, and it would also fail
        // on a NaN, which equals nothing.
        EXPECT_EQ(y, (std::vector<double>{3, 3, 9}));
        // y = 2 A x - y, exact in binary floating point.
        ASSERT_EQ(mkl_sparse_d_mv(SPARSE_OPERATION_NON_TRANSPOSE, 2.0, a, kGeneral, x.data(), -1.0,
                                  y.data()),
                  SPARSE_STATUS_SUCCESS);
        EXPECT_EQ(y, (std::vector<double>{3, 3, 9}));
        EXPECT_EQ(mkl_sparse_destroy(a), SPARSE_STATUS_SUCCESS);
    }
}

TEST(SparseHandle, CreationRefusesArraysThatWouldBeReadOutOfRange)
{
    Matrix m;
    sparse_matrix_t a = nullptr;
    std::vector<int> bad_col = m.col;
    // Columns of a 3-column matrix end at 2, so 3 is the first one outside. It sits in the last
    // entry, which a check has to reach.
    bad_col[4] = 3;
    EXPECT_EQ(mkl_sparse_d_create_csr(&a, SPARSE_INDEX_BASE_ZERO, 3, 3, m.start.data(),
                                      m.start.data() + 1, bad_col.data(), m.val.data()),
              SPARSE_STATUS_INVALID_VALUE);
    // A refused creation leaves the caller's handle null.
    EXPECT_EQ(a, nullptr);
    // Row 1 would start at 2 and end at 1, although the first and last values are those of the
    // valid array.
    std::vector<int> backwards{0, 2, 1, 5};
    EXPECT_EQ(mkl_sparse_d_create_csr(&a, SPARSE_INDEX_BASE_ZERO, 3, 3, backwards.data(),
                                      backwards.data() + 1, m.col.data(), m.val.data()),
              SPARSE_STATUS_INVALID_VALUE);
    EXPECT_EQ(mkl_sparse_d_create_csr(&a, SPARSE_INDEX_BASE_ONE, 3, 3, m.start.data(),
                                      m.start.data() + 1, m.col.data(), m.val.data()),
              SPARSE_STATUS_INVALID_VALUE); // 0-based arrays read as 1-based
    // The arrays are valid here; the row count of 0 is what gets refused.
    EXPECT_EQ(mkl_sparse_d_create_csr(&a, SPARSE_INDEX_BASE_ZERO, 0, 3, m.start.data(),
                                      m.start.data() + 1, m.col.data(), m.val.data()),
              SPARSE_STATUS_INVALID_VALUE);
    EXPECT_EQ(mkl_sparse_destroy(nullptr), SPARSE_STATUS_NOT_INITIALIZED);
}

TEST(SparseHandle, UnsupportedOperationsSaySo)
{
    Matrix m;
    sparse_matrix_t a = nullptr;
    ASSERT_EQ(mkl_sparse_d_create_csr(&a, SPARSE_INDEX_BASE_ZERO, 3, 3, m.start.data(),
                                      m.start.data() + 1, m.col.data(), m.val.data()),
              SPARSE_STATUS_SUCCESS);
    std::vector<double> x(3, 1.0), y(3, 0.0);
    // The matrix is square, so x and y have the right length for the transpose too, and the
    // refusal can only concern the operation.
    EXPECT_EQ(
        mkl_sparse_d_mv(SPARSE_OPERATION_TRANSPOSE, 1.0, a, kGeneral, x.data(), 0.0, y.data()),
        SPARSE_STATUS_NOT_SUPPORTED);
    // The same handle is refused once the descriptor calls it symmetric, so the descriptor is
    // checked at each product and not just at creation.
    const matrix_descr symmetric{SPARSE_MATRIX_TYPE_SYMMETRIC, SPARSE_FILL_MODE_UPPER,
                                 SPARSE_DIAG_NON_UNIT};
    EXPECT_EQ(
        mkl_sparse_d_mv(SPARSE_OPERATION_NON_TRANSPOSE, 1.0, a, symmetric, x.data(), 0.0, y.data()),
        SPARSE_STATUS_NOT_SUPPORTED);
    mkl_sparse_destroy(a);
}

} // namespace
