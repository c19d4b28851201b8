// The conjugate-gradient solvers dpcg, ssorcg, cdpcg and cssorcg: known
// solutions, in-place scaling, the result fields, the zero right-hand side,
// cancellation, the slot-10 reports and the printed lines.
#include "fem_MSolver.h"
#include "iterative_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using namespace iterative_test;

constexpr int kOrder = 30;
// The squared residual (or correction) ratio asked for; the 1-D Laplacian
// of order 30 has condition number ~ 4 (n+1)^2 / pi^2 ~ 390, so a residual
// ratio of 1e-12 leaves a relative error well below 1e-8.
constexpr double kTightTolerance = 1e-24;
// The tolerance is on a square: sqrt(1e-24) = 1e-12, and times the condition number of about 390
// this gives a relative error near 4e-10, a factor of about 25 below this bound.
constexpr double kSolutionAccuracy = 1e-8;

using RealSolve =
    std::function<int(fem_MSolver&, Fem_Matrix*, double*, double, int, ISolverProgress*, bool)>;
using ComplexSolve =
    std::function<int(fem_MSolver&, Fem_Matrix*, cplx*, double, int, ISolverProgress*, bool)>;

// Gives dpcg and ssorcg one call signature, with the last argument fixed to nullptr, so that a
// test can loop over both. The name is more than a trace label: tests compare it with "dpcg" to
// choose the expected counts and reports, so its spelling matters.
struct RealSolver {
    const char* name;
    RealSolve solve;
};
struct ComplexSolver {
    const char* name;
    ComplexSolve solve;
};

const RealSolver kRealSolvers[] = {
    {"dpcg", [](fem_MSolver& s, Fem_Matrix* m, double* x, double tol, int steps, ISolverProgress* p,
                bool print) { return s.dpcg(m, x, tol, steps, p, print, nullptr); }},
    {"ssorcg",
     [](fem_MSolver& s, Fem_Matrix* m, double* x, double tol, int steps, ISolverProgress* p,
        bool print) { return s.ssorcg(m, x, tol, steps, p, print, nullptr); }},
};
const ComplexSolver kComplexSolvers[] = {
    {"cdpcg", [](fem_MSolver& s, Fem_Matrix* m, cplx* x, double tol, int steps, ISolverProgress* p,
                 bool print) { return s.cdpcg(m, x, tol, steps, p, print, nullptr); }},
    {"cssorcg",
     [](fem_MSolver& s, Fem_Matrix* m, cplx* x, double tol, int steps, ISolverProgress* p,
        bool print) { return s.cssorcg(m, x, tol, steps, p, print, nullptr); }},
};

// The right-hand side is A times exact_real(n), so the answer is known without another solver.
// Each solve needs its own system, because dpcg overwrites the matrix and right-hand side it is
// given.
std::unique_ptr<OwnedMatrix> laplacian_system(int n)
{
    const Dense a = laplacian_1d(n);
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, exact_real(n));
    return owned;
}

std::unique_ptr<OwnedMatrix> complex_system(int n)
{
    Dense re, im;
    complex_symmetric(n, re, im);
    auto owned = symmetric_matrix(re, im);
    set_rhs(owned->m, re, im, exact_complex(n));
    return owned;
}

TEST(ConjugateGradients, RealSolversReachTheLaplacianSolution)
{
    for (const RealSolver& s : kRealSolvers) {
        SCOPED_TRACE(s.name);
        auto owned = laplacian_system(kOrder);
        fem_MSolver solver;
        std::vector<double> x(kOrder, 0.0);
        int status = -1;
        printed_by([&] {
            status = s.solve(solver, &owned->m, x.data(), kTightTolerance, 1000, nullptr, true);
        });
        EXPECT_EQ(status, 0);
        EXPECT_LT(relative_error(x.data(), exact_real(kOrder)), kSolutionAccuracy);
        EXPECT_LE(solver.error, kTightTolerance);
        EXPECT_GT(solver.iterations, 0);
        // Without rounding, CG ends within 30 steps for 30 unknowns. The bound allows for rounding
        // yet stays far below the limit of 1000 passed in, so a solve that merely ran out of steps
        // cannot pass.
        EXPECT_LT(solver.iterations, 200);
    }
}

