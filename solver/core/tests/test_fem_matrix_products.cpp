// Fem_Matrix stores and products on the shared fixture, against dense
// references: symmetric storage, coordinate storage (full rows) and the
// complex pair of sets. All entries are small integers or halves, so the
// products are exact in double precision and compared with EXPECT_EQ ...
// except where a tolerance is stated.
#include "matrix_fixture.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>
#include <string>

namespace {

using namespace matrix_fixture;
using cd = std::complex<double>;

// Checks the stores, lookups and products of Fem_Matrix against dense arrays that ignore the
// sparse pattern. The store tests write single entries and then read terms, diagonals, right-hand
// sides and row labels directly, while the product tests compare with sums formed by
// dense_product, dense_block or loops in the test itself. Refused calls run through thrown_by,
// which hands back the exception and, on request, the printed text. A second value set exists only
// where the test requests it, and the mat2 and complex products need it.
Vec dense_product(const Dense& a, const Vec& x, bool transpose = false)
{
    Vec y{};
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j)
            y[i] += (transpose ? a[j][i] : a[i][j]) * x[j];
    return y;
}

TEST(FemMatrixStores, SymmetricAssemblyKeepsUpperPatternOnly)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    // The diagonal lives in its own array, so it is read directly here and get_mat_value is used
    // only for off-diagonal pairs.
    make_symmetric(m);
    for (int i = 0; i < kN; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.diagonal[i], kSym[i][i]);
        for (int j = i + 1; j < kN; ++j)
            EXPECT_EQ(m.get_mat_value(i, j), kSym[i][j]);
        // The lookup does not mirror its indices: (2, 1) gives 0.0 although the dense reference
        // holds 3 there, so a caller has to ask for (1, 2).
        for (int j = 0; j < i; ++j) // never swapped, never stored below
            EXPECT_EQ(m.get_mat_value(i, j), 0.0);
        EXPECT_EQ(m.rhs[i], kSymRhs[i]); // free columns leave rhs alone
    }
    // (0, 2) is outside the pattern: the store is dropped silently.
    m.mat_store(0, 2, 9.0, 1.0);
    // Reading a pair outside the pattern gives 0.0 without an exception; only a row outside the
    // matrix raises one.
    EXPECT_EQ(m.get_mat_value(0, 2), 0.0);
}

