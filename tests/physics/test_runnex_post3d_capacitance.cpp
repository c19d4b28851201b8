// runnex 3d with a post-processing request: the entries of
// output/postprocessing.json evaluated after the solve, checked against
// closed-form answers, and every VTK file read back by VTK's own reader.
// Port resistance, both formulations, saturable iron, sensitivities and
// what several ranks share.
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

// "sc" with an "R_Port" (and "paraext" of the same problem) extracts the
// resistance of a copper bar (10 mm cube, sigma = 5.8e7 S/m) between z = 10
// mm (panel 6) and the grounded z = 0 (panel 5): R = d / (sigma A), exact for
// the uniform field, in both lumped-solution files.
TEST(RunnexPost3d, SteadyCurrentPortGivesTheBarResistance)
{
    RunFolder run;
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 10.0);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "bar", "Unit": "mm", "ProblemType": "sc",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "bar", "materialID": 1, "is_force": false,
                                        "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "sigma": 5.8e7}]},
        "sc": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 1, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0.0}}]},
          "PortList": {"num": 1, "items": [{"R_Port": {"name": "bar", "domain_id_0": 1, "domain_id_1": 1,
              "num_panel_0_id": 1, "num_panel_1_id": 1, "panel_id_0": [6], "panel_id_1": [5]}}]}}})");
    const double R = 1e-2 / (5.8e7 * 1e-4);
    for (const char* code : {"sc", "paraext"}) {
        SCOPED_TRACE(code);
        run_3d(run, code, 0);
        for (const char* suffix : {"_lumped_resistance", "_lumped_resistance0"}) {
            const std::vector<double> r = lumped_entries(
                read_file(run.path() / (std::string("output/Kor_primal_solution") + suffix)));
            ASSERT_EQ(r.size(), 1u) << suffix;
            EXPECT_NEAR(r[0], R, 1e-5 * R) << suffix;
        }
    }
}

// "paraext" in both formulations on the spherical capacitor a = 1 m (the
// port's panel 1) in b = 3 m (panel 2, grounded, no port): the primal block
// bounds C = 4 pi eps0 a b / (b - a) from above, the dual block from below,
// the third block is their mean. Under mpirun the extraction runs on rank
// 0 and writes the same file.
TEST(RunnexPost3d, CapacitanceOfBothFormulationsBracketsTheSphericalCapacitor)
{
    RunFolder run;
    voluna_test::write_shell_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 6, 1.0, 3.0);
    write_file(run.path() / "output/Kor.json",
               R"({"title": "shell", "Unit": "m", "mode": 2, "ProblemType": "es",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "gap", "materialID": 1, "is_force": false,
                                  "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": 1.0}]},
  "es": {"Problem Description": {"Formulation": "both", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "outer", "v_type": "scalar const", "value": 0.0}}]},
    "PortList": {"num": 1, "items": [
      {"C_Port": {"name": "inner", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 2}}]}}})");
    const fs::path file = run.path() / "output/Kor_primal_solution_lumped_capacitance";
    const Outcome o = run_3d(run, "paraext", 0);
    const std::string text = read_file(file);
    const std::size_t dual = text.find("LumpedSolution(1)\n"),
                      mean = text.find("LumpedSolution(2)\n");
    ASSERT_EQ(text.rfind("LumpedSolution(0)\n", 0), 0u) << text;
    ASSERT_NE(dual, std::string::npos) << text;
    ASSERT_NE(mean, std::string::npos) << text;
    const std::vector<double> primal = lumped_entries(text);
    const std::vector<double> lower = lumped_entries(text.substr(dual));
    const std::vector<double> middle = lumped_entries(text.substr(mean));
    ASSERT_EQ(primal.size(), 1u) << text;
    ASSERT_EQ(lower.size(), 1u) << text;
    ASSERT_EQ(middle.size(), 1u) << text;
    const double C = 4 * std::numbers::pi * kEps0 * 1.0 * 3.0 / (3.0 - 1.0) * 1e15; // fF
    EXPECT_GE(primal[0], C);
    EXPECT_LE(lower[0], C);
    EXPECT_NEAR(lower[0], C, 0.12 * C);
    EXPECT_NEAR(middle[0], 0.5 * (primal[0] + lower[0]), 1e-5 * C);
    EXPECT_NE(o.out.find("inner, inner, value = "), std::string::npos) << o.out;

    expect_two_ranks_write(run.path(), "paraext", file, text, kExtractionOnRankZero);
}

