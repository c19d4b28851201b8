// The normal-equation GMRES gmres_m_solver with its Arnoldi process, its
// least-squares step and the dense LU: hand-computed small systems, the
// singular cases and the printed lines.
#include "fem_MSolver.h"
#include "iterative_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace iterative_test;

// Row-pointer view of a dense matrix.
struct Rows {
    explicit Rows(Dense values) : data(std::move(values))
    {
        for (auto& row : data)
            pointers.push_back(row.data());
    }
    double** get() { return pointers.data(); }
    Dense data;
    std::vector<double*> pointers;
};

// Hand results of 2 x 2 eliminations: exact up to a few ulps.
constexpr double kRoundoff = 1e-14;

TEST(DenseLu, DoolittleFactorsAndSolvesTheHandExample)
{
    fem_MSolver solver;
    Rows a({{4.0, 3.0}, {6.0, 3.0}});
    Rows l({{0.0, 0.0}, {0.0, 0.0}});
    Rows u({{0.0, 0.0}, {0.0, 0.0}});
    solver.get_lu_decomposition(2, a.get(), l.get(), u.get());
    EXPECT_EQ(l.data[0][0], 1.0);
    EXPECT_EQ(l.data[1][0], 1.5);
    EXPECT_EQ(l.data[1][1], 1.0);
    EXPECT_EQ(u.data[0][0], 4.0);
    EXPECT_EQ(u.data[0][1], 3.0);
    EXPECT_EQ(u.data[1][1], -1.5);
    const double b[2] = {10.0, 12.0};
    double x[2] = {0.0, 0.0};
    solver.lu_decomposition_solver(2, l.get(), u.get(), b, x, nullptr);
    EXPECT_NEAR(x[0], 1.0, kRoundoff);
    EXPECT_NEAR(x[1], 2.0, kRoundoff);
    double y[2] = {0.0, 0.0};
    solver.lu_solver(a.get(), y, b, 2);
    EXPECT_NEAR(y[0], 1.0, kRoundoff);
    EXPECT_NEAR(y[1], 2.0, kRoundoff);
    EXPECT_EQ(a.data[1][0], 6.0); // A is not modified
}

// Without pivoting the bare factorisation breaks on a zero leading entry;
// lu_solver pivots and solves the same system.
TEST(DenseLu, SolverPivotsWhereTheBareFactorisationCannot)
{
    fem_MSolver solver;
    Rows a({{0.0, 1.0}, {1.0, 0.0}});
    Rows l({{0.0, 0.0}, {0.0, 0.0}});
    Rows u({{0.0, 0.0}, {0.0, 0.0}});
    solver.get_lu_decomposition(2, a.get(), l.get(), u.get());
    EXPECT_FALSE(std::isfinite(l.data[1][0]));

    const double b[2] = {3.0, 5.0};
    double x[2];
    solver.lu_solver(a.get(), x, b, 2);
    EXPECT_EQ(x[0], 5.0);
    EXPECT_EQ(x[1], 3.0);

    Rows c({{1.0, 2.0, 0.0}, {2.0, 1.0, 1.0}, {0.0, 3.0, 4.0}});
    const double exact[3] = {1.0, -1.0, 2.0};
    double d[3] = {-1.0, 3.0, 5.0}; // c * exact
    double z[3];
    solver.lu_solver(c.get(), z, d, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(z[i], exact[i], kRoundoff);
}

struct SingularCase {
    const char* name;
    Dense a;
    int column;
};
const SingularCase kSingular[] = {
    {"zero matrix", {{0.0, 0.0}, {0.0, 0.0}}, 0},
    {"dependent rows", {{1.0, 2.0}, {2.0, 4.0}}, 1},
    {"zero middle column", {{1.0, 0.0, 2.0}, {3.0, 0.0, 1.0}, {2.0, 0.0, 5.0}}, 1},
};

TEST(DenseLu, SingularMatricesThrowWithTheColumn)
{
    fem_MSolver solver;
    for (const SingularCase& c : kSingular) {
        SCOPED_TRACE(c.name);
        Rows a(c.a);
        const std::vector<double> b(c.a.size(), 1.0);
        std::vector<double> x(c.a.size(), 7.0);
        std::string out;
        const yExceptionLib e = thrown_by([&] {
            testing::internal::CaptureStdout();
            try {
                solver.lu_solver(a.get(), x.data(), b.data(), static_cast<int>(c.a.size()));
            } catch (...) {
                out = testing::internal::GetCapturedStdout();
                throw;
            }
            testing::internal::GetCapturedStdout();
        });
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052006);
        EXPECT_EQ(e.message,
                  "Matrix is singular, failed in lu_solver! k=" + std::to_string(c.column));
        EXPECT_EQ(out,
                  "Error: matrix is singular in lu_solver! k=" + std::to_string(c.column) + "\n");
        EXPECT_EQ(x, std::vector<double>(c.a.size(), 7.0));
    }
}

