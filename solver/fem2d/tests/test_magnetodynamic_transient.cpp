// The magnetodynamic transient formulation through its entry, on problems
// read the way a run reads them. Known answer: a field step into a
// conducting slab 0 <= x <= a (half model, A = 0 on the symmetry line
// x = 0) driven by a current sheet a <= x <= a + w switched on at t > 0,
// whose field B_s = mu0 J w is fixed at the slab's surface. The flux of
// the half slab, A(a) up to the sign of B_y, is
//   B_s a [1 - (8/pi^2) sum_k exp(-(2k+1)^2 t/tau) / (2k+1)^2],
// tau = 4 a^2 mu0 sigma / pi^2.
#include "support/eddy_slab.h"
#include "support/lower_side_point.h"
#include "support/moving_channel.h"
#include "support/newton_passes.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "magnetic/detail/transient_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using newton_passes::pass_errors;

using namespace eddy_slab;

// Relative deviations from the series at tau/2, tau and 2 tau (signed).
std::vector<double> slab_errors(int nx, int steps_per_tau)
{
    SlabSettings s;
    s.dt = kTau / steps_per_tau;
    s.steps = 2 * steps_per_tau;
    SlabRun run(nx, s);
    EXPECT_EQ(run.solve(), 0);
    const auto levels = run.levels();
    EXPECT_EQ(static_cast<int>(levels.size()), s.steps + 1);
    std::vector<double> out;
    for (int at : {steps_per_tau / 2, steps_per_tau, 2 * steps_per_tau}) {
        EXPECT_EQ(levels[at]->sample, at);
        const double exact = series_flux(at * s.dt);
        out.push_back((run.surface(levels[at]) - exact) / exact);
    }
    return out;
}

} // namespace

TEST(MagnetoDynamicTransient, FieldStepIntoASlabFollowsTheSeries)
{
    // Backward Euler lags (error -c dt), the linear triangles overshoot
    // (+c h^2): differences of the errors at t = tau isolate each order.
    struct Case {
        int nx, steps_per_tau;
        std::vector<double> e;
    };
    std::vector<Case> cases{{16, 50, {}}, {16, 100, {}}, {16, 200, {}},
                            {8, 800, {}}, {16, 800, {}}, {32, 800, {}}};
    for (Case& c : cases) {
        c.e = slab_errors(c.nx, c.steps_per_tau);
        for (double e : c.e)
            EXPECT_LT(std::fabs(e), 0.01) << c.nx << " cells, tau/" << c.steps_per_tau;
    }
    // Observed: 4.8e-3, 2.0e-3, 0.55e-3 at tau/2 on 16 cells for tau/50,
    // /100, /200.
    const double dt_1 = cases[0].e[1] - cases[1].e[1], dt_2 = cases[1].e[1] - cases[2].e[1];
    EXPECT_NEAR(dt_1 / dt_2, 2.0, 0.2); // first order in dt
    const double h_1 = cases[3].e[1] - cases[4].e[1], h_2 = cases[4].e[1] - cases[5].e[1];
    EXPECT_NEAR(h_1 / h_2, 4.0, 0.5); // second order in h
}

TEST(MagnetoDynamicTransient, EntryTable)
{
    {
        SCOPED_TRACE("problem type 3");
        SlabSettings s;
        s.code = "qms";
        SlabRun run(4, s);
        try {
            run.solve();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 4);
            EXPECT_EQ(e.code, 4);
            EXPECT_EQ(e.message,
                      "Magneto Dynamic Transient solver: problem definition incompatible");
        }
        EXPECT_NE(
            run.output.find("Magneto Dynamic Transient solver: problem definition incompatible\n"
                            "fem2d_sys->problem_type = 3\n"),
            std::string::npos)
            << run.output;
    }
    {
        SCOPED_TRACE("dual without in-plane currents");
        SlabSettings s;
        s.formulation = "dual";
        SlabRun run(4, s);
        try {
            run.solve();
            ADD_FAILURE() << "no exception";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 2);
            EXPECT_EQ(e.code, 1053005);
        }
        EXPECT_NE(run.output.find(
                      "Error: the h formulation solver with edge element is not implemented!"),
                  std::string::npos);
    }
    for (int steps : {0, 1, 5}) {
        SCOPED_TRACE(steps);
        SlabSettings s;
        s.steps = steps;
        SlabRun run(4, s);
        EXPECT_EQ(run.solve(), 0);
        const auto levels = run.levels();
        ASSERT_EQ(static_cast<int>(levels.size()), steps + 1);
        EXPECT_EQ(run.sys->solution_list->last, levels.back());
        for (int n = 0; n <= steps; ++n) {
            EXPECT_EQ(levels[n]->sample, n);
            if (n > 0) {
                EXPECT_EQ(levels[n]->linked, levels[n - 1]);
                // Each level keeps its own field; the unchanged sources stay level 0's.
                EXPECT_NE(levels[n]->nodal_values, levels[n - 1]->nodal_values);
                EXPECT_EQ(levels[n]->nodal_source, levels[0]->nodal_source);
                EXPECT_EQ(levels[n]->edge_source, levels[0]->edge_source);
            }
        }
        EXPECT_EQ(run.surface(levels[0]), 0.0); // the sheet is off at t = 0
    }
}

TEST(MagnetoDynamicTransient, CancelAfterKStepsKeepsKPlusOneLevels)
{
    progress_fixtures::NoContext context;
    for (int k : {0, 2}) {
        SCOPED_TRACE(k);
        SlabSettings s;
        s.steps = 5;
        SlabRun run(4, s);
        progress_fixtures::Progress progress(k + 1); // the query before step k + 1 cancels
        run.sys->context = &context;
        run.sys->progress = &progress;
        EXPECT_EQ(run.solve(), 0);
        const auto levels = run.levels();
        ASSERT_EQ(static_cast<int>(levels.size()), k + 1);
        EXPECT_EQ(levels.back()->sample, k);
        EXPECT_EQ(run.sys->solution_list->last, levels.back());
        ASSERT_FALSE(progress.messages.empty());
        EXPECT_EQ(progress.messages.front(), "Solving for the 1/5 time step");
        EXPECT_EQ(progress.positions.front(), 5);
        run.sys->context = nullptr;
        run.sys->progress = nullptr;
    }
}

