// runnex 3d with a post-processing request: the entries of
// output/postprocessing.json evaluated after the solve, checked against
// closed-form answers, and every VTK file read back by VTK's own reader.
// Fields, forces, losses and energies.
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
