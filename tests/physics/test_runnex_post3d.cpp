// runnex 3d with a post-processing request: the entries of
// output/postprocessing.json evaluated after the solve, checked against
// closed-form answers, and every VTK file read back by VTK's own reader.
#include "runnex_runs.h"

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

// Runs the 3-D case in folder again under `mpirun -n 2`: it ends well,
// prints line (when one is given) and writes file byte for byte as the
// one-rank run did.
void expect_two_ranks_write(const fs::path& folder, const std::string& code, const fs::path& file,
                            const std::string& one_rank, const std::string& line = "")
{
    SCOPED_TRACE("runnex 3d output/Kor " + code + " on two ranks");
    fs::remove(file);
    const Outcome two = run_runnex_ranks(folder, 2, {"3d", "output/Kor", code}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    if (!line.empty()) {
        EXPECT_NE(two.out.find(line), std::string::npos) << two.out;
    }
    EXPECT_EQ(read_file(file), one_rank);
}

// The first `sides` sides of a box mesh (all six by default) held at 0
// ("walls"), as Dirichlet items.
std::string grounded_walls(int sides = 6)
{
    std::string walls;
    for (int side = 1; side <= sides; ++side)
        walls += std::string(side > 1 ? "," : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    return walls;
}

constexpr const char* kExtractionOnRankZero =
    "Circuit extraction runs on rank 0; the other 1 ranks join";

constexpr double kEps0 = 8.854187817e-12; // F/m, the value the materials use

// The grid of a legacy VTK file; null (with a failure) when VTK cannot read it.
vtkSmartPointer<vtkUnstructuredGrid> read_vtk(const fs::path& path)
{
    if (!fs::exists(path)) {
        ADD_FAILURE() << "missing " << path;
        return nullptr;
    }
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    if (reader->GetErrorCode() != 0 || reader->GetOutput() == nullptr) {
        ADD_FAILURE() << "VTK cannot read " << path;
        return nullptr;
    }
    return reader->GetOutput();
}

// Number of element lines of a .prbmsh text.
long element_count(const std::string& prbmsh)
{
    const std::size_t at = prbmsh.find("Element  {");
    return at == std::string::npos ? -1 : std::atol(prbmsh.c_str() + at + 10);
}

// The electrostatic problem of a mesh in millimetres: domains of the given
// relative permittivities (ids 1, 2, ...), potentials on panels.
std::string es_json(const std::vector<double>& eps_r,
                    const std::vector<std::pair<int, double>>& potentials,
                    const std::string& extra = "")
{
    std::string domains, materials, conditions;
    for (std::size_t i = 0; i < eps_r.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        domains += (i ? "," : "") + std::string(R"({"id": )") + id + R"(, "name": "d)" + id +
                   R"(", "materialID": )" + id + R"(, "is_force": false, "is_eddycurrent": false})";
        materials += (i ? "," : "") + std::string(R"({"name": "m)") + id + R"(", "id": )" + id +
                     R"(, "eps_r": )" + std::to_string(eps_r[i]) + "}";
    }
    for (std::size_t i = 0; i < potentials.size(); ++i)
        conditions += (i ? "," : "") +
                      std::string(R"({"Dirichlet": {"geo_type": "p", "geo_id": )") +
                      std::to_string(potentials[i].first) + R"(, "name": "v)" + std::to_string(i) +
                      R"(", "v_type": "scalar const", "value": )" +
                      std::to_string(potentials[i].second) + "}}";
    return R"({"title": "post", "Unit": "mm", "ProblemType": "es",)" + extra + R"(
        "Domain": {"num": )" +
           std::to_string(eps_r.size()) + R"(, "items": [)" + domains + R"(]},
        "Material": {"num": )" +
           std::to_string(eps_r.size()) + R"(, "items": [)" + materials + R"(]},
        "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": )" +
           std::to_string(potentials.size()) + R"(, "items": [)" + conditions + "]}}}";
}

// Area (mesh units squared) of the polygon of the .prbmsh nodes in the
// plane z = 0 at distance radius from the z axis.
double polygon_area(const std::string& prbmsh, double radius)
{
    std::istringstream in(prbmsh.substr(prbmsh.find('}', prbmsh.find("Node  {")) + 1));
    std::vector<std::pair<double, double>> ring; // (angle, index)
    std::vector<std::array<double, 2>> points;
    long id = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    while (in >> id >> x >> y >> z) {
        if (z == 0.0 && std::fabs(std::hypot(x, y) - radius) < 1e-9 * radius) {
            ring.emplace_back(std::atan2(y, x), static_cast<double>(points.size()));
            points.push_back({x, y});
        }
    }
    std::sort(ring.begin(), ring.end());
    double twice = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& p = points[static_cast<std::size_t>(ring[i].second)];
        const auto& q = points[static_cast<std::size_t>(ring[(i + 1) % ring.size()].second)];
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return twice / 2.0;
}

