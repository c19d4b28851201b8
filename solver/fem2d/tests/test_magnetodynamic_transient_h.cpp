// The h-oriented (in-plane current) road of the magnetodynamic transient
// formulation, through its entry on a problem read the way a run reads
// it. Known answer: the field H0 switched onto the surface x = a of a
// conducting half slab 0 <= x <= a (symmetry line x = 0 natural) diffuses
// in; its mean over the half slab is
//   H0 [1 - (8/pi^2) sum_k exp(-(2k+1)^2 t/tau) / (2k+1)^2],
// tau = 4 a^2 mu0 sigma / pi^2.
#include "support/h_field_runs.h"
#include "support/mesh_fixtures.h"
#include "support/mortar_launcher.h"
#include "support/moving_channel.h"
#include "support/read_problem.h"
#include "support/transient_entry.h"
#include "support/transient_level_zero.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace h_field;
using namespace mortar_launcher;

double series_mean(double t)
{
    double sum = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double m = 2 * k + 1;
        sum += std::exp(-m * m * t / kTau) / (m * m);
    }
    return kH0 * (1.0 - 8.0 / (std::numbers::pi * std::numbers::pi) * sum);
}

// Largest relative error of the mean at tau/2, tau and 2 tau.
double worst_error(int nx, int per_tau)
{
    const double dt = kTau / per_tau;
    HSlabRun run(nx, dt, 2 * per_tau);
    EXPECT_EQ(run.solve(), 0);
    const auto levels = run.levels();
    EXPECT_EQ(static_cast<int>(levels.size()), 2 * per_tau + 1);
    double worst = 0.0;
    for (int n : {per_tau / 2, per_tau, 2 * per_tau}) {
        const double exact = series_mean(n * dt);
        worst = std::max(worst, std::fabs(run.mean(levels[n]) - exact) / exact);
    }
    return worst;
}

} // namespace

TEST(MagnetoDynamicTransientH, FieldSwitchedOntoASlabDiffusesAsTheSeries)
{
    // Backward Euler: the error halves with dt on a fine mesh.
    const double coarse = worst_error(32, 50);
    const double fine = worst_error(32, 100);
    EXPECT_LT(coarse, 0.01);
    EXPECT_NEAR(coarse / fine, 2.0, 0.3);
}

TEST(MagnetoDynamicTransientH, LevelsHoldTheSurfaceValueAndChainInOrder)
{
    HSlabRun run(8, kTau / 10, 3);
    EXPECT_EQ(run.solve(), 0);
    const auto levels = run.levels();
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(run.sys->solution_list->last, levels.back());
    int surface_points = 0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        surface_points += std::fabs(p->x - kA) < 1e-12 ? 1 : 0;
    EXPECT_EQ(surface_points, 2);
    for (int n = 0; n <= 3; ++n) {
        EXPECT_EQ(levels[n]->sample, n);
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            if (std::fabs(p->x - kA) < 1e-12) { // the reader stores coordinates in metres
                EXPECT_EQ(levels[n]->nodal_values[p->id], kH0) << n;
            }
    }
    // Level 0: H0 on the surface nodes only, the slab still field-free.
    EXPECT_NEAR(run.mean(levels[0]), kH0 / 16, 1e-9 * kH0);
}

