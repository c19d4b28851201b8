// runnex on a model meshed from its shape ("--geometry"): the shape's
// coordinates are in the document's "Unit", so a shape in metres solves as
// its twin in millimetres (every coordinate times 1000). In 2-D the bottom
// and top sides of a box are a periodic or an anti-periodic pair, and a
// model 1 mm across pairs as one 60 mm across; in 3-D a capacitor's energy
// and a bar's loss are their closed forms in both units.
#include <gtest/gtest.h>

#include "brep_shapes.h"
#include "runnex_runs.h"

#include <BRepPrimAPI_MakeBox.hxx>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using runnex_test::RunFolder;
using namespace brep_shapes;

namespace {

constexpr double kMu0 = 4e-7 * 3.14159265358979323846;
constexpr double kField = 0.5;     // T, B0 of the periodic case
constexpr double kCurrent = 100.0; // A in the conductor of the periodic case
constexpr double kFixedA = 1e-3;   // Wb/m on the anti-periodic case's fixed line

// The box [0, 60] x [0, 40] mm cut by the line y = 12 mm, with the 4 mm
// conductor [28, 32] x [20, 24] half way across and above the middle, so
// that its periodic images differ from the mirror images of free sides.
constexpr double kWidth = 60.0, kHeight = 40.0, kCut = 12.0, kSide = 4.0; // mm

// A twin of the model: its document's unit, its lengths in that unit per
// millimetre of the millimetre model, and the unit in metres.
struct Twin {
    const char* name;
    const char* unit;
    double per_mm;
    double metres;
};
const Twin kMillimetres{"millimetres", "mm", 1.0, 1e-3};
const Twin kMetres{"metres", "m", 1e-3, 1.0};
const Twin kTinyMetres{"1 mm across in metres", "m", 1e-3 / kWidth, 1.0};

// The tags the problem names: the faces below and above the cut and the
// conductor's (domain = tag - 1); the curves of the bottom, the top, the
// cut and the left and right sides (two each).
struct BoxTags {
    int below = 0, above = 0, conductor = 0;
    int bottom = 0, top = 0, cut = 0;
    std::vector<int> left, right;
};

// Writes the box scaled to the twin's unit and its mesh configuration: 2 mm
// cells, 0.5 mm at the conductor's corners, the top's mesh a copy of the
// bottom's.
BoxTags write_box(const RunFolder& run, const Twin& twin)
{
    const TopoDS_Shape shape =
        fuse({rectangle(0, 0, kWidth, kCut), rectangle(0, kCut, kWidth, kHeight),
              rectangle(28, 20, 28 + kSide, 20 + kSide)});
    EXPECT_TRUE(write(scaled(shape, twin.per_mm), run.path() / "box.brep"));
    const auto face = [&](double y0, double x1) {
        return tag_of(shape, TopAbs_FACE,
                      [=](const Box& b) { return near(b.y0, y0) && near(b.x1, x1); });
    };
    const auto line = [&](const std::function<bool(const Box&)>& test) {
        return tags_of(shape, TopAbs_EDGE, test);
    };
    BoxTags t;
    t.below = face(0.0, kWidth);
    t.above = face(kCut, kWidth);
    t.conductor = face(20.0, 28 + kSide);
    const auto horizontal = [&](double y) {
        const std::vector<int> tags = line([=](const Box& b) {
            return near(b.y0, y) && near(b.y1, y) && near(b.x0, 0.0) && near(b.x1, kWidth);
        });
        return tags.size() == 1 ? tags.front() : 0;
    };
    t.bottom = horizontal(0.0);
    t.top = horizontal(kHeight);
    t.cut = horizontal(kCut);
    t.left = line([](const Box& b) { return near(b.x0, 0.0) && near(b.x1, 0.0); });
    t.right = line([](const Box& b) { return near(b.x0, kWidth) && near(b.x1, kWidth); });
    std::string corners;
    for (const int v : tags_of(shape, TopAbs_VERTEX, [](const Box& b) {
             return (near(b.x0, 28.0) || near(b.x0, 28 + kSide)) &&
                    (near(b.y0, 20.0) || near(b.y0, 20 + kSide));
         }))
        corners += (corners.empty() ? "" : ", ") + std::to_string(v);
    char config[1024];
    std::snprintf(config, sizeof config, R"({"maxSize": %.17g, "items": [
      {"type": 0, "dimension": 1, "firstTags": [%s], "value": %.17g},
      {"type": 1, "dimension": 2, "firstTags": [%d], "secondTags": [%d]}]})",
                  2.0 * twin.per_mm, corners.c_str(), 0.5 * twin.per_mm, t.top, t.bottom);
    runnex_test::write_file(run.path() / "mesh.json", config);
    return t;
}