// The coax fixture's magnetostatic problem: the core (domain 1) carries
// the axial density J (A/m^2), the gap 2 and shell 3 none; n x A = 0 on
// the outer cylinder and the caps (reference 1).
std::string coax_json(double density, const std::string& extra = "")
{
    return R"({"title": "coax", "Unit": "mm", "ProblemType": "ms",)" + extra + R"(
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, )" +
           std::to_string(density) +
           R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})";
}

// The entries (index, real, imaginary) of the first complex block of a
// lumped-solution text.
void read_complex_block(const std::string& text, std::vector<double>& re, std::vector<double>& im)
{
    std::istringstream in(text.substr(text.find('\n') + 1));
    for (std::string index, a, b; in >> index >> a >> b;) {
        re.push_back(std::stod(a));
        im.push_back(std::stod(b));
    }
}

// Runs runnex 3d on the problem in run, expecting exit code `exit`.
Outcome run_3d(const RunFolder& run, const char* code, int exit)
{
    Outcome o = run_runnex(run.path(), {"3d", "output/Kor", code});
    EXPECT_EQ(o.exit_code, exit) << o.out << o.err;
    return o;
}

} // namespace

// A spherical capacitor a = 10 mm, b = 20 mm at V = 100 V: the stored
// energy against C V^2 / 2 with C = 4 pi eps0 a b / (b - a), the cell
// fields against V a b / ((b - a) r^2) radially, and the potential file
// against the saved solution; again after a reload of the problem.
TEST(RunnexPost3d, SphericalCapacitorEnergyFieldAndPotential)
{
    const double a = 10.0, b = 20.0, V = 100.0;
    RunFolder run;
    voluna_test::write_shell_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 6, a, b);
    write_file(run.path() / "output/Kor.json", es_json({1.0}, {{1, V}, {2, 0.0}}));
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_3": {"type": "Field", "Field": {"name": "Potential"}},
                   "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "physics": "es"},
                   "postprocessing_2": {"type": "Field", "Field": {"name": "E_Field"}}})");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    // Entries run in numeric order after the solve.
    const std::size_t solved = o.out.find("The solving process is done.");
    const std::size_t first = o.out.find("CFem3dRunWrapper::PostProcessingEntry_Brief");
    ASSERT_NE(first, std::string::npos) << o.out;
    EXPECT_LT(solved, first);

    const double C = 4.0 * std::numbers::pi * kEps0 * a * b / (b - a) * 1e-3;
    // The faceted spheres of this coarse shell shift C by about 1 %.
    const double energy = last_number(read_file(run.path() / "output/table_energy_POST1.txt"));
    EXPECT_NEAR(energy, 0.5 * C * V * V, 0.03 * 0.5 * C * V * V);
    EXPECT_EQ(read_file(run.path() / "output/table_energy_POST1.txt").rfind("energy\n1\n", 0), 0u);

    // The free entry keeps no problem: the pass reloads it and restores the
    // saved solution.
    fs::remove(run.path() / "output/table_energy_POST1.txt");
    const Outcome reloaded = run_runnex(run.path(), {"--free", "3d", "output/Kor", "es"});
    EXPECT_EQ(reloaded.exit_code, 0) << reloaded.out << reloaded.err;
    EXPECT_EQ(last_number(read_file(run.path() / "output/table_energy_POST1.txt")), energy);

    const std::string prbmsh = read_file(run.path() / "output/Kor.prbmsh");
    const auto field = read_vtk(run.path() / "output/Kor_E_Field_POST2_0.vtk");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->GetNumberOfCells(), element_count(prbmsh));
    vtkDataArray* e = field->GetCellData()->GetVectors("E_Field");
    ASSERT_NE(e, nullptr);
    double sum_sq = 0.0, exact_sq = 0.0, radial = 0.0;
    for (vtkIdType c = 0; c < field->GetNumberOfCells(); ++c) {
        double centre[3] = {0.0, 0.0, 0.0};
        vtkPoints* corners = field->GetCell(c)->GetPoints();
        for (vtkIdType k = 0; k < corners->GetNumberOfPoints(); ++k)
            for (int d = 0; d < 3; ++d)
                centre[d] += corners->GetPoint(k)[d] / corners->GetNumberOfPoints();
        const double r = std::hypot(centre[0], centre[1], centre[2]); // mm
        const double magnitude = V * a * b / ((b - a) * r * r) * 1e3; // V/m
        const double* v = e->GetTuple3(c);
        radial += (v[0] * centre[0] + v[1] * centre[1] + v[2] * centre[2]) / r / magnitude;
        for (int d = 0; d < 3; ++d) {
            const double exact = magnitude * centre[d] / r;
            sum_sq += (v[d] - exact) * (v[d] - exact);
            exact_sq += exact * exact;
        }
    }
    // P1 fields on this coarse shell (four layers): the cell values err by
    // O(h) pointwise (17 % r.m.s. here), their radial mean by O(h^2) (4 %).
    EXPECT_LT(std::sqrt(sum_sq / exact_sq), 0.2);
    EXPECT_NEAR(radial / static_cast<double>(field->GetNumberOfCells()), 1.0, 0.05);
    EXPECT_TRUE(read_vtk(run.path() / "output/Kor_E_Field_POST2_0_Outline3D.vtk"));

    const auto potential = read_vtk(run.path() / "output/Kor_Potential_POST3_0.vtk");
    ASSERT_TRUE(potential);
    const std::vector<double> saved =
        korres_nodal_values(read_file(run.path() / "output/Kor0.korres"));
    vtkDataArray* phi = potential->GetPointData()->GetScalars("Potential");
    ASSERT_NE(phi, nullptr);
    ASSERT_EQ(phi->GetNumberOfTuples(), static_cast<vtkIdType>(saved.size()));
    for (vtkIdType p = 0; p < phi->GetNumberOfTuples(); ++p)
        ASSERT_NEAR(phi->GetTuple1(p), saved[static_cast<std::size_t>(p)], 1e-5 * V) << p;
}

