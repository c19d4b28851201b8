// The magnetostatic 3-D solves every rank assembles under mpirun: a
// coaxial segment with opposite current densities in core and shell
// through the run wrapper (edge elements), linear and with a gap of
// saturable iron (Newton passes); the eddy and inductance extractions; the
// magnetic scalar potential of a permeable, a saturable and a magnetised
// sphere; and the refusals of anisotropic materials of expressions. Each
// case is solved spread and by rank 0 alone in one run, to agree to 1e-10.
// Run under mpirun by CTest.
#include "box_mesh.h"
#include "captured_run.h"
#include "distributed_cases.h"
#include "eddy_sphere.h"
#include "magnetic_ports.h"
#include "moving_bar.h"
#include "printed_lines.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "fem_DistributedSystem.h"
#include "fem_Material.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"

#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "occurrences.h"
#include "relative_difference.h"
#include "replace_once.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using test_support::both_roads;
using test_support::relative_difference;
using voluna_test::in_t;
using voluna_test::kAgreement;
using voluna_test::kCells;
using voluna_test::kMu0;
using voluna_test::kSpreadNote;
using voluna_test::run_captured;
using voluna_test::saturating_curve;

// The coax fixture (mm): core radius 1 with +J, gap to 3, shell to 4 with
// the opposite current, n x A = 0 outside.
std::string coax_json()
{
    return R"({"title": "coax", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 4.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 2, "items": [
      {"CurrentDensity": {"name": "core", "value": [0, 0, 1e7], "v_type": "vector const", "geo_type": "d", "geo_id": 1}},
      {"CurrentDensity": {"name": "shell", "value": [0, 0, -1.4285714285714286e6], "v_type": "vector const", "geo_type": "d", "geo_id": 3}}]}}})";
}

} // namespace

struct Magnetostatic {
    int status = -1;
    std::vector<double> edges; // the mapped edge values
    double energy = 0.0;       // the domains' sum (J)
    std::string out;
};

// Runs "ms" through wrapper on the test data's mesh file with json (in a
// folder of its own); its standard output into out.
int run_ms(CFem3dRunWrapper& wrapper, const char* mesh_file, const std::string& json,
           std::string& out)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/" + mesh_file, base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    return run_captured(wrapper, base, "ms", out);
}

// The mapped edge values and the domains' energy of wrapper's run.
void take_field(const CFem3dRunWrapper& wrapper, Magnetostatic& m)
{
    const fem3d_EdgeList* edges = wrapper.mesh ? wrapper.mesh->edges : nullptr;
    if (edges && edges->solution)
        m.edges.assign(edges->solution, edges->solution + edges->count);
    for (const fem3d_Domain* d = wrapper.mesh ? wrapper.mesh->domains->head : nullptr; d;
         d = d->next)
        m.energy += d->energy;
}

// Both roads ran and agree: the spread note where the ranks share, the
// edge values and the energy to kAgreement.
void expect_magnetostatic_roads_agree(const Magnetostatic& spread, const Magnetostatic& alone)
{
    ASSERT_EQ(spread.status, 0) << spread.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    ASSERT_EQ(spread.edges.size(), alone.edges.size());
    ASSERT_FALSE(alone.edges.empty());
    EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
    EXPECT_GT(alone.energy, 0.0);
    EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
}

Magnetostatic solve_coax(const std::string& json)
{
    CFem3dRunWrapper wrapper;
    Magnetostatic m;
    m.status = run_ms(wrapper, "coax_h0.5.prbmsh", json, m.out);
    take_field(wrapper, m);
    return m;
}

// The coax's problem with a magnet magnetised along the axis (800 kA/m)
// in its gap and an imposed flux density across the core (10 mT) as well.
std::string magnetised_gap(std::string json)
{
    const std::string two = R"("Source": {"num": 2, "items": [)";
    json.replace(
        json.find(two), two.size(),
        R"("Source": {"num": 4, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}}, {"FluxDensity": {"name": "b",
        "value": [0.01, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}, )");
    return json;
}

// The coax's currents, and a magnet in its gap and a flux density imposed
// in its core besides (their loads formed by the ranks' kernels), and its
// gap anisotropic: every rank's blocks give rank 0's edge values and
// energy.
TEST(DistributedSolves, MagnetostaticEdgeValuesOfEveryRankGiveRankZerosAnswer)
{
    // The gap's permeability as a diagonal tensor of 4 across the axis and 9
    // along it: its azimuthal field sees 4, so the edge values are the
    // isotropic gap's but for the small axial part of the discrete field
    // (1.6e-3 measured).
    std::string anisotropic = coax_json();
    const std::string gap = R"("name": "air", "id": 2, "mu_r": 4.0)";
    anisotropic.replace(anisotropic.find(gap), gap.size(),
                        R"("name": "air", "id": 2, "mu_r": [4.0, 4.0, 9.0])");
    const struct {
        const char* name;
        std::string json;
    } cases[] = {{"the currents", coax_json()},
                 {"a magnet and an imposed field", magnetised_gap(coax_json())},
                 {"an anisotropic gap", anisotropic}};
    std::vector<double> isotropic; // the first case's edge values
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& json = c.json;
        Magnetostatic spread, alone;
        if (!both_roads(
                1, [&] { return solve_coax(json); }, spread, alone))
            continue;
        expect_magnetostatic_roads_agree(spread, alone);
        if (testing::Test::HasFatalFailure())
            return;
        if (&c == &cases[0])
            isotropic = alone.edges;
        if (&c == &cases[2]) {
            ASSERT_EQ(isotropic.size(), spread.edges.size());
            EXPECT_LT(relative_difference(spread.edges, isotropic), 1e-2);
        }
    }
}

namespace {

// The box [0, 1]^3 m of kCells^3 cubes, a magnet magnetised from its side
// x = 0 to its side x = 1 and n x A = 0 on those sides alone: two fixed
// pieces that no fixed edge joins.
Magnetostatic solve_box_between_fixed_sides()
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_box_prbmsh(base + ".prbmsh", kCells, 1.0);
    std::ofstream(base + ".json") << R"({"title": "box", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "box", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "magnet", "id": 1, "mu_r": 1.05}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "left", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "right", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "m", "value": [8e5, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})";
    CFem3dRunWrapper wrapper;
    Magnetostatic m;
    m.status = run_captured(wrapper, base, "ms", m.out);
    take_field(wrapper, m);
    return m;
}

} // namespace

// Between two separate fixed sides the tree gauge also joins the sides by
// one branch path (the gradient from one to the other fixed): the ranks'
// blocks on that numbering give rank 0's edge values and energy.
TEST(DistributedSolves, MagnetostaticEdgeValuesBetweenSeparateFixedSidesAgree)
{
    Magnetostatic spread, alone;
    if (both_roads(1, solve_box_between_fixed_sides, spread, alone))
        expect_magnetostatic_roads_agree(spread, alone);
}

