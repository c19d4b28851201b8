// Dense helpers against closed forms, plain loops and hand-worked cases.
#include "fem2d_MatrixUtil.h"
#include "fem2d_SparseMatrix.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Row-pointer matrix owned by vectors.
struct Dense {
    // Entries lie row after row in data, and ptr[i] marks the start of row i there, so (i, j) is
    // both ptr[i][j] and data[i * cols + j].
    int rows, cols;
    std::vector<double> data;
    // These addresses belong to one object's data. The implicit copy constructor copies them
    // unchanged, so a copied Dense still reaches the source's rows through p() until ptr is
    // rebuilt.
    std::vector<double*> ptr;
    Dense(int m, int n, std::initializer_list<double> values = {})
        : rows(m), cols(n), data(m * n, 0.0), ptr(m)
    {
        // A shorter list leaves the remaining entries at zero. The list must not hold more than m
        // * n values, because the copy does not check the size of data.
        std::copy(values.begin(), values.end(), data.begin());
        for (int i = 0; i < m; ++i)
            ptr[i] = data.data() + i * n;
    }
    double** p() { return ptr.data(); }
    double& at(int i, int j) { return data[i * cols + j]; }
};

Dense random_matrix(int m, int n, unsigned seed)
{
    // The fixed seed makes runs repeatable with one standard library. The distribution's algorithm
    // is left to the implementation, so tests should compare with computed references and not with
    // recorded entries.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Dense a(m, n);
    for (double& v : a.data)
        v = dist(gen);
    // Elision or a move hands over the same heap buffer, so ptr stays valid in the caller.
    return a;
}

// Symmetric, diagonally dominant: positive definite and well conditioned.
Dense spd_matrix(int n, unsigned seed)
{
    Dense a = random_matrix(n, n, seed);
    Dense s(n, n);
    // Averaging (i, j) with (j, i) gives exactly equal mirror entries. For n = 6 the diagonal lies
    // within [5, 7], while the other five entries of a row add up to at most 5 in magnitude.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            s.at(i, j) = 0.5 * (a.at(i, j) + a.at(j, i)) + (i == j ? n : 0.0);
    return s;
}

// Entries near 1 summed over at most 6 terms: 1e-13 leaves room for rounding.
constexpr double kTol = 1e-13;

} // namespace

TEST(MatrixUtilScalars, MatchHandWorkedValues)
{
    // The scalar results here are exactly representable in binary, which is why plain equality is
    // used.
    EXPECT_EQ(int_power(2.0, -2), 0.25);
    EXPECT_EQ(int_power(7.5, 0), 1.0);
    EXPECT_EQ(int_power(-3.0, 3), -27.0);
    // The argument is the largest double below 3, where std::floor would give 2. floor_int counts
    // a value within rounding of the next integer as that integer.
    EXPECT_EQ(floor_int(2.9999999999999996), 3);
    EXPECT_EQ(floor_int(2.5), 2);
    // Rounding goes towards minus infinity; a cast to int would give 0.
    EXPECT_EQ(floor_int(-0.5), -1);
    // Integer division truncates, so -3 / 2 would be -1. The floor of -1.5 is -2.
    EXPECT_EQ(floor_half(-3), -2);
    EXPECT_EQ(floor_half(3), 1);
    EXPECT_EQ(floor_half(-4), -2);
    const double v[] = {1.0, -3.0, 3.0};
    // -3 and 3 tie in magnitude, and the earlier index wins.
    EXPECT_EQ(max_abs_index(v, 3), 1);
    EXPECT_EQ(max_abs_index(v, 1), 0);
    // Zero counts as negative: there is no third result for it.
    EXPECT_EQ(sign_double(0.0), -1.0);
    EXPECT_EQ(sign_double(1e-300), 1.0);
    EXPECT_EQ(factorial_int(5), 120);
    EXPECT_EQ(factorial(0), 1.0);
    EXPECT_EQ(determinant2(1, 2, 3, 4), -2.0);
    EXPECT_EQ(min_int(2, 3), 2);
    EXPECT_EQ(max_int(2, 3), 3);
    EXPECT_EQ(abs_int(-4), 4);
    EXPECT_EQ(abs_double(-0.5), 0.5);
}