TEST(MagnetoDynamicTransient, RunWrapperStepsTheProblem)
{
    SlabSettings s;
    s.steps = 3;
    SlabRun files(4, s);
    CFem2dRunWrapper w(0, 1, true);
    testing::internal::CaptureStdout();
    const int status = w.runFem2d(files.base.c_str(), "qmst", nullptr, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    int levels = 0;
    for (const fem2d_Solution* l = w.system->solution_list->first; l; l = l->next)
        ++levels;
    EXPECT_EQ(levels, 4);
}

TEST(MagnetoDynamicTransient, SolverSettingsGiveTheSameLevels)
{
    // The direct setting factorises the step matrix once; the iterative
    // ones solve it at every step (and scale it in place): the levels agree
    // to the iterative tolerance.
    const char* settings[] = {
        R"("type": "iterative", "iterative": {"type": "dpcg", "tolerance": 1e-12})",
        R"("type": "iterative", "iterative": {"type": "ssorcg", "tolerance": 1e-12})"};
    SlabSettings direct;
    direct.steps = 6;
    SlabRun reference(8, direct);
    ASSERT_EQ(reference.solve(), 0);
    const auto expected = reference.levels();
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        SlabSettings s = direct;
        s.solver = setting;
        SlabRun run(8, s);
        ASSERT_EQ(run.solve(), 0);
        const auto levels = run.levels();
        ASSERT_EQ(levels.size(), expected.size());
        for (std::size_t n = 1; n < levels.size(); ++n) {
            const double want = reference.surface(expected[n]);
            EXPECT_NEAR(run.surface(levels[n]), want, 1e-6 * std::fabs(want)) << "level " << n;
        }
    }
}

TEST(MagnetoDynamicTransient, FixedBoundaryPotentialHoldsTheStaticFieldAtEveryLevel)
{
    // No source, A = 0 at x = 0 and A = As at x = a + w: the field is the
    // static one, A = As x / (a + w), at t = 0 and stays so. A step that
    // dropped the fixed value from its right-hand side would let it decay.
    constexpr double kAs = 2e-3; // Wb/m
    SlabSettings s;
    s.steps = 5;
    s.current_density = 0.0;
    s.boundaries = 2;
    s.extra_boundaries = R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "far side", "v_type": "scalar const", "value": 0.002}})";
    SlabRun run(8, s);
    ASSERT_EQ(run.solve(), 0);
    const auto levels = run.levels();
    ASSERT_EQ(static_cast<int>(levels.size()), s.steps + 1);
    for (std::size_t n = 0; n < levels.size(); ++n)
        EXPECT_NEAR(run.surface(levels[n]), kAs * kA / (kA + kW), 1e-12) << "level " << n;
}

namespace {

// A B-H curve as the problem file gives it.
std::string curve(const std::vector<double>& h, const std::vector<double>& b)
{
    std::ostringstream c;
    c.precision(17);
    c << R"({"bh_curve": {"num": )" << h.size() << R"(, "H": [)";
    for (std::size_t i = 0; i < h.size(); ++i)
        c << (i ? ", " : "") << h[i];
    c << R"(], "B": [)";
    for (std::size_t i = 0; i < b.size(); ++i)
        c << (i ? ", " : "") << b[i];
    c << "]}}";
    return c.str();
}

} // namespace

TEST(MagnetoDynamicTransient, MotionThatNeitherTurnsNorTranslatesStepsAsWithout)
{
    // A levitation motion without a velocity term moves no band: the
    // linear and the Newton steps keep a field at every level, the levels
    // of the run without the motion. (The reader gives a problem with a
    // motion a moving-band interface, whose steps are not built here: the
    // motion is added after reading.)
    const std::string straight_line =
        curve({0.0, 5000.0, 10000.0}, {0.0, kMu0 * 5000.0, kMu0 * 10000.0});
    for (const std::string& mu : {std::string("1.0"), straight_line}) {
        SCOPED_TRACE(mu);
        SlabSettings s;
        s.steps = 4;
        s.slab_mu = mu;
        SlabRun still(8, s);
        ASSERT_EQ(still.solve(), 0);
        SlabRun levitating(8, s);
        if (!levitating.sys->motion_list)
            levitating.sys->motion_list = new fem2d_MotionList;
        fem2d_MotionList& motions = *levitating.sys->motion_list;
        ASSERT_EQ(motions.head, nullptr);
        auto* m = new fem2d_Motion;
        m->set_levitation();
        motions.head = motions.tail = m;
        motions.count = 1;
        ASSERT_EQ(levitating.solve(), 0);
        const auto want = still.levels();
        const auto got = levitating.levels();
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(static_cast<int>(got.size()), s.steps + 1);
        for (std::size_t n = 0; n < got.size(); ++n) {
            ASSERT_NE(got[n]->nodal_values, nullptr) << "level " << n;
            ASSERT_EQ(got[n]->num_points, want[n]->num_points);
            EXPECT_EQ(got[n]->sample, static_cast<int>(n));
            for (int i = 0; i < want[n]->num_points; ++i)
                EXPECT_NEAR(got[n]->nodal_values[i], want[n]->nodal_values[i],
                            1e-12 * series_flux(kTau))
                    << "level " << n << ", point " << i;
        }
        EXPECT_GT(levitating.surface(got.back()), 0.1 * series_flux(s.steps * s.dt));
    }
}

