// The h-oriented road of the out-of-plane field spread over the ranks:
// the steps of a slab, a strip carrying a current, a moving channel and a
// launcher's projectile on its mortar interface, and the time-harmonic
// field of a slab and of the strip. Every level and field agrees with
// rank 0's road. Run under mpirun by CTest.
#include "support/h_field_runs.h"
#include "support/harmonic_slab.h"
#include "support/mortar_launcher.h"
#include "support/moving_channel.h"
#include "support/ms_problem_files.h"
#include "support/rank_roads.h"
#include "support/read_problem.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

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
using rank_roads::kSpreadNote;
using rank_roads::Levels;
using rank_roads::same_levels;
using test_support::both_roads;
using test_support::relative_difference;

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