// The problem is linear in the surface value and invariant in time: a
// surface value switched on at t > 0 scaled, or switched on two steps
// later, scales or delays the levels step by step (values set at each
// step's time, not multiplied in).
TEST(MagnetoDynamicTransientH, TimeExpressionSurfaceValueScalesAndDelaysTheLevels)
{
    constexpr int kSteps = 6;
    const double dt = kTau / 10;
    HSlabRun reference(8, dt, kSteps, "1000*(t>0)");
    ASSERT_EQ(reference.solve(), 0);
    const auto ref = reference.levels();
    ASSERT_EQ(static_cast<int>(ref.size()), kSteps + 1);
    std::ostringstream delayed;
    delayed.precision(17);
    delayed << kH0 << "*(t>" << 2.5 * dt << ")";
    const std::string delayed_text = delayed.str();
    struct Case {
        const char* surface;
        double scale;
        int delay; // steps
    } cases[] = {{"2000*(t>0)", 2.0, 0}, {"-500*(t>0)", -0.5, 0}, {delayed_text.c_str(), 1.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        HSlabRun run(8, dt, kSteps, c.surface);
        ASSERT_EQ(run.solve(), 0);
        const auto levels = run.levels();
        ASSERT_EQ(static_cast<int>(levels.size()), kSteps + 1);
        for (int n = 1; n <= kSteps; ++n)
            for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
                const double expected =
                    n > c.delay ? c.scale * ref[n - c.delay]->nodal_values[p->id] : 0.0;
                ASSERT_NEAR(levels[n]->nodal_values[p->id], expected, 1e-9 * kH0)
                    << "level " << n << " point " << p->id;
            }
    }
}

namespace {

// A conducting channel 0 <= x <= L moving along x at v with H0 on x = 0
// (panel 4) and 0 on x = L (panel 2). Steady, mu v H' = H'' / sigma:
// H(x) = H0 (e^(Rm x/L) - e^Rm) / (1 - e^Rm), Rm = mu0 sigma v L.
std::string channel_json(double v, double dt, int steps, double inlet = kH0)
{
    return moving_channel::json(v, dt, steps, "1.0", R"("type": "dual", "inplaneE": true)", inlet);
}

} // namespace

TEST(MagnetoDynamicTransientH, MovingChannelReachesTheConvectedProfile)
{
    const double mu_sigma_l = kMu0 * kSigma * kA;
    const double diffusion_time = mu_sigma_l * kA;
    constexpr int kSteps = 12;
    for (double rm : {2.0, -3.0}) {
        SCOPED_TRACE(rm);
        ms_files::ReadProblem run(ms_files::rectangle(40, 1, kA * 1e3, kA / 40 * 1e3),
                                  channel_json(rm / mu_sigma_l, diffusion_time, kSteps));
        ASSERT_TRUE(run.sys->lorentz_motion);
        const int storage = run.sys->sys_option, type = run.sys->problem_type,
                  formulation = run.sys->formulation;
        testing::internal::CaptureStdout();
        fem2d_MagnetoDynamicTransient f;
        int status = -1;
        try {
            status = f.fem2d_transient_magneto_dynamic(run.sys.get(), run.mesh.get());
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        // The steps ran in coordinate storage and through the steady source
        // solve (problem type 1); the caller's settings come back.
        EXPECT_EQ(run.sys->sys_option, storage);
        EXPECT_EQ(run.sys->problem_type, type);
        EXPECT_EQ(run.sys->formulation, formulation);
        const fem2d_Solution* last = run.sys->solution_list->last;
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->sample, kSteps);
        double worst = 0.0;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next) {
            const double xi = p->x / kA; // the reader stores coordinates in metres
            const double exact = kH0 * (std::exp(rm * xi) - std::exp(rm)) / (1.0 - std::exp(rm));
            worst = std::max(worst, std::fabs(last->nodal_values[p->id] - exact));
        }
        EXPECT_LT(worst, 0.01 * kH0);

        std::ifstream table(run.folder.path() / "table_velocity.txt");
        std::string labels;
        std::getline(table, labels);
        EXPECT_NE(labels.find("time"), std::string::npos);
        EXPECT_NE(labels.find("velocity"), std::string::npos);
        int rows = 0, columns = 0;
        table >> rows >> columns;
        EXPECT_EQ(rows, kSteps + 1);
        EXPECT_EQ(columns, 1);
        double t0 = -1.0, v0 = -1.0, t1 = 0.0, v1 = 0.0;
        table >> t0 >> v0 >> t1 >> v1;
        EXPECT_EQ(t0, 0.0);
        EXPECT_EQ(v0, 0.0);
        EXPECT_NEAR(t1, diffusion_time, 1e-6 * diffusion_time);
        EXPECT_NEAR(v1, rm / mu_sigma_l, 1e-6 * std::fabs(v1));
    }
}