TEST(ConjugateGradients, ComplexSolversReachTheComplexSymmetricSolution)
{
    for (const ComplexSolver& s : kComplexSolvers) {
        SCOPED_TRACE(s.name);
        auto owned = complex_system(20);
        fem_MSolver solver;
        std::vector<cplx> x(20);
        int status = -1;
        printed_by([&] {
            status = s.solve(solver, &owned->m, x.data(), kTightTolerance, 1000, nullptr, false);
        });
        EXPECT_EQ(status, 0);
        EXPECT_LT(relative_error(x.data(), exact_complex(20)), kSolutionAccuracy);
        EXPECT_LE(solver.error, kTightTolerance);
    }
}

// dpcg leaves diag 1, s_i s_j a_ij and s_i b_i behind, s_i = 1/sqrt|d_i|;
// ssorcg leaves the matrix alone.
TEST(ConjugateGradients, JacobiScalingStaysInTheMatrix)
{
    // The roots of the diagonal are 2, 3 and 4, so the scaled values can be written down: 2 / (2 *
    // 3) = 1/3 and -3 / (3 * 4) = -0.25. With the solution (1, 1, 1) the right-hand side is the
    // row sums 6, 8 and 13, and its last entry becomes 13 / 4 = 3.25.
    const Dense a = {{4.0, 2.0, 0.0}, {2.0, 9.0, -3.0}, {0.0, -3.0, 16.0}};
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, {1.0, 1.0, 1.0});
    // Copied before the solve, since dpcg scales the right-hand side in place and the checks below
    // need the original values.
    const std::vector<double> b(owned->m.rhs, owned->m.rhs + 3);
    fem_MSolver solver;
    std::vector<double> x(3);
    printed_by([&] { solver.dpcg(&owned->m, x.data(), 1e-24, 100, nullptr, false, nullptr); });
    const Fem_Matrix& m = owned->m;
    EXPECT_EQ(std::vector<double>(m.diagonal, m.diagonal + 3), std::vector<double>(3, 1.0));
    EXPECT_DOUBLE_EQ(m.terms[0], 2.0 / (2.0 * 3.0));
    // The terms leave out the zero at (0, 2), so index 1 is the coupling of unknowns 1 and 2.
    EXPECT_DOUBLE_EQ(m.terms[1], -3.0 / (3.0 * 4.0));
    EXPECT_DOUBLE_EQ(m.rhs[2], b[2] / 4.0);
    // The unscaled solution of the original system: x = (1, 1, 1).
    for (double xi : x)
        EXPECT_NEAR(xi, 1.0, 1e-12);

    auto untouched = symmetric_matrix(a);
    set_rhs(untouched->m, a, {1.0, 1.0, 1.0});
    solver.ssorcg(&untouched->m, x.data(), 1e-24, 100, nullptr, false, nullptr);
    EXPECT_EQ(untouched->m.diagonal[1], 9.0);
    EXPECT_EQ(untouched->m.rhs[0], b[0]);
}

// Jacobi scaling turns a diagonal matrix into the identity: the first step
// solves it exactly and the solve stops there instead of dividing 0 by 0.
TEST(ConjugateGradients, ExactFirstStepStopsWithTheSolution)
{
    // Row 0 by hand: b = 2 * 1 = 2 and s = 1/sqrt(2), so the scaled unknown is sqrt(2) and
    // multiplying by s again gives 1. These roots are not exact in floating point, which is why x
    // is compared within 1e-15 while the error must be exactly 0.
    const Dense a = {{2.0, 0.0, 0.0}, {0.0, 5.0, 0.0}, {0.0, 0.0, 0.5}};
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, {1.0, -2.0, 3.0});
    fem_MSolver solver;
    std::vector<double> x(3);
    printed_by([&] { solver.dpcg(&owned->m, x.data(), 1e-10, 100, nullptr, false, nullptr); });
    EXPECT_EQ(solver.iterations, 1);
    EXPECT_EQ(solver.error, 0.0);
    EXPECT_NEAR(x[0], 1.0, 1e-15);
    EXPECT_NEAR(x[1], -2.0, 1e-15);
    EXPECT_NEAR(x[2], 3.0, 1e-15);
}

// The first error is 1 by definition; dpcg numbers from 1 and runs up to
// limit + 1 steps, ssorcg numbers from 0 and runs at most limit passes.
struct CountCase {
    const char* name;
    double tolerance;
    int limit;
    int dpcg_count;
    double dpcg_error; // -1: not checked
    int ssorcg_count;
    // A value of -1 switches this check off too; the errors expected here are never negative, so
    // the sign is free to carry that.
    double ssorcg_error;
};
// For limit 3, dpcg takes steps 1 to 4 and ends at 4, while ssorcg makes passes 0, 1 and 2 and
// leaves its count at 3. For limit 0 only dpcg gets as far as the first error of 1. For limit -1,
// dpcg's limit + 1 is 0, so neither solver takes a step and both fields read 0.
const CountCase kCounts[] = {
    {"tolerance 1 ends at once", 1.0, 100, 1, 1.0, 0, 1.0},
    {"limit 0", 1e-30, 0, 1, 1.0, 0, 0.0},
    {"limit 3", 1e-30, 3, 4, -1.0, 3, -1.0},
    {"negative limit", 1e-30, -1, 0, 0.0, 0, 0.0},
};

