// The coil-driven transient steps of the ring of ring_coil.h under mpirun:
// rank 0 solves each case spread over the ranks (the distribution
// threshold lowered to one unknown) and with rank 0 assembling alone. The
// coil's current loads the steps from rank 0's source updates through its
// steady-current distribution, and the time-harmonic solve from rank 0's
// load of that distribution (the kernels load the rest); every record's
// flux density agrees to 1e-10, and so do the Newton passes of the steps
// and the fixed-point passes of the harmonic solve in saturating iron; so
// do a voltage-driven winding's steps, its circuit row on the ranks'
// blocks, and their currents; and the fixed-point passes, the
// magnetostatic Newton passes and the Newton steps of a saturable core of
// tetrahedra among prisms, also with materials in T; and the steps of a
// winding, and the vector potential, the eddy currents and the steps of a
// magnet, in tetrahedra among prisms. Run under mpirun by CTest.
#include "box_mesh.h"
#include "captured_run.h"
#include "ring_coil.h"
#include "temp_folder.h"

#include "CFem3dRunWrapper.h"
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_Tetra.h"
#include "fem_MpiTeam.h"

#include "mesh/detail/solid_fields.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "eddy_box.h"
#include "relative_difference.h"
#include "replace_once.h"
#include "starting_lines.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kSpreadNote = "assemble their own blocks";
constexpr double kAgreement = 1e-10;
const std::string kSaturatingIron =
    R"({"bh_curve": {"num": 12, "H": [0, 100, 200, 400, 600, 1000, 1500, 2000, 3000, 5000, 1e4, 1e5],)"
    R"( "B": [0, 0.150925, 0.290937, 0.515967, 0.670013, 0.847056, 0.956086, 1.01536, 1.07761,)"
    R"( 1.13014, 1.1744, 1.32184]}})";

struct CoilSteps {
    int status = -1;
    std::vector<std::vector<double>>
        flux;                     // every record's B (x y z per tetrahedron), a phasor's two parts
    std::vector<double> currents; // every record's circuit current (a voltage-driven winding's)
    std::vector<double> centres;  // x y z of every element's centre (mesh units)
    std::vector<double> edges;    // the last edge values
    double energy = 0.0;          // the domains' sum (J)
    std::string out;
};

// The passes a run printed: its lines that start with prefix ("iteration "
// for the Newton steps, "nonlinear iteration " for the fixed-point passes)
// and give an error.
int pass_lines(const std::string& out, const char* prefix)
{
    int lines = 0;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines += line.rfind(prefix, 0) == 0 && line.find(", error = ") != std::string::npos ? 1 : 0;
    return lines;
}

// Runs base's files as code: every element's centre and every record's
// flux density.
CoilSteps run_files(const std::string& base, const std::string& code)
{
    CFem3dRunWrapper wrapper;
    CoilSteps r;
    r.status = voluna_test::run_captured(wrapper, base, code.c_str(), r.out);
    if (!wrapper.mesh)
        return r;
    const fem3d_EdgeList& edges = *wrapper.mesh->edges;
    if (edges.solution)
        r.edges.assign(edges.solution, edges.solution + edges.count);
    for (const fem3d_Domain* d = wrapper.mesh->domains->head; d; d = d->next)
        r.energy += d->energy;
    for (const fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
        double centre[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < el->n_vertices; ++k) {
            centre[0] += el->vertices[k]->x / el->n_vertices;
            centre[1] += el->vertices[k]->y / el->n_vertices;
            centre[2] += el->vertices[k]->z / el->n_vertices;
        }
        r.centres.insert(r.centres.end(), centre, centre + 3);
    }
    const auto flux = [&](const double* edge) {
        std::vector<double>& b = r.flux.emplace_back();
        for (fem3d_Element* el = wrapper.mesh->elements->head; el; el = el->next) {
            double v[3];
            if (el->kind == 0)
                el->tetra->curl_field(v, 0.25, 0.25, 0.25, edge, nullptr);
            else
                voluna::detail::centre_two_form(*el, edge, nullptr, v);
            b.insert(b.end(), v, v + 3);
        }
    };
    if (code == "ms") {
        if (edges.solution)
            flux(edges.solution);
        return r;
    }
    if (code == "qms") {
        // The phasor's real and imaginary parts.
        if (edges.solution && edges.solution2) {
            flux(edges.solution);
            flux(edges.solution2);
        }
        return r;
    }
    for (const fem3d_Solution* s = wrapper.system->solution_list->head; s; s = s->next)
        if (s->edge) {
            flux(s->edge);
            if (s->circuit)
                r.currents.push_back(s->circuit[0]);
        }
    return r;
}

CoilSteps run_coil(const voluna_test::CoilCase& c)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    voluna_test::write_coil_case(base, c);
    return run_files(base, c.code);
}

// The eddy-current box of 6^3 cubes of the kind (eddy_box.h), alone or
// with steps.
CoilSteps run_eddy_box(int kind, bool steps = false)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::ofstream(base + ".prbmsh") << voluna_test::eddy_box_prbmsh_text(kind, 6);
    std::ofstream(base + ".json") << voluna_test::eddy_box_json(steps);
    return run_files(base, steps ? "qmst" : "qms");
}

// A load of the ring of prisms (numbered against their edges) whose ring
// conducts 1 MS/m: a coil's "Current" through panel 5 or a domain's
// source, the ring an eddy-current domain when solid.
struct RingLoad {
    const char* name;
    const char* source;
    const char* value;
    const char* v_type;
    const char* geo_type;
    const char* geo_id;
    bool solid;
    bool settles = false; // the solid ring's own currents make the steps' records differ
};

voluna_test::CoilCase ring_load_case(const char* code, const RingLoad& c)
{
    voluna_test::CoilCase coil;
    coil.code = code;
    coil.source = c.source;
    coil.value = c.value;
    coil.v_type = c.v_type;
    coil.geo_type = c.geo_type;
    coil.terminals = c.geo_id;
    coil.eddy = c.solid;
    coil.sigma = "1e6";
    coil.prisms = true;
    coil.reversed = true;
    return coil;
}

// Both roads ended well, the spread one assembled by the ranks (when there
// are several) and the other by rank 0 alone.
void expect_both_ran(const CoilSteps& spread, const CoilSteps& alone)
{
    EXPECT_EQ(spread.status, 0) << spread.out;
    EXPECT_EQ(alone.status, 0) << alone.out;
    EXPECT_EQ(spread.out.find(kSpreadNote) != std::string::npos, fem_MpiTeam::world_size() > 1)
        << spread.out;
    EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
}

