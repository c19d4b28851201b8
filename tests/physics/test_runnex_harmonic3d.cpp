// runnex 3d on the sources, fields and losses of the time-harmonic eddy
// currents ("qms" primal) against closed forms: a stranded coil's current
// density (no conductivity) beside the magnetostatic field it makes, the
// phases of sources and of field requests, tables and forces at a
// request's phase, the eddy current density of a plate and of a sphere
// against the loss integrator and the sphere's closed form (also by
// "bemmd", the boundary-element road, with its energy, and J of its t-phi
// form), the losses of coils and their density, the steady loss and
// braking torque of
// conductors moving with the Lorentz term, and the electro-quasistatic
// ("qes") field of a lossy capacitor at the requests' phases. The stranded
// coil, the phased sheets, the coil off the middle, the "bemmd" spheres'
// energies, the plates, the turning cylinder and the capacitor also run
// under `mpirun -n 2` with the one-rank answer.
#include "runnex_runs.h"
#include "vtk_cells.h"

#include "box_mesh.h"
#include "cylinder_mesh.h"
#include "eddy_sphere.h"
#include "moving_bar.h"
#include "replace_once.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;
using voluna_test::condition;
using voluna_test::section;

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kPi = std::numbers::pi;

double table_value(const RunFolder& run, const std::string& name, int entry)
{
    return last_number(read_file(
        run.path() / ("output/table_" + name + "_POST" + std::to_string(entry) + ".txt")));
}

// A bar of layers along x, one cell of `cell` mm along y and two along z;
// layer i is domain i + 1 ("d<i+1>", of material "m<i+1>"), mm.
struct Layer {
    double width; // mm
    double sigma; // S/m
    bool eddy;
};

void write_layers_prbmsh(const RunFolder& run, const std::vector<Layer>& layers, double cell)
{
    std::vector<int> ends;
    for (const Layer& l : layers)
        ends.push_back((ends.empty() ? 0 : ends.back()) +
                       static_cast<int>(std::lround(l.width / cell)));
    voluna_test::write_bar_domains_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), ends.back(), 1, 2, ends.back() * cell, cell,
        2 * cell, [ends](int i, int, int) {
            return static_cast<int>(std::upper_bound(ends.begin(), ends.end(), i) - ends.begin()) +
                   1;
        });
}

std::string layers_json(const char* code, const std::vector<Layer>& layers, double frequency,
                        const std::vector<std::string>& sources,
                        const std::vector<std::string>& conditions)
{
    std::ostringstream json;
    json.precision(17);
    json << R"({"title": "layers", "Unit": "mm", "ProblemType": ")" << code << R"(",)";
    if (frequency > 0.0)
        json << R"( "Frequency": )" << frequency << ",";
    std::string domains, materials;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        std::ostringstream sigma;
        sigma.precision(17);
        sigma << layers[i].sigma;
        domains += (i ? ", " : "") + std::string(R"({"id": )") + id + R"(, "name": "d)" + id +
                   R"(", "materialID": )" + id + R"(, "is_force": false, "is_eddycurrent": )" +
                   (layers[i].eddy ? "true" : "false") + "}";
        materials += (i ? ", " : "") + std::string(R"({"name": "m)") + id + R"(", "id": )" + id +
                     R"(, "mu_r": 1.0, "sigma": )" + sigma.str() + "}";
    }
    json << R"(
  "Domain": {"num": )"
         << layers.size() << R"(, "items": [)" << domains << R"(]},
  "Material": {"num": )"
         << layers.size() << R"(, "items": [)" << materials << R"(]},
  ")" << code
         << R"(": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": )"
         << section(conditions) << R"(,
    "Source": )"
         << section(sources) << "}}";
    return json.str();
}

// A "CurrentDensity" item of J (A/m^2) along z on a domain, of a phase in
// degrees when one is given.
std::string density_item(int domain, double J, const char* phase = nullptr)
{
    std::ostringstream item;
    item.precision(17);
    item << R"({"CurrentDensity": {"name": "j)" << domain << R"(", "value": [0, 0, )" << J
         << R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )" << domain;
    if (phase)
        item << R"(, "phase": )" << phase;
    item << "}}";
    return item.str();
}

// The stranded coil: a sheet of J0 along z (10 mm wide, no conductivity)
// between two 15 mm layers of air, on cells of 1.25 mm, with n x A = 0 on
// both x walls (panels 1, 2) and on the z faces (5, 6); the y faces are
// natural, so the field is the 1-D one: H_y falls linearly from J0 c / 2
// to -J0 c / 2 across the sheet (c its width, the flux between the walls
// 0) and stays in the air, the energy per area of the yz section is mu0 /
// 2 (J0^2 c^2 a / 2 + J0^2 c^3 / 12), a the air's width.
constexpr double kCoilJ = 1e6, kCoilCell = 1.25;
const std::vector<Layer> kCoil = {{15.0, 0.0, false}, {10.0, 0.0, false}, {15.0, 0.0, false}};

std::vector<std::string> coil_walls()
{
    return {condition("Dirichlet", 1), condition("Dirichlet", 2), condition("Dirichlet", 5),
            condition("Dirichlet", 6)};
}

void write_coil(const RunFolder& run, const char* code, const char* phase,
                const std::string& requests)
{
    write_layers_prbmsh(run, kCoil, kCoilCell);
    write_file(run.path() / "output/Kor.json",
               layers_json(code, kCoil, std::string(code) == "qms" ? 50.0 : 0.0,
                           {density_item(2, kCoilJ, phase)}, coil_walls()));
    write_file(run.path() / "output/postprocessing.json", requests);
}

double coil_energy()
{
    const double a = 15e-3, c = 10e-3, area = kCoilCell * 1e-3 * 2 * kCoilCell * 1e-3;
    return kMu0 / 2 * kCoilJ * kCoilJ * (c * c * a / 2 + c * c * c / 12) * area;
}

constexpr const char* kCoilRequests = R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
  "postprocessing_2": {"type": "Field", "Field": {"name": "B_Field"}},
  "postprocessing_3": {"type": "Field", "Field": {"name": "J_Field"}}})";

} // namespace