// A plate capacitor between conducting slabs in the dual (edge) and the
// primal (nodal) formulation: the 3 m box of 1 m layers, the bottom one
// conductor at 0 V 11 (its face z = 0, panel 5), the top one 12 at V (z =
// 3, panel 6), the dielectric eps_r = 2 between, Neumann sides. The field
// is uniform, so both hold the exact field: E = -V/d along z and D = eps E
// in the gap, 0 in the conductors; |E| = V/d at the gap's points; the
// virtual-work force on the upper plate is eps A V^2 / (2 d^2) and the
// energy C V^2 / 2 with C = eps A / d. Under mpirun the same field file.
TEST(RunnexPost3d, PlateCapacitorFieldsOfBothFormulationsAreTheClosedFormOnes)
{
    const double V = 10.0, d = 1.0, eps = 2.0 * kEps0;
    // The iterative solve and the files' seven digits.
    const double kTolerance = 1e-5;
    for (const char* formulation : {"dual", "primal"}) {
        SCOPED_TRACE(formulation);
        RunFolder run;
        voluna_test::write_box_domains_prbmsh((run.path() / "output/Kor.prbmsh").string(), 3, 3.0,
                                              [](int, int, int k) {
                                                  return k == 1 ? 1 : k == 0 ? 11 : 12;
                                              });
        std::string conditions =
            R"({"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "plate", "v_type": "scalar const", "value": 10.0}})";
        for (int side = 1; side <= 4; ++side)
            conditions += R"(, {"Neumann": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                          R"(, "name": "side", "v_type": "scalar const", "value": 0.0}})";
        write_file(run.path() / "output/Kor.json",
                   R"({"title": "plates", "Unit": "m", "mode": 2, "ProblemType": "es",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 11, "name": "lower", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 12, "name": "upper", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "film", "id": 1, "eps_r": 2.0},
                                   {"name": "metal", "id": 2, "eps_r": 1.0, "sigma": 1.0}]},
  "es": {"Problem Description": {"Formulation": ")" +
                       std::string(formulation) + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)" +
                       conditions + "]}}}");
        write_file(run.path() / "output/postprocessing.json",
                   R"({"postprocessing_1": {"type": "Field", "Field": {"name": "E_Field"}},
                       "postprocessing_2": {"type": "Field", "Field": {"name": "D_Field"}},
                       "postprocessing_3": {"type": "Field", "Field": {"name": "Mag_E"}},
                       "postprocessing_4": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Force"},
                                            "Domain": [13]},
                       "postprocessing_5": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"},
                                            "physics": "es"}})");
        run_3d(run, "es", 0);
        // The stored energy is C V^2 / 2 with C = eps A / d.
        const double C = eps * 9.0 / d;
        EXPECT_NEAR(last_number(read_file(run.path() / "output/table_energy_POST5.txt")),
                    0.5 * C * V * V, kTolerance * 0.5 * C * V * V);
        // The energy derivative of the dual pulls the upper plate down with
        // eps A V^2 / (2 d^2).
        const std::string table = read_file(run.path() / "output/table_Force_POST4.txt");
        std::istringstream forces(table.substr(table.find("1 2\n") + 4));
        double f[3] = {};
        forces >> f[0] >> f[1] >> f[2];
        const double pull = eps * 9.0 * V * V / (2.0 * d * d);
        EXPECT_NEAR(f[2], -pull, 1e-4 * pull) << table;
        EXPECT_NEAR(f[0], 0.0, 1e-4 * pull) << table;
        EXPECT_NEAR(f[1], 0.0, 1e-4 * pull) << table;
        const auto cells = [&](const char* name, double gap_value) {
            const auto grid = read_vtk(run.path() / (std::string("output/Kor_") + name + "_POST" +
                                                     (name[0] == 'E' ? "1" : "2") + "_0.vtk"));
            ASSERT_TRUE(grid);
            vtkDataArray* v = grid->GetCellData()->GetVectors(name);
            ASSERT_NE(v, nullptr);
            for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
                double z = 0.0;
                vtkPoints* corners = grid->GetCell(c)->GetPoints();
                for (vtkIdType k = 0; k < corners->GetNumberOfPoints(); ++k)
                    z += corners->GetPoint(k)[2] / corners->GetNumberOfPoints();
                const double expected = z > 1.0 && z < 2.0 ? gap_value : 0.0;
                const double* f = v->GetTuple3(c);
                ASSERT_NEAR(f[0], 0.0, kTolerance * std::fabs(gap_value)) << c;
                ASSERT_NEAR(f[1], 0.0, kTolerance * std::fabs(gap_value)) << c;
                ASSERT_NEAR(f[2], expected, kTolerance * std::fabs(gap_value)) << c;
            }
        };
        cells("E_Field", -V / d);
        cells("D_Field", -eps * V / d);
        const auto magnitude = read_vtk(run.path() / "output/Kor_Mag_E_POST3_0.vtk");
        ASSERT_TRUE(magnitude);
        vtkDataArray* m = magnitude->GetPointData()->GetScalars("Mag_E");
        ASSERT_NE(m, nullptr);
        for (vtkIdType p = 0; p < magnitude->GetNumberOfPoints(); ++p) {
            const double z = magnitude->GetPoint(p)[2];
            if (z >= 1.0 && z <= 2.0) {
                ASSERT_NEAR(m->GetTuple1(p), V / d, kTolerance * V / d) << p;
            }
        }
        const fs::path field = run.path() / "output/Kor_D_Field_POST2_0.vtk";
        expect_two_ranks_write(run.path(), "es", field, read_file(field), "rank 0");
    }
}