// The coax with its gap of saturable iron, magnetised when magnet.
// core_mu: the core's permeability, its own copper's (the shell keeps the
// scalar copper) when not "1.0"; gap_sigma: the iron's conductivity (a
// tensor makes it anisotropic), none when empty.
Magnetostatic solve_saturated_coax(bool magnet, const std::string& core_mu = "1.0",
                                   const std::string& gap_sigma = "")
{
    std::string json = coax_json();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        test_support::replace_once(json, from, to, "the coax's problem text");
    };
    replace(R"("mu_r": 4.0)", R"("mu_r": )" + saturating_curve() +
                                  (gap_sigma.empty() ? "" : R"(, "sigma": )" + gap_sigma));
    if (core_mu != "1.0") {
        replace(R"({"id": 1, "name": "core", "materialID": 1)",
                R"({"id": 1, "name": "core", "materialID": 3)");
        replace(R"("Material": {"num": 2, "items": [)",
                R"("Material": {"num": 3, "items": [{"name": "core copper", "id": 3, "mu_r": )" +
                    core_mu + R"(, "sigma": 5.8e7}, )");
    }
    return solve_coax(magnet ? magnetised_gap(json) : json);
}

// The passes and analyses the nonlinear solve printed (-1: no such line).
std::pair<int, int> pass_count(const std::string& out)
{
    const std::string key = " Nonlinear solve: ";
    const std::size_t at = out.find(key);
    int passes = -1, analyses = -1;
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at + key.size(), "%d passes, %d", &passes, &analyses);
    return {passes, analyses};
}