// The stranded coil in "ms" and in "qms" at 50 Hz (nothing conducts, so
// the harmonic field is the static one at every frequency). ms: the
// closed-form energy within 0.5 % (0.10 % measured: the sheet's linear H
// on first-order elements). qms: the ms field at phase 0 and half its
// energy, the time average of a sinusoid; its J field is J0 in the coil.
// Both solved a zero field and exited 0 ("domain 2 is not a conductor:
// its current density is not loaded"). Two ranks write the one-rank file.
TEST(RunnexHarmonic3d, StrandedCoilDrivesTheMagnetostaticField)
{
    RunFolder ms, qms;
    write_coil(ms, "ms", nullptr, kCoilRequests);
    write_coil(qms, "qms", nullptr, kCoilRequests);
    const Outcome static_run = run_runnex(ms.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(static_run.exit_code, 0) << static_run.out << static_run.err;
    const Outcome harmonic = run_runnex(qms.path(), {"3d", "output/Kor", "qms"});
    ASSERT_EQ(harmonic.exit_code, 0) << harmonic.out << harmonic.err;
    EXPECT_EQ(harmonic.out.find("is not a conductor"), std::string::npos) << harmonic.out;

    const double energy = table_value(ms, "energy", 1);
    EXPECT_NEAR(energy, coil_energy(), 5e-3 * coil_energy());
    // Printed with 7 digits.
    EXPECT_NEAR(table_value(qms, "energy", 1), energy / 2, 1e-6 * energy);
    const Cells b_static = read_cells(ms.path() / "output/Kor_B_Field_POST2_0.vtk", "B_Field");
    const Cells b = read_cells(qms.path() / "output/Kor_B_Field_POST2_0.vtk", "B_Field");
    ASSERT_EQ(b.value.size(), b_static.value.size());
    EXPECT_LT(cells_spread(b, b_static), 1e-6);
    const Cells J = read_cells(qms.path() / "output/Kor_J_Field_POST3_0.vtk", "J_Field");
    for (std::size_t c = 0; c < J.value.size(); ++c) {
        const Vector expected{0.0, 0.0, J.domain[c] == 2 ? kCoilJ : 0.0};
        EXPECT_EQ(J.value[c], expected) << "cell " << c << " of domain " << J.domain[c];
    }

    const std::string vtk = read_file(qms.path() / "output/Kor_B_Field_POST2_0.vtk");
    fs::remove(qms.path() / "output/Kor_B_Field_POST2_0.vtk");
    const Outcome two = run_runnex_ranks(qms.path(), 2, {"3d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(read_file(qms.path() / "output/Kor_B_Field_POST2_0.vtk"), vtk);
}

namespace {

// The slab of the eddy-current example (10 mm of 1e7 S/m, n x A = 0 and
// the potential grounded on x = 0 and the z faces) at the frequency of a
// skin depth of a third of it, beside two stranded sheets of 2.5 mm, 2.5
// mm apart, on cells of 0.3125 mm: the field the sheets drive is complex.
const std::vector<Layer> kSlabSheets = {
    {10.0, 1e7, true}, {2.5, 0.0, false}, {2.5, 0.0, false}, {2.5, 0.0, false}};
constexpr double kSlabCell = 0.3125;

double slab_frequency()
{
    const double delta = 10e-3 / 3.0;
    return 2.0 / (2.0 * kPi * kMu0 * 1e7 * delta * delta);
}

std::vector<std::string> slab_conditions()
{
    return {condition("Dirichlet", 1), condition("Dirichlet", 5), condition("Dirichlet", 6),
            condition("floating", 5), condition("floating", 6)};
}

using Values = std::vector<std::complex<double>>;

// The saved edge values (vector potential) of the slab beside its sheets
// driven by the sources, alone or on ranks.
Values slab_run(const RunFolder& run, const std::vector<std::string>& sources, int ranks = 1)
{
    write_layers_prbmsh(run, kSlabSheets, kSlabCell);
    write_file(run.path() / "output/Kor.json",
               layers_json("qms", kSlabSheets, slab_frequency(), sources, slab_conditions()));
    const std::vector<std::string> args{"--quiet", "3d", "output/Kor", "qms"};
    const Outcome o =
        ranks == 1 ? run_runnex(run.path(), args) : run_runnex_ranks(run.path(), ranks, args, 300);
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    return korres_section(read_file(run.path() / "output/Kor0.korres"), "EDGE_COMPLEX");
}

// s a + b, entry by entry (b empty: none).
Values combined(std::complex<double> s, const Values& a, const Values& b = {})
{
    Values out(a.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = s * a[i] + (i < b.size() ? b[i] : 0.0);
    return out;
}

} // namespace

// A "CurrentDensity" of phase p is the phasor J e^(j p): the near sheet at
// 90 degrees drives j times its field at 0 (the saved vector potential
// within its printed digits; the phase was dropped, so both runs saved the
// same values), and the two sheets at 0 and 90 degrees the sum of their
// fields alone, on one rank and on two.
TEST(RunnexHarmonic3d, PhaseOfACurrentDensityTurnsItsField)
{
    RunFolder near0, near90, far90, both, both_ranks;
    const Values a = slab_run(near0, {density_item(2, 1e6, "0")});
    const Values b = slab_run(near90, {density_item(2, 1e6, "90")});
    const Values c = slab_run(far90, {density_item(4, 1e6, "90")});
    const std::vector<std::string> pair = {density_item(2, 1e6, "0"), density_item(4, 1e6, "90")};
    const Values sum = slab_run(both, pair);
    const Values shared = slab_run(both_ranks, pair, 2);
    ASSERT_FALSE(a.empty());
    for (const Values* v : {&b, &c, &sum, &shared})
        ASSERT_EQ(v->size(), a.size());
    // 9 printed digits.
    EXPECT_LT(relative_spread(combined({0.0, 1.0}, a), b), 1e-8);
    EXPECT_GT(relative_spread(a, b), 1.0);
    EXPECT_LT(relative_spread(sum, combined(1.0, a, c)), 1e-8);
    EXPECT_LT(relative_spread(sum, shared), 1e-8);
}

namespace {

constexpr const char* kPhasedRequests = R"({
  "postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}},
  "postprocessing_2": {"type": "Field", "phase": 90, "Field": {"name": "B_Field"}},
  "postprocessing_3": {"type": "Field", "Field": {"name": "B_Field", "phase": 90}},
  "postprocessing_4": {"type": "Field", "phase": -90, "Field": {"name": "B_Field"}},
  "postprocessing_5": {"type": "Field", "phase": 90, "Field": {"name": "B_Field", "phase": 45}}})";

} // namespace

// A field request's "phase" theta, beside "type" (where the reference puts
// it) or in the quantity object, asks for the field at omega t = theta.
// The stranded coil at 90 degrees carries J0 cos(omega t + 90 degrees):
// -J0 at omega t = 90 degrees, so the field there is minus the static one,
// +J0 and the static field at -90 degrees, none at 0. (Beside "type" the
// phase was not read; inside, 90 degrees gave the field at -90.) Two
// different phases in one entry are refused, that entry writing nothing.
TEST(RunnexHarmonic3d, FieldRequestsTakeTheirPhaseAsOmegaT)
{
    RunFolder ms, qms;
    write_coil(ms, "ms", nullptr,
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
    write_coil(qms, "qms", "90", kPhasedRequests);
    ASSERT_EQ(run_runnex(ms.path(), {"3d", "output/Kor", "ms"}).exit_code, 0);
    const Outcome o = run_runnex(qms.path(), {"3d", "output/Kor", "qms"});
    EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
    EXPECT_NE((o.out + o.err)
                  .find(R"(postprocessing.json: "postprocessing_5" gives "phase" 90 beside "type")"
                        R"( and 45 in "Field")"),
              std::string::npos)
        << o.out << o.err;
    EXPECT_FALSE(fs::exists(qms.path() / "output/Kor_B_Field_POST5_0.vtk"));
    const Cells b_static = read_cells(ms.path() / "output/Kor_B_Field_POST1_0.vtk", "B_Field");
    struct Case {
        int entry;
        double sign; // of the static field
    };
    for (const Case c : {Case{1, 0.0}, Case{2, -1.0}, Case{3, -1.0}, Case{4, 1.0}}) {
        SCOPED_TRACE(testing::Message() << "postprocessing_" << c.entry);
        const Cells b = read_cells(
            qms.path() / ("output/Kor_B_Field_POST" + std::to_string(c.entry) + "_0.vtk"),
            "B_Field");
        ASSERT_EQ(b.value.size(), b_static.value.size());
        EXPECT_LT(cells_spread(b, b_static, c.sign), 1e-6);
    }
}

namespace {

// The coil off the bar's middle: the sheet of J0 along z (10 mm wide, the
// force domain) with 10 mm of air left of it and 20 mm right, on the coil's
// cells and walls, at the phase p = 30 degrees and the frequencies 50 and
// 500 Hz (parameter 7; nothing conducts, so both carry the static field
// times e^(jp)). Statically B_y = -alpha left of the sheet, rising by mu0
// J0 across it, alpha = mu0 J0 c (2 w - x1 - x2) / (2 w) (c the sheet's
// width, w the bar's: no flux between the walls), and the sheet feels
// -J0 V mean(B_y) along x.
const std::vector<Layer> kOffsetCoil = {{10.0, 0.0, false}, {10.0, 0.0, false}, {20.0, 0.0, false}};
constexpr double kOffsetPhase = 30.0;                                  // degrees
constexpr double kOffsetFrom = 10e-3, kOffsetTo = 20e-3, kBar = 40e-3; // m

// The static B_y (T) at x (m).
double offset_coil_field(double x)
{
    const double c = kOffsetTo - kOffsetFrom;
    const double alpha = kMu0 * kCoilJ * c * (2 * kBar - kOffsetFrom - kOffsetTo) / (2 * kBar);
    return -alpha + kMu0 * kCoilJ * std::clamp(x - kOffsetFrom, 0.0, c);
}

double offset_coil_force()
{
    const double volume = (kOffsetTo - kOffsetFrom) * kCoilCell * 1e-3 * 2 * kCoilCell * 1e-3;
    return -kCoilJ * volume * (offset_coil_field(kOffsetFrom) + offset_coil_field(kOffsetTo)) / 2;
}

// The static energy, the integral of B_y^2 / (2 mu0): constant in the air,
// linear across the sheet.
double offset_coil_energy()
{
    const double left = offset_coil_field(0.0), right = offset_coil_field(kBar);
    const double area = kCoilCell * 1e-3 * 2 * kCoilCell * 1e-3;
    const double sheet =
        (kOffsetTo - kOffsetFrom) * (left * left + left * right + right * right) / 3;
    return area / (2 * kMu0) *
           (left * left * kOffsetFrom + right * right * (kBar - kOffsetTo) + sheet);
}

// The coil's problem: "qms" at the sweep's frequencies with requests at
// the phase theta (a table of the energy and the force over the frequency,
// the field after it and the force alone), or "ms" with its field.
void write_offset_coil(const RunFolder& run, const char* code, double theta = 0.0)
{
    const bool harmonic = std::string(code) == "qms";
    write_layers_prbmsh(run, kOffsetCoil, kCoilCell);
    std::string json =
        layers_json(code, kOffsetCoil, harmonic ? 50.0 : 0.0,
                    {density_item(2, kCoilJ, harmonic ? "30" : nullptr)}, coil_walls());
    test_support::replace_once(json, R"("name": "d2", "materialID": 2, "is_force": false)",
                               R"("name": "d2", "materialID": 2, "is_force": true)",
                               "the sheet's domain");
    if (!harmonic) {
        write_file(run.path() / "output/Kor.json", json);
        write_file(run.path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
        return;
    }
    test_support::replace_once(json, R"("Frequency": 50,)",
                               R"("Parametric": {"num": 1, "items": [{"name": "f", "id": 7,)"
                               R"( "range": [50, 500], "num_samples": 2,)"
                               R"( "sampling_type": "equal-spaced"}]},)",
                               "the coil's frequency");
    test_support::replace_once(json, R"("Solver": {"type": "direct"})",
                               R"("Solver": {"type": "direct", "Frequency": {"param": 7}})",
                               "the coil's solver");
    write_file(run.path() / "output/Kor.json", json);
    write_file(run.path() / "output/postprocessing.json",
               requests_at_phase(theta, {{"Table", table_quantity(7, {"energy", "Force"})},
                                         {"Field", R"({"name": "B_Field"})"},
                                         {"GlobalQuantity", R"({"name": "Force"})"}}));
}

// The energy of the cells' field, sum |B|^2 V / (2 mu0) (cells in mm^3).
double cells_energy(const Cells& b)
{
    double w = 0.0;
    for (std::size_t c = 0; c < b.value.size(); ++c)
        w += norm2(b.value[c]) * b.volume[c] * 1e-9 / (2 * kMu0);
    return w;
}

} // namespace

// A "Table" and a "GlobalQuantity" at the request's phase theta show the
// coil's field at omega t = theta: the sheet's force F cos^2(theta + p), in
// the table and alone (the virtual work of the first-order field is the
// closed form's within 1e-5: 7 digits measured), and the energy its time
// average at every theta, half the "ms" field's (the files' 7 digits),
// which is the closed form's within 0.5 % (the sheet's linear field on
// first-order elements; in the air 4 mm off the sheet the field is the
// closed form's within 1e-4). The field asked after the table is the "ms"
// field times cos(theta + p). Before, the force alone stood at omega t = 0
// (cos^2 30 degrees at every theta), and the table turned the solutions for
// good, so that the field after it stood at 2 theta. Alone and on two
// ranks, which write the one-rank files.
TEST(RunnexHarmonic3d, TablesAndForcesAtAPhaseShowThatInstant)
{
    RunFolder ms;
    write_offset_coil(ms, "ms");
    const Outcome static_run = run_runnex(ms.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(static_run.exit_code, 0) << static_run.out << static_run.err;
    const Cells b_static = read_cells(ms.path() / "output/Kor_B_Field_POST1_0.vtk", "B_Field");
    ASSERT_FALSE(b_static.value.empty());
    const double peak = std::fabs(offset_coil_field(0.0));
    for (std::size_t c = 0; c < b_static.value.size(); ++c) {
        const double x = b_static.centre[c][0] * 1e-3;
        if (x < kOffsetFrom - 4e-3 || x > kOffsetTo + 4e-3) {
            EXPECT_NEAR(b_static.value[c][1], offset_coil_field(x), 1e-4 * peak) << "cell " << c;
        }
    }
    const double energy = cells_energy(b_static) / 2;
    EXPECT_NEAR(energy, offset_coil_energy() / 2, 5e-3 * offset_coil_energy() / 2);

    for (const double theta : {0.0, 90.0, 30.0}) {
        SCOPED_TRACE(testing::Message() << "phase " << theta);
        const double turn = std::cos((theta + kOffsetPhase) * kPi / 180.0);
        RunFolder one, two;
        write_offset_coil(one, "qms", theta);
        write_offset_coil(two, "qms", theta);
        const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "qms"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        const Outcome shared = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "qms"}, 300);
        ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
        for (const char* file :
             {"table_f_energy_Force.txt", "Kor_B_Field_POST2_0.vtk", "table_Force_POST3.txt"})
            EXPECT_EQ(read_file(two.path() / "output" / file),
                      read_file(one.path() / "output" / file))
                << file;

        const Cells b = read_cells(one.path() / "output/Kor_B_Field_POST2_0.vtk", "B_Field");
        ASSERT_EQ(b.value.size(), b_static.value.size());
        // The two files' 6 digits.
        EXPECT_LT(cells_spread(b, b_static, turn), 2e-6);
        const double force = offset_coil_force() * turn * turn;
        const std::vector<std::vector<double>> rows =
            table_rows(one.path() / "output/table_f_energy_Force.txt");
        ASSERT_EQ(rows.size(), 2u);
        for (const std::vector<double>& row : rows) {
            ASSERT_EQ(row.size(), 3u);
            SCOPED_TRACE(testing::Message() << "f = " << row[0] << " Hz");
            EXPECT_NEAR(row[1], energy, 1e-6 * energy);
            EXPECT_NEAR(row[2], force, 1e-5 * offset_coil_force());
        }
        const std::vector<std::vector<double>> alone_force =
            table_rows(one.path() / "output/table_Force_POST3.txt");
        ASSERT_EQ(alone_force.size(), 1u);
        ASSERT_EQ(alone_force[0].size(), 3u);
        EXPECT_NEAR(alone_force[0][0], force, 1e-5 * offset_coil_force());
    }
}

namespace {

// A conductor (domain 2) of 3.5e7 S/m in air (domain 1), both in a
// uniform field H0 = 1 kA/m along z (a field-intensity source on each), at
// f: the eddy-current problem of a mesh in mm with its conditions.
std::string conductor_in_field_json(double f, const std::vector<std::string>& conditions)
{
    std::ostringstream json;
    json.precision(17);
    const auto field = [](int domain) {
        return R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, 1000.0], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    json << R"({"title": "conductor", "Unit": "mm", "ProblemType": "qms", "Frequency": )" << f
         << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "metal", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "aluminium", "id": 2, "mu_r": 1.0, "sigma": 3.5e7}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": )"
         << section(conditions) << R"(,
    "Source": )"
         << section({field(1), field(2)}) << "}}";
    return json.str();
}

constexpr double kConductorSigma = 3.5e7, kFieldH0 = 1000.0;

// The conductor's loss and its J field at omega t = 0 and 90 degrees.
constexpr const char* kCurrentRequests = R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [3]},
  "postprocessing_2": {"type": "Field", "Field": {"name": "J_Field"}},
  "postprocessing_3": {"type": "Field", "phase": 90, "Field": {"name": "J_Field"}}})";