// The plate capacitor: a 20 mm box whose top layer of cubes (5 mm) is an
// electrode of permittivity 1e6 at V, the plane z = 0 at 0 V, the gap
// d = 15 mm of air between, free sides. The virtual-work force on the
// electrode (the "Domain" of the request) is eps0 A V^2 / (2 d^2) towards
// the grounded plane; the field in the gap is uniform, so the linear
// elements hold it exactly.
TEST(RunnexPost3d, PlateCapacitorForceIsEpsAVSquaredOverTwoDSquared)
{
    const double V = 100.0, side = 20e-3, gap = 15e-3;
    RunFolder run;
    voluna_test::write_box_domains_prbmsh((run.path() / "output/Kor.prbmsh").string(), 4, 20.0,
                                          [](int, int, int k) { return k == 3 ? 2 : 1; });
    write_file(run.path() / "output/Kor.json", es_json({1.0, 1e6}, {{5, 0.0}, {6, V}}));
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Force"}, "Domain": [3]}})");
    run_3d(run, "es", 0);
    const std::string table = read_file(run.path() / "output/table_Force_POST1.txt");
    ASSERT_EQ(table.rfind("Force_x  Force_y  Force_z\n1 2\n", 0), 0u) << table;
    std::istringstream in(table.substr(table.find("1 2\n") + 4));
    double f[3] = {};
    in >> f[0] >> f[1] >> f[2];
    const double exact = kEps0 * side * side * V * V / (2.0 * gap * gap);
    EXPECT_NEAR(f[2], -exact, 1e-4 * exact);
    EXPECT_NEAR(f[0], 0.0, 1e-4 * exact);
    EXPECT_NEAR(f[1], 0.0, 1e-4 * exact);
}

