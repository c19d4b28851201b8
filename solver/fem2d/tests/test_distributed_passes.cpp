// The static vector-potential road assembled by every rank for its own
// triangles: a square of two layers with the potential fixed on the
// bottom and top sides, the lower layer on a saturating B-H curve, large
// enough for the passes to be spread (the Newton case), the same square
// with a linear lower layer, and a small square that stays on rank 0. Rank 0 solves each case twice
// in one run: with the passes spread over the ranks and with rank 0 assembling alone as before;
// both must agree to 1e-10. In a run of one process both solves take rank 0's road and the cases
// check only that the spread road is not announced. The motion sweep of a translating magnet beside
// an iron tooth (linear and saturable) takes every step spread over the ranks with the distribution
// threshold lowered to one unknown, with static sources and time-driven ones (a current at each
// step's time), and the sweep of deformed meshes (stored positions, a stretch per step); so do the
// members of the solve family that the motor and time-driven sweeps call. The linear transient
// steps of a conducting slab run spread too (one factorisation of the step matrix, the conductivity
// products summed onto rank 0), so do those of current-driven wires (their conductor unknowns on
// the ranks' blocks, in the linear steps and in the Newton steps of saturable wires), the Newton
// steps of a saturable slab and the time-harmonic solve of a conducting slab, and of a turning
// cylinder with the velocity term. Run under mpirun by CTest.
#include "support/eddy_slab.h"
#include "support/h_field_runs.h"
#include "support/harmonic_slab.h"
#include "support/machine_files.h"
#include "support/mortar_launcher.h"
#include "support/moving_channel.h"
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/saturable_slab.h"
#include "support/turning_cylinder.h"
#include "support/wrapper_fixtures.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Circuit.h"
#include "fem2d_CircuitList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yExceptionLib.h"

#include "magnetic/detail/conductor_blocks.h"
#include "magnetic/detail/distributed_harmonic.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/distributed_steps.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 210 x 210 cells: above the order from which rank 0 shares a solve.
constexpr int kCells = 210;
constexpr const char* kSpreadNote = "assemble their own blocks";
// The two roads differ only in the order of floating-point sums and in
// MUMPS's pivot sequence; 1e-10 relative is far above that rounding and
// far below any assembly fault (a missing triangle or factor changes A at
// 1e-3 and more).
constexpr double kAgreement = 1e-10;

std::string layered_json(const std::string& lower_mu, double top)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "two layers", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "upper", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "lower", "id": 1, "mu_r": )"
      << lower_mu << R"(},
    {"name": "upper", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": )"
      << top << R"(}}]}
  }
}
)";
    return s.str();
}

struct Solved {
    std::vector<double> potential; // A by point id
    std::string out;               // the solve's standard output
};

// Rank 0 reads and solves the case on cells x cells (inside the caller's phase).
Solved solve_case(const std::string& json, int cells)
{
    ms_files::ReadProblem run(ms_files::rectangle(cells, cells, 1.0, 1.0,
                                                  [](double, double y) { return y < 0.5 ? 1 : 2; }),
                              json);
    testing::internal::CaptureStdout();
    fem2d_MagnetoStatic m;
    const int status = m.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
    Solved s;
    s.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << s.out;
    const fem2d_PointList& points = *run.mesh->points;
    if (points.solution)
        s.potential.assign(points.solution, points.solution + points.count);
    return s;
}

using test_support::relative_difference;

struct Case {
    const char* name;
    std::string lower_mu;
    double top; // Wb/m (Wb/rad when axisymmetric: the flux function r A)
    int cells;
    bool axisymmetric = false; // the square as a ring's section, x the radius
};

using test_support::both_roads;

} // namespace

TEST(DistributedPasses, SpreadPassesGiveRankZerosAnswer)
{
    const Case cases[] = {
        // 0.9 Wb/m over the unit height: about 1.8 T in the lower layer.
        {"Newton passes on a saturating layer", saturable_slab::curve(), 0.9, kCells},
        {"linear layers", "1000.0", 1e-3, kCells},
        // 40 x 40 cells: below the shared threshold, rank 0 assembles alone.
        {"Newton passes below the threshold", saturable_slab::curve(), 0.9, 40},
        // The stiffness and the Newton term over the radius: about 1.8 T at
        // half the radius, far more next to the axis.
        {"axisymmetric Newton passes", saturable_slab::curve(), 0.9, kCells, true},
        {"axisymmetric linear layers", "1000.0", 1e-3, kCells, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = layered_json(c.lower_mu, c.top);
        if (c.axisymmetric)
            json.replace(json.find(R"("Unit")"), 0, R"("axissymmetric": true, )");
        Solved spread, alone;
        const auto solve = [&] { return solve_case(json, c.cells); };
        if (!both_roads(fem_MpiTeam::kSharedMinimum, solve, spread, alone))
            continue;
        const bool spreads = fem_MpiTeam::world_size() > 1 && c.cells == kCells;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        // The potential on the top side is the fixed value: the field is not zero.
        EXPECT_NEAR(*std::max_element(alone.potential.begin(), alone.potential.end()), c.top,
                    1e-12 * c.top);
    }
}

namespace {

namespace mf = machine_files;

// The strip's mover (with its magnet, magnetised across the strip) moves
// by step along the strip for `steps` steps past an iron tooth of the
// given mu_r above the band; ends paired, A = 0 at the bottom.
std::string sweep_json(const std::string& tooth_mu, double magnetisation, double step, int steps,
                       double air_current = 0.0)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"title": "translating magnet", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 5, "items": [
    {"id": 1, "name": "mover", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 5, "name": "tooth", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": )"
      << tooth_mu << R"(}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "mover", "type": "translation", "num_mov_domains": 2,
    "mov_domains": [1, 4], "steps_motion": )"
      << steps << R"(, "translation": {"step": )" << step << R"(, "direction": [1, 0, 0]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"})";
    if (air_current != 0.0)
        s << R"(, "Frequency": 50, "time": {"apply": true, "dt": 0.002, "steps": )" << steps << "}";
    s << R"(}},
    "Source": {"num": )"
      << (air_current != 0.0 ? 2 : 1)
      << R"(, "items": [{"PermanentMagnet": {"name": "magnet", "value": [0, )" << magnetisation
      << R"(],
      "v_type": "vector const", "geo_type": "d", "geo_id": )"
      << mf::kMagnet << "}}";
    if (air_current != 0.0)
        s << R"(, {"CurrentDensity": {"name": "air", "value": )" << air_current
          << R"(, "phase": 30, "v_type": "scalar const", "geo_type": "d", "geo_id": )" << mf::kAir
          << "}}";
    s << R"(]},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "ends", "master": )"
      << mf::kMasterSide << R"(, "slave": )" << mf::kSlaveSide << R"(, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": )"
      << mf::kOuterCircle << R"(, "name": "bottom", "v_type": "scalar const", "value": 0}}]}
  }
}
)";
    return s.str();
}

