// Fem_Matrix construction, sizing, release, the sum and the consuming
// assignment.
#include "matrix_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace matrix_fixture;

// Follows the arrays of Fem_Matrix through allocation, replacement, sharing, copying, addition and
// release. The pattern with the first value set, the second set and the third set are separate
// groups of raw pointers, and the tests check which group each call allocates, zeroes, nulls or
// leaves alone. The pattern has to come first, because later sets are checked against its sizes.
// Refused calls are also checked for leaving the matrix as it was.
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
    // The row starts number dim + 1, since the last one closes the final row; hence the inclusive
    // bound.
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(m.row_start[i], 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m.terms[k] + m.col_index[k], 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.diagonal[i] + m.rhs[i], 0.0);

    // The extra sets repeat the sizes 3 and 4 given to initiation, as anything else is refused.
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

    // Adding a coordinate second set to a matrix begun with initiation gives a mixed state: coo is
    // set while symmetric stays true.
    Fem_Matrix s;
    MatrixGuard guard_s{s};
    s.initiation(2, 3);
    s.initiation2_COO(2, 3);
    EXPECT_TRUE(s.coo);
    EXPECT_TRUE(s.symmetric); // the second-set form leaves symmetric alone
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
    // Each case differs from the sizes (3, 4) in one number only, so the order and the entry count
    // are each shown to be checked.
    const Case cases[] = {{"initiation2 dim+1", &Fem_Matrix::initiation2, 4, 4},
                          {"initiation2_COO size-1", &Fem_Matrix::initiation2_COO, 3, 3},
                          {"initiation3 dim-1", &Fem_Matrix::initiation3, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        const yExceptionLib e = thrown_by([&] { (m.*c.init)(c.n, c.nnz); }, &printed);
        EXPECT_EQ(printed, " Error: non compatible matrix dimension and size.\n");
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052003);
        EXPECT_EQ(e.message, "Error: non compatible matrix dimension and size.");
    }
    // The refusal comes before any change: no arrays were allocated, and coo, which a successful
    // initiation2_COO sets, is still false.
    EXPECT_EQ(m.terms2, nullptr);
    EXPECT_EQ(m.terms3, nullptr);
    EXPECT_FALSE(m.coo);
}

TEST(FemMatrixStorage, NegativeSizesAreRefusedBeforeAllocation)
{
    Fem_Matrix m;
    // The null row_start afterwards shows that nothing was allocated, so this matrix needs no
    // release.
    const yExceptionLib e = thrown_by([&] { m.initiation(-1, 2); });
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
    // This call releases the pattern and the first set only; the other two sets have their own
    // clear calls below.
    m.matrix_clear();
    EXPECT_EQ(m.row_start, nullptr);
    EXPECT_EQ(m.row_index, nullptr);
    EXPECT_EQ(m.rhs, nullptr);
    EXPECT_NE(m.terms2, nullptr);
    // The sizes outlive the arrays, so after a clear only the pointers tell whether storage
    // exists.
    EXPECT_EQ(m.dim, 2);
    EXPECT_EQ(m.size, 3);
    m.matrix2_clear();
    m.matrix3_clear();
    EXPECT_EQ(m.terms2, nullptr);
    EXPECT_EQ(m.rhs3, nullptr);
    m.matrix_clear(); // harmless a second time
}