// A plate capacitor along x (plates x = 0 at 0 V and x = 20 mm at V) filled
// with eps_r = diag(2, 3, 4): the uniform E = -V / d along x gives the
// written D_Field 2 eps0 E in every cell, not eps0 E.
TEST(RunnexPost3d, AnisotropicPlateCapacitorWritesDOfItsTensor)
{
    const double V = 100.0, gap = 20e-3;
    RunFolder run;
    voluna_test::write_box_domains_prbmsh((run.path() / "output/Kor.prbmsh").string(), 2, 20.0,
                                          [](int, int, int) { return 1; });
    std::string problem = es_json({1.0}, {{1, 0.0}, {2, V}});
    const std::string scalar = R"("eps_r": )" + std::to_string(1.0);
    ASSERT_NE(problem.find(scalar), std::string::npos);
    problem.replace(problem.find(scalar), scalar.size(), R"("eps_r": [2, 3, 4])");
    write_file(run.path() / "output/Kor.json", problem);
    write_file(run.path() / "output/postprocessing.json",
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "D_Field"}}})");
    run_3d(run, "es", 0);
    const auto field = read_vtk(run.path() / "output/Kor_D_Field_POST1_0.vtk");
    ASSERT_TRUE(field);
    vtkDataArray* d = field->GetCellData()->GetVectors("D_Field");
    ASSERT_NE(d, nullptr);
    ASSERT_GT(d->GetNumberOfTuples(), 0);
    const double exact = -2.0 * kEps0 * V / gap;
    for (vtkIdType c = 0; c < d->GetNumberOfTuples(); ++c) {
        const double* v = d->GetTuple3(c);
        ASSERT_NEAR(v[0], exact, 1e-6 * std::fabs(exact)) << c;
        ASSERT_NEAR(v[1], 0.0, 1e-6 * std::fabs(exact)) << c;
        ASSERT_NEAR(v[2], 0.0, 1e-6 * std::fabs(exact)) << c;
    }
}

// A swept parameter (three samples; nothing depends on it) over the coax
// of the magnetostatic tests (radii 1 and 4 mm, core current I, no shell
// current): the "Table" request gives one row per sample with the energy
// mu0 I^2 l / (4 pi) (1/4 + ln(c/a)), the sequence request of the samples
// 1 and 3 a table of its own, and the failing requests their statuses with
// no file and exit code 6 after the others ran.
TEST(RunnexPost3d, TableOverASweptParameterAndRequestStatuses)
{
    const double density = 1e7, a = 1e-3, c = 4e-3, length = 4e-3;
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "coax_h0.5.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(
        run.path() / "output/Kor.json",
        coax_json(density,
                  R"( "Parametric": {"num": 1, "items": [{"name": "gap", "id": 4, "range": [1, 3],
                           "num_samples": 3, "sampling_type": "equal-spaced"}]},)"));
    write_file(run.path() / "output/postprocessing.json", R"({
        "postprocessing_1": {"type": "Table", "Table": {"name": "t", "row_parameter": 4, "num_col": 1,
                             "columns": [{"name": "energy"}]}},
        "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "sequence": true,
                             "Parameters": {"num": 1, "items": [{"name": "gap", "sample_id": [1, 3], "every_k_slice": 2}]}},
        "postprocessing_3": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "physics": "es"},
        "postprocessing_4": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "sequence": true,
                             "Parameters": {"num": 2, "items": []}},
        "postprocessing_5": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "sequence": true,
                             "Parameters": {"num": 1, "items": [{"id": 4, "sample_id": [3, 1], "every_k_slice": 1}]}},
        "postprocessing_6": {"type": "Table", "Table": {"name": "t", "row_parameter": 4, "num_col": 2,
                             "columns": [{"name": "energy"}]}},
        "postprocessing_7": {"type": "Field", "Field": {"name": "E_Field"}},
        "postprocessing_8": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"},
                             "Parameters": {"num": 1, "items": [{"id": 4, "sample_id": 4}]}}})");
    const Outcome o = run_3d(run, "ms", 6);
    const double current =
        density * polygon_area(read_file(run.path() / "output/Kor.prbmsh"), 1.0) * 1e-6;
    const double energy = 4e-7 * current * current * length / 4.0 * (0.25 + std::log(c / a));

    std::istringstream table(read_file(run.path() / "output/table_gap_energy.txt"));
    std::string header;
    std::getline(table, header);
    EXPECT_EQ(header, "gap energy ");
    double first = 0.0;
    for (double sample : {1.0, 2.0, 3.0}) {
        double x = 0.0, w = 0.0;
        ASSERT_TRUE(table >> x >> w);
        EXPECT_EQ(x, sample);
        EXPECT_NEAR(w, energy, 0.02 * energy); // the faceted gap and shell
        first = first == 0.0 ? w : first;
        EXPECT_NEAR(w, first, 1e-9 * first);
    }

    std::istringstream sequence(read_file(run.path() / "output/table_energy_POST2.txt"));
    std::string x_label, y_label;
    int rows = 0, columns = 0;
    sequence >> x_label >> y_label >> rows >> columns;
    EXPECT_EQ(x_label + " " + y_label, "gap energy");
    ASSERT_EQ(rows, 2); // samples 1 and 3
    ASSERT_EQ(columns, 1);
    for (double sample : {1.0, 3.0}) {
        double x = 0.0, w = 0.0;
        ASSERT_TRUE(sequence >> x >> w);
        EXPECT_EQ(x, sample);
        EXPECT_NEAR(w, first, 1e-6 * first);
    }

    struct Failure {
        int entry;
        const char* reported;
    };
    const Failure failures[] = {
        {3, "entry 3 failed with status 2\n"},
        {4, "entry 4 failed with status 1054000\n"},
        {5, "entry 5 failed with status 1054001\n"},
        {6, "entry 6 failed with status 1053002\n"},
        {7, "entry 7 failed with status 1\n"},
        {8, "entry 8: library exception type 10 code 2"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.entry);
        EXPECT_NE(o.err.find(f.reported), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(run.path() /
                                ("output/table_energy_POST" + std::to_string(f.entry) + ".txt")));
    }
    EXPECT_NE(o.err.find("sample 4 of \"gap\""), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor_E_Field_POST7_0.vtk"));
    for (const auto& file : fs::directory_iterator(run.path() / "output"))
        EXPECT_NE(file.path().extension(), ".part") << file.path();
}

