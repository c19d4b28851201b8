// A round ring coil in air on the 3-D roads that take a coil: the ring of
// tests/data/ring_in_air_box.prbmsh (major radius R = 10 mm, wire radius
// a = 2 mm, copper) in a box of air 40 mm wide that fills its hole, driven
// through its cross-section (panel 5) by a "Current" or a "Voltage" source,
// the potential held on the box. The magnetostatic inductance against the
// closed form of a thin ring, and every other road against it and the
// resistance the magnetostatic voltage coil prints: the transient energies
// and currents, the time-harmonic losses, the reduced scalar potential
// ("dual") against the vector potential; each road alone and on two ranks.
// Mended: on this mesh the current solve kept the cut that runs round the
// section and dropped the one through it, so "ms" refused the coil (0 A
// through panel 5), "qmst" stopped singular at the circuit row and "qms"
// solved for no current at all. The scalar potential's cut through the
// ring's hole met the box, where the potential is held, and gave 8.3 times
// the inductance.
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kMu0 = 1.2566370614359e-6;     // H/m, the materials' value
constexpr double kRadius = 0.01, kWire = 0.002; // m
constexpr double kSigma = 5.8e7;                // S/m

// mu0 R (ln(8 R / a) - 7/4): a thin round ring with its current spread
// over the section (2.4365e-8 H; the steady current's 1/r spread gives
// 0.5 % less).
double thin_ring_inductance()
{
    return kMu0 * kRadius * (std::log(8.0 * kRadius / kWire) - 1.75);
}

// The steady current's resistance of the ring, J ~ 1/r over the section:
// 2 pi / (sigma integral of dA / r) = 1 / (sigma (R - sqrt(R^2 - a^2))).
double ring_resistance()
{
    return 1.0 / (kSigma * (kRadius - std::sqrt(kRadius * kRadius - kWire * kWire)));
}

std::string ring_json(const std::string& code, const std::string& source, double value,
                      const std::string& formulation, double phase)
{
    char time[160] = "";
    if (code == "qmst")
        std::snprintf(time, sizeof time,
                      R"(, "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})");
    char phased[64] = "";
    if (phase != 0.0)
        std::snprintf(phased, sizeof phased, R"(, "phase": %.17g)", phase);
    char item[384];
    std::snprintf(item, sizeof item,
                  R"({"%s": {"name": "coil", "value": %.17g, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1%s}})",
                  source.c_str(), value, phased);
    return R"({"title": "ring", "Unit": "mm", "ProblemType": ")" + code + R"(", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]},
  ")" + code +
           R"(": {"Problem Description": {"Formulation": ")" + formulation +
           R"(", "Solver": {"type": "direct")" + time + R"(}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "box", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [)" +
           item + "]}}}";
}

// The ring driven by source (of phase degrees when not 0).
void write_ring(const RunFolder& run, const std::string& code, const std::string& source,
                double value, const std::string& formulation = "primal", double phase = 0.0)
{
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "ring_in_air_box.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", ring_json(code, source, value, formulation, phase));
}

// The values after key in out, in order.
std::vector<double> values_after(const std::string& out, const std::string& key)
{
    std::vector<double> values;
    for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1))
        values.push_back(std::stod(out.substr(at + key.size())));
    return values;
}

// The sum of the last three values after key (the three domains' figures
// of the last solve or step).
double last_three(const std::string& out, const std::string& key)
{
    const std::vector<double> values = values_after(out, key);
    if (values.size() < 3)
        return 0.0;
    return values[values.size() - 1] + values[values.size() - 2] + values[values.size() - 3];
}

// The sum of the first three values after key (the first solve's).
double first_three(const std::string& out, const std::string& key)
{
    const std::vector<double> values = values_after(out, key);
    return values.size() < 3 ? 0.0 : values[0] + values[1] + values[2];
}

// The value after key in out, from position from on (0 when there is none).
double value_after(const std::string& out, const std::string& key, std::size_t from = 0)
{
    const std::size_t at = out.find(key, from);
    return at == std::string::npos ? 0.0 : std::stod(out.substr(at + key.size()));
}