TEST(MagnetoDynamicTransientH, CurrentSourceDrivesTheStripToTheSheetField)
{
    {
        SCOPED_TRACE("0 steps: only the steady source solve");
        Strip strip("2.0", 0);
        EXPECT_EQ(strip.solve(), 0);
        EXPECT_EQ(strip.levels(), 1);
        // The steady solve ran as problem type 1; the entry gives 4 back.
        EXPECT_EQ(strip.sys.problem_type, 4);
    }
    {
        SCOPED_TRACE("constant 2 A");
        Strip strip("2.0", 8);
        EXPECT_EQ(strip.solve(), 0);
        EXPECT_EQ(strip.levels(), 9);
        EXPECT_EQ(strip.sys.problem_type, 4);
        const double j0 = 2.0 / (2 * Strip::kHalf);
        EXPECT_LT(strip.deviation(j0), 1e-6 * j0 * Strip::kHalf);
    }
    {
        SCOPED_TRACE("2 A switched off at t = 2.5 s");
        Strip strip("2.0*(t<2.5)", 8);
        EXPECT_EQ(strip.solve(), 0);
        // The field decays to zero; a zero current drives nothing.
        EXPECT_LT(strip.deviation(0.0), 1e-6 * 2.0);
    }
    {
        // Held values on the sides add to the current's loads: the sheet
        // field lifted by c. The current's loads once replaced the held
        // values' lift, which left the inside at 0; held, the steady source
        // solve once fixed the sides' points it had not numbered (singular).
        SCOPED_TRACE("2 A with the sides held at c +- J0 a");
        const double j0 = 2.0 / (2 * Strip::kHalf), c = 5.0;
        Strip strip("2.0", 8);
        strip.hold(mesh_fixtures::kTop, j0 * Strip::kHalf + c);
        strip.hold(mesh_fixtures::kBottom, -j0 * Strip::kHalf + c);
        EXPECT_EQ(strip.solve(), 0);
        EXPECT_LT(strip.deviation(j0, c), 1e-6 * c);
    }
}

// A Current bound to a domain alone has no terminal (the steps refuse one
// on a conductor; on the insulator between two strips it is taken): the
// steady solve leaves it out, listed before the terminals or not, and
// every level takes the terminals' current at its time, constant or
// switched off, as without it.
TEST(MagnetoDynamicTransientH, StepsFollowTheTerminalsNotADomainsCurrent)
{
    const auto levels = [](const char* current, bool domain_current) {
        Strip strip(current, 8, 0.25);
        if (domain_current) {
            auto* s = new fem_Source(2); // owned by the source list
            s->set_type(1);
            s->set_value(3.0);
            fem2d_Domain* gap = strip.mesh->domains->head->next;
            gap->area = 0.25; // as the reader measures it
            s->set_domain_id(gap->id);
            gap->set_source(s);
            gap->set_source_dir(1);
            std::vector<fem_Source*>& sources = strip.sys.source_list->sources;
            sources.insert(sources.begin(), s);
        }
        EXPECT_EQ(strip.solve(), 0) << strip.output;
        std::vector<double> values;
        for (const fem2d_Solution* s = strip.sys.solution_list->first; s; s = s->next)
            values.insert(values.end(), s->nodal_values,
                          s->nodal_values + strip.mesh->points->count);
        return values;
    };
    for (const char* current : {"2.0", "2.0*(t<2.5)"}) {
        SCOPED_TRACE(current);
        const std::vector<double> plain = levels(current, false);
        ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [](double v) { return v != 0.0; }));
        const std::vector<double> with = levels(current, true);
        EXPECT_EQ(with.size(), plain.size());
        EXPECT_LT(test_support::relative_difference(with, plain), 1e-12);
    }
}