// The coax of the magnetostatic tests (radii 1, 3 and 4 mm, h 0.5 mm, I
// in the core, n x A = 0 outside): the "B_Field" cells of the gap (the
// request's "Domain", the only cells written) follow mu0 I / (2 pi r)
// around the axis.
TEST(RunnexPost3d, CoaxFluxDensityInTheGapCirclesTheAxis)
{
    const double core_density = 1e7;
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "coax_h0.5.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    write_file(run.path() / "output/Kor.json", coax_json(core_density));
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}, "Domain": [3]}})");
    run_3d(run, "ms", 0);
    const auto b = read_vtk(run.path() / "output/Kor_B_Field_POST1_0.vtk");
    ASSERT_TRUE(b);
    vtkDataArray* vectors = b->GetCellData()->GetVectors("B_Field");
    vtkDataArray* mask = b->GetCellData()->GetScalars("mask");
    ASSERT_NE(vectors, nullptr);
    ASSERT_NE(mask, nullptr);
    // The current of the faceted core: its meshed cross-section.
    const double current =
        core_density * polygon_area(read_file(run.path() / "output/Kor.prbmsh"), 1.0) * 1e-6;
    // Cell values of the lowest-order curl err by O(h) pointwise (6 %
    // r.m.s. here); their means over rings of the gap follow 1 / r.
    constexpr int kRings = 4; // 0.5 mm wide from r = 1 mm
    double ring_sum[kRings] = {}, deviation_sq = 0.0;
    int ring_count[kRings] = {};
    for (vtkIdType c = 0; c < b->GetNumberOfCells(); ++c) {
        ASSERT_EQ(mask->GetTuple1(c), 2.0);
        double centre[3] = {0.0, 0.0, 0.0};
        vtkPoints* corners = b->GetCell(c)->GetPoints();
        for (vtkIdType k = 0; k < 4; ++k)
            for (int d = 0; d < 3; ++d)
                centre[d] += corners->GetPoint(k)[d] / 4.0;
        const double r = std::hypot(centre[0], centre[1]); // mm
        const double exact =
            4e-7 * std::numbers::pi * current / (2.0 * std::numbers::pi * r * 1e-3);
        const double* v = vectors->GetTuple3(c);
        const double azimuthal = (-v[0] * centre[1] + v[1] * centre[0]) / r;
        const double other_sq =
            std::pow((v[0] * centre[0] + v[1] * centre[1]) / r, 2) + v[2] * v[2];
        deviation_sq += ((azimuthal - exact) * (azimuthal - exact) + other_sq) / (exact * exact);
        const int ring = std::clamp(static_cast<int>((r - 1.0) / 0.5), 0, kRings - 1);
        ring_sum[ring] += azimuthal / exact;
        ++ring_count[ring];
    }
    EXPECT_LT(std::sqrt(deviation_sq / static_cast<double>(b->GetNumberOfCells())), 0.1);
    for (int ring = 0; ring < kRings; ++ring) {
        ASSERT_GT(ring_count[ring], 0) << ring;
        EXPECT_NEAR(ring_sum[ring] / ring_count[ring], 1.0, 0.03) << "ring " << ring;
    }
}