struct Sweep {
    int status = -1;
    std::vector<std::vector<double>> steps; // A by point id, one per step record
    std::string out;
};

// deformed: the steps take stored positions instead of the band's move:
// step i stretches the strip vertically by 2 i percent.
Sweep run_sweep(const std::string& tooth_mu, double magnetisation, double air_current,
                bool deformed = false)
{
    mf::Strip g;
    g.n_x = 20;
    g.magnet_columns = 4;
    g.tooth_columns = 6;
    constexpr int kSteps = 3;
    // The mesh file is in mm; the step is in metres.
    std::string json =
        sweep_json(tooth_mu, magnetisation, 1e-3 * g.length / g.n_x, kSteps, air_current);
    if (deformed)
        json.replace(json.find(R"("steps_motion")"), 0, R"("mesh_deformation": 1, )");
    ms_files::ReadProblem run(mf::strip(g), json);
    for (int i = 0; deformed && i <= kSteps; ++i) {
        auto& step = run.mesh->stored_positions.emplace_back();
        for (fem2d_Point* p = run.mesh->points->head; p; p = p->next)
            step.push_back({p, {p->x, p->y * (1.0 + 0.02 * i)}});
    }
    testing::internal::CaptureStdout();
    fem2d_MagnetoStatic m;
    Sweep s;
    s.status = m.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
    s.out = testing::internal::GetCapturedStdout();
    for (const fem2d_Solution* r = run.sys->solution_list->first; r; r = r->next)
        if (r->nodal_values)
            s.steps.emplace_back(r->nodal_values, r->nodal_values + r->num_points);
    return s;
}

} // namespace