TEST(MatrixUtilScalars, SplitIndexBitsFollowsItsTable)
{
    // Bits 0 and 2 of a form i, and bit 1 is j. For a = 6, binary 110, i takes 0 from bit 0 and 2
    // from bit 2, while j = 1.
    const int expected[8][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {3, 0}, {2, 1}, {3, 1}};
    for (int a = 0; a < 8; ++a) {
        // -1 does not occur in the table, so an output left unwritten is noticed.
        int i = -1, j = -1;
        EXPECT_EQ(split_index_bits(a, &i, &j), expected[a][1]);
        EXPECT_EQ(i, expected[a][0]) << "a = " << a;
        EXPECT_EQ(j, expected[a][1]) << "a = " << a;
    }
}

TEST(MatrixUtilScalars, SphericalDirectionOnAndOffTheAxis)
{
    // The difference (3, 4, 12) has length 13 and in-plane length 5. The outputs are thus the
    // distance 13, the polar cosine 12/13, and the azimuth's cosine 3/5 and sine 4/5.
    const double p[] = {3.0, 4.0, 12.0}, q[] = {0.0, 0.0, 0.0};
    double out[4];
    EXPECT_EQ(spherical_direction(p, q, out), 24);
    EXPECT_DOUBLE_EQ(out[0], 13.0);
    EXPECT_DOUBLE_EQ(out[1], 12.0 / 13.0);
    EXPECT_DOUBLE_EQ(out[2], 0.6);
    EXPECT_DOUBLE_EQ(out[3], 0.8);
    // Straight below q the in-plane length is 0 and the azimuth is undefined. The expected pair on
    // this side is the fixed (-1, 0), not the NaN of 0/0.
    const double below[] = {0.0, 0.0, -2.0};
    spherical_direction(below, q, out);
    EXPECT_EQ(out[2], -1.0);
    EXPECT_EQ(out[3], 0.0);
    EXPECT_DOUBLE_EQ(point_distance(p, q), 13.0);
}

TEST(MatrixUtilScalars, ComplexPowersOfTheImaginaryUnit)
{
    // Complex numbers are stored as (real, imaginary) pairs, so the powers 0 to 4 fill ten
    // doubles: 1, i, -1, -i, 1.
    const double z[] = {0.0, 1.0};
    double values[10];
    EXPECT_EQ(complex_powers(z, values, 5), 5);
    const double expected[10] = {1, 0, 0, 1, -1, 0, 0, -1, 1, 0};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(values[k], expected[k]) << k;
    double out[2];
    complex_power(z, out, 3);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], -1.0);
    const double a[] = {1.0, 2.0}, b[] = {3.0, -1.0};
    // (1 + 2i)(3 - i) = 3 - i + 6i + 2 = 5 + 5i.
    complex_multiply(a, b, out, 0);
    EXPECT_EQ(out[0], 5.0);
    EXPECT_EQ(out[1], 5.0);
    // With 1 as last argument the product is added to out, so this check needs the call above: 5 +
    // 5 = 10.
    complex_multiply(a, b, out, 1);
    EXPECT_EQ(out[0], 10.0);
    // The 2 placed in r[0] is no starting factor: r[3] is 2^3 = 8, where building on it would give
    // 16.
    double r[4] = {2.0, 0, 0, 0};
    real_powers(2.0, r, 4);
    EXPECT_EQ(r[3], 8.0);
    inverse_powers(2.0, r, 3); // from r[0] = 1: 1, 0.5, 0.25
    EXPECT_EQ(r[2], 0.25);
}

