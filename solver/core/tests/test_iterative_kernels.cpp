// The vector kernels, symmetric products and SSOR sweeps that the
// iterative solvers are built on, against dense hand results.
#include "detail/iterative_support.h"
#include "fem_MSolver.h"
#include "iterative_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace iterative_test;

// A symmetric 4 x 4 matrix with a full upper triangle and a gap.
const Dense kSymmetric = {
    {4.0, -1.0, 0.0, 2.0}, {-1.0, 5.0, 3.0, 0.5}, {0.0, 3.0, 6.0, -2.0}, {2.0, 0.5, -2.0, 7.0}};
// Nonzeros appear only where kSymmetric has them, so one sparsity pattern can hold both value
// sets. Together they form a matrix equal to its plain transpose, not to its conjugate transpose.
const Dense kSymmetricImag = {
    {1.0, 0.5, 0.0, 0.0}, {0.5, -2.0, 0.0, 1.5}, {0.0, 0.0, 0.25, 1.0}, {0.0, 1.5, 1.0, 3.0}};

// Sums here mix at most a handful of O(1) terms: exact to rounding.
constexpr double kRoundoff = 1e-13;

TEST(IterativeKernels, SymmetricProductEqualsTheDenseProduct)
{
    auto owned = symmetric_matrix(kSymmetric, kSymmetricImag);
    fem_MSolver solver;
    const std::vector<double> x = {1.0, -2.0, 0.5, 3.0};
    // The 99.0 fill shows that the products overwrite their output: row 0 must come out as 4 + 2 +
    // 0 + 6 = 12, with nothing left of the old value.
    std::vector<double> y(4, 99.0), y_ax(4, 99.0);
    solver.mat_vec(4, &owned->m, x.data(), y.data());
    // The matrix carries both value sets here, yet the real products must use the first alone; the
    // complex overload below combines the two.
    solver.ax(4, &owned->m, x.data(), y_ax.data());
    const std::vector<cplx> z = {{1.0, 1.0}, {0.0, -2.0}, {0.5, 0.0}, {3.0, 0.25}};
    std::vector<cplx> w(4, 99.0);
    solver.mat_vec(4, &owned->m, z.data(), w.data());
    for (int i = 0; i < 4; ++i) {
        double expected = 0.0;
        cplx expected_c = 0.0;
        for (int j = 0; j < 4; ++j) {
            expected += kSymmetric[i][j] * x[j];
            expected_c += cplx(kSymmetric[i][j], kSymmetricImag[i][j]) * z[j];
        }
        EXPECT_NEAR(y[i], expected, kRoundoff) << "row " << i;
        // Exact equality: ax has to agree with mat_vec to the last bit, while the dense sum may
        // differ by rounding.
        EXPECT_EQ(y_ax[i], y[i]) << "row " << i;
        EXPECT_NEAR(std::abs(w[i] - expected_c), 0.0, kRoundoff) << "row " << i;
    }
}

TEST(IterativeKernels, ProductWithAWrongLengthThrowsBeforeWriting)
{
    auto owned = symmetric_matrix(kSymmetric);
    fem_MSolver solver;
    // Longer than every n tried, so a product that wrongly ran with n = 5 would stay within these
    // buffers and show up as a changed 7.0.
    std::vector<double> x(8, 1.0), y(8, 7.0);
    for (int n : {3, 5, -1}) {
        SCOPED_TRACE(n);
        const yExceptionLib e = thrown_by(
            [&] { printed_by([&] { solver.mat_vec(n, &owned->m, x.data(), y.data()); }); });
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052003);
        EXPECT_EQ(y, std::vector<double>(8, 7.0));
    }
    // The length is right this time. The matrix was built from real values only, so the complex
    // product fails for want of the second set, with the same code.
    const yExceptionLib no_second_set = thrown_by([&] {
        std::vector<cplx> z(4), w(4);
        printed_by([&] { solver.mat_vec(4, &owned->m, z.data(), w.data()); });
    });
    EXPECT_EQ(no_second_set.code, 1052003);
}

TEST(IterativeKernels, InnerProductsConjugateOnlyWhereSaid)
{
    fem_MSolver solver;
    const cplx i_unit(0.0, 1.0);
    EXPECT_EQ(solver.conj_inner_prod(1, &i_unit, &i_unit), cplx(1.0, 0.0));
    EXPECT_EQ(solver.inner_prod(1, &i_unit, &i_unit), cplx(-1.0, 0.0));
    // The squared modulus, 9 + 16, not the complex square -7 - 24i.
    EXPECT_EQ(solver.complex_pow2(cplx(3.0, -4.0)), 25.0);
    const double a[3] = {1.0, 2.0, 2.0};
    EXPECT_EQ(solver.vector_norm(a, 3), 3.0);
    EXPECT_EQ(solver.dot_product(a, a, 3), solver.inner_prod(3, a, a));
}

