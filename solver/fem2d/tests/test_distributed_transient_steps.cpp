// The transient steps of the vector potential spread over the ranks: the
// linear steps of a conducting slab (one factorisation of the step matrix,
// the conductivity products summed onto rank 0) and the Newton steps of a
// saturable one, the steps of a moving band and of a conductor moving with
// the velocity term, and those of current-driven wires (their conductor
// unknowns on the ranks' blocks, in the linear steps and in the Newton
// steps of saturable wires), whose packed conductor triangles the steps'
// kernels check. Every level agrees with rank 0's road. Run under mpirun
// by CTest.
#include "support/eddy_slab.h"
#include "support/machine_files.h"
#include "support/moving_channel.h"
#include "support/ms_problem_files.h"
#include "support/rank_roads.h"
#include "support/read_problem.h"
#include "support/saturable_slab.h"
#include "support/turning_cylinder.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "yExceptionLib.h"

#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/distributed_steps.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rank_roads::kAgreement;
using rank_roads::kCopperSigma;
using rank_roads::kRimRings;
using rank_roads::kWireRadius;
using rank_roads::kWireRings;
using rank_roads::Levels;
using rank_roads::same_levels;
using test_support::both_roads;
using test_support::relative_difference;

Levels run_slab(const eddy_slab::SlabSettings& s)
{
    // 16 cells across the slab, 4 across the sheet, one row: 40 triangles.
    eddy_slab::SlabRun run(16, s);
    Levels l;
    l.status = run.solve();
    l.out = run.output;
    for (const fem2d_Solution* level : run.levels())
        if (level->nodal_values)
            l.nodal.emplace_back(level->nodal_values, level->nodal_values + level->num_points);
    return l;
}

// The Newton passes a run printed ("iteration k, error = e" lines).
int newton_lines(const std::string& out)
{
    int lines = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines += line.rfind("iteration ", 0) == 0 ? 1 : 0;
    return lines;
}

// The slab on saturable_slab's curve, driven by its 20 MA/m^2 in the sheet
// into saturation.
eddy_slab::SlabSettings saturable_slab_steps(const char* switch_on)
{
    eddy_slab::SlabSettings s;
    s.steps = 3;
    s.dt = eddy_slab::kTau;
    s.current_density = saturable_slab::kDrive;
    s.switch_on = switch_on;
    s.slab_mu = saturable_slab::curve();
    return s;
}

} // namespace

// The backward-Euler steps of the transient vector potential on a fixed
// mesh: the conducting slab driven by a current sheet switched on after t
// = 0 (level 0 is zero, no static solve), and with the far side fixed at
// 1e-7 Wb/m, of the order of the sheet's flux (level 0 is the static field
// of the fixed values' lift, and the steps carry the lift): linear, one
// factorisation. The saturable slab takes Newton passes in every step,
// assembled by the ranks with the conductivity's mass, switched on and on
// from t = 0 (level 0 then the static nonlinear field). Every level agrees
// with rank 0's road, and so do the Newton passes' counts.
TEST(DistributedPasses, TransientStepsGiveRankZerosAnswer)
{
    eddy_slab::SlabSettings switched_on;
    eddy_slab::SlabSettings fixed_side;
    fixed_side.boundaries = 2;
    fixed_side.extra_boundaries = R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "far side", "v_type": "scalar const", "value": 1e-7}})";
    const eddy_slab::SlabSettings saturable = saturable_slab_steps("(t>0)");
    const eddy_slab::SlabSettings saturable_at_rest = saturable_slab_steps("(t>=0)");
    // x the radius: a conducting cylinder inside a coil's sheet (the
    // stiffness and the mass over each triangle's radius).
    eddy_slab::SlabSettings cylinder = switched_on;
    cylinder.axisymmetric = true;
    eddy_slab::SlabSettings saturable_cylinder = saturable;
    saturable_cylinder.axisymmetric = true;
    const struct {
        const char* name;
        const eddy_slab::SlabSettings& settings;
        bool diffuses; // the levels after the first differ
    } cases[] = {{"a sheet switched on", switched_on, true},
                 {"a fixed far side and a sheet", fixed_side, true},
                 {"a saturable slab, switched on", saturable, true},
                 {"a saturable slab, on from t = 0", saturable_at_rest, false},
                 {"an axisymmetric cylinder, switched on", cylinder, true},
                 {"a saturable axisymmetric cylinder, switched on", saturable_cylinder, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Levels spread, alone;
        if (!both_roads(
                1, [&] { return run_slab(c.settings); }, spread, alone))
            continue;
        if (!same_levels(spread, alone, c.settings.steps))
            continue;
        // The field diffuses into the slab: the levels differ.
        if (c.diffuses) {
            EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-3);
        }
        EXPECT_EQ(newton_lines(spread.out), newton_lines(alone.out));
    }
}