// An iron plate (mu_r 1000, 8 x 8 x 1 mm across the box) 1 mm above a
// magnet (4 x 4 x 2 mm, M = 8e5 A/m along z) in an 8 mm box, n x A = 0
// outside. The virtual-work force on the plate (the request's "Domain")
// against the Maxwell stress T_zz = (Bz^2 - Bx^2 - By^2) / (2 mu0) over
// the planes below and above the plate, each taken as the mean over the
// element layer next to it (the side walls add no z stress: B.n = 0 there).
TEST(RunnexPost3d, MagnetPullsAnIronPlateAsItsMaxwellStressSays)
{
    constexpr double kMu0 = 4e-7 * std::numbers::pi;
    RunFolder run;
    voluna_test::write_box_domains_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), 8, 8.0, [](int i, int j, int k) {
            if (k == 4)
                return 3;
            return (k == 1 || k == 2) && i >= 2 && i <= 5 && j >= 2 && j <= 5 ? 2 : 1;
        });
    std::string walls;
    for (int side = 1; side <= 6; ++side)
        walls += std::string(side > 1 ? "," : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "w)" + std::to_string(side) +
                 R"(", "v_type": "scalar const", "value": 0.0}})";
    write_file(run.path() / "output/Kor.json",
               R"({"title": "plate", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "plate", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 1000.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 6, "items": [)" +
                   walls + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [0, 0, 8e5],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})");
    write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Force"}, "Domain": [4]},
                   "postprocessing_2": {"type": "Field", "Field": {"name": "B_Field"}}})");
    run_3d(run, "ms", 0);
    const std::string table = read_file(run.path() / "output/table_Force_POST1.txt");
    std::istringstream in(table.substr(table.find("1 2\n") + 4));
    double f[3] = {};
    in >> f[0] >> f[1] >> f[2];

    const auto b = read_vtk(run.path() / "output/Kor_B_Field_POST2_0.vtk");
    ASSERT_TRUE(b);
    vtkDataArray* vectors = b->GetCellData()->GetVectors("B_Field");
    ASSERT_NE(vectors, nullptr);
    const double cell_volume = 1e-9 / 6.0, layer = 1e-3; // m^3, m
    double below = 0.0, above = 0.0;
    for (vtkIdType c = 0; c < b->GetNumberOfCells(); ++c) {
        double z = 0.0;
        vtkPoints* corners = b->GetCell(c)->GetPoints();
        for (vtkIdType k = 0; k < 4; ++k)
            z += corners->GetPoint(k)[2] / 4.0;
        const double* v = vectors->GetTuple3(c);
        const double stress =
            (v[2] * v[2] - v[0] * v[0] - v[1] * v[1]) / (2.0 * kMu0) * cell_volume / layer;
        if (z > 3.0 && z < 4.0)
            below += stress;
        else if (z > 5.0 && z < 6.0)
            above += stress;
    }
    const double maxwell = above - below; // the plate is pulled down: below dominates
    ASSERT_LT(maxwell, 0.0);
    EXPECT_NEAR(f[2], maxwell, 0.05 * std::fabs(maxwell))
        << "virtual work " << f[2] << ", stress " << maxwell;
}