TEST(MatrixUtilVectors, CombinationsMatchPlainLoops)
{
    double x[] = {1, 2, 3}, y[] = {4, 5, 6}, z[] = {1, 1, 1};
    // z is both input and result: its old value 1 enters with the factor 3.
    vector_axpbypcz(2.0, x, -1.0, y, 3.0, z, 3);
    EXPECT_EQ(z[0], 2 - 4 + 3);
    EXPECT_EQ(z[2], 6 - 6 + 3);
    EXPECT_EQ(vector_dot(x, y, 3), 32.0);
    EXPECT_DOUBLE_EQ(vector_norm2(x, 3), std::sqrt(14.0));
    // y is overwritten, so this must follow the dot product that needs the old values: y[1] = 2 +
    // 2 * 5 = 12.
    vector_axpby(1.0, x, 2.0, y, 3);
    EXPECT_EQ(y[1], 12.0);
    double c[3];
    vector_scaled_copy(-1.0, x, c, 3);
    EXPECT_EQ(c[2], -3.0);
}

TEST(MatrixUtilDense, BlasProductsMatchLoops)
{
    // Three different sizes make an exchanged dimension visible.
    const int m = 4, n = 3, k = 5;
    Dense a = random_matrix(m, k, 1), b = random_matrix(k, n, 2), bt = random_matrix(n, k, 3);
    Dense c(m, n), reference(m, n);
    matrix_product(a.p(), b.p(), c.p(), m, n, k);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int l = 0; l < k; ++l)
                sum += a.at(i, l) * b.at(l, j);
            EXPECT_NEAR(c.at(i, j), sum, kTol);
        }
    // bt is stored as n rows of k, so row i of a times row j of bt gives entry (i, j) of A B^T. c
    // still holds the previous product, which this call has to replace and not add to.
    matrix_dot_matrix_trans(a.p(), bt.p(), c.p(), m, n, k);
    matrix_times_transpose(a.p(), bt.p(), reference.p(), m, n, k);
    for (int i = 0; i < m * n; ++i)
        EXPECT_NEAR(c.data[i], reference.data[i], kTol);
    // Same factors in the other order: (B A^T)(i, j) equals (A B^T)(j, i), hence the swapped
    // indices in the comparison.
    Dense rows(n, m); // B A^T
    matrix_times_transpose_rows(a.p(), bt.p(), rows.p(), m, n, k);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
            EXPECT_NEAR(rows.at(i, j), reference.at(j, i), kTol);
}

TEST(MatrixUtilDense, MatrixDotVectorAccumulates)
{
    Dense a(2, 3, {1, 2, 3, 4, 5, 6});
    const double x[] = {1, 0, -1};
    double y[] = {0, 0};
    // A x = (1 - 3, 4 - 6) = (-2, -2). The call adds to y, so two calls starting from zero give
    // -4.
    matrix_dot_vector2(a.p(), x, y, 2, 3);
    matrix_dot_vector2(a.p(), x, y, 2, 3);
    EXPECT_EQ(y[0], -4.0);
    EXPECT_EQ(y[1], -4.0);
    // The same matrix listed column by column. This product is added to y as well, giving -4 - 2 =
    // -6.
    const double colmajor[] = {1, 4, 2, 5, 3, 6};
    colmajor_matrix_vector_accumulate(colmajor, x, y, 2, 3);
    EXPECT_EQ(y[0], -6.0);
    // Left uninitialised on purpose of the check: matrix_vector_rows assigns its result, unlike
    // the accumulating calls above, and takes the column count before the row count.
    double rows[2];
    matrix_vector_rows(a.p(), x, rows, 3, 2);
    EXPECT_EQ(rows[1], -2.0);
    double p[3] = {1, 1, 1};
    const double v[] = {1.0, 2.0};
    matrix_trans_vector_accumulate(1.0, v, a.p(), 1.0, p, 3, 2); // p += A^T v
    EXPECT_EQ(p[0], 1 + 1 + 8.0);
    EXPECT_EQ(p[2], 1 + 3 + 12.0);
}