// Saturable iron through runnex: an iron bar filling a grounded box
// (n x A = 0) carries a current density high enough to saturate it; the
// Newton passes converge, and under mpirun the two ranks leave the
// one-process result file.
TEST(RunnexPost3d, SaturableIronOnOneAndTwoRanks)
{
    RunFolder one, two;
    std::string h, b;
    const double hs[] = {0, 50, 100, 200, 400, 800, 1500, 3000, 6000, 12000, 50000, 200000};
    for (double v : hs) {
        const double bv =
            1.2566370614359e-6 * v + 1.5 * 2.0 / 3.141592653589793 * std::atan(v / 150.0);
        h += (h.empty() ? "" : ", ") + std::to_string(v);
        b += (b.empty() ? "" : ", ") + std::to_string(bv);
    }
    const std::string walls = grounded_walls();
    for (const RunFolder* run : {&one, &two}) {
        voluna_test::write_box_prbmsh((run->path() / "output/Kor.prbmsh").string(), 3, 0.1);
        write_file(run->path() / "output/Kor.json",
                   R"({"title": "iron", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "iron", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "iron", "id": 1, "sigma": 1e6,
    "mu_r": {"bh_curve": {"num": 12, "H": [)" +
                       h + R"(], "B": [)" + b + R"(]}}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)" +
                       walls + R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, 2e8],
      "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})");
    }
    const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    EXPECT_NE(alone.out.find("after linesearch and coff(Ax-b) iteration 3"), std::string::npos)
        << alone.out;
    EXPECT_EQ(alone.out.find("coef: "), std::string::npos) << alone.out;
    const std::string korres = read_file(one.path() / "output/Kor1.korres");
    EXPECT_FALSE(korres.empty());
    expect_two_ranks_write(two.path(), "ms", two.path() / "output/Kor1.korres", korres);
}

// A 4 x 4 x 4 copper box (10 cm, 50 Hz, a skin depth of 9 mm) carrying an
// impressed current density, A held at 0 on its sides, time-harmonic: `mpirun -n 2` writes the
// one-rank Kor0.korres bytes, linear and with a saturable B-H curve (the relaxed nonlinear road,
// 1000 S/m).
TEST(RunnexEddy3d, CopperBlockOnOneAndTwoRanks)
{
    std::string h, b;
    const double hs[] = {0, 50, 100, 200, 400, 800, 1500, 3000, 6000, 12000, 50000, 200000, 1e6};
    for (double v : hs) {
        const double bv =
            1.2566370614359e-6 * v + 1.5 * 2.0 / 3.141592653589793 * std::atan(v / 150.0);
        h += (h.empty() ? "" : ", ") + std::to_string(v);
        b += (b.empty() ? "" : ", ") + std::to_string(bv);
    }
    const struct {
        const char* name;
        std::string mu_r, sigma;
    } cases[] = {{"linear", "1.0", "5.8e7"},
                 {"saturable",
                  R"({"bh_curve": {"num": 13, "H": [)" + h + R"(], "B": [)" + b + "]}}", "1e3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder one, two;
        ASSERT_NE(one.path(), two.path());
        const std::string walls = grounded_walls();
        for (const RunFolder* run : {&one, &two}) {
            voluna_test::write_box_prbmsh((run->path() / "output/Kor.prbmsh").string(), 4, 0.1);
            write_file(run->path() / "output/Kor.json",
                       R"({"title": "copper", "Unit": "m", "ProblemType": "qms", "Frequency": 50,
  "Domain": {"num": 1, "items": [{"id": 1, "name": "copper", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "copper", "id": 1, "mu_r": )" +
                           c.mu_r + R"(, "sigma": )" + c.sigma + R"(}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)" +
                           walls + R"(]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, 2e8],
      "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})");
        }
        const Outcome alone = run_runnex(one.path(), {"3d", "output/Kor", "qms"});
        ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
        if (c.mu_r != "1.0") {
            EXPECT_NE(alone.out.find("nonlinear iteration 2, error = "), std::string::npos)
                << alone.out;
        }
        const std::string korres = read_file(one.path() / "output/Kor0.korres");
        EXPECT_FALSE(korres.empty());
        expect_two_ranks_write(two.path(), "qms", two.path() / "output/Kor0.korres", korres);
    }
}

namespace {

// The plate capacitor's problem (mm): permittivity 4 eps0, 0 V on side 5,
// a capacitance port on side 6; extra: more keys of its "es" section.
std::string plate_capacitor_json(const std::string& extra = "")
{
    return R"({"title": "plate", "Unit": "mm", "ProblemType": "es",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "dielectric", "id": 1, "eps_r": 4.0}]},
  "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "base", "v_type": "scalar const", "value": 0.0}}]},
    "PortList": {"num": 1, "items": [
      {"C_Port": {"name": "top", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [6], "panel_id_1": 5}}]})" +
           extra + "}}";
}

// Rewrites the node block of a .prbmsh file: each point (x, y, z) goes to
// to(x, y, z).
void move_nodes(const fs::path& mesh,
                const std::function<std::array<double, 3>(double, double, double)>& to)
{
    std::istringstream in(read_file(mesh));
    std::ostringstream out;
    out.precision(17);
    std::string line;
    bool nodes = false;
    while (std::getline(in, line)) {
        if (line.rfind("Node", 0) == 0) {
            nodes = true;
        } else if (nodes) {
            std::istringstream words(line);
            int id = 0;
            double x = 0.0, y = 0.0, z = 0.0;
            if (words >> id >> x >> y >> z) {
                const std::array<double, 3> p = to(x, y, z);
                out << id << "  " << p[0] << "  " << p[1] << "  " << p[2] << "\n";
                continue;
            }
            nodes = false;
        }
        out << line << "\n";
    }
    write_file(mesh, out.str());
}

// A plate capacitor with a capacitance port on its top: a 20 x 20 mm box
// of 4 x 4 x 4 bricks, shifted to x > 0 (the co-energy sums split by the
// sign of x), of permittivity 4 eps0 and height `gap` mm, 0 V on its base
// (side 5), the port on its top (side 6), Neumann sides: phi = V z / gap.
// With `sensitive`, the top panel is a design parameter moving along z.
void write_plate_capacitor(const RunFolder& run, double gap, bool sensitive)
{
    const fs::path mesh = run.path() / "output/Kor.prbmsh";
    voluna_test::write_bar_prbmsh(mesh.string(), 4, 4, 4, 20.0, 20.0, gap);
    move_nodes(mesh, [](double x, double y, double z) { return std::array{x + 5.0, y, z}; });
    const std::string parameter = sensitive ? R"(,
    "Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "gap", "num_panel_id": 1,
        "panel_id": [6], "Out_normal or not": 0, "Direction": [0, 0, 1]}}]})"
                                            : "";
    write_file(run.path() / "output/Kor.json", plate_capacitor_json(parameter));
}

