// The eddy currents every rank assembles under mpirun: moving conductors
// (the Lorentz term), a magneto-thermal chain's stage with a conductivity
// in T, the time-harmonic eddy currents of a conducting sphere, linear,
// anisotropic and in saturable iron (relaxed fixed-point passes). Each case
// is solved spread and by rank 0 alone in one run, to agree to 1e-10. Run
// under mpirun by CTest.
#include "box_mesh.h"
#include "captured_run.h"
#include "distributed_cases.h"
#include "eddy_sphere.h"
#include "magnetic_ports.h"
#include "mesh_reading.h"
#include "moving_bar.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_EddyCurrent.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElectroStatic.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "fem_Source.h"

#include "formulations/distributed/distributed_solves.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "relative_difference.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using test_support::both_roads;
using test_support::relative_difference;
using voluna_test::kAgreement;
using voluna_test::kMu0;
using voluna_test::kSpreadNote;
using voluna_test::run_captured;
using voluna_test::warming_conductivity;

struct LorentzRun {
    int status = -1;
    std::vector<double> edges, points; // the solution's values by id
    std::vector<double> flux;          // B (x y z per tetrahedron)
    std::string out;
};

// The copper bar (1e6 S/m, 60 x 1 x 2 bricks of 100 x 5 x 10 mm) under 1
// kA/m, moving by motion_item ("qms", the Lorentz term), through the run
// wrapper.
LorentzRun solve_moving_bar(const std::string& motion_item)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_bar_prbmsh(base + ".prbmsh", 60, 1, 2, 100.0, 5.0, 10.0);
    std::ofstream(base + ".json") << voluna_test::moving_bar_json(1e6, 1000.0, motion_item);
    CFem3dRunWrapper wrapper;
    LorentzRun r;
    r.status = run_captured(wrapper, base, "qms", r.out);
    if (!wrapper.mesh || !wrapper.mesh->edges->solution || !wrapper.mesh->points->solution)
        return r;
    const Fem3d_Mesh& mesh = *wrapper.mesh;
    r.edges.assign(mesh.edges->solution, mesh.edges->solution + mesh.edges->count);
    r.points.assign(mesh.points->solution, mesh.points->solution + mesh.points->count);
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        double b[3];
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, mesh.edges->solution, nullptr);
        r.flux.insert(r.flux.end(), b, b + 3);
    }
    return r;
}

} // namespace

// The bar carrying its field downstream as it translates or turns (the
// Lorentz term: K plus the moving conductor's coupling, stiffness and
// velocity-curl blocks, unsymmetric), and at rest: every rank's blocks give
// rank 0's B to 1e-8. The system leaves the edges' gradients free (the
// velocity terms see curl a only): the edge values differ by a gradient on
// the two roads, MUMPS's pick, and the potentials, which that pick's
// rounding reaches, agree to 5e-3 (2e-7 to 2.5e-6 measured on two to four
// ranks; once, on three ranks of the sanitizer build, 3.6e-4 and B to
// 7e-10: that pick follows MUMPS's threaded sums, whose order varies).
TEST(DistributedSolves, LorentzEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    constexpr double kPotentialAgreement = 5e-3;
    constexpr double kFluxAgreement = 1e-8;
    const double v = 3.0 / 0.1 / (kMu0 * 1e6); // alpha L = mu0 sigma v L = 3
    std::ostringstream velocity;
    velocity.precision(17);
    velocity << v;
    const std::string translating =
        R"({"id": 1, "name": "slide", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "lorenz": {"translation": true, "velocity": [)" +
        velocity.str() + R"(, 0, 0]}})";
    const std::string turning =
        R"({"id": 1, "name": "turn", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [1], "rotation": {"direction": [0, 0, 1], "ref_point": [50, -100000, 0]},
    "lorenz": {"rotation": true, "anglevelocity": )" +
        std::to_string(-v / 100.0) + "}}";
    const std::string resting =
        R"({"id": 1, "name": "rest", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "lorenz": {"translation": true, "velocity": [0, 0, 0]}})";
    const struct {
        const char* name;
        std::string item;
    } cases[] = {{"translating", translating}, {"turning", turning}, {"at rest", resting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LorentzRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_moving_bar(c.item); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = fem_MpiTeam::world_size() > 1;
        EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        ASSERT_FALSE(alone.edges.empty());
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kFluxAgreement);
        ASSERT_EQ(spread.points.size(), alone.points.size());
        if (std::any_of(alone.points.begin(), alone.points.end(),
                        [](double p) { return p != 0.0; })) {
            EXPECT_LT(relative_difference(spread.points, alone.points), kPotentialAgreement);
        }
    }
}