enum class Pair { kPeriodic, kAntiPeriodic };

// The magnetostatic problem of the box in the twin's unit, with the energy
// and the conductor's force as global quantities. Periodic: the conductor
// carries I in B0 along y (A = 0 on the left side, -B0 W on the right).
// Anti-periodic: no current, A fixed on the cut.
std::string box_problem(const BoxTags& t, const Twin& twin, Pair pair)
{
    const bool periodic = pair == Pair::kPeriodic;
    const double metres_per_mm = twin.per_mm * twin.metres;
    const double side = kSide * metres_per_mm;
    std::string conditions;
    int n_conditions = 1;
    const auto fix = [&](const std::vector<int>& curves, double value) {
        for (const int curve : curves) {
            char item[256];
            std::snprintf(item, sizeof item, R"(,
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "fixed", "v_type": "scalar const", "value": %.17g}})",
                          curve, value);
            conditions += item;
            ++n_conditions;
        }
    };
    if (periodic) {
        fix(t.left, 0.0);
        fix(t.right, -kField * kWidth * metres_per_mm);
    } else {
        fix({t.cut}, kFixedA);
    }
    char problem[8192];
    std::snprintf(problem, sizeof problem, R"({
  "title": "paired box", "version": "v1.1", "Unit": "%s",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "below", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "above", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "conductor", "materialID": 1, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": %.17g, "v_type": "scalar const", "geo_type": "d", "geo_id": %d}}]},
    "Boundary Condition": {"num": %d, "items": [
      {"matching_boundary": {"name": "ends", "master": %d, "slave": %d, "sign": %d}}%s]}
  }
})",
                  twin.unit, t.below - 1, t.above - 1, t.conductor - 1,
                  periodic ? kCurrent / (side * side) : 0.0, t.conductor - 1, n_conditions,
                  t.bottom, t.top, periodic ? 1 : -1, conditions.c_str());
    return problem;
}