// The number after the last `key` of text.
double last_after(const std::string& text, const std::string& key, int skip = 0)
{
    const std::size_t at = text.rfind(key);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key;
        return std::nan("");
    }
    const char* p = text.c_str() + at + key.size();
    double v = 0.0;
    for (int k = 0; k <= skip; ++k)
        v = std::strtod(p, const_cast<char**>(&p));
    return v;
}

} // namespace

// A capacitance extraction with a sensitive parameter (the top plate moved
// along z: the gap d) computes the derivatives through the run:
// - the direct derivative of the potential, K du = -(dK/dd) u, written as
//   the port's sensitivity solution, is the exact -z / d^2 (per mm) at every
//   free point (linear elements hold phi = z / d for any gap);
// - the co-energy derivative printed by the direct road (fF per mm, the
//   capacitance's at 1 V) and the adjoint dC/dd of the lumped sensitivity
//   file (pF per mm) both equal -eps A / d^2 within 1 % and the finite
//   difference of the capacitances of four extractions (central at d +-
//   0.1 and d +- 0.2 mm, extrapolated) within 1e-4;
// - under mpirun -n 2 the extraction runs on rank 0 and the sensitivity
//   file is the one-rank one.
TEST(RunnexPost3d, CapacitanceSensitivitiesThroughTheRunMatchFiniteDifferences)
{
    constexpr double d = 4.0; // mm
    RunFolder run;
    write_plate_capacitor(run, d, true);
    const Outcome o = run_3d(run, "es", 0);
    const double eps = 4.0 * kEps0, area = 0.02 * 0.02;
    const double exact = -eps * area / (d * d * 1e-6) * 1e-3; // F per mm of gap

    const std::string potential = read_file(run.path() / "output/Kor_primal_solution_0");
    EXPECT_FALSE(dump_values(potential).empty()) << potential.substr(0, 300);
    const std::map<int, double> du =
        dump_values(read_file(run.path() / "output/Kor_primal_solution_senstv_0_0"));
    int checked = 0;
    for (int id = 0; id < 125; ++id) {
        const double z = d * (id / 25) / 4.0; // node (i, j, k) = i + 5 (j + 5 k)
        if (z <= 0.0 || z >= d)
            continue;
        ASSERT_TRUE(du.count(id)) << id;
        EXPECT_NEAR(du.at(id), -z / (d * d), 1e-6 * z / (d * d)) << id; // the dump's seven digits
        ++checked;
    }
    EXPECT_EQ(checked, 75);

    const double direct = last_after(o.out, " up sensitivity = ", 2) * 1e-15; // F per mm
    const std::string lumped =
        read_file(run.path() / "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0");
    const std::vector<double> adjoint_entries = lumped_entries(lumped);
    ASSERT_EQ(adjoint_entries.size(), 1u) << lumped;
    const double adjoint = adjoint_entries[0] * 1e-12; // F per mm
    EXPECT_NEAR(direct, exact, 0.01 * std::fabs(exact));
    EXPECT_NEAR(adjoint, exact, 0.01 * std::fabs(exact));

    // The capacitance of a gap (F) as the run prints it (seven digits; the
    // lumped file keeps six).
    const auto capacitance = [&](double gap) {
        RunFolder plain;
        write_plate_capacitor(plain, gap, false);
        const Outcome p = run_3d(plain, "es", 0);
        const double printed = last_after(p.out, " top, value = ");
        const std::vector<double> c = lumped_entries(
            read_file(plain.path() / "output/Kor_primal_solution_lumped_capacitance"));
        EXPECT_EQ(c.size(), 1u);
        if (!c.empty()) {
            EXPECT_NEAR(printed, c[0], 1e-5 * std::fabs(c[0]));
        }
        return printed * 1e-15;
    };
    // Central differences at h and 2 h, extrapolated (their error goes as
    // h^2): h = 0.1 mm keeps the printed digits well above the difference.
    const auto central = [&](double h) {
        return (capacitance(d + h) - capacitance(d - h)) / (2.0 * h);
    };
    const double difference = (4.0 * central(0.1) - central(0.2)) / 3.0;
    EXPECT_NEAR(adjoint, difference, 1e-4 * std::fabs(difference));
    EXPECT_NEAR(direct, difference, 1e-4 * std::fabs(difference));

    expect_two_ranks_write(run.path(), "es",
                           run.path() /
                               "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0",
                           lumped, kExtractionOnRankZero);
}

