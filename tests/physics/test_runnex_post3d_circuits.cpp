// runnex 3d with a post-processing request: the entries of
// output/postprocessing.json evaluated after the solve, checked against
// closed-form answers, and every VTK file read back by VTK's own reader.
// Capacitance, inductance and resistance matrices, coils and their refusals.
#include "post3d_cases.h"

#include <gtest/gtest.h>

#include <functional>

#include "box_mesh.h"
#include "ms_problem_files.h"
#include "shell_mesh.h"

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

// Two concentric spheres (a = 1 m: panel 1, b = 2 m: panel 2) in a grounded
// box (panel 3), air, with a capacitance port on each sphere; the mesh is
// in metres ("mode" 2 keeps it unscaled).
std::string spheres_ports_json()
{
    return R"({"title": "spheres", "Unit": "m", "mode": 2, "ProblemType": "es",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "inside", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "outside", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": 1.0}]},
  "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "box", "v_type": "scalar const", "value": 0.0}}]},
    "PortList": {"num": 2, "items": [
      {"C_Port": {"name": "inner", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 3}},
      {"C_Port": {"name": "outer", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [2], "panel_id_1": 3}}]}}})";
}

} // namespace

// "paraext" (and "es" with ports) extracts the 2 x 2 capacitance matrix: C11
// is the spherical capacitor's 4 pi eps0 a b / (b - a), C12 = C21 = -C11
// (the middle sphere shields the inner one). Under mpirun the extraction
// runs on rank 0, says so, and writes the same file.
TEST(RunnexPost3d, CapacitanceMatrixOfConcentricSpheresOnOneAndTwoRanks)
{
    RunFolder run;
    voluna_test::write_spheres_in_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), 3, 9, 12,
                                             1.0, 2.0, 4.0);
    write_file(run.path() / "output/Kor.json", spheres_ports_json());
    const fs::path file = run.path() / "output/Kor_primal_solution_lumped_capacitance";
    const Outcome o = run_3d(run, "paraext", 0);
    const std::string text = read_file(file);
    EXPECT_EQ(text.rfind("LumpedSolution(0)\n", 0), 0u) << text;
    const std::vector<double> c = lumped_entries(text);
    ASSERT_EQ(c.size(), 4u) << text;
    const double C = 4 * std::numbers::pi * kEps0 * 1.0 * 2.0 / (2.0 - 1.0) * 1e15; // fF
    EXPECT_NEAR(c[0], C, 0.01 * C);
    EXPECT_EQ(c[1], c[2]);
    EXPECT_NEAR(c[1], -c[0], 1e-5 * c[0]);
    EXPECT_NE(o.out.find(" inner, value = "), std::string::npos) << o.out;

    fs::remove(file);
    run_3d(run, "es", 0);
    EXPECT_EQ(read_file(file), text);

    expect_two_ranks_write(run.path(), "paraext", file, text, kExtractionOnRankZero);
}

namespace {

// The square coax of 1 m cubes (core domain 1, gap 2, shell 3) of the
// extraction's tests in a 6 m box, n x A = 0 on the sides: the core's end
// caps become panels 7 (z = 0) and 8 (z = 6), the shell's 9 and 10. Other
// conductors (domains 1 and 3) in the air (2) by domain_of.
void write_coax_ports_prbmsh(
    const fs::path& path,
    const std::function<int(int, int, int)>& domain_of = [](int i, int j, int) {
        const bool core = i >= 2 && i <= 3 && j >= 2 && j <= 3;
        const bool shell = i == 0 || i == 5 || j == 0 || j == 5;
        return core ? 1 : shell ? 3 : 2;
    })
{
    voluna_test::write_box_domains_prbmsh(path.string(), 6, 6.0, domain_of);
    std::istringstream in(read_file(path));
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string x; words >> x;)
            w.push_back(x);
        if (w.size() == 17 && w[1] == "TETLIN" && w[2] != "2") {
            const int base = w[2] == "1" ? 7 : 9;
            for (int f = 7; f < 11; ++f)
                if (w[f] == "5" || w[f] == "6")
                    w[f] = std::to_string(base + (w[f] == "6" ? 1 : 0));
            // The writer's columns: the mesh reader reads the element lines by them.
            char text[256];
            int n = std::snprintf(text, sizeof text, "%8s TETLIN", w[0].c_str());
            for (std::size_t i = 2; i < w.size(); ++i)
                n += std::snprintf(text + n, sizeof text - n, " %6s", w[i].c_str());
            line = text;
        }
        out << line << "\n";
    }
    write_file(path, out.str());
}