// Prescribed column (j < 0): only the right-hand side changes, by -a v; the
// third set also subtracts a v for free columns.
TEST(FemMatrixStores, RightHandSideEffectsOfTheThreeSets)
{
    // Pointers to members let one loop body drive the three value sets, each with its own store
    // method, right-hand side and terms.
    struct Case {
        const char* name;
        void (Fem_Matrix::*store)(int, int, double, double);
        double* Fem_Matrix::*rhs;
        double* Fem_Matrix::*terms;
        int j;
        double rhs_change;
        double term_change; // at stored position 2, (1, 2)
    };
    // Each case stores a = 2 with v = 3 in row 1, so -6 is -(2 * 3) and a term change of 2 is a
    // itself. In the last case column 0 is free but not stored in row 1: the term is dropped, yet
    // the third set still moves the right-hand side.
    const Case cases[] = {
        {"mat_store prescribed", &Fem_Matrix::mat_store, &Fem_Matrix::rhs, &Fem_Matrix::terms, -1,
         -6.0, 0.0},
        {"mat_store free", &Fem_Matrix::mat_store, &Fem_Matrix::rhs, &Fem_Matrix::terms, 2, 0.0,
         2.0},
        {"mat2_store prescribed", &Fem_Matrix::mat2_store, &Fem_Matrix::rhs2, &Fem_Matrix::terms2,
         -3, -6.0, 0.0},
        {"mat2_store free", &Fem_Matrix::mat2_store, &Fem_Matrix::rhs2, &Fem_Matrix::terms2, 2, 0.0,
         2.0},
        {"mat3_store prescribed", &Fem_Matrix::mat3_store, &Fem_Matrix::rhs3, &Fem_Matrix::terms3,
         -1, -6.0, 0.0},
        {"mat3_store free", &Fem_Matrix::mat3_store, &Fem_Matrix::rhs3, &Fem_Matrix::terms3, 2,
         -6.0, 2.0},
        {"mat3_store below diagonal", &Fem_Matrix::mat3_store, &Fem_Matrix::rhs3,
         &Fem_Matrix::terms3, 0, -6.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fem_Matrix m;
        MatrixGuard guard{m};
        make_symmetric(m);
        // The extra sets must repeat the order and entry count of the first, here 4 and 4, or
        // their initiation throws.
        m.initiation2(kN, 4);
        m.initiation3(kN, 4);
        // The effect is measured as a difference because the first right-hand side already holds
        // the fixture's values.
        const double rhs_before = (m.*c.rhs)[1];
        (m.*c.store)(1, c.j, 2.0, 3.0);
        EXPECT_EQ((m.*c.rhs)[1] - rhs_before, c.rhs_change);
        // Position 2 starts from the fixture value only in the first set; the second and third
        // sets start from zeroed arrays.
        EXPECT_EQ((m.*c.terms)[2],
                  (c.terms == &Fem_Matrix::terms ? kSym[1][2] : 0.0) + c.term_change);
    }
}

TEST(FemMatrixStores, CoordinateStoresRecordRowsAndCopyTheDiagonal)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    m.initiation_COO(kN, 9);
    // Row i owns positions starts[i] to starts[i + 1] - 1. Row 2, for example, owns 4, 5 and 6
    // with columns 0, 2 and 3. Rows are complete here, so diagonal entries have positions of their
    // own as well.
    const int starts[kN + 1] = {0, 2, 4, 7, 9};
    const int cols[9] = {0, 1, 1, 2, 0, 2, 3, 1, 3};
    std::copy(starts, starts + kN + 1, m.row_start);
    std::copy(cols, cols + 9, m.col_index);
    m.initiation2_COO(kN, 9);

    // Row 2 scanned up to column 2 (positions 4, 5); position 6 untouched.
    m.mat_store(2, 2, 6.0, 0.0);
    // Row labels are written by the store while it searches a row, not by the initiation. Column 2
    // is the second entry of row 2, so the search stops at position 5 and position 6 keeps its
    // initial 0.
    EXPECT_EQ(m.row_index[4], 2);
    EXPECT_EQ(m.row_index[5], 2);
    EXPECT_EQ(m.row_index[6], 0);
    EXPECT_EQ(m.terms[5], 6.0);
    EXPECT_EQ(m.diagonal[2], 6.0); // the extra diagonal copy

    // A column missing from row 3 still labels every position scanned.
    m.mat_store(3, 2, 1.0, 0.0);
    EXPECT_EQ(m.row_index[7], 3);
    EXPECT_EQ(m.row_index[8], 3);
    // Neither position of row 3 has column 2, so the value 1.0 is dropped while the labels remain.
    EXPECT_EQ(m.terms[7] + m.terms[8], 0.0);

    // The second set never touches diagonal2.
    m.mat2_store(1, 1, 4.0, 0.0);
    // Row 1 starts at position 2, whose column is 1, so the diagonal value lands in terms2[2] by
    // way of the shared pattern.
    EXPECT_EQ(m.terms2[2], 4.0);
    EXPECT_EQ(m.diagonal2[1], 0.0);
}

TEST(FemMatrixStores, AddTermReachesTheSymmetricEntryFromEitherSide)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    // The result is 1 when the value was added and 0 when no place was found. Both index orders
    // reach the one stored entry (1, 2), which therefore grows by 0.5 + 0.25 = 0.75.
    EXPECT_EQ(m.add_term(1, 2, 0.5), 1);
    EXPECT_EQ(m.add_term(2, 1, 0.25), 1);
    EXPECT_EQ(m.get_mat_value(1, 2), kSym[1][2] + 0.75);
    // Equal indices are routed to the diagonal array, since the symmetric pattern holds no
    // diagonal positions.
    EXPECT_EQ(m.add_term(3, 3, 1.0), 1);
    EXPECT_EQ(m.diagonal[3], kSym[3][3] + 1.0);

    // A failed add prints the two indices and the value with six decimals, in the order the caller
    // gave them. An index outside the matrix is treated like a pair missing from the pattern: 0 is
    // returned and nothing is thrown.
    struct Missing {
        int i, j;
        const char* printed;
    };
    const Missing missing[] = {{2, 0, " 2 0 1.500000\n"},
                               {0, 2, " 0 2 1.500000\n"},
                               {5, 5, " 5 5 1.500000\n"}, // outside the matrix
                               {-1, 1, " -1 1 1.500000\n"}};
    for (const Missing& c : missing) {
        SCOPED_TRACE(c.printed);
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.add_term(c.i, c.j, 1.5), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
    // Neither the (2, 0) nor the (0, 2) attempt left a value behind.
    EXPECT_EQ(m.get_mat_value(0, 2), 0.0);
}