// The volume mean of the cells' B_z (T) over the cells of the field file
// whose centre lies within a quarter of the box's half width (5 mm) of the
// ring's centre. B_z is harmonic in the hole: its mean over a ball is its
// value at the centre.
double centre_bz(const fs::path& vtk)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(vtk.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* b = grid ? grid->GetCellData()->GetVectors("B_Field") : nullptr;
    if (b == nullptr) {
        ADD_FAILURE() << "no B_Field in " << vtk;
        return 0.0;
    }
    // The file's length unit: its points span the box's 40 mm.
    const double radius = 0.25 * 0.5 * (grid->GetBounds()[1] - grid->GetBounds()[0]);
    double sum = 0.0, volume = 0.0;
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        vtkPoints* corners = grid->GetCell(c)->GetPoints();
        double x[4][3];
        double centre[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            corners->GetPoint(k, x[k]);
            for (int d = 0; d < 3; ++d)
                centre[d] += 0.25 * x[k][d];
        }
        if (std::hypot(centre[0], centre[1], centre[2]) > radius)
            continue;
        const double v = tetrahedron_volume(x);
        sum += b->GetTuple3(c)[2] * v;
        volume += v;
    }
    EXPECT_GT(volume, 0.0);
    return volume > 0.0 ? sum / volume : 0.0;
}

struct RingRun {
    Outcome alone, shared;
    double bz_alone = 0.0, bz_shared = 0.0; // centre_bz of the field files, when asked
};

// The road alone and on two ranks, both solved; with field, each with a
// B_Field request and its centre_bz.
RingRun run_ring(const std::string& code, const std::string& source, double value,
                 const std::string& formulation = "primal", bool field = false)
{
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_ring(*run, code, source, value, formulation);
        if (field)
            write_file(run->path() / "output/postprocessing.json",
                       R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
    }
    RingRun r;
    r.alone = run_runnex(one.path(), {"3d", "output/Kor", code});
    EXPECT_EQ(r.alone.exit_code, 0) << r.alone.out << r.alone.err;
    r.shared = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", code}, 300);
    EXPECT_EQ(r.shared.exit_code, 0) << r.shared.out << r.shared.err;
    if (field) {
        r.bz_alone = centre_bz(one.path() / "output/Kor_B_Field_POST1_0.vtk");
        r.bz_shared = centre_bz(two.path() / "output/Kor_B_Field_POST1_0.vtk");
    }
    return r;
}

constexpr const char* kEnergy = ": energy = ";

// L = 2 W at 1 A. The vector potential's energy bounds the ring's from
// below, and the flux walls 2 R from the axis lower it further: measured
// 0.866 of the thin ring's (the coarse section takes the rest).
TEST(RunnexRingCoil, CurrentCoilInAirHasTheInductanceOfAThinRing)
{
    const RingRun r = run_ring("ms", "Current", 1.0);
    const double L = 2.0 * last_three(r.alone.out, kEnergy);
    const double closed = thin_ring_inductance();
    EXPECT_LT(L, closed);
    EXPECT_GT(L, 0.8 * closed);
    EXPECT_NEAR(2.0 * last_three(r.shared.out, kEnergy), L, 1e-6 * L);
}

