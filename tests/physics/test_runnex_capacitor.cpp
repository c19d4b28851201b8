// runnex end to end in 2-D: the plate capacitor (its energy, fields and
// capacitance extraction in both formulations, millimetre units) and the
// magnet's torque. The plates are 10 x 2 mm at 0 and 1 V with free sides,
// so the field is uniform and P1 elements are exact.
#include "runnex_cases.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include "box_mesh.h"
#include "darwin_layers.h"
#include "ring_mesh.h"
#include "shell_mesh.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

TEST(Runnex, CapacitorSolvesToTheParallelPlateEnergy)
{
    RunFolder run;
    write_capacitor(run);
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(kSolvedLine), std::string::npos);
    // W' = eps0 V^2 w / (2 d) with w = 10 mm, d = 2 mm, V = 1 V. The linear
    // field is exact on P1 elements; the line prints 7 digits.
    const double expected = 0.5 * kEps0 * 1.0 * 10.0 / 2.0;
    EXPECT_NEAR(printed_energy(o.out, "vacuum"), expected, 1e-6 * expected);
    // The host objects were passed: progress, log and the end messages.
    EXPECT_NE(o.out.find("[progress] Starting output/Kor"), std::string::npos);
    EXPECT_NE(o.out.find("[log] FEMSOLVER2D parser done"), std::string::npos);
    EXPECT_NE(o.out.find("[progress] Completed!"), std::string::npos);
    EXPECT_EQ(o.out.find("error = nan"), std::string::npos);
}

TEST(Runnex, CapacitorPotentialAndSolutionFile)
{
    RunFolder run;
    write_capacitor(run, 10, 2);
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    EXPECT_EQ(
        korres.rfind(
            "VERSION {V2.0}\n\nVTYPE {NODAL_REAL 1}\nNrDOF {33}\nVAR {Electric_Potential(v)} 1\n",
            0),
        0u)
        << korres.substr(0, 120);
    // Rows of 11 nodes at y = 0, 1, 2 mm carry 0, 1/2 and 1 V: the linear
    // potential is exact on P1 elements, up to the 8 digits of the file.
    const std::vector<double> v = korres_nodal_values(korres);
    ASSERT_EQ(v.size(), 33u);
    for (int id = 0; id < 33; ++id)
        EXPECT_NEAR(v[id], 0.5 * (id / 11), 1e-8) << "node " << id;
}

// The capacitor's plates as two ports, in the formulation given: C' =
// eps0 w / d (exact in P1 in both) in fF per metre. "both" writes the
// primal, dual and mean matrices; "dual" writes none, and its energy per
// port (1 V) is C' / 2. With the sides grounded as well, the electrodes
// meet at the corners, where the dual cannot split their charges: the run
// says so and fails.
TEST(Runnex, CapacitanceExtractionInTheDualAndBothFormulations)
{
    const double c = kEps0 * 10.0 / 2.0 * 1e15; // fF per metre of depth
    const std::string ports = R"("PortList": {"num": 2, "items": [
      {"C_Port": {"name": "ground", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 3}},
      {"C_Port": {"name": "plate", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [3], "panel_id_1": 1}}]},
    )";
    const std::string sides = R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "side", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "side", "v_type": "scalar const", "value": 0.0}})";
    const struct {
        const char* formulation;
        bool grounded_sides;
        int exit_code;
    } cases[] = {{"both", false, 0}, {"dual", false, 0}, {"both", true, 3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.formulation) + (k.grounded_sides ? ", grounded sides" : ""));
        std::string text = capacitor_json();
        text.replace(text.find(R"("Boundary Condition")"), 0, ports);
        const std::string description = R"("Problem Description": {)";
        text.replace(text.find(description) + description.size(), 0,
                     std::string(R"("Formulation": {"type": ")") + k.formulation + R"("}, )");
        if (k.grounded_sides) {
            const std::string two = R"("Boundary Condition": {"num": 2)";
            text.replace(text.find(two), two.size(), R"("Boundary Condition": {"num": 4)");
            text.replace(text.rfind("}}]"), 2, "}}" + sides);
        }
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", text);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        ASSERT_EQ(o.exit_code, k.exit_code) << o.out << o.err;
        const std::string lumped = read_file(run.path() / "output/Kor_lumped_capacitance");
        if (k.grounded_sides) {
            EXPECT_NE(o.err.find("meet at point"), std::string::npos) << o.err;
            EXPECT_TRUE(lumped.empty());
            continue;
        }
        if (std::string(k.formulation) == "dual") {
            EXPECT_TRUE(lumped.empty());
            EXPECT_NEAR(printed_energy(o.out, "vacuum"), 0.5 * c * 1e-15, 1e-6 * c * 1e-15);
            continue;
        }
        // Three blocks of the four entries, each {c, -c, -c, c} to the
        // file's six digits.
        std::size_t at = 0;
        for (int block = 0; block < 3; ++block) {
            SCOPED_TRACE(block);
            at = lumped.find("LumpedSolution(" + std::to_string(block) + ")", at);
            ASSERT_NE(at, std::string::npos) << lumped;
            const std::vector<double> v = lumped_entries(lumped.substr(at));
            ASSERT_EQ(v.size(), 4u) << lumped;
            for (int e = 0; e < 4; ++e)
                EXPECT_NEAR(v[e], e == 0 || e == 3 ? c : -c, 1e-5 * c) << e;
            ++at;
        }
    }
}