using test_support::both_roads;
using test_support::relative_difference;

// The spread road's note over every element of the first record.
void expect_element_note(const CoilSteps& spread, const CoilSteps& alone)
{
    const std::string note =
        test_support::spread_note(static_cast<int>(alone.flux[0].size() / 3), "elements");
    EXPECT_EQ(spread.out.find(note) != std::string::npos, fem_MpiTeam::world_size() > 1)
        << spread.out;
}

// As many records on both roads, the note over every element and each
// record's flux density within tolerance; false (a failure) without
// records or when their counts differ.
bool expect_spread_records(const CoilSteps& spread, const CoilSteps& alone, double tolerance)
{
    if (alone.flux.empty() || spread.flux.size() != alone.flux.size()) {
        ADD_FAILURE() << "records: " << spread.flux.size() << " and " << alone.flux.size();
        return false;
    }
    expect_element_note(spread, alone);
    for (std::size_t k = 0; k < alone.flux.size(); ++k)
        EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), tolerance) << "record " << k;
    return true;
}

// The ring's field of 2 A (current) and of 1 V (voltage): the voltage's is
// the current's scaled by its current over 2 A, to 1e-8, and that current
// is V / R, R = 2 pi / (sigma h ln 2) with sigma = 1 S/m and h = 1 m, to
// the polygon's few per cent.
// Whether both roads gave one field, a failure if not.
bool one_field_each(const CoilSteps& spread, const CoilSteps& alone)
{
    if (spread.flux.size() == 1 && alone.flux.size() == 1)
        return true;
    ADD_FAILURE() << "one field each, not " << spread.flux.size() << " and " << alone.flux.size();
    return false;
}

// One field each, the spread road's note over every element and the same
// flux density; false when there is no field to look at.
bool expect_spread_field(const CoilSteps& spread, const CoilSteps& alone)
{
    expect_both_ran(spread, alone);
    if (!one_field_each(spread, alone))
        return false;
    expect_element_note(spread, alone);
    EXPECT_LT(relative_difference(spread.flux[0], alone.flux[0]), kAgreement);
    return true;
}

void expect_voltage_draws_v_over_r(const std::vector<double>& current,
                                   const std::vector<double>& voltage)
{
    double vc = 0.0, cc = 0.0;
    for (std::size_t k = 0; k < current.size() && k < voltage.size(); ++k) {
        vc += voltage[k] * current[k];
        cc += current[k] * current[k];
    }
    ASSERT_GT(cc, 0.0);
    const double scale = vc / cc;
    std::vector<double> scaled(current);
    for (double& b : scaled)
        b *= scale;
    EXPECT_LT(relative_difference(scaled, voltage), 1e-8);
    const double resistance = 2.0 * std::numbers::pi / std::log(2.0);
    EXPECT_NEAR(2.0 * scale, 1.0 / resistance, 0.05 / resistance);
}

} // namespace

// A winding under a rising current (its static level first), a solid ring
// at a constant current and switched on from rest (its own eddy currents),
// a winding in saturating iron under a sine (the Newton steps), a solid
// ring in anisotropic air; at 50 Hz
// the solid ring (its current's phase on the source field's imaginary
// part), the winding and the winding in iron (45 fixed-point
// passes at 2 kA; at 30 kA the passes do not settle and the two roads'
// rounding parts after 50).
TEST(DistributedSolves, DrivenCoilsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        const char* code;
        bool solid;
        const char* value;
        const char* v_type;
        double dt;
        int steps;
        std::string around = "1.0";
        double phase = 0.0;
        double agreement = kAgreement;
    };
    const Case cases[] = {
        {"a winding, its current rising from 1 A", "qmst", false, "\"1+10*t\"", "expression", 0.1,
         3},
        {"a solid ring at 2 A", "qmst", true, "2.0", "scalar const", 0.1, 3},
        // The air's gradients are free in the step matrix, left to MUMPS's
        // pivots, so the rounding of its parallel sums (which vary from run
        // to run) reaches B: 1e-14 to 4e-10 measured on three ranks, 8e-9
        // once on a loaded machine.
        {"a solid ring switched on", "qmst", true, "\"1*(t>0)\"", "expression", 2e-7, 6, "1.0", 0.0,
         1e-7},
        {"a winding in saturating iron", "qmst", false, "\"3e4*sin(314.15926535897932*t)\"",
         "expression", 1e-3, 5, kSaturatingIron},
        // The air's tensor: every tetrahedron's weights in the step blocks
        // (the ring's its 1 / mu and sigma).
        {"a solid ring in anisotropic air", "qmst", true, "2.0", "scalar const", 0.1, 3,
         "[1.0, 1.0, 2.0]"},
        {"a solid ring's eddy currents at 50 Hz, its current at 30 degrees", "qms", true, "1.0",
         "scalar const", 0.0, 0, "1.0", 30.0},
        {"a winding's field at 50 Hz", "qms", false, "1.0", "scalar const", 0.0, 0},
        {"a winding in saturating iron at 50 Hz", "qms", false, "2e3", "scalar const", 0.0, 0,
         kSaturatingIron},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::CoilCase coil;
        coil.code = c.code;
        coil.eddy = c.solid;
        coil.value = c.value;
        coil.v_type = c.v_type;
        coil.dt = c.dt;
        coil.steps = c.steps;
        coil.around = c.around;
        coil.phase = c.phase;
        CoilSteps spread, alone;
        if (!both_roads(
                1, [&] { return run_coil(coil); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        expect_both_ran(spread, alone);
        EXPECT_GE(alone.flux.size(), 2u);
        if (spread.flux.size() != alone.flux.size()) {
            ADD_FAILURE() << "the roads' records differ in number";
            continue;
        }
        for (std::size_t k = 0; k < alone.flux.size(); ++k)
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), c.agreement)
                << "record " << k;
        // The coil drives a field.
        EXPECT_TRUE(
            std::any_of(alone.flux.begin(), alone.flux.end(), [](const std::vector<double>& f) {
                return std::any_of(f.begin(), f.end(), [](double b) { return b != 0.0; });
            }));
        EXPECT_EQ(pass_lines(spread.out, "iteration "), pass_lines(alone.out, "iteration "));
        EXPECT_EQ(pass_lines(spread.out, "nonlinear iteration "),
                  pass_lines(alone.out, "nonlinear iteration "));
    }
}

