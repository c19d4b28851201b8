// The dispatchers iterative_solver and c_iterative_solver: which solver
// each kind reaches, what is announced where, and the invalid kinds.
#include "fem_MSolver.h"
#include "iterative_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

using namespace iterative_test;

struct RouteCase {
    int kind;
    const char* message;     // slot-0 text
    const char* line;        // printed without a progress object
    bool needs_print;        // announced only with the print switch on
    const char* solver_line; // printed only by the solver this kind reaches
    double tolerance;        // one the solver reaches (see kSquared, kPlain)
};

// The CG and SSOR-CG errors are squared norms, the GMRES and BiCGSTAB ones
// plain residual ratios, which no double-precision solve takes below about
// 1e-16: the tolerances of a residual ratio of 1e-12 and 1e-13.
constexpr double kSquared = 1e-24;
constexpr double kPlain = 1e-13;

// The solver lines tell the four methods apart: dpcg's spread line names
// rows, SSOR-CG prints none, GMRES prints its unknowns, BiCGSTAB its
// iteration lines.
const RouteCase kRealRoutes[] = {
    {0, "The CG solver is called.", "The CG solver is called.\n", true, "dmax=2.000000e+00 at 0",
     kSquared},
    {1, "The SSOR-CG solver is called.", "The SSOR-CG solver is called.\n", true,
     " mat->diagonal[0] = 2.000000e+00\n", kSquared},
    {2, "The GMRES solver is called.", "The GMRES solver is called.\n", false,
     "Number of unknowns = 12", kPlain},
    {3, "The BICGSTAB solver is called.", "The BICGSTAB solver is called.\n", false,
     "iter = 1, err = ", kPlain},
};

const RouteCase kComplexRoutes[] = {
    {0, "The Complex CG solver is called.", "The ComplexCG solver is called.\n", false,
     "Dimension of linear system = 12", kSquared},
    {1, "The Complex SSOR-CG solver is called.", "The Complex SSOR-CG solver is called.\n", false,
     " number of iterations : ", kSquared},
    {2, "The Complex GMRES solver is called.", "The Complex GMRES solver is called.\n", false,
     "Number of unknowns = 12", kPlain},
    {3, "The Complex BICG solver is called.", "The Complex BICG solver is called.\n", false,
     "cbicgstab ", kPlain},
};

constexpr int kOrder = 12;
// Each kind solves the 1-D Laplacian (complex: the complex symmetric
// system) of order 12 to a residual ratio of 1e-12 or better.
constexpr double kSolutionAccuracy = 1e-8;

TEST(IterativeDispatch, RealKindsReachTheirSolvers)
{
    for (const RouteCase& c : kRealRoutes) {
        for (bool with_progress : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " progress " << with_progress);
            auto owned = symmetric_matrix(laplacian_1d(kOrder));
            set_rhs(owned->m, laplacian_1d(kOrder), exact_real(kOrder));
            fem_MSolver solver;
            std::vector<double> x(kOrder);
            RecordingProgress progress;
            int status = -1;
            const std::string out = printed_by([&] {
                status =
                    solver.iterative_solver(&owned->m, x.data(), c.tolerance, 1000, c.kind,
                                            with_progress ? &progress : nullptr, 4, true, nullptr);
            });
            EXPECT_EQ(status, 0);
            EXPECT_LT(relative_error(x.data(), exact_real(kOrder)), kSolutionAccuracy);
            EXPECT_NE(out.find(c.solver_line), std::string::npos);
            if (!with_progress) {
                EXPECT_EQ(out.rfind(c.line, 0), 0u);
                continue;
            }
            EXPECT_EQ(out.find(c.line), std::string::npos);
            ASSERT_GE(progress.messages.size(), 2u);
            char start[128];
            std::snprintf(start, sizeof start,
                          "Starting Iterative solver: tolerance = %e, max iteration steps = 1000.",
                          c.tolerance);
            EXPECT_EQ(progress.messages[0], start);
            EXPECT_EQ(progress.messages[1], c.message);
        }
    }
}

// Without the print switch CG and SSOR-CG are not announced and no start
// message is sent; GMRES and BiCGSTAB still are announced.
TEST(IterativeDispatch, PrintSwitchSilencesOnlyTheConjugateGradientAnnouncements)
{
    for (const RouteCase& c : kRealRoutes) {
        SCOPED_TRACE(c.kind);
        auto owned = symmetric_matrix(laplacian_1d(kOrder));
        set_rhs(owned->m, laplacian_1d(kOrder), exact_real(kOrder));
        fem_MSolver solver;
        std::vector<double> x(kOrder);
        RecordingProgress progress;
        printed_by([&] {
            solver.iterative_solver(&owned->m, x.data(), 1e-12, 1000, c.kind, &progress, 4, false,
                                    nullptr);
        });
        const bool announced = !progress.messages.empty() && progress.messages[0] == c.message;
        EXPECT_EQ(announced, !c.needs_print);
    }
}