TEST(MagnetoDynamicTransientNewton, StraightBhLineReproducesTheLinearLevels)
{
    // B = mu0 H on the curve (the slab's surface field is about 2500 A/m,
    // inside the table): every step's first Newton pass is the linear
    // step and the second finds a zero correction, under the direct and
    // the iterative settings alike.
    SlabSettings s;
    s.steps = 6;
    SlabRun linear(8, s);
    ASSERT_EQ(linear.solve(), 0);
    const auto want = linear.levels();
    const char* solvers[] = {
        R"("type": "direct")",
        R"("type": "iterative", "iterative": {"type": "dpcg", "tolerance": 1e-14})"};
    for (const char* solver : solvers) {
        SCOPED_TRACE(solver);
        SlabSettings n = s;
        n.solver = solver;
        n.slab_mu = curve({0.0, 5000.0, 10000.0}, {0.0, kMu0 * 5000.0, kMu0 * 10000.0});
        SlabRun newton(8, n);
        ASSERT_EQ(newton.solve(), 0);
        EXPECT_NE(newton.output.find("newton_raphson=1\n"), std::string::npos);
        EXPECT_EQ(newton.output.find("Warning:"), std::string::npos) << newton.output;
        const auto got = newton.levels();
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k)
            for (int i = 0; i < want[k]->num_points; ++i)
                EXPECT_NEAR(got[k]->nodal_values[i], want[k]->nodal_values[i],
                            1e-9 * series_flux(kTau))
                    << "level " << k << ", point " << i;
        // Two passes per step: the answer, then a correction at the linear
        // solver's accuracy (squared relative size; 1e-12 leaves the
        // iterative setting its tolerance).
        const std::vector<double> errors = pass_errors(newton.output);
        ASSERT_EQ(errors.size(), 2u * s.steps) << newton.output;
        for (int step = 0; step < s.steps; ++step)
            EXPECT_LT(errors[2 * step + 1], 1e-12) << "step " << step + 1;
    }
}