TEST(FemMatrixStores, RowsOutsideTheMatrixAreRangeErrors)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m, true);
    // With all three sets allocated, the row index is the only thing wrong in the calls below.
    m.initiation3(kN, 4);
    // Both ends of the row range are tried, from kN upwards and below zero. The mat3_store call
    // also has a prescribed column, which does not exempt it from the row check.
    const std::function<void()> calls[] = {
        [&] { m.mat_store(kN, 0, 1.0, 0.0); },   [&] { m.mat2_store(-1, 0, 1.0, 0.0); },
        [&] { m.mat3_store(kN, -1, 1.0, 1.0); }, [&] { m.add_rhs(kN, 1.0); },
        [&] { m.get_mat_value(kN + 3, 0); },     [&] { m.get_mat_value2(-2, 0); }};
    for (const auto& call : calls) {
        std::string printed;
        const yExceptionLib e = thrown_by(call, &printed);
        EXPECT_EQ(e.type, 3);
        EXPECT_EQ(e.code, 1050031);
        // The same text is printed and carried by the exception; only the printed form ends in a
        // newline.
        EXPECT_EQ(printed, e.message + "\n");
    }
}

TEST(FemMatrixQueries, GetRowAndSecondSetLookups)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m);
    struct Case {
        int k, row;
    };
    // Stored positions 0, 1 in row 0, 2 in row 1, 3 in row 2; row 3 empty.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, -1}, {-1, -1}};
    // Position 4 is one past the last stored entry and -1 lies before the first; both give -1
    // rather than an exception.
    for (const Case& c : cases)
        EXPECT_EQ(m.get_row(c.k), c.row) << "position " << c.k;
    // A lookup in an absent second set gives 0.0, whereas a product that needs that set throws.
    EXPECT_EQ(m.get_mat_value2(0, 1), 0.0); // no second set

    Fem_Matrix coo;
    MatrixGuard guard_coo{coo};
    make_coordinate(coo, true);
    // Position 0 is a stored entry here, but get_row answers -1 for coordinate storage.
    EXPECT_EQ(coo.get_row(0), -1);
    EXPECT_EQ(coo.get_mat_value2(2, 3), kUns2[2][3]);
    EXPECT_EQ(coo.get_mat_value(2, 0), kUns[2][0]);
}