// Two bars of 2 m^2 across the 6 m box (domains 1 and 3, caps 7, 8 and 9,
// 10), copper in air, n x A = 0 on the box: problem code (by default "ms";
// "qms" at 50 Hz, "qmst" in three steps of 0.1 s) with the given
// formulation and the given "Source" or "PortList" section.
void write_two_bars(const RunFolder& run, const char* formulation, const std::string& section,
                    const std::string& code = "ms")
{
    write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh", [](int i, int j, int) {
        return i == 1 && j >= 1 && j <= 2 ? 1 : i == 4 && j >= 3 && j <= 4 ? 3 : 2;
    });
    const std::string walls = grounded_walls();
    const std::string time =
        code == "qmst" ? R"(, "time": {"apply": true, "dt": 0.1, "steps": 3, "initial value": 0})"
                       : "";
    write_file(run.path() / "output/Kor.json",
               R"({"title": "bars", "Unit": "m", "mode": 2, "ProblemType": ")" + code +
                   R"(", "Frequency": 50,
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "first", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "second", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  ")" + code + R"(": {"Problem Description": {"Formulation": ")" +
                   std::string(formulation) + R"(", "Solver": {"type": "direct")" + time +
                   R"(}},
    "Boundary Condition": {"num": 6, "items": [)" +
                   walls + "]},\n    " + section + "}}");
}

// The coax as "qms" at 50 Hz (unless solver, the "Solver" item, names
// another frequency), the core (domain 1, caps 7 and 8) and the shell
// (domain 3, caps 10 and 9) each an "RL_Port".
std::string coax_rl_ports_json(const std::string& solver)
{
    return R"({"title": "coax", "Unit": "m", "mode": 2, "ProblemType": "qms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "qms": {"Problem Description": {"Formulation": "primal", )" +
           solver + R"(},
    "Boundary Condition": {"num": 6, "items": [)" +
           grounded_walls() + R"(]},
    "PortList": {"num": 2, "items": [
      {"RL_Port": {"name": "core", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                   "num_panel_1_id": 1, "panel_id_0": [7], "panel_id_1": [8]}},
      {"RL_Port": {"name": "shell", "domain_id_0": 3, "domain_id_1": 3, "num_panel_0_id": 1,
                   "num_panel_1_id": 1, "panel_id_0": [10], "panel_id_1": [9]}}]}}})";
}

} // namespace

// "ms" with two "L_Port" ports (and "paraext" of the same problem) extracts
// the 2 x 2 inductance matrix into both lumped files; the matrix is
// symmetric. Under mpirun the extraction runs on rank 0, says so and writes
// the same file.
TEST(RunnexPost3d, InductanceMatrixOfTheCoaxOnOneAndTwoRanks)
{
    RunFolder run;
    write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh");
    const std::string walls = grounded_walls();
    write_file(run.path() / "output/Kor.json",
               R"({"title": "coax", "Unit": "m", "mode": 2, "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)" +
                   walls + R"(]},
    "PortList": {"num": 2, "items": [
      {"L_Port": {"name": "core", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "num_panel_1_id": 1, "panel_id_0": [7], "panel_id_1": [8]}},
      {"L_Port": {"name": "shell", "domain_id_0": 3, "domain_id_1": 3, "num_panel_0_id": 1,
                  "num_panel_1_id": 1, "panel_id_0": [10], "panel_id_1": [9]}}]}}})");
    const fs::path file = run.path() / "output/Kor_primal_solution_lumped_inductance";
    run_3d(run, "ms", 0);
    const std::string text = read_file(file);
    ASSERT_EQ(text.rfind("LumpedComplexSolution(1)\n", 0), 0u) << text;
    // Complex entries: index, |L|, the quadrature part.
    std::istringstream in(text.substr(text.find('\n') + 1));
    std::vector<double> L;
    for (std::string index, re, im; in >> index >> re >> im;)
        L.push_back(std::stod(re));
    ASSERT_EQ(L.size(), 4u) << text;
    EXPECT_GT(L[0], 0.0);
    EXPECT_NEAR(L[1], L[2], 1e-6 * L[0]);
    EXPECT_EQ(read_file(run.path() / "output/Kor_primal_solution_lumped_inductance0"), text);

    fs::remove(file);
    run_3d(run, "paraext", 0);
    EXPECT_EQ(read_file(file), text);

    expect_two_ranks_write(run.path(), "ms", file, text, kExtractionOnRankZero);
}