// A voltage-driven winding's steps (from rest, an unsymmetric system):
// every rank adds its winding tetrahedra's coupling of the edges to the
// circuit row, the row's flux coupling and its resistance share, and rank
// 0 loads the voltage at each step's time. The ring as a winding in air,
// as a solid ring with eddy currents of its own, under a sinusoidal
// voltage, and in saturating iron switched onto 6e4 V (Newton steps: the
// winding's entries join each pass's tangent, their products with the
// unknowns its residual): every record's flux density and current agree
// with rank 0's road (the edge values may differ by a gradient in the air,
// which no mass holds), as do the Newton passes, and the current rises.
TEST(DistributedSolves, VoltageDrivenWindingsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        bool solid;
        const char* value;
        const char* v_type;
        std::string around = "1.0";
        double dt = 0.1;
    };
    const Case cases[] = {
        {"a winding in air", false, "1.0", "scalar const"},
        {"a solid ring", true, "1.0", "scalar const"},
        {"a sinusoidal voltage", false, "\"sin(2*3.14159265*t)\"", "expression"},
        {"a winding in saturating iron", false, "6e4", "scalar const", kSaturatingIron, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::CoilCase coil;
        coil.source = "Voltage";
        coil.eddy = c.solid;
        coil.value = c.value;
        coil.v_type = c.v_type;
        coil.around = c.around;
        coil.dt = c.dt;
        coil.steps = 5;
        CoilSteps spread, alone;
        if (!both_roads(
                1, [&] { return run_coil(coil); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        expect_both_ran(spread, alone);
        if (fem_MpiTeam::world_size() > 1) {
            EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
                << spread.out;
        }
        EXPECT_EQ(alone.flux.size(),
                  static_cast<std::size_t>(coil.steps + 1)); // and the state at rest
        if (alone.flux.size() < 3 || spread.flux.size() != alone.flux.size() ||
            alone.currents.size() != alone.flux.size() ||
            spread.currents.size() != alone.currents.size()) {
            ADD_FAILURE() << "the roads' records differ in number";
            continue;
        }
        for (std::size_t k = 1; k < alone.flux.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k));
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement);
            EXPECT_NEAR(spread.currents[k], alone.currents[k],
                        kAgreement * std::abs(alone.currents[k]));
        }
        EXPECT_GT(std::abs(alone.currents[1]), 0.0);
        EXPECT_GT(alone.currents[2], alone.currents[1]);
        EXPECT_EQ(pass_lines(spread.out, "iteration "), pass_lines(alone.out, "iteration "));
        if (c.around != "1.0") {
            EXPECT_GE(pass_lines(alone.out, "iteration "), 2 * coil.steps) << alone.out;
        }
    }
}

// The ring's coil in magnetostatics by the vector potential: rank 0 loads
// the coil's steady-current distribution on the edges (a "Voltage" coil's
// scaled to its current V / R), every rank its tetrahedra's stiffness
// (and, in saturating iron, each Newton pass's tangent and residual).
// The flux density agrees with rank 0's road, in air and inside iron, and
// so do the Newton passes; the
// voltage's field is the current's scaled by V / R over its current, R
// the ring's 2 pi / (sigma h ln 2) to its polygon's few per cent.
TEST(DistributedSolves, MagnetostaticCoilsOfEveryRankGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        const char* source;
        const char* value;
        std::string around;
    };
    const Case cases[] = {
        {"a current of 2 A", "Current", "2.0", "1.0"},
        {"a voltage of 1 V", "Voltage", "1.0", "1.0"},
        {"a current of 2 A in iron of mu_r 1000", "Current", "2.0", "1000.0"},
        {"a current of 30 kA in saturating iron", "Current", "3e4", kSaturatingIron}};
    std::vector<std::vector<double>> fields;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::CoilCase coil;
        coil.code = "ms"; // "primal": the magnetostatic run's vector potential
        coil.source = c.source;
        coil.value = c.value;
        coil.around = c.around;
        CoilSteps spread, alone;
        if (!both_roads(
                1, [&] { return run_coil(coil); }, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        expect_both_ran(spread, alone);
        if (!one_field_each(spread, alone))
            continue;
        EXPECT_LT(relative_difference(spread.flux[0], alone.flux[0]), kAgreement);
        // The Newton passes' lines.
        EXPECT_EQ(pass_lines(spread.out, "after linesearch"),
                  pass_lines(alone.out, "after linesearch"));
        if (c.around == kSaturatingIron) {
            EXPECT_GT(pass_lines(alone.out, "after linesearch"), 2) << alone.out;
        }
        fields.push_back(alone.flux[0]);
    }
    if (fields.size() < 2)
        return;
    expect_voltage_draws_v_over_r(fields[0], fields[1]);
}

// The ring of prisms (the solid kernel's curl-curl from the prism's
// reference tables; numbered so that prisms run local edges against their
// global ones): the flux density agrees with rank 0's road, in air and in
// iron of mu_r 1000.
TEST(DistributedSolves, MagnetostaticCoilsOfPrismsGiveRankZerosAnswer)
{
    for (const char* around : {"1.0", "1000.0"}) {
        SCOPED_TRACE(around);
        voluna_test::CoilCase coil;
        coil.code = "ms";
        coil.source = "Current";
        coil.value = "2.0";
        coil.around = around;
        coil.prisms = true;
        coil.reversed = true;
        CoilSteps spread, alone;
        if (both_roads(
                1, [&] { return run_coil(coil); }, spread, alone))
            expect_spread_field(spread, alone);
    }
}

// The current density J along the axis of a tube (1 <= r <= 2, the ring
// filling its grid) whose walls all hold n x A = 0: A = A_z(r) e_z with
// A_z'' + A_z' / r = -mu0 J and A_z(1) = A_z(2) = 0, so B_phi = mu0 J r / 2
// - C / r, C = mu0 J (b^2 - a^2) / (4 ln(b / a)). The x, y, z of B at the
// given centres.
namespace {

std::vector<double> tube_field(const std::vector<double>& centres, double J)
{
    constexpr double kMu0 = 4e-7 * std::numbers::pi;
    const double C = kMu0 * J * 3.0 / (4.0 * std::log(2.0));
    std::vector<double> b;
    for (std::size_t k = 0; k + 2 < centres.size(); k += 3) {
        const double x = centres[k], y = centres[k + 1], r = std::hypot(x, y);
        const double phi = kMu0 * J * r / 2.0 - C / r;
        b.insert(b.end(), {-phi * y / r, phi * x / r, 0.0});
    }
    return b;
}

} // namespace