namespace {

// The capacitor's plates as two ports in the formulation given, with the
// top plate's height as a sensitive parameter when asked.
std::string capacitor_ports_json(const std::string& formulation, bool sensitivity)
{
    std::string text = capacitor_json();
    std::string ports = R"("PortList": {"num": 2, "items": [
      {"C_Port": {"name": "ground", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 3}},
      {"C_Port": {"name": "plate", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "panel_id_0": [3], "panel_id_1": 1}}]},
    )";
    if (sensitivity)
        ports += R"("Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "gap",
      "num_panel_id": 1, "panel_id": [3], "Out_normal or not": 0, "Direction": [0, 1]}}]},
    )";
    text.replace(text.find(R"("Boundary Condition")"), 0, ports);
    const std::string description = R"("Problem Description": {)";
    text.replace(text.find(description) + description.size(), 0,
                 R"("Formulation": {"type": ")" + formulation + R"("}, )");
    return text;
}

} // namespace

// The extraction's port and sensitivity solutions are files the adjoint
// derivatives read back: run from a working directory of its own, the
// run leaves nothing there (the link paths' diagnostic mesh of the dual
// pass included); the files stand beside the problem's other results and
// the capacitance matrix is eps0 w / d.
TEST(Runnex, CapacitanceExtractionLeavesTheWorkingDirectoryAlone)
{
    const double c = kEps0 * 10.0 / 2.0 * 1e15; // fF per metre of depth
    for (const char* formulation : {"primal", "both"}) {
        SCOPED_TRACE(formulation);
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", capacitor_ports_json(formulation, true));
        const fs::path cwd = run.path() / "cwd";
        fs::create_directories(cwd);
        const Outcome o = run_runnex(cwd, {"2d", (run.path() / "output/Kor").string(), "es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        for (const auto& entry : fs::directory_iterator(cwd)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout.txt" && name != "stderr.txt") // the run's captured output
                ADD_FAILURE() << "left in the working directory: " << name;
        }
        for (const char* name :
             {"Kor_primal_solution_0", "Kor_primal_solution_1", "Kor_primal_solution_senstv_0_0",
              "Kor_primal_solution_senstv_1_0"})
            EXPECT_TRUE(fs::exists(run.path() / "output" / name)) << name;
        const bool both = std::string(formulation) == "both";
        EXPECT_EQ(fs::exists(run.path() / "output/Kor_dual_solution"), both);
        EXPECT_EQ(fs::exists(run.path() / "output/q_CUT.post.msh"), both);
        const std::string lumped =
            read_file(run.path() / (both ? "output/Kor_lumped_capacitance"
                                         : "output/Kor_primal_solution_lumped_capacitance"));
        const std::vector<double> v = lumped_entries(lumped);
        ASSERT_EQ(v.size(), 4u) << lumped;
        for (int e = 0; e < 4; ++e)
            EXPECT_NEAR(v[e], e == 0 || e == 3 ? c : -c, 1e-5 * c) << e;
        EXPECT_FALSE(
            lumped_entries(
                read_file(run.path() /
                          "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0"))
                .empty());
    }
}