// Newton's passes over saturated iron, magnetised or not: every rank's
// assembly (the passes, the line search's right-hand sides and the
// residual checks) gives rank 0's edge values and energy, with the same
// passes and one analysis.
TEST(DistributedSolves, MagnetostaticNewtonPassesOfEveryRankGiveRankZerosAnswer)
{
    for (const bool magnet : {false, true}) {
        SCOPED_TRACE(magnet ? "a magnet and an imposed field" : "the currents");
        Magnetostatic spread, alone;
        if (!both_roads(
                1, [magnet] { return solve_saturated_coax(magnet); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        const auto [passes, analyses] = pass_count(alone.out);
        EXPECT_GE(passes, 3)
            << alone.out; // saturated: more than the linear pass and one correction
        EXPECT_EQ(pass_count(spread.out), std::make_pair(passes, spreads ? 1 : analyses))
            << spread.out;
        ASSERT_EQ(spread.edges.size(), alone.edges.size());
        ASSERT_FALSE(alone.edges.empty());
        EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
        EXPECT_GT(alone.energy, 0.0);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
    }
}

// The same passes with a linear anisotropic core beside the saturated gap
// and the isotropic shell: the core's permeability as the unit tensor (the
// scalar copper's answer, to 1e-10) and as 2, 2, 1 (another field). Every
// rank's blocks weigh the core by its reluctivity tensor (the shell and the
// gap by the unit tensor, their pass coefficients carrying their
// permeabilities) and give rank 0's edge values, energy and passes. A gap
// of a conductivity tensor is anisotropic and saturable, its permeability
// tensor its curve's starting value: the plain coax's answer.
TEST(DistributedSolves, MagnetostaticNewtonPassesWithAnAnisotropicCoreGiveRankZerosAnswer)
{
    Magnetostatic plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [] { return solve_saturated_coax(false); }, plain, plain_alone);
    const struct {
        const char* core_mu;
        const char* gap_sigma;
        bool plain; // the plain coax's answer
    } cases[] = {{"[1.0, 1.0, 1.0]", "", true},
                 {"[2.0, 2.0, 1.0]", "", false},
                 {"1.0", "[1.0, 1.0, 2.0]", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.core_mu) + " " + c.gap_sigma);
        Magnetostatic spread, alone;
        if (!both_roads(
                1, [&c] { return solve_saturated_coax(false, c.core_mu, c.gap_sigma); }, spread,
                alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        EXPECT_EQ(pass_count(spread.out).first, pass_count(alone.out).first) << spread.out;
        if (alone.edges.empty() || spread.edges.size() != alone.edges.size()) {
            ADD_FAILURE() << "no edge values or values of different counts";
            continue;
        }
        EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        if (!on_rank_zero || plain_alone.edges.size() != alone.edges.size())
            continue;
        const double change = relative_difference(alone.edges, plain_alone.edges);
        if (c.plain)
            EXPECT_LT(change, 1e-10);
        else
            EXPECT_GT(change, 1e-3);
    }
}

namespace {

// The coax's two ports at a frequency (at 1 mHz the skin depth is far
// beyond the conductors), every conductor with six mid-edge potentials per
// element when second order; kind the coax's elements (voluna_test::coax).
struct EddyExtraction {
    int status = -1;
    std::string out;
    std::complex<double> z[2][2];
};

// A full symmetric relative permeability tensor.
constexpr double kFullTensor[3][3] = {{1.5, 0.2, 0.1}, {0.2, 1.3, -0.1}, {0.1, -0.1, 1.8}};

EddyExtraction extract_eddy(bool second_order, double frequency = 1e-3, int kind = 0,
                            bool air_in_t = false, const double (*air_tensor)[3] = nullptr,
                            double air_times = 1.0)
{
    auto c = voluna_test::coax(1e6, kind);
    // The air's relative permeability times air_times, or a tensor, its
    // number times air_tensor.
    for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
        if (!d->is_conductor() && air_times != 1.0)
            d->material->set_permeability(d->material->get_material(short{2}) / kMu0 * air_times);
    if (air_tensor)
        voluna_test::make_air_anisotropic(*c->mesh, air_tensor);
    // The air's permeability an expression in T, 1 + T (1 at T = 0).
    for (fem3d_Domain* d = c->mesh->domains->head; d && air_in_t; d = d->next)
        if (!d->is_conductor()) {
            d->material->set_isexpr();
            d->material->set_isexpr_mu();
            d->material->set_permeab_expression("1+T");
        }
    c->add_port("shell", {voluna_test::kShellTop}, {voluna_test::kShellBottom});
    c->add_port("core", {voluna_test::kCoreBottom}, {voluna_test::kCoreTop});
    c->sys.problem_type = 3;
    c->sys.frequency = frequency;
    c->sys.bndcd_list->out_ref = voluna_test::kShellTop + 1;
    for (fem3d_Domain* d = c->mesh->domains->head; d; d = d->next)
        if (d->is_conductor()) {
            d->set_eddycurrent();
            d->n_mid_edge_dof = second_order ? 6 : 0;
        }
    EddyExtraction r;
    r.status = voluna_test::run_extraction(*c, &r.out);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            r.z[i][j] = c->complex_entry(i, j);
    return r;
}

} // namespace

// The second-order extraction inside the ranks' phase is the one-rank
// extraction, and R is l / (sigma A) of the kept length within 1e-5.
TEST(DistributedSolves, SecondOrderEddyExtractionOfTheRanksGivesRankZerosAnswer)
{
    EddyExtraction team, alone;
    if (!both_roads(
            1, [] { return extract_eddy(true); }, team, alone))
        return;
    ASSERT_EQ(team.status, 0) << team.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    EXPECT_NE(team.out.find(" node elements node + edge dof: "), std::string::npos);
    const double kept_length = 4.0, area[2] = {20.0, 4.0};
    for (int i = 0; i < 2; ++i) {
        const double R = kept_length / (1e6 * area[i]);
        EXPECT_NEAR(alone.z[i][i].imag(), R, 1e-5 * R) << "port " << i;
        for (int j = 0; j < 2; ++j) {
            EXPECT_NEAR(team.z[i][j].real(), alone.z[i][j].real(),
                        kAgreement * std::fabs(alone.z[i][i].real()));
            EXPECT_NEAR(team.z[i][j].imag(), alone.z[i][j].imag(),
                        kAgreement * std::fabs(alone.z[i][i].imag()));
        }
    }
}

// On first-order elements every rank assembles its own of the complex
// matrix, factorised once in single-precision arithmetic as rank 0's own
// road does, and rank 0 substitutes each port's load and refines it: the
// impedances at 1 mHz and at 1 Hz are rank 0's, and at 1 mHz R is
// l / (sigma A) within 1e-5. The coax of tetrahedra, of prisms, of bricks
// and of tetrahedra below prisms (the solid eddy kernel).
TEST(DistributedSolves, EddyExtractionPortFieldsOfTheRanksGiveRankZerosAnswer)
{
    // Of the largest entry's part: both roads' solves are refined to double
    // precision (measured within 1e-13 on two to four ranks; the factors'
    // own rounding left up to 5e-6 between them).
    constexpr double kRefined = 1e-8;
    // Each kind's quasi-static case before its 1 Hz one.
    const std::pair<int, double> cases[] = {{0, 1e-3}, {0, 1.0}, {1, 1e-3}, {1, 1.0},
                                            {2, 1e-3}, {2, 1.0}, {3, 1e-3}, {3, 1.0}};
    EddyExtraction static_like;
    for (const auto& c : cases) {
        const int kind = c.first;
        const double frequency = c.second;
        SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << frequency << " Hz");
        EddyExtraction team, alone;
        if (!both_roads(
                1, [kind, frequency] { return extract_eddy(false, frequency, kind); }, team, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        EXPECT_EQ(team.status, 0) << team.out;
        EXPECT_EQ(alone.status, 0) << alone.out;
        // The two ports' steady-current solves and the field's factorisation.
        EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
                  fem_MpiTeam::world_size() > 1 ? 3u : 0u)
            << team.out;
        double largest[2] = {0.0, 0.0};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                largest[0] = std::max(largest[0], std::fabs(alone.z[i][j].real()));
                largest[1] = std::max(largest[1], std::fabs(alone.z[i][j].imag()));
            }
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                EXPECT_NEAR(team.z[i][j].real(), alone.z[i][j].real(), kRefined * largest[0]);
                EXPECT_NEAR(team.z[i][j].imag(), alone.z[i][j].imag(), kRefined * largest[1]);
            }
        if (frequency < 1.0) {
            static_like = alone;
            const double kept_length = 4.0, area[2] = {20.0, 4.0};
            for (int i = 0; i < 2; ++i) {
                const double R = kept_length / (1e6 * area[i]);
                EXPECT_NEAR(team.z[i][i].imag(), R, 1e-5 * R) << "port " << i;
            }
        } else {
            // At 1 Hz (a skin depth of 0.5 m in the 1 m cubes) the core's
            // resistance rises well above its direct-current value.
            EXPECT_GT(alone.z[1][1].imag(), 1.05 * static_like.z[1][1].imag());
        }
    }
}

// The extraction's port fields on the coax of bricks, its air's
// permeability in T, at 1 Hz: the ranks assemble the two steady-current
// solves and the field's factorisation (the solid eddy kernel, each
// element's permeability from rank 0), and the impedance matrix is rank
// 0's, both refined to double precision.
TEST(DistributedSolves, EddyExtractionOfBricksOfAPermeabilityInTGivesRankZerosAnswer)
{
    constexpr double kRefined = 1e-8; // as in the tetrahedra's case
    EddyExtraction team, alone;
    if (!both_roads(
            1, [] { return extract_eddy(false, 1.0, 2, true); }, team, alone))
        return;
    EXPECT_EQ(team.status, 0) << team.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
              fem_MpiTeam::world_size() > 1 ? 3u : 0u)
        << team.out;
    double largest = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            largest = std::max(largest, std::abs(alone.z[i][j]));
    ASSERT_GT(largest, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_LT(std::abs(team.z[i][j] - alone.z[i][j]), kRefined * largest) << i << ", " << j;
}

// Rank 0's extraction of the brick coax whose air's permeability is a
// multiple of the identity tensor is the extraction of the same number.
TEST(EddyExtraction, AirOfAnIsotropicTensorGivesTheNumbersImpedances)
{
    if (fem_MpiTeam::world_size() > 1)
        return;
    const EddyExtraction number = extract_eddy(false, 1.0, 2);
    ASSERT_EQ(number.status, 0) << number.out;
    for (const double mu : {1.0, 2.5}) {
        SCOPED_TRACE(mu);
        const double tensor[3][3] = {{mu, 0.0, 0.0}, {0.0, mu, 0.0}, {0.0, 0.0, mu}};
        const EddyExtraction of_tensor = extract_eddy(false, 1.0, 2, false, tensor);
        EddyExtraction of_number = number;
        if (mu != 1.0)
            of_number = extract_eddy(false, 1.0, 2, false, nullptr, mu);
        EXPECT_EQ(of_tensor.status, 0) << of_tensor.out;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_LT(std::abs(of_tensor.z[i][j] - of_number.z[i][j]),
                          1e-10 * std::abs(of_number.z[i][j]))
                    << i << ", " << j;
    }
}

// The same extraction with the brick coax's air of a full permeability
// tensor: the ranks assemble the two steady-current solves and the port
// fields, and the impedance matrix is rank 0's, both refined to double
// precision.
TEST(DistributedSolves, EddyExtractionOfAnisotropicBricksGivesRankZerosAnswer)
{
    constexpr double kRefined = 1e-8; // as in the tetrahedra's case
    EddyExtraction team, alone;
    const auto extract = [] { return extract_eddy(false, 1.0, 2, false, kFullTensor); };
    if (!both_roads(1, extract, team, alone))
        return;
    EXPECT_EQ(team.status, 0) << team.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
              fem_MpiTeam::world_size() > 1 ? 3u : 0u)
        << team.out;
    double largest = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            largest = std::max(largest, std::abs(alone.z[i][j]));
    ASSERT_GT(largest, 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_LT(std::abs(team.z[i][j] - alone.z[i][j]), kRefined * largest) << i << ", " << j;
}

namespace {

// The coax's magnetostatic inductance matrix by its two voltage ports.
struct InductanceExtraction {
    int status = -1;
    std::string out;
    double L[2][2] = {};
    double energy = 0.0; // of the last port's field left on the mesh
};

InductanceExtraction extract_inductance()
{
    auto c = voluna_test::coax();
    c->add_port("shell", {voluna_test::kShellTop}, {voluna_test::kShellBottom});
    c->add_port("core", {voluna_test::kCoreBottom}, {voluna_test::kCoreTop});
    InductanceExtraction r;
    r.status = voluna_test::run_extraction(*c, &r.out);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            r.L[i][j] = c->entry(i, j);
    r.energy = c->energy();
    return r;
}

} // namespace

// The inductance extraction's port fields: every rank assembles its
// tetrahedra of the curl-curl matrix, factorised once; rank 0 forms each
// port's load from its steady-current source and substitutes it. The
// matrix is rank 0's to 1e-10, symmetric, and the last port's entry twice
// its field's energy on the mesh.
TEST(DistributedSolves, MagnetostaticInductanceExtractionOfTheRanksGivesRankZerosAnswer)
{
    InductanceExtraction team, alone;
    if (!both_roads(1, extract_inductance, team, alone))
        return;
    test_support::expect_both_ran(team, alone);
    // The two ports' steady-current solves and the field's factorisation.
    EXPECT_EQ(test_support::occurrences(team.out, kSpreadNote),
              fem_MpiTeam::world_size() > 1 ? 3u : 0u)
        << team.out;
    EXPECT_GT(alone.L[1][1], 0.0);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_NEAR(team.L[i][j], alone.L[i][j], kAgreement * alone.L[1][1]) << i << " " << j;
    EXPECT_NEAR(team.L[0][1], team.L[1][0], 1e-8 * alone.L[1][1]);
    EXPECT_NEAR(team.L[1][1], 2.0 * team.energy, 1e-8 * alone.L[1][1]);
}

namespace {

struct ScalarRun {
    int status = -1;
    std::vector<double> potential; // by point id
    double energy = 0.0;           // the domains' sum (J)
    int tetrahedra = 0;            // the kept elements
    std::string out;
};

// The run's potential by point, its domains' energy and its kept elements.
void take_scalar_run(const CFem3dRunWrapper& wrapper, ScalarRun& r)
{
    if (!wrapper.mesh)
        return;
    const fem3d_PointList& points = *wrapper.mesh->points;
    if (points.solution)
        r.potential.assign(points.solution, points.solution + points.count);
    for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
        r.energy += d->energy;
    for (const fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next)
        r.tetrahedra += !el->excluded;
}

} // namespace

// The eighth sphere of permeable_sphere.prbmsh (domain 2, in air) between
// the walls phi = 0 at z = 0 and z = 5: "mu" its "mu_r" (a number or a B-H
// curve), sources the problem's "Source" items, read in the length unit
// (the same sphere in every unit).
ScalarRun solve_sphere(const std::string& mu, const std::vector<std::string>& sources,
                       const std::string& unit = "m")
{
    std::string items;
    for (const std::string& item : sources)
        items += (items.empty() ? "" : ", ") + item;
    const std::string json = R"({"title": "sphere", "Unit": ")" + unit + R"(", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": )" +
                             mu + R"(}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "mid", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": )" + std::to_string(sources.size()) +
                             R"(, "items": [)" + items + "]}}}";
    CFem3dRunWrapper wrapper;
    ScalarRun r;
    r.status = run_ms(wrapper, "permeable_sphere.prbmsh", json, r.out);
    take_scalar_run(wrapper, r);
    return r;
}