// The ring of prisms under its domains' loads, which rank 0 forms for the
// solid kernel: a current density along the axis through the whole tube
// (both halves; the field within 3 % of the closed form's amplitude and
// 12 % of its shape on these 8 x 24 x 2 cells: 1.7 % and 8.5 % measured),
// a flux density across the
// ring, a field intensity in its air. The flux density agrees with rank 0's
// road.
TEST(DistributedSolves, DomainLoadsOfPrismsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        const char* source;
        const char* value;
        const char* domain;
        bool tube;
    } cases[] = {
        {"a current density through the tube", "CurrentDensity", "[0, 0, 1e3]", "1", true},
        {"a flux density", "FluxDensity", "[0.01, 0, 0]", "1", false},
        {"a field intensity in the air", "MagneticFieldIntensity", "[0, 0, 1e3]", "3", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::CoilCase coil;
        coil.code = "ms";
        coil.source = c.source;
        coil.value = c.value;
        coil.v_type = "vector const";
        coil.geo_type = "d";
        coil.terminals = c.domain;
        coil.prisms = true;
        coil.reversed = true;
        if (c.tube) {
            coil.air = false;
            coil.nr = 8;
            coil.second = std::string(R"({"CurrentDensity": {"name": "b", "value": )") + c.value +
                          R"(, "v_type": "vector const", "geo_type": "d", "geo_id": 2}})";
        }
        CoilSteps spread, alone;
        if (!both_roads(
                1, [&] { return run_coil(coil); }, spread, alone) ||
            !expect_spread_field(spread, alone))
            continue;
        EXPECT_GT(*std::max_element(alone.flux[0].begin(), alone.flux[0].end()), 0.0);
        if (!c.tube || alone.centres.size() != alone.flux[0].size())
            continue;
        const std::vector<double> exact = tube_field(alone.centres, 1e3);
        double along = 0.0, norm = 0.0;
        for (std::size_t k = 0; k < exact.size(); ++k) {
            along += alone.flux[0][k] * exact[k];
            norm += exact[k] * exact[k];
        }
        const double amplitude = along / norm;
        EXPECT_NEAR(amplitude, 1.0, 0.03);
        std::vector<double> scaled(exact);
        for (double& b : scaled)
            b *= amplitude;
        EXPECT_LT(relative_difference(alone.flux[0], scaled), 0.12);
    }
}

// The time-harmonic eddy currents of the ring of prisms at 50 Hz (the
// solid eddy kernel, rank 0 forming the loads): a solid ring of 1 MS/m
// (its skin depth 0.07 m against its 1 m section) under a current at 30
// degrees, a winding of it, and a solid ring under an impressed flux
// density across it; a conductor of bricks, and one of tetrahedra below
// prisms, under an impressed flux density.
// Both parts of the flux density agree with rank 0's road, and the
// conductors' own currents give it an imaginary part.
TEST(DistributedSolves, EddyCurrentsOfPrismsAndHexahedraGiveRankZerosAnswer)
{
    const RingLoad cases[] = {
        {"a solid ring's current at 30 degrees", "Current", "1.0", "scalar const", "p", "5", true},
        {"a winding's current", "Current", "1.0", "scalar const", "p", "5", false},
        {"a flux density across a solid ring", "FluxDensity", "[0.01, 0, 0]", "vector const", "d",
         "1", true}};
    // Both roads' two parts, the spread one's note, and an imaginary part
    // of the conductor's own currents when it conducts.
    const auto expect_parts = [](const CoilSteps& spread, const CoilSteps& alone, bool solid) {
        expect_both_ran(spread, alone);
        if (spread.flux.size() != 2 || alone.flux.size() != 2) {
            ADD_FAILURE() << "two parts each, not " << spread.flux.size() << " and "
                          << alone.flux.size();
            return;
        }
        expect_element_note(spread, alone);
        for (int k = 0; k < 2; ++k)
            EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement)
                << "part " << k;
        if (solid) {
            EXPECT_GT(*std::max_element(alone.flux[1].begin(), alone.flux[1].end()),
                      1e-3 * *std::max_element(alone.flux[0].begin(), alone.flux[0].end()));
        }
    };
    for (const RingLoad& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::CoilCase coil = ring_load_case("qms", c);
        coil.phase = c.geo_type[0] == 'p' ? 30.0 : 0.0;
        CoilSteps spread, alone;
        if (both_roads(
                1, [&] { return run_coil(coil); }, spread, alone))
            expect_parts(spread, alone, c.solid);
    }
    for (const int kind : {2, 3}) {
        SCOPED_TRACE(kind == 2 ? "a conductor of bricks"
                               : "a conductor of tetrahedra below prisms");
        CoilSteps spread, alone;
        if (both_roads(
                1, [kind] { return run_eddy_box(kind); }, spread, alone))
            expect_parts(spread, alone, true);
    }
}

namespace {

// The saturable box of 6^3 cubes (eddy_box.h) as code, its iron in the
// tetrahedra or, with prisms, in the prisms above them too; with drive,
// the steps' field intensity that expression of t.
CoilSteps run_saturable_box(bool prisms, const std::string& code = "qms",
                            const std::string& drive = "")
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::string json = voluna_test::saturable_box_json(code);
    if (!drive.empty())
        test_support::replace_once(json, "3e5*(t>0)", drive, "the saturable box's drive");
    std::ofstream(base + ".prbmsh") << voluna_test::saturable_box_prbmsh_text(6, prisms);
    std::ofstream(base + ".json") << json;
    return run_files(base, code);
}

// The refusal of iron in the prisms on both roads, rank 0's, with no spread.
void expect_saturable_prisms_refused(const std::string& code)
{
    CoilSteps refused, refused_alone;
    if (!both_roads(
            1, [&code] { return run_saturable_box(true, code); }, refused, refused_alone))
        return;
    for (const CoilSteps* r : {&refused, &refused_alone}) {
        EXPECT_NE(r->status, 0) << r->out;
        EXPECT_NE(r->out.find("prisms and hexahedra in nonlinear domains"), std::string::npos)
            << r->out;
        EXPECT_EQ(r->out.find(kSpreadNote), std::string::npos) << r->out;
    }
}

} // namespace