TEST(MatrixUtilDense, FactorisationsReproduceManufacturedSolutions)
{
    const int n = 6;
    Dense a = spd_matrix(n, 7);
    std::vector<double> exact(n), b(n), x(n, 0.0);
    std::iota(exact.begin(), exact.end(), 1.0);
    // Building b from a known solution gives the solver an answer to be compared with, here 1 to
    // 6.
    for (int i = 0; i < n; ++i)
        b[i] = vector_dot(a.ptr[i], exact.data(), n);

    // The LDL^T part below reads a again, and L D L^T can reproduce only a symmetric matrix, so
    // the solve must leave a intact.
    lu_linear_solve(a.p(), x.data(), b.data(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], exact[i], 1e-12) << i; // |x| <= 6, condition number below 3

    Dense l(n, n);
    std::vector<double> d(n);
    ldlt_decompose(n, a.p(), l.p(), d.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            // The sum covers the full range of k, so entries of l above the diagonal have to be
            // zero. They start that way in the constructor.
            for (int k = 0; k < n; ++k)
                sum += l.at(i, k) * d[k] * l.at(j, k);
            EXPECT_NEAR(sum, a.at(i, j), kTol);
        }
}

TEST(MatrixUtilDense, InversesGiveTheIdentity)
{
    const int n = 5;
    Dense a = spd_matrix(n, 11), x(n, n);
    // ldlt_inverse prints a product check to standard output. Capturing it keeps the test log
    // short and lets the first entry of that product be compared with 1.
    testing::internal::CaptureStdout();
    ldlt_inverse(n, a.p(), x.p());
    const std::string check = testing::internal::GetCapturedStdout();
    EXPECT_NE(check.find("i: 0, j: 0, p: 1.0"), std::string::npos);
    // The copy's row pointers still lead into a.data. Without the loop below, the inversion would
    // overwrite a, which the final products need unchanged.
    Dense in_place = a;
    for (int i = 0; i < n; ++i)
        in_place.ptr[i] = in_place.data.data() + i * n;
    for (int i = 1; i < n; ++i)
        in_place.at(i, 0) = 99.0; // only the upper triangle is read
    // The result replaces the input as a full matrix: the products below read the lower triangle
    // too, including the places that held 99.
    symmetric_matrix_inverse(n, in_place.p());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double p = 0.0, q = 0.0;
            for (int k = 0; k < n; ++k) {
                p += x.at(i, k) * a.at(k, j);
                q += in_place.at(i, k) * a.at(k, j);
            }
            EXPECT_NEAR(p, i == j ? 1.0 : 0.0, kTol);
            EXPECT_NEAR(q, i == j ? 1.0 : 0.0, kTol);
        }
}

TEST(MatrixUtilDense, LeastSquaresFitsALine)
{
    // r = 2 + 3 t sampled exactly: the fit recovers the coefficients.
    const int k = 5;
    // One basis function per row and one sample per column: row 0 is the constant 1, row 1 is t.
    Dense basis(2, k);
    std::vector<double> r(k);
    for (int s = 0; s < k; ++s) {
        basis.at(0, s) = 1.0;
        basis.at(1, s) = s;
        r[s] = 2.0 + 3.0 * s;
    }
    double coeff[2];
    // With t = 0..4 the samples are 2, 5, 8, 11, 14. The normal equations are 5 c0 + 10 c1 = 40
    // and 10 c0 + 30 c1 = 110, solved by c0 = 2, c1 = 3.
    least_squares_normal(basis.p(), coeff, r.data(), k, 2);
    EXPECT_NEAR(coeff[0], 2.0, 1e-12); // normal equations square a condition number of about 10
    EXPECT_NEAR(coeff[1], 3.0, 1e-12);
}