// 1/2 the integral of (|J(0)|^2 + |J(90 degrees)|^2) / sigma over the
// conductor's cells of the two J files, by their centre values (W); the
// cells' volumes in mesh units, cubic_metres each.
double cells_loss(const RunFolder& run, double sigma = kConductorSigma, double cubic_metres = 1e-9)
{
    const Cells J0 = read_cells(run.path() / "output/Kor_J_Field_POST2_0.vtk", "J_Field");
    const Cells J90 = read_cells(run.path() / "output/Kor_J_Field_POST3_0.vtk", "J_Field");
    double loss = 0.0;
    for (std::size_t c = 0; c < J0.value.size() && c < J90.value.size(); ++c)
        if (J0.domain[c] == 2)
            loss += 0.5 * (norm2(J0.value[c]) + norm2(J90.value[c])) / sigma * J0.volume[c] *
                    cubic_metres;
    return loss;
}

// The RMS of J - k (-y, x, 0) over the conductor's cells (centres in mesh
// units of `metres` each), relative to that of k (-y, x, 0): the low-
// frequency eddy currents sigma omega B0 x r / 2 of B0 along z, k = sigma
// omega B0 / 2.
double rotating_current_error(const Cells& J, double k, double metres)
{
    double error = 0.0, norm = 0.0;
    for (std::size_t c = 0; c < J.value.size(); ++c) {
        if (J.domain[c] != 2)
            continue;
        const Vector exact{-k * J.centre[c][1] * metres, k * J.centre[c][0] * metres, 0.0};
        const Vector d{J.value[c][0] - exact[0], J.value[c][1] - exact[1],
                       J.value[c][2] - exact[2]};
        error += norm2(d) * J.volume[c];
        norm += norm2(exact) * J.volume[c];
    }
    EXPECT_GT(norm, 0.0);
    return norm > 0.0 ? std::sqrt(error / norm) : 1.0;
}