namespace {

// A plate capacitor of two layers on a 20 x 20 mm base (mm, 4 x 4 bricks a
// layer, two brick layers each, shifted to x > 0): domain 1 (eps 4 eps0)
// `lower` mm thick on the port's base (side 5), domain 2 (eps 2 eps0)
// `upper` mm thick under the grounded top (side 6), Neumann sides,
// solved in `formulation`. With `sensitive`, domain 2 is a
// domain-oriented design parameter, else the top panel a panel-oriented
// one, which the dual pass does not evaluate. The vertices of domain 2
// (the interface and above) are moved by `shift` mm along x.
void write_layered_capacitor(const RunFolder& run, double lower, double upper, bool sensitive,
                             const std::string& formulation = "dual", double shift = 0.0)
{
    const fs::path mesh = run.path() / "output/Kor.prbmsh";
    voluna_test::write_bar_domains_prbmsh(mesh.string(), 4, 4, 4, 20.0, 20.0, 4.0,
                                          [](int, int, int k) { return k < 2 ? 1 : 2; });
    move_nodes(mesh, [&](double x, double y, double z) { // z: the brick layer 0 .. 4
        return std::array{x + 5.0 + (z >= 2.0 ? shift : 0.0), y,
                          z <= 2.0 ? z * lower / 2.0 : lower + (z - 2.0) * upper / 2.0};
    });
    const std::string parameter = sensitive ? R"(,
    "Sensitive Parameter": {"num": 1, "items": [{"Domain_oriented": {"name": "upper", "num_domain_id": 1,
        "domain_id": [2], "Direction": [0, 0, 1]}}]})"
                                            : R"(,
    "Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "top", "num_panel_id": 1,
        "panel_id": [6], "Out_normal or not": 0, "Direction": [0, 0, 1]}}]})";
    std::string text = plate_capacitor_json(parameter);
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace(
        R"("Domain": {"num": 1, "items": [{"id": 1, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]})",
        R"("Domain": {"num": 2, "items": [{"id": 1, "name": "lower", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "upper", "materialID": 2, "is_force": false, "is_eddycurrent": false}]})");
    replace(R"("Material": {"num": 1, "items": [{"name": "dielectric", "id": 1, "eps_r": 4.0}]})",
            R"("Material": {"num": 2, "items": [{"name": "dielectric", "id": 1, "eps_r": 4.0},
    {"name": "film", "id": 2, "eps_r": 2.0}]})");
    replace(R"("Formulation": "primal")", R"("Formulation": ")" + formulation + R"(")");
    // The charge link runs from the top to the base: the port on the base.
    std::string sides = R"("geo_id": 6, "name": "top", "v_type": "scalar const", "value": 0.0}})";
    for (int side = 1; side <= 4; ++side)
        sides += R"(, {"Neumann": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "side", "v_type": "scalar const", "value": 0.0}})";
    replace(R"("Boundary Condition": {"num": 1)", R"("Boundary Condition": {"num": 5)");
    replace(R"("geo_id": 5, "name": "base", "v_type": "scalar const", "value": 0.0}})", sides);
    replace(R"("name": "top", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [6], "panel_id_1": 5)",
            R"("name": "base", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [5], "panel_id_1": 6)");
    write_file(run.path() / "output/Kor.json", text);
}

} // namespace