namespace {

// The transient entry on a read problem: its status, output and levels.
Levels run_transient(ms_files::ReadProblem& files)
{
    Levels l;
    testing::internal::CaptureStdout();
    fem2d_MagnetoDynamicTransient transient;
    l.status = transient.fem2d_transient_magneto_dynamic(files.sys.get(), files.mesh.get());
    l.out = testing::internal::GetCapturedStdout();
    const fem2d_CircuitList* circuits = files.sys->circuit_list;
    for (const fem2d_Solution* level = files.sys->solution_list->first; level;
         level = level->next) {
        if (level->nodal_values)
            l.nodal.emplace_back(level->nodal_values, level->nodal_values + level->num_points);
        if (!circuits || !circuits->domain_circuits || !level->circuit_values)
            continue;
        std::vector<double>& w = l.conductors.emplace_back();
        for (const fem2d_Circuit* c = circuits->domain_circuits; c; c = c->next)
            w.push_back(level->circuit_values[c->index]);
    }
    return l;
}

// The half cylinder of 10 mm, 1 MS/m, turning at 100 rad/s in a field of
// 0.5 T on its moving band (one degree a step), steps steps from rest; its
// "mu_r" rotor_mu (a number or a B-H curve), carrying the current (an
// expression in t, or none) as a driven conductor.
Levels run_turning_cylinder(int steps, const std::string& rotor_mu, const std::string& current = "")
{
    turning_cylinder::Model model;
    model.sigma = 1e6;
    model.b0 = 0.5;
    model.box_m = 0.04;
    model.degrees_per_second = 100.0 * 180.0 / std::numbers::pi;
    model.dt = 1.0 / model.degrees_per_second;
    model.steps = steps;
    model.half = true;
    model.rotor_mu = rotor_mu;
    model.current = current;
    ms_files::ReadProblem files(
        machine_files::sector(machine_files::cylinder_sector(10.0, 40.0, 180.0, -90.0, 180)),
        turning_cylinder::transient_json(model));
    return run_transient(files);
}

} // namespace