// A plate 20 mm thick with a hole of 20 x 20 mm off its centre (domain 2)
// in a box of n cubes of 10 mm (domain 1), its sides `margin` cubes in
// from the box's.
void write_holed_plate(const RunFolder& run, int n, int margin)
{
    const int mid = n / 2;
    voluna_test::write_box_domains_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), n, 10.0 * n, [=](int i, int j, int k) {
            const bool plate = i >= margin && i < n - margin && j >= margin && j < n - margin &&
                               k >= mid - 1 && k < mid + 1;
            const bool hole = i >= margin + 1 && i < margin + 3 && j >= mid - 1 && j < mid + 1;
            return plate && !hole ? 2 : 1;
        });
}

// Runs code on the plate problem of run, of sigma (its cells of
// cubic_metres each): the J field's loss, 1/2 int |J|^2 / sigma of its
// centre values, is "Total_OhmLoss" within 3 % and not above it (a
// first-order field is linear in a tetrahedron: its centre value's square
// falls short of its mean square). Two ranks write the one-rank J field
// and loss.
void expect_plate_loss(const RunFolder& run, const char* code, double sigma, double cubic_metres)
{
    write_file(run.path() / "output/postprocessing.json", kCurrentRequests);
    const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", code};
    const Outcome o = run_runnex(run.path(), args);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double loss = table_value(run, "Total_OhmLoss", 1);
    ASSERT_GT(loss, 0.0);
    const double cells = cells_loss(run, sigma, cubic_metres);
    EXPECT_LE(cells, loss * (1.0 + 1e-6)); // the table's 7 digits
    EXPECT_GT(cells, 0.97 * loss);

    const fs::path field = run.path() / "output/Kor_J_Field_POST3_0.vtk";
    const Cells alone = read_cells(field, "J_Field");
    fs::remove(field);
    fs::remove(run.path() / "output/table_Total_OhmLoss_POST1.txt");
    const Outcome two = run_runnex_ranks(run.path(), 2, args, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_LT(cells_spread(read_cells(field, "J_Field"), alone), 1e-6);
    EXPECT_EQ(table_value(run, "Total_OhmLoss", 1), loss);
}

} // namespace

// A plate of 80 x 80 x 20 mm with a hole of 20 x 20 mm off its centre, in a
// 140 mm box of cubes of 10 mm, in the uniform field H0 along z at 50 Hz:
// the eddy currents meet the plate's edges and the hole's, where the
// charges' potential gradient (the a-v form's grad v) turns them. The J
// field's loss, 1/2 int |J|^2 / sigma of its centre values, is the loss
// integrator's within 3 % and not above it (a first-order field is linear
// in a tetrahedron: its centre value's square falls short of its mean
// square; 1.6 % measured). The field of the vector potential alone gave
// tens of times the loss. Two ranks write the one-rank J field and loss.
TEST(RunnexHarmonic3d, EddyCurrentDensityLosesWhatTheLossIntegratorCounts)
{
    RunFolder run;
    write_holed_plate(run, 14, 3);
    write_file(run.path() / "output/Kor.json", conductor_in_field_json(50.0, {}));
    expect_plate_loss(run, "qms", kConductorSigma, 1e-9);
}

// The eighth of the conducting sphere (radius a = 10 mm, of the Voluna
// tests' data) in H0 along z at 10 Hz, a skin depth of 2.7 a: at low
// frequency E = -j omega B0 x r / 2 (tangential to the sphere, so no
// charge gathers), J = -j omega sigma B0 (-y, x, 0) / 2, which at omega t
// = 90 degrees is omega sigma B0 (-y, x, 0) / 2. The J field there within 1
// % RMS (0.09 % measured; the vector potential's field alone was 5.6
// times off), and its loss the loss integrator's within 1 %.
TEST(RunnexHarmonic3d, SphereCarriesTheClosedFormEddyCurrents)
{
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "conducting_sphere.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(
        run.path() / "output/Kor.json",
        conductor_in_field_json(10.0, {condition("Dirichlet", 1), condition("floating", 1)}));
    write_file(run.path() / "output/postprocessing.json", kCurrentRequests);
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "qms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double k = 2.0 * kPi * 10.0 * kConductorSigma * kMu0 * kFieldH0 / 2.0;
    const Cells J = read_cells(run.path() / "output/Kor_J_Field_POST3_0.vtk", "J_Field");
    EXPECT_LT(rotating_current_error(J, k, 1e-3), 0.01);
    const double loss = table_value(run, "Total_OhmLoss", 1);
    EXPECT_NEAR(cells_loss(run), loss, 0.01 * loss);
}