TEST(DistributedPasses, MotionSweepStepsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        std::string tooth_mu;
        double magnetisation; // A/m
        double air_current;   // A/m^2 at 50 Hz: a time-driven sweep (0: static sources)
        bool deformed;        // the steps' meshes deformed, not the band moved
    } cases[] = {
        {"linear steps", "1000.0", 8e5, 0.0, false},
        {"Newton steps into saturation", saturable_slab::curve(), 4e6, 0.0, false},
        // The sources at each step's time: the element loads at t.
        {"time-driven linear steps", "1000.0", 8e5, 2e8, false},
        {"time-driven Newton steps", saturable_slab::curve(), 4e6, 2e9, false},
        {"deformed-mesh linear steps", "1000.0", 8e5, 0.0, true},
        {"deformed-mesh Newton steps", saturable_slab::curve(), 4e6, 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sweep spread, alone;
        const auto sweep = [&] {
            return run_sweep(c.tooth_mu, c.magnetisation, c.air_current, c.deformed);
        };
        if (!both_roads(1, sweep, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(alone.steps.size(), 4u);
        ASSERT_EQ(spread.steps.size(), alone.steps.size());
        for (std::size_t k = 0; k < alone.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            ASSERT_EQ(spread.steps[k].size(), alone.steps[k].size());
            EXPECT_LT(relative_difference(spread.steps[k], alone.steps[k]), kAgreement);
        }
        // The same passes on both roads, step by step.
        const auto passes = [](const std::string& out) {
            std::size_t n = 0;
            for (std::size_t at = out.find(", error = "); at != std::string::npos;
                 at = out.find(", error = ", at + 1))
                ++n;
            return n;
        };
        EXPECT_EQ(passes(spread.out), passes(alone.out));
        // A deformed sweep moves no band (which prints each position).
        EXPECT_EQ(alone.out.find(" position=") == std::string::npos, c.deformed) << alone.out;
        // The mover moves past the tooth (or the mesh stretches): the steps' fields differ.
        EXPECT_GT(relative_difference(alone.steps[0], alone.steps[3]), 1e-3);
    }
}

namespace {

// The two layers with a current density J cos(2 pi 50 t + 30 deg) in both:
// the sources' time decides the field.
std::string phased_layers_json(const std::string& lower_mu)
{
    std::string json = layered_json(lower_mu, 0.05);
    const std::string sources = R"("Source": {"num": 2, "items": [
      {"CurrentDensity": {"name": "J1", "value": 4e6, "phase": 30, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}},
      {"CurrentDensity": {"name": "J2", "value": 4e6, "phase": 30, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]},
    )";
    json.replace(json.find(R"("Boundary Condition")"), 0, sources);
    return json;
}

using Member = std::function<void(fem2d_MagnetoStatic&, fem2d_DofList&)>;

// Rank 0 solves the layers through one member of the solve family, the
// way the sweeps call it, with the system made time-driven (or a motor).
Solved member_solve(const std::string& json, bool motor, const Member& solve)
{
    ms_files::ReadProblem run(
        ms_files::rectangle(40, 40, 1.0, 1.0, [](double, double y) { return y < 0.5 ? 1 : 2; }),
        json);
    Fem2d_Sys& sys = *run.sys;
    sys.is_motor = motor;
    sys.sys_flags[0] = !motor;
    sys.frequency = 50.0;
    sys.time_step = 1e-4;
    sys.eangle = 20.0;
    fem2d_MagnetoStatic m;
    m.fem2d_sys = run.sys.get();
    m.fem2d_mesh = run.mesh.get();
    m.time = 3e-3;
    run.mesh->triangles->triangle_domain_identification(run.mesh->domains, sys.problem_type);
    m.set_solution();
    m.solution->solution_vector_allocation(run.mesh.get(), sys.problem_type, nullptr);
    fem2d_DofList list(run.sys.get(), run.mesh.get());
    testing::internal::CaptureStdout();
    m.vector_potential_variable_management(list);
    solve(m, list);
    Solved s;
    s.out = testing::internal::GetCapturedStdout();
    const fem2d_Solution* r = sys.solution_list->first;
    if (r && r->nodal_values)
        s.potential.assign(r->nodal_values, r->nodal_values + r->num_points);
    delete[] m.x; // the motion-step members keep theirs
    m.x = nullptr;
    return s;
}

} // namespace

// The members of the solve family that the motor and time-driven sweeps
// call, each spread over the ranks and on rank 0 alone: the same field.
TEST(DistributedPasses, TimeDrivenAndMotorMembersGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        bool motor;
        bool saturable;
        Member solve;
    } cases[] = {
        {"time step, Newton", false, true,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation(l, 7, 1e-4);
         }},
        {"at a time, Newton", false, true,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation(l, 2.5e-3);
         }},
        {"torque search probe, Newton", false, true,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_MTPA(l, 11, 2e-4);
         }},
        {"time-step member, Newton (MUMPS)", false, true,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation_rhsupdate(l, 9);
         }},
        {"motion step, linear", false, false,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_equation(l, 5, false, nullptr);
         }},
        {"motor, Newton", true, true,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) { m.vector_potential_solve_nl_equation(l); }},
        {"motor, linear", true, false,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) { m.vector_potential_solve_equation(l); }},
        {"motor time step, Newton", true, true,
         [](fem2d_MagnetoStatic& m, fem2d_DofList& l) {
             m.vector_potential_solve_nl_equation(l, 4, 0.0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json =
            phased_layers_json(c.saturable ? saturable_slab::curve() : "1000.0");
        Solved spread, alone;
        if (!both_roads(
                1, [&] { return member_solve(json, c.motor, c.solve); }, spread, alone))
            continue;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
    }
}

namespace {

struct Levels {
    int status = -1;
    std::vector<std::vector<double>> nodal; // A by point id, one per time level
    std::vector<std::vector<double>>
        conductors; // the driven conductors' w, one per level (when any)
    std::string out;
};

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

// The two roads' levels of a transient run (steps after level 0): both
// solved, only the spread one announced (on several ranks, unless the road
// stays on rank 0: spreads false), and every level agrees, conductors
// included. False after a failure that leaves nothing to compare.
bool same_levels(const Levels& spread, const Levels& alone, int steps, bool spreads = true)
{
    if (spread.status != 0 || alone.status != 0) {
        ADD_FAILURE() << "status " << spread.status << " and " << alone.status << "\n"
                      << spread.out << alone.out;
        return false;
    }
    EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos,
              spreads && fem_MpiTeam::world_size() > 1)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    if (alone.nodal.size() != static_cast<std::size_t>(steps + 1) ||
        spread.nodal.size() != alone.nodal.size()) {
        ADD_FAILURE() << alone.nodal.size() << " and " << spread.nodal.size() << " levels of "
                      << steps + 1;
        return false;
    }
    for (std::size_t k = 0; k < alone.nodal.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(k));
        EXPECT_EQ(spread.nodal[k].size(), alone.nodal[k].size());
        EXPECT_LT(relative_difference(spread.nodal[k], alone.nodal[k]), kAgreement);
    }
    EXPECT_EQ(spread.conductors.size(), alone.conductors.size());
    for (std::size_t k = 0; k < std::min(spread.conductors.size(), alone.conductors.size()); ++k) {
        SCOPED_TRACE("conductors of level " + std::to_string(k));
        EXPECT_EQ(spread.conductors[k].size(), alone.conductors[k].size());
        EXPECT_LT(relative_difference(spread.conductors[k], alone.conductors[k]), kAgreement);
    }
    return true;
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

constexpr double kCopperSigma = 5.8e7;        // S/m
constexpr double kWireRadius = 0.01;          // m
constexpr int kWireRings = 8, kRimRings = 16; // rings of the coax mesh, 1.25 mm apart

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

// The coax's wires as solid conductors at 50 Hz: the inner one carrying
// 1 kA, the ring carrying its own current (back, or at another phase) or
// of air; moving, the ring slides along x at 10 m/s with the velocity term;
// axisymmetric, the coax turns about the line x = -30 mm (the wires are
// rings). sigma: the copper's "sigma" value (null: the number kCopperSigma).
std::string solid_json(const char* outer, int outer_direction, bool moving = false,
                       const char* sigma = nullptr, bool axisymmetric = false)
{
    const bool ring = outer != nullptr;
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "solid wires", "version": "v1.1", "Unit": "mm", "Frequency": 50,)";
    if (moving)
        j << R"(
  "Motion": {"num": 1, "items": [{"id": 1, "name": "ring", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [2], "lorenz": {"translation": true, "velocity": [10.0, 0.0]}}]},)";
    j << R"(
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "wire", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "ring", "materialID": )"
      << (ring ? 1 : 2) << R"(, "is_force": false, "is_eddycurrent": )" << (ring ? "true" : "false")
      << R"(}]},
  "Material": {"num": 2, "items": [
    {"name": "copper", "id": 1, "mu_r": 1.0, "sigma": )";
    if (sigma)
        j << sigma;
    else
        j << kCopperSigma;
    j << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal")"
      << (axisymmetric ? R"(, "axisymmetric": true, "symmetry_axis_coor": [-30, 0, -30, 1])" : "")
      << R"(},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": )"
      << (ring ? 2 : 1) << R"(, "items": [
      {"Current": {"name": "inner", "value": 1000, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}})";
    if (ring)
        j << R"(,
      {"Current": {"name": "outer", )"
          << outer << R"(, "v_type": "scalar const", "geo_type": "d", "geo_id": 2,
       "direction": )"
          << outer_direction << "}}";
    j << R"(]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