const std::vector<std::string> kBoxArgs = {
    "--geometry", "box.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "ms"};

// What a run of the box leaves: its energy and the conductor's force per
// metre of depth, and its A field (Wb/m) at the points of the field file,
// whose coordinates are millimetres of the twin.
struct BoxRun {
    runnex_test::Outcome outcome;
    double energy = 0.0, force_x = 0.0, force_y = 0.0;
    std::vector<std::array<double, 3>> field; // x, y, A
    double right = 0.0;                       // the box's right side in the field file
};

void read_field(const fs::path& path, BoxRun& r)
{
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    vtkDataArray* a = grid ? grid->GetPointData()->GetScalars("A_Field") : nullptr;
    if (!a)
        return;
    for (vtkIdType i = 0; i < grid->GetNumberOfPoints(); ++i) {
        double x[3];
        grid->GetPoint(i, x);
        r.field.push_back({x[0], x[1], a->GetTuple1(i)});
        r.right = std::max(r.right, x[0]);
    }
}

// Writes the twin's box and problem into the run folder and runs it with
// args (runnex alone unless ranks > 0).
BoxRun run_box(const RunFolder& run, const Twin& twin, Pair pair, int ranks = 0)
{
    const BoxTags t = write_box(run, twin);
    EXPECT_TRUE(t.below > 0 && t.above > 0 && t.conductor > 0 && t.bottom > 0 && t.top > 0 &&
                t.cut > 0 && t.left.size() == 2 && t.right.size() == 2);
    runnex_test::write_file(run.path() / "output/Kor.json", box_problem(t, twin, pair));
    runnex_test::write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"}},
            "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Force"}},
            "postprocessing_3": {"type": "FieldQuantity", "FieldQuantity": {"name": "A_Field"}}})");
    BoxRun r;
    r.outcome = ranks > 0 ? runnex_test::run_runnex_ranks(run.path(), ranks, kBoxArgs, 300)
                          : runnex_test::run_runnex(run.path(), kBoxArgs);
    const fs::path out = run.path() / "output";
    // A global quantity is for the model's depth, one unit of the twin.
    if (fs::exists(out / "table_energy_POST1.txt"))
        r.energy =
            runnex_test::last_number(runnex_test::read_file(out / "table_energy_POST1.txt")) /
            twin.metres;
    const auto force = runnex_test::table_rows(out / "table_Force_POST2.txt");
    if (force.size() == 1 && force.front().size() == 2) {
        r.force_x = force.front()[0] / twin.metres;
        r.force_y = force.front()[1] / twin.metres;
    }
    read_field(out / "Kor_A_Field_POST3_0.vtk", r);
    return r;
}

// The largest |A(x, H) - sign A(x, 0)| over the bottom's points, each with
// the top's point at its x; -1 when a bottom point has no partner or the
// field has no bottom.
double pairing_gap(const BoxRun& r, double height, double sign)
{
    // The file's six decimals of a millimetre: 5e-7 mm, 1e-6 of the tiny
    // twin's height.
    const double on = 1e-5 * height;
    std::map<double, double> top;
    for (const auto& p : r.field)
        if (std::fabs(p[1] - height) < on)
            top[p[0]] = p[2];
    double worst = -1.0;
    for (const auto& p : r.field) {
        if (std::fabs(p[1]) >= on)
            continue;
        const auto partner = top.lower_bound(p[0] - on);
        if (partner == top.end() || std::fabs(partner->first - p[0]) >= on)
            return -1.0;
        worst = std::max(worst, std::fabs(partner->second - sign * p[2]));
    }
    return worst;
}

// Millimetres of the twin's field file per millimetre of the 60 mm model.
double file_mm(const Twin& twin)
{
    return 1e3 * twin.per_mm * twin.metres;
}

const Twin kTwins[] = {kMillimetres, kMetres, kTinyMetres};

} // namespace

// The conductor half way across carries I in B0 along y: the side walls'
// images cancel along x and the periodic images along y, so the force is
// I x B = -B0 I along x in every twin. The field repeats from the bottom to
// the top, the millimetre and the metre twin hold the same energy, and the
// field files are in millimetres whatever the unit.
TEST(RunnexGeometryUnits, PeriodicPairSolvesInMetresAsInMillimetres)
{
    std::vector<BoxRun> runs;
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        RunFolder run;
        runs.push_back(run_box(run, twin, Pair::kPeriodic));
        const BoxRun& r = runs.back();
        ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.out << r.outcome.err;
        const double expected = kField * kCurrent;
        // The virtual-work force of these meshes is within 2e-4 of B0 I
        // along x and 6e-4 of it across.
        EXPECT_NEAR(r.force_x, -expected, 1e-3 * expected);
        EXPECT_NEAR(r.force_y, 0.0, 2e-3 * expected);
        EXPECT_NEAR(r.right, kWidth * file_mm(twin), 1e-6 * kWidth);
        // A is about B0 W = 0.03 Wb/m; the file keeps seven digits of it
        // (a last digit of 1e-8), and a slave point prints its master's value.
        const double gap = pairing_gap(r, kHeight * file_mm(twin), 1.0);
        EXPECT_GE(gap, 0.0);
        EXPECT_LE(gap, 1e-8);
    }
    // The two meshes differ a little (gmsh's triangulation is not the same
    // at every scale): by about 1e-6 in energy.
    EXPECT_NEAR(runs[1].energy, runs[0].energy, 1e-5 * runs[0].energy);
    EXPECT_GT(runs[0].energy, 1.0);
}