// The coax's gap as the core-loss domain (the request's "Domain"): B is
// constant in each lowest-order element, so loss separation with kh alone
// at the default 50 Hz gives kh 50 sum |B|^2 V = 2 mu0 kh 50 W_gap, and
// Steinmetz with beta = 2 the same with k 50^alpha, where W_gap is the
// gap's "energy"; W_gap itself is mu0 I^2 l ln(b / a) / (4 pi). The gap's
// loss curve P = 2 B at density 1000 gives 2000 times the integral of the
// peak |B|, mu0 I l (b - a). The shell has no curve: its loss fails alone.
TEST(RunnexPost3d, CoaxGapCoreLossFollowsItsEnergy)
{
    constexpr double kMu0 = 4e-7 * std::numbers::pi;
    const double density = 1e7, a = 1e-3, b = 3e-3, length = 4e-3;
    RunFolder run;
    fs::copy_file(fs::path(VOLUNA_TEST_DATA) / "coax_h0.5.prbmsh",
                  run.path() / "output/Kor.prbmsh");
    std::string problem = coax_json(density);
    const std::string air = R"({"name": "air", "id": 2, "mu_r": 1.0})";
    problem.replace(problem.find(air), air.size(),
                    R"({"name": "air", "id": 2, "mu_r": 1.0, "Density": 1000,
        "Curve_BP": {"bp_curve": {"num": 3, "B": [0.0, 1.0, 2.0], "P": [0.0, 2.0, 4.0]}}})");
    write_file(run.path() / "output/Kor.json", problem);
    write_file(run.path() / "output/postprocessing.json", R"({
        "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}, "Domain": [3]},
        "postprocessing_2": {"type": "GlobalQuantity", "Domain": [3], "GlobalQuantity": {"name": "Total_Core_Loss",
            "Method_Coreloss": 0, "Coe_Coreloss": {"kh": 1.5, "kc": 0.0, "ke": 0.0, "kcStein": 0.0}}},
        "postprocessing_3": {"type": "GlobalQuantity", "Domain": [3], "GlobalQuantity": {"name": "Total_Core_Loss",
            "Method_Coreloss": 1, "Coe_Coreloss": {"kh": 0.01, "kc": 0.5, "ke": 2.0, "kcStein": 0.0}}},
        "postprocessing_4": {"type": "GlobalQuantity", "Domain": [3],
                             "GlobalQuantity": {"name": "Total_Core_Loss", "Method_Coreloss": 3}},
        "postprocessing_5": {"type": "Field", "Domain": [4], "Field": {"name": "Core_Loss", "Method_Coreloss": 3}}})");
    const Outcome o = run_3d(run, "ms", 6);
    EXPECT_NE(o.err.find("entry 5: library exception type 31 code 1053011"), std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor_Core_Loss_POST5_0.vtk"));

    const double current =
        density * polygon_area(read_file(run.path() / "output/Kor.prbmsh"), 1.0) * 1e-6;
    const double energy = last_number(read_file(run.path() / "output/table_energy_POST1.txt"));
    // The faceted cylinders: the gap's energy within 2 % of the closed form.
    EXPECT_NEAR(energy,
                kMu0 * current * current * length * std::log(b / a) / (4.0 * std::numbers::pi),
                0.02 * energy);
    const double integral = 2.0 * kMu0 * energy; // sum |B|^2 V, T^2 m^3
    // The same element sums, each table printed with 7 significant digits.
    const double separation = 1.5 * 50.0 * integral,
                 steinmetz = 0.01 * std::pow(50.0, 0.5) * integral;
    EXPECT_NEAR(last_number(read_file(run.path() / "output/table_Total_Core_Loss_POST2.txt")),
                separation, 2e-6 * separation);
    EXPECT_NEAR(last_number(read_file(run.path() / "output/table_Total_Core_Loss_POST3.txt")),
                steinmetz, 2e-6 * steinmetz);
    // Element fields of O(h) against 1 / r and the faceted cylinders: 3 %.
    const double curve = 2000.0 * kMu0 * current * length * (b - a);
    EXPECT_NEAR(last_number(read_file(run.path() / "output/table_Total_Core_Loss_POST4.txt")),
                curve, 0.03 * curve);
}