namespace {

struct EddyRun {
    int status = -1;
    std::vector<double> flux;       // B (re x y z, im x y z per tetrahedron, T)
    std::vector<double> potentials; // the points' values (re, then im)
    double loss = 0.0;              // the sphere's (W), the centre rule of sigma |E|^2 / 2
    int tetrahedra = 0;
    std::string out;
};

// The conducting eighth sphere ("qms", voluna_test::conducting_sphere_json)
// through the run wrapper, with extra "Source" items added to its two and
// the sphere's "mu_r" entry (a number or a B-H curve).
void measure_eddy_sphere(const Fem3d_Mesh& mesh, EddyRun& r);

EddyRun solve_eddy_sphere(const std::string& extra_sources, const std::string& sphere_mu = "1.0",
                          const std::string& sphere_sigma = "", const std::string& air_mu = "1.0")
{
    std::string json = voluna_test::conducting_sphere_json();
    const std::string air = R"("air", "id": 1, "mu_r": 1.0)";
    json.replace(json.find(air), air.size(), R"("air", "id": 1, "mu_r": )" + air_mu);
    const std::string mu = R"("aluminium", "id": 2, "mu_r": 1.0, "sigma": )";
    const std::size_t at = json.find(mu);
    json.replace(at, mu.size(), R"("aluminium", "id": 2, "mu_r": )" + sphere_mu + R"(, "sigma": )");
    if (!sphere_sigma.empty()) {
        const std::size_t from = at + json.substr(at).find(R"("sigma": )") + 9;
        json.replace(from, json.find('}', from) - from, sphere_sigma);
    }
    if (!extra_sources.empty()) {
        const std::string two = R"("Source": {"num": 2, "items": [)";
        const std::size_t at = json.find(two);
        json.replace(at, two.size(), R"("Source": {"num": 3, "items": [)" + extra_sources + ", ");
    }
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    CFem3dRunWrapper wrapper;
    EddyRun r;
    r.status = run_captured(wrapper, base, "qms", r.out);
    if (wrapper.mesh)
        measure_eddy_sphere(*wrapper.mesh, r);
    return r;
}

} // namespace

// The conducting sphere's eddy currents as a coupled chain's stage: the
// sphere's conductivity sigma (a number or an expression in T) and the
// chain's temperature at each point (K, of its position in metres), one
// solve called as the chain calls it.
EddyRun solve_chained_sphere(const std::string& sigma,
                             const std::function<double(double, double, double)>& temperature)
{
    std::string json = voluna_test::conducting_sphere_json();
    const std::string key = R"("aluminium", "id": 2, "mu_r": 1.0, "sigma": )";
    const std::size_t at = json.find(key) + key.size();
    json.replace(at, json.find('}', at) - at, sigma);
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::filesystem::copy_file(std::string(VOLUNA_TEST_DATA) + "/conducting_sphere.prbmsh",
                               base + ".prbmsh");
    std::ofstream(base + ".json") << json;
    Fem3d_Sys sys(0);
    Fem3d_Mesh mesh;
    EddyRun r;
    testing::internal::CaptureStdout();
    std::vector<double> carried;
    try {
        voluna_test::read_problem(base, sys, mesh);
        const double L = mesh.scaling_factor;
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
            carried.resize(std::max(carried.size(), static_cast<std::size_t>(p->id) + 1), 0.0);
            carried[p->id] = temperature(p->x * L, p->y * L, p->z * L);
        }
        mesh.points->coupling_value = carried.data();
        sys.is_coupled = true;
        r.status = fem3d_EddyCurrent().fem3d_eddy_current(&sys, &mesh, 0);
    } catch (...) {
        r.status = -1;
    }
    r.out = testing::internal::GetCapturedStdout();
    mesh.points->coupling_value = nullptr;
    sys.is_coupled = false; // a coupled system leaves its materials to the chain
    if (r.status == 0)
        measure_eddy_sphere(mesh, r);
    return r;
}

