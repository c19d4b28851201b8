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
// null), its magnet at `degrees` from x; refine cells a 30-degree sector
// (12 around by default) and z_cells cells high.
void write_rotor(const RunFolder& run, int steps, const char* stepping, double degrees = 0.0,
                 int refine = 1, int z_cells = 2)
{
    const double a = degrees * std::numbers::pi / 180.0;
    const std::string motion =
        stepping == nullptr
            ? std::string()
            : R"("Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 2, "mov_domains": [2, 4],
    "type": "rotation", "steps_motion": )" +
                  std::to_string(steps) + R"(, )" + stepping + R"(: true,
    "rotation": {"rotation_angle": 30, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},)";
    char magnet[96];
    std::snprintf(magnet, sizeof magnet, "%.17g, %.17g", kMagnetisation * std::cos(a),
                  kMagnetisation * std::sin(a));
    const int around = 12 * refine;
    std::vector<double> phi, z;
    for (int j = 0; j < around; ++j)
        phi.push_back(j * 2.0 * std::numbers::pi / around);
    for (int k = 0; k <= z_cells; ++k)
        z.push_back(static_cast<double>(k) / z_cells);
    voluna_test::write_cylinder_prbmsh(
        (run.path() / "output" / "Kor.prbmsh").string(), {0.0, 0.25, 0.5, 0.75, 1.0}, phi, z,
        [around](int i, int j, int) {
            return i == 1 ? 4 : i < 1 ? 2 : i == 3 && 4 * j < around ? 3 : 1;
        },
        [](int, int, int, int) { return 0; }, [](int i) { return i == 2 ? 20 : 0; });
    write_file(run.path() / "output" / "Kor.json",
               R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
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
                   magnet +
                   R"(, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})");
}

std::vector<double> torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos;
         at = printed.find(" torque = ", at + 1))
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
        FieldCell cell{{0.0, 0.0, 0.0},
                       {b->GetTuple3(c)[0], b->GetTuple3(c)[1], b->GetTuple3(c)[2]},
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

} // namespace