// With A fixed to a on the cut y = c and the bottom and top anti-periodic,
// A(H) = -A(0) and dA/dy(H) = -dA/dy(0): the field is the tent A(y) = a (1
// - 2 |y - c| / H), |B| = 2 a / H everywhere and the energy per metre
// 2 a^2 W / (mu0 H), all exact on linear triangles, in every twin.
TEST(RunnexGeometryUnits, AntiPeriodicPairSolvesInMetresAsInMillimetres)
{
    for (const Twin& twin : kTwins) {
        SCOPED_TRACE(twin.name);
        RunFolder run;
        const BoxRun r = run_box(run, twin, Pair::kAntiPeriodic);
        ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.out << r.outcome.err;
        const double energy = 2.0 * kFixedA * kFixedA * kWidth / (kMu0 * kHeight);
        EXPECT_NEAR(r.energy, energy, 1e-6 * energy); // the table's seven digits
        ASSERT_FALSE(r.field.empty());
        // Seven digits of A (5e-10) and six decimals of the coordinates (2e-9
        // of A in the tiny twin, whose millimetres are a 60th of the model's).
        double worst = 0.0;
        for (const auto& p : r.field) {
            const double y = p[1] / file_mm(twin);
            worst = std::max(
                worst, std::fabs(p[2] - kFixedA * (1.0 - 2.0 * std::fabs(y - kCut) / kHeight)));
        }
        EXPECT_LE(worst, 5e-9);
    }
}

// Under mpirun every rank meshes the metre shape and rank 0 solves while
// the other serves: the files of the run alone.
TEST(RunnexGeometryUnits, MetreTwinOnTwoRanksLeavesTheOneRankFiles)
{
    for (const Pair pair : {Pair::kPeriodic, Pair::kAntiPeriodic}) {
        SCOPED_TRACE(pair == Pair::kPeriodic ? "periodic" : "anti-periodic");
        RunFolder one, two;
        const BoxRun alone = run_box(one, kMetres, pair);
        ASSERT_EQ(alone.outcome.exit_code, 0) << alone.outcome.out << alone.outcome.err;
        const BoxRun shared = run_box(two, kMetres, pair, 2);
        ASSERT_EQ(shared.outcome.exit_code, 0) << shared.outcome.out << shared.outcome.err;
        for (const char* file :
             {"table_energy_POST1.txt", "table_Force_POST2.txt", "Kor_A_Field_POST3_0.vtk"}) {
            SCOPED_TRACE(file);
            const std::string expected = runnex_test::read_file(one.path() / "output" / file);
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(runnex_test::read_file(two.path() / "output" / file), expected);
        }
    }
}