TEST(MagnetoDynamicTransientH, NonlinearMaterialIsRefusedBeforeAnyLevel)
{
    // The h-oriented steps have no Newton passes: a B-H curve is refused
    // rather than stepped with its initial permeability.
    HSlabRun run(4, kTau / 10, 5);
    run.mesh->domains->head->set_nonlinear();
    try {
        run.solve();
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.code, 2);
        EXPECT_NE(e.message.find("the h-oriented steps are linear; domain 1"), std::string::npos)
            << e.message;
    }
    EXPECT_EQ(run.levels().size(), 1u);
}

TEST(MagnetoDynamicTransientH, LorentzForceStepsWithoutVelocityTerm)
{
    // The channel between H0 and 0 without its velocity term: the levels
    // are those of the plain h steps, and the steady field H0 (1 - x/L)
    // pushes the channel along x by its magnetic pressure, F = mu0 H0^2 h/2
    // per metre (h its height). With "unknown_speed" every step adds
    // F dt / (mass thickness) to the velocity.
    const double mu_sigma_l = kMu0 * kSigma * kA;
    const double dt = mu_sigma_l * kA; // the diffusion time: 12 steps reach the steady field
    constexpr int kSteps = 12;
    constexpr double kMass = 2.0, kThickness = 0.5;
    const auto mesh = [] { return ms_files::rectangle(40, 1, kA * 1e3, kA / 40 * 1e3); };

    ms_files::ReadProblem plain(mesh(), channel_json(1.0, dt, kSteps));
    plain.sys->lorentz_motion = false;
    testing::internal::CaptureStdout();
    {
        fem2d_MagnetoDynamicTransient f;
        f.fem2d_transient_magneto_dynamic(plain.sys.get(), plain.mesh.get());
    }
    testing::internal::GetCapturedStdout();

    ms_files::ReadProblem run(mesh(), channel_json(1.0, dt, kSteps));
    fem2d_Motion* motion = run.sys->motion_list->head;
    motion->lorentz_unknown_speed = true;
    motion->mass = kMass;
    motion->thickness = kThickness;
    run.sys->sys_option = 0;
    run.sys->formulation = 1;
    run.mesh->triangles->triangle_domain_identification(run.mesh->domains, 4);
    fem2d_MagnetoDynamicTransient f;
    prepare_level_zero(f, run.sys.get(), run.mesh.get());
    testing::internal::CaptureStdout();
    try {
        f.h_oriented_solver_lorenz();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    testing::internal::GetCapturedStdout();

    std::vector<const fem2d_Solution*> want, got;
    for (const fem2d_Solution* s = plain.sys->solution_list->first; s; s = s->next)
        want.push_back(s);
    for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next)
        got.push_back(s);
    ASSERT_EQ(static_cast<int>(got.size()), kSteps + 1);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t n = 1; n < got.size(); ++n)
        for (int i = 0; i < got[n]->num_points; ++i)
            ASSERT_NEAR(got[n]->nodal_values[i], want[n]->nodal_values[i], 1e-9 * kH0)
                << "level " << n;

    std::ifstream table(run.folder.path() / "table_velocity_force.txt");
    std::string labels;
    std::getline(table, labels);
    EXPECT_NE(labels.find("force"), std::string::npos);
    int rows = 0, columns = 0;
    table >> rows >> columns;
    ASSERT_EQ(rows, kSteps + 1);
    ASSERT_EQ(columns, 2);
    std::vector<double> t(rows), v(rows), force(rows);
    for (int r = 0; r < rows; ++r)
        table >> t[r] >> v[r] >> force[r];
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(force[0], 0.0);
    double previous = 1.0; // the motion's starting velocity
    for (int r = 1; r < rows; ++r) {
        EXPECT_NEAR(t[r], r * dt, 1e-5 * r * dt); // printed with 7 digits
        // printed with 7 digits
        EXPECT_NEAR(v[r], previous + force[r] * dt / (kMass * kThickness), 1e-5 * std::fabs(v[r]))
            << "row " << r;
        previous = v[r];
    }
    const double height = kA / 40;
    const double pressure = kMu0 * kH0 * kH0 / 2 * height;
    EXPECT_NEAR(force.back(), pressure, 0.01 * pressure)
        << force.back() / pressure; // the steady field is linear: exact in P1
}