// The solution file a run saves is the one a later run's reload reads:
// Kor0 for "primal" and for "both" (which keeps its primal solution), Kor1
// for "dual". The free entry saves nothing, so its post-processing reloads
// the problem and restores the first run's file. For the primal solution
// the energy it finds is the one the first run's own post-processing
// found, the plates' eps0 V^2 w / (2 d) per metre of depth at 1 mm (the
// last port's solution: the plate at 1 V); the dual's file is found and
// read, and its energy refused (the file holds no flux function).
TEST(Runnex, ExtractionSolutionFileIsTheOneTheReloadReads)
{
    const double expected = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    const struct {
        const char* formulation;
        const char* korres;
        bool primal;
    } cases[] = {{"primal", "Kor0.korres", true},
                 {"dual", "Kor1.korres", false},
                 {"both", "Kor0.korres", true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.formulation);
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", capacitor_ports_json(k.formulation, false));
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
        const Outcome saved = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        ASSERT_EQ(saved.exit_code, 0) << saved.out << saved.err;
        for (const auto& entry : fs::directory_iterator(run.path() / "output"))
            EXPECT_NE(entry.path().filename(), "Kor.korres");
        ASSERT_TRUE(fs::exists(run.path() / "output" / k.korres));
        const fs::path table = run.path() / "output/table_energy_POST1.txt";
        const double in_run = last_number(read_file(table));
        if (k.primal) {
            EXPECT_NEAR(in_run, expected, 1e-6 * expected);
        }
        fs::remove(table);
        const Outcome reloaded = run_runnex(run.path(), {"--free", "2d", "output/Kor", "es"});
        // The dual's file holds no flux function: its energy is refused.
        ASSERT_EQ(reloaded.exit_code, k.primal ? 0 : 6) << reloaded.out << reloaded.err;
        EXPECT_NE(reloaded.out.find("[log] Reload the problem..."), std::string::npos);
        ASSERT_EQ(fs::exists(table), k.primal);
        if (k.primal) {
            EXPECT_EQ(last_number(read_file(table)), in_run);
        }
    }
}