TEST(MagnetoDynamicTransientNewton, SaturatedSlabReachesTheFieldOfItsCurve)
{
    // A smooth saturating curve, H = B / (2000 mu0) + 500 (B / 1.5)^12,
    // sampled every 0.1 T (a smooth reluctivity, so a smooth spline). The
    // sheet holds H = J w = 50 kA/m at the slab's surface; the static field
    // has that H across the slab, so A(a) = B(J w) a. A sheet on from t = 0
    // gives it at level 0 (the static Newton) and keeps it; a sheet
    // switched on at t > 0 lets the field diffuse in, and after steps much
    // longer than the saturated slab's diffusion time the levels reach it.
    // Every Newton loop meets its tolerance within its cap.
    const auto h_of = [](double b) { return b / (2000 * kMu0) + 500 * std::pow(b / 1.5, 12); };
    std::vector<double> h, b;
    for (int k = 0; k <= 26; ++k) {
        b.push_back(0.1 * k);
        h.push_back(h_of(0.1 * k));
    }
    constexpr double kDrive = 2e7; // A/m^2: J w = 50 kA/m
    double lo = 0.0, hi = 2.6;     // B(J w) by bisection on the curve
    for (int i = 0; i < 60; ++i)
        (h_of(0.5 * (lo + hi)) < kDrive * kW ? lo : hi) = 0.5 * (lo + hi);
    const double expected = 0.5 * (lo + hi) * kA;

    struct Case {
        const char* name;
        const char* switch_on;
        double dt;
        std::size_t checked_from; // the levels expected at the static field
    };
    const Case cases[] = {{"on from t = 0", "(t>=0)", kTau, 0},
                          {"switched on", "(t>0)", 5000 * kTau, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlabSettings s;
        s.steps = 5;
        s.dt = c.dt;
        s.current_density = kDrive;
        s.switch_on = c.switch_on;
        s.slab_mu = curve(h, b);
        SlabRun run(8, s);
        ASSERT_EQ(run.solve(), 0);
        EXPECT_EQ(run.output.find("Warning:"), std::string::npos) << run.output;
        const auto levels = run.levels();
        ASSERT_EQ(levels.size(), 6u);
        // 0.5 %: the spline through the samples against the formula.
        for (std::size_t n = c.checked_from; n < levels.size(); ++n)
            EXPECT_NEAR(run.surface(levels[n]), expected, 5e-3 * expected) << "level " << n;
        const std::vector<double> errors = pass_errors(run.output);
        ASSERT_FALSE(errors.empty());
        EXPECT_LT(errors.back(), 1e-4);
    }
}

TEST(MagnetoDynamicTransientNewton, StepsConvergeQuadratically)
{
    // A gently saturating curve, H = B / (1000 mu0) (1 + B^2), sampled
    // every 0.1 T; the sheet drives H = 5 kA/m at the surface (B about
    // 1.6 T). Newton with the exact Jacobian of the spline gives
    // e(k+1) <= C e(k)^2 once e(k) is small, e the printed sum dx^2 / sum x^2;
    // observed C up to 19 over these steps. A Jacobian whose nonlinear term
    // is off by 20 % already needs C near 60, a reluctivity lagged by a
    // pass or a level converges only linearly (C grows as 1 / e(k)).
    const auto h_of = [](double b) { return b / (1000 * kMu0) * (1 + b * b); };
    std::vector<double> h, b;
    for (int k = 0; k <= 30; ++k) {
        b.push_back(0.1 * k);
        h.push_back(h_of(0.1 * k));
    }
    constexpr double kBound = 30.0;
    for (double dt : {kTau, 10 * kTau, 100 * kTau, 5000 * kTau}) {
        SCOPED_TRACE(testing::Message() << "dt = " << dt / kTau << " tau");
        SlabSettings s;
        s.steps = 3;
        s.dt = dt;
        s.current_density = 2e6;
        s.slab_mu = curve(h, b);
        SlabRun run(8, s);
        ASSERT_EQ(run.solve(), 0);
        EXPECT_EQ(run.output.find("Warning:"), std::string::npos) << run.output;
        const auto loops = newton_passes::loop_errors(run.output);
        ASSERT_EQ(loops.size(), 3u) << run.output; // level 0 has no source: no loop
        int checked = 0;
        for (std::size_t step = 0; step < loops.size(); ++step)
            for (std::size_t k = 1; k < loops[step].size(); ++k) {
                const double before = loops[step][k - 1];
                if (before > 0.1)
                    continue; // not yet where the quadratic term rules
                EXPECT_LE(loops[step][k], kBound * before * before)
                    << "step " << step + 1 << ", pass " << k + 1;
                ++checked;
            }
        EXPECT_GE(checked, 3);
    }
}

TEST(MagnetoDynamicTransientNewton, MissedToleranceEndsWithAWarningLine)
{
    // The loop runs passes until one meets the tolerance or the cap ends
    // it; a missed tolerance is reported, not thrown, and every pass goes
    // to the host's progress.
    struct Case {
        const char* name;
        std::vector<double> errors; // of passes 1, 2, ...
        int cap;
        int passes;
        const char* warning; // nullptr: none
    };
    const Case cases[] = {
        {"cap of one pass",
         {0.5, 1e-9},
         1,
         1,
         "Warning: the Newton iterations of time step 3 stopped after 1 passes at error "
         "5.000000e-01 "
         "(tolerance 1.000000e-04)\n"},
        {"met on the third pass", {0.5, 1e-3, 1e-5, 1e-9}, 20, 3, nullptr},
        {"cap reached",
         {0.5, 1e-2, 1e-3},
         3,
         3,
         "Warning: the Newton iterations of time step 3 stopped after 3 passes at error "
         "1.000000e-03 "
         "(tolerance 1.000000e-04)\n"},
        {"error at the tolerance",
         {1e-4},
         1,
         1,
         "Warning: the Newton iterations of time step 3 stopped after 1 passes at error "
         "1.000000e-04 "
         "(tolerance 1.000000e-04)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fem2d_Sys sys(0, "case");
        progress_fixtures::NoContext context;
        progress_fixtures::Progress progress;
        sys.context = &context;
        sys.progress = &progress;
        std::vector<int> asked;
        testing::internal::CaptureStdout();
        const int passes = planix::magnetic::newton_iterations(
            &sys,
            [&](int pass) {
                asked.push_back(pass);
                return c.errors.at(static_cast<std::size_t>(pass - 1));
            },
            3, c.cap, 1e-4);
        const std::string output = testing::internal::GetCapturedStdout();
        sys.context = nullptr;
        sys.progress = nullptr;
        EXPECT_EQ(passes, c.passes);
        std::vector<int> want(static_cast<std::size_t>(c.passes));
        for (int k = 0; k < c.passes; ++k)
            want[static_cast<std::size_t>(k)] = k + 1;
        EXPECT_EQ(asked, want);
        EXPECT_EQ(static_cast<int>(progress.messages.size()), c.passes);
        const std::size_t at = output.find("Warning:");
        if (c.warning) {
            EXPECT_EQ(at == std::string::npos ? std::string() : output.substr(at), c.warning)
                << output;
        } else {
            EXPECT_EQ(at, std::string::npos) << output;
        }
    }
}

namespace {

// Energy terms of the slab run per level, in SI per metre of depth: the
// stored magnetic energy W = 1/2 int nu0 |grad A|^2, and per step the
// Joule loss dt int sigma ((A_n - A_{n-1}) / dt)^2 over the slab (P1
// mass: area/12 (sum e_i^2 + (sum e_i)^2)) and the work of the sheet's
// current int J (A_n - A_{n-1}).
struct EnergyTerms {
    std::vector<double> stored, joule, work;
};

// The sheet's current density of the energy test: J sin^2(pi t / T) up to
// T, then 0, so that it rises and falls smoothly.
double pulse(double j, double t, double period)
{
    const double s = std::sin(std::numbers::pi * t / period);
    return t < period ? j * s * s : 0.0;
}

EnergyTerms energy_terms(const SlabRun& run, const SlabSettings& s, double period)
{
    double right = 0.0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        right = std::max(right, p->x);
    const double scale = (kA + kW) / right; // metres per mesh unit
    const auto levels = run.levels();
    EnergyTerms e;
    for (std::size_t n = 0; n < levels.size(); ++n) {
        double w = 0.0, joule = 0.0, work = 0.0;
        const double t = n * s.dt;
        const double j = pulse(s.current_density, t, period);
        for (const fem2d_Triangle* tri = run.mesh->triangles->head; tri; tri = tri->next) {
            double x[3], y[3], a[3], d[3];
            for (int k = 0; k < 3; ++k) {
                x[k] = tri->points[k]->x * scale;
                y[k] = tri->points[k]->y * scale;
                a[k] = levels[n]->nodal_values[tri->points[k]->id];
                d[k] = n > 0 ? a[k] - levels[n - 1]->nodal_values[tri->points[k]->id] : 0.0;
            }
            const double area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            const double area = 0.5 * std::fabs(area2);
            const double gx =
                (a[0] * (y[1] - y[2]) + a[1] * (y[2] - y[0]) + a[2] * (y[0] - y[1])) / area2;
            const double gy =
                (a[0] * (x[2] - x[1]) + a[1] * (x[0] - x[2]) + a[2] * (x[1] - x[0])) / area2;
            w += 0.5 / kMu0 * (gx * gx + gy * gy) * area;
            const double sum = d[0] + d[1] + d[2];
            if (tri->domain->id == 1)
                joule += kSigma / s.dt * area / 12.0 *
                         (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + sum * sum);
            else
                work += j * area / 3.0 * sum;
        }
        e.stored.push_back(w);
        e.joule.push_back(joule);
        e.work.push_back(work);
    }
    return e;
}

} // namespace

TEST(MagnetoDynamicTransient, EnergyBalancesStepByStep)
{
    // Backward Euler: work_n = (W_n - W_{n-1}) + Joule_n + 1/2 dA^T K dA,
    // the last term (>= 0, O(dt^2) per step) the scheme's own loss. A
    // smooth current pulse (J sin^2(pi t / tau) up to tau: a jump of the
    // sheet's current would put a jump of the surface field, whose loss no
    // step resolves) drives the slab, then the field decays freely for
    // 2 tau: the work balances the stored energy and the Joule loss, and
    // during the decay the Joule loss equals the magnetic energy lost, each
    // to O(dt). One row per dt: the gaps halve with dt.
    struct Case {
        int steps_per_tau;
        double driven_gap = 0.0, decay_gap = 0.0;
    };
    Case cases[] = {{50}, {100}};
    for (Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt = tau/" << c.steps_per_tau);
        SlabSettings s;
        s.dt = kTau / c.steps_per_tau;
        s.steps = 3 * c.steps_per_tau;
        char on[128];
        const double w = std::numbers::pi / kTau;
        std::snprintf(on, sizeof on, "(t<%.17g)*sin(%.17g*t)*sin(%.17g*t)", kTau, w, w);
        s.switch_on = on;
        SlabRun run(16, s);
        ASSERT_EQ(run.solve(), 0);
        const EnergyTerms e = energy_terms(run, s, kTau);
        double work = 0.0, driven = 0.0, joule = 0.0;
        for (int n = 1; n <= s.steps; ++n) {
            const double balance = e.stored[n] - e.stored[n - 1] + e.joule[n];
            // The scheme only dissipates: each step's work covers the stored
            // change and the Joule loss (to rounding: 1e-9 of the total work).
            EXPECT_GE(e.work[n] - balance, -1e-9 * e.stored[c.steps_per_tau]) << "step " << n;
            if (n <= c.steps_per_tau) {
                work += e.work[n];
                driven += balance;
            } else {
                joule += e.joule[n];
            }
        }
        const double lost = e.stored[c.steps_per_tau] - e.stored[s.steps];
        c.driven_gap = (work - driven) / work;
        c.decay_gap = (lost - joule) / lost;
        // Observed: 4.9 % and 1.2 % at tau/50, 2.5 % and 0.6 % at tau/100.
        EXPECT_GT(c.driven_gap, 0.0);
        EXPECT_LT(c.driven_gap, 3.0 / c.steps_per_tau);
        EXPECT_GT(c.decay_gap, 0.0);
        EXPECT_LT(c.decay_gap, 1.0 / c.steps_per_tau);
    }
    EXPECT_NEAR(cases[0].driven_gap / cases[1].driven_gap, 2.0, 0.4); // first order in dt
    EXPECT_NEAR(cases[0].decay_gap / cases[1].decay_gap, 2.0, 0.4);
}

namespace {

int solve_quietly(ms_files::ReadProblem& run)
{
    testing::internal::CaptureStdout();
    try {
        fem2d_MagnetoDynamicTransient f;
        const int status = f.fem2d_transient_magneto_dynamic(run.sys.get(), run.mesh.get());
        testing::internal::GetCapturedStdout();
        return status;
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
}

} // namespace

// The velocity term carries the boundary potential downstream (Rm > 0) or
// upstream (Rm < 0); long steps reach the steady profile.
TEST(MagnetoDynamicTransientVelocity, MovingChannelReachesTheConvectedPotential)
{
    const double mu_sigma_l = kMu0 * kSigma * kA;
    const double diffusion_time = mu_sigma_l * kA;
    constexpr int kSteps = 12;
    for (double rm : {2.0, -3.0}) {
        SCOPED_TRACE(rm);
        ms_files::ReadProblem run(
            ms_files::rectangle(40, 1, kA * 1e3, kA / 40 * 1e3),
            moving_channel::json(rm / mu_sigma_l, diffusion_time, kSteps, "1.0"));
        ASSERT_TRUE(run.sys->lorentz_motion);
        const int storage = run.sys->sys_option, type = run.sys->problem_type,
                  formulation = run.sys->formulation;
        EXPECT_EQ(solve_quietly(run), 0);
        // The steps ran in coordinate storage; the caller's settings come back.
        EXPECT_EQ(run.sys->sys_option, storage);
        EXPECT_EQ(run.sys->problem_type, type);
        EXPECT_EQ(run.sys->formulation, formulation);
        const fem2d_Solution* last = run.sys->solution_list->last;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->sample, kSteps);
        double worst = 0.0;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
            const double xi = p->x / kA;
            const double exact =
                moving_channel::kA0 * (std::exp(rm * xi) - std::exp(rm)) / (1.0 - std::exp(rm));
            worst = std::max(worst, std::fabs(last->nodal_values[p->id] - exact));
        }
        EXPECT_LT(worst, 0.002 * moving_channel::kA0); // a lost lift of the fixed values costs 3 %
    }
}

TEST(MagnetoDynamicTransientVelocity, NonlinearMaterialIsRefused)
{
    const std::string bh = curve({0.0, 1000.0, 1e6}, {0.0, 1.0, 2.0});
    ms_files::ReadProblem run(ms_files::rectangle(4, 1, kA * 1e3, kA / 4 * 1e3),
                              moving_channel::json(1.0, 1e-3, 2, bh.c_str()));
    try {
        solve_quietly(run);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        // The Newton steps assemble no velocity term: an input error.
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.message.find("domain 1 has the nonlinear material \"metal\""),
                  std::string::npos)
            << e.message;
    }
    EXPECT_EQ(run.sys->solution_list->first->next, nullptr); // no level solved
}