std::string imposed_field(int domain, double h0)
{
    char v[32];
    std::snprintf(v, sizeof v, "%.17g", h0);
    return R"({"MagneticFieldIntensity": {"name": "h)" + std::to_string(domain) +
           R"(", "value": [0, 0, )" + v +
           R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" + std::to_string(domain) +
           "}}";
}

// The scalar potential's passes, linear and relaxed fixed-point, with the
// impressed fields as loads: every rank's blocks (which together hold the
// mesh's tetrahedra once, as the note counts them) give rank 0's potential
// and energy in as many passes, of numbers, of permeabilities in T (the
// number's answer at T = 0) and of tensors (by their diagonals or whole
// tensors, the solid kernel's; a saturable anisotropic material's its
// number's); below the threshold rank 0 assembles alone and says so.
TEST(DistributedSolves, MagneticScalarPotentialPassesOfEveryRankGiveRankZerosAnswer)
{
    const std::vector<std::string> field = {imposed_field(1, 1000.0), imposed_field(2, 1000.0)};
    const std::vector<std::string> saturating = {imposed_field(1, 3e5), imposed_field(2, 3e5)};
    const std::vector<std::string> magnet = {
        R"({"PermanentMagnet": {"name": "m", "value": [0, 0, 800000],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}})"};
    struct Case {
        const char* name;
        std::string mu;
        std::vector<std::string> sources;
        int minimum; // the distribution threshold of the spread solve
        bool spreads;
        bool saturates;
        const char* unit = "m";
    };
    const Case cases[] = {
        {"a permeable sphere in an imposed field", "100.0", field, 1, true, false},
        {"a saturable sphere: fixed-point passes", voluna_test::saturable_curve_json(), saturating,
         1, true, true},
        {"a magnetised sphere", "2.0", magnet, 1, true, false},
        {"below the threshold: rank 0 assembles alone", "100.0", field, fem_MpiTeam::kSharedMinimum,
         false, false},
        {"the saturable sphere in millimetres", voluna_test::saturable_curve_json(), saturating, 1,
         true, true, "mm"},
        {"the magnetised sphere in centimetres", "2.0", magnet, 1, true, false, "cm"},
        {"a permeability in T, 100 at T = 0: each element's value from rank 0",
         R"({"v_type": "expression", "value": "100+T"})", field, 1, true, false},
        {"a tensor of the number's entries", "[100.0, 100.0, 100.0]", field, 1, true, false},
        {"a saturable sphere of an anisotropic material: fixed-point passes",
         voluna_test::saturable_curve_json() + R"(, "eps_r": [1.0, 2.0, 3.0])", saturating, 1, true,
         true},
        {"an anisotropic sphere: its tensor's diagonal", "[50.0, 100.0, 200.0]", field, 1, true,
         false},
        {"an anisotropic sphere: its whole tensor",
         "[50.0, 10.0, 20.0, 10.0, 100.0, 30.0, 20.0, 30.0, 200.0]", field, 1, true, false},
        {"the anisotropic sphere in millimetres",
         "[50.0, 10.0, 20.0, 10.0, 100.0, 30.0, 20.0, 30.0, 200.0]", field, 1, true, false, "mm"},
    };
    // The metres' passes and energy of each problem, which the other
    // units' runs repeat.
    std::map<std::string, std::pair<int, double>> in_metres;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScalarRun spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_sphere(c.mu, c.sources, c.unit); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        const std::string note = test_support::spread_note(alone.tetrahedra);
        EXPECT_EQ(spread.out.find(note) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        const std::string rank_note = "scalar potential is assembled and solved on rank 0";
        const bool ranks = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(rank_note) != std::string::npos, ranks && !spreads) << spread.out;
        EXPECT_EQ(alone.out.find(rank_note) != std::string::npos, ranks) << alone.out;
        const std::string pass_line = "fem nonlinear iteration=";
        const int passes = count_of(alone.out, pass_line);
        EXPECT_EQ(count_of(spread.out, pass_line), passes) << spread.out;
        if (c.saturates) {
            EXPECT_GE(passes, 5) << alone.out; // saturating: the relaxed passes ran
            // Both roads keep one analysis over the passes of one pattern.
            const std::string key = " Fixed-point solve: ";
            for (const std::string* out : {&alone.out, &spread.out}) {
                const std::size_t at = out->find(key);
                ASSERT_NE(at, std::string::npos) << *out;
                int printed_passes = -1, analyses = -1;
                std::sscanf(out->c_str() + at + key.size(), "%d passes, %d", &printed_passes,
                            &analyses);
                EXPECT_EQ(printed_passes, passes) << *out;
                EXPECT_EQ(analyses, 1) << *out;
            }
        }
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_GT(*std::max_element(alone.potential.begin(), alone.potential.end()) -
                      *std::min_element(alone.potential.begin(), alone.potential.end()),
                  0.0);
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        EXPECT_GT(alone.energy, 0.0);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        // The expression's value and the tensor of the number's entries
        // give the number's answer.
        if (c.mu.find("100+T") != std::string::npos || c.mu == "[100.0, 100.0, 100.0]") {
            const auto number = in_metres.find("100.0" + c.sources.front());
            ASSERT_NE(number, in_metres.end());
            EXPECT_NEAR(alone.energy, number->second.second, 1e-12 * alone.energy);
        }
        const std::string problem = c.mu + c.sources.front();
        if (std::string(c.unit) == "m") {
            in_metres.emplace(problem, std::make_pair(passes, alone.energy));
        } else if (const auto m = in_metres.find(problem); m != in_metres.end()) {
            EXPECT_EQ(passes, m->second.first);
            EXPECT_NEAR(spread.energy, m->second.second, 1e-6 * m->second.second);
        } else {
            ADD_FAILURE() << "no metres run of the problem";
        }
    }
}

