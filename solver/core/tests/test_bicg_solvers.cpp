// The bi-conjugate solvers dpbicg_stab, dpbicg, dpbicg_test and
// cdpbicg_stab: known solutions of symmetric, unsymmetric and complex
// symmetric systems, the signed scaling, zero right-hand sides, the result
// fields and the printed lines.
#include "fem_MSolver.h"
#include "iterative_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace iterative_test;

// Asked for: residual ratio 1e-12 (dpbicg_stab measures the norm, the BiCG
// forms the squared shadow product, hence 1e-24). The systems here have
// condition numbers below 1e3, so the solution is good to better than 1e-8.
constexpr double kResidualTolerance = 1e-12;
constexpr double kSquaredTolerance = 1e-24;
constexpr double kSolutionAccuracy = 1e-8;

struct RealSolver {
    const char* name;
    double tolerance;
    std::function<int(fem_MSolver&, Fem_Matrix*, double*, double, int, ISolverProgress*)> solve;
};

const RealSolver kRealSolvers[] = {
    {"dpbicg_stab", kResidualTolerance,
     [](fem_MSolver& s, Fem_Matrix* m, double* x, double tol, int steps, ISolverProgress* p) {
         return s.dpbicg_stab(m, x, tol, steps, p, nullptr);
     }},
    {"dpbicg", kSquaredTolerance,
     [](fem_MSolver& s, Fem_Matrix* m, double* x, double tol, int steps, ISolverProgress* p) {
         return s.dpbicg(m, x, tol, steps, p);
     }},
    {"dpbicg_test", kSquaredTolerance,
     [](fem_MSolver& s, Fem_Matrix* m, double* x, double tol, int steps, ISolverProgress*) {
         return s.dpbicg_test(m, x, tol, steps);
     }},
};

struct SystemCase {
    const char* name;
    Dense a;
    bool coordinate;
};

const SystemCase kSystems[] = {
    {"1-D Laplacian, symmetric storage", laplacian_1d(30), false},
    // <r~, r> after BiCG's first step is negative here: the error must be
    // measured against its modulus or the solve stops at step 2.
    {"unsymmetric, coordinate storage", unsymmetric_4x4(), true},
    // One negative diagonal entry: the row sign keeps the scaled diagonal 1.
    {"negative diagonal entry, coordinate storage",
     {{4.0, 1.0, 0.0}, {1.0, -5.0, 1.0}, {0.0, 2.0, 6.0}},
     true},
};

std::unique_ptr<OwnedMatrix> make_system(const SystemCase& c)
{
    auto owned = c.coordinate ? coordinate_matrix(c.a) : symmetric_matrix(c.a);
    set_rhs(owned->m, c.a, exact_real(static_cast<int>(c.a.size())));
    return owned;
}

TEST(BiConjugateSolvers, RealSolversReachKnownSolutions)
{
    for (const SystemCase& system : kSystems) {
        for (const RealSolver& s : kRealSolvers) {
            SCOPED_TRACE(testing::Message() << s.name << " on " << system.name);
            // dpbicg_test reads coordinate products only without the
            // symmetric flag, which coordinate storage clears.
            auto owned = make_system(system);
            const int n = owned->m.dim;
            fem_MSolver solver;
            std::vector<double> x(n);
            int status = -1;
            printed_by(
                [&] { status = s.solve(solver, &owned->m, x.data(), s.tolerance, 1000, nullptr); });
            EXPECT_EQ(status, 0);
            EXPECT_LT(relative_error(x.data(), exact_real(n)), kSolutionAccuracy);
            EXPECT_GT(solver.iterations, 0);
            EXPECT_LE(solver.error, s.tolerance);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(owned->m.diagonal[i], 1.0) << "row " << i;
        }
    }
}

TEST(BiConjugateSolvers, ComplexBicgstabReachesTheComplexSymmetricSolution)
{
    Dense re, im;
    complex_symmetric(20, re, im);
    auto owned = symmetric_matrix(re, im);
    set_rhs(owned->m, re, im, exact_complex(20));
    fem_MSolver solver;
    solver.iterations = 42;
    std::vector<cplx> x(20);
    const std::string out = printed_by([&] {
        EXPECT_EQ(solver.cdpbicg_stab(&owned->m, x.data(), 1e-12, 1000, nullptr, false, nullptr),
                  0);
    });
    EXPECT_LT(relative_error(x.data(), exact_complex(20)), kSolutionAccuracy);
    EXPECT_NE(out.find("cbicgstab converged, normr/normb is "), std::string::npos);
    EXPECT_NE(out.find("iter: 0, normr/normb: "), std::string::npos);
    EXPECT_EQ(solver.iterations, 42); // the complex solver keeps the fields
    EXPECT_EQ(owned->m.diagonal2[5], 0.0);
}