struct SolidSolved {
    int status = -1;
    std::vector<double> potential;  // real, then imaginary parts by point id
    std::vector<double> conductors; // each conductor's unknown, real and imaginary parts
    std::string out;
};

SolidSolved solve_solid(const char* outer, int outer_direction, bool moving = false,
                        const char* sigma = nullptr, bool axisymmetric = false)
{
    ms_files::ReadProblem files(
        ms_files::coax(kWireRings, kRimRings, kWireRadius / kWireRings * 1e3),
        solid_json(outer, outer_direction, moving, sigma, axisymmetric));
    SolidSolved s;
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    std::string error;
    try {
        s.status = ec.fem2d_eddy_current(files.sys.get(), files.mesh.get());
    } catch (const yExceptionBase& e) { // a refusal fails the case, not the other ranks' wait
        error = e.message;
    }
    s.out = testing::internal::GetCapturedStdout() + error;
    const fem2d_Solution* sol = files.sys->solution_list->first;
    if (sol && sol->nodal_values && sol->nodal_values_imag) {
        s.potential.assign(sol->nodal_values, sol->nodal_values + sol->num_points);
        s.potential.insert(s.potential.end(), sol->nodal_values_imag,
                           sol->nodal_values_imag + sol->num_points);
    }
    const fem2d_CircuitList* circuits = files.sys->circuit_list;
    if (circuits && circuits->values && circuits->values_imag)
        for (const fem2d_Circuit* c = circuits->domain_circuits; c; c = c->next) {
            s.conductors.push_back(circuits->values[c->index]);
            s.conductors.push_back(circuits->values_imag[c->index]);
        }
    return s;
}

} // namespace

// The e-oriented time-harmonic solve with solid conductors: every rank
// forms its triangles' share of the conductors' rows and columns (the
// coupling, j omega sigma times the mass and the diagonal, as rank 0's
// assembly stores them: an unsymmetric system), rank 0 loads the
// conductors' currents in their rows. One wire, and a wire and a ring with
// the current back and at another phase, and with the ring sliding along
// x (the velocity term joins K: single-precision complex MUMPS on both
// roads, which then agree to single precision), and the wire and ring
// turned about an axis (rings: the entries over the radius, as rank 0's
// assembly stores them). The potentials and the conductors' unknowns agree
// with rank 0's road.
TEST(DistributedPasses, SolidConductorHarmonicSolveGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        const char* outer; // the ring's current keys, or null: air
        int direction;
        bool moving = false;
        bool axisymmetric = false;
    } cases[] = {{"a wire", nullptr, 1},
                 {"a wire and the current back in the ring", R"("value": 1000)", -1},
                 {"a wire and a ring at another phase", R"("value": 600, "phase": 40)", 1},
                 {"a wire and the current back in a sliding ring", R"("value": 1000)", -1, true},
                 {"an axisymmetric wire and ring at another phase", R"("value": 600, "phase": 40)",
                  1, false, true}};
    std::vector<double> still_ring, planar_phase;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SolidSolved spread, alone;
        if (!both_roads(
                1,
                [&] {
                    return solve_solid(c.outer, c.direction, c.moving, nullptr, c.axisymmetric);
                },
                spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        EXPECT_EQ(spread.status, 0) << spread.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        EXPECT_EQ(alone.conductors.size(), c.outer ? 4u : 2u);
        if (alone.potential.empty() || spread.potential.size() != alone.potential.size() ||
            spread.conductors.size() != alone.conductors.size()) {
            ADD_FAILURE() << "the roads' results differ in size";
            continue;
        }
        const double agreement =
            c.moving ? 1e-4 : kAgreement; // single precision's 6e-8 times the condition
        EXPECT_LT(relative_difference(spread.potential, alone.potential), agreement);
        EXPECT_LT(relative_difference(spread.conductors, alone.conductors), agreement);
        if (c.direction == -1 && !c.moving) {
            still_ring = alone.potential;
        } else if (c.moving && still_ring.size() == alone.potential.size()) {
            EXPECT_GT(relative_difference(alone.potential, still_ring),
                      1e-3); // the velocity term acts
        }
        if (c.direction == 1 && c.outer && !c.axisymmetric) {
            planar_phase = alone.potential;
        } else if (c.axisymmetric && planar_phase.size() == alone.potential.size()) {
            EXPECT_GT(relative_difference(alone.potential, planar_phase), 1e-3); // the radius acts
        }
        // The skin effect shifts the phase inside the wire.
        const auto imag =
            alone.potential.begin() + static_cast<std::ptrdiff_t>(alone.potential.size() / 2);
        EXPECT_GT(*std::max_element(imag, alone.potential.end()) -
                      *std::min_element(imag, alone.potential.end()),
                  0.0);
    }
}

// The wires' copper given as a conductivity tensor whose z component is
// the number's: the currents along z see that component (a tensor left
// the number at 0, the wires non-conducting), whichever the road.
TEST(DistributedPasses, SolidConductorsOfAConductivityTensorConductAlongZ)
{
    SolidSolved number_spread, number_alone, tensor_spread, tensor_alone;
    const std::string tensor = "[1e6, 2e6, " + std::to_string(kCopperSigma) + "]";
    // Every rank takes both calls' roads before any returns.
    const bool numbers = both_roads(
        1, [&] { return solve_solid(R"("value": 1000)", -1); }, number_spread, number_alone);
    const bool tensors = both_roads(
        1, [&] { return solve_solid(R"("value": 1000)", -1, false, tensor.c_str()); },
        tensor_spread, tensor_alone);
    if (!numbers || !tensors)
        return;
    ASSERT_EQ(tensor_alone.status, 0) << tensor_alone.out;
    ASSERT_EQ(tensor_spread.status, 0) << tensor_spread.out;
    ASSERT_EQ(tensor_alone.potential.size(), number_alone.potential.size());
    ASSERT_FALSE(number_alone.potential.empty());
    EXPECT_LT(relative_difference(tensor_alone.potential, number_alone.potential), kAgreement);
    EXPECT_LT(relative_difference(tensor_spread.potential, number_alone.potential), kAgreement);
    EXPECT_LT(relative_difference(tensor_alone.conductors, number_alone.conductors), kAgreement);
}