// With L = 2 W of the 1 A solve and R the magnetostatic voltage coil's
// (within 15 % above the closed form: the polygonal section is smaller
// than the wire's; measured 9.5 %): the voltage coil draws V / R; a
// current-driven transient stores L I^2 / 2 at every step; a voltage-driven
// one settles at V / R (L / R = 0.2 ms, the steps 0.1 s) with L I^2 / 2;
// the time-harmonic winding loses R I^2 / 2 of its amplitude. 1e-5: the
// printed digits (the table's six).
TEST(RunnexRingCoil, EveryCoilRoadCarriesTheCurrentOfTheRing)
{
    const double L = 2.0 * last_three(run_ring("ms", "Current", 1.0).alone.out, kEnergy);
    const double V = 1e-3;
    const RingRun voltage = run_ring("ms", "Voltage", V);
    const std::string line = " voltage source coil: R = ";
    const double R = value_after(voltage.alone.out, line);
    EXPECT_GT(R, ring_resistance());
    EXPECT_LT(R, 1.15 * ring_resistance());
    const double I = V / R;
    EXPECT_NEAR(value_after(voltage.alone.out, ", I = ", voltage.alone.out.find(line)), I,
                1e-5 * I);
    EXPECT_NEAR(value_after(voltage.shared.out, line), R, 1e-5 * R);
    for (const Outcome* o : {&voltage.alone, &voltage.shared})
        EXPECT_NEAR(last_three(o->out, kEnergy), 0.5 * L * I * I, 1e-5 * L * I * I);

    const RingRun current = run_ring("qmst", "Current", 2.0);
    for (const Outcome* o : {&current.alone, &current.shared})
        EXPECT_NEAR(last_three(o->out, kEnergy), 0.5 * L * 4.0, 1e-5 * L * 4.0);

    RunFolder one, two;
    for (const RunFolder* run : {&one, &two})
        write_ring(*run, "qmst", "Voltage", V);
    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "qmst"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const std::vector<std::vector<double>> rows =
        table_rows(one.path() / "output/table_Circuit_Current.txt");
    ASSERT_EQ(rows.size(), 3u); // the three steps (the "0 0" row at t = 0 is no table row)
    EXPECT_NEAR(rows.back()[1], I, 1e-5 * I);
    EXPECT_NEAR(last_three(alone.out, kEnergy), 0.5 * L * I * I, 1e-5 * L * I * I);
    const Outcome shared = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "qmst"}, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_EQ(read_file(two.path() / "output/table_Circuit_Current.txt"),
              read_file(one.path() / "output/table_Circuit_Current.txt"));

    // The time-harmonic ring of 1 A peak at 50 Hz (its skin depth, 9 mm, is
    // far beyond its 2 mm radius) loses R I^2 / 2 on average; the coil's
    // steady-current pre-solve of 1 A prints R I^2 itself.
    RunFolder alone_run, shared_run;
    for (const RunFolder* run : {&alone_run, &shared_run}) {
        write_ring(*run, "qms", "Current", 1.0);
        write_file(
            run->path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}}})");
    }
    const Outcome harmonic = run_runnex(alone_run.path(), {"3d", "output/Kor", "qms"});
    ASSERT_EQ(harmonic.exit_code, 0) << harmonic.out << harmonic.err;
    const Outcome harmonic_shared =
        run_runnex_ranks(shared_run.path(), 2, {"3d", "output/Kor", "qms"}, 300);
    ASSERT_EQ(harmonic_shared.exit_code, 0) << harmonic_shared.out << harmonic_shared.err;
    const std::string table = "output/table_Total_OhmLoss_POST1.txt";
    for (const RunFolder* run : {&alone_run, &shared_run})
        EXPECT_NEAR(last_number(read_file(run->path() / table)), 0.5 * R, 1e-5 * R);
    const std::string loss = ": losses = ";
    for (const Outcome* o : {&harmonic, &harmonic_shared})
        EXPECT_NEAR(first_three(o->out, loss), R, 1e-5 * R);
}

// The reduced scalar potential ("dual") of the 1 A ring, the potential held
// on the box: n x H = 0 there, walls of iron, where n x A = 0 made walls of
// no flux. So the dual energy bounds the ring's from above as the primal's
// bounds it from below: L = 2 W measured 1.195 and 0.866 of the thin
// ring's (1.055 and 0.961 on cells of half the size in a box twice as
// wide). The walls' images raise the dual's B_z at the centre above
// mu0 I / (2 R) and lower the primal's (measured +8.2 % and -14 %: about
// R^3 / (2 b^3) and twice it in a sphere of radius b = 2 R). Before the
// mend the dual's cut met the box and gave L 8.3 times the thin ring's.
TEST(RunnexRingCoil, DualCoilInAirBoundsTheThinRingFromAbove)
{
    const RingRun primal = run_ring("ms", "Current", 1.0, "primal", true);
    const RingRun dual = run_ring("ms", "Current", 1.0, "dual", true);
    const double closed = thin_ring_inductance();
    const double L_primal = 2.0 * last_three(primal.alone.out, kEnergy);
    const double L_dual = 2.0 * last_three(dual.alone.out, kEnergy);
    EXPECT_LT(L_primal, closed);
    EXPECT_GT(L_dual, closed);
    EXPECT_LT(L_dual, 1.25 * closed);
    EXPECT_NEAR(2.0 * last_three(dual.shared.out, kEnergy), L_dual, 1e-6 * L_dual);

    const double centre = kMu0 / (2.0 * kRadius);
    EXPECT_LT(primal.bz_alone, centre);
    EXPECT_GT(dual.bz_alone, centre);
    EXPECT_LT(dual.bz_alone, 1.1 * centre);
    EXPECT_NEAR(dual.bz_shared, dual.bz_alone, 1e-6 * centre);
}

} // namespace