// One column (3, 4) and g = (5, 0): y = (3 * 5) / (9 + 16) = 0.6.
TEST(NormalEquationGmres, LeastSquaresStepOfTheHandExample)
{
    fem_MSolver solver;
    Rows h({{3.0, 4.0}});
    const double g[2] = {5.0, 0.0};
    double y[1] = {0.0};
    solver.min_residual_solver(h.get(), y, g, 2, 1);
    EXPECT_NEAR(y[0], 0.6, kRoundoff);
}

// A v_0 = v_0: the first new vector vanishes, and the step that found the
// invariant space counts, so the cycle can use its column.
TEST(NormalEquationGmres, ArnoldiOnTheIdentityStopsAtTheFirstStep)
{
    const Dense identity = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    auto owned = symmetric_matrix(identity);
    fem_MSolver solver;
    Rows v({{0.6, 0.8, 0.0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    Rows h({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    int k = -1;
    solver.Arnoldi_iteration(&owned->m, v.get(), h.get(), 3, &k);
    EXPECT_EQ(k, 1);
    EXPECT_NEAR(h.data[0][0], 1.0, kRoundoff);
    EXPECT_EQ(h.data[0][1], 0.0);

    std::vector<double> x(3, 0.0);
    set_rhs(owned->m, identity, {1.0, 2.0, 3.0});
    const std::string out =
        printed_by([&] { solver.gmres_m_solver(&owned->m, x.data(), 3, 1e-12, 5); });
    EXPECT_NEAR(x[2], 3.0, kRoundoff);
    EXPECT_NE(out.find("restart_time: 1, res_norm: "), std::string::npos);
}

TEST(NormalEquationGmres, SolvesTheLaplacianWithoutTouchingIt)
{
    const Dense a = laplacian_1d(20);
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, exact_real(20));
    const double b0 = owned->m.rhs[0];
    fem_MSolver solver;
    std::vector<double> x(20, 0.0);
    // An absolute residual of 1e-10 with condition number ~ 180 and |x| ~ 5:
    // error below 1e-8 relative.
    const std::string out =
        printed_by([&] { solver.gmres_m_solver(&owned->m, x.data(), 8, 1e-10, 200); });
    EXPECT_LT(relative_error(x.data(), exact_real(20)), 1e-8);
    EXPECT_EQ(out.rfind("restart_time: 0, res_norm: ", 0), 0u);
    EXPECT_EQ(owned->m.diagonal[0], 2.0);
    EXPECT_EQ(owned->m.rhs[0], b0);
}

// A start that already meets the tolerance, or a cycle limit of 0: only the
// final line, with count 0, and x as it was.
TEST(NormalEquationGmres, NoCycleLeavesTheStartAlone)
{
    const Dense a = laplacian_1d(4);
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, {1.0, 1.0, 1.0, 1.0});
    fem_MSolver solver;
    std::vector<double> x = {1.0, 1.0, 1.0, 1.0};
    EXPECT_EQ(printed_by([&] { solver.gmres_m_solver(&owned->m, x.data(), 2, 1e-12, 10); }),
              "restart_time: 0, res_norm: 0.000000e+00\n");
    std::vector<double> zero(4, 0.0);
    EXPECT_EQ(printed_by([&] { solver.gmres_m_solver(&owned->m, zero.data(), 2, 1e-12, 0); }),
              "restart_time: 0, res_norm: 1.414214e+00\n");
    EXPECT_EQ(zero, std::vector<double>(4, 0.0));
}

} // namespace
