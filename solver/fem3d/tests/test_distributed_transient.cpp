// The transient magnetics every rank assembles under mpirun: the linear
// steps of a conducting slab (factorised once, from rest and from a static
// level), anisotropic, as a magneto-thermal chain's steps and with B-H
// iron (Newton steps), and the transient kernel's winding row on one
// tetrahedron. Each case is solved spread and by rank 0 alone in one run,
// to agree to 1e-10. Run under mpirun by CTest.
#include "captured_run.h"
#include "distributed_cases.h"
#include "eddy_sphere.h"
#include "magnetic_ports.h"
#include "printed_lines.h"
#include "temp_folder.h"
#include "transient_slab.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "fem3d_Coupling.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"
#include "yExceptionLib.h"

#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"
#include "replace_once.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::both_roads;
using test_support::relative_difference;
using voluna_test::count_lines;
using voluna_test::kAgreement;
using voluna_test::kSpreadNote;
using voluna_test::run_captured;
using voluna_test::saturating_curve;
using voluna_test::warming_conductivity;

struct TransientRun {
    int status = -1;
    std::vector<std::vector<double>> records; // every record's edge values
    std::vector<std::vector<double>> flux;    // and its B (x y z per tetrahedron)
    std::vector<std::vector<double>> nodal;   // and its point values (the scalar potential)
    std::string out;
};

// The transient run of base's problem (code) through the run wrapper and
// its records.
TransientRun run_transient(const std::string& base, const char* code)
{
    CFem3dRunWrapper wrapper;
    TransientRun r;
    r.status = run_captured(wrapper, base, code, r.out);
    const int edges = wrapper.mesh && wrapper.mesh->edges ? wrapper.mesh->edges->count : 0;
    for (const fem3d_Solution* s = wrapper.system ? wrapper.system->solution_list->head : nullptr;
         s; s = s->next)
        if (s->edge) {
            r.records.emplace_back(s->edge, s->edge + edges);
            std::vector<double> b;
            for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
                double v[3];
                el->tetra->curl_field(v, 0.25, 0.25, 0.25, s->edge, nullptr);
                b.insert(b.end(), v, v + 3);
            }
            r.flux.push_back(std::move(b));
            const int points = wrapper.mesh->points->count;
            r.nodal.push_back(s->nodal ? std::vector<double>(s->nodal, s->nodal + points)
                                       : std::vector<double>());
        }
    return r;
}

} // namespace

// The slab's transient steps ("qmst") through the run wrapper.
TransientRun solve_slab(const voluna_test::TransientSlab& c)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_transient_slab_prbmsh(base + ".prbmsh", c);
    std::ofstream(base + ".json") << voluna_test::transient_slab_json(c);
    return run_transient(base, c.code.c_str());
}