namespace {

// The members of the e-oriented road called one by one on a slab whose
// sheet carries its current from t = 0: the entry has run one step, so the
// records, the labels and the reluctivity tables of the steps exist.
struct MemberBench {
    SlabRun run;
    fem2d_MagnetoDynamicTransient f;
    fem2d_DofList list;

    explicit MemberBench(const std::string& slab_mu,
                         const std::string& solver = R"("type": "direct")")
        : MemberBench(slab_mesh(8), slab_mu, solver)
    {
    }
    MemberBench(const ms_files::Mesh& mesh, const std::string& slab_mu,
                const std::string& solver = R"("type": "direct")")
        : run(mesh, settings(slab_mu, solver)), list(run.sys.get(), run.mesh.get())
    {
        EXPECT_EQ(run.solve(), 0);
        f.system = run.sys.get();
        f.mesh = run.mesh.get();
        f.time_step = run.sys->time_step;
        // the record whose arrays the mesh reads: the last level
        f.solution = run.sys->solution_list->last;
        planix_detail::edge_potential_dofs(f.system, f.mesh, list);
        f.num_dofs = list.num_dofs();
        f.unknowns = new double[static_cast<std::size_t>(f.num_dofs)]();
    }
    static SlabSettings settings(const std::string& slab_mu, const std::string& solver)
    {
        SlabSettings s;
        s.steps = 1;
        s.switch_on = "1";
        s.slab_mu = slab_mu;
        s.solver = solver;
        return s;
    }
    std::vector<double> x() const { return {f.unknowns, f.unknowns + f.num_dofs}; }
};

const std::string kStraightLine =
    curve({0.0, 5000.0, 10000.0}, {0.0, kMu0 * 5000.0, kMu0 * 10000.0});
// The static field of the sheet: B = B_s across the slab, A(a) = B_s a.
const double kStaticSurface = kMu0 * kJ * kW * kA;

} // namespace