TEST(IterativeDispatch, ComplexKindsReachTheirSolvers)
{
    for (const RouteCase& c : kComplexRoutes) {
        for (bool with_progress : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " progress " << with_progress);
            Dense re, im;
            complex_symmetric(kOrder, re, im);
            auto owned = symmetric_matrix(re, im);
            set_rhs(owned->m, re, im, exact_complex(kOrder));
            fem_MSolver solver;
            std::vector<cplx> x(kOrder);
            RecordingProgress progress;
            int status = -1;
            const std::string out = printed_by([&] {
                status = solver.c_iterative_solver(&owned->m, x.data(), c.tolerance, 1000, c.kind,
                                                   with_progress ? &progress : nullptr, 4, false,
                                                   nullptr);
            });
            EXPECT_EQ(status, 0);
            EXPECT_LT(relative_error(x.data(), exact_complex(kOrder)), kSolutionAccuracy);
            EXPECT_NE(out.find(c.solver_line), std::string::npos);
            if (!with_progress) {
                EXPECT_EQ(out.rfind(c.line, 0), 0u);
                continue;
            }
            ASSERT_GE(progress.messages.size(), 2u);
            EXPECT_EQ(progress.messages[0].rfind("Starting Iterative solver: ", 0), 0u);
            EXPECT_EQ(progress.messages[1], c.message);
        }
    }
}

// Two iterations (GMRES: two cycles of four steps) leave the order-12
// Laplacian far from its tolerance: every kind, real and complex, reports a
// failed solve (1052014, its "Error: " line naming the solver) instead of
// success, with the iterations it took and the error it reached stored.
TEST(IterativeDispatch, EveryKindFailsWhenItsIterationLimitComesFirst)
{
    const char* const real_names[] = {"fem_MSolver::dpcg", "fem_MSolver::ssorcg",
                                      "fem_MSolver::mgmres", "fem_MSolver::dpbicg_stab"};
    const char* const complex_names[] = {"fem_MSolver::cdpcg", "fem_MSolver::cssorcg",
                                         "fem_MSolver::cdp_mgmres", "fem_MSolver::cdpbicg_stab"};
    constexpr int kLimit = 2;
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        auto real = symmetric_matrix(laplacian_1d(kOrder));
        set_rhs(real->m, laplacian_1d(kOrder), exact_real(kOrder));
        Dense re, im;
        complex_symmetric(kOrder, re, im);
        auto complex = symmetric_matrix(re, im);
        set_rhs(complex->m, re, im, exact_complex(kOrder));
        fem_MSolver solver;
        std::vector<double> x(kOrder);
        std::vector<cplx> z(kOrder);
        int status[2] = {0, 0};
        const std::string out[2] = {
            printed_by([&] {
                status[0] = solver.iterative_solver(&real->m, x.data(), kRealRoutes[kind].tolerance,
                                                    kLimit, kind, nullptr, 4, true, nullptr);
            }),
            printed_by([&] {
                status[1] =
                    solver.c_iterative_solver(&complex->m, z.data(), kComplexRoutes[kind].tolerance,
                                              kLimit, kind, nullptr, 4, true, nullptr);
            })};
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c == 0 ? "real" : "complex");
            EXPECT_EQ(status[c], 1052014);
            const std::string line = std::string("Error: ") +
                                     (c == 0 ? real_names : complex_names)[kind] +
                                     " did not reach its tolerance: ";
            EXPECT_NE(out[c].find(line), std::string::npos) << out[c];
        }
        EXPECT_GT(relative_error(x.data(), exact_real(kOrder)), kSolutionAccuracy);
    }
}

TEST(IterativeDispatch, InvalidKinds)
{
    auto owned = symmetric_matrix(laplacian_1d(3));
    set_rhs(owned->m, laplacian_1d(3), {1.0, 2.0, 3.0});
    fem_MSolver solver;
    std::vector<double> x(3, 7.0);
    for (int kind : {-1, 4, 99}) {
        SCOPED_TRACE(kind);
        std::string out;
        const yExceptionLib e = thrown_by([&] {
            testing::internal::CaptureStdout();
            try {
                solver.iterative_solver(&owned->m, x.data(), 1e-8, 10, kind, nullptr, 1, true,
                                        nullptr);
            } catch (...) {
                out = testing::internal::GetCapturedStdout();
                throw;
            }
            testing::internal::GetCapturedStdout();
        });
        EXPECT_EQ(e.type, 21);
        EXPECT_EQ(e.code, 1052009);
        EXPECT_EQ(e.message, "Invalid solver!\n");
        EXPECT_EQ(out, "Error: invalid solver!\n");
        EXPECT_EQ(x, std::vector<double>(3, 7.0));
        EXPECT_EQ(owned->m.diagonal[0], 2.0);
    }

    Dense re, im;
    complex_symmetric(3, re, im);
    auto complex_owned = symmetric_matrix(re, im);
    std::vector<cplx> z(3, cplx(7.0));
    for (int kind : {-1, 4}) {
        SCOPED_TRACE(kind);
        int status = 0;
        const std::string out = printed_by([&] {
            status = solver.c_iterative_solver(&complex_owned->m, z.data(), 1e-8, 10, kind, nullptr,
                                               1, true, nullptr);
        });
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(z, std::vector<cplx>(3, cplx(7.0)));
    }
}

} // namespace