// A "both" run keeps its primal solution, which the dual pass had
// overwritten: the file it saves holds the primal run's values (the heat
// transient's last step included). Steady current is left out: its "both"
// leaves the h-oriented field of a Current source, as its own tests ask.
TEST(Runnex, BothFormulationsSaveThePrimalRunsSolution)
{
    const struct {
        const char* code;
        const char* material;
        const char* time;
    } cases[] = {
        {"es", R"("eps_r": 1.0)", ""},
        {"hcs", R"("k": 2.0)", ""},
        {"hct", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         R"(, "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        std::string saved[2];
        for (int k = 0; k < 2; ++k) {
            const char* formulation = k == 0 ? "primal" : "both";
            std::string text = capacitor_json();
            const auto replace = [&text](const std::string& from, const std::string& to) {
                const std::size_t at = text.find(from);
                ASSERT_NE(at, std::string::npos) << from;
                text.replace(at, from.size(), to);
            };
            replace(R"("eps_r": 1.0)", c.material);
            replace(R"("ProblemType": "es",)", std::string(R"("ProblemType": ")") + c.code +
                                                   R"(",)" +
                                                   (*c.time ? R"( "TimeDependent": true,)" : ""));
            replace(R"("es": {"Problem Description": {)",
                    std::string(R"(")") + c.code +
                        R"(": {"Problem Description": {"Formulation": {"type": ")" + formulation +
                        R"("}, )");
            replace(R"({"type": "mumps"}})", std::string(R"({"type": "mumps"})") + c.time + "}");
            RunFolder run;
            write_capacitor(run, 10, 2);
            write_file(run.path() / "output/Kor.json", text);
            const Outcome o = run_runnex(run.path(), {"--quiet", "2d", "output/Kor", c.code});
            ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
            saved[k] = read_file(run.path() / "output/Kor0.korres");
        }
        EXPECT_FALSE(korres_nodal_values(saved[0], -1).empty());
        EXPECT_EQ(saved[1], saved[0]);
    }
}

namespace {

// The capacitor document with its "es" section given over to code, the
// material's properties, the formulation, the time stepping when given
// (the solver's "time" entry) and, when asked, the plates as ports.
std::string capacitor_in(const std::string& code, const std::string& material,
                         const std::string& formulation, bool ports, const std::string& time = "")
{
    std::string text = ports ? capacitor_ports_json(formulation, false) : capacitor_json();
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    if (!ports)
        replace(R"("Problem Description": {)",
                R"("Problem Description": {"Formulation": {"type": ")" + formulation + R"("}, )");
    replace(R"("eps_r": 1.0)", material);
    replace(R"("ProblemType": "es")", R"("ProblemType": ")" + code + R"(")" +
                                          (time.empty() ? "" : R"(, "TimeDependent": true)"));
    if (!time.empty())
        replace(R"({"type": "mumps"}})", R"({"type": "mumps"}, )" + time + "}");
    replace(R"("es": {"Problem Description")", R"(")" + code + R"(": {"Problem Description")");
    return text;
}

} // namespace

// The post-processing energy of a dual run integrates the dual field, the
// flux function's |D|^2 / (2 eps) (|q|^2 / (2 k) for the heat), as the
// primal run's integrates its potential: both give the plates'
// eps0 V^2 w / (2 d) (k dT^2 w / (2 d), the transient's dual included)
// per millimetre of depth, to the table's seven digits. The label-1 file holds the link fluxes but
// not the flux function, so after a reload the dual's energy is refused by name instead of read as
// zero. No run prints an error line.
TEST(Runnex, PostProcessingEnergyOfTheDualField)
{
    const double es = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    const double heat = 0.5 * 2.0 * 10.0 / 2.0 * 1e-3;
    constexpr const char* kEps = R"("eps_r": 1.0)";
    constexpr const char* kSteel = R"("k": 2.0, "rho": 1000, "Cp": 1000)";
    constexpr const char* kSteps =
        R"("time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})";
    const struct {
        const char* code;
        const char* formulation;
        bool ports;
        const char* material;
        const char* time;
        double expected;
    } cases[] = {
        {"es", "primal", false, kEps, "", es},    {"es", "dual", false, kEps, "", es},
        {"es", "dual", true, kEps, "", es},       {"hcs", "primal", false, kSteel, "", heat},
        {"hcs", "dual", false, kSteel, "", heat}, {"hct", "dual", false, kSteel, kSteps, heat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.formulation + (c.ports ? " ports" : ""));
        const bool dual = std::string(c.formulation) == "dual";
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json",
                   capacitor_in(c.code, c.material, c.formulation, c.ports, c.time));
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
        const Outcome solved = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        ASSERT_EQ(solved.exit_code, 0) << solved.out << solved.err;
        // The dual's links end on the plates' border edges, which is no error.
        EXPECT_EQ(solved.out.find("ERROR"), std::string::npos) << solved.out;
        const fs::path table = run.path() / "output/table_energy_POST1.txt";
        EXPECT_NEAR(last_number(read_file(table)), c.expected, 1e-6 * c.expected);
        fs::remove(table);
        const Outcome reloaded = run_runnex(run.path(), {"--free", "2d", "output/Kor", c.code});
        if (!dual) {
            ASSERT_EQ(reloaded.exit_code, 0) << reloaded.out << reloaded.err;
            EXPECT_NEAR(last_number(read_file(table)), c.expected, 1e-6 * c.expected);
            continue;
        }
        EXPECT_EQ(reloaded.exit_code, 6) << reloaded.out << reloaded.err;
        EXPECT_NE(
            reloaded.out.find("Error: the energy of the dual formulation is not answered after a "
                              "reload: its solution file holds no flux function"),
            std::string::npos)
            << reloaded.out;
        EXPECT_FALSE(fs::exists(table));
    }
}