// The dual ring's "energy" request against its solve's energies (the first
// three lines; the request prints its own): the scalar potential's edge
// values hold h already, and the post-processing added it once more as a
// circuit's source part (37 times the energy, B fields of millitesla in the
// ring's hole). In process, then from the run's .korres read back
// ("--free"), and on two ranks; 1e-6: the table's seven digits.
TEST(RunnexRingCoil, DualCoilPostProcessingTakesTheSourceFieldOnce)
{
    const std::string requests =
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})";
    const fs::path table = "output/table_energy_POST1.txt";
    const std::vector<std::string> args = {"3d", "output/Kor", "ms"};
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two}) {
        write_ring(*run, "ms", "Current", 1.0, "dual");
        write_file(run->path() / "output/postprocessing.json", requests);
    }
    const auto expect_solved_energy = [&](const RunFolder& run, const Outcome& o) {
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const double W = first_three(o.out, kEnergy);
        ASSERT_GT(W, 0.0) << o.out;
        EXPECT_NEAR(last_number(read_file(run.path() / table)), W, 1e-6 * W);
    };
    expect_solved_energy(one, run_runnex(one.path(), args));
    fs::remove(one.path() / table);
    std::vector<std::string> free_args = args;
    free_args.insert(free_args.begin(), "--free");
    const Outcome reread = run_runnex(one.path(), free_args);
    EXPECT_NE(reread.out.find("Loading solutions"), std::string::npos) << reread.out;
    expect_solved_energy(one, reread);
    expect_solved_energy(two, run_runnex_ranks(two.path(), 2, args, 300));
}

namespace {

// The cell vectors name of a field file, component after component of
// each cell, in the file's order (empty without them).
std::vector<double> cell_vectors(const fs::path& vtk, const char* name)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(vtk.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* v = grid ? grid->GetCellData()->GetVectors(name) : nullptr;
    std::vector<double> values;
    for (vtkIdType c = 0; v && c < v->GetNumberOfTuples(); ++c)
        for (int k = 0; k < 3; ++k)
            values.push_back(v->GetComponent(c, k));
    return values;
}

// The largest |a - s b| over the largest |b|.
double scaled_spread(const std::vector<double>& a, double s, const std::vector<double>& b)
{
    double largest = 0.0, spread = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        largest = std::max(largest, std::fabs(b[i]));
        spread = std::max(spread, std::fabs(a[i] - s * b[i]));
    }
    return largest > 0.0 ? spread / largest : spread;
}

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kPhases[] = {0.0, 30.0, 90.0}; // the requests' instants theta (degrees)

// A B_Field request at each phase of kPhases, entries 1 to 3, then a
// "Flux" request of the ring's two domains at each, entries 4 to 6.
std::string phase_requests()
{
    std::string text = "{";
    for (int i = 0; i < 6; ++i) {
        const bool field = i < 3;
        text += std::string(i ? ",\n" : "\n") + R"(  "postprocessing_)" + std::to_string(i + 1) +
                R"(": {"type": ")" + (field ? "FieldQuantity" : "GlobalQuantity") +
                R"(", "phase": )" + std::to_string(static_cast<int>(kPhases[i % 3])) +
                (field ? R"(, "FieldQuantity": {"name": "B_Field"}})"
                       : R"(, "Domain": [2, 3], "GlobalQuantity": {"name": "Flux"}})");
    }
    return text + "}";
}

} // namespace