TEST(ConjugateGradients, IterationCountsFollowTheLimitsAndNumbering)
{
    for (const CountCase& c : kCounts) {
        SCOPED_TRACE(c.name);
        for (const RealSolver& s : kRealSolvers) {
            SCOPED_TRACE(s.name);
            auto owned = laplacian_system(kOrder);
            fem_MSolver solver;
            std::vector<double> x(kOrder);
            printed_by([&] {
                s.solve(solver, &owned->m, x.data(), c.tolerance, c.limit, nullptr, false);
            });
            // The name is a plain char pointer; without the std::string, == would compare
            // addresses.
            const bool is_dpcg = std::string(s.name) == "dpcg";
            EXPECT_EQ(solver.iterations, is_dpcg ? c.dpcg_count : c.ssorcg_count);
            const double expected_error = is_dpcg ? c.dpcg_error : c.ssorcg_error;
            if (expected_error >= 0.0) {
                EXPECT_EQ(solver.error, expected_error);
            }
        }
    }
}

// The result fields get marker values and x starts away from zero. Only then can the checks tell
// fields left alone from fields set to 0, and zeros written by the solver from zeros that were
// already there.
TEST(ConjugateGradients, ZeroRightHandSideGivesZerosAndKeepsTheResultFields)
{
    for (const RealSolver& s : kRealSolvers) {
        SCOPED_TRACE(s.name);
        for (bool with_progress : {false, true}) {
            // No set_rhs call follows, which leaves the right-hand side at zero.
            auto owned = symmetric_matrix(laplacian_1d(4));
            fem_MSolver solver;
            solver.iterations = 77;
            solver.error = 0.5;
            std::vector<double> x(4, 3.0);
            RecordingProgress progress;
            int status = -1;
            printed_by([&] {
                status = s.solve(solver, &owned->m, x.data(), 1e-8, 100,
                                 with_progress ? &progress : nullptr, true);
            });
            EXPECT_EQ(status, 0);
            EXPECT_EQ(x, std::vector<double>(4, 0.0));
            EXPECT_EQ(solver.iterations, 77);
            EXPECT_EQ(solver.error, 0.5);
            if (with_progress) {
                ASSERT_FALSE(progress.messages.empty());
                EXPECT_EQ(progress.messages.back(), "Warning: Right hand side is zero vector!\n");
            }
        }
    }
    for (const ComplexSolver& s : kComplexSolvers) {
        SCOPED_TRACE(s.name);
        Dense re, im;
        complex_symmetric(4, re, im);
        auto owned = symmetric_matrix(re, im);
        fem_MSolver solver;
        std::vector<cplx> x(4, cplx(1.0, 1.0));
        RecordingProgress progress;
        printed_by([&] { s.solve(solver, &owned->m, x.data(), 1e-8, 100, &progress, false); });
        EXPECT_EQ(x, std::vector<cplx>(4, cplx(0.0)));
        // cdpcg's text has no line end.
        const bool is_cdpcg = std::string(s.name) == "cdpcg";
        EXPECT_EQ(progress.messages.back(), is_cdpcg
                                                ? "Warning: Right hand side is zero vector!"
                                                : "Warning: Right hand side is zero vector!\n");
    }
}

// Each solver runs with a progress object that asks for a stop at its second query. The first
// query lets one report through and the second ends the solve before another is sent, hence two
// queries and one report.
TEST(ConjugateGradients, CancelAnswers1050000AndLeavesTheResultFields)
{
    const auto check = [](auto run) {
        fem_MSolver solver;
        solver.iterations = -5;
        RecordingProgress progress(2);
        int status = 0;
        printed_by([&] { status = run(solver, &progress); });
        EXPECT_EQ(status, 1050000);
        EXPECT_EQ(progress.cancel_queries, 2);
        EXPECT_EQ(progress.iterations.size(), 1u);
        EXPECT_EQ(solver.iterations, -5);
    };
    for (const RealSolver& s : kRealSolvers) {
        SCOPED_TRACE(s.name);
        auto owned = laplacian_system(kOrder);
        std::vector<double> x(kOrder);
        check([&](fem_MSolver& solver, ISolverProgress* p) {
            // The print switch has to be on here: ssorcg asks for cancellation only with it on and
            // would otherwise run to its end. The complex solvers below ask with it off as well.
            return s.solve(solver, &owned->m, x.data(), 1e-20, 100, p, true);
        });
    }
    for (const ComplexSolver& s : kComplexSolvers) {
        SCOPED_TRACE(s.name);
        auto owned = complex_system(10);
        std::vector<cplx> x(10);
        check([&](fem_MSolver& solver, ISolverProgress* p) {
            return s.solve(solver, &owned->m, x.data(), 1e-20, 100, p, false);
        });
    }
}