// Every other triangle of the capacitor filled with eps_r 9: on this mesh
// the primal potential stays linear (the arithmetic mean of eps, 5) and the
// dual flux stays uniform (the harmonic mean, 1.8), the two sides of the
// exact energy: the primal above it, the dual below.
TEST(Runnex, DualEnergyLiesBelowThePrimalOne)
{
    double energy[2] = {};
    for (int k = 0; k < 2; ++k) {
        const char* formulation = k == 0 ? "primal" : "dual";
        SCOPED_TRACE(formulation);
        RunFolder run;
        std::string mesh = grid_prbmsh(10, 2, 10.0, 2.0);
        for (int t = 1; t < 40; t += 2) {
            const std::string from = "  " + std::to_string(t) + " TRI3LIN 1 ";
            const std::size_t at = mesh.find(from);
            ASSERT_NE(at, std::string::npos) << t;
            mesh.replace(at, from.size(), "  " + std::to_string(t) + " TRI3LIN 2 ");
        }
        write_file(run.path() / "output/Kor.prbmsh", mesh);
        std::string text = capacitor_in("es", R"("eps_r": 1.0)", formulation, false);
        const auto replace = [&text](const std::string& from, const std::string& to) {
            const std::size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
        replace(R"("Domain": {"num": 1, "items": [)",
                R"("Domain": {"num": 2, "items": [{"id": 2, "name": "filling", "materialID": 2, )"
                R"("is_force": false, "is_eddycurrent": false}, )");
        replace(R"("Material": {"num": 1, "items": [)",
                R"("Material": {"num": 2, "items": [{"name": "ceramic", "id": 2, "eps_r": 9.0}, )");
        write_file(run.path() / "output/Kor.json", text);
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "es"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        energy[k] = last_number(read_file(run.path() / "output/table_energy_POST1.txt"));
    }
    const double plates = 0.5 * kEps0 * 10.0 / 2.0 * 1e-3;
    EXPECT_NEAR(energy[0], 5.0 * plates, 1e-6 * 5.0 * plates);
    EXPECT_NEAR(energy[1], 1.8 * plates, 1e-6 * 1.8 * plates);
    EXPECT_LT(energy[1], energy[0]);
}

namespace {

// The VTK files of a run's field post-processing, by name.
std::map<std::string, std::string> field_files(const fs::path& output, const std::string& field)
{
    std::map<std::string, std::string> files;
    const std::string prefix = "Kor_" + field + "_POST1_";
    for (const auto& entry : fs::directory_iterator(output)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(".vtk"))
            files[name] = read_file(entry.path());
    }
    return files;
}

} // namespace

// A dual run's record holds the flux function, which is no potential or
// temperature: those fields are refused by name. A primal run writes them
// (the plate's 1 V, the hot side's 1 K, at the top corner), and a "both"
// run, whose record keeps the primal solution, writes the same files.
TEST(Runnex, DualRunRefusesThePotentialFields)
{
    const struct {
        const char* code;
        const char* material;
        const char* time;
        const char* field;
    } cases[] = {
        {"es", R"("eps_r": 1.0)", "", "Potential"},
        {"hcs", R"("k": 2.0)", "", "Temp"},
        {"hct", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         R"("time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})", "Temp"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> primal;
        for (const std::string formulation : {"primal", "both", "dual"}) {
            SCOPED_TRACE(std::string(c.code) + " " + c.field + " " + formulation);
            RunFolder run;
            write_capacitor(run, 10, 2);
            write_file(run.path() / "output/Kor.json",
                       capacitor_in(c.code, c.material, formulation, false, c.time));
            write_file(
                run.path() / "output/postprocessing.json",
                std::string(R"({"postprocessing_1": {"type": "Field", "Field": {"name": ")") +
                    c.field + R"("}}})");
            const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
            const std::map<std::string, std::string> written =
                field_files(run.path() / "output", c.field);
            if (formulation == "dual") {
                EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
                EXPECT_NE(o.out.find(std::string("Error: ") + c.field +
                                     " is not answered in the dual formulation: its record holds "
                                     "the flux function"),
                          std::string::npos)
                    << o.out;
                EXPECT_TRUE(written.empty());
                continue;
            }
            ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
            ASSERT_FALSE(written.empty());
            if (formulation == "primal") {
                for (const auto& [name, text] : written) {
                    SCOPED_TRACE(name);
                    ASSERT_NE(text.find("LOOKUP_TABLE"), std::string::npos) << text.substr(0, 400);
                    EXPECT_NEAR(last_number(text), 1.0,
                                1e-12); // the last point: the top right corner
                }
                primal = written;
                continue;
            }
            EXPECT_EQ(written, primal);
        }
    }
}