// The conducting slab's backward-Euler steps: every rank's blocks (the
// step matrix factorised once and substituted, the conductivity products,
// the static level) give rank 0's flux density in every record. A field
// switched on after t = 0 starts from rest, and the edge values agree as
// well. One on from t = 0 first solves the static level, whose curl-curl
// matrix leaves the conductors' gradients free: MUMPS's pivots pick one of
// them on each road (the edge values differ by a gradient), so there B is
// compared; so it is for a magnetised slab, whose magnet loads the static
// level and every step with the fixed values' lift.
TEST(DistributedSolves, TransientStepsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string field;
        int minimum;
        bool spreads;
        bool from_rest;
        std::string magnet = "";
    };
    const Case cases[] = {
        {"a field switched on: from rest", "1000*(t>1e-12)", 1, true, true},
        {"a field on from t = 0: the static level first", "1000+500*t/1e-4", 1, true, false},
        {"a magnetised slab: its load with the lift, the static level first", "1000*(t>1e-12)", 1,
         true, false, "[800, 0, 0]"},
        {"below the threshold: rank 0 assembles alone", "1000*(t>1e-12)",
         fem_MpiTeam::kSharedMinimum, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::TransientSlab slab;
        slab.layers = 8;
        slab.steps = 6;
        slab.field = c.field;
        slab.magnet = c.magnet;
        TransientRun spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_slab(slab); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        if (spreads) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.records.size(), alone.records.size());
        ASSERT_GE(alone.records.size(), 6u);
        for (std::size_t k = 0; k < alone.records.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            ASSERT_EQ(spread.records[k].size(), alone.records[k].size());
            ASSERT_EQ(spread.flux[k].size(), alone.flux[k].size());
            if (!c.from_rest) {
                EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement);
                continue;
            }
            if (*std::max_element(alone.records[k].begin(), alone.records[k].end()) == 0.0 &&
                *std::min_element(alone.records[k].begin(), alone.records[k].end()) == 0.0) {
                EXPECT_EQ(spread.records[k], alone.records[k]);
                continue;
            }
            EXPECT_LT(relative_difference(spread.records[k], alone.records[k]), kAgreement);
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement);
            ASSERT_EQ(spread.nodal[k].size(), alone.nodal[k].size());
            if (std::any_of(alone.nodal[k].begin(), alone.nodal[k].end(),
                            [](double v) { return v != 0.0; })) {
                EXPECT_LT(relative_difference(spread.nodal[k], alone.nodal[k]), kAgreement);
            }
        }
        // The field penetrates: the last record holds a field.
        const std::vector<double>& last = alone.flux.back();
        EXPECT_GT(*std::max_element(last.begin(), last.end()) -
                      *std::min_element(last.begin(), last.end()),
                  0.0);
    }
}

// The slab's linear steps with anisotropic materials: tensors that are
// isotropic, a conductivity reduced across y (the induced currents flow
// along y) and a permeability raised along the field (x). Every rank's
// blocks (the step kernel's tensor layout) give rank 0's flux density in
// every record; the isotropic tensors give the scalar slab's (the impressed
// field's load in each step was weighed by the reluctivity, 1 / mu0 too
// large), the others another field. A conductivity with entries off its
// diagonal sends every tetrahedron's whole conductivity tensor (the
// diagonal alone would give the reduced conductivity's field).
TEST(DistributedSolves, AnisotropicTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string mu_r, sigma;
    };
    const Case cases[] = {
        {"isotropic tensors", "[1.0, 1.0, 1.0]", "[5.8e7, 5.8e7, 5.8e7]"},
        {"a conductivity reduced across y", "1.0", "[5.8e7, 1.16e7, 5.8e7]"},
        {"a permeability raised along x", "[2.0, 1.0, 1.0]", ""},
        {"a rotated conductivity", "1.0", "[5.8e7, 2e7, 0.0, 2e7, 1.16e7, 0.0, 0.0, 0.0, 5.8e7]"},
    };
    const auto slab_of = [](const std::string& mu_r, const std::string& sigma) {
        voluna_test::TransientSlab slab;
        slab.layers = 8;
        slab.steps = 6;
        slab.mu_r = mu_r;
        slab.sigma = sigma;
        return slab;
    };
    TransientRun scalar, scalar_alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_slab(slab_of("1.0", "")); }, scalar, scalar_alone);
    std::vector<double> reduced; // the last record of the rotated tensor's diagonal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransientRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_slab(slab_of(c.mu_r, c.sigma)); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        if (alone.flux.size() < 6 || spread.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "records: " << spread.flux.size() << " and " << alone.flux.size();
            continue;
        }
        for (std::size_t k = 0; k < alone.flux.size(); ++k)
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement)
                << "record " << k;
        if (&c == &cases[1]) {
            reduced = alone.flux.back();
        } else if (&c == &cases[3] && reduced.size() == alone.flux.back().size()) {
            EXPECT_GT(relative_difference(alone.flux.back(), reduced), 1e-3);
        }
        if (!on_rank_zero || scalar_alone.flux.size() != alone.flux.size())
            continue;
        const double change = relative_difference(alone.flux.back(), scalar_alone.flux.back());
        if (&c == &cases[0])
            EXPECT_LT(change, 1e-10);
        else
            EXPECT_GT(change, 1e-3);
    }
}