TEST(RunnexMotion3d, SlipStepsGiveOneTorquePerPositionOnOneAndTwoRanks)
{
    RunFolder one;
    write_rotor(one, 3, R"("slip_boundary")");
    const Outcome o = run_runnex(one.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0)
                              << o.err;
    const std::vector<double> t = torques(o.out);
    ASSERT_EQ(t.size(), 4u) << o.err;
    EXPECT_GT(std::fabs(t[0]), 0.0);
    EXPECT_GT(std::fabs(t[1] - t[0]), 1e-3 * std::fabs(t[0])); // the iron quarter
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

// A rotor of 60 cells around and 36 high (above the order from which the
// ranks share a solve) stepped twice: on two ranks every position's solve
// is assembled by both ranks, said once a position, and gives the one-rank
// torques.
TEST(RunnexMotion3d, SlipStepsOfALargeRotorAreSharedOnTwoRanks)
{
    RunFolder one, two;
    write_rotor(one, 2, R"("slip_boundary")", 0.0, 5, 36);
    write_rotor(two, 2, R"("slip_boundary")", 0.0, 5, 36);
    const std::vector<std::string> args = {"3d", "output/Kor", "ms"};
    const auto [alone, shared] = expect_alone_and_shared(one.path(), two.path(), args, 600, 3);
    const std::vector<double> t = torques(alone.out);
    const std::vector<double> t2 = torques(shared.out);
    ASSERT_EQ(t.size(), 3u);
    ASSERT_EQ(t2.size(), t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(t2[k], t[k], 1e-5 * std::fabs(t[k])) << "position " << k;
    EXPECT_GT(std::fabs(t[1] - t[0]), 1e-3 * std::fabs(t[0]));
}

// Without --geometry there is no model to remesh: the first call into it
// refuses before any solve, and the run fails.
TEST(RunnexMotion3d, RemeshedStepsWithoutAGeometryModelAreRefused)
{
    RunFolder run;
    write_rotor(run, 2, R"("remesh")");
    const Outcome o = run_runnex(run.path(), {"3d", "output/Kor", "ms"});
    EXPECT_EQ(o.exit_code, 3) << o.err;
    EXPECT_NE(
        o.err.find(
            "type 11 code 25: Geometry model: reordering the mesh by region needs a current mesh"),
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
    const std::string request =
        R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}},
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
            const std::vector<FieldCell> cells =
                field_cells(output / ("Kor_B_Field_POST1_" + std::to_string(k) + ".vtk"));
            ASSERT_EQ(cells.size(), expected[k].size());
            int moved = 0;
            double gap = 0.0;
            for (const FieldCell& c : cells) {
                const FieldCell* match = nullptr;
                for (const FieldCell& e : expected[k])
                    if (std::hypot(c.centre[0] - e.centre[0], c.centre[1] - e.centre[1],
                                   c.centre[2] - e.centre[2]) < 1e-9)
                        match = &e;
                ASSERT_NE(match, nullptr)
                    << c.centre[0] << " " << c.centre[1] << " " << c.centre[2];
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
            EXPECT_NEAR(printed[kSteps + 1 + k], printed[k], 1e-9 * std::fabs(printed[k]))
                << "position " << k;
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
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0)
                              << o.err;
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

namespace {

// The coil rotor (lengths in units of the rim's radius R = 100 mm, the
// height R too): two copper bars (r 0.2 to 0.35, 30 degrees wide, the
// whole height) in a rotor of air (r < 0.5) turning over the sliding
// surface r = 0.5, inside a stator of air with two magnets (r 0.75 to 1,
// phi -30 to 30 and 150 to 210 degrees, M along x); every cell of that grid
// split in two each way. The bars' end caps are their own panels in the
// end walls (7, 8 and 9, 10): I goes up the first bar and down the second.
// `first` is the coarse phi cell of the first bar (the second is
// opposite); with `current` 0 the bars carry none. The motion is there
// also with no step, for the torque about its axis.
constexpr int kBarFirst = 5, kBarSecond = 6;
constexpr double kCoilCurrent = 100.0;  // A
constexpr double kStatorMagnet = 8.0e5; // A/m
constexpr double kMillimetre = 1e-3;    // m: the mesh file's unit
constexpr int kRefine = 2;
constexpr double kSize = 100.0; // mm: the rim's radius and the height

void write_coil_rotor(const RunFolder& run, int steps, int first, double current)
{
    // Each cell of the coarse (r, phi, z) grid split in kRefine^3.
    std::vector<double> r{0.0}, phi, z;
    const double coarse[] = {0.0, 0.2, 0.35, 0.5, 0.75, 1.0};
    for (int c = 0; c < 5; ++c)
        for (int s = 1; s <= kRefine; ++s)
            r.push_back(kSize * (coarse[c] + (coarse[c + 1] - coarse[c]) * s / kRefine));
    for (int j = 0; j < 12 * kRefine; ++j)
        phi.push_back(j * std::numbers::pi / (6.0 * kRefine));
    for (int k = 0; k <= 2 * kRefine; ++k)
        z.push_back(kSize * k / (2.0 * kRefine));
    const auto bar = [first](int i, int j) {
        const int cj = j / kRefine;
        return i / kRefine != 1         ? 0
               : cj == first % 12       ? kBarFirst
               : cj == (first + 6) % 12 ? kBarSecond
                                        : 0;
    };
    voluna_test::write_cylinder_prbmsh(
        (run.path() / "output" / "Kor.prbmsh").string(), r, phi, z,
        [bar](int i, int j, int) {
            if (const int b = bar(i, j))
                return b;
            const int ci = i / kRefine, cj = j / kRefine;
            return ci < 3 ? 2 : ci == 4 && (cj == 0 || cj == 11 || cj == 5 || cj == 6) ? 3 : 1;
        },
        [](int, int, int, int) { return 0; }, [](int i) { return i == 3 * kRefine ? 20 : 0; }, {},
        [bar](int i, int j, int top) {
            const int b = bar(i, j);
            return b == kBarFirst ? 7 + top : b == kBarSecond ? 9 + top : 0;
        });
    const std::string motion =
        R"("Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 3, "mov_domains": [2, 5, 6],
    "type": "rotation", "steps_motion": )" +
        std::to_string(steps) + R"(, "slip_boundary": true,
    "rotation": {"rotation_angle": 30, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},)";
    const auto coil = [](int panel, double value, int domain) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            R"({"Current": {"name": "bar%d", "value": %.17g, "v_type": "scalar const", "geo_type": "p", )"
            R"("geo_id": %d, "dom_id": %d, "num_turns": 1}})",
            domain, value, panel, domain);
        return std::string(text);
    };
    char magnet[192];
    std::snprintf(
        magnet, sizeof magnet,
        R"({"PermanentMagnet": {"name": "m", "value": [%.17g, 0, 0], "v_type": "vector const", )"
        R"("geo_type": "d", "geo_id": 3}})",
        kStatorMagnet);
    const std::string sources =
        current == 0.0
            ? std::string(R"("num": 1, "items": [)") + magnet + "]"
            : std::string(R"("num": 5, "items": [)") + magnet + ", " + coil(7, current, kBarFirst) +
                  ", " + coil(8, -current, kBarFirst) + ", " + coil(9, -current, kBarSecond) +
                  ", " + coil(10, current, kBarSecond) + "]";
    // The caps are of the magnetic wall too: a current leaving through a
    // face of natural condition (n x H = 0) leaves Ampere's law unsolvable.
    std::string walls;
    const char* names[] = {"rim", "bottom", "top", "up in", "up out", "down out", "down in"};
    for (int panel : {1, 2, 3, 7, 8, 9, 10})
        walls += std::string(panel > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
                 R"(, "name": ")" + names[panel < 7 ? panel - 1 : panel - 4] +
                 R"(", "v_type": "scalar const", "value": 0.0}})";
    write_file(run.path() / "output" / "Kor.json",
               R"({"title": "coil rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 5, "items": [
    {"id": 1, "name": "stator", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "magnets", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 5, "name": "up", "materialID": 2, "is_force": true, "is_eddycurrent": false},
    {"id": 6, "name": "down", "materialID": 2, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": 5.8e7}]},
  )" + motion + R"(
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 7, "items": [)" +
                   walls + R"(]},
    "Source": {)" + sources +
                   "}}}");
}

// The Lorentz couple about +z of the bars at phi cell `first` (I up the
// first, down the opposite one) in the field of the file's cells: with a
// uniform J = I / A along the bar, (r x (J x B))_z = J (x B_x + y B_y),
// summed over the bar cells' tetrahedra (B constant in each).
double lorentz_couple(const fs::path& field_file, int first)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(field_file.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* b = grid ? grid->GetCellData()->GetVectors("B_Field") : nullptr;
    if (!b) {
        ADD_FAILURE() << field_file << " holds no B_Field";
        return 0.0;
    }
    double moment[2] = {0.0, 0.0}, volume[2] = {0.0, 0.0};
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        double x[4][3];
        for (int k = 0; k < 4; ++k)
            grid->GetCell(c)->GetPoints()->GetPoint(k, x[k]);
        double centre[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k)
            for (int d = 0; d < 3; ++d)
                centre[d] += x[k][d] / 4.0;
        const double r = std::hypot(centre[0], centre[1]) / (kSize * kMillimetre);
        double angle = std::atan2(centre[1], centre[0]) * 6.0 / std::numbers::pi;
        if (angle < 0.0)
            angle += 12.0;
        const int cell = static_cast<int>(angle);
        const int which = r < 0.2 || r > 0.35        ? -1
                          : cell == first % 12       ? 0
                          : cell == (first + 6) % 12 ? 1
                                                     : -1;
        if (which < 0)
            continue;
        const double v = runnex_test::tetrahedron_volume(x);
        const double* bc = b->GetTuple3(c);
        volume[which] += v;
        moment[which] += v * (centre[0] * bc[0] + centre[1] * bc[1]);
    }
    EXPECT_GT(volume[0], 0.0);
    EXPECT_NEAR(volume[1], volume[0], 1e-9 * volume[0]);
    // The bars run the whole height: their section is their volume over it.
    for (double& v : volume)
        v /= kSize * kMillimetre;
    return kCoilCurrent / volume[0] * moment[0] - kCoilCurrent / volume[1] * moment[1];
}

} // namespace