// "qms" with two "RL_Port" ports (and "paraext" of the same problem)
// extracts L and R of the coax at 1 mHz into both lumped files: the
// resistances are those of the 4 m of conductor the ground leaves, 4 m /
// (sigma A), and L is symmetric (1e-6: the file's digits; the factors'
// single precision is refined away). Under mpirun the extraction runs on
// rank 0, says so and writes the same file to its last digit.
TEST(RunnexPost3d, EddyCurrentResistanceAndInductanceOfTheCoaxOnOneAndTwoRanks)
{
    RunFolder run;
    write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json",
               coax_rl_ports_json(R"("Solver": {"type": "direct", "Frequency": 1e-3})"));
    const fs::path file = run.path() / "output/Kor_primal_solution_lumped_resistance_inductance";
    const Outcome o = run_3d(run, "qms", 0);
    EXPECT_NE(o.out.find(" Frequency: 1.000000e-03"), std::string::npos) << o.out;
    const std::string text = read_file(file);
    ASSERT_EQ(text.rfind("LumpedComplexSolution(0)\n", 0), 0u) << text;
    std::vector<double> L, R;
    read_complex_block(text, L, R);
    ASSERT_EQ(L.size(), 4u) << text;
    EXPECT_NEAR(L[1], L[2], 1e-6 * L[0]);
    // The six digits of the file and the eddy currents at 1 mHz: 1e-4.
    EXPECT_NEAR(R[0], 4.0 / (1e6 * 4.0), 1e-4 * R[0]);
    EXPECT_NEAR(R[3], 4.0 / (1e6 * 20.0), 1e-4 * R[3]);
    EXPECT_EQ(read_file(run.path() / "output/Kor_primal_solution_lumped_resistance_inductance0"),
              text);

    fs::remove(file);
    run_3d(run, "paraext", 0);
    EXPECT_EQ(read_file(file), text);

    expect_two_ranks_write(run.path(), "qms", file, text, kExtractionOnRankZero);
}

// A "Parametric" sweep of "qms" with ports goes through the ladder model:
// one lumped file per frequency and the unsuffixed one with the last, the
// resistances 4 m / (sigma A) (the coax at 10 S/m is quasi-static), the
// run's result file written. Under mpirun rank 0 runs it, says so and
// writes the same files.
TEST(RunnexPost3d, EddyCurrentSweepOfTheCoaxByTheLadderOnOneAndTwoRanks)
{
    RunFolder run;
    write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh");
    const std::string walls = grounded_walls();
    write_file(run.path() / "output/Kor.json",
               R"({"title": "coax", "Unit": "m", "mode": 2, "ProblemType": "qms",
  "Parametric": {"num": 1, "items": [{"name": "f", "id": 7, "range": [10, 30], "num_samples": 3,
                                      "sampling_type": "equal-spaced"}]},
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 10},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "qms": {"Problem Description": {"Formulation": "primal",
                                  "Solver": {"type": "direct", "Frequency": {"param": 7}}},
    "Boundary Condition": {"num": 6, "items": [)" +
                   walls + R"(]},
    "PortList": {"num": 2, "items": [
      {"RL_Port": {"name": "core", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                   "num_panel_1_id": 1, "panel_id_0": [7], "panel_id_1": [8]}},
      {"RL_Port": {"name": "shell", "domain_id_0": 3, "domain_id_1": 3, "num_panel_0_id": 1,
                   "num_panel_1_id": 1, "panel_id_0": [10], "panel_id_1": [9]}}]}}})");
    const fs::path base = run.path() / "output/Kor_primal_solution_lumped_resistance_inductance";
    const Outcome o = run_3d(run, "qms", 0);
    EXPECT_NE(o.out.find(" L_7= "), std::string::npos) << o.out;
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(testing::Message() << "step " << s);
        std::vector<double> L, R;
        read_complex_block(read_file(base.string() + std::to_string(s)), L, R);
        ASSERT_EQ(L.size(), 4u);
        EXPECT_NEAR(R[0], 4.0 / (10.0 * 4.0), 1e-4 * R[0]);
        EXPECT_NEAR(R[3], 4.0 / (10.0 * 20.0), 1e-4 * R[3]);
        EXPECT_NEAR(L[1], L[2], 1e-5 * L[0]);
    }
    const std::string last = read_file(base);
    EXPECT_EQ(last, read_file(base.string() + "2"));
    EXPECT_TRUE(fs::exists(run.path() / "output/Kor0.korres"));
    expect_two_ranks_write(run.path(), "qms", base, last, kExtractionOnRankZero);
}