namespace {

// The circulations of an edge field (id -> value, absent ids 0) around the
// facets of the tetrahedra of a .prbmsh text: its flux through them, which
// no gradient changes. The edges are numbered as the solver reads them: in
// the order the elements (their vertices sorted) first name them, corner
// pairs 01, 02, 03, 12, 13, 23, each running from its lower point id.
std::map<std::array<int, 3>, double> facet_circulations(const std::string& mesh,
                                                        const std::map<int, double>& edge)
{
    std::istringstream in(mesh.substr(mesh.find("Element")));
    std::string line;
    std::getline(in, line);
    std::map<std::pair<int, int>, int> ids;
    std::vector<std::array<int, 4>> tetrahedra;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int id = 0, domain = 0;
        std::string kind;
        std::array<int, 4> v{};
        if (!(words >> id >> kind >> domain >> v[0] >> v[1] >> v[2] >> v[3]) || kind != "TETLIN")
            break;
        std::sort(v.begin(), v.end());
        for (const auto& [i, j] : {std::pair{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}})
            ids.emplace(std::pair{v[i], v[j]}, static_cast<int>(ids.size()));
        tetrahedra.push_back(v);
    }
    const auto value = [&](int a, int b) {
        const auto it = edge.find(ids.at({a, b}));
        return it == edge.end() ? 0.0 : it->second;
    };
    std::map<std::array<int, 3>, double> circulation;
    for (const auto& v : tetrahedra)
        for (const auto& f : {std::array{v[0], v[1], v[2]}, std::array{v[0], v[1], v[3]},
                              std::array{v[0], v[2], v[3]}, std::array{v[1], v[2], v[3]}})
            circulation[f] = value(f[0], f[1]) + value(f[1], f[2]) - value(f[0], f[2]);
    return circulation;
}

} // namespace