TEST(MagnetoDynamicTransientMembers, FirstStepsGiveTheStaticField)
{
    // Against the static field within the discretisation of the sheet's
    // quadratic potential on two cells (0.2 % here, 0.5 % allowed), and
    // the Newton member against the linear one to rounding.
    struct Case {
        const char* name;
        std::string slab_mu;
        bool newton;
    } cases[] = {{"linear", "1.0", false}, {"straight B-H line", kStraightLine, true}};
    double linear = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemberBench b(c.slab_mu);
        planix_detail::OwnedMatrix a, work;
        testing::internal::CaptureStdout();
        b.f.e_oriented_solve_movingband_equation(b.f.system, b.f.mesh, a.get(), &b.list, 0.0);
        if (c.newton)
            b.f.e_oriented_solve_first_step_nl_equation(a.get(), work.get(), b.list);
        else
            b.f.e_oriented_solve_first_step_equation(a.get(), work.get());
        b.f.e_oriented_solution_map();
        const std::string out = testing::internal::GetCapturedStdout();
        const double surface = b.run.surface(b.f.solution);
        EXPECT_NEAR(surface, kStaticSurface, 5e-3 * kStaticSurface);
        if (c.newton) {
            EXPECT_NEAR(surface, linear, 1e-9 * kStaticSurface);
        }
        linear = surface;
        EXPECT_EQ(b.f.solution->num_dofs, b.f.num_dofs);
        // the Newton member: the linear answer, then a vanishing correction
        if (c.newton) {
            EXPECT_EQ(pass_errors(out).size(), 2u) << out;
        }
    }
}

// One square cell of side h split along its rising diagonal: nodes n0 (0, 0),
// n1 (h, 0), n2 (0, h), n3 (h, h); the upper triangle (n0, n3, n2) is the
// conductor (domain 1), the lower one (n0, n1, n3) carries the sheet's
// current density (domain 2); panel 4 (n0-n2) holds A = 0.
constexpr double kCellMm = 2.0;
const ms_files::Mesh kTwoTriangles = ms_files::rectangle(
    1, 1, kCellMm, kCellMm, [](double x, double) { return x < kCellMm / 2 ? 1 : 2; });