// Slot 10 gets (k, error) every step: dpcg from 1 whatever the print
// switch, ssorcg from 0 and only with the print switch on; the last report
// is the final error.
TEST(ConjugateGradients, IterationReportsFollowEveryStep)
{
    for (const RealSolver& s : kRealSolvers) {
        const bool is_dpcg = std::string(s.name) == "dpcg";
        for (bool print : {false, true}) {
            SCOPED_TRACE(testing::Message() << s.name << " print " << print);
            auto owned = laplacian_system(kOrder);
            fem_MSolver solver;
            std::vector<double> x(kOrder);
            RecordingProgress progress;
            printed_by(
                [&] { s.solve(solver, &owned->m, x.data(), 1e-20, 1000, &progress, print); });
            // With the print switch off, ssorcg neither reports its steps nor asks for
            // cancellation, so there is nothing more to compare.
            if (!is_dpcg && !print) {
                EXPECT_TRUE(progress.iterations.empty());
                EXPECT_EQ(progress.cancel_queries, 0);
                continue;
            }
            const int first = is_dpcg ? 1 : 0;
            // Reports run from first to solver.iterations inclusive. If a solve ends at 12, dpcg
            // has sent 1 to 12, which is 12 reports, and ssorcg 0 to 12, which is 13. A mismatch
            // ends the test before the elements are read.
            ASSERT_EQ(progress.iterations.size(),
                      static_cast<std::size_t>(solver.iterations - first + 1));
            for (std::size_t i = 0; i < progress.iterations.size(); ++i)
                EXPECT_EQ(progress.iterations[i].first, first + static_cast<int>(i));
            EXPECT_EQ(progress.iterations.front().second, 1.0);
            EXPECT_EQ(progress.iterations.back().second, solver.error);
        }
    }
}

TEST(ConjugateGradients, ClosingMessagesAndLines)
{
    auto owned = laplacian_system(6);
    fem_MSolver solver;
    std::vector<double> x(6);
    RecordingProgress progress;
    const std::string quiet = printed_by(
        [&] { solver.dpcg(&owned->m, x.data(), 1e-20, 100, &progress, false, nullptr); });
    // Without the print switch only the dimension line is printed and no
    // closing message is sent.
    EXPECT_EQ(quiet, "Dimension of linear system = 6\n");
    EXPECT_TRUE(progress.messages.empty());

    // A new system is required, because the first solve left a diagonal of ones: the dmax line
    // would show 1 instead of the Laplacian's 2.
    auto again = laplacian_system(6);
    const std::string loud =
        printed_by([&] { solver.dpcg(&again->m, x.data(), 1e-20, 100, &progress, true, nullptr); });
    // All six diagonal entries are 2, so the ratio is 1 and both positions are 0: a tie keeps the
    // first index.
    EXPECT_NE(loud.find("dmax=2.000000e+00 at 0, dmin=2.000000e+00 at 0, dmax/dmin=1.000000\n"),
              std::string::npos);
    EXPECT_NE(loud.find(" 1, err=1.000000e+00 \n"), std::string::npos);
    char closing[128];
    // The expected text is built from the solver's own fields, which ties the printed numbers to
    // the results without fixing an iteration count here.
    std::snprintf(closing, sizeof closing, " number of iterations : %d  error : %e\n",
                  solver.iterations, solver.error);
    EXPECT_NE(loud.find(closing), std::string::npos);
    std::snprintf(closing, sizeof closing, "Number of iterations: %d, Final error = %e.",
                  solver.iterations, solver.error);
    ASSERT_EQ(progress.messages.size(), 1u);
    EXPECT_EQ(progress.messages[0], closing);

    auto ssor = laplacian_system(6);
    EXPECT_EQ(
        printed_by([&] { solver.ssorcg(&ssor->m, x.data(), 1e-20, 100, nullptr, false, nullptr); }),
        "");
}