namespace {

// The sphere's "mp-ms-hcs" chain of the "both" formulation, the iron's
// "mu_r" mu, its heat held at 300 K from the start: the scalar half's
// printed energy of the iron (the first of the run's two) and the output.
std::pair<double, std::string> sphere_chain_at_300_kelvin(const std::string& mu)
{
    const std::string json = R"({"title": "sphere", "Unit": "m", "ProblemType": "mp-ms-hcs",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "k": 1.0},
    {"name": "iron", "id": 2, "mu_r": )" +
                             mu + R"(, "k": 1.0}]},
  "coupling": true, "coupling_info": {"type": "weak", "analysis": ["ms", "hcs"]},
  "ms": {"Problem Description": {"Formulation": "both", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "mid", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 2, "items": [)" +
                             imposed_field(1, 1000.0) + ", " + imposed_field(2, 1000.0) + R"(]}},
  "hcs": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "InitialValueList": {"items": [{"InitialValue": {"value": 300.0}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "t5", "v_type": "scalar const", "value": 300.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "t6", "v_type": "scalar const", "value": 300.0}}]}}})";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/permeable_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    std::string out;
    if (run_captured(wrapper, base, "mp-ms-hcs", out) != 0)
        return {0.0, out};
    const std::string key = "iron iron: energy = ";
    const std::size_t at = out.find(key);
    return {at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + key.size()), out};
}

} // namespace

// A permeability in T inside a chain, where the elements hold the heat's
// 300 K: every rank's blocks take each element's value from rank 0, as
// its element matrix evaluates it, and give the one-process energy (the
// printed seven digits), which is the number's at 300 K (100 + T = 400),
// not the expression's at 0.
TEST(DistributedSolves, MagneticScalarPotentialInTTakesTheChainsTemperature)
{
    // The expression's run, then the numbers' at 300 K and at 0 (every
    // rank takes each phase).
    using Runs = std::vector<std::pair<double, std::string>>;
    Runs spread_runs, alone_runs;
    if (!both_roads(
            1,
            [] {
                return Runs{
                    sphere_chain_at_300_kelvin(R"({"v_type": "expression", "value": "100+T"})"),
                    sphere_chain_at_300_kelvin("400.0"), sphere_chain_at_300_kelvin("100.0")};
            },
            spread_runs, alone_runs))
        return;
    const auto& spread = spread_runs[0];
    const auto& alone = alone_runs[0];
    const double number = alone_runs[1].first, at_zero = alone_runs[2].first;
    ASSERT_GT(alone.first, 0.0) << alone.second;
    EXPECT_NEAR(spread.first, alone.first, 1e-6 * alone.first) << spread.second;
    EXPECT_NEAR(alone.first, number, 1e-6 * number) << alone.second;
    EXPECT_GT(std::fabs(number - at_zero), 0.1 * number);
    if (fem_MpiTeam::world_size() > 1) {
        EXPECT_NE(spread.second.find("Note: the " + std::to_string(fem_MpiTeam::world_size()) +
                                     " ranks assemble their own blocks"),
                  std::string::npos)
            << spread.second;
        EXPECT_EQ(spread.second.find("scalar potential is assembled and solved on rank 0"),
                  std::string::npos)
            << spread.second;
    }
}