// The harmonic kernel's solid conductor entries on one triangle, corners
// (0, 0), (1, 0), (0, 1) as unknowns 0 to 2 and no stiffness or mass of
// its own: the coupling at (row, k), j omega times the mass at (k, row) and
// the diagonal, each column of the product; and a conductor unknown past
// the system, or an entry that is not finite, fails the assembly.
TEST(DistributedPasses, SolidConductorKernelFormsItsEntriesAndRefusesBadOnes)
{
    constexpr int kOrder = 4;
    constexpr double kOmega = 2.0;
    const auto triangle = [](int conductor, double diagonal) {
        fem_ElementBlock b;
        b.ints = {0, 1, 2, conductor, 0, 1, 2, 0};
        b.reals = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 0.0,     0.0,
                   0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, diagonal};
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [&](int conductor, double diagonal) {
        return [=](int rank) {
            return rank == holder ? triangle(conductor, diagonal) : fem_ElementBlock{{0}, {}};
        };
    };
    using cplx = std::complex<double>;
    std::vector<cplx> x(kOrder), y(kOrder);
    const auto column = [&](fem_ComplexDistributedSystem& system, int j) {
        std::fill(x.begin(), x.end(), cplx{});
        x[static_cast<std::size_t>(j)] = 1.0;
        system.assemble_vectors({kOmega}, x.data(), nullptr, y.data());
        return y;
    };
    {
        fem_ComplexDistributedSystem sound(planix::magnetic::kHarmonicKernel, kOrder, false, false,
                                           blocks(3, 7.0));
        const std::vector<cplx> k = column(sound, 3), first = column(sound, 0);
        EXPECT_EQ(k, (std::vector<cplx>{1.0, 2.0, 3.0, 7.0}));
        EXPECT_EQ(first, (std::vector<cplx>{0.0, 0.0, 0.0, cplx(0.0, kOmega * 4.0)}));
    }
    const struct {
        const char* name;
        int conductor;
        double diagonal;
        const char* message;
    } cases[] = {{"an unknown past the system", kOrder, 7.0, "conductor unknown 4 of 4"},
                 {"a diagonal not finite", 3, std::nan(""), "conductor entry is not finite"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fem_ComplexDistributedSystem system(planix::magnetic::kHarmonicKernel, kOrder, false, false,
                                            blocks(c.conductor, c.diagonal));
        try {
            column(system, 0);
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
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

namespace {

constexpr double kHarmonicMu0 = 4e-7 * std::numbers::pi;
constexpr double kSlabWidth = 0.01, kSheetWidth = 0.0025, kSlabSigma = 1e7; // m, m, S/m
// The skin depth half the slab's width: the field decays across it.
const double kHarmonicFrequency =
    2.0 / (0.25 * kSlabWidth * kSlabWidth * kHarmonicMu0 * kSlabSigma) / (2.0 * std::numbers::pi);

struct HarmonicCase {
    const char* name;
    const char* sheet_mu;      // the sheet's "mu_r": a tensor is anisotropic
    double fixed_near = 0.0;   // A on x = 0, beside the slab (Wb/m)
    double fixed_far = 0.0;    // A on x = a + w, beside the sheet; 0: not fixed
    bool lowered = true;       // the distribution threshold lowered to one unknown
    bool spreads = true;       // under mpirun
    bool axisymmetric = false; // x the radius: a cylinder inside a coil's sheet
};

// The conducting slab 0 <= x <= a beside a sheet of phasor current (30
// degrees), A fixed on x = 0 and, when fixed_far is not 0, on the far side.
std::string harmonic_json(const HarmonicCase& c)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "harmonic slab", "version": "v1.1", )"
      << (c.axisymmetric ? R"("axissymmetric": true, )" : "") << R"("Unit": "m", "Frequency": )"
      << kHarmonicFrequency << R"(,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSlabSigma << R"(},
    {"name": "air", "id": 2, "mu_r": )"
      << c.sheet_mu << R"(}]},
  "ProblemType": "qms",
  "qms": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": 1e6, "phase": 30, "v_type": "scalar const", "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": )"
      << (c.fixed_far != 0.0 ? 2 : 1) << R"(, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "near", "v_type": "scalar const", "value": )"
      << c.fixed_near << "}}";
    if (c.fixed_far != 0.0)
        j << R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "far", "v_type": "scalar const", "value": )"
          << c.fixed_far << "}}";
    j << R"(]}
  }
}
)";
    return j.str();
}

struct HarmonicSolved {
    std::vector<double> potential; // Re A then Im A, by point id
    double energy = 0.0;           // the domains' energies summed (J/m)
    double loss = 0.0;             // the slab's ohmic loss (W/m)
    std::string out;
};

HarmonicSolved solve_harmonic(const HarmonicCase& c)
{
    // 16 cells across the slab, 4 across the sheet, 3 rows (mesh in mm).
    constexpr int nx = 16, rows = 3;
    ms_files::ReadProblem run(
        ms_files::rectangle(nx + nx / 4, rows, (kSlabWidth + kSheetWidth) * 1e3,
                            rows * kSlabWidth / nx * 1e3,
                            [](double x, double) { return x < kSlabWidth * 1e3 ? 1 : 2; }),
        harmonic_json(c));
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    const int status = ec.fem2d_eddy_current(run.sys.get(), run.mesh.get());
    HarmonicSolved s;
    fem2d_Solution* solution = run.sys->solution_list->first;
    if (status == 0 && solution) {
        s.potential.assign(solution->nodal_values, solution->nodal_values + solution->num_points);
        s.potential.insert(s.potential.end(), solution->nodal_values_imag,
                           solution->nodal_values_imag + solution->num_points);
        for (const fem2d_Domain* d = run.mesh->domains->head; d; d = d->next)
            s.energy += d->energy;
        wrapper_fixtures::BorrowingWrapper wrapper(run.sys.get(), run.mesh.get());
        KOR::FieldQuantityValue record;
        wrapper.evaluate_ohm_loss(solution, &record, 0);
        s.loss = record.m * record.n == 1 ? record.values[0] : std::nan("");
    }
    s.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << s.out;
    return s;
}

} // namespace