// The conducting sphere's eddy currents as a time-harmonic magneto-thermal
// chain's stage: its conductivity sigma_0 / (1 + 0.004 (T - 293)) at each
// tetrahedron's mean chain temperature. Held at 393 K throughout, the
// stage is the cold sphere of sigma_0 / 1.4 on either road; warmed along
// z, every rank's blocks give rank 0's flux density and potentials.
TEST(DistributedSolves, ChainedEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    const std::string warm = warming_conductivity(voluna_test::kSphereSigma);
    std::ostringstream cold;
    cold.precision(17);
    cold << voluna_test::kSphereSigma / 1.4;
    const struct {
        const char* name;
        std::function<double(double, double, double)> temperature;
    } cases[] = {
        {"held at 393 K", [](double, double, double) { return 393.0; }},
        {"warmed along z", [](double, double, double z) { return 293.0 + 2e4 * z; }},
    };
    // The cold sphere, spread and alone (every rank takes part in each pair).
    EddyRun plain, plain_alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_chained_sphere(cold.str(), cases[0].temperature); }, plain,
        plain_alone);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EddyRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_chained_sphere(warm, c.temperature); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        test_support::expect_spread_note(spread.out, alone.out);
        ASSERT_FALSE(alone.flux.empty());
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
        EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
        if (on_rank_zero && &c == &cases[0]) {
            ASSERT_EQ(plain.status, 0) << plain.out;
            EXPECT_LT(relative_difference(plain.flux, plain_alone.flux), kAgreement);
            EXPECT_LT(relative_difference(spread.flux, plain.flux), kAgreement);
        }
    }
}

namespace {

// B at each tetrahedron's centre, the points' potentials and the sphere's
// loss of the solved mesh into r.
void measure_eddy_sphere(const Fem3d_Mesh& mesh, EddyRun& r)
{
    if (!mesh.edges->solution2 || !mesh.points->solution2)
        return;
    const double s = mesh.scaling_factor;
    const double omega = 2.0 * std::numbers::pi * voluna_test::conducting_sphere_frequency();
    const fem3d_PointList& points = *mesh.points;
    const fem3d_EdgeList& edges = *mesh.edges;
    r.potentials.assign(points.solution, points.solution + points.count);
    r.potentials.insert(r.potentials.end(), points.solution2, points.solution2 + points.count);
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        ++r.tetrahedra;
        double b[6];
        el->tetra->curl_field(b, 0.25, 0.25, 0.25, edges.solution, nullptr);
        el->tetra->curl_field(b + 3, 0.25, 0.25, 0.25, edges.solution2, nullptr);
        for (double v : b)
            r.flux.push_back(v / (s * s));
        if (el->domain_id != 2)
            continue;
        el->tetra->volume = el->volume;
        double re[3], im[3];
        el->tetra->one_form_field(re, 0.25, 0.25, 0.25, points.solution, nullptr, edges.solution);
        el->tetra->one_form_field(im, 0.25, 0.25, 0.25, points.solution2, nullptr, edges.solution2);
        double e2 = 0.0;
        for (int c = 0; c < 3; ++c)
            e2 += omega * omega * (re[c] * re[c] + im[c] * im[c]) / (s * s);
        r.loss += 0.5 * voluna_test::kSphereSigma * e2 * el->volume * s * s * s;
    }
}

} // namespace

// The conducting sphere's linear time-harmonic solve (K + j omega M,
// complex): every rank's blocks give rank 0's flux density, potentials and
// loss. The air's curl-curl leaves gradients free on either road, so B and
// the conductor's E (the loss) are compared, not the air's edge values. A
// current density in the sphere and a flux density in the air ride on the
// kernel's loads, a magnet in the sphere on rank 0's load; a current
// density in the air (which rank 0's road drops with a warning) and a
// small problem keep rank 0's road.
TEST(DistributedSolves, EddyCurrentSolveOfEveryRankGivesRankZerosAnswer)
{
    const std::string density =
        R"({"CurrentDensity": {"name": "j", "value": [0, 0, 2e6], "v_type": "vector const",
        "geo_type": "d", "geo_id": 2}})";
    const std::string flux_density = R"({"FluxDensity": {"name": "b", "value": [0, 0, 1e-3],
        "v_type": "vector const", "geo_type": "d", "geo_id": 1}})";
    const std::string air_density =
        R"({"CurrentDensity": {"name": "j", "value": [0, 0, 2e6], "v_type": "vector const",
        "geo_type": "d", "geo_id": 1}})";
    const std::string magnet = R"({"PermanentMagnet": {"name": "m", "value": [1e5, 0, 2e5],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}})";
    struct Case {
        const char* name;
        std::string sources;
        int minimum;
        bool spreads;
    };
    const Case cases[] = {
        {"the sphere in its field", "", 1, true},
        {"a current density in the sphere as well", density, 1, true},
        {"a flux density in the air as well", flux_density, 1, true},
        {"a magnet in the sphere as well", magnet, 1, true},
        {"a current density outside the conductors: rank 0 assembles alone", air_density, 1, false},
        {"below the threshold: rank 0 assembles alone", "", fem_MpiTeam::kSharedMinimum, false},
    };
    double field_loss = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EddyRun spread, alone;
        if (!both_roads(
                c.minimum, [&] { return solve_eddy_sphere(c.sources); }, spread, alone))
            continue;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        const bool spreads = c.spreads && fem_MpiTeam::world_size() > 1;
        const std::string note = test_support::spread_note(alone.tetrahedra);
        EXPECT_EQ(spread.out.find(note) != std::string::npos, spreads) << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        // Rank 0's note comes once per run: the spread road never prints it.
        if (spreads) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
        }
        ASSERT_EQ(spread.flux.size(), alone.flux.size());
        ASSERT_FALSE(alone.flux.empty());
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
        EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
        EXPECT_GT(alone.loss, 0.0);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        // The source current adds its own loss to the induced one's.
        if (c.sources.empty()) {
            field_loss = alone.loss;
        } else if (c.sources == density || c.sources == magnet) {
            EXPECT_GT(std::fabs(alone.loss - field_loss), 0.01 * field_loss);
        }
    }
}