namespace {

// The cores of the field box: none, the cubes i < kCells / 2 above the
// middle of mu_r 50 (a number or 50 + T, at T = 0), or those below it of
// the saturable curve.
enum class Core { none, linear, saturable, in_t, saturable_anisotropic };

// The box [0, 10]^3 mm of kCells^3 cubes of the given elements (0:
// tetrahedra, else solid_layers_prbmsh_text's kinds), phi = 0 on z = 0 and
// z = 10 mm, the impressed field h (A/m, "[x, y, z]") in every domain, the
// core and the rest's "mu_r" (a number or a tensor).
ScalarRun solve_field_box(int elements, const std::string& h, Core core,
                          const std::string& air = "1.0")
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    const auto domain_of = [core](int i, int, int k) {
        const bool above = k >= kCells / 2;
        const bool linear = core == Core::linear || core == Core::in_t;
        const bool saturable = core == Core::saturable || core == Core::saturable_anisotropic;
        return i < kCells / 2 && ((linear && above) || (saturable && !above)) ? 2 : 1;
    };
    if (elements == 0)
        voluna_test::write_box_domains_prbmsh(base + ".prbmsh", kCells, 10.0, domain_of);
    else
        std::ofstream(base + ".prbmsh")
            << voluna_test::solid_layers_prbmsh_text(elements, kCells, 10.0, domain_of, true);
    const auto field = [&h](int domain) {
        return R"({"MagneticFieldIntensity": {"name": "h)" + std::to_string(domain) +
               R"(", "value": )" + h +
               R"(, "v_type": "vector const", "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    const bool cored = core != Core::none;
    const std::string count = cored ? "2" : "1";
    const std::string mu =
        core == Core::saturable ? voluna_test::saturable_curve_json()
        : core == Core::saturable_anisotropic
            ? voluna_test::saturable_curve_json() + R"(, "eps_r": [1.0, 2.0, 3.0])"
        : core == Core::in_t ? R"({"v_type": "expression", "value": "50+T"})"
                             : "50.0";
    std::ofstream(base + ".json") << R"({"title": "box", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": )" + count + R"(, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false})" +
                                         (cored ? R"(,
    {"id": 2, "name": "core", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
                                                : "") +
                                         R"(]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": )" +
                                         air + R"(}, {"name": "core", "id": 2, "mu_r": )" + mu +
                                         R"(}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": )" + count + R"(, "items": [)" +
                                         field(1) + (cored ? ", " + field(2) : "") + "]}}}";
    CFem3dRunWrapper wrapper;
    ScalarRun r;
    r.status = run_captured(wrapper, base, "ms", r.out);
    take_scalar_run(wrapper, r);
    return r;
}

} // namespace

// The scalar potential on prisms and hexahedra (tetrahedra below prisms
// too): every rank's blocks of the solid kernel, rank 0's impressed load,
// give rank 0's potential and energy, and so do the relaxed fixed-point
// passes of a saturable core of tetrahedra below prisms, in as many passes
// and one analysis on both roads. A field along z in the plain box
// leaves phi = 0 and mu0 H^2 / 2 of energy; a field across the layers,
// which a prism's edges may run against, gives every kind the bricks'
// energy to the discretisation's difference (the prisms' load and energy
// once took their edges' values unsigned: phi = 0 and a third less). A
// core of mu_r 50 + T gives the number's energy; air of a tensor weighs a
// field along z by its zz entry alone (phi = 0), and on every kind, saturable
// core too, its diagonal or whole tensor gives rank 0's answer, as does a
// saturable core of an anisotropic material (its permeability's tensor its
// number's).
TEST(DistributedSolves, MagneticScalarPotentialOnPrismsAndHexahedraGivesRankZerosAnswer)
{
    constexpr double kMu0 = 1.2566370614359e-6;
    constexpr int kMixed = 3;
    // A rotated tensor of the air, entries off its diagonal.
    const char* rotated = "[2.0, 0.0, 0.0, 0.0, 3.5, 0.8, 0.0, 0.8, 4.5]";
    const struct {
        int elements;
        const char* h;
        Core core;
        const char* air = "1.0";
        double mu_zz = 1.0; // the air's, which weighs a field along z
    } cases[] = {{2, "[1000, 0, 0]", Core::none},
                 {1, "[0, 0, 1000]", Core::none},
                 {2, "[0, 0, 1000]", Core::none},
                 {1, "[1000, 0, 0]", Core::none},
                 {1, "[0, 1000, 0]", Core::none},
                 {0, "[1000, 0, 0]", Core::none},
                 {kMixed, "[1000, 0, 0]", Core::none},
                 {1, "[1000, 0, 1000]", Core::linear},
                 {2, "[1000, 0, 1000]", Core::linear},
                 {kMixed, "[1000, 0, 1000]", Core::linear},
                 {2, "[1000, 0, 1000]", Core::in_t},
                 {kMixed, "[1000, 0, 1000]", Core::in_t},
                 {0, "[0, 0, 1000]", Core::none, "[2.0, 3.0, 5.0]", 5.0},
                 {2, "[0, 0, 1000]", Core::none, "[2.0, 3.0, 5.0]", 5.0},
                 {1, "[1000, 0, 1000]", Core::linear, "[2.0, 3.0, 5.0]"},
                 {0, "[1000, 0, 1000]", Core::linear, rotated},
                 {kMixed, "[1000, 0, 1000]", Core::linear, rotated},
                 {0, "[100000, 0, 300000]", Core::saturable, rotated},
                 {0, "[100000, 0, 300000]", Core::saturable_anisotropic, rotated},
                 {kMixed, "[100000, 0, 300000]", Core::saturable_anisotropic},
                 {kMixed, "[100000, 0, 300000]", Core::saturable}};
    double across = 0.0;          // the bricks' energy of the field across the layers
    std::map<int, double> linear; // the linear cores' energies by element kind
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "elements " << c.elements << ", h " << c.h << ", core "
                                        << static_cast<int>(c.core) << ", air " << c.air);
        ScalarRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_field_box(c.elements, c.h, c.core, c.air); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        if (fem_MpiTeam::world_size() > 1) {
            const char* noun = c.elements == 0 ? "tetrahedra" : "elements";
            EXPECT_NE(spread.out.find(test_support::spread_note(alone.tetrahedra, noun)),
                      std::string::npos)
                << spread.out;
            EXPECT_EQ(spread.out.find("scalar potential is assembled and solved on rank 0"),
                      std::string::npos)
                << spread.out;
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix alone"), std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.potential.size(), alone.potential.size());
        ASSERT_FALSE(alone.potential.empty());
        EXPECT_GT(alone.energy, 0.0);
        EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        double largest = 0.0;
        for (double v : alone.potential)
            largest = std::max(largest, std::fabs(v));
        if (std::string(c.h) == "[0, 0, 1000]") {
            EXPECT_LT(largest, 1e-9);
            EXPECT_NEAR(alone.energy, 0.5 * kMu0 * c.mu_zz * 1e6 * 1e-6, 1e-9 * alone.energy);
            continue;
        }
        EXPECT_GT(largest, 1.0);
        EXPECT_LT(relative_difference(spread.potential, alone.potential), kAgreement);
        if (c.core == Core::linear && std::string(c.air) == "1.0")
            linear[c.elements] = alone.energy;
        if (c.core == Core::in_t) {
            ASSERT_EQ(linear.count(c.elements), 1u);
            EXPECT_NEAR(alone.energy, linear[c.elements], 1e-12 * alone.energy);
        }
        const std::string pass_line = "fem nonlinear iteration=";
        const int passes = count_of(alone.out, pass_line);
        EXPECT_EQ(count_of(spread.out, pass_line), passes) << spread.out;
        if (c.core == Core::saturable || c.core == Core::saturable_anisotropic) {
            EXPECT_GE(passes, 5) << alone.out;
            for (const std::string* out : {&alone.out, &spread.out})
                EXPECT_NE(out->find(" Fixed-point solve: " + std::to_string(passes) +
                                    " passes, 1 symbolic analyses"),
                          std::string::npos)
                    << *out;
        }
        if (across == 0.0) {
            across = alone.energy;
        } else if (c.core == Core::none) {
            EXPECT_NEAR(alone.energy, across, 0.05 * across);
        }
    }
}