// Every product of the class on the fixture, against the dense reference.
TEST(FemMatrixProducts, RealProductsMatchDenseReference)
{
    Fem_Matrix sym;
    MatrixGuard guard_sym{sym};
    make_symmetric(sym, true);
    Fem_Matrix coo;
    MatrixGuard guard_coo{coo};
    make_coordinate(coo, true);

    // The lambdas hide the differing first argument: the row-based products take the order kN, the
    // coordinate products take the number of stored entries to process.
    struct Case {
        const char* name;
        std::function<void(const double*, double*)> product;
        Vec expected;
    };
    // The partial case shows that the count cuts the entry list, not the rows: with x starting 1,
    // -2, the two entries give 1 * 1 + 2 * (-2) = -3 in row 0 and nothing elsewhere.
    const Case cases[] = {
        {"mat_vec", [&](auto x, auto y) { sym.mat_vec(kN, x, y); }, dense_product(kSym, kX)},
        {"mat2_vec", [&](auto x, auto y) { sym.mat2_vec(kN, x, y); }, dense_product(kSym2, kX)},
        {"mat_vec_nosym", [&](auto x, auto y) { coo.mat_vec_nosym(kN, x, y); },
         dense_product(kUns, kX)},
        {"mat2_vec_nosym", [&](auto x, auto y) { coo.mat2_vec_nosym(kN, x, y); },
         dense_product(kUns2, kX)},
        {"mat_vec_COO", [&](auto x, auto y) { coo.mat_vec_COO(coo.size, x, y); },
         dense_product(kUns, kX)},
        {"mat2_vec_COO", [&](auto x, auto y) { coo.mat2_vec_COO(coo.size, x, y); },
         dense_product(kUns2, kX)},
        {"mat_tvec_COO", [&](auto x, auto y) { coo.mat_tvec_COO(coo.size, x, y); },
         dense_product(kUns, kX, true)},
        // The first two stored entries, (0,0) = 1 and (0,1) = 2, only.
        {"mat_vec_COO partial",
         [&](auto x, auto y) { coo.mat_vec_COO(2, x, y); },
         {1 * kX[0] + 2 * kX[1], 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec y;
        // Rows that receive no term, such as rows 1 to 3 of the partial case, would still show 99
        // if the product did not clear them.
        y.fill(99.0); // the products clear y first
        c.product(kX.data(), y.data());
        for (int i = 0; i < kN; ++i)
            EXPECT_EQ(y[i], c.expected[i]) << "row " << i;
    }
}

TEST(FemMatrixProducts, LeadingBlockProductUsesRowsAndColumnsBelowN)
{
    Fem_Matrix sym;
    MatrixGuard guard{sym};
    make_symmetric(sym);
    // Entries that touch index 3 have to be skipped in both directions. Row 0 gives 4 * 1 + (-1) *
    // (-2) + 0 = 6, where the full product gives 12 because of the entry (0, 3).
    constexpr int n = 3;
    double y[kN] = {7, 7, 7, 7};
    sym.mat_vec(n, kX.data(), y);
    for (int i = 0; i < n; ++i) {
        double expected = 0.0;
        for (int j = 0; j < n; ++j)
            expected += kSym[i][j] * kX[j];
        EXPECT_EQ(y[i], expected) << "row " << i;
    }
    EXPECT_EQ(y[3], 7.0); // beyond n: never written
    // An order above the allocated one raises the same code as a row outside the matrix.
    const yExceptionLib e = thrown_by([&] { sym.mat_vec(kN + 1, kX.data(), y); });
    EXPECT_EQ(e.code, 1050031);
}

TEST(FemMatrixProducts, ComplexProductsMatchDenseReference)
{
    const cd z[kN] = {{1, 0.5}, {-2, 1}, {0.5, -1}, {3, 0}};
    Fem_Matrix sym;
    MatrixGuard guard_sym{sym};
    make_symmetric(sym, true);
    Fem_Matrix coo;
    MatrixGuard guard_coo{coo};
    make_coordinate(coo, true);

    cd y_sym[kN], y_coo[kN];
    // The complex arguments select the overload that takes the first set as real part and the
    // second as imaginary part.
    sym.mat_vec(kN, z, y_sym);
    coo.mat_vec_COO_complex(z, y_coo);
    for (int i = 0; i < kN; ++i) {
        cd expected_sym = 0.0, expected_coo = 0.0;
        for (int j = 0; j < kN; ++j) {
            expected_sym += cd(kSym[i][j], kSym2[i][j]) * z[j]; // no conjugation
            expected_coo += cd(kUns[i][j], kUns2[i][j]) * z[j];
        }
        EXPECT_EQ(y_sym[i], expected_sym) << "row " << i;
        EXPECT_EQ(y_coo[i], expected_coo) << "row " << i;
    }
}

TEST(FemMatrixProducts, ProductsWithoutASecondSetAreRefused)
{
    Fem_Matrix sym;
    MatrixGuard guard{sym};
    make_symmetric(sym);
    double y[kN];
    cd zy[kN];
    const cd z[kN] = {};
    // The complex mat_vec belongs in this list although its name has no 2: its imaginary part
    // comes from the second set.
    const std::function<void()> calls[] = {[&] { sym.mat2_vec(kN, kX.data(), y); },
                                           [&] { sym.mat_vec(kN, z, zy); },
                                           [&] { sym.mat2_vec_nosym(kN, kX.data(), y); }};
    for (const auto& call : calls) {
        const yExceptionLib e = thrown_by(call);
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052003);
    }
}

// B = A[r0..r1, c0..c1] of the full symmetric matrix.
Vec dense_block(const Dense& a, int r0, int r1, int c0, int c1, const double* x, bool transpose)
{
    // Both x and y are numbered from the start of the block, so matrix row r0 is y[0]. For rows
    // 1..2 and columns 1..3 the plain form takes three values and gives two; the transposed form
    // takes two and gives three.
    Vec y{};
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            if (transpose)
                y[c - c0] += a[r][c] * x[r - r0];
            else
                y[r - r0] += a[r][c] * x[c - c0];
        }
    return y;
}