TEST(FemMatrixStorage, ValueSetsCanBeReplacedOnTheSamePattern)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation(2, 1);
    // The row starts become 0, 1, 1: a single entry in row 0, at column 1, and an empty row 1.
    m.row_start[1] = 1;
    m.row_start[2] = 1;
    m.col_index[0] = 1;
    m.matrix_clear_value();
    EXPECT_EQ(m.terms, nullptr);
    testing::internal::CaptureStdout();
    // The values are allocated again for the pattern that was kept; since its sizes agree, nothing
    // is printed.
    m.initiation_value(2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(m.terms, nullptr);
    EXPECT_EQ(m.row_start[1], 1);

    // Without a pattern the call prints a complaint but does not throw, so a caller cannot rely on
    // an exception here.
    Fem_Matrix bare;
    MatrixGuard guard_bare{bare};
    testing::internal::CaptureStdout();
    bare.initiation_value(2, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: The matrix structure is wrong!\n");
    EXPECT_NE(bare.terms, nullptr); // allocated all the same
}

TEST(FemMatrixStorage, CallerOwnedRightHandSideIsForgottenNotReleased)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation_COO(2, 2);
    // The flag is true because the right-hand side still belongs to the matrix at this point.
    m.matrix_clear_value_COO(true);
    std::vector<double> own_rhs = {1.0, 2.0};
    // With false no right-hand side is allocated, which leaves the pointer free for the caller's
    // array.
    m.initiation_value_COO(2, 2, false);
    EXPECT_EQ(m.rhs, nullptr);
    m.rhs = own_rhs.data();
    // The flag must be false while rhs points into the vector, whose memory must not be deleted by
    // the matrix. The pointer also has to be dropped in time: own_rhs is destroyed before the
    // guard.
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
    // The view holds the same addresses as m and has no guard of its own, because releasing
    // through both would free the arrays twice. It must not be used after m is cleared.
    const Fem_Matrix view(&m);
    EXPECT_EQ(view.row_start, m.row_start);
    EXPECT_EQ(view.row_index, m.row_index);
    EXPECT_EQ(view.terms, m.terms);
    EXPECT_EQ(view.terms2, nullptr);
    EXPECT_TRUE(view.coo);
    EXPECT_EQ(view.size, 2);
}

TEST(FemMatrixStorage, ReevaluationZeroesValuesAndKeepsPattern)
{
    // The flag affects the right-hand side alone; terms and diagonal are zeroed either way.
    for (const bool clear_rhs : {false, true}) {
        Fem_Matrix m;
        MatrixGuard guard{m};
        make_symmetric(m);
        m.matrix_reevaluation(clear_rhs);
        for (int i = 0; i < kN; ++i) {
            EXPECT_EQ(m.diagonal[i], 0.0);
            EXPECT_EQ(m.rhs[i], clear_rhs ? 0.0 : kSymRhs[i]);
        }
        for (int k = 0; k < m.size; ++k)
            EXPECT_EQ(m.terms[k], 0.0);
        // Four stored entries, the second of them at column 3, are the fixture's pattern
        // unchanged.
        EXPECT_EQ(m.row_start[kN], 4);
        EXPECT_EQ(m.col_index[1], 3);
    }
}

TEST(FemMatrixStorage, DuplicateCopiesIntoArraysOfTheSameSizes)
{
    Fem_Matrix src;
    MatrixGuard guard_src{src};
    make_coordinate(src, true);
    Fem_Matrix dst;
    MatrixGuard guard_dst{dst};
    // The target is allocated beforehand with the source's order and entry count, as duplicate
    // fills existing arrays.
    dst.initiation_COO(kN, 9);
    dst.duplicate(&src);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j)
            EXPECT_EQ(dst.get_mat_value(i, j), kUns[i][j]);
    EXPECT_EQ(dst.row_index[8], 3);
    EXPECT_EQ(dst.terms2, nullptr); // the second set is not copied

    // The order agrees but 4 entries cannot take 9, so the copy is refused.
    Fem_Matrix small;
    MatrixGuard guard_small{small};
    small.initiation(kN, 4);
    EXPECT_EQ(thrown_by([&] { small.duplicate(&src); }).code, 1052003);
}

