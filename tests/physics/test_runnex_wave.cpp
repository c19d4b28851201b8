// runnex 3d on the wave problem: the TE10 guide ended by the absorbing
// boundary (a = 1000 mm, b = 250 mm, 1 m long, 100 mm bricks, k = 1.6
// kc), its field files against the travelling wave E_y = E0 sin(pi x / a)
// exp(-j beta z), the same files from two ranks, and the field requests
// the wave problem does not serve.
#include "runnex_runs.h"

#include "wave_problem.h"

#include <gtest/gtest.h>

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace fs = std::filesystem;
using namespace runnex_test;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kE0 = 1000.0; // V/m
constexpr double kKc = kPi;    // rad/m
constexpr double kK = 1.6 * kKc;

void write_guide(const RunFolder& run, const std::string& requests)
{
    using namespace voluna_test;
    write_guide_prbmsh((run.path() / "output/Kor.prbmsh").string(), 10);
    write_file(run.path() / "output/Kor.json",
               wave_json(wave_frequency(kK),
                         {pec_item(1), pec_item(2), pec_item(3), pec_item(4), absorbing_item(6)},
                         {port_item(5, 0.0, kE0, 0.0)}));
    write_file(run.path() / "output/postprocessing.json", requests);
}

vtkSmartPointer<vtkUnstructuredGrid> read_vtk(const fs::path& path)
{
    if (!fs::exists(path)) {
        ADD_FAILURE() << "missing " << path;
        return nullptr;
    }
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    return reader->GetOutput();
}

// The travelling wave's y component at phase 0 and its complex magnitude
// at a point (mm).
double wave_y(const double* p)
{
    const double beta = std::sqrt(kK * kK - kKc * kKc);
    return kE0 * std::sin(kPi * p[0] / voluna_test::kGuideA) * std::cos(beta * 1e-3 * p[2]);
}

double wave_magnitude(const double* p)
{
    return kE0 * std::sin(kPi * p[0] / voluna_test::kGuideA);
}

constexpr const char* kFieldRequests =
    R"({"postprocessing_1": {"type": "Field", "Field": {"name": "E_Field"}},
        "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_E"}},
        "postprocessing_3": {"type": "Field", "Field": {"name": "ComplexMag_E"}}})";

} // namespace

// The cell vectors of "E_Field" follow the travelling wave within 20 %
// r.m.s. on these coarse bricks (lowest-order edge fields at the cell
// centres: 14 % measured; the quadrature phase would be 140 %), the nodal
// "ComplexMag_E" on the centre line is E0 within 10 % all along the guide
// (3.6 %; no standing wave), "Mag_E" is never above it; `mpirun -n 2` says
// that rank 0 solves alone and writes the same result and field files byte
// for byte.
TEST(RunnexWave3d, GuideFieldsOnOneAndTwoRanks)
{
    RunFolder run;
    write_guide(run, kFieldRequests);
    const Outcome one = run_runnex(run.path(), {"3d", "output/Kor", "wv"});
    ASSERT_EQ(one.exit_code, 0) << one.out << one.err;

    const auto cells = read_vtk(run.path() / "output/Kor_E_Field_POST1_0.vtk");
    ASSERT_TRUE(cells);
    vtkDataArray* e = cells->GetCellData()->GetVectors("E_Field");
    ASSERT_NE(e, nullptr);
    double error_sq = 0.0, exact_sq = 0.0;
    for (vtkIdType c = 0; c < cells->GetNumberOfCells(); ++c) {
        double centre[3] = {0.0, 0.0, 0.0};
        vtkPoints* corners = cells->GetCell(c)->GetPoints();
        for (vtkIdType k = 0; k < corners->GetNumberOfPoints(); ++k)
            for (int d = 0; d < 3; ++d)
                centre[d] += corners->GetPoint(k)[d] / corners->GetNumberOfPoints();
        const double exact[3] = {0.0, wave_y(centre), 0.0};
        const double* v = e->GetTuple3(c);
        for (int d = 0; d < 3; ++d) {
            error_sq += (v[d] - exact[d]) * (v[d] - exact[d]);
            exact_sq += exact[d] * exact[d];
        }
    }
    EXPECT_LT(std::sqrt(error_sq / exact_sq), 0.2);

    const auto magnitude = read_vtk(run.path() / "output/Kor_Mag_E_POST2_0.vtk");
    const auto complex_magnitude = read_vtk(run.path() / "output/Kor_ComplexMag_E_POST3_0.vtk");
    ASSERT_TRUE(magnitude && complex_magnitude);
    vtkDataArray* m = magnitude->GetPointData()->GetScalars("Mag_E");
    vtkDataArray* cm = complex_magnitude->GetPointData()->GetScalars("ComplexMag_E");
    ASSERT_TRUE(m && cm);
    ASSERT_EQ(m->GetNumberOfTuples(), cm->GetNumberOfTuples());
    double centre_line_worst = 0.0;
    for (vtkIdType p = 0; p < cm->GetNumberOfTuples(); ++p) {
        const double* at = complex_magnitude->GetPoint(p);
        if (at[0] == 0.5 * voluna_test::kGuideA)
            centre_line_worst =
                std::max(centre_line_worst, std::fabs(cm->GetTuple1(p) / wave_magnitude(at) - 1.0));
        EXPECT_LE(m->GetTuple1(p), cm->GetTuple1(p) * (1.0 + 1e-12)) << p;
    }
    EXPECT_LT(centre_line_worst, 0.1);

    const std::string korres = read_file(run.path() / "output/Kor0.korres");
    const std::string field = read_file(run.path() / "output/Kor_E_Field_POST1_0.vtk");
    ASSERT_FALSE(korres.empty());
    fs::remove(run.path() / "output/Kor0.korres");
    fs::remove(run.path() / "output/Kor_E_Field_POST1_0.vtk");
    const Outcome two = run_runnex_ranks(run.path(), 2, {"3d", "output/Kor", "wv"}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_NE(two.out.find("rank 0 reads and solves the 3-D problem"), std::string::npos)
        << two.out;
    EXPECT_EQ(read_file(run.path() / "output/Kor0.korres"), korres);
    EXPECT_EQ(read_file(run.path() / "output/Kor_E_Field_POST1_0.vtk"), field);
}

// The wave problem has no D or J field: each request fails with status 1
// (the query's "Error:" and "Warning:" lines), writes no file, and the run
// ends with the post-processing exit code 6.
TEST(RunnexWave3d, DisplacementAndCurrentDensityAreNotServed)
{
    RunFolder run;
    write_guide(run, R"({"postprocessing_1": {"type": "Field", "Field": {"name": "D_Field"}},
                         "postprocessing_2": {"type": "Field", "Field": {"name": "Mag_J"}}})");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "wv"});
    EXPECT_EQ(o.exit_code, 6) << o.out << o.err;
    EXPECT_NE(o.out.find("Error:the output is not supported for problem type 7."),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("Warning:the output is not supported for problem type 7."),
              std::string::npos)
        << o.out;
    for (const char* entry : {"entry 1 failed with status 1\n", "entry 2 failed with status 1\n"})
        EXPECT_NE(o.err.find(entry), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor_D_Field_POST1_0.vtk"));
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor_Mag_J_POST2_0.vtk"));
    EXPECT_FALSE(read_file(run.path() / "output/Kor0.korres").empty());
}