namespace {

// The conductor in H0 along z at 50 Hz by "bemmd" (the a-v form, "primal"):
// the open space outside the mesh through boundary elements on the sides
// `open` (mesh in metres, coordinates in mm), with the conductor's
// conductivity sigma.
std::string bemmd_conductor_json(double sigma, const std::vector<int>& open)
{
    std::vector<std::string> sides;
    for (const int side : open)
        sides.push_back(R"({"bem": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                        R"(, "name": "open"}})");
    std::string json = conductor_in_field_json(50.0, sides);
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{R"("Unit": "mm", "ProblemType": "qms")",
                                              R"("Unit": "m", "ProblemType": "bemmd")"},
          {R"("qms": {"Problem Description": {"Formulation": "primal",)",
           R"("bemmd": {"Problem Description": {"Formulation": "primal", "Method": "fem_bem",)"},
          {"3.5e7}", std::to_string(sigma) + "}"}})
        test_support::replace_once(json, from, to, "the conductor's problem");
    return json;
}

} // namespace

// "bemmd" in the a-v form solves the eddy-current unknowns of "qms" (a, and
// the time integral v of the scalar potential in the conductors), so E =
// -j omega (a + grad v): the plate with the hole off its centre of the test
// above, 60 x 60 x 20 mm with a hole of 20 x 20 mm in a 100 mm box of cubes
// of 10 mm whose six sides are the open boundary. The J field's loss is
// "Total_OhmLoss" within 3 % and not above it (2.1 % below measured, the
// centre rule; the field of a alone loses 33 times as much). The solve's
// loss lacked omega^2 (1.86e-7 W where the J field loses 0.018 W at that
// phase) and "Total_OhmLoss" was refused for problem type 13 (exit 6).
// Two ranks write the one-rank J field and loss.
TEST(RunnexHarmonic3d, BoundaryElementEddyCurrentsLoseWhatTheLossIntegratorCounts)
{
    RunFolder run;
    write_holed_plate(run, 10, 2);
    write_file(run.path() / "output/Kor.json",
               bemmd_conductor_json(kConductorSigma, {1, 2, 3, 4, 5, 6}));
    expect_plate_loss(run, "bemmd", kConductorSigma, 1.0);
}

// The whole conducting sphere (a = 10 mm, of the Voluna tests' data, in
// its air shell to 12 mm whose surface is the open boundary) of 1e6 S/m by
// "bemmd" (a-v) at 50 Hz, a skin depth of 7 a: J = sigma omega B0 (-y, x,
// 0) / 2 at omega t = 90 degrees within 1 % RMS, the J field's loss
// "Total_OhmLoss" within 1 %, and that the low-frequency closed form pi
// sigma omega^2 B0^2 a^5 / 15 within 3 % (the faceted sphere is a little
// smaller).
TEST(RunnexHarmonic3d, BoundaryElementSphereCarriesTheClosedFormEddyCurrents)
{
    constexpr double sigma = 1e6, a = 0.01;
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "permeable_sphere_whole.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", bemmd_conductor_json(sigma, {2}));
    write_file(run.path() / "output/postprocessing.json", kCurrentRequests);
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "bemmd"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double omega = 2.0 * kPi * 50.0, B0 = kMu0 * kFieldH0;
    const Cells J = read_cells(run.path() / "output/Kor_J_Field_POST3_0.vtk", "J_Field");
    EXPECT_LT(rotating_current_error(J, sigma * omega * B0 / 2.0, 1.0), 0.01);
    const double loss = table_value(run, "Total_OhmLoss", 1);
    EXPECT_NEAR(cells_loss(run, sigma, 1.0), loss, 0.01 * loss);
    const double closed = kPi * sigma * omega * omega * B0 * B0 * std::pow(a, 5) / 15.0;
    EXPECT_NEAR(loss, closed, 0.03 * closed);
}

namespace {

// The energy of a harmonic field: its time average at every phase, asked
// with none and at 90 degrees, and the field at 0 and 90 degrees.
constexpr const char* kEnergyRequests = R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
  "postprocessing_2": {"type": "GlobalQuantity", "phase": 90, "GlobalQuantity": {"name": "energy"}},
  "postprocessing_3": {"type": "Field", "Field": {"name": "B_Field"}},
  "postprocessing_4": {"type": "Field", "phase": 90, "Field": {"name": "B_Field"}}})";

} // namespace

// "bemmd" answers "energy" as "qms" does, the time average of the harmonic
// field's energy: in the a-v form the whole sphere of the test above (1e6
// S/m, a skin depth of 7 a), in the t-phi form the eighth of the sphere of
// the Voluna tests (3.5e7 S/m) in its air shell at 1 Hz (8.5 a), both
// with the open boundary outside the mesh. At these depths the field in
// the mesh is the applied B0 = mu0 H0: the energy is B0^2 V / (4 mu0) of
// the mesh's volume V within 1e-3 (3e-6 and 2e-5 measured), the same at 90
// degrees, and the mean of its field files' cell energies at 0 and 90
// degrees (their 6 digits). The request stopped with "Invalid problem
// type: 13" (exit 6), and the t-phi field files lacked the applied field
// (2e-9 T at 0 degrees). Rank 0 evaluates; two ranks write its table.
TEST(RunnexHarmonic3d, BoundaryElementEnergyIsTheTimeAverage)
{
    struct Case {
        const char* name;
        const char* mesh;
        std::string json;
        double cubic_metres; // of a cell volume unit
    };
    const Case cases[] = {
        {"a-v", "permeable_sphere_whole.prbmsh", bemmd_conductor_json(1e6, {2}), 1.0},
        {"t-phi", "eddy_sphere_shell.prbmsh", voluna_test::conducting_sphere_bemmd_json(1.0),
         1e-9}};
    const double B0 = kMu0 * kFieldH0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        fs::copy_file(fs::path(VOLUNA_TEST_DATA) / c.mesh, run.path() / "output/Kor.prbmsh");
        write_file(run.path() / "output/Kor.json", c.json);
        write_file(run.path() / "output/postprocessing.json", kEnergyRequests);
        const std::vector<std::string> args = {"--quiet", "3d", "output/Kor", "bemmd"};
        const Outcome o = run_runnex(run.path(), args);
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const double energy = table_value(run, "energy", 1);
        EXPECT_EQ(table_value(run, "energy", 2), energy);
        const Cells at_0 = read_cells(run.path() / "output/Kor_B_Field_POST3_0.vtk", "B_Field");
        const Cells at_90 = read_cells(run.path() / "output/Kor_B_Field_POST4_0.vtk", "B_Field");
        double volume = 0.0, cells = 0.0;
        for (std::size_t k = 0; k < at_0.value.size() && k < at_90.value.size(); ++k) {
            volume += at_0.volume[k] * c.cubic_metres;
            cells += (norm2(at_0.value[k]) + norm2(at_90.value[k])) / 2 * at_0.volume[k] *
                     c.cubic_metres / (2 * kMu0);
        }
        const double closed = B0 * B0 * volume / (4 * kMu0);
        EXPECT_NEAR(energy, closed, 1e-3 * closed);
        EXPECT_NEAR(energy, cells, 1e-5 * energy);

        const std::string table = read_file(run.path() / "output/table_energy_POST1.txt");
        fs::remove(run.path() / "output/table_energy_POST1.txt");
        const Outcome two = run_runnex_ranks(run.path(), 2, args, 300);
        ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
        EXPECT_EQ(read_file(run.path() / "output/table_energy_POST1.txt"), table);
    }
}