TEST(MatrixUtilDense, GivensSolvesAHessenbergSystem)
{
    // H (rows) = [[2,1,0],[1,3,1],[0,1,4]], stored by columns.
    const double h_rows[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
    Dense h(3, 3);
    // h.ptr[j] is column j of H. This H is symmetric, so both layouts hold the same numbers; the
    // index swap matters once H is changed to a nonsymmetric matrix.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            h.at(j, i) = h_rows[i][j];
    const double exact[] = {1.0, -2.0, 0.5};
    double g[3], x[3];
    // Gives g = (0, -4.5, 0). The checks afterwards read x and exact alone, so they do not depend
    // on what the solver leaves in h and g.
    for (int i = 0; i < 3; ++i)
        g[i] = h_rows[i][0] * exact[0] + h_rows[i][1] * exact[1] + h_rows[i][2] * exact[2];
    givens_solve(h.p(), x, g, 0, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x[i], exact[i], kTol);
}

TEST(MatrixUtilSparse, ConjugateGradientsSolveTheLaplacian)
{
    // 1-D Laplacian tridiag(-1, 2, -1), n = 8: CG converges in n steps.
    const int n = 8;
    // Row i occupies the positions rows[i] up to, but not including, rows[i + 1]. The leading 0
    // plus one end per row makes n + 1 offsets for 22 entries.
    std::vector<int> rows{0}, cols;
    std::vector<double> vals;
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - 1); j <= std::min(n - 1, i + 1); ++j) {
            cols.push_back(j);
            vals.push_back(i == j ? 2.0 : -1.0);
        }
        rows.push_back(static_cast<int>(cols.size()));
    }
    fem2d_SparseMatrix a;
    a.n = n;
    // The matrix borrows the vectors' storage. The addresses are taken after the loop because
    // push_back may move it.
    a.row_start = rows.data();
    a.column = cols.data();
    a.value = vals.data();
    std::vector<double> exact(n), b(n), x(n, 0.0);
    // These values are not an eigenvector of the Laplacian, for which CG would finish in a single
    // step.
    for (int i = 0; i < n; ++i)
        exact[i] = std::sin(i + 1.0);
    a.multiply(exact.data(), b.data());

    // An iteration limit of 0 must return 0 and leave x at its starting zeros.
    EXPECT_EQ(a.cg_solve(x.data(), b.data(), 0, 1e-12), 0);
    EXPECT_EQ(x, std::vector<double>(n, 0.0));

    a.cg_solve(x.data(), b.data(), 100, 1e-12);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], exact[i], 1e-10); // residual 1e-12, condition number about 32

    // Clears the solution of cg_solve, so that the next check cannot pass on values left over from
    // it.
    std::fill(x.begin(), x.end(), 0.0);
    // Works on A^T A x = A^T b, whose condition number is the square of that of A: 32 * 32 is
    // about 1000. Hence the wider tolerance.
    a.cg_normal_solve(x.data(), b.data(), 200, 1e-12);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], exact[i], 1e-9); // normal residual 1e-12, condition number about 1000
}

TEST(MatrixUtilSort, SortsKeysWithTheirCompanions)
{
    // 3.5 occurs twice and the order of equal keys is not fixed. The checks therefore look up the
    // original key through idx instead of expecting one permutation.
    std::vector<double> keys{3.5, -1.0, 2.0, 3.5, 0.0, 7.25, -4.0};
    std::vector<int> idx(keys.size()), idx2(keys.size());
    std::iota(idx.begin(), idx.end(), 0);
    // Starting 100 above idx, idx2 must keep that distance at each position if both companions
    // move with the key.
    std::iota(idx2.begin(), idx2.end(), 100);
    const std::vector<double> original = keys;
    // The upper bound is inclusive, hence size - 1.
    quick_sort_with_two_indices(keys.data(), idx.data(), idx2.data(), 0,
                                static_cast<int>(keys.size()) - 1);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(original[idx[i]], keys[i]);
        EXPECT_EQ(idx2[i], idx[i] + 100);
    }

    std::vector<double> desc = original;
    std::iota(idx.begin(), idx.end(), 0);
    quick_sort_descending_with_index(desc.data(), idx.data(), 0, static_cast<int>(desc.size()) - 1);
    // Read backwards, a descending sequence is ascending.
    EXPECT_TRUE(std::is_sorted(desc.rbegin(), desc.rend()));
    for (std::size_t i = 0; i < desc.size(); ++i)
        EXPECT_EQ(original[idx[i]], desc[i]);

    // Only [1, 3] is sorted; the ends stay.
    std::vector<int> ints{9, 5, 1, 3, 0};
    quick_sort_int(ints.data(), 1, 3);
    EXPECT_EQ(ints, (std::vector<int>{9, 1, 3, 5, 0}));
}