// The steps of a moving band: the half cylinder turning in its field (the
// diameter an anti-periodic pair, the field fixed on the box's side), its
// blocks packed anew at every position: linear (each step's matrix
// factorised) and of saturable iron (Newton passes from the static level
// of the fixed field), and carrying a driven current, linear stepped on
// and on from t = 0 and saturable on from t = 0 (its direct-current start
// from the conductor's column of M, then Newton passes): the conductor's
// unknown turns with its triangles. Every level
// agrees with rank 0's road, its conductor values too, and so do the Newton
// passes' counts; the field the rotor drags along changes from step to
// step.
TEST(DistributedPasses, MovingBandStepsGiveRankZerosAnswer)
{
    constexpr int kSteps = 4;
    const struct {
        const char* name;
        std::string rotor_mu, current;
    } cases[] = {
        {"linear", "1.0", ""},
        {"saturable", saturable_slab::curve(), ""},
        {"a driven current stepped on", "1.0", "50*(t>1e-12)"},
        {"a driven current on from t = 0", "1.0", "50+20*t/0.02"},
        {"saturable, a driven current on from t = 0", saturable_slab::curve(), "50+20*t/0.02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Levels spread, alone;
        if (!both_roads(
                1, [&] { return run_turning_cylinder(kSteps, c.rotor_mu, c.current); }, spread,
                alone))
            continue;
        if (!same_levels(spread, alone, kSteps))
            continue;
        EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-6);
        EXPECT_EQ(newton_lines(spread.out), newton_lines(alone.out));
        if (c.rotor_mu != "1.0") {
            EXPECT_GT(newton_lines(alone.out), kSteps) << alone.out;
        }
        if (!c.current.empty()) {
            ASSERT_FALSE(alone.conductors.empty());
            EXPECT_FALSE(alone.conductors.back().empty());
        }
    }
}

namespace {

// The conducting channel moving at the magnetic Reynolds number rm
// (moving_channel), 40 cells along it, steps of a tenth of its diffusion
// time.
Levels run_channel(double rm, int steps)
{
    const double mu_sigma_l = eddy_slab::kMu0 * eddy_slab::kSigma * eddy_slab::kA;
    ms_files::ReadProblem run(
        ms_files::rectangle(40, 1, eddy_slab::kA * 1e3, eddy_slab::kA / 40 * 1e3),
        moving_channel::json(rm / mu_sigma_l, 0.1 * mu_sigma_l * eddy_slab::kA, steps, "1.0"));
    return run_transient(run);
}

} // namespace

// The velocity term of a conductor moving along a channel (unsymmetric,
// downstream and upstream) joins K on every rank's blocks: the lift of the
// fixed inlet, the static level (already the convected profile) and every
// step agree with rank 0's road, and the two directions give two profiles.
TEST(DistributedPasses, VelocityTermStepsGiveRankZerosAnswer)
{
    constexpr int kSteps = 3;
    std::vector<std::vector<double>> profiles;
    for (const double rm : {2.0, -3.0}) {
        SCOPED_TRACE(rm);
        Levels spread, alone;
        if (!both_roads(
                1, [&] { return run_channel(rm, kSteps); }, spread, alone))
            continue;
        if (!same_levels(spread, alone, kSteps))
            continue;
        profiles.push_back(alone.nodal.back());
    }
    if (profiles.size() == 2) {
        EXPECT_GT(relative_difference(profiles[0], profiles[1]), 0.1);
    }
}

namespace {

struct DrivenCase {
    const char* name;
    const char* inner;           // the inner conductor's current (A), an expression of t
    const char* outer;           // the outer ring's current, or null: the ring is air
    int outer_direction = 1;     // -1: the ring carries its current back
    std::string wire_mu = "1.0"; // the copper's (a B-H curve: the Newton steps)
    bool at_rest = true;         // no current at t = 0: level 0 is zero
};

// The coax of ms_files as copper wires: the inner conductor driven by its
// total current, the outer ring (to the rim, where A = 0) driven too or
// of air.
std::string driven_json(const DrivenCase& c, double dt, int steps)
{
    const bool ring = c.outer != nullptr;
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "driven wires", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "ring", "materialID": )"
      << (ring ? 1 : 2) << R"(, "is_force": false, "is_eddycurrent": )" << (ring ? "true" : "false")
      << R"(}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": )"
      << c.wire_mu << R"(, "sigma": )" << kCopperSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct",
      "direct": {"type": "mumps"}, "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(}}},
    "Source": {"num": )"
      << (ring ? 2 : 1) << R"(, "items": [
      {"Current": {"name": "inner", "value": ")"
      << c.inner << R"(", "v_type": "expression", "geo_type": "d", "geo_id": 1}})";
    if (ring)
        j << R"(,
      {"Current": {"name": "outer", "value": ")"
          << c.outer << R"(", "v_type": "expression", "geo_type": "d", "geo_id": 2, "direction": )"
          << c.outer_direction << "}}";
    j << R"(]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

// Steps of a fiftieth of the wire's diffusion time.
Levels run_driven(const DrivenCase& c, int steps)
{
    const double tau = 4e-7 * std::numbers::pi * kCopperSigma * kWireRadius * kWireRadius;
    ms_files::ReadProblem files(
        ms_files::coax(kWireRings, kRimRings, kWireRadius / kWireRings * 1e3),
        driven_json(c, tau / 50.0, steps));
    return run_transient(files);
}

} // namespace