namespace {

constexpr double kEps0 = 8.854187817e-12; // F/m, the value the materials use

// A 3-D box of a x b x h mm between 0 V on its face z = 0 and V on z = h:
// a capacitor ("es") of energy eps0 V^2 a b / (2 h) or a conductor ("sc")
// of loss V^2 sigma a b / h, both exact on linear tetrahedra (the potential
// is linear in z).
struct BoxCase {
    const char* name;
    const char* code;
    double a, b, h; // mm
    double volts;
    const char* table; // the global quantity's table file
    const char* quantity;
    double expected; // J or W
};
constexpr double kSigma = 5.8e7; // S/m
const BoxCase kBoxCases[] = {
    {"capacitor", "es", 20.0, 10.0, 4.0, 1.0, "table_energy_POST1.txt", "energy",
     0.5 * kEps0 * 20e-3 * 10e-3 / 4e-3},
    {"bar", "sc", 4.0, 5.0, 30.0, 1e-3, "table_Total_OhmLoss_POST1.txt", "Total_OhmLoss",
     1e-6 * kSigma * 4e-3 * 5e-3 / 30e-3},
};

std::string box_problem_3d(const BoxCase& c, const Twin& twin, int bottom, int top)
{
    char material[64];
    if (std::string(c.code) == "es")
        std::snprintf(material, sizeof material, R"("eps_r": 1)");
    else
        std::snprintf(material, sizeof material, R"("sigma": %.17g)", kSigma);
    char problem[2048];
    std::snprintf(problem, sizeof problem, R"({"title": "%s", "Unit": "%s", "ProblemType": "%s",
  "Domain": {"num": 1, "items": [{"id": 0, "name": "box", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "m", "id": 1, %s}]},
  "%s": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "plate", "v_type": "scalar const", "value": %.17g}}]}}})",
                  c.name, twin.unit, c.code, material, c.code, bottom, top, c.volts);
    return problem;
}

// Writes the case's box in the twin's unit (cells of h / 2), its problem
// and its request into the folder.
void write_box_3d(const RunFolder& run, const BoxCase& c, const Twin& twin)
{
    const TopoDS_Shape shape = BRepPrimAPI_MakeBox(c.a, c.b, c.h).Shape();
    ASSERT_TRUE(write(scaled(shape, twin.per_mm), run.path() / "box.brep"));
    const auto face_at = [&](double z) {
        return tag_of(shape, TopAbs_FACE,
                      [z](const Box& b) { return near(b.z0, z) && near(b.z1, z); });
    };
    const int bottom = face_at(0.0), top = face_at(c.h);
    ASSERT_TRUE(bottom > 0 && top > 0 && bottom != top);
    char config[64];
    std::snprintf(config, sizeof config, R"({"maxSize": %.17g})", 0.5 * c.h * twin.per_mm);
    runnex_test::write_file(run.path() / "mesh.json", config);
    runnex_test::write_file(run.path() / "output/Kor.json", box_problem_3d(c, twin, bottom, top));
    char request[256];
    std::snprintf(
        request, sizeof request,
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "%s"}, "physics": "%s"}})",
        c.quantity, c.code);
    runnex_test::write_file(run.path() / "output/postprocessing.json", request);
}

} // namespace

// The 3-D reader keeps the shape's mesh in the document's unit: the box in
// metres holds the energy and loss of its twin in millimetres and of the
// closed forms (a thousandfold shrink gives a thousandth of either), on
// one rank and on two.
TEST(RunnexGeometryUnits, SolidInMetresSolvesAsInMillimetres)
{
    for (const BoxCase& c : kBoxCases) {
        for (const Twin& twin : {kMillimetres, kMetres}) {
            SCOPED_TRACE(std::string(c.name) + " in " + twin.name);
            const std::vector<std::string> args = {
                "--geometry", "box.brep", "--mesh-config", "mesh.json", "3d", "output/Kor", c.code};
            RunFolder one, two;
            write_box_3d(one, c, twin);
            write_box_3d(two, c, twin);
            const runnex_test::Outcome alone = runnex_test::run_runnex(one.path(), args);
            ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
            EXPECT_EQ(alone.out.find("Warning: the volume mesh spans"), std::string::npos)
                << alone.out;
            const std::string table = runnex_test::read_file(one.path() / "output" / c.table);
            // The table's seven digits.
            EXPECT_NEAR(runnex_test::last_number(table), c.expected, 1e-6 * c.expected);
            const runnex_test::Outcome shared =
                runnex_test::run_runnex_ranks(two.path(), 2, args, 300);
            ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
            EXPECT_EQ(runnex_test::read_file(two.path() / "output" / c.table), table);
        }
    }
}
