// The restarted GMRES solvers mgmres and cdp_mgmres and the step operations:
// known solutions, a full cycle of steps, restart and cycle counting,
// the slot-10 reports, cancellation and the printed lines.
#include "fem_MSolver.h"
#include "iterative_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace iterative_test;

// A target of 1e-12 of the first residual on systems with condition
// numbers below 1e3 leaves the solution good to better than 1e-8.
constexpr double kTolerance = 1e-12;
constexpr double kSolutionAccuracy = 1e-8;

int count_of(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(Gmres, GivensRotationTurnsTheGivenPair)
{
    fem_MSolver solver;
    double g[3] = {5.0, 0.0, 9.0};
    solver.mult_givens(0.6, -0.8, 0, g);
    EXPECT_NEAR(g[0], 3.0, 1e-15);
    EXPECT_NEAR(g[1], -4.0, 1e-15);
    EXPECT_EQ(g[2], 9.0);
    // The complex rotation is unitary: it keeps the pair's length.
    cplx z[2] = {cplx(1.0, 2.0), cplx(-3.0, 0.5)};
    const double length = std::hypot(std::abs(z[0]), std::abs(z[1]));
    solver.mult_givens(cplx(0.6, 0.0), cplx(0.0, 0.8), 0, z);
    EXPECT_NEAR(std::hypot(std::abs(z[0]), std::abs(z[1])), length, 1e-15);
}

struct RealCase {
    const char* name;
    Dense a;
    bool coordinate;
    int restart;
};

const RealCase kRealCases[] = {
    {"1-D Laplacian, restart 5", laplacian_1d(30), false, 5},
    {"1-D Laplacian, restart 1", laplacian_1d(30), false, 1},
    {"unsymmetric, coordinate storage, restart 2", unsymmetric_4x4(), true, 2},
};

TEST(Gmres, RealSolverReachesKnownSolutions)
{
    for (const RealCase& c : kRealCases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.a.size());
        auto owned = c.coordinate ? coordinate_matrix(c.a) : symmetric_matrix(c.a);
        set_rhs(owned->m, c.a, exact_real(n));
        fem_MSolver solver;
        solver.iterations = 3;
        solver.error = 4.0;
        std::vector<double> x(n);
        int status = -1;
        printed_by([&] {
            status =
                solver.mgmres(&owned->m, x.data(), kTolerance, 100000, nullptr, c.restart, nullptr);
        });
        EXPECT_EQ(status, 0);
        EXPECT_LT(relative_error(x.data(), exact_real(n)), kSolutionAccuracy);
        EXPECT_EQ(owned->m.diagonal[0], 1.0);
        // GMRES leaves the result fields alone.
        EXPECT_EQ(solver.iterations, 3);
        EXPECT_EQ(solver.error, 4.0);
    }
}

TEST(Gmres, ComplexSolverReachesTheComplexSymmetricSolution)
{
    for (int restart : {1, 6}) {
        SCOPED_TRACE(restart);
        Dense re, im;
        complex_symmetric(20, re, im);
        auto owned = symmetric_matrix(re, im);
        set_rhs(owned->m, re, im, exact_complex(20));
        fem_MSolver solver;
        std::vector<cplx> x(20);
        RecordingProgress progress(1);
        printed_by([&] {
            solver.cdp_mgmres(&owned->m, x.data(), kTolerance, 100000, &progress, restart, true,
                              nullptr);
        });
        EXPECT_LT(relative_error(x.data(), exact_complex(20)), kSolutionAccuracy);
        // The complex solver never talks to the progress object.
        EXPECT_EQ(progress.cancel_queries, 0);
        EXPECT_TRUE(progress.messages.empty());
        EXPECT_EQ(owned->m.diagonal2[3], 0.0);
    }
}