// Coils on the rotor: the bars' current is solved again on the turned
// conductors after every slip step. Each position's torque is the static
// solve's with the bars drawn at that position, and two ranks give the
// one-rank torques. The couple of the current in the magnets' field is the
// part of the torque odd in I, half the difference of the sweeps with +I
// and -I (virtual work on this grid also gives the bars a torque from
// their own field, even in I, and one from the magnets' field alone,
// without I: discretisation errors that shrink with the mesh); it is the
// Lorentz couple (mu_r 1 everywhere, so the magnets' field is that of the
// solve without current), positive for the first bar at 0 to 30 degrees in
// a field along +x, as (m x B)_z gives for the loop's moment
// m = -2 d L I (e_z x u), u the first bar's direction from the axis.
TEST(RunnexMotion3d, ACoilTurnedThroughSlipStepsHasTheStaticSolvesTorques)
{
    constexpr int kSteps = 3;
    RunFolder sweep;
    write_coil_rotor(sweep, kSteps, 0, kCoilCurrent);
    const Outcome o = run_runnex(sweep.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 4000 ? o.out.size() - 4000 : 0)
                              << o.err;
    const std::vector<double> t = torques(o.out);
    ASSERT_EQ(t.size(), static_cast<std::size_t>(kSteps + 1)) << o.err;
    RunFolder reversed;
    write_coil_rotor(reversed, kSteps, 0, -kCoilCurrent);
    const Outcome r = run_runnex(reversed.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<double> tr = torques(r.out);
    ASSERT_EQ(tr.size(), t.size());

    RunFolder field;
    write_coil_rotor(field, 0, 0, 0.0);
    write_file(field.path() / "output" / "postprocessing.json",
               R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
    const Outcome f = run_runnex(field.path(), {"3d", "output/Kor", "ms"});
    ASSERT_EQ(f.exit_code, 0) << f.err;
    std::vector<double> lorentz;
    for (int k = 0; k <= kSteps; ++k)
        lorentz.push_back(lorentz_couple(field.path() / "output" / "Kor_B_Field_POST1_0.vtk", k));
    double peak = 0.0;
    for (double l : lorentz)
        peak = std::max(peak, std::fabs(l));
    ASSERT_GT(peak, 0.0);
    for (int k = 0; k <= kSteps; ++k) {
        SCOPED_TRACE("position " + std::to_string(k));
        RunFolder still;
        write_coil_rotor(still, 0, k, kCoilCurrent);
        const Outcome s = run_runnex(still.path(), {"3d", "output/Kor", "ms"});
        ASSERT_EQ(s.exit_code, 0) << s.err;
        const std::vector<double> ts = torques(s.out);
        ASSERT_EQ(ts.size(), 1u);
        EXPECT_NEAR(t[k], ts[0], 1e-6 * std::fabs(ts[0]));
        const double couple = (t[k] - tr[k]) / 2.0;
        EXPECT_NEAR(couple, lorentz[k], 0.05 * peak) << "torques " << t[k] << " and " << tr[k];
    }
    EXPECT_GT(std::fabs(t[1] - t[0]), 1e-2 * std::fabs(t[0]));

    RunFolder two;
    write_coil_rotor(two, kSteps, 0, kCoilCurrent);
    const Outcome o2 = run_runnex_ranks(two.path(), 2, {"3d", "output/Kor", "ms"}, 300);
    ASSERT_EQ(o2.exit_code, 0) << o2.err;
    const std::vector<double> t2 = torques(o2.out);
    ASSERT_EQ(t2.size(), t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(t2[k], t[k], 1e-5 * std::fabs(t[k])) << "position " << k;
}
