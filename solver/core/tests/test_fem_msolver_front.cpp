// fem_MSolver::solver: routing by real or complex system, direct or
// iterative solve and solver kind, the trace lines, and the failure on a
// non-zero status or a solution that is not finite.
#include "direct_solver_fixtures.h"
#include "fem_MSolver.h"
#include "ySolveFailure.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace direct_test;

namespace {

// Double precision on 3 x 3 systems of condition below 10.
constexpr double kDirectTolerance = 1e-12;
// The iterative solves stop at the relative tolerance 1e-12 asked below;
// with condition below 10 the error stays under 1e-9.
constexpr double kIterativeTolerance = 1e-9;

struct FrontCase {
    const char* name;
    bool complex;
    bool direct;
    int kind;
    const char* first_trace; // printed before the solve, or null
    const char* last_trace;  // printed after it, or null
    int code;                // exception code, 0 when the call returns
    bool solves;
    bool fails; // ends with ySolveFailure
};

TEST(SolverFrontEnd, RoutesByArithmeticDirectAndKind)
{
    const FrontCase cases[] = {
        {"real direct MUMPS", false, true, 0, nullptr, "fem_MSolver::solver5134\n", 0, true, false},
        {"real direct PARDISO", false, true, 1, nullptr, "fem_MSolver::solver5134\n", 0, true,
         false},
        {"real direct invalid", false, true, 2, nullptr, nullptr, 1052009, false, false},
        {"real CG", false, false, 0, nullptr, nullptr, 0, true, false},
        {"real SSOR-CG", false, false, 1, nullptr, nullptr, 0, true, false},
        {"real GMRES", false, false, 2, nullptr, nullptr, 0, true, false},
        {"real BiCGSTAB", false, false, 3, nullptr, nullptr, 0, true, false},
        {"real iterative invalid", false, false, 4, nullptr, nullptr, 1052009, false, false},
        {"complex direct MUMPS", true, true, 0, "fem_MSolver::solver5145\n",
         "fem_MSolver::solver5148\n", 0, true, false},
        {"complex direct PARDISO", true, true, 1, "fem_MSolver::solver5145\n",
         "fem_MSolver::solver5148\n", 0, false, false},
        {"complex direct single", true, true, 2, "fem_MSolver::solver5145\n",
         "fem_MSolver::solver5148\n", 0, true, false},
        {"complex direct invalid", true, true, 3, "fem_MSolver::solver5145\n", nullptr, 1052009,
         false, false},
        {"complex iterative invalid", true, false, 4, nullptr, nullptr, 0, false, true},
    };
    using namespace std::complex_literals;
    for (const FrontCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Complex> exact =
            c.complex ? std::vector<Complex>{1.0 + 1.0i, 2.0, -1.0i} : real_vector({1, -2, 3});
        TestMatrix t;
        store(c.complex ? complex_symmetric_3x3() : symmetric_3x3(), Storage::Symmetric, c.complex,
              exact, t);
        fem_MSolver solver;
        std::vector<double> x(3, 0.0);
        std::vector<Complex> z(3, 7.0);
        testing::internal::CaptureStdout();
        bool failed = false;
        const yExceptionLib e = thrown_by([&] {
            try {
                solver.solver(&t.m, c.complex ? nullptr : x.data(), c.complex ? z.data() : nullptr,
                              c.direct, c.kind, nullptr, 1e-12, 1000, 10, 0, false);
            } catch (const ySolveFailure&) {
                failed = true;
            }
        });
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.code, c.code == 0 ? -1 : c.code);
        if (c.first_trace != nullptr) {
            EXPECT_EQ(out.rfind(c.first_trace, 0), 0u) << out;
        }
        if (c.last_trace != nullptr) {
            EXPECT_NE(out.find(c.last_trace), std::string::npos) << out;
        }
        EXPECT_EQ(failed, c.fails);
        if (!c.solves)
            continue;
        const double tolerance =
            !c.direct ? kIterativeTolerance : (c.kind == 2 ? 1e-5 : kDirectTolerance);
        for (int i = 0; i < 3; ++i) {
            const Complex got = c.complex ? z[i] : Complex(x[i]);
            EXPECT_NEAR(std::abs(got - exact[i]), 0.0, tolerance) << "entry " << i;
        }
    }
}

TEST(SolverFrontEnd, NothingToSolveOnRankZeroDoesNothing)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    fem_MSolver solver;
    testing::internal::CaptureStdout();
    solver.solver(&t.m, nullptr, nullptr, true, 0, nullptr, 1e-8, 100, 10, 0, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(solver.verbose);
}

// A MUMPS failure ends the solve: after MUMPS's own line and the trace
// line, ySolveFailure names the phase and the status.
TEST(SolverFrontEnd, FailedDirectSolveEndsTheSolve)
{
    TestMatrix t;
    store(real_dense({{1, 2}, {0, 0}}), Storage::Coordinate, false, real_vector({1, 1}), t);
    fem_MSolver solver;
    std::vector<double> x(2);
    testing::internal::CaptureStdout();
    std::string message;
    try {
        solver.solver(&t.m, x.data(), nullptr, true, 0, nullptr, 0, 0, 0, 0, false);
    } catch (const ySolveFailure& e) {
        message = e.message;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const auto failure = out.find("(Proc 0) ERROR RETURN:\t INFOG(1)=-10");
    ASSERT_NE(failure, std::string::npos) << out;
    EXPECT_LT(failure, out.find("fem_MSolver::solver5134\n"));
    EXPECT_EQ(message.rfind("the linear solve failed: status ", 0), 0u) << message;
}

// A solution with a NaN (here from a NaN right-hand side) is no success.
TEST(SolverFrontEnd, SolutionThatIsNotFiniteEndsTheSolve)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    t.m.rhs[1] = std::numeric_limits<double>::quiet_NaN();
    fem_MSolver solver;
    std::vector<double> x(3);
    testing::internal::CaptureStdout();
    std::string message;
    try {
        solver.solver(&t.m, x.data(), nullptr, true, 0, nullptr, 0, 0, 0, 0, false);
    } catch (const ySolveFailure& e) {
        message = e.message;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(message.rfind("the solution of the linear solve failed: value ", 0), 0u) << message;
}

// In this one-process run, rank 1 makes the call a MUMPS worker: it joins
// the instance without handing over a matrix, and MUMPS (whose host is this
// process) reports the missing input, which ends the solve.
TEST(SolverFrontEnd, NonZeroRankJoinsMumpsWithoutAMatrix)
{
    TestMatrix t;
    store(symmetric_3x3(), Storage::Symmetric, false, real_vector({1, 1, 1}), t);
    fem_MSolver solver;
    testing::internal::CaptureStdout();
    EXPECT_THROW(solver.solver(&t.m, nullptr, nullptr, true, 0, nullptr, 0, 0, 0, 1, false),
                 ySolveFailure);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("(Proc 1) ERROR RETURN:\t INFOG(1)=-22"), std::string::npos) << out;
}

} // namespace