// "ms" driven by coils: two bars of 2 m^2 across the 6 m box, the first by
// a "Current" source (+I into its bottom cap, -I out of its top), the
// second by a "Voltage" coil (V on its top cap, 0 on its bottom). The
// current solve of the coils precedes the field solve; the second bar
// draws I = V / R with R = L / (sigma A) (1e-6: the printed digits). Under
// mpirun the two ranks leave the one-process result file.
TEST(RunnexPost3d, CoilsDrivenByCurrentAndVoltageOnOneAndTwoRanks)
{
    RunFolder one, two;
    auto coil = [](const char* kind, int panel, double value, int domain) {
        return std::string(R"({")") + kind + R"(": {"name": "coil)" + std::to_string(domain) +
               R"(", "value": )" + std::to_string(value) +
               R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": )" +
               std::to_string(panel) + R"(, "dom_id": )" + std::to_string(domain) +
               R"(, "num_turns": 1}})";
    };
    const std::string sources = R"("Source": {"num": 4, "items": [)" + coil("Current", 7, 2.0, 1) +
                                "," + coil("Current", 8, -2.0, 1) + "," +
                                coil("Voltage", 10, 1e-6, 3) + "," + coil("Voltage", 9, 0.0, 3) +
                                "]}";
    for (const RunFolder* run : {&one, &two})
        write_two_bars(*run, "primal", sources);
    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const double R = 6.0 / (1e6 * 2.0);
    const std::string line = " voltage source coil3: R = ";
    const std::size_t at = alone.out.find(line);
    ASSERT_NE(at, std::string::npos) << alone.out;
    EXPECT_NEAR(std::stod(alone.out.substr(at + line.size())), R, 1e-6 * R);
    const std::size_t current = alone.out.find("I = ", at);
    ASSERT_NE(current, std::string::npos);
    EXPECT_NEAR(std::stod(alone.out.substr(current + 4)), 1e-6 / R, 1e-6 * 1e-6 / R);
    const std::string korres = read_file(one.path() / "output/Kor1.korres");
    EXPECT_FALSE(korres.empty());

    expect_two_ranks_write(two.path(), "ms", two.path() / "output/Kor1.korres", korres,
                           "rank 0 reads and solves the 3-D problem");
}

namespace {

const std::vector<std::string> kInputs = {"Kor.json", "Kor.prbmsh"};

} // namespace

// A "Current" source on one cap of a bar whose other cap carries none: no
// cut can carry its current, and every road that takes a coil refuses it by
// name, as "ms" did (the time-harmonic and transient roads solved a zero
// source, "Warning: Right hand side is zero vector!", and exited 0 with
// every energy and loss zero), writing no result file, alone and on two
// ranks.
TEST(RunnexPost3d, CurrentOnOneCapIsRefusedOnEveryCoilRoad)
{
    const std::string one_cap =
        R"("Source": {"num": 1, "items": [{"Current": {"name": "coil1", "value": 2.0,
      "v_type": "scalar const", "geo_type": "p", "geo_id": 7, "dom_id": 1, "num_turns": 1}}]})";
    const struct {
        const char* code;
        const char* solver;
        const char* turns; // the ampere-turns the current solve holds (1 per turn in steps)
    } roads[] = {{"ms", "Magnetostatic solver", "2"},
                 {"qms", "Eddy Current solver", "2"},
                 {"qmst", "Magneto Dynamic Transient solver", "1"}};
    for (const auto& road : roads)
        for (const int ranks : {1, 2}) {
            SCOPED_TRACE(testing::Message() << road.code << " on " << ranks << " ranks");
            RunFolder run;
            write_two_bars(run, "primal", one_cap, road.code);
            const std::vector<std::string> args = {"3d", "output/Kor", road.code};
            const Outcome o = ranks == 1 ? run_runnex(run.path(), args)
                                         : run_runnex_ranks(run.path(), ranks, args, 300);
            EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
            const std::string says = std::string(road.solver) +
                                     ": the current solve carries 0 A through panel 7 of the "
                                     "source \"coil1\", not its " +
                                     road.turns + " ampere-turns";
            EXPECT_NE(o.err.find("runnex: library exception type 4 code 1050009: " + says),
                      std::string::npos)
                << o.err;
            EXPECT_EQ(files_but_the_log(run.path() / "output"), kInputs);
        }
}