// The relaxed fixed-point passes of the time-harmonic eddy currents with a
// core of saturating iron in the tetrahedra below the prisms (the solid
// eddy kernel, each pass's permeability coefficients from rank 0's
// curves): the ranks print rank 0's passes and errors (some 30, settling
// steadily) and give both parts of its flux density. Iron in the prisms
// stays refused on both roads.
TEST(DistributedSolves, EddyCurrentPassesOfSaturableTetrahedraAmongPrismsGiveRankZerosAnswer)
{
    CoilSteps spread, alone;
    if (both_roads(
            1, [] { return run_saturable_box(false); }, spread, alone)) {
        expect_both_ran(spread, alone);
        const std::vector<std::string> passes =
            test_support::lines_starting(alone.out, "nonlinear iteration ");
        EXPECT_GE(passes.size(), 3u) << alone.out;
        EXPECT_EQ(test_support::lines_starting(spread.out, "nonlinear iteration "), passes);
        EXPECT_EQ(test_support::lines_starting(alone.out, "Warning: the nonlinear"),
                  std::vector<std::string>{})
            << alone.out;
        if (spread.flux.size() == 2 && alone.flux.size() == 2) {
            expect_element_note(spread, alone);
            for (int k = 0; k < 2; ++k)
                EXPECT_LT(relative_difference(spread.flux[k], alone.flux[k]), kAgreement)
                    << "part " << k;
        } else {
            ADD_FAILURE() << "two parts each, not " << spread.flux.size() << " and "
                          << alone.flux.size();
        }
    }
    expect_saturable_prisms_refused("qms");
}

// Newton's passes of the magnetostatic vector potential with the same core
// of saturating iron in the tetrahedra below the prisms (the solid vector
// kernel's Newton blocks: the tetrahedra's Newton term, every element's
// residual, each pass's coefficients from rank 0's curves): the ranks
// print rank 0's passes, line searches and residual checks, with one
// analysis, and give its edge values, flux density and energy. Iron in the
// prisms stays refused on both roads.
TEST(DistributedSolves,
     MagnetostaticNewtonPassesOfSaturableTetrahedraAmongPrismsGiveRankZerosAnswer)
{
    CoilSteps spread, alone;
    if (both_roads(
            1, [] { return run_saturable_box(false, "ms"); }, spread, alone)) {
        expect_both_ran(spread, alone);
        for (const char* prefix : {"before linesearch", "after linesearch", " Secant Line Search",
                                   "norm of Ax-b", " Nonlinear solve: "}) {
            SCOPED_TRACE(prefix);
            EXPECT_EQ(test_support::starting_lines_differ(spread.out, alone.out, prefix), "");
        }
        EXPECT_GE(test_support::lines_starting(alone.out, "after linesearch").size(), 3u)
            << alone.out;
        EXPECT_EQ(test_support::lines_starting(alone.out, "Warning: the nonlinear"),
                  std::vector<std::string>{})
            << alone.out;
        if (spread.flux.size() == 1 && alone.flux.size() == 1 &&
            spread.edges.size() == alone.edges.size() && !alone.edges.empty()) {
            expect_element_note(spread, alone);
            EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
            EXPECT_LT(relative_difference(spread.flux[0], alone.flux[0]), kAgreement);
            EXPECT_GT(alone.energy, 0.0);
            EXPECT_NEAR(spread.energy, alone.energy, kAgreement * alone.energy);
        } else {
            ADD_FAILURE() << "one field each, not " << spread.flux.size() << " and "
                          << alone.flux.size();
        }
    }
    expect_saturable_prisms_refused("ms");
}