// The eighth of the conducting sphere of saturable iron (the coax's curve)
// in its air, its cut planes grounded, under h0 along z times the factor
// (an expression in t): nsteps backward-Euler steps of dt through the run
// wrapper.
TransientRun solve_sphere_steps(double h0, const std::string& factor, int nsteps, double dt,
                                const std::string& air_mu = "1.0")
{
    std::string json = voluna_test::conducting_sphere_json();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        test_support::replace_once(json, from, to, "the sphere's problem text");
    };
    replace(R"("air", "id": 1, "mu_r": 1.0)", R"("air", "id": 1, "mu_r": )" + air_mu);
    replace(R"("ProblemType": "qms")", R"("ProblemType": "qmst")");
    replace(R"("qms": {)", R"("qmst": {)");
    replace(R"("aluminium", "id": 2, "mu_r": 1.0)",
            R"("iron", "id": 2, "mu_r": )" + saturating_curve());
    replace(R"("Solver": {"type": "direct"})",
            R"("Solver": {"type": "direct", "time": {"apply": true, "dt": )" + std::to_string(dt) +
                R"(, "steps": )" + std::to_string(nsteps) + R"(, "initial value": 0}})");
    const std::string field = R"("value": [0, 0, )" + std::to_string(voluna_test::kSphereH0) +
                              R"(], "v_type": "vector const")";
    for (int domain = 1; domain <= 2; ++domain)
        replace(field, R"("value": ["0", "0", ")" + std::to_string(h0) + "*" + factor +
                           R"("], "v_type": "vector expression")");
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    return run_transient(base, "qmst");
}

struct ChainRun {
    int status = -1;
    std::vector<std::vector<double>> flux;         // every field record's B (x y z per tetrahedron)
    std::vector<std::vector<double>> temperatures; // every heat record's point temperatures
    std::string out;
};

// The ramped slab as the field analysis of a transient magneto-thermal
// chain through the run wrapper, its conductivity sigma, heated from 293 K
// in lock-step; magnet: a magnetisation over the copper (empty: none).
ChainRun solve_heated_slab(const std::string& sigma, const std::string& magnet)
{
    voluna_test::TransientSlab c;
    c.layers = 8;
    c.steps = 6;
    c.dt = voluna_test::slab_time_constant() / 2.0;
    c.field = "1e8*t";
    c.sigma = sigma;
    c.magnet = magnet;
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_transient_slab_prbmsh(base + ".prbmsh", c);
    // Copper's thermal conductivity and 100 J/(m^3 K): the insulated steps'
    // K + C / dt of the shared document's 1e6 W/(m K) and 1 J/(m^3 K) is too
    // ill-conditioned (about 1e9) for two orders of summation to agree to
    // 1e-10.
    std::string doc = voluna_test::magneto_thermal_slab_json(c, c.dt, c.steps, 293.0);
    doc.replace(doc.find(R"("k": 1e6, "rho": 1,)"), 19, R"("k": 400, "rho": 100,)");
    std::ofstream(base + ".json") << doc;
    CFem3dRunWrapper wrapper;
    ChainRun r;
    r.status = run_captured(wrapper, base, "mp-qmst-hct", r.out);
    if (!wrapper.coupling || wrapper.coupling->sub_systems.size() != 2 || !wrapper.mesh)
        return r;
    const Fem3d_Mesh& mesh = *wrapper.mesh;
    for (const fem3d_Solution* s = wrapper.coupling->sub_systems[0]->solution_list->head; s;
         s = s->next)
        if (s->edge) {
            std::vector<double> b;
            for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
                double v[3];
                el->tetra->curl_field(v, 0.25, 0.25, 0.25, s->edge, nullptr);
                b.insert(b.end(), v, v + 3);
            }
            r.flux.push_back(std::move(b));
        }
    for (const fem3d_Solution* s = wrapper.coupling->sub_systems[1]->solution_list->head; s;
         s = s->next)
        if (s->nodal)
            r.temperatures.emplace_back(s->nodal, s->nodal + mesh.points->count);
    return r;
}