TEST(IterativeKernels, AxpyFamilyUpdatesInPlace)
{
    fem_MSolver solver;
    const double x[2] = {1.0, -2.0};
    double y[2] = {10.0, 20.0};
    // Each call works on the y left by the one before, so the order matters. This one adds: 10 + 3
    // and 20 - 6.
    solver.scal_vect_prod(2, 3.0, x, y);
    EXPECT_EQ(y[0], 13.0);
    EXPECT_EQ(y[1], 14.0);
    // 2 * 1 + 0.5 * 13 = 8.5 and 2 * (-2) + 0.5 * 14 = 3.
    solver.vector_axpby(2.0, x, 0.5, y, 2);
    EXPECT_EQ(y[0], 8.5);
    EXPECT_EQ(y[1], 3.0);
    // Overwrites y with -x, giving {-1, 2}; the old 3.0 plays no part.
    solver.vector_scale2(-1.0, x, y, 2);
    EXPECT_EQ(y[1], 2.0);
    solver.vector_scale(4.0, y, 2);
    EXPECT_EQ(y[0], -4.0);
    cplx zy[1] = {cplx(1.0, 1.0)};
    const cplx zx[1] = {cplx(0.0, 2.0)};
    solver.scal_vect_prod(1, cplx(0.0, 1.0), zx, zy);
    EXPECT_EQ(zy[0], cplx(-1.0, 1.0));
}

// b multiplies y once per column: with b = 0.5 and two columns the old y
// is halved twice, and the first column is halved once.
TEST(IterativeKernels, CombinationAppliesBOncePerColumn)
{
    fem_MSolver solver;
    const double col0[2] = {1.0, 2.0};
    const double col1[2] = {4.0, 8.0};
    const double* X[2] = {col0, col1};
    const double c[2] = {2.0, 1.0};
    double y[2] = {8.0, 16.0};
    // First entry: 0.5 * 8 + 3 * 2 * 1 = 10 after col0, then 0.5 * 10 + 3 * 1 * 4 = 17. Applying b
    // just once would give 22.
    solver.vectors_aHxpby(3.0, c, X, 0.5, y, 2, 2);
    // y = 0.25 y + 0.5 * 3 * 2 * col0 + 3 * 1 * col1
    EXPECT_EQ(y[0], 2.0 + 3.0 + 12.0);
    EXPECT_EQ(y[1], 4.0 + 6.0 + 24.0);
}

// s_pcg solves (D/1.2 + L) v' = v and st_pcg (D/1.2 + U) y = v.
TEST(IterativeKernels, SsorSweepsInvertTheirTriangles)
{
    auto owned = symmetric_matrix(kSymmetric, kSymmetricImag);
    fem_MSolver solver;
    const std::vector<double> v = {1.0, -1.0, 2.0, 0.5};
    // s_pcg solves in place, so forward starts as a copy of v; st_pcg reads v and writes its
    // result to backward.
    std::vector<double> forward = v, backward(4);
    solver.s_pcg(&owned->m, forward.data(), 4);
    solver.st_pcg(&owned->m, backward.data(), v.data(), 4);
    std::vector<cplx> cv = {{1.0, 0.5}, {0.0, -1.0}, {2.0, 0.0}, {0.5, 0.5}};
    std::vector<cplx> cforward = cv, cbackward(4);
    solver.s_pcg(&owned->m, cforward.data(), 4);
    solver.st_pcg(&owned->m, cbackward.data(), cv.data(), 4);
    for (int i = 0; i < 4; ++i) {
        double lower = 0.0, upper = 0.0;
        cplx clower = 0.0, cupper = 0.0;
        for (int j = 0; j < 4; ++j) {
            // Only the diagonal is divided by 1.2. Forward row 0 is thus 4 / 1.2 * v' = 1, so v' =
            // 0.3.
            const double factor = i == j ? 1.0 / 1.2 : 1.0;
            const cplx a(kSymmetric[i][j], kSymmetricImag[i][j]);
            if (j <= i) {
                lower += factor * kSymmetric[i][j] * forward[j];
                clower += factor * a * cforward[j];
            }
            // Not an else branch: the diagonal entry belongs to both triangles.
            if (j >= i) {
                upper += factor * kSymmetric[i][j] * backward[j];
                cupper += factor * a * cbackward[j];
            }
        }
        // Multiplying each result by its triangle must give back the right-hand side, so no
        // reference solution is needed.
        EXPECT_NEAR(lower, v[i], kRoundoff) << "row " << i;
        EXPECT_NEAR(upper, v[i], kRoundoff) << "row " << i;
        EXPECT_NEAR(std::abs(clower - cv[i]), 0.0, kRoundoff) << "row " << i;
        EXPECT_NEAR(std::abs(cupper - cv[i]), 0.0, kRoundoff) << "row " << i;
    }
}

// One call of tightened_tolerance: the diagonal spread and tolerance passed in, and the tolerance
// it must return.
struct SpreadCase {
    double spread, tolerance, expected;
};
// Strict comparisons; each step multiplies by 0.1.
const SpreadCase kSpreads[] = {
    {150.0, 1e-6, 1e-6}, {150.0001, 1e-6, 1e-7}, {150.0001, 1e-7, 1e-7}, {251.0, 1e-6, 1e-8},
    {801.0, 1e-6, 1e-9}, {801.0, 1e-9, 1e-10},   {-1000.0, 1e-6, 1e-6},
};

// From 1e-6, a spread just above 150 costs one step, 251 two and 801 three. The starting tolerance
// counts too: 1e-7 stays put at 150.0001, while 801 still takes 1e-9 to 1e-10. A negative spread
// changes nothing.
TEST(IterativeKernels, ToleranceTightensByTheDiagonalSpread)
{
    for (const SpreadCase& c : kSpreads) {
        SCOPED_TRACE(testing::Message() << "spread " << c.spread << " tol " << c.tolerance);
        // Products of powers of ten: equal to a few ulps.
        EXPECT_NEAR(corvex_detail::tightened_tolerance(c.spread, c.tolerance), c.expected,
                    1e-12 * c.expected);
    }
}

} // namespace