// Only the report is compared, not x. That the solve goes on shows in the call returning: an
// exception would leave the lambda and fail the test.
TEST(ConjugateGradients, NonPositiveDiagonalIsReportedAndTheSolveGoesOn)
{
    // -A is negative definite: each row is reported with its value.
    Dense a = laplacian_1d(3);
    for (auto& row : a)
        for (double& v : row)
            v = -v;
    auto owned = symmetric_matrix(a);
    set_rhs(owned->m, a, {1.0, 2.0, 3.0});
    fem_MSolver solver;
    std::vector<double> x(3);
    const std::string out =
        printed_by([&] { solver.dpcg(&owned->m, x.data(), 1e-24, 100, nullptr, false, nullptr); });
    EXPECT_NE(out.find("Error:The system is singular or negative definite!\nrow: 2, "
                       "diagnal:-2.000000e+00\n"),
              std::string::npos);
}

TEST(ConjugateGradients, RefusedSystemsThrowWithTheirCodes)
{
    fem_MSolver solver;
    auto coordinate = coordinate_matrix(laplacian_1d(3));
    std::vector<double> x(3);
    std::string out;
    const yExceptionLib not_symmetric = thrown_by([&] {
        out = "";
        // The output is captured by hand because printed_by hands it back only when the call
        // returns, and here the call throws.
        testing::internal::CaptureStdout();
        try {
            solver.dpcg(&coordinate->m, x.data(), 1e-8, 10, nullptr, false, nullptr);
        } catch (...) {
            // Ends the capture and keeps the text before the exception goes on to thrown_by. The
            // path without an exception ends it as well, because GoogleTest allows one stdout
            // capture at a time and one left open would break the next.
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
    });
    EXPECT_EQ(not_symmetric.type, 21);
    EXPECT_EQ(not_symmetric.code, 1052003);
    EXPECT_EQ(not_symmetric.message, "The system is not symmetric and can not be solved with CG!");
    EXPECT_EQ(out, "Dimension of linear system = 3\n"
                   "Error:The system is not symmetric and can not be solved with CG!\n");

    Dense re, im;
    complex_symmetric(3, re, im);
    // Clears both parts, so the complex entry itself is zero. It sits in row 1, so row 0 would
    // already be scaled if the solver checked and scaled row by row; the last check of this test
    // rules that out.
    re[1][1] = im[1][1] = 0.0;
    auto singular = symmetric_matrix(re, im);
    std::vector<cplx> z(3);
    const yExceptionLib zero_diagonal = thrown_by([&] {
        printed_by(
            [&] { solver.cdpcg(&singular->m, z.data(), 1e-8, 10, nullptr, false, nullptr); });
    });
    EXPECT_EQ(zero_diagonal.code, 1052007);
    EXPECT_EQ(zero_diagonal.message, "CMatrix is singular!");
    EXPECT_EQ(singular->m.diagonal[0], 2.0); // nothing scaled yet
}

// Arrays that do not fit the matrix are refused before anything is read
// or written through them.
TEST(ConjugateGradients, InconsistentInputIsRefused)
{
    fem_MSolver solver;
    std::vector<double> x(4);
    // Each fault breaks one rule of a valid system of order 4 after it is built, so that a refusal
    // can be put down to that fault alone.
    struct Fault {
        const char* name;
        std::function<void(Fem_Matrix&)> damage;
    };
    // Columns must lie in 0 to 3, and row starts must neither decrease nor pass size. The values
    // 4, -1 and size + 1 are each just outside the allowed range, so they also catch a check that
    // is off by one.
    const Fault faults[] = {
        {"column beyond dim", [](Fem_Matrix& m) { m.col_index[1] = 4; }},
        {"negative column", [](Fem_Matrix& m) { m.col_index[0] = -1; }},
        {"row start beyond size", [](Fem_Matrix& m) { m.row_start[4] = m.size + 1; }},
        {"decreasing row starts", [](Fem_Matrix& m) { m.row_start[2] = 0; }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        auto owned = laplacian_system(4);
        f.damage(owned->m);
        const yExceptionLib e = thrown_by([&] {
            printed_by(
                [&] { solver.ssorcg(&owned->m, x.data(), 1e-8, 10, nullptr, false, nullptr); });
        });
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052003);
    }
    auto owned = laplacian_system(4);
    const yExceptionLib no_x = thrown_by([&] {
        printed_by([&] { solver.dpcg(&owned->m, nullptr, 1e-8, 10, nullptr, false, nullptr); });
    });
    EXPECT_EQ(no_x.code, 1052003);
}

} // namespace