// The transient heat and the electro-quasistatic solves number no
// periodic slave, so a periodic pair (the capacitor's sides) would leave
// a singular system: it is refused by the entry, naming the problem code,
// in every formulation, before anything is solved or saved.
TEST(Runnex, PeriodicPairIsRefusedWhereNoSlaveIsNumbered)
{
    constexpr const char* kSteps =
        R"("time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})";
    const struct {
        const char* code;
        const char* formulation;
        const char* material;
        const char* refused;
    } cases[] = {
        {"hct", "primal", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         "Heat Transient solver: a \"hct\" problem"},
        {"hct", "dual", R"("k": 2.0, "rho": 1000, "Cp": 1000)",
         "Heat Transient solver: a \"hct\" problem"},
        {"qest", "primal", R"("eps_r": 1.0, "sigma": 1e-3)",
         "Electro Dynamic Transient solver: a \"qest\" problem"},
        {"qes", "primal", R"("eps_r": 1.0, "sigma": 1e-3)",
         "ElectroDynamic solver: a \"qes\" problem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.formulation);
        const bool steps = std::string(c.code) != "qes";
        std::string text =
            capacitor_in(c.code, c.material, c.formulation, false, steps ? kSteps : "");
        const std::string items = R"("Boundary Condition": {"num": 2, "items": [)";
        const std::size_t at = text.find(items);
        ASSERT_NE(at, std::string::npos);
        text.replace(
            at, items.size(),
            R"("Boundary Condition": {"num": 3, "items": [)"
            R"({"matching_boundary": {"name": "sides", "master": 4, "slave": 2, "sign": 1}}, )");
        RunFolder run;
        write_capacitor(run, 10, 2);
        write_file(run.path() / "output/Kor.json", text);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", c.code});
        EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
        EXPECT_NE(o.err.find(std::string(c.refused) +
                             " takes no periodic or anti-periodic pair (\"matching_boundary\")"),
                  std::string::npos)
            << o.err;
        EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos) << o.out;
        for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Kor.json" || name == "Kor.prbmsh") << name;
        }
    }
}

TEST(Runnex, UniformFieldInAMillimetreSquare)
{
    // A = B y with B = 1 T along x, y in m: A is 0 at the bottom and 1e-3 Wb/m
    // at the top of the 1 mm square, free on the sides. P1 is exact for a
    // linear A, so every cell carries B = (1, 0) T and the energy is
    // B^2 / (2 mu0) x 1 mm^2 = 0.397887357729738 J/m (printed to 7 digits).
    // Coordinates are written in mm; under "Unit": "m" the values are SI.
    RunFolder run;
    write_uniform_field_square(run, "m");
    const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NEAR(printed_energy(o.out, "air"), 0.397887357729738, 1e-6 * 0.397887357729738);
    const auto B = vtk_cell_vectors(read_file(run.path() / "output/Kor.vtk"), "B");
    ASSERT_EQ(B.size(), 32u);
    for (const auto& [bx, by] : B) {
        EXPECT_NEAR(bx, 1.0, 1e-9); // rounding of the solve, printed to 7 digits
        EXPECT_NEAR(by, 0.0, 1e-9);
    }
    // A by row (5 nodes per row, rows 0.25 mm apart), the top row included.
    const std::vector<double> a = korres_nodal_values(read_file(run.path() / "output/Kor0.korres"));
    ASSERT_EQ(a.size(), 25u);
    for (int id = 0; id < 25; ++id)
        EXPECT_NEAR(a[id], 0.25e-3 * (id / 5), 1e-12) << "node " << id;
}

// The same square and a plate under tension given under "Unit": "mm" with
// SI values: the potential in Wb/m, the traction in Pa. The square carries
// B = (1, 0) T and 0.397887357729738 J/m as under "m". The 20 x 10 mm steel
// plate (E = 200 GPa, nu = 0.3) on rollers, pulled by 100 MPa on its right
// side, stores sigma^2 / (2 E) x 200 mm^2 = 5 J/m; its displacements are
// written in the model unit: the right side moves 1e-2 mm (sigma L / E).
TEST(Runnex, MillimetreProblemsTakeSIValues)
{
    RunFolder square;
    write_uniform_field_square(square, "mm");
    const Outcome field = run_runnex(square.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(field.exit_code, 0) << field.out << field.err;
    EXPECT_NEAR(printed_energy(field.out, "air"), 0.397887357729738, 1e-6 * 0.397887357729738);
    for (const auto& [bx, by] :
         vtk_cell_vectors(read_file(square.path() / "output/Kor.vtk"), "B")) {
        EXPECT_NEAR(bx, 1.0, 1e-9); // rounding of the solve, printed to 7 digits
        EXPECT_NEAR(by, 0.0, 1e-9);
    }

    RunFolder plate;
    write_file(plate.path() / "output/Kor.prbmsh", grid_prbmsh(4, 2, 20.0, 10.0));
    write_file(plate.path() / "output/Kor.json",
               R"({"title": "plate", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "steel", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "steel", "id": 1, "YoungsModulus": 2e11, "PoissonsRatio": 0.3}]},
  "ProblemType": "elst",
  "elst": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [{"SurfaceTraction": {"name": "pull", "value": [1e8, 0.0],
      "v_type": "vector const", "geo_type": "p", "geo_id": 2}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "y": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "left", "v_type": "scalar const", "x": 0.0}}]}}})");
    const Outcome elastic = run_runnex(plate.path(), {"2d", "output/Kor", "elst"});
    ASSERT_EQ(elastic.exit_code, 0) << elastic.out << elastic.err;
    EXPECT_NEAR(printed_energy(elastic.out, "steel"), 5.0, 1e-6 * 5.0);
    // "id ux uy" by node (5 per row, rows at y = 0, 5, 10 mm): ux = 1e-2 x / 20 mm.
    const std::string korres = read_file(plate.path() / "output/Kor0.korres");
    const std::size_t values = korres.find("\nNODAL_REAL\n");
    ASSERT_NE(values, std::string::npos);
    std::istringstream in(korres.substr(values + 12));
    for (int id = 0; id < 15; ++id) {
        int read_id = -1;
        double ux = 0.0, uy = 0.0;
        ASSERT_TRUE(in >> read_id >> ux >> uy) << "node " << id;
        ASSERT_EQ(read_id, id);
        EXPECT_NEAR(ux, 2.5e-3 * (id % 5), 1e-10) << "node " << id; // 8 digits of the file
        in >> std::ws;
        if (in.peek() == '\\')
            in.get();
    }
}