// Runs that fail on several roads, after some of them wrote results (the
// steady-current solve's dual solution, the first steps' tables): exit 2
// (a failed solve) or 3 (a refused problem), and only the problem, its
// mesh and the run's log are left, alone and on two ranks. The iterative
// solvers that stop at their limit fail the solve (the RL_Port
// extraction's ended "Number of iterations: 10000, Final error =
// 1.763446e+14" and exited 0 with an L of 600 times the direct solve's).
TEST(RunnexPost3d, FailedRunsLeaveNoResultFiles)
{
    const std::string three_steps = R"("Solver": {"type": "iterative",
      "iterative": {"type": "ssorcg", "max_iter": 3}})";
    const struct {
        const char* name;
        const char* dimension;
        const char* code;
        std::function<void(const RunFolder&)> write;
        int exit;
        const char* says; // in the standard output or error
    } cases[] = {
        {"qms extraction, SSOR-CG of three steps", "3d", "qms",
         [&](const RunFolder& run) {
             write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh");
             write_file(run.path() / "output/Kor.json", coax_rl_ports_json(three_steps));
         },
         2, "Error: fem_MSolver::ssorcg did not reach its tolerance: 3 iterations"},
        {"es, CG of one step", "2d", "es",
         [](const RunFolder& run) {
             write_capacitor(run);
             std::string text = capacitor_json();
             const std::string direct = R"({"type": "direct", "direct": {"type": "mumps"}})";
             text.replace(text.find(direct), direct.size(),
                          R"({"type": "iterative", "iterative": {"type": "dpcg", "max_iter": 1}})");
             write_file(run.path() / "output/Kor.json", text);
         },
         2, "Error: fem_MSolver::dpcg did not reach its tolerance: "},
        {"ms, after the coil's current solve (11 steps) the field's (24) stopped at 16", "3d", "ms",
         [](const RunFolder& run) {
             write_two_bars(run, "primal",
                            R"("Source": {"num": 2, "items": [
      {"Voltage": {"name": "v", "value": 1e-6, "v_type": "scalar const", "geo_type": "p",
                   "geo_id": 10, "dom_id": 3, "num_turns": 1}},
      {"Voltage": {"name": "v", "value": 0.0, "v_type": "scalar const", "geo_type": "p",
                   "geo_id": 9, "dom_id": 3, "num_turns": 1}}]})");
             std::string text = read_file(run.path() / "output/Kor.json");
             const std::string direct = R"("Solver": {"type": "direct")";
             text.replace(
                 text.find(direct), direct.size(),
                 R"("Solver": {"type": "iterative", "iterative": {"type": "ssorcg", "max_iter": 16})");
             write_file(run.path() / "output/Kor.json", text);
         },
         2, "Error: fem_MSolver::ssorcg did not reach its tolerance: 16 iterations"},
        {"qmst, a voltage coil on one cap", "3d", "qmst",
         [](const RunFolder& run) {
             write_two_bars(
                 run, "primal",
                 R"("Source": {"num": 1, "items": [{"Voltage": {"name": "v", "value": 1.0,
      "v_type": "scalar const", "geo_type": "p", "geo_id": 7, "dom_id": 1, "num_turns": 1}}]})",
                 "qmst");
         },
         3, "Magneto Dynamic Transient solver: the current solve carries 0 A"},
    };
    for (const auto& c : cases)
        for (const int ranks : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.name << " on " << ranks << " ranks");
            RunFolder run;
            c.write(run);
            const std::vector<std::string> args = {c.dimension, "output/Kor", c.code};
            const Outcome o = ranks == 1 ? run_runnex(run.path(), args)
                                         : run_runnex_ranks(run.path(), ranks, args, 300);
            EXPECT_EQ(o.exit_code, c.exit) << o.out << o.err;
            EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
            EXPECT_EQ(files_but_the_log(run.path() / "output"), kInputs);
        }
}