namespace {

// The channel between H0 and 0 as a launcher's projectile: the whole
// mesh slides with it, so the field stays the static one and the force
// the magnetic pressure at every step.
struct Launcher : ms_files::ReadProblem {
    fem2d_MagnetoDynamicTransient f;
    fem2d_Motion* motion;
    std::string output;
    Launcher(double h0, double dt, int steps, double step_metres, int motion_steps, bool fixed_step)
        : ReadProblem(ms_files::rectangle(40, 1, kA * 1e3, kA / 40 * 1e3),
                      channel_json(0.0, dt, steps, h0)),
          motion(sys->motion_list->head)
    {
        motion->step = step_metres / mesh->unit;
        motion->motion_vector[0] = 1.0; // along x
        motion->is_fixed_step = fixed_step;
        motion->steps_motion = motion_steps;
        motion->mass = 1e-3;
        motion->thickness = 1.0;
        mesh->domains->head->set_mortar_master(true);
        sys->sys_option = 0;
        sys->formulation = 1;
        mesh->triangles->triangle_domain_identification(mesh->domains, 4);
        prepare_level_zero(f, sys.get(), mesh.get());
    }
    void run(bool fixed_displacement)
    {
        testing::internal::CaptureStdout();
        try {
            fixed_displacement ? f.h_oriented_solver_lagrange_test()
                               : f.h_oriented_solver_lagrange_fixed_timestep();
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
    }
    std::vector<std::vector<double>> rows() const { return velocity_rows(folder.path()); }
    double left_end() const
    {
        double x = 1e300;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            x = std::min(x, p->x);
        return x * mesh->unit;
    }
};

const double kPressure = kMu0 * kH0 * kH0 / 2 * (kA / 40); // N/m on the channel

// The fixed-step rows (t, force, velocity): row 0 zero; step 1 lasts dt,
// step k > 1 the step s over the velocity reached, v(k) = v(k-1) + F dt(k) / m.
void expect_fixed_step_rows(const std::vector<std::vector<double>>& r, double dt, double s,
                            int steps)
{
    ASSERT_EQ(static_cast<int>(r.size()), steps + 1);
    for (double v : r[0])
        EXPECT_EQ(v, 0.0);
    double t = 0.0, v = 0.0;
    for (std::size_t k = 1; k < r.size(); ++k) {
        const double step = k == 1 ? dt : s / v;
        t += step;
        // 7 printed digits
        EXPECT_NEAR(r[k][0], t, 1e-6 * t) << "row " << k;
        v += r[k][1] * step / kLauncherMass;
        EXPECT_NEAR(r[k][2], v, 1e-6 * v) << "row " << k;
    }
}

} // namespace

TEST(MagnetoDynamicTransientH, LauncherMovesAFixedDistancePerStep)
{
    // Step 1 lasts the system's dt, step k > 1 the step s over the velocity
    // reached: v(k) = v(k-1) + F dt(k) / m. Four motion steps, whatever N.
    const double dt = kMu0 * kSigma * kA * kA;
    constexpr double kS = 1e-6; // m
    Launcher l(kH0, dt, 9, kS, 4, true);
    const double start = l.left_end();
    l.run(true);
    const auto r = l.rows();
    expect_fixed_step_rows(r, dt, kS, 4);
    for (std::size_t k = 1; k < r.size(); ++k) // within 1 % of the pressure (the field is linear)
        EXPECT_NEAR(r[k][1], kPressure, 0.01 * kPressure) << "row " << k;
    EXPECT_NEAR(l.left_end() - start, 3 * kS, 1e-12); // moved from the second step on
    int levels = 0;
    for (const fem2d_Solution* s = l.sys->solution_list->first; s; s = s->next) {
        ++levels;
        // The mesh slides as a whole: every level is the static profile
        // H0 (1 - x / L) from the channel's left end, exact in P1 (the
        // direct solve of 80 unknowns leaves rounding only).
        for (const fem2d_Point* p = l.mesh->points->head; p; p = p->next) {
            const double x = p->x * l.mesh->unit - l.left_end();
            ASSERT_NEAR(s->nodal_values[p->id], kH0 * (1.0 - x / kA), 1e-9 * kH0)
                << "level " << levels - 1;
        }
    }
    EXPECT_EQ(levels, 5);
}

TEST(MagnetoDynamicTransientH, LauncherWithAFixedTimeStepMovesByWholeSteps)
{
    // v(i) = i F dt / m; the shift of step i, round(v dt / s) s, moves the
    // projectile at the next step: 0.41 of a step at i = 1 does not move it.
    const double dt = kMu0 * kSigma * kA * kA;
    constexpr int kSteps = 6;
    const double s = kPressure / kLauncherMass * dt * dt / 0.413; // v(1) dt = 0.413 s
    Launcher l(kH0, dt, kSteps, s, 0, false);
    const double start = l.left_end();
    l.run(false);
    const auto r = l.rows();
    ASSERT_EQ(static_cast<int>(r.size()), kSteps + 1);
    double v = 0.0, position = 0.0;
    int unmoved = 0;
    for (int i = 1; i <= kSteps; ++i) {
        EXPECT_NEAR(r[i][0], i * dt, 1e-6 * i * dt);
        EXPECT_NEAR(r[i][1], kPressure, 0.01 * kPressure);
        v += r[i][1] * dt / kLauncherMass;
        EXPECT_NEAR(r[i][2], v, 1e-6 * v);
        EXPECT_NEAR(r[i][3], position, 1e-9 * s + 1e-6 * position) << "row " << i;
        const long k = std::lround(v * dt / s);
        if (k == 0)
            ++unmoved;
        if (i < kSteps)
            position += k * s;
    }
    EXPECT_EQ(unmoved, 1); // the first step's travel is below half a step
    EXPECT_NEAR(l.left_end() - start, position, 1e-9 * s);
}

TEST(MagnetoDynamicTransientH, LauncherStandingStillStopsWithAnError)
{
    // No field: no force, so after the first step the velocity is 0 and the
    // next step of length s would take s / 0.
    Launcher l(0.0, 1e-3, 5, 1e-6, 4, true);
    try {
        l.run(true);
        ADD_FAILURE() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 26);
    }
    Launcher zero_step(kH0, 1e-3, 5, 0.0, 4, false);
    EXPECT_THROW(zero_step.run(false), yException2D);
}