// The e-oriented time-harmonic solve: every rank forms K + j omega M of
// its triangles and the fixed values' lift through both (near side fixed:
// the slab's mass moves it). Potentials, energy and loss agree with rank
// 0's road; an anisotropic sheet and a problem below the threshold keep
// rank 0's road.
TEST(DistributedPasses, HarmonicSolveGivesRankZerosAnswer)
{
    const HarmonicCase cases[] = {
        {"a sheet of phasor current", "1.0"},
        // Of the order of the sheet's flux, mu0 J w a = 3e-5 Wb/m.
        {"both sides fixed and a sheet", "1.0", 2e-5, -1e-5},
        {"an anisotropic sheet", "[1.0, 1.0, 1.0]", 2e-5, 0.0, true, false},
        {"below the threshold", "1.0", 2e-5, 0.0, false, false},
        {"an axisymmetric cylinder in a sheet", "1.0", 0.0, 2e-5, true, true, true},
    };
    for (const HarmonicCase& c : cases) {
        SCOPED_TRACE(c.name);
        HarmonicSolved spread, alone;
        const int minimum = c.lowered ? 1 : fem_MpiTeam::kSharedMinimum;
        if (!both_roads(
                minimum, [&] { return solve_harmonic(c); }, spread, alone))
            continue;
        const bool spreads = fem_MpiTeam::world_size() > 1 && c.spreads;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * std::abs(alone.energy));
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        // The eddy currents heat the slab and shift the phase.
        EXPECT_GT(alone.loss, 0.0);
        const std::size_t half = alone.potential.size() / 2;
        const std::vector<double> imag(alone.potential.begin() + static_cast<std::ptrdiff_t>(half),
                                       alone.potential.end());
        EXPECT_GT(*std::max_element(imag.begin(), imag.end()) -
                      *std::min_element(imag.begin(), imag.end()),
                  0.0);
    }
}

namespace {

constexpr double kCylinderSigma = 1e6, kCylinderB0 = 0.5;     // S/m, T
constexpr double kCylinderRadius = 0.01, kCylinderBox = 0.04; // m

struct TurningSolved {
    std::vector<double> potential; // Re A then Im A, by point id
    double torque = 0.0;           // N m/m of the half model
    std::string out;
};

// The conducting cylinder turning at w rad/s with the velocity term in a
// field of the frequency f along y (the right half plane, anti-periodic
// across the diameter).
TurningSolved solve_turning_cylinder(double w, double f)
{
    namespace mf = machine_files;
    std::string json =
        mf::lorenz_cylinder_json(R"("lorenz": {"rotation": true, "anglevelocity": 0.0},
    "rotation": {"speed": 0.0, "initial_angle": 0.0, "direction": [0, 0, 1]})",
                                 kCylinderSigma, kCylinderB0, kCylinderBox);
    const std::string still = R"("Frequency": 0.0)";
    json.replace(json.find(still), still.size(), R"("Frequency": )" + std::to_string(f));
    ms_files::ReadProblem run(mf::sector(mf::cylinder_sector(kCylinderRadius * 1e3,
                                                             kCylinderBox * 1e3, 180.0, -90.0, 36)),
                              json);
    fem2d_Motion* motion = run.sys->motion_list->head;
    motion->anglevelocity = w;
    motion->motion_vector[9] = w; // the rotation speed the velocity term reads
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    ec.sys = run.sys.get();
    ec.set_solution();
    ec.solution->solution_vector_allocation(run.mesh.get(), 3, nullptr);
    const int status = ec.fem2d_eddy_current(run.sys.get(), run.mesh.get());
    TurningSolved s;
    s.out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << s.out;
    if (const fem2d_Solution* solution = ec.solution; status == 0 && solution) {
        s.potential.assign(solution->nodal_values, solution->nodal_values + solution->num_points);
        s.potential.insert(s.potential.end(), solution->nodal_values_imag,
                           solution->nodal_values_imag + solution->num_points);
    }
    s.torque = ec.torque;
    return s;
}

} // namespace

// The velocity term's time-harmonic solve (unsymmetric, single-precision
// complex MUMPS on both roads): every rank adds its moving triangles'
// velocity matrices to K, the anti-periodic diameter's factors and the
// fixed side's lift included, for a steady field and one of 5 kHz (a skin
// depth of 7 mm in the 10 mm cylinder), in both directions. Both roads'
// factors hold single precision only, so they agree to it; the steady
// torque is the analytic braking torque.
TEST(DistributedPasses, VelocityTermHarmonicSolveGivesRankZerosAnswer)
{
    constexpr double kSingleAgreement =
        1e-4; // single precision's 6e-8 times the system's condition
    std::vector<double> torques;
    for (const double w : {100.0, -100.0}) {
        for (const double f : {0.0, 5000.0}) {
            SCOPED_TRACE("speed " + std::to_string(w) + ", frequency " + std::to_string(f));
            TurningSolved spread, alone;
            if (!both_roads(
                    1, [&] { return solve_turning_cylinder(w, f); }, spread, alone))
                continue;
            EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos,
                      fem_MpiTeam::world_size() > 1)
                << spread.out;
            EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
            // No ASSERT in the loops: every rank takes every case's roads.
            if (alone.potential.empty() || spread.potential.size() != alone.potential.size()) {
                ADD_FAILURE() << "the roads' potentials differ in size";
                continue;
            }
            EXPECT_LT(relative_difference(spread.potential, alone.potential), kSingleAgreement);
            // The torque is the eddy currents' field, a hundredth of A at
            // this speed: it holds single precision's error a hundredfold.
            EXPECT_NEAR(spread.torque, alone.torque,
                        100.0 * kSingleAgreement * std::abs(alone.torque));
            torques.push_back(alone.torque);
            if (f != 0.0)
                continue;
            // Half of -pi sigma w B0^2 a^4 / 4 per metre, to the mesh's 2 %.
            const double braking = -std::numbers::pi * kCylinderSigma * w * kCylinderB0 *
                                   kCylinderB0 * std::pow(kCylinderRadius, 4) / 8.0;
            EXPECT_NEAR(spread.torque, braking, 0.02 * std::abs(braking));
        }
    }
    // The field's frequency changes the torque.
    if (torques.size() == 4) {
        EXPECT_GT(std::abs(torques[1] - torques[0]), 1e-2 * std::abs(torques[0]));
    }
}