namespace {

// A run of "core" (domain 1, an eddy-current domain when eddy) in "air"
// (domain 2, of mu_r 1 and sigma 1e6): on the box of solid_layers_prbmsh_text
// of kind 3 and 6^3 cubes (the middle third's cubes the core, sides 5 and 6
// the z faces), or, for the boundary elements, on the whole sphere in its
// shell (the sphere the core, the shell's surface the open boundary).
// problem: the problem code's section without its conditions and sources;
// more: further members of that section, each led by a comma.
std::pair<int, std::string> solve_core(const std::string& code, const std::string& problem,
                                       const std::string& core, bool eddy,
                                       const std::vector<std::string>& conditions,
                                       const std::vector<std::string>& sources,
                                       const std::string& more = "")
{
    const auto section = [](const std::vector<std::string>& items) {
        std::string text = R"({"num": )" + std::to_string(items.size()) + R"(, "items": [)";
        for (std::size_t i = 0; i < items.size(); ++i)
            text += (i ? ", " : "") + items[i];
        return text + "]}";
    };
    const bool sphere = code == "bemmd";
    const std::string json =
        R"({"title": "core", "Unit": "m", "ProblemType": ")" + code +
        R"(", "Frequency": 1000.0,
  "Domain": {"num": 2, "items": [
    {"id": )" +
        std::string(sphere ? "2" : "1") +
        R"(, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": )" +
        (eddy ? "true" : "false") + R"(},
    {"id": )" +
        std::string(sphere ? "1" : "2") +
        R"(, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "carbon", "id": 1, )" +
        core + R"(},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": )" +
        (sphere ? "0.0" : "1e6") + R"(}]},
  ")" + code +
        R"(": {"Problem Description": )" + problem + R"(,
    "Boundary Condition": )" +
        section(conditions) + R"(,
    "Source": )" +
        section(sources) + more + "}}";
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    if (sphere) {
        std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/permeable_sphere_whole.prbmsh",
                                   base + ".prbmsh");
    } else {
        const auto middle = [](int i) { return i == 2 || i == 3; };
        std::ofstream(base + ".prbmsh") << voluna_test::solid_layers_prbmsh_text(
            3, 6, 1000.0,
            [&](int i, int j, int k) { return middle(i) && middle(j) && middle(k) ? 1 : 2; }, true);
    }
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    std::pair<int, std::string> r;
    r.first = run_captured(wrapper, base, code.c_str(), r.second);
    return r;
}

// The runs of the test below: a permeability or a conductivity in T in the core's
// anisotropic material, on each magnetic and current road.
namespace anisotropic_expression_runs {

struct Run {
    const char* name;
    std::string code, problem, core;
    bool eddy;
    std::vector<std::string> conditions, sources;
    const char* formulation; // the refusal's, or null when the run is solved
    const char* property;
    std::string more = "";
};

std::string direct(const char* formulation, const std::string& more = "")
{
    return R"({"Formulation": ")" + std::string(formulation) + R"(", "Solver": {"type": "direct")" +
           more + "}}";
}

std::string fixed(const char* panel, const char* value)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::string(panel) +
           R"(, "name": "w", "v_type": "scalar const", "value": )" + value + "}}";
}

std::string in_domain(const std::string& item, int domain)
{
    return item + R"("geo_type": "d", "geo_id": )" + std::to_string(domain) + "}}";
}

std::string bem(const char* formulation)
{
    return R"({"Formulation": ")" + std::string(formulation) +
           R"(", "Method": "fem_bem", "Solver": {"type": "direct"}})";
}

// The air's z faces as one port's two sides.
std::string ports(const char* kind)
{
    return R"(, "PortList": {"num": 1, "items": [{")" + std::string(kind) +
           R"(": {"name": "p", "domain_id_0": 2, "domain_id_1": 2, "num_panel_0_id": 1, "num_panel_1_id": 1,
                "panel_id_0": [5], "panel_id_1": [6]}}]})";
}

// The core's tensors: constant, or a property in T.
const std::string mu_of_t = in_t("mu_r", "2+T"), sigma_of_t = in_t("sigma", "1e6+T");
const std::string mu_tensor = R"("mu_r": [2.0, 2.0, 2.0], )",
                  sigma_tensor = R"(, "sigma": [1e6, 1e6, 1e6])";
const std::string eps_tensor = R"("eps_r": [1.0, 1.0, 1.0], )";

// Both z faces held at 0.
std::vector<std::string> grounded()
{
    return {fixed("5", "0.0"), fixed("6", "0.0")};
}