// The dual (flux) formulation's co-energy sensitivity through a capacitance
// extraction: moving the vertices of domain 2 (the upper layer, its top
// plate and the interface) along z thickens the lower layer, so the "up"
// line's z entry (fF per mm, the capacitance's at 1 V) is dC/dd1 = -(A /
// eps1) / (d1 / eps1 + d2 / eps2)^2; piecewise uniform flux densities are
// exact in the edge and facet space, so it holds within 1e-3, as does the
// central difference of two full dual extractions (d1 +- 0.05 mm). No
// vertex lies at x < 0: the "dn" line is zero. The direct solve K de =
// -(dK/dx) e on the port's matrix, the design points moved along x away
// from x = 0, goes to Kor_dual_solution_senstv_0: its flux through every
// facet (the edge values' circulation: the edge values are ungauged, so
// each solve leaves its own gradient in them) is the central difference of
// two full dual solves with those points moved by +-h along x (1.4e-3 of
// the largest: the solves' and the files' digits, which a smaller h makes
// worse); the dual solution file and the capacitances are those of a run
// that solves no derivative. Under mpirun -n 2 the extraction runs on rank
// 0 and prints the one-rank line and derivative file. In "both" the nodal
// pass's direct and adjoint derivatives and the dual pass's agree.
TEST(RunnexPost3d, DualCapacitanceSensitivityMatchesTwoSolves)
{
    constexpr double d1 = 2.0, d2 = 3.0, h = 0.05; // mm
    RunFolder run;
    write_layered_capacitor(run, d1, d2, true);
    const Outcome o = run_3d(run, "es", 0);
    const double area = 0.02 * 0.02, e1 = 4.0 * kEps0, e2 = 2.0 * kEps0;
    const double series = d1 * 1e-3 / e1 + d2 * 1e-3 / e2;
    const double exact = -(area / e1) / (series * series) * 1e-3; // F per mm
    const double direct = last_after(o.out, " up sensitivity = ", 2) * 1e-15;
    EXPECT_NEAR(direct, exact, 1e-3 * std::fabs(exact)) << o.out;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(last_after(o.out, " dn sensitivity = ", k), 0.0);
    }

    // The capacitance (F) the dual extraction prints in `plain` for a lower
    // layer, the design points moved by `shift` along x (a panel-oriented
    // parameter alone prints no sensitivity and solves no derivative).
    const auto capacitance = [&](const RunFolder& plain, double lower, double shift = 0.0) {
        write_layered_capacitor(plain, lower, d2, false, "dual", shift);
        const Outcome p = run_3d(plain, "es", 0);
        EXPECT_EQ(p.out.find(" up sensitivity = "), std::string::npos);
        EXPECT_FALSE(fs::exists(plain.path() / "output/Kor_dual_solution_senstv_0"));
        return last_after(p.out, " base, value = ") * 1e-15;
    };
    RunFolder plain;
    const double c = capacitance(plain, d1);
    EXPECT_NEAR(c, area / series, 1e-4 * area / series);
    EXPECT_EQ(last_after(o.out, " base, value = ") * 1e-15, c);
    for (const char* file :
         {"output/Kor_dual_solution", "output/Kor_primal_solution_lumped_capacitance"})
        EXPECT_EQ(read_file(run.path() / file), read_file(plain.path() / file)) << file;
    const double difference =
        (capacitance(RunFolder(), d1 + h) - capacitance(RunFolder(), d1 - h)) / (2.0 * h);
    EXPECT_NEAR(direct, difference, 1e-3 * std::fabs(difference));

    const fs::path derivative = run.path() / "output/Kor_dual_solution_senstv_0";
    ASSERT_TRUE(fs::exists(derivative)) << o.out;
    const std::string solved = read_file(derivative);
    const std::string mesh = read_file(run.path() / "output/Kor.prbmsh");
    RunFolder right, left;
    capacitance(right, d1, h);
    capacitance(left, d1, -h);
    const auto flux = [&](const RunFolder& moved) {
        return facet_circulations(
            mesh,
            dump_values(read_file(moved.path() / "output/Kor_dual_solution"), "EdgeSolution1"));
    };
    const auto solved_flux = facet_circulations(mesh, dump_values(solved, "EdgeSolution1"));
    const auto up = flux(right), down = flux(left);
    ASSERT_EQ(solved_flux.size(), up.size());
    double largest = 0.0, worst = 0.0;
    for (const auto& [facet, value] : up) {
        const double moved = (value - down.at(facet)) / (2.0 * h);
        largest = std::max(largest, std::fabs(moved));
        worst = std::max(worst, std::fabs(moved - solved_flux.at(facet)));
    }
    EXPECT_GT(largest, 0.0);
    EXPECT_LT(worst, 3e-3 * largest) << worst << " of " << largest;

    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "es"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_NE(two.out.find(kExtractionOnRankZero), std::string::npos) << two.out;
    const auto up_line = [](const std::string& text) {
        const std::size_t at = text.rfind(" up sensitivity = ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_FALSE(up_line(o.out).empty());
    EXPECT_EQ(up_line(two.out), up_line(o.out));
    EXPECT_EQ(read_file(derivative), solved);

    // "both": the nodal pass's direct line, the dual pass's after its
    // charge (the nodal derivatives leave the dual's numbering alone), the
    // adjoint's last; the same derivative by the three roads.
    RunFolder both;
    write_layered_capacitor(both, d1, d2, true, "both");
    const Outcome b = run_3d(both, "es", 0);
    EXPECT_NEAR(last_after(b.out, "base, base, value = ") * 1e-15, c, 1e-5 * c) << b.out;
    std::vector<double> roads;
    for (std::size_t at = b.out.find(" up sensitivity = "); at != std::string::npos;
         at = b.out.find(" up sensitivity = ", at + 1))
        roads.push_back(last_after(b.out.substr(0, b.out.find('\n', at)), " up sensitivity = ", 2) *
                        1e-15);
    ASSERT_EQ(roads.size(), 3u) << b.out;
    for (const double road : roads) {
        EXPECT_NEAR(road, exact, 1e-3 * std::fabs(exact));
    }
}

namespace {

// A spherical capacitor of the shell mesh (k, m): the sphere a = 10 mm
// (panel 1) inside the grounded sphere b = 20 mm (panel 2), air between,
// the port on the inner sphere; the inner sphere's points moved radially
// by `grow` mm. With `sensitive`, the inner panel is a design parameter
// moved along its normal (out of the air: the radius grows).
void write_sphere_capacitor(const RunFolder& run, int k, int m, double grow, bool sensitive)
{
    constexpr double a = 10.0, b = 20.0;
    const fs::path mesh = run.path() / "output/Kor.prbmsh";
    voluna_test::write_shell_prbmsh(mesh.string(), k, m, a, b);
    std::istringstream in(read_file(mesh));
    std::ostringstream out;
    out.precision(17);
    std::string line;
    bool nodes = false;
    while (std::getline(in, line)) {
        if (line.rfind("Node", 0) == 0) {
            nodes = true;
        } else if (nodes) {
            std::istringstream words(line);
            long id = 0;
            double x = 0, y = 0, z = 0;
            if (words >> id >> x >> y >> z) {
                const double s = std::sqrt(x * x + y * y + z * z) < a + 1e-9 ? (a + grow) / a : 1.0;
                out << id << "  " << s * x << "  " << s * y << "  " << s * z << "\n";
                continue;
            }
            nodes = false;
        }
        out << line << "\n";
    }
    write_file(mesh, out.str());
    const std::string parameter = sensitive ? R"(,
    "Sensitive Parameter": {"num": 1, "items": [{"Panel_oriented": {"name": "radius", "num_panel_id": 1,
        "panel_id": [1], "Out_normal or not": 1, "Direction": [0, 0, 0]}}]})"
                                            : "";
    write_file(run.path() / "output/Kor.json",
               R"({"title": "sphere", "Unit": "mm", "ProblemType": "es",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": 1.0}]},
  "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "outer", "v_type": "scalar const", "value": 0.0}}]},
    "PortList": {"num": 1, "items": [
      {"C_Port": {"name": "inner", "domain_id_0": -1, "domain_id_1": -1, "num_panel_0_id": 1,
                  "panel_id_0": [1], "panel_id_1": 2}}]})" +
                   parameter + "}}");
}

} // namespace

