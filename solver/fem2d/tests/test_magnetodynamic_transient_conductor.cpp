// The conductor unknown of the e-oriented transient: a "Current" on an
// eddy-current domain is the conductor's total current. A copper wire of
// radius a inside an air ring (A = 0 on the rim r = 2a) takes a step
// current I at t = 0+. Its voltage per length is the field at its surface,
//   u(t) = R I [1 + sum_n exp(-j1n^2 t / tau)],  R = 1 / (sigma pi a^2),
// tau = mu0 sigma a^2, j1n the zeros of J1 (the diffusion of H from the
// surface value I / (2 pi a) into the wire, expanded in J1(j1n r / a)).
// At every step the current density integrates to the imposed current;
// the saved levels keep the conductor's unknown.
#include "support/machine_files.h"
#include "support/read_problem.h"
#include "support/wrapper_fixtures.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;
constexpr double kSigma = 5.8e7; // S/m
constexpr double kA = 0.01;      // m
constexpr double kI = 1000.0;    // A
const double kTau = kMu0 * kSigma * kA * kA;
const double kR = 1.0 / (kSigma * std::numbers::pi * kA * kA); // ohm/m
// The first zeros of J1; later terms are below 1e-6 for t > 0.05 tau.
constexpr double kJ1Zeros[] = {3.8317059702,  7.0155866698,  10.1734681351, 13.3236919363,
                               16.4706300509, 19.6158585105, 22.7600843806, 25.9036720876,
                               29.0468285349, 32.1896799110};

double step_voltage(double t)
{
    double sum = 1.0;
    for (double j : kJ1Zeros)
        sum += std::exp(-j * j * t / kTau);
    return kR * kI * sum;
}

struct Case {
    const char* unit; // of the document
    std::string current;
    double dt;
    int steps;
    const char* extra = ""; // more keys of the problem description
    std::string air_mu = "1.0";
    const char* solver = R"("type": "direct", "direct": {"type": "mumps"})";
};