namespace {

// The bar of the dA/dt ladder (domain 1 across the 6 m box, caps 7 and 8 in
// the box's ends). The caps lie in the ends, so only the four sides are
// magnetic walls, grounded_walls(4) (the steady-current stage would hold
// the ends at 0 V).
void write_end_to_end_bar(const RunFolder& run)
{
    write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh",
                            [](int i, int j, int) { return i == 1 && j >= 1 && j <= 2 ? 1 : 2; });
}

// 1 A into the bar through cap 7 and out through cap 8.
constexpr const char* kBarCurrent = R"("Source": {"num": 2, "items": [
      {"Current": {"name": "bar", "value": 1.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 7,
                   "dom_id": 1, "num_turns": 1}},
      {"Current": {"name": "bar", "value": -1.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 8,
                   "dom_id": 1, "num_turns": 1}}]})";

} // namespace

// "*trialcln" on a magnetostatic problem builds the dA/dt ladder of a
// copper bar (6 m, 2 m^2, 1e6 S/m) driven by 1 A through its caps at 50 Hz:
// the first stage is 1 / (I^2 R) of the bar's direct-current loss, 1 /
// (3e-6 ohm); every ladder value is printed, finite and positive; each of
// the five time steps writes a VTK file that VTK reads with the mesh's
// cells, the point field "IntensityE" and the cells' "mask", "J" and "JC".
// Under mpirun rank 0 runs it and writes the same files.
TEST(RunnexPost3d, DaDtLadderOfABarOnOneAndTwoRanks)
{
    RunFolder run;
    write_end_to_end_bar(run);
    const std::string walls = grounded_walls(4);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "bar", "Unit": "m", "mode": 2, "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "Frequency": 50}},
    "Boundary Condition": {"num": 4, "items": [)" +
                   walls + "]},\n    " + kBarCurrent + "}}");
    const Outcome o = run_3d(run, "*trialcln", 0);
    const std::string first = "step1,R_L[0]=";
    const std::size_t at = o.out.find(first);
    ASSERT_NE(at, std::string::npos) << o.out;
    EXPECT_NEAR(std::stod(o.out.substr(at + first.size())), 1.0 / 3e-6, 1e-6 / 3e-6);
    for (int i = 0; i < 10; ++i) {
        const std::string key = "R_L[" + std::to_string(i) + "]=";
        const std::size_t k = o.out.rfind(key);
        ASSERT_NE(k, std::string::npos) << key << o.out;
        const double v = std::stod(o.out.substr(k + key.size()));
        EXPECT_TRUE(std::isfinite(v) && v > 0.0) << key << v;
    }
    EXPECT_NE(o.out.find("omega=1.000000e+07,R_real="), std::string::npos) << o.out;
    const long elements = element_count(read_file(run.path() / "output/Kor.prbmsh"));
    for (int s = 0; s < 5; ++s) {
        SCOPED_TRACE(testing::Message() << "step " << s);
        auto grid = read_vtk(run.path() / ("output/Kor_" + std::to_string(s) + ".vtk"));
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->GetNumberOfCells(), elements);
        EXPECT_NE(grid->GetPointData()->GetArray("IntensityE"), nullptr);
        for (const char* name : {"mask", "J"})
            EXPECT_NE(grid->GetCellData()->GetArray(name), nullptr) << name;
        // The reader keeps the first vectors of a section unless asked for all.
        EXPECT_NE(read_file(run.path() / ("output/Kor_" + std::to_string(s) + ".vtk"))
                      .find("VECTORS   JC   double"),
                  std::string::npos);
    }
    const fs::path last = run.path() / "output/Kor_4.vtk";
    expect_two_ranks_write(run.path(), "*trialcln", last, read_file(last));
}

