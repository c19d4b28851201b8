// 3-D magnetostatic motion through runnex: a magnet (r < 0.25) in a moving
// air sleeve turns in 30-degree slip-boundary steps inside a stator of air
// with an iron quarter at its rim. The run steps its own positions (no
// parameter sweep of the angle), one torque per position, and two ranks
// give the one-rank torques; its post-processing shows each position's
// field on the turned mesh; a remeshed motion without a geometry model to
// remesh is refused.
#include "cylinder_mesh.h"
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
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace runnex_test;

namespace {

constexpr double kMagnetisation = 8.0e5;
constexpr int kMagnet = 2;

// The rotor stepped `steps` times (no "Motion" section with stepping
// null), its magnet at `degrees` from x.
void write_rotor(const RunFolder& run, int steps, const char* stepping, double degrees = 0.0)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const std::string motion =
        stepping == nullptr
            ? std::string()
            : R"("Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 2, "mov_domains": [2, 4],
    "type": "rotation", "steps_motion": )" + std::to_string(steps) + R"(, )" + stepping + R"(: true,
    "rotation": {"rotation_angle": 30, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},)";
    char magnet[96];
    std::snprintf(magnet, sizeof magnet, "%.17g, %.17g", kMagnetisation * std::cos(a), kMagnetisation * std::sin(a));
    std::vector<double> phi;
    for (int j = 0; j < 12; ++j)
        phi.push_back(j * std::numbers::pi / 6.0);
    voluna_test::write_cylinder_prbmsh(
        (run.path() / "output" / "Kor.prbmsh").string(), {0.0, 0.25, 0.5, 0.75, 1.0}, phi, {0.0, 0.5, 1.0},
        [](int i, int j, int) { return i == 1 ? 4 : i < 1 ? 2 : i == 3 && 4 * j < 12 ? 3 : 1; },
        [](int, int, int, int) { return 0; }, [](int i) { return i == 2 ? 20 : 0; });
    write_file(run.path() / "output" / "Kor.json", R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "sleeve", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 20.0}]},
  )" + motion + R"(
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [)" +
                                                        magnet + R"(, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})");
}

std::vector<double> torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos; at = printed.find(" torque = ", at + 1))
        t.push_back(std::stod(printed.substr(at + 10)));
    return t;
}

// One cell of a field file: its centre and its B.
struct FieldCell {
    std::array<double, 3> centre;
    std::array<double, 3> b;
    int domain;
};

std::vector<FieldCell> field_cells(const fs::path& path)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    std::vector<FieldCell> cells;
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* b = grid ? grid->GetCellData()->GetVectors("B_Field") : nullptr;
    vtkDataArray* mask = grid ? grid->GetCellData()->GetScalars("mask") : nullptr;
    if (!b || !mask) {
        ADD_FAILURE() << path << " holds no B_Field and mask";
        return cells;
    }
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        FieldCell cell{{0.0, 0.0, 0.0}, {b->GetTuple3(c)[0], b->GetTuple3(c)[1], b->GetTuple3(c)[2]},
                       static_cast<int>(mask->GetTuple1(c))};
        vtkPoints* points = grid->GetCell(c)->GetPoints();
        const int n = static_cast<int>(points->GetNumberOfPoints());
        for (int k = 0; k < n; ++k)
            for (int d = 0; d < 3; ++d)
                cell.centre[d] += points->GetPoint(k)[d] / n;
        cells.push_back(cell);
    }
    return cells;
}

// The value of a one-value global quantity file.
double global_value(const fs::path& path)
{
    std::ifstream in(path);
    std::string name, count;
    double value = std::nan("");
    in >> name >> count >> value;
    return value;
}

}  // namespace

TEST(RunnexMotion3d, SlipStepsGiveOneTorquePerPositionOnOneAndTwoRanks)
{
    RunFolder one;
    write_rotor(one, 3, R"("slip_boundary")");
    const Outcome o = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0) << o.err;
    const std::vector<double> t = torques(o.out);
    ASSERT_EQ(t.size(), 4u) << o.err;
    EXPECT_GT(std::fabs(t[0]), 0.0);
    EXPECT_GT(std::fabs(t[1] - t[0]), 1e-3 * std::fabs(t[0]));  // the iron quarter
    EXPECT_NE(o.out.find("The solving process is done."), std::string::npos);

    RunFolder two;
    write_rotor(two, 3, R"("slip_boundary")");
    const Outcome o2 = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(o2.exit_code, 0) << o2.err;
    const std::vector<double> t2 = torques(o2.out);
    ASSERT_EQ(t2.size(), t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(t2[k], t[k], 1e-5 * std::fabs(t[k])) << "position " << k;
}