// The sphere anisotropic: laminated across its axis (sigma / 10 along x
// and y, where the induced currents circulate), of a conductivity with an
// entry off its diagonal in that plane, of a permeability tensor, and of
// both tensors isotropic, also under a flux density. Every rank's blocks
// (the tensor kernel's reluctivity weights and conductivity diagonal, or
// whole conductivity tensor, the air's isotropic weights beside them) give
// rank 0's flux density, potentials and loss measure; the isotropic tensors
// give the scalar material's answer (they did not: a conductivity tensor
// was left unread, and a flux density's load was weighed by the
// reluctivity), the others another field. The saturable passes keep
// isotropic materials.
TEST(DistributedSolves, AnisotropicEddyCurrentsOfEveryRankGiveRankZerosAnswer)
{
    const std::string sigma = "35000000";
    // A flux density in the sphere loads through its facet fluxes (the
    // field intensity exactly): both take no reluctivity.
    const std::string flux_density = R"({"FluxDensity": {"name": "b", "value": [0, 0, 1e-3],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}})";
    struct Case {
        const char* name;
        std::string mu;
        std::string sigma;
        std::string sources;
        bool isotropic;
    };
    const std::string isotropic_sigma = "[" + sigma + ", " + sigma + ", " + sigma + "]";
    const Case cases[] = {
        {"isotropic tensors", "[1.0, 1.0, 1.0]", isotropic_sigma, "", true},
        {"isotropic tensors under a flux density", "[1.0, 1.0, 1.0]", isotropic_sigma, flux_density,
         true},
        {"laminated across the axis", "1.0", "[3500000, 3500000, " + sigma + "]", "", false},
        {"a rotated conductivity", "1.0",
         "[" + sigma + ", 1e7, 0, 1e7, 17500000, 0, 0, 0, " + sigma + "]", "", false},
        {"a permeability tensor", "[2.0, 2.0, 4.0]", "", "", false},
    };
    // The scalar material's answers: without sources of its own, and under
    // the flux density.
    EddyRun plain, plain_alone, loaded, loaded_alone;
    // Both calls on every rank: each opens a phase the other ranks serve.
    const bool plain_ran = both_roads(
        1, [] { return solve_eddy_sphere(""); }, plain, plain_alone);
    const bool loaded_ran = both_roads(
        1, [&] { return solve_eddy_sphere(flux_density); }, loaded, loaded_alone);
    const bool on_rank_zero = plain_ran && loaded_ran;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EddyRun& scalar_alone = c.sources.empty() ? plain_alone : loaded_alone;
        EddyRun spread, alone;
        if (!both_roads(
                1, [&] { return solve_eddy_sphere(c.sources, c.mu, c.sigma); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        if (alone.flux.empty() || spread.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "no field or fields of different sizes";
            continue;
        }
        EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
        EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
        EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
        if (!on_rank_zero || scalar_alone.flux.size() != alone.flux.size())
            continue;
        const double change = relative_difference(alone.flux, scalar_alone.flux);
        if (c.isotropic) {
            EXPECT_LT(change, 1e-10);
            EXPECT_NEAR(alone.loss, scalar_alone.loss, 1e-10 * scalar_alone.loss);
        } else {
            EXPECT_GT(change, 1e-3); // the laminations and the tensor change the field
        }
    }
}

namespace {

// The "nonlinear iteration k, error = e" lines of a run's output.
std::vector<std::string> iteration_lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("nonlinear iteration ", 0) == 0)
            lines.push_back(line);
    return lines;
}

} // namespace