TEST(MatrixUtilSort, ReversedInputOfManyKeysSorts)
{
    std::vector<int> keys(
        20000); // reversed: quadratic time, but a linear recursion would be 20000 frames deep
    std::iota(keys.begin(), keys.end(), 0);
    std::vector<void*> ptrs(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        ptrs[i] = &keys[i];
    // Turns 0..19999 into 19999..0 after the pointers were taken. They serve as a payload to be
    // moved along, and the final check reads the keys alone.
    std::reverse(keys.begin(), keys.end());
    quick_sort_int_with_pointers(keys.data(), ptrs.data(), 0, static_cast<int>(keys.size()) - 1);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST(MatrixUtilText, VectorRoundTripAndBoundedRead)
{
    // Declared first, so it is destroyed last, after the stream that reads a file inside it.
    const ombrelix_test::TempFolder folder;
    const std::filesystem::path& dir = folder.path();
    const std::string path = (dir / "v.txt").string();
    // Short binary fractions survive the way through decimal text exactly, so equality is enough
    // after reading back.
    const double v[] = {0.125, -2.5, 3.0};
    write_vector(path.c_str(), v, 3);
    double back[3] = {};
    EXPECT_EQ(read_vector(path.c_str(), back, 3), 3);
    EXPECT_EQ(back[1], -2.5);
    double small[2] = {};
    EXPECT_EQ(read_vector(path.c_str(), small, 2), -1); // count 3 does not fit

    // Reuses the path, and its first line must be the new text, so the earlier content is
    // replaced. The comparison covers the index starting at 1 and the two blanks before the
    // number.
    write_matlab_vector(path.c_str(), "u", v, 2);
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "u(1, 1) =  0.125000000000000;");

    testing::internal::CaptureStdout();
    // The folder "missing" is not created, so opening fails. The call reports this on standard
    // output and returns normally.
    write_vector((dir / "missing" / "v.txt").string().c_str(), v, 3);
    const std::string missing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, "can not open " + (dir / "missing" / "v.txt").string() + "!\n");
}

TEST(MatrixUtilCoil, FieldFollowsTheCoilSymmetry)
{
    // On the axis the in-plane components of the 100 elements cancel; each
    // term is of order 1e2 (K z / rho^3), so 1e-10 is rounding of that sum.
    const double axis[] = {0.0, 0.0, 0.0};
    double b[2], a[2];
    test_coil_field(axis, b, a);
    EXPECT_NEAR(b[0], 0.0, 1e-10);
    EXPECT_NEAR(b[1], 0.0, 1e-10);
    EXPECT_NEAR(a[0], 0.0, 1e-10);
    // Turning the point half a turn about the axis maps element i onto i + 5,
    // so the in-plane field turns with it (relative rounding 1e-12).
    const double off[] = {0.004, 0.001, 0.02}, mirrored[] = {-0.004, -0.001, 0.02};
    double bm[2];
    // The last argument may be omitted when just the field b is wanted.
    test_coil_field(off, b);
    test_coil_field(mirrored, bm);
    // Makes sure there is a field to compare: two zero vectors would also satisfy the mirrored
    // equalities below.
    EXPECT_GT(std::fabs(b[0]) + std::fabs(b[1]), 1.0);
    EXPECT_NEAR(b[0], -bm[0], 1e-12 * std::fabs(b[0]));
    EXPECT_NEAR(b[1], -bm[1], 1e-12 * std::fabs(b[1]));
}

TEST(MatrixUtilDense, EmptyMemberChangesNothing)
{
    double row0[] = {1.0, 2.0}, row1[] = {3.0, 4.0};
    double* a[] = {row0, row1};
    double x[] = {5.0, 6.0};
    matrix_noop(2, 2, a, x);
    // A negative size and null pointers are accepted because nothing is read through them.
    matrix_noop(-1, 0, nullptr, nullptr);
    // Compares the row pointer as well as the values, since exchanging rows would leave row0 and
    // row1 themselves unchanged.
    EXPECT_EQ(a[0], row0);
    EXPECT_EQ(row0[0], 1.0);
    EXPECT_EQ(row0[1], 2.0);
    EXPECT_EQ(row1[0], 3.0);
    EXPECT_EQ(row1[1], 4.0);
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(x[1], 6.0);
}