// The sphere of the test above by "bemmd" in the t-phi form ("dual"): its
// J = curl T at omega t = 90 degrees is sigma omega B0 (-y, x, 0) / 2
// within 5 % RMS (3.7 % measured: the centre values of the lowest-order
// t-phi field, against 1 % for a-v), and the two J files lose pi sigma
// omega^2 B0^2 a^5 / 15 within 4 % (2.8 % below measured). J was refused
// ("not available in this build"). Two ranks write the one-rank J files.
TEST(RunnexHarmonic3d, BoundaryElementTPhiSphereCarriesTheClosedFormEddyCurrents)
{
    constexpr double sigma = 1e6, a = 0.01;
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "permeable_sphere_whole.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    std::string json = bemmd_conductor_json(sigma, {2});
    test_support::replace_once(json, R"("Formulation": "primal")", R"("Formulation": "dual")",
                               "the sphere's problem");
    write_file(run.path() / "output/Kor.json", json);
    write_file(run.path() / "output/postprocessing.json", R"({
  "postprocessing_2": {"type": "Field", "Field": {"name": "J_Field"}},
  "postprocessing_3": {"type": "Field", "phase": 90, "Field": {"name": "J_Field"}}})");
    const std::vector<std::string> args{"--quiet", "3d", "output/Kor", "bemmd"};
    const Outcome o = run_runnex(run.path(), args);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double omega = 2.0 * kPi * 50.0, B0 = kMu0 * kFieldH0;
    const fs::path at_90 = run.path() / "output/Kor_J_Field_POST3_0.vtk";
    const Cells J = read_cells(at_90, "J_Field");
    EXPECT_LT(rotating_current_error(J, sigma * omega * B0 / 2.0, 1.0), 0.05);
    const double closed = kPi * sigma * omega * omega * B0 * B0 * std::pow(a, 5) / 15.0;
    EXPECT_NEAR(cells_loss(run, sigma, 1.0), closed, 0.04 * closed);

    const std::string alone = read_file(at_90);
    fs::remove(at_90);
    const Outcome two = run_runnex_ranks(run.path(), 2, args, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(read_file(at_90), alone);
}

// The slab beside one sheet of J0 = 1 A/mm^2, a coil of 1e6 S/m (not an
// eddy-current domain) or of none. The coil's loss J0^2 V / sigma at phase
// 0 and none at 90 degrees (its two "losses" lines; they said 0), their
// mean its total 1/2 J0^2 V / sigma; the whole model's total is the
// slab's and the coil's, its lines' means. Without conductivity the coil
// loses nothing, and the slab what it lost beside the conducting coil.
TEST(RunnexHarmonic3d, CoilLossLinesAgreeWithTheTotal)
{
    constexpr double kJ = 1e6, kSigma = 1e6;
    const double volume = 2.5e-3 * kSlabCell * 1e-3 * 2 * kSlabCell * 1e-3;
    const std::string requests = R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
  "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [2]},
  "postprocessing_3": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [3]}})";
    double slab_loss = 0.0;
    for (const double sigma : {kSigma, 0.0}) {
        SCOPED_TRACE(testing::Message() << "coil of " << sigma << " S/m");
        const std::vector<Layer> layers = {{10.0, 1e7, true}, {2.5, sigma, false}};
        RunFolder run;
        write_layers_prbmsh(run, layers, kSlabCell);
        write_file(
            run.path() / "output/Kor.json",
            layers_json("qms", layers, slab_frequency(), {density_item(2, kJ)}, slab_conditions()));
        write_file(run.path() / "output/postprocessing.json", requests);
        const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "qms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const double coil = sigma > 0.0 ? kJ * kJ * volume / sigma : 0.0;
        // Each request prints both phases' lines of both domains.
        const std::vector<double> coil_lines = printed_after(o.out, "d2 m2: losses = ");
        const std::vector<double> slab_lines = printed_after(o.out, "d1 m1: losses = ");
        ASSERT_EQ(coil_lines.size(), 6u) << o.out;
        ASSERT_EQ(slab_lines.size(), 6u) << o.out;
        EXPECT_NEAR(coil_lines[0], coil, 1e-6 * kJ * kJ * volume / kSigma);
        EXPECT_NEAR(coil_lines[1], 0.0, 1e-12 * kJ * kJ * volume / kSigma);
        const double slab = (slab_lines[0] + slab_lines[1]) / 2;
        // The tables' 7 digits.
        EXPECT_NEAR(table_value(run, "Total_OhmLoss", 2), slab, 1e-6 * slab);
        EXPECT_NEAR(table_value(run, "Total_OhmLoss", 3), coil / 2, 1e-6 * (slab + coil));
        EXPECT_NEAR(table_value(run, "Total_OhmLoss", 1), slab + coil / 2, 1e-6 * (slab + coil));
        if (sigma == 0.0) {
            EXPECT_NEAR(slab, slab_loss, 1e-6 * slab);
        }
        slab_loss = slab;
    }
}