// The radius of a spherical capacitor (a = 10 mm, b = 20 mm) as a design
// parameter moved along its normal: every point of the inner sphere moves
// along its own point normal, alike in every element that holds it.
// - The adjoint dC/da falls towards the closed form 4 pi eps0 b^2/(b - a)^2
//   over three meshes, as h^2 (the error at least 1.8 times smaller per
//   refinement; 19 %, 6.1 % and 2.8 % measured), within 3.5 % on the finest.
// - On the middle mesh it is the central difference of the capacitances of
//   two extractions with the sphere's points moved radially by +-0.05 mm
//   (within 1e-3), and the direct derivative of the potential is the
//   difference of their potentials (within 1 % of its largest value).
// - Under mpirun -n 2 the sensitivity file is the one-rank one.
TEST(RunnexPost3d, SphereRadiusSensitivityFallsToTheClosedForm)
{
    const double exact =
        4 * std::numbers::pi * kEps0 * 20.0 * 20.0 / (10.0 * 10.0) * 1e-3; // F per mm
    const fs::path sensitivity_file =
        "output/Kor_primal_solution_lumped_capacitance_sensitivity_1st_0";
    double previous = 1.0;
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("grid " + std::to_string(k));
        RunFolder run;
        write_sphere_capacitor(run, k, 3 * k, 0.0, true);
        run_3d(run, "es", 0);
        const std::string lumped = read_file(run.path() / sensitivity_file);
        const std::vector<double> adjoint_entries = lumped_entries(lumped);
        ASSERT_EQ(adjoint_entries.size(), 1u) << lumped;
        const double adjoint = adjoint_entries[0] * 1e-12; // F per mm
        const double error = std::fabs(adjoint - exact) / exact;
        EXPECT_LT(error, previous / 1.8) << adjoint << " against " << exact;
        previous = error;
        if (k == 3) {
            EXPECT_LT(error, 0.035) << adjoint << " against " << exact;
        }
        if (k != 2)
            continue;

        constexpr double h = 0.05; // mm
        std::map<int, double> potential[2];
        double capacitance[2];
        for (int side = 0; side < 2; ++side) {
            RunFolder moved;
            write_sphere_capacitor(moved, k, 3 * k, side == 0 ? h : -h,
                                   true); // the potential file too
            const Outcome o = run_3d(moved, "es", 0);
            capacitance[side] = last_after(o.out, " inner, value = ") * 1e-15;
            potential[side] = dump_values(read_file(moved.path() / "output/Kor_primal_solution_0"));
        }
        const double difference = (capacitance[0] - capacitance[1]) / (2 * h);
        EXPECT_NEAR(adjoint, difference, 1e-3 * difference);

        const std::map<int, double> du =
            dump_values(read_file(run.path() / "output/Kor_primal_solution_senstv_0_0"));
        double largest = 0.0, worst = 0.0;
        for (const auto& [id, v] : du) {
            largest = std::fmax(largest, std::fabs(v));
            const double up = potential[0].count(id) ? potential[0].at(id) : 0.0;
            const double down = potential[1].count(id) ? potential[1].at(id) : 0.0;
            worst = std::fmax(worst, std::fabs(v - (up - down) / (2 * h)));
        }
        EXPECT_GT(largest, 1e-2); // V per mm
        EXPECT_LT(worst, 1e-2 * largest) << largest;

        expect_two_ranks_write(run.path(), "es", run.path() / sensitivity_file, lumped,
                               kExtractionOnRankZero);
    }
}

// The plate capacitor of a 10 mm box of 35^3 bricks or of twice as many
// prisms (46 656 points, above the shared size), eps_r 4, 0 V on its base
// and a capacitance port on its top: eps A / d, exact on both kinds, to
// the lumped file's six digits, alone and on two ranks, whose port solve
// every rank assembles for its own elements. The port's charge once read
// a tetrahedron's table for a prism's or brick's coupling and crashed.
TEST(RunnexPost3d, CapacitanceOfAPlateCapacitorOfBricksOrPrismsIsSharedOnTwoRanks)
{
    constexpr int kCells = 35;
    const double exact = 4.0 * kEps0 * 0.01 * 0.01 / 0.01 * 1e15; // fF
    for (const int kind : {2, 1}) {
        SCOPED_TRACE(kind == 2 ? "bricks" : "prisms");
        RunFolder one, two;
        for (const RunFolder* run : {&one, &two}) {
            write_file(run->path() / "output/Kor.prbmsh",
                       voluna_test::solid_layers_prbmsh_text(
                           kind, kCells, 10.0, [](int, int, int) { return 1; }, true));
            write_file(run->path() / "output/Kor.json", plate_capacitor_json());
        }
        const auto [alone, shared] = expect_alone_and_shared(
            one.path(), two.path(), {"--quiet", "3d", "output/Kor", "es"}, 600);
        EXPECT_EQ(count_of(shared.out, "rank 0 assembles the whole matrix alone"), 0u)
            << shared.out;
        for (const RunFolder* run : {&one, &two}) {
            const std::string file =
                read_file(run->path() / "output/Kor_primal_solution_lumped_capacitance");
            const std::vector<double> c = lumped_entries(file);
            ASSERT_EQ(c.size(), 1u) << file;
            EXPECT_NEAR(c[0], exact, 1e-5 * exact);
        }
    }
}