// Without --geometry there is no model to remesh: the first call into it
// refuses before any solve, and the run fails.
TEST(RunnexMotion3d, RemeshedStepsWithoutAGeometryModelAreRefused)
{
    RunFolder run;
    write_rotor(run, 2, R"("remesh")");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "ms"});
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_NE(o.err.find("type 11 code 25: Geometry model: reordering the mesh by region needs a current mesh"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(torques(o.out).size(), 0u);
}

// The post-processing of a slip sweep puts the mesh where each position had
// it: every cell of position k (rotor turned by 30 k degrees onto the same
// grid) has the field of the static solve with the magnet turned as far,
// the cell found by its centre (the field file's coordinates are rounded
// alike on both meshes); each position's torque by virtual work on the
// turned mesh is the one the sweep printed; after the request
// the mesh is at rest again (a second request for position 0 gives the
// static field of the magnet along x). Two ranks give the same files.
TEST(RunnexMotion3d, SlipPostProcessingShowsEachPositionOnItsTurnedMesh)
{
    constexpr int kSteps = 3;
    const std::string request = R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}},
  "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}},
  "postprocessing_3": {"type": "Field", "Field": {"name": "B_Field"}}})";
    std::vector<std::vector<FieldCell>> expected;
    for (int k = 0; k <= kSteps; ++k) {
        RunFolder still;
        write_rotor(still, 0, nullptr, 30.0 * k);
        write_file(still.path() / "output" / "postprocessing.json",
                   R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
        const Outcome o = run_runnex(still.path(), {"3d", "output/Kor", "ms"});
        ASSERT_EQ(o.exit_code, 0) << o.err;
        expected.push_back(field_cells(still.path() / "output" / "Kor_B_Field_POST1_0.vtk"));
        ASSERT_FALSE(expected.back().empty());
    }
    double largest = 0.0;
    for (const FieldCell& c : expected[0])
        largest = std::max(largest, std::hypot(c.b[0], c.b[1], c.b[2]));
    ASSERT_GT(largest, 0.0);

    const auto check = [&](const fs::path& output, const std::vector<double>& printed) {
        for (int k = 0; k <= kSteps; ++k) {
            SCOPED_TRACE("position " + std::to_string(k));
            const std::vector<FieldCell> cells = field_cells(output / ("Kor_B_Field_POST1_" + std::to_string(k) + ".vtk"));
            ASSERT_EQ(cells.size(), expected[k].size());
            int moved = 0;
            double gap = 0.0;
            for (const FieldCell& c : cells) {
                const FieldCell* match = nullptr;
                for (const FieldCell& e : expected[k])
                    if (std::hypot(c.centre[0] - e.centre[0], c.centre[1] - e.centre[1], c.centre[2] - e.centre[2]) <
                        1e-9)
                        match = &e;
                ASSERT_NE(match, nullptr) << c.centre[0] << " " << c.centre[1] << " " << c.centre[2];
                EXPECT_EQ(c.domain, match->domain);
                for (int d = 0; d < 3; ++d)
                    gap = std::max(gap, std::fabs(c.b[d] - match->b[d]));
                moved += c.domain == kMagnet ? 1 : 0;
            }
            EXPECT_GT(moved, 0);
            EXPECT_LT(gap, 1e-8 * largest);
        }
        // The sweep's torques, then the request's, one a position; the
        // request's file keeps the last.
        ASSERT_EQ(printed.size(), static_cast<std::size_t>(2 * (kSteps + 1)));
        for (int k = 0; k <= kSteps; ++k)
            EXPECT_NEAR(printed[kSteps + 1 + k], printed[k], 1e-9 * std::fabs(printed[k])) << "position " << k;
        EXPECT_GT(std::fabs(printed[1] - printed[0]), 1e-3 * std::fabs(printed[0]));
        const double torque = global_value(output / "table_Torque_POST2.txt");
        EXPECT_NEAR(torque, printed[kSteps], 2e-6 * std::fabs(printed[kSteps]));
        // At rest again: the third request's first position is the first one's.
        const std::vector<FieldCell> again = field_cells(output / "Kor_B_Field_POST3_0.vtk");
        const std::vector<FieldCell> first = field_cells(output / "Kor_B_Field_POST1_0.vtk");
        ASSERT_EQ(again.size(), first.size());
        for (std::size_t c = 0; c < again.size(); ++c)
            for (int d = 0; d < 3; ++d) {
                EXPECT_EQ(again[c].centre[d], first[c].centre[d]);
                EXPECT_EQ(again[c].b[d], first[c].b[d]);
            }
    };

    RunFolder one;
    write_rotor(one, kSteps, R"("slip_boundary")");
    write_file(one.path() / "output" / "postprocessing.json", request);
    const Outcome o = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0) << o.err;
    {
        SCOPED_TRACE("one rank");
        check(one.path() / "output", torques(o.out));
    }
    RunFolder two;
    write_rotor(two, kSteps, R"("slip_boundary")");
    write_file(two.path() / "output" / "postprocessing.json", request);
    const Outcome o2 = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(o2.exit_code, 0) << o2.err;
    SCOPED_TRACE("two ranks");
    check(two.path() / "output", torques(o2.out));
}