TEST(MagnetoDynamicTransientMembers, NewtonStepOnAStraightLineMatchesTheHandSolvedCell)
{
    // With B = mu0 H the step residual is linear and one Newton pass lands
    // on (K + M/dt) x = f + M p/dt, p the start. By hand on the cell (P1,
    // nu = 1/mu0 in both triangles; the free unknowns A1 at n1, A3 at n3):
    //   K = nu [[1, -1/2], [-1/2, 1]]  (n1 only in the lower triangle, whose
    //        element matrix is nu [[1/2, -1/2, 0], [-1/2, 1, -1/2], [0, -1/2, 1/2]]
    //        over n0, n1, n3; n3 takes 1/2 more from the upper one),
    //   M = [[0, 0], [0, m]], m = sigma (h^2/2)/6 (n3's diagonal of the
    //        conductor's consistent mass sigma area/12 [[2, 1, 1], ...]),
    //   f = J (h^2/2)/3 (1, 1)  (a third of the lower triangle to each node).
    // Cases: a zero start, and a start p whose time term M p/dt enters.
    const double h = kCellMm * 1e-3;
    const double nu = 1.0 / kMu0;
    const double g = kJ * h * h / 6.0;
    const double m = kSigma * h * h / 12.0;
    struct Case {
        const char* name;
        double p1, p3; // the start, Wb/m
    } cases[] = {{"zero start", 0.0, 0.0}, {"start with a field", 2e-4, -3e-4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemberBench bench(kTwoTriangles, kStraightLine);
        fem2d_MagnetoDynamicTransient& f = bench.f;
        ASSERT_EQ(f.num_dofs, 2);
        const fem2d_Point* n1 = nullptr;
        const fem2d_Point* n3 = nullptr;
        for (const fem2d_Point* p = bench.run.mesh->points->head; p; p = p->next)
            if (p->x > 0.0)
                (p->y > 0.0 ? n3 : n1) = p;
        ASSERT_TRUE(n1 && n3);
        const int d1 = *n1->current_dof_number, d3 = *n3->current_dof_number;
        ASSERT_EQ(d1 + d3, 1);
        const double dt = f.time_step;
        // history = M p/dt + theta f, theta = 1
        std::vector<double> history(2);
        history[d1] = g;
        history[d3] = g + m * c.p3 / dt;
        f.unknowns[d1] = c.p1;
        f.unknowns[d3] = c.p3;
        planix_detail::OwnedMatrix a, work;
        testing::internal::CaptureStdout();
        f.e_oriented_solve_movingband_equation(f.system, f.mesh, a.get(), &bench.list, dt);
        f.e_oriented_solution_map(); // the start on the mesh
        f.e_oriented_solve_nl_equation(a.get(), work.get(), history.data(), bench.list, dt, 1);
        const std::string out = testing::internal::GetCapturedStdout();

        // [[nu, -nu/2], [-nu/2, nu + m/dt]] (A1, A3) = (g, g + m p3/dt)
        const double r1 = g, r3 = g + m * c.p3 / dt;
        const double det = nu * (nu + m / dt) - nu * nu / 4.0;
        const double a1 = ((nu + m / dt) * r1 + nu / 2.0 * r3) / det;
        const double a3 = (nu / 2.0 * r1 + nu * r3) / det;
        // a direct solve of a 2 x 2 system and a spline through a straight
        // line: rounding only
        const double tolerance = 1e-9 * std::max(std::abs(a1), std::abs(a3));
        EXPECT_NEAR(f.unknowns[d1], a1, tolerance);
        EXPECT_NEAR(f.unknowns[d3], a3, tolerance);
        EXPECT_NEAR(f.solution->nodal_values[n1->id], a1, tolerance);
        EXPECT_NEAR(f.solution->nodal_values[n3->id], a3, tolerance);
        for (const fem2d_Point* p = bench.run.mesh->points->head; p; p = p->next)
            if (p->x == 0.0) {
                EXPECT_EQ(f.solution->nodal_values[p->id], 0.0) << "fixed point " << p->id;
            }
        EXPECT_EQ(out.find("Warning:"), std::string::npos) << out;
    }
}

TEST(MagnetoDynamicTransientMembers, TimeTermOfANewtonSystem)
{
    // J = K of the slab (right-hand side zeroed) takes M/dt over the rows
    // below nm and -(M x)/dt, x the unknowns: the step matrix K + M/dt of
    // the linear steps. Cases: the whole system on A's own pattern, the
    // leading half (rows below it only, M x of the leading block), and a
    // J in coordinate storage (laid out on the symmetric numbering: the
    // upper triangle with the diagonal) against A in symmetric storage,
    // looked up by row and column. Sums of the same two terms: to rounding.
    struct Case {
        const char* name;
        bool half;
        bool coordinate_j;
    } cases[] = {{"whole, shared pattern", false, false},
                 {"leading half", true, false},
                 {"coordinate J, symmetric A", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemberBench b("1.0");
        fem2d_MagnetoDynamicTransient& f = b.f;
        const int n = f.num_dofs;
        for (int i = 0; i < n; ++i)
            f.unknowns[i] = std::sin(1.0 + i);
        planix_detail::OwnedMatrix a, k, want;
        testing::internal::CaptureStdout();
        f.e_oriented_solve_movingband_equation(f.system, f.mesh, a.get(), &b.list, 0.0);
        if (c.coordinate_j) {
            const int option = f.system->sys_option;
            f.system->sys_option = 0;
            f.e_oriented_solve_movingband_equation(f.system, f.mesh, k.get(), &b.list, 0.0);
            f.system->sys_option = option;
        } else {
            f.e_oriented_solve_movingband_equation(f.system, f.mesh, k.get(), &b.list, 0.0);
        }
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(a->coo);
        ASSERT_EQ(k->coo, c.coordinate_j);
        const int nm = c.half ? n / 2 : n;
        // the expectation on k's own pattern: K + M/dt there, rows below nm
        planix::magnetic::size_like(k.get(), want.get());
        planix::magnetic::step_values(k.get(), want.get(), 1.0, f.time_step);
        std::vector<double> mx(static_cast<std::size_t>(n), 0.0);
        a->mat2_vec(nm, f.unknowns, mx.data()); // M x of the leading block (A's own product)
        std::fill_n(k->rhs, n, 0.0);
        planix_detail::OwnedMatrix j;
        planix::magnetic::size_like(k.get(), j.get());
        std::copy_n(k->terms, k->size, j->terms);
        if (!k->coo)
            std::copy_n(k->diagonal, n, j->diagonal);
        std::fill_n(j->rhs, n, 0.0);
        f.add_time_domain_matrix_nonlinear(j.get(), a.get(), nm);

        const double scale = std::abs(want->terms[0]) + std::abs(k->terms[0]);
        for (int e = 0; e < k->size; ++e) {
            int row = 0;
            if (k->coo)
                row = k->row_index[e];
            else
                while (k->row_start[row + 1] <= e)
                    ++row;
            const double expected = row < nm ? want->terms[e] : k->terms[e];
            EXPECT_NEAR(j->terms[e], expected, 1e-12 * scale) << "entry " << e << ", row " << row;
        }
        if (!k->coo) {
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(j->diagonal[i], i < nm ? want->diagonal[i] : k->diagonal[i],
                            1e-12 * scale)
                    << "row " << i;
        }
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(j->rhs[i], i < nm ? -mx[static_cast<std::size_t>(i)] / f.time_step : 0.0,
                        1e-12 * (std::abs(mx[0]) + 1.0) / f.time_step)
                << "row " << i;
    }
}

TEST(MagnetoDynamicTransientMembers, SolveMtxeqnRecoversAManufacturedSolution)
{
    // K x = K x* with x*_i = 1 + i / n on the slab's stiffness, in both
    // storages: symmetric storage solves by SSOR-CG at the given tolerance
    // (1e-13 on the residual leaves a few 1e-9 on x at this conditioning),
    // coordinate storage by MUMPS (rounding).
    struct Case {
        const char* name;
        bool coordinate;
        double tolerance;
    } cases[] = {{"symmetric storage", false, 1e-8}, {"coordinate storage", true, 1e-10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemberBench b("1.0");
        if (c.coordinate)
            b.run.sys->sys_option = 0;
        planix_detail::OwnedMatrix a;
        testing::internal::CaptureStdout();
        b.f.e_oriented_solve_movingband_equation(b.f.system, b.f.mesh, a.get(), &b.list, 0.0);
        const int n = b.f.num_dofs;
        std::vector<double> want(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            want[static_cast<std::size_t>(i)] = 1.0 + static_cast<double>(i) / n;
        planix::magnetic::stiffness_product(a.get(), want.data(), a->rhs);
        delete[] b.f.unknowns;
        b.f.unknowns = nullptr;
        b.f.num_dofs = 0;
        b.f.solve_mtxeqn(a.get(), b.list, 1e-13);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(b.f.num_dofs, n);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(b.f.unknowns[i], want[static_cast<std::size_t>(i)], c.tolerance)
                << "unknown " << i;
    }
}

TEST(MagnetoDynamicTransientMembers, ClearSolutionZeroesNodalAndEdgeValues)
{
    // Every nodal and edge value the mesh reads set to 1, then cleared;
    // the sources stay.
    MemberBench b("1.0");
    const Fem2d_Mesh& mesh = *b.run.mesh;
    fem2d_Solution& level = *b.f.solution;
    ASSERT_EQ(mesh.points->solution, level.nodal_values); // the mesh reads the current level
    std::fill_n(level.nodal_values, mesh.points->count, 1.0);
    const bool edges = mesh.edges->solution != nullptr;
    if (edges)
        std::fill_n(mesh.edges->solution, mesh.edges->count, 1.0);
    const std::vector<double> sources(mesh.points->source,
                                      mesh.points->source + mesh.points->count);
    b.f.e_oriented_clear_solution();
    for (int i = 0; i < mesh.points->count; ++i)
        EXPECT_EQ(mesh.points->solution[i], 0.0) << "point " << i;
    for (int i = 0; edges && i < mesh.edges->count; ++i)
        EXPECT_EQ(mesh.edges->solution[i], 0.0) << "edge " << i;
    EXPECT_TRUE(std::equal(sources.begin(), sources.end(), mesh.points->source));
}

TEST(MagnetoDynamicTransientMembers, EnergyMembersGiveTheEdgeElementEnergy)
{
    // The last level is the static field B = B_s in the slab: its energy
    // per depth is B_s^2 / (2 mu0) times the slab's area a (a / 8), within
    // the discretisation of the sheet's field (1 %: the square of B).
    MemberBench b("1.0");
    const double bs = kMu0 * kJ * kW;
    const double want = bs * bs / (2 * kMu0) * kA * (kA / 8);
    auto slab_energy = [&] {
        for (const fem2d_Domain* d = b.run.mesh->domains->head; d; d = d->next)
            if (d->id == 1)
                return d->energy;
        return -1.0;
    };
    const double after_run = slab_energy(); // the entry integrates its last level
    testing::internal::CaptureStdout();
    fem2d_Energy reference(b.f.system, b.f.mesh, 1, 0.0, false, nullptr);
    const double direct = slab_energy();
    b.f.vector_potential_energy_integration();
    const double first = slab_energy();
    b.f.e_oriented_energy_integration();
    const double second = slab_energy();
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(direct, want, 1e-2 * want);
    EXPECT_EQ(after_run, direct);
    EXPECT_EQ(first, direct);
    EXPECT_EQ(second, direct);
}

TEST(MagnetoDynamicTransientMembers, RemeshNewtonStepOnTheCellTakesTheLeadingTimeTerm)
{
    // The remeshed steps' single pass starts from zero whatever the
    // unknowns hold: on the cell of the test above (straight B-H line,
    // nu = 1/mu0) it solves [[nu, -nu/2], [-nu/2, nu + t]] (A1, A3) =
    // (g, g + m p3/dt), the right-hand side the history of a level p3,
    // with t = m/dt when n3's unknown lies below nm and t = 0 when nm
    // leaves it out (the remeshed unknowns carry no time term). By hand.
    const double h = kCellMm * 1e-3;
    const double nu = 1.0 / kMu0;
    const double g = kJ * h * h / 6.0;
    const double m = kSigma * h * h / 12.0;
    const double p3 = -3e-4;
    for (const bool time_term : {true, false}) {
        SCOPED_TRACE(time_term ? "n3 kept" : "n3 remeshed");
        MemberBench bench(kTwoTriangles, kStraightLine);
        fem2d_MagnetoDynamicTransient& f = bench.f;
        ASSERT_EQ(f.num_dofs, 2);
        const fem2d_Point* n1 = nullptr;
        const fem2d_Point* n3 = nullptr;
        for (const fem2d_Point* p = bench.run.mesh->points->head; p; p = p->next)
            if (p->x > 0.0)
                (p->y > 0.0 ? n3 : n1) = p;
        ASSERT_TRUE(n1 && n3);
        const int d1 = *n1->current_dof_number, d3 = *n3->current_dof_number;
        ASSERT_EQ(d1 + d3, 1);
        const double dt = f.time_step;
        std::vector<double> history(2);
        history[d1] = g;
        history[d3] = g + m * p3 / dt;
        f.unknowns[0] = f.unknowns[1] = 1.0; // replaced by zeros
        const int nm = time_term ? 2 : d3;
        planix_detail::OwnedMatrix a, work;
        testing::internal::CaptureStdout();
        f.e_oriented_solve_movingband_equation(f.system, f.mesh, a.get(), &bench.list, dt);
        f.e_oriented_solve_nl_equation_remesh(a.get(), work.get(), history.data(), bench.list, dt,
                                              1, nm);
        const std::string out = testing::internal::GetCapturedStdout();

        const double t = time_term ? m / dt : 0.0;
        const double r1 = g, r3 = g + m * p3 / dt;
        const double det = nu * (nu + t) - nu * nu / 4.0;
        const double a1 = ((nu + t) * r1 + nu / 2.0 * r3) / det;
        const double a3 = (nu / 2.0 * r1 + nu * r3) / det;
        const double tolerance = 1e-9 * std::max(std::abs(a1), std::abs(a3));
        ASSERT_EQ(f.num_dofs, 2);
        EXPECT_NEAR(f.unknowns[d1], a1, tolerance);
        EXPECT_NEAR(f.unknowns[d3], a3, tolerance);
        EXPECT_NEAR(f.solution->nodal_values[n1->id], a1, tolerance);
        EXPECT_NEAR(f.solution->nodal_values[n3->id], a3, tolerance);
        EXPECT_EQ(pass_errors(out).size(), 1u) << out;
    }
}