namespace {

// A transient run's status and output and the levels it left in sys's
// chain, by point id.
Levels chain_levels(int status, const std::string& out, const Fem2d_Sys& sys)
{
    Levels l;
    l.status = status;
    l.out = out;
    for (const fem2d_Solution* level = sys.solution_list->first; level; level = level->next)
        if (level->nodal_values)
            l.nodal.emplace_back(level->nodal_values, level->nodal_values + level->num_points);
    return l;
}

} // namespace

// The h-oriented steps of the out-of-plane field, dt K + M with the
// resistivity stiffness and the permeability mass: the half slab with its
// surface field held (K's fixed columns lifted, one factorisation), the
// surface field switched on and delayed by time expressions (the values
// at every step's time: M's fixed columns lifted too, the blocks packed
// anew), and the strip carrying a Current source's current, switched off
// half way (the source's edge loads from rank 0), and the channel moving
// with the velocity term. Every level agrees with rank 0's road.
TEST(DistributedPasses, HOrientedStepsGiveRankZerosAnswer)
{
    constexpr int kSteps = 5;
    const double dt = h_field::kTau / 10;
    std::ostringstream delayed;
    delayed.precision(17);
    delayed << h_field::kH0 << "*(t>" << 2.5 * dt << ")";
    const std::string delayed_text = delayed.str();
    const struct {
        const char* name;
        const char* surface; // null: the constant surface field
        bool layered = false;
        bool axisymmetric = false; // x the radius: the stiffness over each triangle's
    } slabs[] = {{"the surface field held", nullptr},
                 {"switched on", "1000*(t>0)"},
                 {"switched on two steps later", delayed_text.c_str()},
                 {"a core of other permeability and conductivity", nullptr, true},
                 {"an axisymmetric cored cylinder", nullptr, true, true}};
    for (const auto& c : slabs) {
        SCOPED_TRACE(c.name);
        Levels spread, alone;
        const auto solve = [&] {
            h_field::HSlabRun run(16, dt, kSteps, c.surface, c.layered, c.axisymmetric);
            const int status = run.solve();
            return chain_levels(status, run.output, *run.sys);
        };
        if (!both_roads(1, solve, spread, alone) || !same_levels(spread, alone, kSteps))
            continue;
        EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-3);
    }
    {
        SCOPED_TRACE("the strip's current switched off");
        Levels spread, alone;
        const auto solve = [] {
            h_field::Strip strip("2.0*(t<2.5)", 4);
            const int status = strip.solve();
            return chain_levels(status, strip.output, strip.sys);
        };
        if (both_roads(1, solve, spread, alone) && same_levels(spread, alone, 4)) {
            EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-3);
        }
    }
    // The channel moving through its field with the velocity term (level 0
    // the static field of K alone, each step's blocks packed with the
    // velocity term at its velocity): at a set speed, at the speed the
    // Lorentz force gives the channel at every step, and carrying a current
    // (its edge loads add to the lifts of K and the velocity term).
    const double mu_sigma_l = h_field::kMu0 * h_field::kSigma * h_field::kA;
    const struct {
        const char* name;
        double rm;
        bool speed_follows;
        bool current = false;
    } channels[] = {
        {"a channel at a set speed", 2.0, false},
        {"a channel the force drives", -3.0, true},
        {"a channel at a set speed carrying a Current source's current", 2.0, false, true}};
    for (const auto& c : channels) {
        SCOPED_TRACE(c.name);
        Levels spread, alone;
        const auto solve = [&] {
            // Four rows with the current: one row leaves the steady solve no
            // point off its terminals.
            const int rows = c.current ? 4 : 1;
            ms_files::ReadProblem run(
                ms_files::rectangle(40, rows, h_field::kA * 1e3, h_field::kA / 40 * rows * 1e3),
                moving_channel::json(c.rm / mu_sigma_l, mu_sigma_l * h_field::kA / 4, kSteps, "1.0",
                                     R"("type": "dual", "inplaneE": true)", h_field::kH0));
            fem2d_Motion* motion = run.sys->motion_list->head;
            if (c.current) {
                // 3 A across the channel, between its lower and upper sides.
                if (!run.sys->source_list)
                    run.sys->source_list = new fem_SourceList;
                for (int panel : {mesh_fixtures::kBottom, mesh_fixtures::kTop}) {
                    auto* s = new fem_Source(2);
                    s->set_type(1);
                    s->set_panel_id(panel);
                    s->set_value(3.0);
                    run.sys->source_list->sources.push_back(s);
                }
            }
            if (c.speed_follows) {
                motion->lorentz_unknown_speed = true;
                motion->mass = 2.0;
                motion->thickness = 0.5;
            }
            std::string out;
            const int status = transient_entry::solve(run.sys.get(), run.mesh.get(), out);
            return chain_levels(status, out, *run.sys);
        };
        if (both_roads(1, solve, spread, alone) && same_levels(spread, alone, kSteps)) {
            EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-3);
        }
    }
}