// The field roads: eddy currents, their steps, magnetostatics, steady currents, boundary
// elements, waves and Darwin.
std::vector<Run> field_runs()
{
    const std::string steps =
        R"(, "time": {"apply": true, "dt": 0.01, "steps": 2, "initial value": 0})";
    const std::vector<std::string> flux = {in_domain(
        R"({"FluxDensity": {"name": "b", "value": [0.01, 0, 0], "v_type": "vector const", )", 1)};
    const std::vector<std::string> stepped_flux = {in_domain(
        R"x({"FluxDensity": {"name": "b", "value": ["0.01*(t>0)", "0", "0"], "v_type": "vector expression", )x",
        1)};
    const std::string h =
        R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, 1000], "v_type": "vector const", )";
    const std::vector<std::string> intensity = {in_domain(h, 1)},
                                   everywhere = {in_domain(h, 1), in_domain(h, 2)};
    const std::vector<std::string> currents = {
        R"({"Current": {"name": "in", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 5}})",
        R"({"Current": {"name": "out", "value": 2.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 6}})"};
    const std::vector<std::string> open = {
        R"({"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}})"};
    const std::string port =
        R"({"ElectricFieldIntensity": {"name": "port", "value": [0, 1, 0], "v_type": "vector const", "geo_type": "p", "geo_id": 5}})";
    const std::vector<std::string> darwin = {
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ElecScalP_v_ground", "v_type": "scalar const", "value": 0.0}})",
        R"({"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "ElecScalP_v_plate", "v_type": "scalar const", "value": 1.0}})"};
    return {
        {"e-oriented eddy currents, a permeability in T", "qms", direct("primal"),
         mu_of_t + sigma_tensor, true, grounded(), flux, "the e-oriented formulation",
         "permeability"},
        {"e-oriented eddy currents, a conductivity in T", "qms", direct("primal"),
         mu_tensor + sigma_of_t, true, grounded(), flux, "the e-oriented formulation",
         "conductivity"},
        {"e-oriented eddy currents, a conductivity in T outside the eddy currents", "qms",
         direct("primal"), mu_tensor + sigma_of_t, false, grounded(), flux, nullptr, nullptr},
        {"e-oriented steps, a permeability in T", "qmst", direct("primal", steps),
         mu_of_t + sigma_tensor, true, grounded(), stepped_flux, "the e-oriented formulation",
         "permeability"},
        {"e-oriented steps, a conductivity in T", "qmst", direct("primal", steps),
         mu_tensor + sigma_of_t, true, grounded(), stepped_flux, "the e-oriented formulation",
         "conductivity"},
        {"magnetostatic vector potential, a permeability in T", "ms", direct("primal"),
         eps_tensor + mu_of_t, false, grounded(), intensity, "the magnetostatic formulation",
         "permeability"},
        {"magnetostatic scalar potential, a permeability in T", "ms", direct("dual"),
         eps_tensor + mu_of_t, false, grounded(), intensity, "the magnetostatic formulation",
         "permeability"},
        {"magnetostatic vector potential, a conductivity in T", "ms", direct("primal"),
         mu_tensor + sigma_of_t, true, grounded(), intensity, nullptr, nullptr},
        {"steady-current potential, a conductivity in T",
         "sc",
         direct("primal"),
         eps_tensor + sigma_of_t,
         false,
         {fixed("5", "0.0"), fixed("6", "1.0")},
         {},
         "the steady-current formulation",
         "conductivity"},
        {"steady-current dual, a conductivity in T",
         "sc",
         direct("dual"),
         eps_tensor + sigma_of_t,
         false,
         {},
         currents,
         "the steady-current formulation",
         "conductivity"},
        {"boundary-element a-v, a permeability in T", "bemmd", bem("primal"),
         mu_of_t + sigma_tensor, true, open, everywhere, "the boundary-element a-v formulation",
         "permeability"},
        {"boundary-element t-phi, a conductivity in T", "bemmd", bem("dual"),
         mu_tensor + sigma_of_t, true, open, everywhere, "the boundary-element t-phi formulation",
         "conductivity"},
        {"wave, a permeability in T",
         "wv",
         direct("primal"),
         mu_of_t + sigma_tensor,
         false,
         {fixed("6", "0.0")},
         {port},
         "the wave formulation",
         "permeability"},
        {"wave, a conductivity in T",
         "wv",
         direct("primal"),
         mu_tensor + sigma_of_t,
         false,
         {fixed("6", "0.0")},
         {port},
         "the wave formulation",
         "conductivity"},
        {"Darwin, a permeability in T",
         "*darwin",
         direct("primal"),
         mu_of_t + sigma_tensor,
         true,
         darwin,
         {},
         "the Darwin formulation",
         "permeability"},
        {"Darwin, a conductivity in T",
         "*darwin",
         direct("primal"),
         mu_tensor + sigma_of_t,
         true,
         darwin,
         {},
         "the Darwin formulation",
         "conductivity"},
    };
}

// The extractions of a port's resistance, inductance or impedance, and the dA/dt of a coil.
std::vector<Run> extraction_runs()
{
    const std::string coil =
        R"(, "Bioelectromagnetic Configuration": {"coil type": "virtual coil", "num": 1,
      "items": [{"Circle": {"name": "loop", "excitation value": 100.0, "outter Radius": 200.0, "inner Radius": 0.0,
        "centre position": [500.0, 500.0, 500.0], "normal direction": [0, 0, 1]}}]})";
    return {
        {"resistance extraction, a conductivity in T",
         "sc",
         direct("primal"),
         eps_tensor + sigma_of_t,
         false,
         {},
         {},
         "the resistance extraction",
         "conductivity",
         ports("R_Port")},
        {"inductance extraction, a permeability in T",
         "ms",
         direct("primal"),
         eps_tensor + mu_of_t,
         false,
         grounded(),
         {},
         "the inductance extraction",
         "permeability",
         ports("L_Port")},
        {"impedance extraction, a permeability in T",
         "qms",
         direct("primal"),
         mu_of_t + sigma_tensor,
         true,
         grounded(),
         {},
         "the impedance extraction",
         "permeability",
         ports("RL_Port")},
        {"impedance extraction, a conductivity in T",
         "qms",
         direct("primal"),
         mu_tensor + sigma_of_t,
         true,
         grounded(),
         {},
         "the impedance extraction",
         "conductivity",
         ports("RL_Port")},
        {"dA/dt of a circular coil, a permeability in T",
         "qms",
         direct("primal"),
         mu_of_t + sigma_tensor,
         true,
         grounded(),
         {},
         "the dA/dt formulation",
         "permeability",
         coil},
        {"dA/dt of a circular coil, a conductivity in T",
         "qms",
         direct("primal"),
         mu_tensor + sigma_of_t,
         true,
         grounded(),
         {},
         "the dA/dt formulation",
         "conductivity",
         coil},
    };
}

} // namespace anisotropic_expression_runs
} // namespace

// The same anisotropic materials of a permeability or conductivity in T
// on the e-oriented, magnetostatic, steady-current and boundary-element
// roads, whose element matrices read the empty tensor: each refuses the
// material on both roads, naming the formulation, the domain and the
// property, where some saved a wrong field with status 0 and the others
// failed as a singular system. A property that the road does not read
// is solved.
TEST(DistributedSolves, MagneticAndCurrentRoadsRefuseAnisotropicMaterialsOfExpressions)
{
    namespace runs = anisotropic_expression_runs;
    for (const auto& table : {runs::field_runs(), runs::extraction_runs()})
        for (const auto& c : table) {
            SCOPED_TRACE(c.name);
            std::pair<int, std::string> spread, alone;
            if (!both_roads(
                    1,
                    [&] {
                        return solve_core(c.code, c.problem, c.core, c.eddy, c.conditions,
                                          c.sources, c.more);
                    },
                    spread, alone))
                continue;
            for (const auto* run : {&spread, &alone}) {
                if (c.formulation == nullptr) {
                    EXPECT_EQ(run->first, 0) << run->second;
                    continue;
                }
                const std::string refusal =
                    std::string(c.formulation) +
                    ": domain core is of the anisotropic material carbon, whose " + c.property +
                    " is an expression: not available in this build";
                EXPECT_NE(run->first, 0) << run->second;
                EXPECT_NE(run->second.find(refusal), std::string::npos) << run->second;
                EXPECT_EQ(run->second.find("singular"), std::string::npos) << run->second;
                EXPECT_EQ(run->second.find("linear solver failed"), std::string::npos)
                    << run->second;
            }
        }
}