// The complex solver reports its Arnoldi steps and its last residual over
// the first: a run cut by the cycle limit takes m steps a cycle, and a
// converged run's error is the printed final over initial residual.
TEST(Gmres, ComplexSolverSetsItsStepCountAndError)
{
    Dense re, im;
    complex_symmetric(20, re, im);
    const struct {
        const char* name;
        int max_cycles, restart;
    } cases[] = {{"cut after 3 cycles of 2", 3, 2}, {"converged", 100000, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto owned = symmetric_matrix(re, im);
        set_rhs(owned->m, re, im, exact_complex(20));
        fem_MSolver solver;
        solver.iterations = -7;
        solver.error = -7.0;
        std::vector<cplx> x(20);
        const std::string out = printed_by([&] {
            solver.cdp_mgmres(&owned->m, x.data(), kTolerance, c.max_cycles, nullptr, c.restart,
                              false, nullptr);
        });
        const double first = std::stod(out.substr(out.find(" Initial residual = ") + 20));
        const double last = std::stod(out.substr(out.find(" Final residual = ") + 18));
        // The printed residuals carry six digits.
        EXPECT_NEAR(solver.error, last / first, 1e-5 * last / first);
        if (c.max_cycles == 3) {
            EXPECT_EQ(solver.iterations, 6);
            EXPECT_GT(solver.error, kTolerance);
        } else {
            EXPECT_GT(solver.iterations, 0);
            EXPECT_LE(solver.error, kTolerance);
        }
    }
}

// With m = n the Krylov space of one cycle is the whole space: three steps
// of the split cycle solve a 3 x 3 unsymmetric system exactly.
TEST(Gmres, StepOperationsSolveInOneFullCycle)
{
    const Dense a = {{3.0, 1.0, 0.0}, {-1.0, 4.0, 2.0}, {0.5, 0.0, 2.0}};
    const std::vector<double> exact = {1.0, -2.0, 0.5};
    const int n = 3, m = 3;
    std::vector<double> b(n), x(n, 0.0), r(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            b[i] += a[i][j] * exact[j];
    const auto product = [&](const double* v, double* av) {
        for (int i = 0; i < n; ++i) {
            av[i] = 0.0;
            for (int j = 0; j < n; ++j)
                av[i] += a[i][j] * v[j];
        }
    };
    std::vector<double> V((m + 1) * n), H((m + 1) * m), g(m + 1), c(m + 1), s(m + 1), y(m + 1);
    fem_MSolver solver;
    double tolerance = 1e-14, target = 0.0, target2 = -1.0;
    product(x.data(), r.data());
    double rho = 0.0;
    const std::string out = printed_by([&] {
        rho = solver.gmres_step1(r.data(), b.data(), V.data(), g.data(), H.data(), m, n, 0,
                                 tolerance, target, target2);
    });
    const double norm_b = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    EXPECT_DOUBLE_EQ(rho, norm_b);
    EXPECT_DOUBLE_EQ(target, norm_b * tolerance);
    EXPECT_DOUBLE_EQ(target2, norm_b * tolerance);
    EXPECT_EQ(out.rfind(" Initial residual = ", 0), 0u);
    int k = 0;
    // The last step exhausts the space; its second Gram-Schmidt pass prints.
    printed_by([&] {
        for (; k < m && rho > target; ++k) {
            product(&V[k * n], &V[(k + 1) * n]);
            rho = solver.gmres_step2(V.data(), H.data(), y.data(), c.data(), s.data(), g.data(), n,
                                     m, k, 0.001);
        }
    });
    solver.gmres_step3(y.data(), g.data(), H.data(), x.data(), V.data(), k, n, m);
    // Three orthogonal directions in double precision: a few ulps of |x|.
    EXPECT_LT(relative_error(x.data(), exact), 1e-13);
    EXPECT_LT(rho, 1e-12 * norm_b);
}

// Cycles 0, 1, 2 end unconverged: three ": err: " lines, three slot-10
// reports numbered from 0, and the count 3 m + (m - 1).
TEST(Gmres, CycleLimitEndsTheSolveWithItsReports)
{
    auto owned = symmetric_matrix(laplacian_1d(40));
    set_rhs(owned->m, laplacian_1d(40), exact_real(40));
    fem_MSolver solver;
    std::vector<double> x(40);
    RecordingProgress progress;
    const int m = 2;
    const std::string out =
        printed_by([&] { solver.mgmres(&owned->m, x.data(), 1e-12, 3, &progress, m, nullptr); });
    EXPECT_EQ(count_of(out, ": err: "), 3);
    ASSERT_EQ(progress.iterations.size(), 3u);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(progress.iterations[c].first, c);
    EXPECT_NE(out.find("\n Number of iterations = 7\n Final residual = "), std::string::npos);
    EXPECT_EQ(out.rfind("\nNumber of unknowns = 40\n TOL = 1e-12\n", 0), 0u);
    EXPECT_EQ(progress.cancel_queries, 3);
    ASSERT_EQ(progress.messages.size(), 1u);
    EXPECT_EQ(progress.messages[0].rfind("Number of iterations: 3(outer) * 2(inner) + 1, Final "
                                         "error = ",
                                         0),
              0u);
    // The message carries the last estimate in %e, six decimals.
    const double reported =
        std::stod(progress.messages[0].substr(progress.messages[0].find("= ") + 2));
    EXPECT_NEAR(progress.iterations.back().second, reported, 1e-6 * reported);
}

TEST(Gmres, CancelAnswers1050000AfterTheCycleLine)
{
    auto owned = symmetric_matrix(laplacian_1d(40));
    set_rhs(owned->m, laplacian_1d(40), exact_real(40));
    fem_MSolver solver;
    std::vector<double> x(40);
    RecordingProgress progress(1);
    int status = 0;
    const std::string out = printed_by(
        [&] { status = solver.mgmres(&owned->m, x.data(), 1e-12, 50, &progress, 2, nullptr); });
    EXPECT_EQ(status, 1050000);
    EXPECT_EQ(count_of(out, ": err: "), 1);
    EXPECT_TRUE(progress.iterations.empty());
    EXPECT_EQ(out.find("Number of iterations ="), std::string::npos);
}

// Jacobi scaling makes a diagonal matrix the identity: A v_0 = v_0, the
// orthogonalisation cancels it entirely and the second pass is announced;
// the step still solves the system.
TEST(Gmres, FullCancellationTakesTheSecondPass)
{
    const Dense a = {{2.0, 0.0, 0.0}, {0.0, 8.0, 0.0}, {0.0, 0.0, 0.5}};
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, {1.0, 2.0, 3.0});
    fem_MSolver solver;
    std::vector<double> x(3);
    const std::string out =
        printed_by([&] { solver.mgmres(&owned->m, x.data(), 1e-10, 10, nullptr, 3, nullptr); });
    EXPECT_NE(out.find("Enter here\n"), std::string::npos);
    EXPECT_NEAR(x[0], 1.0, 1e-14);
    EXPECT_NEAR(x[1], 2.0, 1e-14);
    EXPECT_NEAR(x[2], 3.0, 1e-14);
    EXPECT_NE(out.find(" Number of iterations = 0\n"), std::string::npos);
}

TEST(Gmres, ToleranceOfOneEndsBeforeAnyStep)
{
    auto owned = symmetric_matrix(laplacian_1d(5));
    set_rhs(owned->m, laplacian_1d(5), exact_real(5));
    fem_MSolver solver;
    std::vector<double> x(5, 9.0);
    const std::string out =
        printed_by([&] { solver.mgmres(&owned->m, x.data(), 1.0, 10, nullptr, 3, nullptr); });
    EXPECT_NE(out.find(" Number of iterations = -1\n"), std::string::npos);
    EXPECT_EQ(x, std::vector<double>(5, 0.0));
}

TEST(Gmres, ZeroRightHandSide)
{
    auto owned = symmetric_matrix(laplacian_1d(4));
    fem_MSolver solver;
    std::vector<double> x(4, 1.0);
    RecordingProgress progress;
    printed_by([&] { solver.mgmres(&owned->m, x.data(), 1e-8, 10, &progress, 2, nullptr); });
    EXPECT_EQ(x, std::vector<double>(4, 0.0));
    EXPECT_EQ(progress.messages,
              std::vector<std::string>{"Warning: Right hand side is zero vector!\n"});

    // The complex solver has no test: it ends converged at once with zeros.
    Dense re, im;
    complex_symmetric(4, re, im);
    auto complex_owned = symmetric_matrix(re, im);
    std::vector<cplx> z(4, cplx(1.0, 1.0));
    printed_by([&] {
        solver.cdp_mgmres(&complex_owned->m, z.data(), 1e-8, 10, nullptr, 2, false, nullptr);
    });
    EXPECT_EQ(z, std::vector<cplx>(4, cplx(0.0)));
}

// The complex solver tightens the tolerance by the diagonal spread (here
// 1000: three times), the real one never does; seen in the iterations
// that the tighter target costs.
TEST(Gmres, OnlyTheComplexSolverTightensTheTolerance)
{
    Dense re, im;
    complex_symmetric(6, re, im);
    re[0][0] = 2000.0;
    auto owned = symmetric_matrix(re, im);
    set_rhs(owned->m, re, im, exact_complex(6));
    fem_MSolver solver;
    std::vector<cplx> x(6);
    const std::string out = printed_by(
        [&] { solver.cdp_mgmres(&owned->m, x.data(), 1e-6, 1000, nullptr, 1, false, nullptr); });
    // Final residual below 1e-9 of the first: 1e-6 tightened three times.
    const double first = std::stod(out.substr(out.find(" Initial residual = ") + 20));
    const double last = std::stod(out.substr(out.find(" Final residual = ") + 18));
    EXPECT_LE(last, 1e-9 * first);
    EXPECT_GT(last, 1e-13 * first); // and not to some tighter target
}

} // namespace