// A launcher's h-oriented steps: the projectile slides along the mortar
// interface by a column per step, pushed by the Lorentz force (the step's
// time from its velocity), and every step assembles and numbers the moved
// mesh anew (the barrel's interface points paired with the projectile's);
// the held field constant, and rising in time (M's lift of its increments
// since the previous level). Every level agrees with rank 0's road.
TEST(DistributedPasses, LauncherStepsGiveRankZerosAnswer)
{
    namespace ml = mortar_launcher;
    const double dt = h_field::kMu0 * h_field::kSigma * 1e-6;
    const double column = ml::kStripWidth / ml::kStripColumns * ml::kMm; // m
    constexpr int kMoves = 4;
    const struct {
        const char* name;
        const char* held; // the held side's value, an expression of t (null: constant)
    } cases[] = {{"a constant field", nullptr}, {"a rising field", "1000*(1+t/1e-5)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Levels spread, alone;
        const auto solve = [&] {
            ml::MortarLauncher l(4, 6, dt, 9, column, kMoves, true, c.held);
            const int status = l.solve();
            return chain_levels(status, l.output, *l.sys);
        };
        if (both_roads(1, solve, spread, alone) && same_levels(spread, alone, kMoves)) {
            EXPECT_GT(relative_difference(alone.nodal[1], alone.nodal.back()), 1e-3);
        }
    }
}

namespace {

struct HarmonicField {
    int status = -1;
    std::vector<double> re, im;
    std::string out;
};

// The eddy-current entry's nodal field, real and imaginary parts.
HarmonicField solve_harmonic_field(Fem2d_Sys& sys, Fem2d_Mesh& mesh)
{
    HarmonicField f;
    testing::internal::CaptureStdout();
    fem2d_EddyCurrent ec;
    f.status = ec.fem2d_eddy_current(&sys, &mesh);
    f.out = testing::internal::GetCapturedStdout();
    const fem2d_Solution* sol = sys.solution_list->first;
    if (sol && sol->nodal_values && sol->nodal_values_imag) {
        f.re.assign(sol->nodal_values, sol->nodal_values + sol->num_points);
        f.im.assign(sol->nodal_values_imag, sol->nodal_values_imag + sol->num_points);
    }
    return f;
}

void expect_same_harmonic_field(const HarmonicField& spread, const HarmonicField& alone,
                                double agreement = kAgreement)
{
    ASSERT_EQ(spread.status, 0) << spread.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    ASSERT_FALSE(alone.re.empty());
    ASSERT_EQ(spread.re.size(), alone.re.size());
    ASSERT_EQ(spread.im.size(), alone.im.size());
    EXPECT_LT(relative_difference(spread.re, alone.re), agreement);
    EXPECT_LT(relative_difference(spread.im, alone.im), agreement);
    // The skin: the imaginary part spans a hundredth of the largest real value.
    double largest = 0.0;
    for (double v : alone.re)
        largest = std::max(largest, std::fabs(v));
    EXPECT_GT(*std::max_element(alone.im.begin(), alone.im.end()) -
                  *std::min_element(alone.im.begin(), alone.im.end()),
              1e-2 * largest);
}

} // namespace

// The h-oriented time-harmonic field of the conducting slab, H fixed on
// both faces (K the resistivity stiffness, M the permeability mass, both
// lifts of the fixed faces), the same and opposite values, and with a core
// whose mu / sigma differs (one material leaves the two forms' systems
// proportional): the field and its imaginary part agree with rank 0's road.
TEST(DistributedPasses, HOrientedHarmonicFieldGivesRankZerosAnswer)
{
    const struct {
        const char* name;
        double right; // H on the right face (the left's is 100)
        bool layered;
        bool axisymmetric = false; // x the radius
        bool moving = false;       // a moving conductor: single-precision MUMPS on both roads
    } cases[] = {{"the same field on both faces", 100.0, false},
                 {"opposite fields", -50.0, false},
                 {"a core of other permeability and conductivity", -50.0, true},
                 {"an axisymmetric cored tube", -50.0, true, true},
                 {"a moving conductor's solve", -50.0, true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double right = c.right;
        HarmonicField spread, alone;
        const auto solve = [&] {
            ombrelix_test::TempFolder folder;
            harmonic_slab::Slab s(32, 3, folder.path(), c.layered);
            s.sys.axisymmetric = c.axisymmetric;
            if (c.axisymmetric) // the slab off the axis: a tube from one to three half widths
                for (fem2d_Point* p = s.mesh->points->head; p; p = p->next)
                    p->x += 2.0 * harmonic_slab::kHalfWidth;
            s.sys.inplane_e = true;
            s.sys.formulation = 1;
            s.sys.use_direct_solver = true;
            s.sys.solver_method = 0;
            s.sys.lorentz_motion = c.moving;
            for (fem2d_Dirichlet* d = s.sys.bndcd_list->dirichlet_head; d; d = d->next)
                d->set_value(d->id == mesh_fixtures::kRight ? right : 100.0);
            s.sys.frequency = 2.0 / (0.4 * 0.4 * 2.0 * std::numbers::pi *
                                     s.material.get_material(short{2}) * harmonic_slab::kSigma);
            return solve_harmonic_field(s.sys, *s.mesh);
        };
        if (both_roads(1, solve, spread, alone))
            expect_same_harmonic_field(spread, alone,
                                       c.moving ? 1e-4 : kAgreement); // single precision's
    }
    // The strip carrying a Current source's current at a skin depth of a
    // quarter of its width (the steady source solve's density loaded by
    // rank 0), free, with its sides held, and as a conductor that is no
    // eddy-current region (the steady-current state's stiffness takes it).
    const struct {
        const char* name;
        std::vector<double> held; // H on the lower and upper sides
        bool eddy = true;
    } strips[] = {{"the strip's current", {}},
                  {"the strip's current between held sides", {-3.0, 5.0}},
                  {"the current of a conductor without eddy currents", {}, false}};
    for (const auto& c : strips) {
        SCOPED_TRACE(c.name);
        HarmonicField spread, alone;
        const auto solve = [&] {
            h_field::Strip strip("2.0", 0);
            strip.sys.problem_type = 3;
            const double delta = 0.25;
            strip.sys.frequency = 2.0 / (delta * delta * 2.0 * std::numbers::pi * h_field::kMu0 *
                                         h_field::Strip::kStripSigma);
            if (!c.eddy)
                for (fem2d_Domain* d = strip.mesh->domains->head; d; d = d->next)
                    d->unset_eddycurrent();
            if (!c.held.empty()) {
                strip.hold(mesh_fixtures::kBottom, c.held[0]);
                strip.hold(mesh_fixtures::kTop, c.held[1]);
            }
            return solve_harmonic_field(strip.sys, *strip.mesh);
        };
        if (both_roads(1, solve, spread, alone))
            expect_same_harmonic_field(spread, alone);
    }
}