TEST(FemMatrixProducts, BlockProductsMatchDenseBlocks)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m, true);
    struct Block {
        int r0, r1, c0, c1;
    };
    // The blocks are the whole matrix, a leading diagonal block, one wholly above the diagonal,
    // one that straddles it and a single entry. In the straddling block the element (2, 1) lies
    // below the diagonal, so its value must come from the stored (1, 2).
    const Block blocks[] = {{0, 3, 0, 3}, {0, 1, 0, 1}, {0, 1, 2, 3}, {1, 2, 1, 3}, {2, 2, 3, 3}};
    for (const Block& b : blocks) {
        SCOPED_TRACE(testing::Message() << b.r0 << ".." << b.r1 << " x " << b.c0 << ".." << b.c1);
        // Plain products fill one value per block row, transposed ones one per block column; the
        // rest of y is not initialised and not compared.
        const int rows = b.r1 - b.r0 + 1, cols = b.c1 - b.c0 + 1;
        Vec y;
        // All four products write to the same buffer, so one that added to y without clearing it
        // would carry over the previous result.
        double* y2 = y.data();
        m.submat_vec(b.r0, b.r1, b.c0, b.c1, kX.data(), y.data());
        Vec expected = dense_block(kSym, b.r0, b.r1, b.c0, b.c1, kX.data(), false);
        for (int i = 0; i < rows; ++i)
            EXPECT_EQ(y[i], expected[i]) << "submat_vec " << i;
        m.submat_vec2(b.r0, b.r1, b.c0, b.c1, kX.data(), y2);
        expected = dense_block(kSym2, b.r0, b.r1, b.c0, b.c1, kX.data(), false);
        for (int i = 0; i < rows; ++i)
            EXPECT_EQ(y[i], expected[i]) << "submat_vec2 " << i;
        m.subvec_mat(b.r0, b.r1, b.c0, b.c1, kX.data(), y.data());
        expected = dense_block(kSym, b.r0, b.r1, b.c0, b.c1, kX.data(), true);
        for (int i = 0; i < cols; ++i)
            EXPECT_EQ(y[i], expected[i]) << "subvec_mat " << i;
        m.subvec_mat2(b.r0, b.r1, b.c0, b.c1, kX.data(), y.data());
        expected = dense_block(kSym2, b.r0, b.r1, b.c0, b.c1, kX.data(), true);
        for (int i = 0; i < cols; ++i)
            EXPECT_EQ(y[i], expected[i]) << "subvec_mat2 " << i;
    }
}

TEST(FemMatrixProducts, BlocksBelowTheDiagonalOrOutsideAreRefused)
{
    Fem_Matrix m;
    MatrixGuard guard{m};
    make_symmetric(m, true);
    Vec y;
    y.fill(5.0);
    double* y2 = y.data();
    // A block is accepted only if r0 <= c0 and r1 <= c1. The first and third calls break the first
    // condition (1 > 0, 2 > 1), the second and fourth break the other (3 > 2, 2 > 1).
    const std::function<void()> lower[] = {[&] { m.submat_vec(1, 2, 0, 3, kX.data(), y.data()); },
                                           [&] { m.submat_vec2(0, 3, 1, 2, kX.data(), y2); },
                                           [&] { m.subvec_mat(2, 3, 1, 3, kX.data(), y.data()); },
                                           [&] { m.subvec_mat2(0, 2, 0, 1, kX.data(), y.data()); }};
    for (const auto& call : lower) {
        std::string printed;
        const yExceptionLib e = thrown_by(call, &printed);
        // Here the printed text has a prefix that the exception's message lacks, and no newline.
        EXPECT_EQ(printed, "Error: The block is not upper triangle!");
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052004);
        EXPECT_EQ(e.message, "The block is not upper triangle!");
    }
    for (double v : y)
        EXPECT_EQ(v, 5.0); // y untouched
    // Rows 0..1 with columns 2..4 satisfy the triangle condition, so it is the last column, one
    // past the end, that is refused.
    const yExceptionLib e = thrown_by([&] { m.submat_vec(0, 1, 2, kN, kX.data(), y.data()); });
    EXPECT_EQ(e.code, 1050031);
}

} // namespace