// Current-driven conductors in the steps on a fixed mesh: every rank adds
// its triangles' couplings of A to the conductor unknown w and w's
// diagonal to the conductivity set; rank 0 loads each conductor's row with
// its current at the step's time. A current stepped on after t = 0 leaves
// level 0 at rest; one on from t = 0 (the sinusoid, the return current of
// the ring) starts as direct current from the conductor's column of M. The
// saturable copper (its initial mu_r of 2000 would put 40 T at the wire's
// rim) takes Newton passes in every step, and in level 0 when it starts
// from direct current. Every level's field and every conductor's w agree
// with rank 0's road, so do the Newton passes' counts, and the conductors'
// voltages are printed on both.
TEST(DistributedPasses, DrivenConductorStepsGiveRankZerosAnswer)
{
    constexpr int kSteps = 4;
    const std::string saturable = saturable_slab::curve();
    const DrivenCase cases[] = {
        {"a wire, a current stepped on", "1000*(t>0)", nullptr},
        {"a wire, a sinusoidal current", "1000*cos(2000*t+0.5)", nullptr, 1, "1.0", false},
        {"a wire and a ring carrying a current back", "1000*(t>0)", "600+400*sin(3000*t)", -1,
         "1.0", false},
        {"a saturable wire, a current stepped on", "1000*(t>0)", nullptr, 1, saturable},
        {"a saturable wire and ring, currents on from t = 0", "1000*cos(2000*t+0.5)",
         "600+400*sin(3000*t)", -1, saturable, false},
    };
    for (const DrivenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Levels spread, alone;
        if (!both_roads(
                1, [&] { return run_driven(c, kSteps); }, spread, alone))
            continue;
        if (!same_levels(spread, alone, kSteps))
            continue;
        ASSERT_EQ(alone.conductors.size(), static_cast<std::size_t>(kSteps + 1));
        EXPECT_EQ(alone.conductors.back().size(), c.outer ? 2u : 1u);
        // Level 0 holds the direct current's field (w = 0) or nothing.
        const auto largest =
            std::max_element(alone.nodal[0].begin(), alone.nodal[0].end(),
                             [](double a, double b) { return std::fabs(a) < std::fabs(b); });
        EXPECT_EQ(*largest == 0.0, c.at_rest);
        // The conductors' voltages drive w and the field diffuses.
        for (double w : alone.conductors.back())
            EXPECT_NE(w, 0.0);
        EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-3);
        EXPECT_NE(spread.out.find(" voltage of conductor inner (domain 1) = "), std::string::npos)
            << spread.out;
        EXPECT_EQ(newton_lines(spread.out), newton_lines(alone.out));
        if (c.wire_mu != "1.0") { // more passes than levels solved: the copper saturates
            EXPECT_GT(newton_lines(alone.out), kSteps + (c.at_rest ? 0 : 1)) << alone.out;
        }
    }
}

namespace {

// One conductor triangle of the linear steps' packing, corners (0, 0),
// (1, 0), (0, 1) as unknowns 0 to 2: its conductor unknown, direction and
// mass coefficient as given.
fem_ElementBlock conductor_triangle(int conductor, double direction, double mass)
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, conductor, 0};
    b.reals = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 1.0, mass, direction};
    EXPECT_EQ(b.reals.size(), static_cast<std::size_t>(planix::magnetic::kDrivenConductorReals));
    return b;
}