// "*trialcln" on an eddy-current problem with a "virtual coil" (a loop of
// radius 2.5 m about z through the box's centre, 100 A) takes the coil's
// closed-form vector potential as the edge source of the dA/dt solve in
// the copper bar: the primal file holds the bar's potential; "qms" of the
// same problem (the coil-circle flag) runs the same. Under mpirun rank 0
// runs it and writes the same file.
TEST(RunnexPost3d, DaDtFieldOfAVirtualCoilOnOneAndTwoRanks)
{
    RunFolder run;
    write_coax_ports_prbmsh(run.path() / "output/Kor.prbmsh",
                            [](int i, int j, int) { return i == 1 && j >= 1 && j <= 2 ? 1 : 2; });
    const std::string walls = grounded_walls();
    write_file(run.path() / "output/Kor.json",
               R"({"title": "coil", "Unit": "m", "mode": 2, "ProblemType": "qms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e6},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "Frequency": 50}},
    "Boundary Condition": {"num": 6, "items": [)" +
                   walls + R"(]},
    "Bioelectromagnetic Configuration": {"coil type": "virtual coil", "num": 1, "items": [
      {"Circle": {"name": "loop", "excitation value": 100, "outter Radius": 2.5, "inner Radius": 0,
                  "centre position": [3, 3, 3], "normal direction": [0, 0, 1]}}]}}})");
    const fs::path file = run.path() / "output/Kor_primal_solution";
    const Outcome o = run_3d(run, "*trialcln", 0);
    EXPECT_NE(o.out.find("Reinititation for EddyCurrent"), std::string::npos) << o.out;
    const std::string text = read_file(file);
    ASSERT_FALSE(text.empty());
    fs::remove(file);
    run_3d(run, "qms", 0);
    EXPECT_EQ(read_file(file), text);
    expect_two_ranks_write(run.path(), "*trialcln", file, text);
}

// "ms" "both" with two "L_Port" ports on two separate bars extracts the
// inductance matrix by current sources in both passes, the scalar
// potential's block first: each symmetric, with the self terms above the
// mutual. The passes differ here: held walls are walls of iron for the
// scalar potential (the bars' field closes round them through the box) and
// walls of no flux for the vector potential (the bars' current returns in
// them), so the scalar self terms are the larger. Under mpirun rank 0 runs
// it and writes the same file.
TEST(RunnexPost3d, InductanceByCurrentSourcesOnOneAndTwoRanks)
{
    RunFolder one, two;
    const std::string ports = R"("PortList": {"num": 2, "items": [
      {"L_Port": {"name": "first", "domain_id_0": 1, "domain_id_1": 1, "num_panel_0_id": 1,
                  "num_panel_1_id": 1, "panel_id_0": [7], "panel_id_1": [8]}},
      {"L_Port": {"name": "second", "domain_id_0": 3, "domain_id_1": 3, "num_panel_0_id": 1,
                  "num_panel_1_id": 1, "panel_id_0": [9], "panel_id_1": [10]}}]})";
    for (const RunFolder* run : {&one, &two})
        write_two_bars(*run, "both", ports);
    const fs::path file = one.path() / "output/Kor_primal_solution_lumped_inductance";
    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const std::string text = read_file(file);
    ASSERT_EQ(text.rfind("LumpedComplexSolution(0)\n", 0), 0u) << text;
    const std::size_t vector = text.find("LumpedComplexSolution(1)\n");
    ASSERT_NE(vector, std::string::npos) << text;
    // Complex entries of each block: index, L, the second value.
    std::vector<double> L[2];
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t from = pass == 0 ? 0 : vector;
        const std::size_t to = pass == 0 ? vector : text.size();
        std::istringstream in(text.substr(text.find('\n', from) + 1, to - from));
        for (std::string index, re, im; L[pass].size() < 4 && in >> index >> re >> im;)
            L[pass].push_back(std::stod(re));
        SCOPED_TRACE(pass);
        ASSERT_EQ(L[pass].size(), 4u) << text;
        EXPECT_GT(L[pass][0], 0.0);
        EXPECT_GT(L[pass][3], 0.0);
        EXPECT_NEAR(L[pass][1], L[pass][2], 1e-6 * L[pass][0]);
        EXPECT_LT(std::fabs(L[pass][1]), L[pass][0]);
    }
    EXPECT_GT(L[0][0], L[1][0]);
    EXPECT_GT(L[0][3], L[1][3]);

    expect_two_ranks_write(two.path(), "ms",
                           two.path() / "output/Kor_primal_solution_lumped_inductance", text,
                           kExtractionOnRankZero);
}