// x on entry is the start iterate: a solution is kept without iterating,
// and a step limit of 0 runs nothing and reports "not converged".
TEST(BiConjugateSolvers, ComplexBicgstabStartsFromTheGivenIterate)
{
    Dense re, im;
    complex_symmetric(8, re, im);
    {
        auto owned = symmetric_matrix(re, im);
        set_rhs(owned->m, re, im, exact_complex(8));
        fem_MSolver solver;
        std::vector<cplx> x(8);
        printed_by([&] {
            solver.cdpbicg_stab(&owned->m, x.data(), 1e-12, 1000, nullptr, false, nullptr);
        });
        // Solve the already scaled system again, starting from its solution
        // x_i sqrt(d_i): the scaling is now the identity.
        std::vector<cplx> start(x);
        for (int i = 0; i < 8; ++i)
            start[i] = x[i] * std::sqrt(cplx(re[i][i], im[i][i]));
        std::vector<cplx> again(start);
        const std::string out = printed_by([&] {
            solver.cdpbicg_stab(&owned->m, again.data(), 1e-8, 1000, nullptr, false, nullptr);
        });
        EXPECT_EQ(out.substr(out.find("cbicgstab")).substr(0, 21), "cbicgstab converged, ");
        EXPECT_NE(out.find("number of iterations is 0.\n"), std::string::npos);
        EXPECT_LT(relative_error(again.data(), start), 1e-10);
    }
    auto owned = symmetric_matrix(re, im);
    set_rhs(owned->m, re, im, exact_complex(8));
    fem_MSolver solver;
    std::vector<cplx> x(8);
    const std::string out = printed_by(
        [&] { solver.cdpbicg_stab(&owned->m, x.data(), 1e-12, 0, nullptr, false, nullptr); });
    EXPECT_NE(out.find("cbicgstab not converged, normr/normb is 1.000000e+00, number of "
                       "iterations is 0.\n"),
              std::string::npos);
}

TEST(BiConjugateSolvers, SignedScalingWarnsOncePerRowAndPrintsTheSpread)
{
    const Dense a = {{4.0, 1.0, 0.0}, {1.0, -5.0, 1.0}, {0.0, 2.0, 6.0}};
    auto owned = coordinate_matrix(a);
    set_rhs(owned->m, a, {1.0, 1.0, 1.0});
    fem_MSolver solver;
    std::vector<double> x(3);
    const std::string out =
        printed_by([&] { solver.dpbicg_stab(&owned->m, x.data(), 1e-12, 100, nullptr, nullptr); });
    EXPECT_EQ(out.find("Dimension of linear system = 3\n"
                       "Warning: Matrix is singular or negative definite!\n"
                       "dmax=6.000000e+00, dmin=-5.000000e+00, dmax/dmin=-1.200000\n"
                       "iter = 1, err = 1.000000e+00\n"),
              0u);
    char closing[96];
    std::snprintf(closing, sizeof closing, " number of iterations : %d  error : %e\n",
                  solver.iterations, solver.error);
    EXPECT_EQ(out.substr(out.size() - std::string(closing).size()), closing);
}

TEST(BiConjugateSolvers, ZeroRightHandSide)
{
    for (const RealSolver& s : kRealSolvers) {
        SCOPED_TRACE(s.name);
        auto owned = symmetric_matrix(laplacian_1d(3));
        fem_MSolver solver;
        solver.iterations = 9;
        std::vector<double> x(3, 5.0);
        RecordingProgress progress;
        if (std::string(s.name) == "dpbicg_test") {
            std::string out;
            const yExceptionLib e = thrown_by([&] {
                testing::internal::CaptureStdout();
                try {
                    s.solve(solver, &owned->m, x.data(), 1e-8, 10, &progress);
                } catch (...) {
                    out = testing::internal::GetCapturedStdout();
                    throw;
                }
                testing::internal::GetCapturedStdout();
            });
            EXPECT_EQ(e.type, 21);
            EXPECT_EQ(e.code, 1052001);
            EXPECT_EQ(e.message, "Right hand side is zero vector!");
            EXPECT_NE(out.find("Error:Right hand side is zero vector!\n"), std::string::npos);
            EXPECT_DOUBLE_EQ(owned->m.terms[0], -0.5); // the matrix is already scaled
            continue;
        }
        printed_by(
            [&] { EXPECT_EQ(s.solve(solver, &owned->m, x.data(), 1e-8, 10, &progress), 0); });
        EXPECT_EQ(x, std::vector<double>(3, 0.0));
        EXPECT_EQ(solver.iterations, 9);
        EXPECT_EQ(progress.messages,
                  std::vector<std::string>{"Warning: Right hand side is zero vector!\n"});
    }
}

// None of them asks the cancel query or reports iterations; the real ones
// that have a progress object close with their message.
TEST(BiConjugateSolvers, ProgressGetsOnlyTheClosingMessage)
{
    for (const RealSolver& s : kRealSolvers) {
        SCOPED_TRACE(s.name);
        auto owned = make_system(kSystems[1]);
        fem_MSolver solver;
        std::vector<double> x(4);
        RecordingProgress progress(1);
        printed_by([&] { s.solve(solver, &owned->m, x.data(), s.tolerance, 100, &progress); });
        EXPECT_EQ(progress.cancel_queries, 0);
        EXPECT_TRUE(progress.iterations.empty());
        if (std::string(s.name) == "dpbicg_test")
            continue;
        char closing[96];
        std::snprintf(closing, sizeof closing, "Number of iterations: %d, Final error = %e.",
                      solver.iterations, solver.error);
        EXPECT_EQ(progress.messages, std::vector<std::string>{closing});
    }
}

struct LimitCase {
    int limit;
    int count;
    double error;
};
// The first error is 1; up to limit + 1 steps; none for a negative limit.
const LimitCase kLimits[] = {{0, 1, 1.0}, {-1, 0, 0.0}};

TEST(BiConjugateSolvers, StepLimitsOfTheRealSolvers)
{
    for (const LimitCase& c : kLimits) {
        for (const RealSolver& s : kRealSolvers) {
            SCOPED_TRACE(testing::Message() << s.name << " limit " << c.limit);
            auto owned = make_system(kSystems[0]);
            fem_MSolver solver;
            std::vector<double> x(30);
            printed_by([&] { s.solve(solver, &owned->m, x.data(), 1e-12, c.limit, nullptr); });
            EXPECT_EQ(solver.iterations, c.count);
            EXPECT_EQ(solver.error, c.error);
        }
    }
}

} // namespace