TEST(MagnetoDynamicTransientH, MortarLauncherAtRestHoldsTheLinearProfileAcrossTheInterface)
{
    // H0 under the barrel, 0 over the projectile: the static field
    // H0 (1 - y / 2h) is linear, hence exact in P1, on both sides of the
    // interface when each barrel point there shares the projectile's
    // unknown (uncoupled, the barrel's side is held at 0). It has no x
    // force, so in fixed time steps the projectile never moves and every
    // level keeps the profile.
    const double dt = kMu0 * kSigma * 1e-6; // the strip's diffusion time
    constexpr int kSteps = 3;
    MortarLauncher l(1, 3, dt, kSteps, kStripWidth / kStripColumns * kMm, 0, false);
    ASSERT_EQ(l.solve(), 0);
    const auto levels = l.levels();
    ASSERT_EQ(static_cast<int>(levels.size()), kSteps + 1);
    const auto slaves = l.slave_side();
    ASSERT_EQ(static_cast<int>(slaves.size()), kStripColumns + 1);
    for (std::size_t n = 0; n < levels.size(); ++n) {
        SCOPED_TRACE(n);
        for (const fem2d_Point* p = l.mesh->points->head; p; p = p->next) {
            const double exact = kH0 * (1.0 - p->y / (2 * kStripHeight * kMm));
            // a direct solve of a few dozen unknowns: rounding only
            ASSERT_NEAR(levels[n]->nodal_values[p->id], exact, 1e-9 * kH0)
                << p->id << " at " << p->x << ", " << p->y;
        }
    }
    for (const fem2d_Point* s : slaves) {
        ASSERT_NE(s->link, nullptr) << "slave at x = " << s->x;
        EXPECT_EQ(s->link->target.point->x, s->x);
        EXPECT_EQ(s->link->target.point->y, s->y);
        EXPECT_EQ(s->dof_numbers[0], s->link->target.point->dof_numbers[0]);
    }
    const auto r = l.rows();
    ASSERT_EQ(static_cast<int>(r.size()), kSteps + 1);
    const double pressure = kMu0 * kH0 * kH0 / 2 * kStripWidth * kMm; // the y force's scale, N/m
    for (int i = 1; i <= kSteps; ++i) {
        EXPECT_NEAR(r[i][1], 0.0, 1e-9 * pressure) << "row " << i; // no x force on an x-free field
        EXPECT_EQ(r[i][3], 0.0) << "row " << i;
    }
}