// The Newton steps of the transient magnetics with the same core of
// saturating iron, conducting, in the tetrahedra below the prisms (the
// solid step kernel's Newton blocks: the tetrahedra's Newton term, every
// element's residual and conductor blocks, each pass's coefficients from
// rank 0's curves), the field switched on after t = 0, or on from t = 0
// (the nonlinear static level first, a unit diagonal on the conductor's
// masked potentials): the ranks print rank 0's passes, line searches,
// predictors and corrections, with one analysis, and give its flux density
// in every record and its edge values. Iron in the prisms stays refused on
// both roads.
TEST(DistributedSolves, NewtonStepsOfSaturableTetrahedraAmongPrismsGiveRankZerosAnswer)
{
    const struct {
        const char* drive;
        bool static_level;
    } cases[] = {{"3e5*(t>0)", false}, {"3e5*(1+10*t)", true}};
    for (const auto& c : cases) {
        const char* drive = c.drive;
        SCOPED_TRACE(drive);
        CoilSteps spread, alone;
        if (!both_roads(
                1, [drive] { return run_saturable_box(false, "qmst", drive); }, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        for (const char* prefix :
             {"iteration ", " Secant Line Search", " Bracketed line search", " predictor",
              " correction after iteration", " Nonlinear stepping: "}) {
            SCOPED_TRACE(prefix);
            EXPECT_EQ(test_support::starting_lines_differ(spread.out, alone.out, prefix), "");
        }
        EXPECT_GE(pass_lines(alone.out, "iteration "), 4) << alone.out;
        EXPECT_EQ(alone.out.find("Warning:"), std::string::npos) << alone.out;
        EXPECT_EQ(alone.out.find(" solve_first_step_nl_equation.") != std::string::npos,
                  c.static_level)
            << alone.out;
        if (expect_spread_records(spread, alone, kAgreement) && alone.flux.size() >= 3 &&
            spread.edges.size() == alone.edges.size()) {
            EXPECT_GT(relative_difference(alone.flux[1], alone.flux.back()), 1e-3);
            EXPECT_LT(relative_difference(spread.edges, alone.edges), kAgreement);
        } else {
            ADD_FAILURE() << "records or edge values missing";
        }
    }
    expect_saturable_prisms_refused("qmst");
}

namespace {

// The eddy-current box of 6^3 cubes of the kind as code ("ms", "qms" or
// "qmst"), its core of mu_r 2 + T and sigma 1e6 (1 + T) in air of mu_r
// 1 + T (each element's value at T = 0 outside a chain).
CoilSteps run_box_in_t(int kind, const std::string& code)
{
    ombrelix_test::TempFolder folder;
    const std::string base = (folder.path() / "Kor").string();
    std::string json = voluna_test::eddy_box_json(code == "qmst");
    if (code == "ms") {
        test_support::replace_once(json, R"("ProblemType": "qms")", R"("ProblemType": "ms")",
                                   "the box");
        test_support::replace_once(json, R"("qms": {)", R"("ms": {)", "the box");
    }
    test_support::replace_once(json, R"("mu_r": 1.0, "sigma": 1e6)",
                               R"("mu_r": {"v_type": "expression", "value": "2+T"},)"
                               R"x( "sigma": {"v_type": "expression", "value": "1e6*(1+T)"})x",
                               "the box");
    test_support::replace_once(json, R"("mu_r": 1.0, "sigma": 0.0)",
                               R"("mu_r": {"v_type": "expression", "value": "1+T"}, "sigma": 0.0)",
                               "the box");
    std::ofstream(base + ".prbmsh") << voluna_test::eddy_box_prbmsh_text(kind, 6);
    std::ofstream(base + ".json") << json;
    return run_files(base, code);
}

// The spread run did not say that rank 0 assembles the whole matrix.
void expect_no_rank_zero_note(const CoilSteps& spread)
{
    EXPECT_EQ(spread.out.find("rank 0 assembles the whole matrix"), std::string::npos)
        << spread.out;
}

} // namespace

// The solid kernels with permeabilities and conductivities in T (rank 0
// packing each element's value as its element matrix evaluates it): the
// box of bricks, and of tetrahedra below prisms, in magnetostatics, in the
// time-harmonic eddy currents and in the transient steps; and the
// saturable box whose air's permeability is in T, in the Newton passes,
// the fixed-point passes and the Newton steps (its linear elements' pass
// coefficients). Every record's flux density agrees with rank 0's road.
TEST(DistributedSolves, MaterialsInTOfPrismsAndHexahedraGiveRankZerosAnswer)
{
    for (const int kind : {2, 3}) {
        for (const char* code : {"ms", "qms", "qmst"}) {
            SCOPED_TRACE(std::string(kind == 2 ? "bricks, " : "tetrahedra below prisms, ") + code);
            CoilSteps spread, alone;
            if (!both_roads(
                    1, [kind, code] { return run_box_in_t(kind, code); }, spread, alone))
                continue;
            expect_both_ran(spread, alone);
            expect_no_rank_zero_note(spread);
            // One field, a phasor's two parts, or the static level and three steps.
            const std::string c = code;
            const std::size_t records = c == "ms" ? 1 : c == "qms" ? 2 : 4;
            EXPECT_EQ(alone.flux.size(), records);
            expect_spread_records(spread, alone, kAgreement);
        }
    }
    for (const char* code : {"ms", "qms", "qmst"}) {
        SCOPED_TRACE(std::string("saturable box, ") + code);
        const auto run = [code] {
            ombrelix_test::TempFolder folder;
            const std::string base = (folder.path() / "Kor").string();
            std::string json = voluna_test::saturable_box_json(code);
            test_support::replace_once(json, R"("mu_r": 1.0)",
                                       R"("mu_r": {"v_type": "expression", "value": "1+T"})",
                                       "the saturable box");
            std::ofstream(base + ".prbmsh") << voluna_test::saturable_box_prbmsh_text(6, false);
            std::ofstream(base + ".json") << json;
            return run_files(base, code);
        };
        CoilSteps spread, alone;
        if (!both_roads(1, run, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        expect_no_rank_zero_note(spread);
        expect_spread_records(spread, alone, kAgreement);
    }
}

// A full, symmetric permeability tensor (mu_r) and a full conductivity
// tensor, whose every entry the element matrices take; the saturable box's
// air's tensor nearer 1 (its nonlinear passes converge as the isotropic
// air's).
constexpr const char* kPermeabilityTensor = "[3.0, 0.5, 0.2, 0.5, 2.0, -0.4, 0.2, -0.4, 4.0]";
constexpr const char* kAirTensor = "[1.5, 0.2, 0.1, 0.2, 1.3, -0.1, 0.1, -0.1, 1.8]";
constexpr const char* kConductivityTensor = "[1e6, 2e5, 0.0, 2e5, 5e5, 1e5, 0.0, 1e5, 2e6]";

// The solid kernels with anisotropic materials (each tensor element
// carrying its reluctivity weights and conductivity diagonal, its
// coefficients the length scale): the box of bricks, and of tetrahedra
// below prisms, its core of both tensors in isotropic air, in
// magnetostatics, the time-harmonic eddy currents and the transient
// steps; and the saturable box, its air anisotropic, in the
// Newton passes, the fixed-point passes and the Newton steps (the tensor
// elements' pass coefficient the length scale). Every record's flux
// density agrees with rank 0's road, which does not say it assembles
// alone.
TEST(DistributedSolves, AnisotropicMaterialsOfPrismsAndHexahedraGiveRankZerosAnswer)
{
    const struct {
        int kind; // the eddy box's (2 bricks, 3 tetrahedra below prisms), 0 the saturable box
        const char* code;
    } cases[] = {{2, "ms"},   {2, "qms"}, {2, "qmst"}, {3, "ms"},  {3, "qms"},
                 {3, "qmst"}, {0, "ms"},  {0, "qms"},  {0, "qmst"}};
    for (const auto& c : cases) {
        const std::string code = c.code;
        const int kind = c.kind;
        SCOPED_TRACE(std::string(kind == 2   ? "bricks, "
                                 : kind == 3 ? "tetrahedra below prisms, "
                                             : "saturable box, ") +
                     code);
        const auto run = [kind, code] {
            ombrelix_test::TempFolder folder;
            const std::string base = (folder.path() / "Kor").string();
            std::string json;
            if (kind == 0) {
                json = voluna_test::saturable_box_json(code);
                test_support::replace_once(json, R"("mu_r": 1.0)",
                                           std::string(R"("mu_r": )") + kAirTensor,
                                           "the saturable box");
                std::ofstream(base + ".prbmsh") << voluna_test::saturable_box_prbmsh_text(6, false);
            } else {
                json = voluna_test::eddy_box_json(code == "qmst");
                if (code == "ms") {
                    test_support::replace_once(json, R"("ProblemType": "qms")",
                                               R"("ProblemType": "ms")", "the box");
                    test_support::replace_once(json, R"("qms": {)", R"("ms": {)", "the box");
                }
                test_support::replace_once(json, R"("mu_r": 1.0, "sigma": 1e6)",
                                           std::string(R"("mu_r": )") + kPermeabilityTensor +
                                               R"(, "sigma": )" + kConductivityTensor,
                                           "the box");
                std::ofstream(base + ".prbmsh") << voluna_test::eddy_box_prbmsh_text(kind, 6);
            }
            std::ofstream(base + ".json") << json;
            return run_files(base, code);
        };
        CoilSteps spread, alone;
        if (!both_roads(1, run, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        expect_no_rank_zero_note(spread);
        expect_spread_records(spread, alone, kAgreement);
    }
}

// The linear e-oriented steps of the ring of prisms (the solid step
// kernel, rank 0 forming the loads at each step's time): a solid ring of
// 1 MS/m (its field's time constant about 1 s) switched onto 2 A, a winding
// of it under a rising current, and the solid ring under a flux density
// across it; three steps of 0.1 s after the static level. Every record's
// flux density agrees with rank 0's road (to 1e-7), and the switched ring's own
// currents make its records differ.
TEST(DistributedSolves, TransientStepsOfPrismsGiveRankZerosAnswer)
{
    const RingLoad cases[] = {
        {"a solid ring switched onto 2 A", "Current", "\"2*(t>0)\"", "expression", "p", "5", true,
         true},
        {"a winding's rising current", "Current", "\"1+10*t\"", "expression", "p", "5", false},
        {"a flux density across a solid ring", "FluxDensity", "[0.01, 0, 0]", "vector const", "d",
         "1", true}};
    for (const RingLoad& c : cases) {
        SCOPED_TRACE(c.name);
        const voluna_test::CoilCase coil = ring_load_case("qmst", c);
        CoilSteps spread, alone;
        if (!both_roads(
                1, [&] { return run_coil(coil); }, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        EXPECT_GE(alone.flux.size(), 3u);
        // The air's gradients are free in the step matrix, left to MUMPS's
        // pivots, so the rounding of the ranks' sums reaches B (3e-10
        // measured on three ranks), as on tetrahedra.
        if (!expect_spread_records(spread, alone, 1e-7))
            continue;
        if (c.settles && alone.flux.size() >= 3) {
            EXPECT_GT(relative_difference(alone.flux[1], alone.flux.back()), 1e-3);
        }
    }
    // The open box of bricks, and of tetrahedra below prisms (the solid
    // step kernel takes the tetrahedra too); its fixed faces' rim edges stay
    // fixed (freed, the gradient of the corner (1, 0, 0) of the tetrahedra's
    // layer was free in the step matrix, and the ranks' records differed
    // from rank 0's by 1e-3 to 1e-2).
    for (const int kind : {2, 3}) {
        SCOPED_TRACE(kind == 2 ? "an open box of bricks"
                               : "an open box of tetrahedra below prisms");
        CoilSteps spread, alone;
        if (!both_roads(
                1, [kind] { return run_eddy_box(kind, true); }, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        EXPECT_EQ(alone.flux.size(), 4u);
        expect_spread_records(spread, alone, 1e-7);
    }
}

// A voltage-driven winding in tetrahedra whose air's layers below and
// above it are prisms (the solid step kernel's winding tetrahedra: their
// circuit row, its coupling to the edges, its flux coupling and resistance
// share; rank 0 loading the voltage at each step's time): the winding in
// air, as a solid ring of its own eddy currents, under a sinusoidal
// voltage, and of saturating iron switched onto 6e4 V (Newton steps: the
// winding's entries join each pass's tangent, their products with the
// unknowns its residual). Every record's flux density and current agree
// with rank 0's road, as do the Newton passes, and the current rises.
TEST(DistributedSolves, VoltageDrivenWindingsAmongPrismsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        bool solid;
        const char* value;
        const char* v_type;
        bool saturable = false;
    } cases[] = {{"a winding in air", false, "1.0", "scalar const"},
                 {"a solid ring", true, "1.0", "scalar const"},
                 {"a sinusoidal voltage", false, "\"sin(2*3.14159265*t)\"", "expression"},
                 {"a winding of saturating iron", false, "6e4", "scalar const", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        voluna_test::CoilCase coil;
        coil.source = "Voltage";
        coil.eddy = c.solid;
        coil.value = c.value;
        coil.v_type = c.v_type;
        coil.steps = 4;
        coil.dt = c.saturable ? 1e-5 : 0.1;
        coil.prism_layers = true;
        const bool saturable = c.saturable;
        if (saturable)
            coil.ring = kSaturatingIron;
        const auto run = [&coil] { return run_coil(coil); };
        CoilSteps spread, alone;
        if (!both_roads(1, run, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        expect_no_rank_zero_note(spread);
        if (!expect_spread_records(spread, alone, kAgreement) ||
            alone.currents.size() != alone.flux.size() ||
            spread.currents.size() != alone.currents.size() || alone.currents.size() < 3) {
            ADD_FAILURE() << "the roads' currents differ in number";
            continue;
        }
        for (std::size_t k = 1; k < alone.currents.size(); ++k)
            EXPECT_NEAR(spread.currents[k], alone.currents[k],
                        kAgreement * std::abs(alone.currents[k]))
                << "record " << k;
        EXPECT_GT(std::abs(alone.currents[1]), 0.0);
        EXPECT_GT(alone.currents[2], alone.currents[1]);
        EXPECT_EQ(pass_lines(spread.out, "iteration "), pass_lines(alone.out, "iteration "));
        if (saturable) {
            EXPECT_GE(pass_lines(alone.out, "iteration "), 2 * coil.steps) << alone.out;
        }
    }
}

// A permanent magnet of 8e5 A/m along z in the ring's tetrahedra (domain
// 1) whose air's layers below and above it are prisms (rank 0 adding the
// magnet's load, the solid kernels loading none): the vector potential,
// the time-harmonic eddy currents and the steps (the lift), the ring
// linear and of saturating iron (the Newton passes, the eddy currents'
// fixed-point passes and the Newton steps, the load in every pass's
// right-hand side), conducting in the eddy currents and the steps. Every
// record's flux density (a phasor's two parts) agrees with
// rank 0's road, which the spread run does not take, as do the passes. A
// magnet in the prisms is refused on both roads.
TEST(DistributedSolves, MagnetsInTetrahedraAmongPrismsGiveRankZerosAnswer)
{
    const struct {
        const char* code;
        bool saturable;
    } cases[] = {{"ms", false}, {"ms", true},    {"qms", false},
                 {"qms", true}, {"qmst", false}, {"qmst", true}};
    for (const auto& c : cases) {
        const bool saturable = c.saturable;
        const std::string code = c.code;
        SCOPED_TRACE(code + (saturable ? ", saturating iron" : ", a linear ring"));
        voluna_test::CoilCase coil;
        coil.code = code;
        coil.source = "PermanentMagnet";
        coil.value = "[0, 0, 8e5]";
        coil.v_type = "vector const";
        coil.geo_type = "d";
        coil.terminals = "1";
        coil.eddy = code != "ms";
        coil.sigma = "1e6";
        coil.dt = 1e-3;
        coil.prism_layers = true;
        if (saturable)
            coil.ring = kSaturatingIron;
        const auto run = [&coil] { return run_coil(coil); };
        CoilSteps spread, alone;
        if (!both_roads(1, run, spread, alone))
            continue;
        expect_both_ran(spread, alone);
        expect_no_rank_zero_note(spread);
        const std::size_t records = code == "ms"    ? 1u
                                    : code == "qms" ? 2u
                                                    : static_cast<std::size_t>(coil.steps + 1);
        EXPECT_EQ(alone.flux.size(), records);
        if (expect_spread_records(spread, alone, kAgreement) && !alone.flux.empty()) {
            EXPECT_TRUE(std::any_of(alone.flux[0].begin(), alone.flux[0].end(),
                                    [](double b) { return b != 0.0; }));
        }
        const char* pass = code == "ms"    ? "after linesearch"
                           : code == "qms" ? "nonlinear iteration "
                                           : "iteration ";
        EXPECT_EQ(pass_lines(spread.out, pass), pass_lines(alone.out, pass));
        if (saturable) {
            EXPECT_GE(pass_lines(alone.out, pass), 2) << alone.out;
        }
    }
    voluna_test::CoilCase prisms;
    prisms.source = "PermanentMagnet";
    prisms.value = "[0, 0, 8e5]";
    prisms.v_type = "vector const";
    prisms.geo_type = "d";
    prisms.terminals = "1";
    prisms.prisms = true;
    CoilSteps spread, alone;
    if (!both_roads(
            1, [&] { return run_coil(prisms); }, spread, alone))
        return;
    for (const CoilSteps* run : {&spread, &alone}) {
        EXPECT_NE(run->status, 0);
        EXPECT_NE(run->out.find("a permanent magnet in a prism or hexahedron: not available"),
                  std::string::npos)
            << run->out;
    }
}

// The ring of prisms, whose section's panel is of quadrilaterals (rank 0's
// road): the check of the panel's current takes the circulation of the
// current solve's edge values round each facet, so a current of 2 A runs
// (the tetrahedra's flux measure skipped these facets, found 0 A and
// refused it), and 1 V draws V / R, R = 2 pi / (sigma h ln 2), its
// terminals oriented by the same flux. Numbered so that prisms run local
// edges against their global ones, the cut's among them, it gives the same
// fields (the power of the unit-current solve once took the edge values
// unsigned, and the cut's coupling its links': 0.065 A and less).
TEST(MagnetostaticCoils, ARingOfPrismsCarriesItsCurrentAndDrawsVOverR)
{
    std::vector<std::vector<double>> along;
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "local edges against global ones"
                              : "local edges along global ones");
        std::vector<std::vector<double>> fields;
        for (const char* source : {"Current", "Voltage"}) {
            SCOPED_TRACE(source);
            voluna_test::CoilCase coil;
            coil.code = "ms";
            coil.source = source;
            coil.value = std::string(source) == "Current" ? "2.0" : "1.0";
            coil.prisms = true;
            coil.reversed = reversed;
            const CoilSteps run = run_coil(coil);
            ASSERT_EQ(run.status, 0)
                << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
            ASSERT_EQ(run.flux.size(), 1u);
            fields.push_back(run.flux[0]);
        }
        expect_voltage_draws_v_over_r(fields[0], fields[1]);
        if (!reversed) {
            along = fields;
            continue;
        }
        // The numbering turns the panel's facets, and with them the sense
        // of the current.
        for (int k = 0; k < 2; ++k) {
            std::vector<double> turned(along[k]);
            for (double& b : turned)
                b = -b;
            EXPECT_LT(std::min(relative_difference(fields[k], along[k]),
                               relative_difference(fields[k], turned)),
                      1e-9);
        }
    }
}

// A magnet in the ring of prisms: the edge assembly forms no load for it
// (and the energy no formula), so the assembly refuses the run (it solved
// without the magnet's load and failed in the energy after).
TEST(MagnetostaticCoils, AMagnetInPrismsIsRefused)
{
    voluna_test::CoilCase coil;
    coil.code = "ms";
    coil.source = "PermanentMagnet";
    coil.value = "[0, 0, 8e5]";
    coil.v_type = "vector const";
    coil.geo_type = "d";
    coil.terminals = "1";
    coil.prisms = true;
    const CoilSteps run = run_coil(coil);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(
        run.out.find("a permanent magnet in a prism or hexahedron: not available in this build"),
        std::string::npos)
        << run.out;
}

// A source's terminals all name its one "dom_id", so a current source of
// two parallel sub-groups finds no conductor for its second: every road
// refuses the run, naming the source.
TEST(DistributedSolves, CoilSourceOfTwoSubGroupsIsRefusedOnEveryRoad)
{
    voluna_test::CoilCase coil;
    coil.terminals = R"([5, 5], "connection_type": 1)";
    coil.steps = 1;
    CoilSteps spread, alone;
    if (!both_roads(
            1, [&] { return run_coil(coil); }, spread, alone))
        return;
    for (const CoilSteps* r : {&spread, &alone}) {
        EXPECT_NE(r->status, 0) << r->out;
        EXPECT_NE(
            r->out.find(
                "coil source ring: sub-group 1 (conductor group -1) matches no conductor domain"),
            std::string::npos)
            << r->out;
    }
}
