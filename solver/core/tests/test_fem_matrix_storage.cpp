// Fem_Matrix construction, sizing, release, the sum and the consuming
// assignment.
#include "Fem_Matrix.h"
#include "yExceptionLib.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs f and returns the yExceptionLib it throws (type and code -1 if none).
template <class F> yExceptionLib thrown_by(F f)
{
    try {
        f();
    } catch (const yExceptionLib& e) {
        return e;
    }
    return yExceptionLib(-1, -1, "nothing thrown");
}

// Releases every set of a test matrix (the destructor releases nothing).
struct MatrixGuard {
    Fem_Matrix& m;
    ~MatrixGuard()
    {
        m.matrix3_clear();
        m.matrix2_clear();
        m.matrix_clear();
    }
};

TEST(FemMatrixStorage, DefaultIsEmptySymmetricStorage)
{
    const Fem_Matrix m;
    EXPECT_EQ(m.row_start, nullptr);
    EXPECT_EQ(m.terms, nullptr);
    EXPECT_EQ(m.terms3, nullptr);
    EXPECT_EQ(m.dim, 0);
    EXPECT_EQ(m.size, 0);
    EXPECT_FALSE(m.coo);
    EXPECT_TRUE(m.symmetric);
}

TEST(FemMatrixStorage, InitiationAllocatesZeroedArraysAndKeepsFlags)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation(3, 4);
    EXPECT_EQ(m.dim, 3);
    EXPECT_EQ(m.size, 4);
    EXPECT_EQ(m.row_index, nullptr);
    EXPECT_TRUE(m.symmetric);
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(m.row_start[i], 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.terms[k] + m.col_index[k], 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.diagonal[i] + m.rhs[i], 0.0);

    m.initiation2(3, 4);
    m.initiation3(3, 4);
    ASSERT_NE(m.terms2, nullptr);
    ASSERT_NE(m.rhs3, nullptr);
    EXPECT_EQ(m.diagonal3[2], 0.0);
}

TEST(FemMatrixStorage, CoordinateInitiationSwitchesFlags)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation_COO(2, 3);
    ASSERT_NE(m.row_index, nullptr);
    EXPECT_TRUE(m.coo);
    EXPECT_FALSE(m.symmetric);

    Fem_Matrix s;
    MatrixGuard guard_s{s};
    s.initiation(2, 3);
    s.initiation2_COO(2, 3);
    EXPECT_TRUE(s.coo);
    EXPECT_TRUE(s.symmetric);  // the second-set form leaves symmetric alone
}

TEST(FemMatrixStorage, SecondAndThirdSetsRequireMatchingSizes)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation(3, 4);
    struct Case {
        const char* name;
        void (Fem_Matrix::*init)(int, int);
        int n, nnz;
    };
    const Case cases[] = {{"initiation2 dim+1", &Fem_Matrix::initiation2, 4, 4},
                          {"initiation2_COO size-1", &Fem_Matrix::initiation2_COO, 3, 3},
                          {"initiation3 dim-1", &Fem_Matrix::initiation3, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const yExceptionLib e = thrown_by([&] { (m.*c.init)(c.n, c.nnz); });
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  " Error: non compatible matrix dimension and size.\n");
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052003);
        EXPECT_EQ(e.message, "Error: non compatible matrix dimension and size.");
    }
    EXPECT_EQ(m.terms2, nullptr);
    EXPECT_EQ(m.terms3, nullptr);
    EXPECT_FALSE(m.coo);
}

TEST(FemMatrixStorage, NegativeSizesAreRefusedBeforeAllocation)
{
    Fem_Matrix m;
    testing::internal::CaptureStdout();
    const yExceptionLib e = thrown_by([&] { m.initiation(-1, 2); });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.type, 3);
    EXPECT_EQ(e.code, 1050031);
    EXPECT_EQ(m.row_start, nullptr);
}

TEST(FemMatrixStorage, ClearNullsPointersButKeepsSizes)
{
    Fem_Matrix m;
    m.initiation_COO(2, 3);
    m.initiation2(2, 3);
    m.initiation3(2, 3);
    m.matrix_clear();
    EXPECT_EQ(m.row_start, nullptr);
    EXPECT_EQ(m.row_index, nullptr);
    EXPECT_EQ(m.rhs, nullptr);
    EXPECT_NE(m.terms2, nullptr);
    EXPECT_EQ(m.dim, 2);
    EXPECT_EQ(m.size, 3);
    m.matrix2_clear();
    m.matrix3_clear();
    EXPECT_EQ(m.terms2, nullptr);
    EXPECT_EQ(m.rhs3, nullptr);
    m.matrix_clear();  // harmless a second time
}

TEST(FemMatrixStorage, ValueSetsCanBeReplacedOnTheSamePattern)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation(2, 1);
    m.row_start[1] = 1;
    m.row_start[2] = 1;
    m.col_index[0] = 1;
    m.matrix_clear_value();
    EXPECT_EQ(m.terms, nullptr);
    testing::internal::CaptureStdout();
    m.initiation_value(2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(m.terms, nullptr);
    EXPECT_EQ(m.row_start[1], 1);

    Fem_Matrix bare;
    MatrixGuard guard_bare{bare};
    testing::internal::CaptureStdout();
    bare.initiation_value(2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: The matrix structure is wrong!\n");
    EXPECT_NE(bare.terms, nullptr);  // allocated all the same
}

TEST(FemMatrixStorage, CallerOwnedRightHandSideIsForgottenNotReleased)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation_COO(2, 2);
    m.matrix_clear_value_COO(true);
    std::vector<double> own_rhs = {1.0, 2.0};
    m.initiation_value_COO(2, 2, false);
    EXPECT_EQ(m.rhs, nullptr);
    m.rhs = own_rhs.data();
    m.matrix_clear_value_COO(false);
    EXPECT_EQ(m.rhs, nullptr);
    EXPECT_EQ(own_rhs[1], 2.0);
}

TEST(FemMatrixStorage, PointerCopySharesPatternAndFirstSetOnly)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation_COO(2, 2);
    m.initiation2(2, 2);
    const Fem_Matrix view(&m);
    EXPECT_EQ(view.row_start, m.row_start);
    EXPECT_EQ(view.row_index, m.row_index);
    EXPECT_EQ(view.terms, m.terms);
    EXPECT_EQ(view.terms2, nullptr);
    EXPECT_TRUE(view.coo);
    EXPECT_EQ(view.size, 2);
}

}  // namespace
