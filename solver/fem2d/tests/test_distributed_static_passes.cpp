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
// members of the solve family that the motor and time-driven sweeps call. Run under mpirun by
// CTest.
#include "support/machine_files.h"
#include "support/ms_problem_files.h"
#include "support/rank_roads.h"
#include "support/read_problem.h"
#include "support/saturable_slab.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DofList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// 210 x 210 cells: above the order from which rank 0 shares a solve.
constexpr int kCells = 210;

using rank_roads::kAgreement;
using rank_roads::kSpreadNote;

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