// A "Current" source of phase p drives the ring (copper outside the
// eddy-current domains, so nothing is induced) by I e^(j p): the field at
// omega t = theta is the magnetostatic field of I times cos(theta + p),
// and the ring's "Flux" at theta is L I cos(theta + p), L the "ms" flux
// per ampere (which is 2 W of its energy W). Mended: the phase turned the
// edge source of the source's own domain only, half of the ring, which
// then drove the field of a broken current (at 90 degrees a real component 1.8
// times the field of 0 degrees); "Flux" took the real edge values at
// every theta, weighted by the real part of the turned source (nothing at
// p = 90). One rank and two write the same files; 1e-5: the files' six
// digits.
TEST(RunnexRingCoil, PhaseOfACurrentTurnsTheRingsFieldAndFlux)
{
    RunFolder statics;
    write_ring(statics, "ms", "Current", 1.0);
    write_file(
        statics.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "FieldQuantity", "FieldQuantity": {"name": "B_Field"}},
  "postprocessing_2": {"type": "GlobalQuantity", "Domain": [2, 3], "GlobalQuantity": {"name": "Flux"}}})");
    const Outcome o = run_runnex(statics.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::vector<double> B =
        cell_vectors(statics.path() / "output/Kor_B_Field_POST1_0.vtk", "B_Field");
    ASSERT_FALSE(B.empty());
    const double L = last_number(read_file(statics.path() / "output/table_Flux_POST2.txt"));
    EXPECT_NEAR(L, 2.0 * first_three(o.out, kEnergy), 1e-5 * L);
    for (const double p : {0.0, 30.0, 90.0}) {
        SCOPED_TRACE(p);
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_ring(*run, "qms", "Current", 1.0, "primal", p);
            write_file(run->path() / "output/postprocessing.json", phase_requests());
        }
        expect_alone_and_shared(one.path(), two.path(), {"3d", "output/Kor", "qms"}, 300, 0);
        for (int i = 0; i < 3; ++i) {
            const double c = std::cos((kPhases[i] + p) * kDegree);
            const std::string file = "output/Kor_B_Field_POST" + std::to_string(i + 1) + "_0.vtk";
            const std::vector<double> at = cell_vectors(one.path() / file, "B_Field");
            ASSERT_EQ(at.size(), B.size());
            EXPECT_LT(scaled_spread(at, c, B), 1e-5) << "theta " << kPhases[i];
            const std::string table = "output/table_Flux_POST" + std::to_string(i + 4) + ".txt";
            EXPECT_NEAR(last_number(read_file(one.path() / table)), c * L, 1e-5 * L)
                << "theta " << kPhases[i];
            for (const std::string& name : {file, table})
                EXPECT_EQ(read_file(two.path() / name), read_file(one.path() / name));
        }
    }
}

namespace {

// A "dual" ("ms", reduced scalar potential) coil of a mesh of the test
// data: its conductors' domains, then the others with their materials.
struct DualCoil {
    const char* name;
    const char* mesh;
    const char* domains;   // the "Domain" block
    const char* materials; // the "Material" block
    std::size_t n_domains;
};

const DualCoil kDualCoils[] = {
    {"ring in air", "ring_in_air_box.prbmsh",
     R"({"num": 3, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]})",
     R"({"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0}]})",
     3},
    // tests/data/saturable_sphere_coil.prbmsh with a linear iron sphere.
    {"coil beside an iron sphere", "saturable_sphere_coil.prbmsh",
     R"({"num": 4, "items": [
    {"id": 1, "name": "a", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "b", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "iron", "materialID": 3, "is_force": false, "is_eddycurrent": false}]})",
     R"({"num": 3, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
     {"name": "air", "id": 2, "mu_r": 1.0, "sigma": 0.0},
     {"name": "iron", "id": 3, "mu_r": 1000.0, "sigma": 0.0}]})",
     4}};