// A transient magneto-thermal chain's field steps, one backward-Euler step
// a call: the ramped slab heated by its own loss (insulated, 100 J/(m^3 K)),
// of copper's number and of sigma_0 / (1 + 0.004 (T - 293)), and
// magnetised (its magnet loads the fixed values' lift and a static level
// first). Every rank's blocks, at each step's chain temperatures, give
// rank 0's flux density in every field record and its temperatures in
// every heat record; the slab whose conductivity falls as it warms loses
// less and ends cooler.
TEST(DistributedSolves, ChainedTransientStepsOfEveryRankGiveRankZerosAnswer)
{
    std::ostringstream number;
    number.precision(17);
    number << voluna_test::kSlabSigma;
    const std::string warm = warming_conductivity(voluna_test::kSlabSigma);
    const struct {
        std::string sigma, magnet;
    } cases[] = {{number.str(), ""}, {warm, ""}, {number.str(), "[800, 0, 0]"}};
    std::vector<double> final_rise;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sigma + " " + c.magnet);
        ChainRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_heated_slab(c.sigma, c.magnet); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_EQ(spread.flux.size(), alone.flux.size());
        ASSERT_EQ(spread.temperatures.size(), alone.temperatures.size());
        ASSERT_GE(alone.flux.size(), 6u);
        // One note a field step and one a heat step (a conductivity in T
        // beside the heat's own, which is a number).
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_EQ(count_of(spread.out, kSpreadNote),
                      static_cast<int>(alone.flux.size() - 1 + alone.temperatures.size() - 1))
                << spread.out;
        }
        for (std::size_t k = 0; k < alone.flux.size(); ++k)
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement)
                << "field record " << k;
        for (std::size_t k = 0; k < alone.temperatures.size(); ++k)
            EXPECT_LT(relative_difference(spread.temperatures[k], alone.temperatures[k]),
                      kAgreement)
                << "heat record " << k;
        ASSERT_FALSE(alone.temperatures.back().empty());
        final_rise.push_back(alone.temperatures.back().front() - 293.0);
    }
    if (final_rise.size() == 3) {
        EXPECT_GT(final_rise[0], 10.0); // kelvin: the loss heats the slab
        EXPECT_LT(final_rise[1], final_rise[0]);
    }
}