TEST(MagnetoDynamicTransientH, MortarLauncherSlidesAndRepairsTheInterfaceByX)
{
    // H0 on the barrel's end x = 0, 0 on x = w: the projectile is pushed
    // along +x. It moves one column per step from the second of four steps
    // (the time of step k > 1 is s / v); after each move the barrel's
    // interface points are re-paired with the projectile's points they now
    // lie on: H is one value there, and the three columns the projectile
    // left hold no pair. The barrel's ends keep their Dirichlet values.
    const double dt = kMu0 * kSigma * 1e-6;
    const double s = kStripWidth / kStripColumns * kMm; // m, one column
    MortarLauncher l(4, 6, dt, 9, s, 4, true);
    ASSERT_EQ(l.solve(), 0);
    const auto r = l.rows();
    expect_fixed_step_rows(r, dt, s, 4);
    for (std::size_t k = 1; k < r.size(); ++k)
        EXPECT_GT(r[k][1], 0.0) << "row " << k;
    const auto levels = l.levels();
    ASSERT_EQ(levels.size(), 5u);
    const fem2d_Solution& last = *levels.back();
    int paired = 0;
    for (const fem2d_Point* sp : l.slave_side()) {
        SCOPED_TRACE(sp->x);
        const int column =
            static_cast<int>(std::lround(sp->x / (kStripWidth / kStripColumns * kMm)));
        if (column < 3) {
            EXPECT_EQ(sp->link, nullptr); // behind the projectile
            continue;
        }
        if (column == kStripColumns)
            continue; // the barrel's end x = w: a Dirichlet point, not a slave

        ASSERT_NE(sp->link, nullptr);
        const fem2d_Point* m = sp->link->target.point;
        EXPECT_NEAR(m->x, sp->x, 1e-12 * kStripWidth * kMm); // the master moved 3 columns onto it
        EXPECT_EQ(sp->dof_numbers[0], m->dof_numbers[0]);
        EXPECT_EQ(last.nodal_values[sp->id], last.nodal_values[m->id]); // one unknown
        ++paired;
    }
    EXPECT_EQ(paired, kStripColumns - 3);
    double left = 1e300;
    for (const fem2d_Point* p = l.mesh->points->head; p; p = p->next)
        if (p->y > (kStripHeight + 1e-6) * kMm)
            left = std::min(left, p->x);
    EXPECT_NEAR(left, 3 * s, 1e-15); // three moves of one column
}