namespace {

// A 10 x 6 mm magnet in the middle of a 40 mm air box, 1 mm cells; region 2
// is the magnet and carries the force flag; boundary references 1 bottom,
// 2 right, 3 top, 4 left.
std::string magnet_prbmsh()
{
    constexpr int n = 40;
    std::ostringstream out;
    out.precision(17);
    out << "; magnet in air\nPRBMSH v1.0\nNode  {" << (n + 1) * (n + 1) << "}\n";
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            out << "  " << j * (n + 1) + i << "  " << i << "  " << j << "  0\n";
    out << "Element  {" << 2 * n * n << "}\n";
    int k = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int a = j * (n + 1) + i, b = a + 1, c = b + n + 1, d = a + n + 1;
            const int region = (i >= 15 && i < 25 && j >= 17 && j < 23) ? 2 : 1;
            const int bottom = j == 0 ? 1 : 0, right = i == n - 1 ? 2 : 0;
            const int top = j == n - 1 ? 3 : 0, left = i == 0 ? 4 : 0;
            out << "  " << k++ << " TRI3LIN " << region << "  " << a << " " << b << " " << c << "  "
                << bottom << " 0 " << right << "\n";
            out << "  " << k++ << " TRI3LIN " << region << "  " << a << " " << d << " " << c << "  "
                << left << " 0 " << top << "\n";
        }
    return out.str();
}

constexpr double kMagnetArea = 10.0 * 6.0; // mm^2
constexpr double kBoxHeight = 40.0;        // mm
constexpr double kRemanence = 1.2;         // T, 30 degrees from y towards x
constexpr double kMu0 = 4e-7 * 3.14159265358979323846;

// Without applied: A = 0 on the whole outline. With applied = a: A = 0 at
// the bottom, a at the top and the sides natural, so the box carries the
// uniform field Bx = a / height besides the magnet's own.
std::string magnet_json(int sectors, double thickness, const std::string& unit = "mm",
                        std::optional<double> applied = std::nullopt)
{
    // SI values (A/m, Wb/m) in every unit.
    const double m = kRemanence / kMu0;
    std::ostringstream out;
    out.precision(17);
    out << R"({"title": "magnet in air", "version": "v1.1", "Unit": ")" << unit
        << R"(", "nr_sym": )" << sectors << R"(, "thickness": )" << thickness << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
                                 {"id": 2, "name": "magnet", "materialID": 2, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": )"
        << (applied ? 2 : 4) << R"(, "items": [)";
    for (int ref = 1; ref <= 4; ++ref) {
        if (applied && (ref == 2 || ref == 4))
            continue;
        const double value = applied && ref == 3 ? *applied : 0.0;
        out << (ref > 1 ? ", " : "") << R"({"Dirichlet": {"geo_type": "p", "geo_id": )" << ref
            << R"(, "name": "wall)" << ref << R"(", "v_type": "scalar const", "value": )" << value
            << "}}";
    }
    out << R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "magnet", "value": [)"
        << m * 0.5 << ", " << m * std::sqrt(0.75)
        << R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
    return out.str();
}

// "name\n1\n<value>" of a value table.
double table_value(const fs::path& path, const std::string& name)
{
    const std::string text = read_file(path);
    const std::string head = name + "\n1\n";
    if (text.compare(0, head.size(), head) != 0)
        return std::nan("");
    return std::strtod(text.c_str() + head.size(), nullptr);
}