std::string wire_json(const Case& c)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "wire", "version": "v1.1", "Unit": ")" << c.unit << R"(",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": )"
      << c.air_mu << R"(}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"}, )"
      << c.extra << R"("Solver": {)" << c.solver << R"(,
      "time": {"apply": true, "dt": )"
      << c.dt << R"(, "steps": )" << c.steps << R"(}}},
    "Source": {"num": 1, "items": [
      {"Current": {"name": "I", "value": ")"
      << c.current << R"(", "v_type": "expression", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

// Eight rings in the wire, sixteen to the rim; mesh files are in mm.
ms_files::Mesh wire_mesh()
{
    return ms_files::coax(8, 16, kA / 8.0 * 1e3);
}

struct Levels {
    std::vector<const fem2d_Solution*> records;
    std::string out;
};

Levels run_steps(ms_files::ReadProblem& run)
{
    Levels l;
    testing::internal::CaptureStdout();
    fem2d_MagnetoDynamicTransient f;
    const int status = f.fem2d_transient_magneto_dynamic(run.sys.get(), run.mesh.get());
    l.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    for (const fem2d_Solution* s = run.sys->solution_list->first; s; s = s->next)
        l.records.push_back(s);
    return l;
}

// The current of level n (A): sigma times the integral of T dw/dt - dA/dt
// over the wire, A linear on each triangle.
double level_current(const Fem2d_Mesh& mesh, const Levels& l, int n, double dt)
{
    const fem2d_Solution* now = l.records[static_cast<std::size_t>(n)];
    const fem2d_Solution* before = l.records[static_cast<std::size_t>(n) - 1];
    const double dw = (now->circuit_values[0] - before->circuit_values[0]) / dt;
    double sum = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!t->domain || t->domain->id != 1)
            continue;
        double da = 0.0;
        for (const fem2d_Point* p : t->points)
            da += (now->nodal_values[p->id] - before->nodal_values[p->id]) / dt / 3.0;
        sum += t->area() * (dw - da);
    }
    return kSigma * mesh.unit * sum;
}

// The voltage per length over step n (V/m).
double level_voltage(const Fem2d_Mesh& mesh, const Levels& l, int n, double dt)
{
    return (l.records[static_cast<std::size_t>(n)]->circuit_values[0] -
            l.records[static_cast<std::size_t>(n) - 1]->circuit_values[0]) /
           dt / mesh.unit;
}

} // namespace

TEST(MagnetoDynamicTransientConductor, StepCurrentIntoARoundWireGivesTheDiffusionVoltage)
{
    const double dt = kTau / 1000.0;
    const int steps = 500; // to tau / 2
    for (const char* unit : {"mm", "m"}) {
        SCOPED_TRACE(unit);
        const Case c{unit, "1000*(t>0)", dt, steps};
        ms_files::ReadProblem run(wire_mesh(), wire_json(c));
        const Levels l = run_steps(run);
        ASSERT_EQ(static_cast<int>(l.records.size()), steps + 1);
        ASSERT_NE(l.records[0]->circuit_values, nullptr);
        // No current at t = 0: level 0 is zero.
        EXPECT_EQ(l.records[0]->circuit_values[0], 0.0);
        for (int n = 1; n <= steps; ++n)
            ASSERT_NEAR(level_current(*run.mesh, l, n, dt), kI, 1e-8 * kI) << "step " << n;
        // From t = tau / 20 on, where u is 1.57 R I; the error there is
        // mostly that of backward Euler (1.2 %), at tau / 2 the wire's
        // polygon (0.26 %).
        for (int n : {50, 100, 250, 500}) {
            const double exact = step_voltage(n * dt);
            EXPECT_NEAR(level_voltage(*run.mesh, l, n, dt), exact, 2e-2 * exact) << "step " << n;
        }
        // Each step prints the voltage it solved.
        EXPECT_NE(l.out.find(" voltage of conductor I (domain 1) = "), std::string::npos);
    }
}

// A current present from t = 0 starts as direct current: level 0 holds its
// field, w = 0, and the steps keep both, the voltage being R I.
TEST(MagnetoDynamicTransientConductor, ConstantCurrentStartsAndStaysDirectCurrent)
{
    const double dt = kTau / 50.0;
    const Case c{"mm", "1000", dt, 3};
    ms_files::ReadProblem run(wire_mesh(), wire_json(c));
    const Levels l = run_steps(run);
    ASSERT_EQ(l.records.size(), 4u);
    EXPECT_EQ(l.records[0]->circuit_values[0], 0.0);
    // The discrete wire: the polygon of its rim ring (50 points).
    const double polygon =
        50.0 / (2.0 * std::numbers::pi) * std::sin(2.0 * std::numbers::pi / 50.0);
    const double resistance = kR / polygon;
    double peak = 0.0;
    for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
        peak = std::max(peak, std::fabs(l.records[0]->nodal_values[p->id]));
    ASSERT_GT(peak, 0.0);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_NEAR(level_voltage(*run.mesh, l, n, dt), resistance * kI, 1e-6 * resistance * kI)
            << n;
        EXPECT_NEAR(level_current(*run.mesh, l, n, dt), kI, 1e-8 * kI) << n;
        for (const fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            ASSERT_NEAR(l.records[static_cast<std::size_t>(n)]->nodal_values[p->id],
                        l.records[0]->nodal_values[p->id], 1e-9 * peak);
    }
}

// The conductor unknown enters the linear steps on a fixed planar mesh:
// the other roads refuse a current-driven conductor instead of dropping it.
TEST(MagnetoDynamicTransientConductor, OtherRoadsRefuseADrivenConductor)
{
    const Case cases[] = {
        {"mm", "1000", 1e-4, 2, R"("Formulation": {"type": "dual"}, )"},
    };
    for (const Case& c : cases) {
        std::string json = wire_json(c);
        // The case's formulation replaces the primal one.
        const std::string primal = R"("Formulation": {"type": "primal"}, )";
        json.erase(json.find(primal), primal.size());
        ms_files::ReadProblem run(wire_mesh(), json);
        testing::internal::CaptureStdout();
        fem2d_MagnetoDynamicTransient f;
        try {
            f.fem2d_transient_magneto_dynamic(run.sys.get(), run.mesh.get());
            ADD_FAILURE() << "solved";
        } catch (const yException2D& e) {
            EXPECT_EQ(e.type, 11);
            EXPECT_NE(e.message.find("current-driven eddy-current conductor (domain 1)"),
                      std::string::npos)
                << e.message;
            EXPECT_NE(e.message.find("not available in this build"), std::string::npos)
                << e.message;
        }
        testing::internal::GetCapturedStdout();
    }
}

// The saved levels keep each conductor's unknown (Kor0.korres), so a
// post-processing of the saved run sees the same currents.
TEST(MagnetoDynamicTransientConductor, SavedLevelsKeepTheConductorUnknowns)
{
    const Case c{"mm", "1000*(t>0)", kTau / 100.0, 5};
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    ms_files::write_prbmsh(base + ".prbmsh", wire_mesh());
    ms_files::write_text(base + ".json", wire_json(c));
    const ombrelix_test::WorkingFolder working{folder.path()};
    testing::internal::CaptureStdout();
    CFem2dRunWrapper solved;
    ASSERT_EQ(solved.runFem2d(base.c_str(), "qmst", nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(solved.save_existing_solutions("qmst"), 0);
    CFem2dRunWrapper restored;
    wrapper_fixtures::load_problem(restored, base);
    EXPECT_EQ(restored.restore_solution(0), 0);
    testing::internal::GetCapturedStdout();
    const fem2d_Solution* a = solved.system->solution_list->first;
    const fem2d_Solution* b = restored.system->solution_list->first;
    int levels = 0;
    for (; a && b; a = a->next, b = b->next, ++levels) {
        ASSERT_NE(b->circuit_values, nullptr);
        EXPECT_EQ(b->circuit_values[0], a->circuit_values[0]) << "level " << levels;
    }
    EXPECT_EQ(levels, 6);
    EXPECT_GT(solved.system->solution_list->last->circuit_values[0], 0.0);
}

namespace {

// The wire of the tests above as the rotor of a band, in a half model: a
// polar half disc of ten rings (36 steps) inside a band ring of 0.5 mm and
// air to 20 mm, the rim at A = 0, the two halves of the diameter tied
// periodically (the field of the wire is round), so that half the current
// flows in it. The rotation turns it by one step of the mesh per time step.
std::string turning_wire_json(double dt, int steps, bool turning)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "turning wire", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "band", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},)";
    if (turning)
        j << R"(
  "Motion": {"num": 1, "items": [{"id": 1, "name": "wire", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [1], "steps_motion": )"
          << steps << R"(, "rotation": {"speed": )" << 5.0 / dt
          << R"(, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},)";
    j << R"(
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct",
      "direct": {"type": "mumps"}, "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"js(}}},
    "Source": {"num": 1, "items": [
      {"Current": {"name": "I", "value": "500*(t>0)", "v_type": "expression", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": 11, "slave": 12, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)js";
    return j.str();
}

ms_files::Mesh turning_wire_mesh()
{
    machine_files::Sector g;
    g.first_angle = -90.0;
    g.span = 180.0;
    g.n_theta = 36;
    g.rotor_radius = 10.0;
    g.rotor_rings = 10;
    g.air_radius = 20.0;
    g.air_rings = 6;
    return machine_files::sector(g);
}

} // namespace

// A round wire turning about its axis on a band carries the same current
// and voltage as the wire at rest: the moving-mesh steps carry the
// conductor's unknown, and the field of the step current stays round.
TEST(MagnetoDynamicTransientConductor, TurningWireOnABandKeepsItsVoltage)
{
    const double dt = kTau / 400.0;
    const int steps = 40; // to tau / 10
    std::vector<double> voltages[2];
    for (const bool turning : {false, true}) {
        SCOPED_TRACE(turning);
        ms_files::ReadProblem run(turning_wire_mesh(), turning_wire_json(dt, steps, turning));
        const Levels l = run_steps(run);
        ASSERT_EQ(static_cast<int>(l.records.size()), steps + 1);
        for (int n = 1; n <= steps; ++n)
            voltages[turning].push_back(level_voltage(*run.mesh, l, n, dt));
        const double exact = step_voltage(steps * dt);
        EXPECT_NEAR(voltages[turning].back(), exact, 2e-2 * exact);
    }
    for (int n = 0; n < steps; ++n)
        EXPECT_NEAR(voltages[1][n], voltages[0][n], 1e-5 * voltages[0][n]) << "step " << n + 1;
}

// The Newton steps carry the conductor too: air given as the B-H table of
// mu0 (a "nonlinear" material whose curve is a line) gives the voltages of
// the linear steps, for a step current and for a current flowing from
// t = 0 (its static level solved by Newton passes as direct current).
TEST(MagnetoDynamicTransientConductor, NewtonStepsOnALinearCurveGiveTheLinearVoltages)
{
    std::ostringstream line;
    line.precision(17);
    line << R"({"bh_curve": {"num": 5, "H": [0, )" << 0.5 / kMu0 << ", " << 1.0 / kMu0 << ", "
         << 1.5 / kMu0 << ", " << 2.0 / kMu0 << R"(], "B": [0, 0.5, 1.0, 1.5, 2.0]}})";
    const double dt = kTau / 200.0;
    for (const char* current : {"1000*(t>0)", "1000"}) {
        SCOPED_TRACE(current);
        std::vector<double> voltages[2];
        for (const bool newton : {false, true}) {
            Case c{"mm", current, dt, 10};
            if (newton)
                c.air_mu = line.str();
            ms_files::ReadProblem run(wire_mesh(), wire_json(c));
            const Levels l = run_steps(run);
            ASSERT_EQ(l.records.size(), 11u);
            EXPECT_EQ(l.out.find("newton_raphson=1") != std::string::npos, newton);
            for (int n = 1; n <= 10; ++n) {
                EXPECT_NEAR(level_current(*run.mesh, l, n, dt), kI, 1e-6 * kI) << "step " << n;
                voltages[newton].push_back(level_voltage(*run.mesh, l, n, dt));
            }
        }
        for (int n = 0; n < 10; ++n)
            EXPECT_NEAR(voltages[1][n], voltages[0][n], 1e-6 * voltages[0][n]) << "step " << n + 1;
    }
}

// The step matrix is symmetric positive definite with the conductor rows:
// the iterative solve of the symmetric storage (conjugate gradients) gives
// the direct solve's voltages.
TEST(MagnetoDynamicTransientConductor, IterativeStepsGiveTheDirectVoltages)
{
    const double dt = kTau / 200.0;
    for (const char* current : {"1000*(t>0)", "1000"}) {
        SCOPED_TRACE(current);
        std::vector<double> voltages[2];
        for (const bool iterative : {false, true}) {
            Case c{"mm", current, dt, 10};
            if (iterative)
                c.solver = R"("type": "iterative")";
            ms_files::ReadProblem run(wire_mesh(), wire_json(c));
            const Levels l = run_steps(run);
            ASSERT_EQ(l.records.size(), 11u);
            for (int n = 1; n <= 10; ++n)
                voltages[iterative].push_back(level_voltage(*run.mesh, l, n, dt));
        }
        for (int n = 0; n < 10; ++n)
            EXPECT_NEAR(voltages[1][n], voltages[0][n], 1e-4 * voltages[0][n]) << "step " << n + 1;
    }
}