// The coil driven through panel 5 by source, the potential held on
// surface 1, with a B_Field request.
void write_dual_coil(const RunFolder& run, const DualCoil& coil, const std::string& source,
                     double value)
{
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / coil.mesh, run.path() / "output/Kor.prbmsh");
    char item[320];
    std::snprintf(item, sizeof item,
                  R"({"%s": {"name": "coil", "value": %.17g, "v_type": "scalar const",
      "geo_type": "p", "geo_id": 5, "dom_id": 1, "num_turns": 1}})",
                  source.c_str(), value);
    write_file(run.path() / "output/Kor.json",
               std::string(R"({"title": "coil", "Unit": "mm", "ProblemType": "ms",
  "Domain": )") + coil.domains +
                   R"(, "Material": )" + coil.materials + R"(,
  "ms": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "w", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [)" +
                   item + "]}}}");
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
}

// The domains' energies of the run's solve, in the printed order.
std::vector<double> domain_energies(const std::string& out, std::size_t domains)
{
    const std::vector<double> all = values_after(out, kEnergy);
    if (all.size() < domains)
        return {};
    return {all.end() - static_cast<std::ptrdiff_t>(domains), all.end()};
}

} // namespace

// A "Voltage" coil of the reduced scalar potential draws I = V / R and then
// has the field of a "Current" coil of I: its flux linkage 2 W / I (so
// each domain's energy W) and every cell's B, to the printed digits
// (1e-5). The unit current's source field was scaled to I on the
// conductor's edges alone, its cut's share in the air stayed that of 1 A
// (measured 1.2 and 2.5 times the energy of I). Voltage coils on two ranks
// give the lone run's answer.
TEST(RunnexRingCoil, DualVoltageCoilHasTheFieldOfItsCurrent)
{
    constexpr double V = 1e-3;
    const std::vector<std::string> args = {"3d", "output/Kor", "ms"};
    const fs::path field = "output/Kor_B_Field_POST1_0.vtk";
    for (const DualCoil& coil : kDualCoils) {
        SCOPED_TRACE(coil.name);
        RunFolder voltage, shared, current;
        write_dual_coil(voltage, coil, "Voltage", V);
        write_dual_coil(shared, coil, "Voltage", V);
        const Outcome driven = run_runnex(voltage.path(), args);
        ASSERT_EQ(driven.exit_code, 0) << driven.out << driven.err;
        const std::string line = " voltage source coil: R = ";
        const double R = value_after(driven.out, line);
        ASSERT_GT(R, 0.0) << driven.out;
        const double I = value_after(driven.out, ", I = ", driven.out.find(line));
        EXPECT_NEAR(I, V / R, 1e-5 * I);

        write_dual_coil(current, coil, "Current", I);
        const Outcome fed = run_runnex(current.path(), args);
        ASSERT_EQ(fed.exit_code, 0) << fed.out << fed.err;
        const std::size_t n = coil.n_domains;
        const std::vector<double> W = domain_energies(fed.out, n);
        ASSERT_EQ(W.size(), n) << fed.out;
        const double total = std::accumulate(W.begin(), W.end(), 0.0);
        const std::vector<double> B = cell_vectors(current.path() / field, "B_Field");
        ASSERT_FALSE(B.empty());

        const Outcome two = run_runnex_ranks(shared.path(), 2, args, 300);
        ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
        for (const auto& [run, o] : {std::pair{&voltage, &driven}, std::pair{&shared, &two}}) {
            const std::vector<double> w = domain_energies(o->out, n);
            ASSERT_EQ(w.size(), n) << o->out;
            for (std::size_t d = 0; d < n; ++d)
                EXPECT_NEAR(w[d], W[d], 1e-5 * total) << "domain " << d;
            const double linkage = 2.0 * std::accumulate(w.begin(), w.end(), 0.0) / I;
            EXPECT_NEAR(linkage, 2.0 * total / I, 1e-5 * linkage);
            const std::vector<double> b = cell_vectors(run->path() / field, "B_Field");
            ASSERT_EQ(b.size(), B.size());
            EXPECT_LT(scaled_spread(b, 1.0, B), 1e-5);
        }
    }
}