// Saturable iron driven beyond its knee by a field switched on after t =
// 0: every rank's blocks give rank 0's Newton steps, the same passes (the
// predictor in the last step's factors, its searches and the chord
// corrections in a pass's factors included) and the same edge values and
// flux density in every record, with one analysis for every pass. Cases:
// the slab of iron (the coax's curve, its knee at 300 A/m) under a surface
// field, as a step and as a sine's half period, and the eighth of a
// sphere of it in air (linear tetrahedra without conductivity beside the
// saturable conductor, also of an anisotropic permeability; its cut planes
// hold the grounded potential). A
// field on at t = 0 first takes the nonlinear static level: the sphere's
// agrees, its own record included, to 5e-9 (its records to 3e-12 and its
// flux densities to 5e-10 to 1.1e-9 measured on two to four ranks: the
// static level leaves the conductor's gradients free, as the slab's below,
// and MUMPS's pick of them, its parallel sums varying from run to run,
// reaches B). (The slab's static level
// is not compared: its curl-curl tangent leaves the conductor's gradients
// free, their share of each increment, MUMPS's pick, swells the passes'
// error measure, so that rank 0's own static passes end at their limit
// with a warning and either road's iterates follow the rounding of its
// pivots.)
TEST(DistributedSolves, NewtonStepsOfSaturableIronOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::function<TransientRun()> run;
        std::size_t records;
        bool corrections;          // the chord corrections are taken
        bool static_level = false; // the first record is the nonlinear static level
        double agreement = kAgreement;
        bool first = false; // the first case's flux densities
    };
    const double dt = voluna_test::slab_time_constant() / 40.0;
    const auto slab = [dt](const std::string& field, const std::string& sigma = "") {
        voluna_test::TransientSlab c;
        c.layers = 8;
        c.steps = 6;
        c.dt = dt;
        c.field = field;
        c.mu_r = saturating_curve();
        c.sigma = sigma;
        return [c] { return solve_slab(c); };
    };
    const std::string sigma = std::to_string(voluna_test::kSlabSigma);
    const Case cases[] = {
        {"the slab, switched on", slab("2e5*(t>1e-12)"), 7, true},
        {"the slab, a sine's half period", slab("2e5*sin(pi*t/" + std::to_string(6 * dt) + ")"), 7,
         true},
        {"the sphere in air, switched on",
         [] { return solve_sphere_steps(2.5e4, "(t>1e-12)", 4, 2e-4); }, 5, false},
        {"the sphere in air, on from t = 0: the static level first",
         [] { return solve_sphere_steps(2.5e4, "(1+t/1e-3)", 4, 2e-4); }, 5, false, true, 5e-9},
        // The blocks carry every tetrahedron's tensor weights (the iron's the
        // unit tensor, its coefficient from its curve).
        {"the sphere in anisotropic air, switched on",
         [] { return solve_sphere_steps(2.5e4, "(t>1e-12)", 4, 2e-4, "[1.0, 1.0, 1.5]"); }, 5,
         false},
        // Iron of a conductivity tensor is anisotropic and saturable, its
        // permeability tensor its curve's starting value.
        {"the slab of an isotropic conductivity tensor, switched on",
         slab("2e5*(t>1e-12)", "[" + sigma + ", " + sigma + ", " + sigma + "]"), 7, true, false,
         kAgreement, true},
    };
    std::vector<std::vector<double>> first; // the first case's flux densities
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransientRun spread, alone;
        if (!both_roads(1, c.run, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos);
        if (spreads) {
            EXPECT_NE(spread.out.find(" Nonlinear stepping: 1 symbolic analyses"),
                      std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.records.size(), alone.records.size());
        ASSERT_EQ(alone.records.size(), c.records);
        for (std::size_t k = c.static_level ? 0 : 1; k < alone.records.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), c.agreement);
            EXPECT_LT(relative_difference(spread.records[k], alone.records[k]), c.agreement);
        }
        if (&c == cases)
            first = alone.flux;
        else if (c.first && first.size() == alone.flux.size())
            for (std::size_t k = 1; k < first.size(); ++k)
                EXPECT_LT(relative_difference(alone.flux[k], first[k]), 1e-10) << k;
        else if (c.first)
            ADD_FAILURE() << "the first case's records are missing";
        if (c.static_level) {
            EXPECT_NE(alone.out.find(" solve_first_step_nl_equation."), std::string::npos)
                << alone.out;
        }
        EXPECT_EQ(alone.out.find("Warning:"), std::string::npos) << alone.out;
        for (const char* line :
             {"iteration ", " predictor (kept factors)", " correction after iteration"}) {
            SCOPED_TRACE(line);
            EXPECT_EQ(count_lines(spread.out, line), count_lines(alone.out, line));
        }
        EXPECT_GT(count_lines(alone.out, " predictor (kept factors)"), 0) << alone.out;
        if (c.corrections) {
            EXPECT_GT(count_lines(alone.out, " correction after iteration"), 0) << alone.out;
        }
        // The iron saturates: the largest B of the records is far beyond
        // the knee, 0.75 T (B in T mm^2 / m^2, the problems' millimetres;
        // the sphere's 1.35 T at least).
        double largest = 0.0;
        for (const std::vector<double>& record : alone.flux)
            for (const double b : record)
                largest = std::max(largest, std::fabs(b) * 1e6);
        EXPECT_GT(largest, 1.3);
    }
}