// The ohmic loss density of a harmonic field is its time average: over the
// eighth sphere at a skin depth of a third of its radius, the integral of
// its point values (linear in each cell) is the total loss within 3 % (1.2
// % measured, the points' means over their cells: it was twice the total),
// and in a coil of 1e6 S/m carrying J0 (the stranded coil given a
// conductivity) it is J0^2 / (2 sigma) at every point.
TEST(RunnexHarmonic3d, OhmicLossDensityIsTheTimeAverage)
{
    const std::string requests = R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [3]},
  "postprocessing_2": {"type": "Field", "Field": {"name": "Ohmic_Loss"}}})";
    RunFolder sphere, coil;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "conducting_sphere.prbmsh",
                  sphere.path() / "output/Kor.prbmsh");
    const double delta = 10e-3 / 3.0;
    write_file(sphere.path() / "output/Kor.json",
               conductor_in_field_json(2.0 / (2.0 * kPi * kMu0 * kConductorSigma * delta * delta),
                                       {condition("Dirichlet", 1), condition("floating", 1)}));
    write_file(sphere.path() / "output/postprocessing.json", requests);
    const Outcome o = run_runnex(sphere.path(), {"--quiet", "3d", "output/Kor", "qms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const Cells density =
        read_cells(sphere.path() / "output/Kor_Ohmic_Loss_POST2_0.vtk", "Ohmic_Loss", true);
    double integral = 0.0;
    for (std::size_t c = 0; c < density.value.size(); ++c)
        if (density.domain[c] == 2)
            integral += density.value[c][0] * density.volume[c] * 1e-9;
    const double loss = table_value(sphere, "Total_OhmLoss", 1);
    EXPECT_NEAR(integral, loss, 0.03 * loss);

    constexpr double kSigma = 1e6;
    std::vector<Layer> layers = kCoil;
    layers[1].sigma = kSigma;
    write_layers_prbmsh(coil, layers, kCoilCell);
    write_file(coil.path() / "output/Kor.json",
               layers_json("qms", layers, 50.0, {density_item(2, kCoilJ)}, coil_walls()));
    write_file(coil.path() / "output/postprocessing.json", requests);
    const Outcome in_coil = run_runnex(coil.path(), {"--quiet", "3d", "output/Kor", "qms"});
    ASSERT_EQ(in_coil.exit_code, 0) << in_coil.out << in_coil.err;
    const Cells coil_density =
        read_cells(coil.path() / "output/Kor_Ohmic_Loss_POST2_0.vtk", "Ohmic_Loss", true);
    const double mean = kCoilJ * kCoilJ / (2.0 * kSigma);
    for (std::size_t c = 0; c < coil_density.value.size(); ++c)
        EXPECT_NEAR(coil_density.value[c][0], coil_density.domain[c] == 2 ? mean : 0.0, 1e-6 * mean)
            << "cell " << c;
}

namespace {

// A copper cylinder (radius a = 10 mm, 20 mm long, 5.8e7 S/m, domain 1) in
// a ring of air out to 2 a (domain 2) on an (r, phi, z) grid of 32 sectors,
// in a uniform field B0 = mu0 H0 along x (a field-intensity source on both
// domains, natural on the rim); n x A = 0 on the end faces, and when
// grounded the potential held there, so that the axial currents of a long
// cylinder pass through them.
constexpr double kCylinderA = 10.0, kCylinderLength = 20.0, kCopper = 5.8e7, kCylinderH0 = 1e6;
constexpr int kSectors = 32;

void write_cylinder(const RunFolder& run, const std::string& motion, bool grounded)
{
    const double a = kCylinderA;
    std::vector<double> phi;
    for (int j = 0; j < kSectors; ++j)
        phi.push_back(2.0 * kPi * j / kSectors);
    voluna_test::write_cylinder_prbmsh((run.path() / "output/Kor.prbmsh").string(),
                                       {0.0, a / 4, a / 2, 3 * a / 4, a, 1.25 * a, 1.5 * a, 2 * a},
                                       phi, {0.0, kCylinderLength / 2, kCylinderLength},
                                       [](int i, int, int) { return i < 4 ? 1 : 2; },
                                       [](int, int, int, int) { return 0; });
    std::ostringstream json;
    json.precision(17);
    const auto field = [](int domain) {
        return R"({"MagneticFieldIntensity": {"name": "h", "value": [1e6, 0, 0], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
               std::to_string(domain) + "}}";
    };
    json << R"({"title": "cylinder", "Unit": "mm", "ProblemType": "qms", "Frequency": 50,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "cylinder", "materialID": 1, "is_force": true, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
    {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  "Motion": {"num": 1, "items": [)"
         << motion << R"(]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": )"
         << section(
                grounded
                    ? std::vector<std::string>{condition("Dirichlet", 2), condition("Dirichlet", 3),
                                               condition("floating", 2), condition("floating", 3)}
                    : std::vector<std::string>{condition("Dirichlet", 2),
                                               condition("Dirichlet", 3)})
         << R"(,
    "Source": )"
         << section({field(1), field(2)}) << "}}";
    write_file(run.path() / "output/Kor.json", json.str());
    write_file(run.path() / "output/postprocessing.json", R"({
  "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
  "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
  "postprocessing_3": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}},
  "postprocessing_4": {"type": "Field", "Field": {"name": "J_Field"}}})");
}

std::string translation(double vx, double vy, double vz)
{
    std::ostringstream item;
    item
        << R"({"id": 1, "name": "slide", "type": "translation", "num_mov_domains": 1, "mov_domains": [1],
    "lorenz": {"translation": true, "velocity": [)"
        << vx << ", " << vy << ", " << vz << "]}}";
    return item.str();
}

std::string rotation(double omega)
{
    std::ostringstream item;
    item
        << R"({"id": 1, "name": "turn", "type": "rotation", "num_mov_domains": 1, "mov_domains": [1],
    "rotation": {"direction": [0, 0, 1], "ref_point": [0, 0, 0]},
    "lorenz": {"rotation": true, "anglevelocity": )"
        << omega << "}}";
    return item.str();
}

} // namespace

// The steady field of conductors moving with the Lorentz term ("qms" with
// a "lorenz" motion): J = sigma (v x B - grad phi), whatever the
// "Frequency". The field stays B0 (at a magnetic Reynolds number mu0 sigma
// Omega a^2 = 0.0073), and its energy is the whole static B0^2 / (2 mu0)
// over the grid's volume (it was halved as a time average). Sliding the
// insulated cylinder along its axis at 10 m/s, or holding it still, loses
// nothing: the charges on its side cancel v x B, which is uniform and
// across it (it lost 3e9 and 5e6 W, -j omega sigma a of the potential at
// 50 Hz). Turning it
// at Omega = 1 rad/s about its axis, v x B = -Omega B0 x z drives axial
// currents -sigma Omega B0 x through the grounded ends, the long
// cylinder's, so it loses P = sigma Omega^2 B0^2 L int x^2 dA, pi sigma
// Omega^2 B0^2 a^4 L / 4 on the circle (it lost 0 W). On the 32-sided
// polygon of radius a, int x^2 dA = n a^4 sin(d) (2 + cos d) / 24 (d = 2
// pi / n, 1.3 % short of the circle's): P within 1.5 % of it (-0.69 %
// measured, the centre values of linear fields), and the braking torque
// -P / Omega within 1 % (0.34 %). Its J field: none while sliding or
// still, and while turning -sigma Omega B0 x along z within 1 % RMS of the
// rim's sigma Omega B0 a (0.07 % measured; the J field was 0). Two ranks
// give the one-rank loss.
TEST(RunnexHarmonic3d, MovingConductorLosesItsMotionalCurrents)
{
    const double B0 = kMu0 * kCylinderH0, a = kCylinderA * 1e-3, length = kCylinderLength * 1e-3;
    const double grid = kSectors * 0.5 * 4 * a * a * std::sin(2 * kPi / kSectors) * length;
    const double static_energy = B0 * B0 / (2 * kMu0) * grid;
    const double omega = 1.0, d = 2 * kPi / kSectors;
    const double x2 = kSectors * a * a * a * a * std::sin(d) * (2 + std::cos(d)) / 24;
    const double braking = kCopper * omega * omega * B0 * B0 * x2 * length;
    struct Case {
        const char* what;
        std::string motion;
        double loss; // W
    };
    const Case cases[] = {{"sliding along its axis", translation(0.0, 0.0, 10.0), 0.0},
                          {"standing still", translation(0.0, 0.0, 0.0), 0.0},
                          {"turning", rotation(omega), braking}};
    const double scale = kCopper * 100.0 * B0 * B0 * kPi * a * a * length; // sigma |v x B|^2 V
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFolder run;
        write_cylinder(run, c.motion, c.loss > 0.0);
        const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "qms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const double loss = table_value(run, "Total_OhmLoss", 1);
        EXPECT_NEAR(table_value(run, "energy", 2), static_energy, 1e-3 * static_energy);
        // J against -sigma Omega B0 x along z (0 unless turning), RMS.
        const Cells J = read_cells(run.path() / "output/Kor_J_Field_POST4_0.vtk", "J_Field");
        const double k = c.loss > 0.0 ? kCopper * omega * B0 : 0.0;
        double error = 0.0, norm = 0.0;
        for (std::size_t e = 0; e < J.value.size(); ++e) {
            if (J.domain[e] != 1)
                continue;
            const Vector exact{0.0, 0.0, -k * J.centre[e][0] * 1e-3};
            error += norm2({J.value[e][0] - exact[0], J.value[e][1] - exact[1],
                            J.value[e][2] - exact[2]}) *
                     J.volume[e];
            norm += J.volume[e];
        }
        // Against sigma |v x B| of the slide, 10 B0 sigma.
        EXPECT_LT(std::sqrt(error / norm), c.loss > 0.0 ? 0.01 * k * a : 1e-9 * kCopper * 10 * B0);
        if (c.loss == 0.0) {
            EXPECT_LT(std::fabs(loss), 1e-12 * scale);
            continue;
        }
        EXPECT_NEAR(loss, c.loss, 0.015 * c.loss);
        EXPECT_NEAR(table_value(run, "Torque", 3), -loss / omega, 0.01 * loss / omega);
        const Outcome two =
            run_runnex_ranks(run.path(), 2, {"--quiet", "3d", "output/Kor", "qms"}, 300);
        ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
        EXPECT_NEAR(table_value(run, "Total_OhmLoss", 1), loss, 1e-6 * loss);
    }
}