// A voltage step on a copper bar (6 m, 2 m^2, 1e3 S/m: R = 3 mohm) whose
// caps lie in the box's ends, V on one cap and 0 on the other, the bar a
// winding without eddy currents: "qmst" steps the current of an RL circuit,
// i(t) = V/R (1 - exp(-t R / L)), with L = 2 W from the field energy W of
// the "ms" solve of 1 A through the same caps. Backward Euler follows its own
// recurrence i_k = (L i_(k-1) / dt + V) / (L / dt + R) to the printed
// energies' digits, and the exponential within the first-order error dt / (2 tau)
// of V/R. The step table gives the current along the pre-solve's unit
// current, which enters at the 0 V cap: the values are negative. Under
// mpirun the two ranks write the same table.
TEST(RunnexPost3d, VoltageStepOnABarFollowsItsRLCurve)
{
    const std::string walls = grounded_walls(4);
    const std::string domains = R"("Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 1e3},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},)";

    RunFolder statics;
    write_end_to_end_bar(statics);
    write_file(statics.path() / "output/Kor.json",
               R"({"title": "bar", "Unit": "m", "mode": 2, "ProblemType": "ms",
  )" + domains + R"(
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 4, "items": [)" +
                   walls + "]},\n    " + kBarCurrent + "}}");
    // The field energy of 1 A over every domain: W = L I^2 / 2.
    const std::string out = run_3d(statics, "ms", 0).out;
    double W = 0.0;
    int domains_seen = 0;
    for (std::size_t at = out.find(": energy = "); at != std::string::npos;
         at = out.find(": energy = ", at + 1)) {
        W += std::stod(out.substr(at + 11));
        ++domains_seen;
    }
    ASSERT_EQ(domains_seen, 2) << out;
    const double L = 2.0 * W;
    ASSERT_GT(L, 0.0);

    const double V = 1.0, R = 6.0 / (1e3 * 2.0), dt = 1e-4;
    const int steps = 30;
    RunFolder run;
    write_end_to_end_bar(run);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "bar", "Unit": "m", "mode": 2, "ProblemType": "qmst",
  "Frequency": 50, )" +
                   domains + R"(
  "qmst": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct",
      "time": {"apply": true, "dt": 1e-4, "steps": 30, "initial value": 0}}},
    "Boundary Condition": {"num": 4, "items": [)" +
                   walls + R"(]},
    "Source": {"num": 2, "items": [
      {"Voltage": {"name": "bar", "value": 1.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 8,
                   "dom_id": 1, "num_turns": 1}},
      {"Voltage": {"name": "bar", "value": 0.0, "v_type": "scalar const", "geo_type": "p", "geo_id": 7,
                   "dom_id": 1, "num_turns": 1}}]}}})");
    run_3d(run, "qmst", 0);
    const fs::path table_file = run.path() / "output/table_Circuit_Current.txt";
    const std::string one_rank = read_file(table_file);
    std::istringstream table(one_rank);
    std::string head;
    std::getline(table, head);
    int count = 0, currents = 0;
    ASSERT_TRUE(table >> count >> currents);
    EXPECT_EQ(currents, 1); // the two terminals are one circuit
    const double tau = L / R;
    double recurrence = 0.0;
    int k = 0;
    for (double t, i; table >> t >> i; ++k) {
        if (k == 0)
            continue; // the start, at rest
        recurrence = (L / dt * recurrence + V) / (L / dt + R);
        SCOPED_TRACE("t = " + std::to_string(t));
        EXPECT_LT(i, 0.0);
        EXPECT_NEAR(-i, recurrence, 1e-4 * V / R);
        EXPECT_NEAR(-i, V / R * (1.0 - std::exp(-t / tau)), dt / (2.0 * tau) * V / R);
    }
    EXPECT_EQ(k, steps + 1);

    expect_two_ranks_write(run.path(), "qmst", table_file, one_rank);
}