// The conducting sphere of saturable iron (voluna_test::saturable_curve_json,
// mu_r 100 below its knee) in a field that saturates its skin, also in air
// of an anisotropic permeability and of a conductivity tensor: the relaxed fixed-point passes
// spread over the ranks (one set of blocks for every pass, each pass's reluctivities from rank 0)
// give rank 0's iterations, flux density, potentials and loss, also with a magnet in the iron (its
// load from rank 0 in every pass). One iron tetrahedron in fifty whose reluctivity is 1 % off in a
// pass moves the flux density by 2e-3.
TEST(DistributedSolves, EddyCurrentPassesOfSaturableIronOfEveryRankGiveRankZerosAnswer)
{
    std::string strong;
    for (const char* domain : {"1", "2"})
        strong +=
            std::string(strong.empty() ? "" : ", ") + R"({"MagneticFieldIntensity": {"name": "h)" +
            domain +
            R"(", "value": [0, 0, 2.5e4], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
            domain + "}}";
    const std::string iron = voluna_test::saturable_curve_json();
    EddyRun spread, alone;
    const bool on_rank_zero = both_roads(
        1, [&] { return solve_eddy_sphere(strong, iron); }, spread, alone);
    // Beside the iron, air of an anisotropic permeability: the blocks carry
    // every tetrahedron's reluctivity weights (the iron's the unit tensor,
    // its pass coefficient from its curve). Iron of a conductivity tensor is
    // anisotropic itself, its permeability tensor its curve's starting
    // value: the isotropic tensor gives the scalar iron's answer (the first
    // pass had left the iron without stiffness, 34 passes to a loss 0.3 %
    // off).
    const std::string sigma = std::to_string(voluna_test::kSphereSigma);
    const std::string magnet = R"({"PermanentMagnet": {"name": "m", "value": [2e4, 0, 0],
        "v_type": "vector const", "geo_type": "d", "geo_id": 2}}, )";
    const struct {
        const char* name;
        std::string sigma, air_mu;
        bool plain; // the scalar iron's answer
        std::string magnet;
    } cases[] = {
        {"anisotropic air", "", "[1.0, 1.0, 1.5]", false, ""},
        {"iron of an isotropic conductivity tensor",
         "[" + sigma + ", " + sigma + ", " + sigma + "]", "1.0", true, ""},
        {"a magnet in the iron", "", "1.0", false, magnet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EddyRun s, a;
        if (!both_roads(
                1, [&] { return solve_eddy_sphere(c.magnet + strong, iron, c.sigma, c.air_mu); }, s,
                a))
            continue;
        test_support::expect_both_ran(s, a);
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_NE(s.out.find(kSpreadNote), std::string::npos) << s.out;
            EXPECT_EQ(s.out.find("rank 0 assembles the whole matrix"), std::string::npos) << s.out;
        }
        EXPECT_GE(iteration_lines(a.out).size(), 3u) << a.out;
        EXPECT_EQ(iteration_lines(s.out), iteration_lines(a.out));
        if (a.flux.empty() || s.flux.size() != a.flux.size() ||
            a.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "no flux densities or flux densities of different counts";
            continue;
        }
        EXPECT_LT(relative_difference(s.flux, a.flux), kAgreement);
        EXPECT_NEAR(s.loss, a.loss, kAgreement * a.loss);
        if (c.plain) {
            EXPECT_LT(relative_difference(a.flux, alone.flux), kAgreement);
            EXPECT_NEAR(a.loss, alone.loss, kAgreement * alone.loss);
        } else {
            EXPECT_GT(relative_difference(a.flux, alone.flux), 1e-3);
        }
    }
    if (!on_rank_zero)
        return;
    ASSERT_EQ(spread.status, 0) << spread.out;
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string note = test_support::spread_note(alone.tetrahedra);
    const std::size_t at = spread.out.find(note);
    EXPECT_EQ(at != std::string::npos, fem_MpiTeam::world_size() > 1) << spread.out;
    if (at != std::string::npos) {
        EXPECT_EQ(spread.out.find(note, at + 1), std::string::npos) << "blocks sent once";
        EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
            << spread.out;
    }
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
    const std::vector<std::string> passes = iteration_lines(alone.out);
    EXPECT_GE(passes.size(), 3u) << alone.out;
    EXPECT_EQ(iteration_lines(spread.out), passes);
    ASSERT_EQ(spread.flux.size(), alone.flux.size());
    ASSERT_FALSE(alone.flux.empty());
    EXPECT_LT(relative_difference(spread.flux, alone.flux), kAgreement);
    EXPECT_LT(relative_difference(spread.potentials, alone.potentials), kAgreement);
    EXPECT_NEAR(spread.loss, alone.loss, kAgreement * alone.loss);
}