// The transient steps' kernel on a winding's one tetrahedron (edges 0 to
// 5, no conductivity, winding row 6) held by the last rank: column 6 of
// alpha K + beta M is alpha times the field rows' coupling and the
// resistance, row 6 beta times the flux coupling, also in the tensor
// layout (the weights before the winding's entries); a row past the system
// or an entry or weight that is not finite fails every rank's assembly with
// the reason.
TEST(DistributedSolves, TransientKernelFormsAWindingsRowAndRefusesBadOnes)
{
    constexpr int kOrder = 7;
    const auto winding = [](int row, double resistance) {
        fem_ElementBlock b;
        b.ints = {0, 1, 2, 3, 4, 5, -1, -1, -1, -1, 0, row};
        b.reals = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}; // the corners
        b.reals.insert(b.reals.end(), 6, 1.0);          // the edges' factors
        b.reals.insert(b.reals.end(), 6, 0.0);          // their fixed values
        b.reals.insert(b.reals.end(),
                       {1.0, 0.0, 0.0, 0.0, 0.0, 0.0}); // mu, sigma, eddy flag, magnetisation
        const double entries[13] = {1, 2, 3, 4, 5, 6, -1, -2, -3, -4, -5, -6, resistance};
        b.reals.insert(b.reals.end(), entries, entries + 13);
        return b;
    };
    if (test_support::served_rank_zero())
        return;
    const fem_MpiTeam::Phase phase;
    const int holder = fem_MpiTeam::world_size() - 1;
    const auto blocks = [holder](fem_ElementBlock b) {
        return [holder, b](int rank) { return rank == holder ? b : fem_ElementBlock{}; };
    };
    const struct {
        const char* name;
        int row;
        double resistance;
        const char* message;
    } bad[] = {
        {"a row past the system", kOrder, 0.5, "unknown 7 of 7"},
        {"a resistance not finite", 6, std::nan(""), "a winding entry of row 6 is not finite"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        fem_DistributedSystem system(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                     blocks(winding(c.row, c.resistance)));
        std::vector<double> x(kOrder, 1.0), product(kOrder);
        try {
            system.assemble_vectors({2.0, 3.0, 0.0, 0.0}, x.data(), nullptr, product.data());
            ADD_FAILURE() << "the assembly went through";
        } catch (const yExceptionLib& e) {
            test_support::expect_rank_failure(e, holder, c.message);
        }
    }
    fem_DistributedSystem sound(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                blocks(winding(6, 0.5)));
    // Column 6 (alpha 2): the coupling and the resistance 0.5.
    std::vector<double> x(kOrder, 0.0), product(kOrder);
    x[6] = 1.0;
    sound.assemble_vectors({2.0, 3.0, 0.0, 0.0}, x.data(), nullptr, product.data());
    const std::vector<double> column = {2, 4, 6, 8, 10, 12, 1};
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(product[i], column[i], 1e-14) << i;
    // Row 6 (beta 3): the flux coupling of each edge.
    for (int j = 0; j < 6; ++j) {
        std::fill(x.begin(), x.end(), 0.0);
        x[j] = 1.0;
        sound.assemble_vectors({2.0, 3.0, 0.0, 0.0}, x.data(), nullptr, product.data());
        EXPECT_NEAR(product[6], -3.0 * (j + 1), 1e-14) << j;
    }
    // The tensor layout: the unit weights (and no conductivity) before the
    // winding's entries give the plain block's products; a weight that is
    // not finite fails.
    const auto weighed = [&winding](double weight) {
        fem_ElementBlock b = winding(6, 0.5);
        const std::vector<double> weights = {weight, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        b.reals.insert(b.reals.end() - 13, weights.begin(), weights.end());
        return b;
    };
    fem_DistributedSystem tensor(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                 blocks(weighed(1.0)));
    std::vector<double> ones(kOrder, 1.0), plain(kOrder), weighed_product(kOrder);
    sound.assemble_vectors({2.0, 3.0, 0.0, 0.0}, ones.data(), nullptr, plain.data());
    tensor.assemble_vectors({2.0, 3.0, 0.0, 0.0}, ones.data(), nullptr, weighed_product.data());
    for (int i = 0; i < kOrder; ++i)
        EXPECT_NEAR(weighed_product[i], plain[i], 1e-14) << i;
    fem_DistributedSystem spoilt(voluna::detail::kTransientKernel, kOrder, false, false, false,
                                 blocks(weighed(std::nan(""))));
    try {
        spoilt.assemble_vectors({2.0, 3.0, 0.0, 0.0}, ones.data(), nullptr, plain.data());
        ADD_FAILURE() << "the assembly went through";
    } catch (const yExceptionLib& e) {
        test_support::expect_rank_failure(e, holder, "tensor weight");
    }
}