// C = A + B: the sum is a heap matrix that the assignment consumes.
TEST(FemMatrixStorage, SumAssignedConsumesTheTemporary)
{
    for (const bool coordinate : {false, true}) {
        SCOPED_TRACE(coordinate ? "coordinate" : "symmetric");
        Fem_Matrix a, b, c;
        MatrixGuard ga{a}, gb{b}, gc{c};
        if (coordinate) {
            make_coordinate(a, true);
            make_coordinate(b, true);
        } else {
            make_symmetric(a, true);
            make_symmetric(b, true);
            // Only one operand gets a third set, and the sum is expected to have none.
            b.initiation3(kN, 4);
        }
        // The target starts with other sizes, so its old arrays cannot be reused for the result.
        c.initiation(2, 1); // released by the assignment
        c = a + b;
        const Dense& ref = coordinate ? kUns : kSym;
        const Dense& ref2 = coordinate ? kUns2 : kSym2;
        EXPECT_EQ(c.dim, kN);
        EXPECT_EQ(c.coo, coordinate);
        EXPECT_EQ(c.symmetric, !coordinate);
        EXPECT_EQ(c.terms3, nullptr);
        for (int i = 0; i < kN; ++i) {
            // Both operands are built alike, so every sum is twice the value in a.
            EXPECT_EQ(c.diagonal[i], 2 * a.diagonal[i]);
            EXPECT_EQ(c.rhs[i], 2 * a.rhs[i]);
            // Symmetric storage is read above the diagonal only, because lookups below it give
            // zero.
            for (int j = coordinate ? 0 : i + 1; j < kN; ++j) {
                EXPECT_EQ(c.get_mat_value(i, j), 2 * ref[i][j]) << i << ", " << j;
                EXPECT_EQ(c.get_mat_value2(i, j), 2 * ref2[i][j]) << i << ", " << j;
            }
        }
        // The result has arrays of its own, so releasing a and c separately does not free anything
        // twice.
        EXPECT_NE(c.terms, a.terms);
        if (coordinate) {
            EXPECT_EQ(c.row_index[8], 3);
        }
    }
}

TEST(FemMatrixStorage, AssignmentIntoAClearedMatrixReleasesNothingTwice)
{
    Fem_Matrix a, c;
    MatrixGuard ga{a}, gc{c};
    make_symmetric(a);
    c.initiation(kN, 4);
    // The target now has null pointers but still reports order and entry count 4, and the
    // assignment has to cope with that.
    c.matrix_clear();
    c = a + a;
    EXPECT_EQ(c.get_mat_value(0, 3), 2 * kSym[0][3]);
    EXPECT_EQ(c.terms2, nullptr); // no second set when an operand lacks one
    Fem_Matrix& same = c;
    // Assignment normally consumes its right-hand side, so without a check for the same object it
    // would release the matrix it is meant to keep.
    c = same; // self-assignment keeps the matrix
    EXPECT_EQ(c.diagonal[1], 2 * kSym[1][1]);
}

TEST(FemMatrixStorage, SumOfDifferentStructuresThrowsWithoutPrinting)
{
    Fem_Matrix a;
    MatrixGuard ga{a};
    make_symmetric(a);
    struct Case {
        const char* name;
        void (*change)(Fem_Matrix&);
    };
    // Each change alters one field after two equal matrices were built, so each of the four
    // comparisons is tested alone.
    const Case cases[] = {{"coo", [](Fem_Matrix& m) { m.coo = true; }},
                          {"symmetric", [](Fem_Matrix& m) { m.symmetric = false; }},
                          {"size", [](Fem_Matrix& m) { --m.size; }},
                          {"dim", [](Fem_Matrix& m) { --m.dim; }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fem_Matrix b;
        MatrixGuard gb{b};
        make_symmetric(b);
        c.change(b);
        std::string printed;
        const yExceptionLib e = thrown_by([&] { a + b; }, &printed);
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 1052003);
        EXPECT_EQ(e.message, "Error: matrices have different structures and can not be added.");
        // Unlike the size errors of the initiation calls, this one is reported through the
        // exception only.
        EXPECT_EQ(printed, "");
    }
}

} // namespace