// A copper bar of 20 x 20 mm through a 40 mm box of 4^3 cubes (the middle
// four columns), 1 A/mm^2 along z, n x A = 0 outside: the ohmic loss is
// J^2 / sigma V, the loss density and the current-density magnitude are
// uniform over the bar's cells and 0 over the air's, whose cells name the
// interface copies of the bar's surface points.
TEST(RunnexPost3d, BusbarOhmicLossAndCurrentDensityKeepTheirInterface)
{
    const double J = 1e6, sigma = 5.8e7, volume = 20e-3 * 20e-3 * 40e-3;
    RunFolder run;
    voluna_test::write_box_domains_prbmsh(
        (run.path() / "output/Kor.prbmsh").string(), 4, 40.0,
        [](int i, int j, int) { return i >= 1 && i <= 2 && j >= 1 && j <= 2 ? 1 : 2; });
    write_file(run.path() / "output/Kor.json",
               R"({"title": "bar", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, 1e6],
      "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})");
    write_file(run.path() / "output/postprocessing.json", R"({
        "postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}},
        "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Total_OhmLoss"}, "Domain": [3]},
        "postprocessing_3": {"type": "Field", "Field": {"name": "Ohmic_Loss"}},
        "postprocessing_4": {"type": "Field", "Field": {"name": "Mag_J"}},
        "postprocessing_5": {"type": "Field", "Field": {"name": "J_Field"}}})");
    run_3d(run, "ms", 0);
    // A uniform density, printed with the table's 7 significant digits.
    const double loss = J * J / sigma * volume;
    EXPECT_NEAR(last_number(read_file(run.path() / "output/table_Total_OhmLoss_POST1.txt")), loss,
                1e-6 * loss);
    EXPECT_EQ(last_number(read_file(run.path() / "output/table_Total_OhmLoss_POST2.txt")), 0.0);

    // Interface copies: the 8 points around the bar in each of the 5
    // layers, and the middle points of its two end faces on the outside.
    const long points = 5 * 5 * 5, copies = 8 * 5 + 2;
    struct Field {
        const char* file;
        const char* name;
        double bar;
    };
    for (const Field& f : {Field{"output/Kor_Ohmic_Loss_POST3_0.vtk", "Ohmic_Loss", J * J / sigma},
                           Field{"output/Kor_Mag_J_POST4_0.vtk", "Mag_J", J}}) {
        SCOPED_TRACE(f.name);
        const auto grid = read_vtk(run.path() / f.file);
        ASSERT_TRUE(grid);
        EXPECT_EQ(grid->GetNumberOfPoints(), points + copies);
        // Each copy stands where its point does: on the bar's surface.
        for (vtkIdType p = points; p < grid->GetNumberOfPoints(); ++p) {
            const double* x = grid->GetPoint(p);
            const bool within = x[0] >= 10.0 && x[0] <= 30.0 && x[1] >= 10.0 && x[1] <= 30.0;
            const bool side = x[0] == 10.0 || x[0] == 30.0 || x[1] == 10.0 || x[1] == 30.0;
            const bool end = x[2] == 0.0 || x[2] == 40.0;
            EXPECT_TRUE(within && (side || end)) << p << ": " << x[0] << " " << x[1] << " " << x[2];
        }
        vtkDataArray* values = grid->GetPointData()->GetScalars(f.name);
        vtkDataArray* mask = grid->GetCellData()->GetScalars("mask");
        ASSERT_NE(values, nullptr);
        ASSERT_NE(mask, nullptr);
        for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
            vtkIdList* ids = grid->GetCell(c)->GetPointIds();
            const double expected = mask->GetTuple1(c) == 1.0 ? f.bar : 0.0;
            for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k)
                ASSERT_NEAR(values->GetTuple1(ids->GetId(k)), expected, 1e-6 * f.bar)
                    << "cell " << c;
        }
    }
    const auto cells = read_vtk(run.path() / "output/Kor_J_Field_POST5_0.vtk");
    ASSERT_TRUE(cells);
    vtkDataArray* j = cells->GetCellData()->GetVectors("J_Field");
    vtkDataArray* mask = cells->GetCellData()->GetScalars("mask");
    ASSERT_NE(j, nullptr);
    for (vtkIdType c = 0; c < cells->GetNumberOfCells(); ++c) {
        const double* v = j->GetTuple3(c);
        EXPECT_EQ(v[0], 0.0);
        EXPECT_EQ(v[1], 0.0);
        EXPECT_NEAR(v[2], mask->GetTuple1(c) == 1.0 ? J : 0.0, 1e-6 * J);
    }
}

// The busbar example (a 10 x 10 mm bar in a 60 mm square box, 40 mm long,
// 1 A/mm^2, n x A = 0 outside) against Planix's solve of its cross-section
// on 1 mm squares: the same energy per metre within 1 % (0.2 % measured).
// Both files give J in A/m^2 (1e6), as the backend writes it in every unit.
// Planix gives the energy per millimetre of depth in a millimetre model.
TEST(RunnexPost3d, BusbarExampleStoresPlanixsEnergyPerMetre)
{
    RunFolder run3d, run2d;
    for (const char* file : {"Kor.json", "Kor.prbmsh", "postprocessing.json"})
        fs::copy_file(fs::path(OMBRELIX_EXAMPLES) / "busbar3d/output" / file,
                      run3d.path() / "output" / file);
    run_3d(run3d, "ms", 0);
    const double energy_3d =
        last_number(read_file(run3d.path() / "output/table_energy_POST1.txt")) / 0.04;

    ms_files::write_prbmsh((run2d.path() / "output/Kor.prbmsh").string(),
                           ms_files::rectangle(60, 60, 60.0, 60.0, [](double x, double y) {
                               return x > 25.0 && x < 35.0 && y > 25.0 && y < 35.0 ? 1 : 2;
                           }));
    std::string sides;
    for (int side = 1; side <= 4; ++side)
        sides += std::string(side > 1 ? "," : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "s)" + std::to_string(side) +
                 R"(", "v_type": "scalar const", "value": 0.0}})";
    write_file(run2d.path() / "output/Kor.json",
               R"({"title": "bar", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "bar", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "air", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "J", "value": 1e6, "v_type": "scalar const",
      "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition": {"num": 4, "items": [)" +
                   sides + "]}}}");
    write_file(
        run2d.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}}})");
    const Outcome o = run_runnex(run2d.path(), {"2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const double energy_2d =
        last_number(read_file(run2d.path() / "output/table_energy_POST1.txt")) * 1e3;
    EXPECT_NEAR(energy_3d, energy_2d, 0.01 * energy_2d);
}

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