// The same triangle in the Newton passes' packing (its points 0 to 2).
fem_ElementBlock pass_conductor_triangle(int conductor, double direction, double mass)
{
    fem_ElementBlock b;
    b.ints = {0, 1, 2, 0, 1, 2, conductor, 0};
    b.reals = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, mass, direction};
    return b;
}

// The two kernels that take conductor triangles, and the pass values of
// their product M x: the linear steps' (alpha, beta, gamma, delta), and the
// Newton passes' linear header of 3 points and 1 triangle, its stiffness
// scale and (theta, rate, delta).
struct ConductorKernel {
    const char* name;
    int id;
    fem_ElementBlock (*triangle)(int conductor, double direction, double mass);
    std::vector<double> product;
};

} // namespace

// A conductor triangle whose packed values do not fit (its unknown outside
// the system, a direction other than +1 or -1, a mass coefficient that is
// not finite, its direction missing) fails the assembly of the linear
// steps and of the Newton passes on rank 0 with the message of the rank
// that holds it; a sound one assembles the conductor's column.
TEST(DistributedPasses, BadConductorTrianglesFailTheStepsAssembly)
{
    constexpr int kOrder = 4; // three corners and the conductor
    const struct {
        const char* name;
        int conductor;
        double direction, mass;
        const char* message;
        bool cut = false; // the triangle's last real dropped
    } cases[] = {
        {"an unknown past the system", kOrder, 1.0, 1.0, "of unknown 4 (order 4)"},
        {"a negative unknown", -3, 1.0, 1.0, "of unknown -3 (order 4)"},
        {"a direction of one half", 3, 0.5, 1.0, "direction 0.5"},
        {"a mass coefficient not finite", 3, -1.0, std::nan(""), "entries not finite"},
        {"no direction", 3, 1.0, 1.0, "reals do not fit", true},
    };
    const ConductorKernel kernels[] = {
        {"the linear steps",
         planix::magnetic::kStepKernel,
         conductor_triangle,
         {0.0, 1.0, 0.0, 0.0}},
        {"the Newton passes",
         planix::magnetic::kPassKernel,
         pass_conductor_triangle,
         {0.0, 3.0, 1.0, 1.0, 0.0, 1.0, 0.0}},
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    std::vector<double> unit{0.0, 0.0, 0.0, 1.0}, column(kOrder);
    for (const ConductorKernel& k : kernels) {
        SCOPED_TRACE(k.name);
        // The others' blocks hold no triangle.
        const auto blocks = [&](int conductor, double direction, double mass, bool cut) {
            return [=](int rank) {
                if (rank != holder)
                    return fem_ElementBlock{{0}, {}};
                fem_ElementBlock b = k.triangle(conductor, direction, mass);
                if (cut)
                    b.reals.pop_back();
                return b;
            };
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            fem_DistributedSystem system(k.id, kOrder, false, false, false,
                                         blocks(c.conductor, c.direction, c.mass, c.cut));
            try {
                system.assemble_vectors(k.product, unit.data(), nullptr, column.data());
                ADD_FAILURE() << "the assembly went through";
            } catch (const yExceptionLib& e) {
                test_support::expect_rank_failure(e, holder, c.message);
            }
        }
        // M's column of a sound conductor of direction -1 and mass 2: -T c
        // det / 6 = 1/3 on the corners, c det / 2 = 1 on its diagonal.
        fem_DistributedSystem sound(k.id, kOrder, false, false, false, blocks(3, -1.0, 2.0, false));
        sound.assemble_vectors(k.product, unit.data(), nullptr, column.data());
        EXPECT_LT(relative_difference(column, {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0, 1.0}), kAgreement);
    }
}