// The count after a legacy VTK keyword ("POINTS 1681 double", "CELLS 3200 12800").
long vtk_count(const std::string& text, const std::string& keyword)
{
    const std::size_t at = text.find("\n" + keyword + " ");
    return at == std::string::npos
               ? -1
               : std::strtol(text.c_str() + at + keyword.size() + 2, nullptr, 10);
}

} // namespace

// The backend's pass: the request holds "postprocessing_1" (the torque) and
// "postprocessing_2" (the flux density map); no .korres exists beforehand.
// The torque table scales with sector number and thickness, the map has the
// mesh's points and triangles, and the solve leaves Kor0.korres.
TEST(Runnex, MagnetTorqueTableAndFluxDensityMap)
{
    const std::string request =
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}},
        "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_B"}}})";
    double torque[2] = {0.0, 0.0};
    const int sectors[2] = {1, 4};
    const double thickness[2] = {1.0, 2.5};
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        RunFolder run;
        write_file(run.path() / "output/Kor.prbmsh", magnet_prbmsh());
        write_file(run.path() / "output/Kor.json", magnet_json(sectors[r], thickness[r]));
        write_file(run.path() / "output/postprocessing.json", request);
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        EXPECT_TRUE(fs::exists(run.path() / "output/Kor0.korres"));
        torque[r] = table_value(run.path() / "output/table_Torque_POST1.txt", "Torque");
        const std::string field = read_file(run.path() / "output/Kor_Mag_B_POST2_0.vtk");
        EXPECT_EQ(vtk_count(field, "POINTS"), 41 * 41);
        EXPECT_EQ(vtk_count(field, "CELLS"), 2 * 40 * 40);
        EXPECT_EQ(vtk_count(field, "POINT_DATA"), 41 * 41);
        EXPECT_TRUE(fs::exists(run.path() / "output/Kor_Mag_B_POST2_0_Outline2D.vtk"));
    }
    // The tilted magnet turns in its box; the table is the torque per metre
    // times sector number, thickness and 1e-3 m per mm ("%e": 7 digits).
    EXPECT_NE(torque[0], 0.0);
    EXPECT_NEAR(torque[1], 10.0 * torque[0], 1e-6 * std::fabs(10.0 * torque[0]));
}

// The same magnet in "m" units (the mesh's millimetres become metres, every
// value SI) inside the uniform field B0 = (a / height, 0). The torque is
// quadratic in the field: T(+a) - T(-a) = 2 S (M x B0)_z = -2 S My B0x, the
// couple of a uniform field on the magnet's moment whatever the box, and
// T(+a) + T(-a) = 2 T(0), since a uniform field alone turns no air.
TEST(Runnex, MagnetTorqueInAUniformFieldIsItsMomentCrossTheField)
{
    const double a = 0.004; // Wb/m: B0x = 0.1 T across the 0.04 m box
    const double applied[3] = {a, -a, 0.0};
    double torque[3];
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(testing::Message() << "top potential " << applied[r]);
        RunFolder run;
        write_file(run.path() / "output/Kor.prbmsh", magnet_prbmsh());
        write_file(run.path() / "output/Kor.json", magnet_json(1, 1.0, "m", applied[r]));
        write_file(
            run.path() / "output/postprocessing.json",
            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})");
        const Outcome o = run_runnex(run.path(), {"2d", "output/Kor", "ms"});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        torque[r] = table_value(run.path() / "output/table_Torque_POST1.txt", "Torque");
    }
    const double area = kMagnetArea * 1e-6;                // m^2
    const double my = kRemanence / kMu0 * std::sqrt(0.75); // A/m
    const double b0x = a / (kBoxHeight * 1e-3);            // T
    const double couple = -area * my * b0x;                // N m per metre, about -4.96
    // The table's "%e" keeps 7 digits of values near 5; the discrete couple of
    // a field that P1 holds exactly is exact up to rounding.
    EXPECT_NEAR((torque[0] - torque[1]) / 2.0, couple, 1e-5 * std::fabs(couple));
    EXPECT_NEAR((torque[0] + torque[1]) / 2.0, torque[2], 1e-5 * std::fabs(couple));
    EXPECT_GT(std::fabs(torque[2]),
              0.1); // the box's own pull on the tilted magnet is not negligible
}