namespace {

// The lossy capacitor: two layers along x (10 mm each, cells of 2.5 mm)
// between electrodes at 1 V (x = 0, phase 0) and 0 V (x = 20 mm), at 1
// MHz, a "qes" problem; the sides are natural, so the field is the 1-D
// one. With y = sigma + j omega eps, the layers carry one current density
// y1 E1 = y2 E2 and E1 d1 + E2 d2 = V: E1 = V y2 / (y2 d1 + y1 d2).
struct LossyLayer {
    double sigma, eps_r;
};
constexpr LossyLayer kLossyLayers[2] = {{1e-4, 2.0}, {1e-5, 8.0}};
constexpr double kLossyFrequency = 1e6, kLossyWidth = 10e-3, kLossyCell = 2.5;

std::complex<double> admittivity(const LossyLayer& l)
{
    constexpr double eps0 = 8.8541878176e-12;
    return {l.sigma, 2.0 * kPi * kLossyFrequency * eps0 * l.eps_r};
}

// E of layer i (V/m, along x) as a phasor of the 1 V drive.
std::complex<double> layer_field(int i)
{
    const std::complex<double> y1 = admittivity(kLossyLayers[0]), y2 = admittivity(kLossyLayers[1]);
    return (i == 0 ? y2 : y1) / (y2 * kLossyWidth + y1 * kLossyWidth);
}

void write_lossy_capacitor(const RunFolder& run, const std::string& requests)
{
    const std::vector<Layer> layers = {{10.0, 0.0, false}, {10.0, 0.0, false}};
    write_layers_prbmsh(run, layers, kLossyCell);
    std::ostringstream json;
    json.precision(17);
    json << R"({"title": "capacitor", "Unit": "mm", "ProblemType": "qes", "Frequency": )"
         << kLossyFrequency << R"(,
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "d1", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "d2", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [)";
    for (int i = 0; i < 2; ++i)
        json << (i ? ", " : "") << R"({"name": "m)" << i + 1 << R"(", "id": )" << i + 1
             << R"(, "sigma": )" << kLossyLayers[i].sigma << R"(, "eps_r": )"
             << kLossyLayers[i].eps_r << "}";
    json << R"(]},
  "qes": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "drive", "v_type": "scalar const", "value": 1.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "ground", "v_type": "scalar const", "value": 0.0}}]}}})";
    write_file(run.path() / "output/Kor.json", json.str());
    write_file(run.path() / "output/postprocessing.json", requests);
}

// E at omega t = 0, 45, 90 degrees and again at 90, and the potential at 90.
constexpr const char* kLossyRequests = R"({
  "postprocessing_1": {"type": "Field", "Field": {"name": "E_Field"}},
  "postprocessing_2": {"type": "Field", "phase": 45, "Field": {"name": "E_Field"}},
  "postprocessing_3": {"type": "Field", "phase": 90, "Field": {"name": "E_Field"}},
  "postprocessing_4": {"type": "Field", "phase": 90, "Field": {"name": "E_Field"}},
  "postprocessing_5": {"type": "Field", "phase": 90, "Field": {"name": "Potential"}}})";

} // namespace

// "qes" at a request's phase theta shows the field at omega t = theta,
// Re(X e^(j theta)), once: on the lossy capacitor, E of each layer (every
// cell within 1e-6 of the largest |E|) at 0, 45 and 90 degrees, a second
// request at 90 degrees as the first (a turn is not kept for the next
// request), and the potential at 90 degrees Re(j phi) = -Im(phi), linear
// in each layer. The solution was turned by the phase and the E evaluator
// turned it again, and the turn was kept for the next request: the four
// fields were those at 0, 90, 225 and 315 degrees. Two ranks write the
// one-rank field.
TEST(RunnexHarmonic3d, ElectroQuasistaticFieldsTakeTheirPhaseOnce)
{
    RunFolder run;
    write_lossy_capacitor(run, kLossyRequests);
    const Outcome o = run_runnex(run.path(), {"--quiet", "3d", "output/Kor", "qes"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double largest = std::max(std::abs(layer_field(0)), std::abs(layer_field(1)));
    const struct {
        int entry;
        double degrees;
    } cases[] = {{1, 0.0}, {2, 45.0}, {3, 90.0}, {4, 90.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "postprocessing_" << c.entry);
        const Cells E = read_cells(
            run.path() / ("output/Kor_E_Field_POST" + std::to_string(c.entry) + "_0.vtk"),
            "E_Field");
        ASSERT_FALSE(E.value.empty());
        const std::complex<double> turn = std::polar(1.0, c.degrees * kPi / 180.0);
        double worst = 0.0;
        for (std::size_t k = 0; k < E.value.size(); ++k) {
            const double exact = (layer_field(E.domain[k] - 1) * turn).real();
            worst = std::max({worst, std::fabs(E.value[k][0] - exact), std::fabs(E.value[k][1]),
                              std::fabs(E.value[k][2])});
        }
        EXPECT_LT(worst, 1e-6 * largest);
    }
    // phi(x) = 1 - int_0^x E: at 90 degrees -Im of it.
    const Cells phi =
        read_cells(run.path() / "output/Kor_Potential_POST5_0.vtk", "Potential", true);
    ASSERT_FALSE(phi.value.empty());
    double worst = 0.0;
    for (std::size_t k = 0; k < phi.value.size(); ++k) {
        const double x = phi.centre[k][0] * 1e-3;
        const std::complex<double> E1 = layer_field(0), E2 = layer_field(1);
        const std::complex<double> exact =
            x < kLossyWidth ? 1.0 - E1 * x : 1.0 - E1 * kLossyWidth - E2 * (x - kLossyWidth);
        worst = std::max(worst, std::fabs(phi.value[k][0] + exact.imag()));
    }
    EXPECT_LT(worst, 1e-6);

    const fs::path at_45 = run.path() / "output/Kor_E_Field_POST2_0.vtk";
    const Cells alone = read_cells(at_45, "E_Field");
    fs::remove(at_45);
    const Outcome two =
        run_runnex_ranks(run.path(), 2, {"--quiet", "3d", "output/Kor", "qes"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_LT(cells_spread(read_cells(at_45, "E_Field"), alone), 1e-6);
}
