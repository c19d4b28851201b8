// runnex on a mesh made from a BREP shape ("--geometry", "--mesh-config"):
// the plate capacitor gives its closed-form energy, and a strip carrying I in
// a uniform field B0, moved through an air region the model remeshes at
// every step, feels B0 I per metre at each step, in magnetostatic steps and
// in transient ones, and a rotor turned through a remeshed gap keeps the
// energy of a fresh mesh. A remeshed strip in metres moves as its twin in
// millimetres, its mesh files in millimetres. Tags of the
// shapes' faces and curves are the ones the geometry library gives them (the
// shape's explorer order), so the problems name their domains and lines by
// them.
#include <gtest/gtest.h>

#include "brep_shapes.h"
#include "geometry_cases.h"
#include "runnex_runs.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pnt.hxx>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkGenericCell.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using runnex_test::printed_torques;
using runnex_test::RunFolder;
using runnex_test::unv_reach;
using namespace brep_shapes;

namespace {

constexpr double kEps0 = 8.854187817e-12; // F/m, the value the materials use

// The tag of the face whose box lies in the plane z (0: none).
int face_with_z(const TopoDS_Shape& shape, double z)
{
    return tag_of(shape, TopAbs_FACE, [z](const Box& b) { return near(b.z0, z) && near(b.z1, z); });
}

double printed_energy(const std::string& out, const std::string& name)
{
    const std::size_t at = out.find(" energy in " + name + " ");
    const std::size_t value = at == std::string::npos ? at : out.find("= ", at);
    return value == std::string::npos ? -1.0 : std::strtod(out.c_str() + value + 2, nullptr);
}

// The summed area of a .prbmsh file's triangles.
double prbmsh_area(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<std::array<double, 2>> nodes;
    double area = 0.0;
    enum { kHead, kNodes, kElements } part = kHead;
    while (std::getline(in, line)) {
        if (line.rfind("Node", 0) == 0) {
            part = kNodes;
            continue;
        }
        if (line.rfind("Element", 0) == 0) {
            part = kElements;
            continue;
        }
        std::istringstream words(line);
        if (part == kNodes) {
            int id = 0;
            double x = 0.0, y = 0.0;
            if (words >> id >> x >> y)
                nodes.push_back({x, y});
        } else if (part == kElements) {
            int id = 0, ref = 0;
            std::string kind;
            std::size_t a = 0, b = 0, c = 0;
            if (words >> id >> kind >> ref >> a >> b >> c && kind == "TRI3LIN" &&
                c < nodes.size()) {
                const auto &p = nodes[a], &q = nodes[b], &r = nodes[c];
                area +=
                    0.5 * std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]));
            }
        }
    }
    return area;
}

} // namespace

// Plates 10 mm wide, 2 mm apart, at 0 and 1 V: W' = eps0 V^2 w / (2 d),
// exact on linear elements.
TEST(RunnexGeometry, CapacitorFromItsShapeSolvesToTheParallelPlateEnergy)
{
    RunFolder run;
    const TopoDS_Shape shape = rectangle(0, 0, 10, 2);
    ASSERT_TRUE(BRepTools::Write(shape, (run.path() / "plates.brep").c_str()));
    const int bottom = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.y1, 0.0); });
    const int top = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.y0, 2.0); });
    ASSERT_TRUE(bottom > 0 && top > 0);
    char problem[2048];
    std::snprintf(problem, sizeof problem,
                  R"({"title": "capacitor", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 1, "items": [{"id": 0, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "vacuum", "id": 1, "eps_r": 1.0}]},
  "ProblemType": "es",
  "es": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "plate", "v_type": "scalar const", "value": 1.0}}]}}})",
                  bottom, top);
    runnex_test::write_file(run.path() / "output/Kor.json", problem);
    runnex_test::write_file(run.path() / "mesh.json", R"({"maxSize": 0.5, "minSize": 0})");
    const runnex_test::Outcome o =
        runnex_test::run_runnex(run.path(), {"--geometry", "plates.brep", "--mesh-config",
                                             "mesh.json", "2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor.prbmsh"));
    const double expected = 0.5 * kEps0 * 1.0 * 10.0 / 2.0;
    EXPECT_NEAR(printed_energy(o.out, "vacuum"), expected, 1e-6 * expected) << o.out;
    // Under mpirun every rank meshes the same shape: the one-process answer.
    const runnex_test::Outcome two = runnex_test::run_runnex_ranks(
        run.path(), 2,
        {"--geometry", "plates.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "es"}, 120);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(printed_energy(two.out, "vacuum"), printed_energy(o.out, "vacuum")) << two.out;
}

// The 3-D plate capacitor, a 10 mm cube from its shape with 0 and 1 V on
// the faces z = 0 and z = 10 mm: W = eps0 V^2 A / 2d, exact on linear
// tetrahedra.
TEST(RunnexGeometry, CubeCapacitorFromItsShapeSolvesToThePlateEnergy)
{
    RunFolder run;
    const TopoDS_Shape shape = BRepPrimAPI_MakeBox(10.0, 10.0, 10.0).Shape();
    ASSERT_TRUE(BRepTools::Write(shape, (run.path() / "cube.brep").c_str()));
    const int bottom = face_with_z(shape, 0.0), top = face_with_z(shape, 10.0);
    ASSERT_TRUE(bottom > 0 && top > 0 && bottom != top);
    char problem[2048];
    std::snprintf(problem, sizeof problem, R"({"title": "cube", "Unit": "mm", "ProblemType": "es",
  "Domain": {"num": 1, "items": [{"id": 0, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": 1}]},
  "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "ground", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "plate", "v_type": "scalar const", "value": 1.0}}]}}})",
                  bottom, top);
    runnex_test::write_file(run.path() / "output/Kor.json", problem);
    runnex_test::write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"},
                                "physics": "es"}})");
    runnex_test::write_file(run.path() / "mesh.json", R"({"maxSize": 4})");
    const runnex_test::Outcome o =
        runnex_test::run_runnex(run.path(), {"--geometry", "cube.brep", "--mesh-config",
                                             "mesh.json", "3d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(" Betti number = 0\n"), std::string::npos) << o.out;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor.prbmsh"));
    const double expected = 0.5 * kEps0 * 1.0 * 0.01 * 0.01 / 0.01;
    const double energy = runnex_test::last_number(
        runnex_test::read_file(run.path() / "output/table_energy_POST1.txt"));
    EXPECT_NEAR(energy, expected, 1e-6 * expected) << o.out;
}

// Files the options cannot use stop the run as a usage error before
// anything is solved.
TEST(RunnexGeometry, UnusableGeometryOptionsAreUsageErrors)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"missing shape",
         {"--geometry", "none.brep", "2d", "output/Kor", "es"},
         "cannot read the shape none.brep"},
        {"configuration alone",
         {"--mesh-config", "mesh.json", "2d", "output/Kor", "es"},
         "--mesh-config goes with --geometry"},
        {"bad configuration",
         {"--geometry", "plates.brep", "--mesh-config", "bad.json", "2d", "output/Kor", "es"},
         "mesh configuration bad.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        ASSERT_TRUE(BRepTools::Write(rectangle(0, 0, 10, 2), (run.path() / "plates.brep").c_str()));
        runnex_test::write_file(run.path() / "bad.json", R"({"maxSize": [1]})");
        const runnex_test::Outcome o = runnex_test::run_runnex(run.path(), c.args);
        EXPECT_EQ(o.exit_code, 1) << o.out << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

namespace {

constexpr double kField = 0.5;     // T
constexpr double kCurrent = 100.0; // A
constexpr int kSteps = 8;          // steps of 1 mm along y

// The strip [46, 54] mm^2 in the remeshed air [30, 70]^2 inside the fixed
// air [0, 100]^2: A = 0 on the left side, -B0 W on the right, the box
// periodic along y (its top curve's mesh a copy of the bottom's), so B = B0
// along y. The model's shape and mesh configuration are written into the
// folder, their lengths per_mm model units a millimetre; the tags name the
// problem's domains and lines.
struct StripModel {
    int outer = 0, gap = 0, strip = 0, left = 0, right = 0, bottom = 0, top = 0;
};

StripModel write_strip_model(const RunFolder& run, double per_mm = 1.0)
{
    const TopoDS_Shape shape =
        fuse({rectangle(0, 0, 100, 100), rectangle(30, 30, 70, 70), rectangle(46, 46, 54, 54)});
    EXPECT_TRUE(write(per_mm == 1.0 ? shape : scaled(shape, per_mm), run.path() / "strip.brep"));
    const auto face = [&](double x0, double x1) {
        return tag_of(shape, TopAbs_FACE,
                      [=](const Box& b) { return near(b.x0, x0) && near(b.x1, x1); });
    };
    StripModel t;
    t.outer = face(0, 100);
    t.gap = face(30, 70);
    t.strip = face(46, 54);
    t.left = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.x1, 0.0); });
    t.right = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.x0, 100.0); });
    t.bottom = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.y1, 0.0); });
    t.top = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.y0, 100.0); });
    // 2 mm at the corners of the strip and of the remeshed air, 5 mm at most.
    std::string inner;
    TopTools_IndexedMapOfShape vertices;
    TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
    for (int i = 1; i <= vertices.Extent(); ++i) {
        const Box b = box_of(vertices(i));
        if (b.x0 > 1.0 && b.x0 < 99.0)
            inner += (inner.empty() ? "" : ", ") + std::to_string(i);
    }
    char config[512];
    std::snprintf(config, sizeof config, R"({"maxSize": %.17g, "items": [
      {"type": 0, "dimension": 1, "firstTags": [%s], "value": %.17g},
      {"type": 1, "dimension": 2, "firstTags": [%d], "secondTags": [%d]}]})",
                  5 * per_mm, inner.c_str(), 2 * per_mm, t.top, t.bottom);
    runnex_test::write_file(run.path() / "mesh.json", config);
    runnex_test::write_file(
        run.path() / "output/postprocessing.json",
        R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Force", "row_parameter": 1,
             "num_col": 1, "columns": [{"name": "Force"}]}}})");
    return t;
}

// The magnetostatic problem of the strip moved through the remeshed air for
// `steps` steps, its fixed outer air of material `outer_material` among
// `materials` (a "Material" section); `unit` holds the document's unit keys.
std::string strip_ms_problem(const StripModel& t, int steps, int outer_material,
                             const std::string& materials, const char* unit = R"("Unit": "mm")")
{
    const double J = kCurrent / (0.008 * 0.008);
    char problem[8192];
    std::snprintf(problem, sizeof problem,
                  R"({"title": "strip in remeshed air", "version": "v1.1", %s,
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "strip", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "remeshed air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": %d, "is_force": false, "is_eddycurrent": false}]},
  "Material": %s,
  "Motion": {"num": 1, "items": [{"id": 1, "name": "strip", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [%d], "steps_motion": %d, "remesh": true,
    "translation": {"speed": 0.001, "step": 0.001, "direction": [0, 1, 0]},
    "rotation": {"rotation_angle": 1, "initial_angle": 0, "direction": [0, 0, 1]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": %.17g, "v_type": "scalar const", "geo_type": "d", "geo_id": %d}}]},
    "Boundary Condition": {"num": 3, "items": [
      {"matching_boundary": {"name": "ends", "master": %d, "slave": %d, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "left", "v_type": "scalar const", "value": 0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]}
  }
})",
                  unit, t.strip - 1, t.gap - 1, t.outer - 1, outer_material, materials.c_str(),
                  t.strip - 1, steps, J, t.strip - 1, t.bottom, t.top, t.left, t.right,
                  -kField * 0.1);
    return problem;
}

// The rows of the force table the run wrote into output/.
std::vector<std::vector<double>> force_rows(const RunFolder& run)
{
    for (const auto& entry : fs::directory_iterator(run.path() / "output"))
        if (entry.path().filename().string().find("Force") != std::string::npos)
            return runnex_test::table_rows(entry.path());
    return {};
}

} // namespace

TEST(RunnexGeometry, StripMovedThroughRemeshedAirFeelsB0ITimesI)
{
    RunFolder run;
    const StripModel t = write_strip_model(run);
    ASSERT_TRUE(t.outer > 0 && t.gap > 0 && t.strip > 0 && t.left > 0 && t.right > 0 &&
                t.bottom > 0 && t.top > 0);
    const std::string air = R"({"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]})";
    runnex_test::write_file(run.path() / "output/Kor.json", strip_ms_problem(t, kSteps, 1, air));
    const runnex_test::Outcome o =
        runnex_test::run_runnex(run.path(), {"--geometry", "strip.brep", "--mesh-config",
                                             "mesh.json", "2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const auto rows = force_rows(run);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps + 1)) << o.out;
    // Each step solved on its own remeshed air: the virtual-work force is
    // B0 I to about 1e-6 on these meshes; 1e-4 still catches a step solved
    // on a stale mesh (or an iterative solve to 1e-7, 4 to 8 % off).
    const double expected = kField * kCurrent;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(rows[k].size(), 2u);
        EXPECT_NEAR(rows[k][0], static_cast<double>(k), 1e-9);
        EXPECT_NEAR(rows[k][1], -expected, 1e-4 * expected);
    }
    // Each step's part file holds the remeshed air alone: 40^2 - 8^2 mm^2.
    for (int k = 1; k <= kSteps; ++k) {
        SCOPED_TRACE(k);
        const fs::path part =
            run.path() / "output" / ("part_mesh_" + std::to_string(k) + ".prbmsh");
        EXPECT_NEAR(prbmsh_area(part), 1536.0, 1536e-12);
        EXPECT_TRUE(fs::exists(part.string() + ".unv"));
    }
}

namespace {

// A twin of the strip model: its document's unit keys, its lengths in that
// unit per millimetre, the lengths of a mesh file's (and a field file's)
// unit per millimetre (the reader takes a mesh file in millimetres, under
// "mode" 2 in the unit itself), and whether it also runs on two ranks.
struct StripTwin {
    const char* name;
    const char* unit;
    double per_mm;
    double file_per_mm;
    bool two_ranks;
};
const StripTwin kStripTwins[] = {
    {"millimetres", R"("Unit": "mm")", 1.0, 1.0, false},
    {"metres", R"("Unit": "m")", 1e-3, 1.0, true},
    {"metres under mode 2", R"("Unit": "m", "mode": 2)", 1e-3, 1e-3, false},
};
constexpr int kTwinSteps = 3; // four positions, 1 mm apart

// Removes the result files of the post-processing from the folder.
void remove_results(const fs::path& folder)
{
    std::vector<fs::path> results;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("table_", 0) == 0 || name.rfind("Kor_A_Field", 0) == 0)
            results.push_back(entry.path());
    }
    for (const fs::path& p : results)
        fs::remove(p);
}

// A position's field file: the triangles, A at their corners and each
// cell's domain.
struct StripField {
    vtkSmartPointer<vtkUnstructuredGridReader> reader;
    vtkUnstructuredGrid* grid = nullptr;
    vtkDataArray* a = nullptr;
    vtkDataArray* mask = nullptr;

    explicit StripField(const fs::path& path)
        : reader(vtkSmartPointer<vtkUnstructuredGridReader>::New())
    {
        reader->SetFileName(path.c_str());
        reader->Update();
        grid = reader->GetOutput();
        a = grid ? grid->GetPointData()->GetScalars("A_Field") : nullptr;
        mask = grid ? grid->GetCellData()->GetScalars("mask") : nullptr;
    }
    // The lowest and highest y of the domain's cells.
    std::array<double, 2> y_span(int domain) const
    {
        std::array<double, 2> span{1e300, -1e300};
        for (vtkIdType c = 0; mask && c < grid->GetNumberOfCells(); ++c) {
            if (static_cast<int>(mask->GetTuple1(c)) != domain)
                continue;
            double b[6];
            grid->GetCell(c)->GetBounds(b);
            span = {std::min(span[0], b[2]), std::max(span[1], b[3])};
        }
        return span;
    }
    // A at x (the file's coordinates) from the linear triangle holding it;
    // NaN outside the triangles.
    double a_at(const double x[3]) const
    {
        auto cell = vtkSmartPointer<vtkGenericCell>::New();
        int sub = 0;
        double pcoords[3], w[8];
        const vtkIdType c =
            grid->FindCell(const_cast<double*>(x), nullptr, cell, -1, 1e-10, sub, pcoords, w);
        if (c < 0)
            return std::nan("");
        double v = 0.0;
        for (vtkIdType k = 0; k < cell->GetNumberOfPoints(); ++k)
            v += w[k] * a->GetTuple1(cell->GetPointId(k));
        return v;
    }
};

const std::vector<std::string> kStripArgs = {
    "--geometry", "strip.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "ms"};

// What a run of a twin left: per position its displacement (model units),
// force (N/m) and energy (J/m), and its field file.
struct StripTwinRun {
    runnex_test::Outcome outcome;
    std::vector<std::vector<double>> rows;
    std::vector<StripField> fields;
};

StripTwinRun read_twin_run(const RunFolder& run, runnex_test::Outcome outcome)
{
    StripTwinRun r{std::move(outcome), force_rows(run), {}};
    for (int k = 0; k <= kTwinSteps; ++k)
        r.fields.emplace_back(run.path() /
                              ("output/Kor_A_Field_POST2_" + std::to_string(k) + ".vtk"));
    return r;
}

} // namespace

// The remeshed strip in metres (and in metres with its mesh files read in
// the unit, "mode" 2) moves as its twin in millimetres: at each of its
// positions the same force, B0 I, and energy, the strip where the motion
// put it in the field file and the same field A there, on the run's meshes
// and on the part meshes a reloaded post-processing reads back from the
// files. The mesh and part files are in the reader's unit of a mesh file
// (millimetres, metres under "mode" 2), not the model's.
TEST(RunnexGeometry, RemeshedStripInMetresMovesAsInMillimetres)
{
    const std::string air = R"({"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]})";
    const std::string requests = R"({
      "postprocessing_1": {"type": "Table", "Table": {"name": "Force", "row_parameter": 1,
        "num_col": 2, "columns": [{"name": "Force"}, {"name": "energy"}]}},
      "postprocessing_2": {"type": "Field", "sequence": true,
        "Parameters": {"num": 1, "items": [{"id": 1, "sample_id": [1, 4]}]},
        "Field": {"name": "A_Field"}}})";
    std::optional<StripTwinRun> millimetres; // the first twin's run
    for (const StripTwin& twin : kStripTwins) {
        SCOPED_TRACE(twin.name);
        RunFolder run;
        const StripModel t = write_strip_model(run, twin.per_mm);
        runnex_test::write_file(run.path() / "output/Kor.json",
                                strip_ms_problem(t, kTwinSteps, 1, air, twin.unit));
        runnex_test::write_file(run.path() / "output/postprocessing.json", requests);
        std::vector<StripTwinRun> runs;
        runs.push_back(read_twin_run(run, runnex_test::run_runnex(run.path(), kStripArgs)));
        ASSERT_EQ(runs[0].outcome.exit_code, 0) << runs[0].outcome.out << runs[0].outcome.err;

        // The files in the reader's unit: the box 100 mm across, the
        // remeshed air 1536 mm^2 (.prbmsh) reaching 70 mm (.unv).
        const double f = twin.file_per_mm;
        const fs::path out = run.path() / "output";
        EXPECT_NEAR(prbmsh_area(out / "Kor.prbmsh"), 1e4 * f * f, 1e-8 * f * f);
        EXPECT_NEAR(unv_reach(out / "Kor.prbmsh.unv"), 100.0 * f, 1e-12 * f);
        for (int k = 1; k <= kTwinSteps; ++k) {
            SCOPED_TRACE(k);
            const fs::path part = out / ("part_mesh_" + std::to_string(k) + ".prbmsh");
            EXPECT_NEAR(prbmsh_area(part), 1536.0 * f * f, 1536e-12 * f * f);
            EXPECT_NEAR(unv_reach(part.string() + ".unv"), 70.0 * f, 1e-12 * f);
        }

        // Under mpirun rank 0 remeshes, the other rank serves the solves:
        // the one-process table.
        if (twin.two_ranks) {
            const std::string table =
                runnex_test::read_file(out / "table_displacement_Force_energy.txt");
            remove_results(out);
            const runnex_test::Outcome two =
                runnex_test::run_runnex_ranks(run.path(), 2, kStripArgs, 300);
            ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
            EXPECT_EQ(runnex_test::read_file(out / "table_displacement_Force_energy.txt"), table);
        }
        // The free entry's post-processing reloads the problem and reads the
        // part files back.
        remove_results(out);
        std::vector<std::string> free = kStripArgs;
        free.insert(free.begin(), "--free");
        runs.push_back(read_twin_run(run, runnex_test::run_runnex(run.path(), free)));
        ASSERT_EQ(runs[1].outcome.exit_code, 0) << runs[1].outcome.out << runs[1].outcome.err;
        EXPECT_NE(runs[1].outcome.out.find("[log] Reload the problem..."), std::string::npos);

        const StripTwinRun& mm = millimetres ? *millimetres : runs[0];
        for (const StripTwinRun& r : runs) {
            SCOPED_TRACE(&r == &runs[0] ? "run" : "reloaded");
            ASSERT_EQ(r.rows.size(), static_cast<std::size_t>(kTwinSteps + 1));
            for (int k = 0; k <= kTwinSteps; ++k) {
                SCOPED_TRACE(k);
                const std::vector<double>& row = r.rows[static_cast<std::size_t>(k)];
                ASSERT_EQ(row.size(), 3u);
                EXPECT_NEAR(row[0], k * twin.per_mm, 1e-9 * twin.per_mm);
                // B0 I to 1e-4 in both units; the two scales' meshes differ
                // a little (by 4e-6 in the force), the saved levels carry 1e-6.
                EXPECT_NEAR(row[1], -kField * kCurrent, 1e-4 * kField * kCurrent);
                EXPECT_NEAR(row[1], mm.rows[k][1], 2e-5 * kField * kCurrent);
                EXPECT_NEAR(row[2], mm.rows[k][2], 1e-6 * mm.rows[k][2]);
                // The strip moved k mm along y.
                const StripField& field = r.fields[static_cast<std::size_t>(k)];
                ASSERT_TRUE(field.a && field.mask);
                const std::array<double, 2> span = field.y_span(t.strip - 1);
                EXPECT_NEAR(span[0], (46.0 + k) * f, 1e-6 * f);
                EXPECT_NEAR(span[1], (54.0 + k) * f, 1e-6 * f);
                // A at each point of the field file against the millimetre
                // twin's field there: the two scales' linear fields differ
                // by up to 7e-7 Wb/m (6 decimals of metres under "mode" 2),
                // the strip a step (1 mm) off by 3.9e-6.
                double worst = 0.0;
                const StripField& twin_field = mm.fields[static_cast<std::size_t>(k)];
                for (vtkIdType n = 0; n < field.grid->GetNumberOfPoints(); ++n) {
                    double x[3];
                    field.grid->GetPoint(n, x);
                    for (double& c : x)
                        c /= f;
                    const double gap = std::fabs(field.a->GetTuple1(n) - twin_field.a_at(x));
                    worst = std::isnan(gap) ? gap : std::max(worst, gap);
                    if (std::isnan(gap))
                        break;
                }
                EXPECT_LT(worst, 1.5e-6) << "A at position " << k; // NaN: a point outside
            }
        }
        if (!millimetres)
            millimetres = std::move(runs[0]);
    }
}

namespace {

constexpr double kMu0 = 4e-7 * 3.14159265358979323846;

// The force rows and saved levels of the magnetostatic strip steps with the
// fixed air, which touches both Dirichlet sides, of the given material;
// with ranks, the force rows of the same run under mpirun -n ranks too.
struct StaticLevels {
    std::vector<std::vector<double>> forces, ranked;
    std::string korres;
};

StaticLevels static_strip_levels(const std::string& core, int ranks = 0)
{
    RunFolder run;
    const StripModel t = write_strip_model(run);
    const std::string materials =
        R"({"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "core", "id": 2, "mu_r": )" +
        core + "}]}";
    runnex_test::write_file(run.path() / "output/Kor.json", strip_ms_problem(t, 2, 2, materials));
    const std::vector<std::string> args = {
        "--geometry", "strip.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "ms"};
    const runnex_test::Outcome o = runnex_test::run_runnex(run.path(), args);
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    StaticLevels r;
    r.forces = force_rows(run);
    EXPECT_EQ(r.forces.size(), 3u) << o.out;
    if (fs::exists(run.path() / "output/Kor0.korres"))
        r.korres = runnex_test::read_file(run.path() / "output/Kor0.korres");
    if (ranks > 0) {
        for (const auto& entry : fs::directory_iterator(run.path() / "output"))
            if (entry.path().filename().string().find("Force") != std::string::npos)
                fs::remove(entry.path());
        const runnex_test::Outcome n = runnex_test::run_runnex_ranks(run.path(), ranks, args, 300);
        EXPECT_EQ(n.exit_code, 0) << n.out << n.err;
        r.ranked = force_rows(run);
    }
    return r;
}

} // namespace

// The Newton steps of the remeshed magnetostatic road with a B-H curve that
// is a straight line (mu_r 100) give the linear road's steps: the fixed air
// holds both Dirichlet sides, so a fixed value counted twice in the Newton
// residual shows as a doubled field there. Under mpirun rank 0 steps,
// remeshes and runs the Newton passes, the other rank serves the solves.
TEST(RunnexGeometry, StraightLineCurveThroughRemeshedAirIsTheLinearRoad)
{
    char line[256];
    std::snprintf(line, sizeof line,
                  R"({"bh_curve": {"num": 3, "H": [0, 10000, 1000000], "B": [0, %.17g, %.17g]}})",
                  kMu0 * 100.0 * 1e4, kMu0 * 100.0 * 1e6);
    const StaticLevels a = static_strip_levels("100.0");
    const StaticLevels b = static_strip_levels(line, 2);
    EXPECT_EQ(b.ranked, b.forces);
    ASSERT_EQ(a.forces.size(), b.forces.size());
    for (std::size_t k = 0; k < a.forces.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(a.forces[k].size(), 2u);
        ASSERT_EQ(b.forces[k].size(), 2u);
        EXPECT_NEAR(b.forces[k][1], a.forces[k][1], 1e-6); // the table's digits
        EXPECT_GT(std::fabs(a.forces[k][1]), 1e-3 * kField * kCurrent);
    }
    const std::size_t levels = runnex_test::count_of(a.korres, "\nNODAL_REAL\n");
    ASSERT_EQ(runnex_test::count_of(b.korres, "\nNODAL_REAL\n"), levels);
    for (std::size_t block = 0; block < levels; ++block) {
        SCOPED_TRACE(block);
        const auto x = runnex_test::korres_nodal_values(a.korres, static_cast<int>(block));
        const auto y = runnex_test::korres_nodal_values(b.korres, static_cast<int>(block));
        ASSERT_EQ(x.size(), y.size());
        double scale = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            scale = std::max(scale, std::fabs(x[i]));
            worst = std::max(worst, std::fabs(x[i] - y[i]));
        }
        EXPECT_LE(worst, 2e-8 * scale);
    }
}

namespace {

// The strip as a copper conductor in a transient run ("qmst", steps of
// 1 ms), its current density switched on at t = 0 or at the first step,
// moved at speed (m/s) through the remeshed air, or not remeshed at all.
// The fixed outer air, which touches both Dirichlet sides, may be a core
// of the given "mu_r" (a number or a B-H curve).
constexpr int kTransientSteps = 4;

struct TransientStrip {
    const char* current; // the source's value and kind
    double speed;
    bool remesh;
    bool turning = false;       // a rotation instead of the translation
    const char* core = nullptr; // the outer air's "mu_r"
};

const std::vector<std::string> kTransientArgs = {
    "--geometry", "strip.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "qmst"};

runnex_test::Outcome run_transient_strip(const RunFolder& run, const TransientStrip& c)
{
    const StripModel t = write_strip_model(run);
    char motion[1024] = "";
    if (c.remesh)
        std::snprintf(motion, sizeof motion, R"(
  "Motion": {"num": 1, "items": [{"id": 1, "name": "strip", "type": "%s", "num_mov_domains": 1,
    "mov_domains": [%d], "steps_motion": %d, "remesh": true,
    "%s": {"speed": %.17g, "direction": [0, %d, %d]}}]},)",
                      c.turning ? "rotation" : "translation", t.strip - 1, kTransientSteps,
                      c.turning ? "rotation" : "translation", c.speed, c.turning ? 0 : 1,
                      c.turning ? 1 : 0);
    char problem[8192];
    std::snprintf(problem, sizeof problem,
                  R"({"title": "strip in remeshed air", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "strip", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": %d, "name": "remeshed air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": %d, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "copper", "id": 2, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "core", "id": 3, "mu_r": %s}]},%s
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "direct": {"type": "mumps"}, "time": {"apply": true, "dt": 0.001, "steps": %d}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", %s, "geo_type": "d", "geo_id": %d}}]},
    "Boundary Condition": {"num": 3, "items": [
      {"matching_boundary": {"name": "ends", "master": %d, "slave": %d, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "left", "v_type": "scalar const", "value": 0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]}
  }
})",
                  t.strip - 1, t.gap - 1, t.outer - 1, c.core ? 3 : 1, c.core ? c.core : "1.0",
                  motion, kTransientSteps, c.current, t.strip - 1, t.bottom, t.top, t.left, t.right,
                  -kField * 0.1);
    runnex_test::write_file(run.path() / "output/Kor.json", problem);
    return runnex_test::run_runnex(run.path(), kTransientArgs);
}

} // namespace

// Transient steps through the remeshed air. Switched on at t = 0, the
// static start is the steady field; the strip sliding along B (and along
// the box's period) leaves it steady, so every level feels -B0 I while the
// conductivity term of every step couples it to the level before. Switched
// on at the first step, the current diffuses into the copper: a strip at
// rest whose air is remeshed at every step gives the levels of the run on
// the fixed mesh.
TEST(RunnexGeometry, TransientStripThroughRemeshedAir)
{
    const double J = kCurrent / (0.008 * 0.008);
    char constant[128], switched[128];
    std::snprintf(constant, sizeof constant, R"("value": %.17g, "v_type": "scalar const")", J);
    std::snprintf(switched, sizeof switched,
                  R"js("value": "%.17g*(t>0)", "v_type": "expression")js", J);
    {
        SCOPED_TRACE("moving, steady");
        RunFolder run;
        const runnex_test::Outcome o = run_transient_strip(run, {constant, 1.0, true});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        const auto rows = force_rows(run);
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTransientSteps + 1)) << o.out;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_EQ(rows[k].size(), 2u);
            EXPECT_NEAR(rows[k][0], 0.001 * static_cast<double>(k), 1e-12);
            EXPECT_NEAR(rows[k][1], -kField * kCurrent, 1e-4 * kField * kCurrent);
        }
        for (int k = 1; k <= kTransientSteps; ++k)
            EXPECT_NEAR(
                prbmsh_area(run.path() / "output" / ("part_mesh_" + std::to_string(k) + ".prbmsh")),
                1536.0, 1536e-12)
                << k;
    }
    std::vector<std::vector<std::vector<double>>> tables;
    for (const bool remesh : {false, true}) {
        SCOPED_TRACE(remesh ? "at rest, remeshed" : "at rest, fixed mesh");
        RunFolder run;
        const runnex_test::Outcome o = run_transient_strip(run, {switched, 0.0, remesh});
        ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
        tables.push_back(force_rows(run));
        ASSERT_EQ(tables.back().size(), static_cast<std::size_t>(kTransientSteps + 1)) << o.out;
        if (!remesh)
            continue;
        // Under mpirun rank 0 steps and remeshes, the other rank serves the
        // solves: the one-process levels.
        fs::remove(run.path() / "output/table_time_Force.txt");
        const runnex_test::Outcome two =
            runnex_test::run_runnex_ranks(run.path(), 2, kTransientArgs, 300);
        ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
        EXPECT_EQ(force_rows(run), tables.back());
        // The free entry's post-processing reads the saved levels back, each
        // on its own part mesh (the saved values carry about 1e-6).
        fs::remove(run.path() / "output/table_time_Force.txt");
        std::vector<std::string> free = kTransientArgs;
        free.insert(free.begin(), "--free");
        const runnex_test::Outcome read = runnex_test::run_runnex(run.path(), free);
        ASSERT_EQ(read.exit_code, 0) << read.out << read.err;
        const auto restored = force_rows(run);
        ASSERT_EQ(restored.size(), tables.back().size());
        for (std::size_t k = 0; k < restored.size(); ++k)
            EXPECT_NEAR(restored[k][1], tables.back()[k][1], 1e-5 * kField * kCurrent)
                << "level " << k;
    }
    // The diffusing current still falls short of I at the last level.
    EXPECT_GT(-tables[0].back()[1], 0.1 * kField * kCurrent);
    EXPECT_LT(-tables[0].back()[1], 0.99 * kField * kCurrent);
    // The remeshed air is not the first mesh's: the levels differ by the
    // discretisation (0.2 % on these meshes, 0.03 % on meshes 2.5 times
    // finer); a step without the copper's history would jump to about
    // -B0 I at once.
    for (std::size_t k = 0; k < tables[0].size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(tables[1][k][0], tables[0][k][0], 1e-12);
        EXPECT_NEAR(tables[1][k][1], tables[0][k][1], 5e-3 * kField * kCurrent);
    }
}

// The strip at rest on the fixed mesh, its current on from t = 0: every
// level is the static field, -B0 I per metre. The box's corners lie on a
// Dirichlet side and on the periodic bottom and top: they keep their fixed
// values (a corner numbered as a periodic unknown left 0.2 % on the force).
TEST(RunnexGeometry, TransientStripOnTheFixedMeshKeepsItsDirichletCorners)
{
    const double J = kCurrent / (0.008 * 0.008);
    char constant[128];
    std::snprintf(constant, sizeof constant, R"("value": %.17g, "v_type": "scalar const")", J);
    RunFolder run;
    const runnex_test::Outcome o = run_transient_strip(run, {constant, 0.0, false});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    const auto rows = force_rows(run);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kTransientSteps + 1)) << o.out;
    for (std::size_t k = 0; k < rows.size(); ++k)
        EXPECT_NEAR(rows[k][1], -kField * kCurrent, 1e-4 * kField * kCurrent) << "level " << k;
}

// Only a translation is remeshed step by step: a remeshing rotation is
// refused before anything is solved, with the solver's error.
TEST(RunnexGeometry, TransientRemeshedRotationIsRefused)
{
    RunFolder run;
    const runnex_test::Outcome o =
        run_transient_strip(run, {R"("value": 1e6, "v_type": "scalar const")", 1.0, true, true});
    EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("type 11 code 25"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("only a translation is remeshed"), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/part_mesh_1.prbmsh"));
}

namespace {

// A B-H curve as the problem's "mu_r": B = mu0 H + Bs (2/pi) atan(H/H0)
// with Bs = 0.6 T and H0 = 200 A/m (mu_r about 1900 at the origin, 550 at
// 0.5 T, 170 at 0.8 T: the outer air carries 0.5 to 0.8 T), or the
// straight line of mu_r 100.
std::string bh_curve(bool saturating)
{
    const std::vector<double> H = {0, 50, 100, 200, 400, 800, 1600, 3200, 6400, 12800, 1e5, 1e6};
    std::string h, b;
    for (const double v : H) {
        const double B =
            saturating ? kMu0 * v + 0.6 * (2.0 / 3.14159265358979323846) * std::atan(v / 200.0)
                       : kMu0 * 100.0 * v;
        char text[64];
        std::snprintf(text, sizeof text, "%s%.17g", h.empty() ? "" : ", ", v);
        h += text;
        std::snprintf(text, sizeof text, "%s%.17g", b.empty() ? "" : ", ", B);
        b += text;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(H.size()) + R"(, "H": [)" + h +
           R"(], "B": [)" + b + "]}}";
}

// The last Newton error printed for each remeshed Newton level (after each
// of its "******Solve for time" lines; the host's copy has no stars).
std::vector<double> last_newton_errors(const std::string& out)
{
    std::vector<double> errors;
    const std::string level = "*Solve for time:", pass = "error = ";
    for (std::size_t at = out.find(level); at != std::string::npos;) {
        const std::size_t next = out.find(level, at + level.size());
        const std::string block =
            out.substr(at, next == std::string::npos ? std::string::npos : next - at);
        const std::size_t e = block.rfind(pass);
        errors.push_back(
            e == std::string::npos ? -1.0 : std::strtod(block.c_str() + e + pass.size(), nullptr));
        at = next;
    }
    return errors;
}

std::string transient_korres(const RunFolder& run)
{
    const fs::path path = run.path() / "output/Kor0.korres";
    return fs::exists(path) ? runnex_test::read_file(path) : std::string();
}

// The largest difference of two runs' nodal values at a saved level
// against the largest value of the first.
double relative_level_gap(const std::string& a, const std::string& b, int block)
{
    const auto x = runnex_test::korres_nodal_values(a, block);
    const auto y = runnex_test::korres_nodal_values(b, block);
    EXPECT_EQ(x.size(), y.size());
    EXPECT_FALSE(x.empty());
    double scale = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        scale = std::max(scale, std::fabs(x[i]));
        worst = std::max(worst, std::fabs(x[i] - y[i]));
    }
    return scale > 0.0 ? worst / scale : 1.0;
}

// The same for the values sorted: two numberings of one mesh.
double sorted_level_gap(const std::string& a, const std::string& b, int block)
{
    auto x = runnex_test::korres_nodal_values(a, block);
    auto y = runnex_test::korres_nodal_values(b, block);
    EXPECT_EQ(x.size(), y.size());
    EXPECT_FALSE(x.empty());
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    double scale = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        scale = std::max(scale, std::fabs(x[i]));
        worst = std::max(worst, std::fabs(x[i] - y[i]));
    }
    return scale > 0.0 ? worst / scale : 1.0;
}

} // namespace

// The Newton steps of the remeshed transient road with a B-H curve that
// is a straight line give the linear remeshed steps: the outer core holds
// both Dirichlet sides (a fixed value counted twice in the Newton residual
// would double the field there), the moving copper strip couples each
// level to the one before. Under mpirun rank 0 steps, remeshes and runs
// the Newton passes, the other rank serves the solves.
TEST(RunnexGeometry, TransientStraightLineCurveThroughRemeshedAirIsTheLinearRoad)
{
    const double J = kCurrent / (0.008 * 0.008);
    char constant[128];
    std::snprintf(constant, sizeof constant, R"("value": %.17g, "v_type": "scalar const")", J);
    const std::string line = bh_curve(false);
    RunFolder linear, newton;
    const runnex_test::Outcome a =
        run_transient_strip(linear, {constant, 1.0, true, false, "100.0"});
    const runnex_test::Outcome b =
        run_transient_strip(newton, {constant, 1.0, true, false, line.c_str()});
    ASSERT_EQ(a.exit_code, 0) << a.out << a.err;
    ASSERT_EQ(b.exit_code, 0) << b.out << b.err;
    EXPECT_NE(a.out.find("newton_raphson=0"), std::string::npos);
    EXPECT_NE(b.out.find("newton_raphson=1"), std::string::npos);
    const auto x = force_rows(linear), y = force_rows(newton);
    ASSERT_EQ(x.size(), static_cast<std::size_t>(kTransientSteps + 1)) << a.out;
    ASSERT_EQ(y.size(), x.size()) << b.out;
    for (std::size_t k = 0; k < x.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(y[k].size(), 2u);
        EXPECT_NEAR(y[k][1], x[k][1], 1e-8 * std::fabs(x[k][1]));
        EXPECT_GT(std::fabs(x[k][1]), 1e-3 * kField * kCurrent);
    }
    const std::string ka = transient_korres(linear), kb = transient_korres(newton);
    const std::size_t levels = runnex_test::count_of(ka, "\nNODAL_REAL\n");
    EXPECT_EQ(levels, static_cast<std::size_t>(kTransientSteps + 1));
    ASSERT_EQ(runnex_test::count_of(kb, "\nNODAL_REAL\n"), levels);
    for (std::size_t level = 0; level < levels; ++level)
        EXPECT_LE(relative_level_gap(ka, kb, static_cast<int>(level)), 1e-8) << "level " << level;

    fs::remove(newton.path() / "output/table_time_Force.txt");
    const runnex_test::Outcome two =
        runnex_test::run_runnex_ranks(newton.path(), 2, kTransientArgs, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    EXPECT_EQ(force_rows(newton), y);
}

// A saturating core: every remeshed level's Newton passes converge (error
// below 1e-4), and where the remeshed road's mesh is the first mesh, at
// level 0 (the static field of the current switched on at t = 0, in a
// core at 0.5 to 0.8 T), it is the fixed mesh's Newton solve pass for
// pass: the same force and the same nodal values (compared sorted: the
// remeshed road numbers the first mesh's nodes anew). At later levels the
// remeshed air is not the first mesh's and the fixed mesh's steps start
// their passes from the level before, so the levels agree to the
// discretisation and the Newton tolerance (1 %; the force follows H in
// the saturated core, which moves 40 times as much as the field). The
// saturation shows: the core's initial mu_r gives another field. Under
// mpirun the remeshed Newton steps give the one-rank levels.
TEST(RunnexGeometry, SaturatedCoreThroughRemeshedAirIsTheFixedMeshNewton)
{
    const double J = kCurrent / (0.008 * 0.008);
    char constant[128], switched[128];
    std::snprintf(constant, sizeof constant, R"("value": %.17g, "v_type": "scalar const")", J);
    std::snprintf(switched, sizeof switched,
                  R"js("value": "%.17g*(t>0)", "v_type": "expression")js", J);
    const std::string curve = bh_curve(true);
    for (const bool steady : {true, false}) {
        const char* current = steady ? constant : switched;
        SCOPED_TRACE(current);
        RunFolder fixed, remeshed;
        const runnex_test::Outcome f =
            run_transient_strip(fixed, {current, 0.0, false, false, curve.c_str()});
        const runnex_test::Outcome r =
            run_transient_strip(remeshed, {current, 0.0, true, false, curve.c_str()});
        ASSERT_EQ(f.exit_code, 0) << f.out << f.err;
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        const std::vector<double> errors = last_newton_errors(r.out);
        ASSERT_EQ(errors.size(), static_cast<std::size_t>(kTransientSteps + 1)) << r.out;
        for (std::size_t k = 0; k < errors.size(); ++k) {
            EXPECT_GE(errors[k], 0.0) << "level " << k;
            EXPECT_LT(errors[k], 1e-4) << "level " << k;
        }
        const auto a = force_rows(fixed), b = force_rows(remeshed);
        ASSERT_EQ(a.size(), static_cast<std::size_t>(kTransientSteps + 1)) << f.out;
        ASSERT_EQ(b.size(), a.size()) << r.out;
        for (std::size_t k = 0; k < a.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(b[k][0], a[k][0], 1e-12);
            EXPECT_NEAR(b[k][1], a[k][1],
                        k == 0 ? 1e-6 : 1e-2 * kField * kCurrent); // level 0: the table's digits
        }
        EXPECT_LE(sorted_level_gap(transient_korres(fixed), transient_korres(remeshed), 0), 1e-8);
        if (!steady) {
            fs::remove(remeshed.path() / "output/table_time_Force.txt");
            const runnex_test::Outcome two =
                runnex_test::run_runnex_ranks(remeshed.path(), 2, kTransientArgs, 300);
            ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
            EXPECT_EQ(force_rows(remeshed), b);
            continue;
        }
        EXPECT_GT(std::fabs(a[0][1]), 0.1 * kField * kCurrent);
        RunFolder initial;
        const runnex_test::Outcome i =
            run_transient_strip(initial, {current, 0.0, false, false, "1900.0"});
        ASSERT_EQ(i.exit_code, 0) << i.out << i.err;
        const auto c = force_rows(initial);
        ASSERT_FALSE(c.empty());
        EXPECT_GT(std::fabs(c[0][1] - a[0][1]), 0.5 * std::fabs(a[0][1]));
    }
}

namespace {

// A magnet rotor (r < 3 mm) turning in an air gap (3 < r < 4.5 mm) inside
// a box of air (20 x 20 x 10 mm) with an iron block beside the gap; every
// face of the box is a flux wall (A = 0).
struct RotorShape {
    TopoDS_Shape shape;
    int rotor = 0, gap = 0, air = 0, iron = 0; // region tags
    std::vector<int> walls;                    // face tags
    RotorShape(bool with_iron)
    {
        std::vector<TopoDS_Shape> parts = {
            BRepPrimAPI_MakeBox(gp_Pnt(-10, -10, 0), 20, 20, 10).Shape(),
            BRepPrimAPI_MakeCylinder(4.5, 10).Shape(), BRepPrimAPI_MakeCylinder(3.0, 10).Shape()};
        if (with_iron)
            parts.push_back(BRepPrimAPI_MakeBox(gp_Pnt(5.5, -2, 0), 3, 4, 10).Shape());
        shape = fuse(parts);
        TopTools_IndexedMapOfShape solids;
        TopExp::MapShapes(shape, TopAbs_SOLID, solids);
        for (int i = 1; i <= solids.Extent(); ++i) {
            const Box b = box_of(solids(i));
            (b.x1 < 3.5 ? rotor : b.x1 < 5.0 ? gap : b.x0 > 5.0 ? iron : air) = i;
        }
        TopTools_IndexedMapOfShape faces;
        TopExp::MapShapes(shape, TopAbs_FACE, faces);
        for (int i = 1; i <= faces.Extent(); ++i) {
            const Box b = box_of(faces(i));
            const bool flat_z = near(b.z0, b.z1) && (near(b.z0, 0.0) || near(b.z0, 10.0));
            const bool side = (near(b.x0, b.x1) && near(std::fabs(b.x0), 10.0)) ||
                              (near(b.y0, b.y1) && near(std::fabs(b.y0), 10.0));
            if (flat_z || side)
                walls.push_back(i);
        }
    }
};

std::string rotor_problem(const RotorShape& r, int steps, double magnet_degrees,
                          double step_degrees = 10.0)
{
    const double a = magnet_degrees * 3.141592653589793 / 180.0;
    std::string conditions;
    for (std::size_t k = 0; k < r.walls.size(); ++k)
        conditions += std::string(k ? ", " : "") + R"({"Dirichlet": {"geo_type": "p", "geo_id": )" +
                      std::to_string(r.walls[k]) +
                      R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    char domains[1024];
    std::snprintf(domains, sizeof domains, R"(
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "rotor", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false})",
                  r.air - 1, r.gap - 1, r.rotor - 1, r.iron - 1);
    return R"({"title": "rotor", "Unit": "mm", "ProblemType": "ms",
  "Domain": {"num": 4, "items": [)" +
           std::string(domains) + R"(]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 100.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 1, "mov_domains": [)" +
           std::to_string(r.rotor - 1) + R"(],
    "type": "rotation", "steps_motion": )" +
           std::to_string(steps) + R"(, "remesh": )" + (steps > 0 ? "true" : "false") + R"(,
    "rotation": {"rotation_angle": )" +
           std::to_string(step_degrees) + R"(, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": )" +
           std::to_string(r.walls.size()) + R"(, "items": [)" + conditions + R"(]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [)" +
           std::to_string(8e5 * std::cos(a)) + ", " + std::to_string(8e5 * std::sin(a)) +
           R"(, 0], "v_type": "vector const", "geo_type": "d", "geo_id": )" +
           std::to_string(r.rotor - 1) + R"(}}]}}})";
}

// The field energy of each solve, the sum of its "   <domain> <material>:
// energy = " lines (each solve prints one line per domain, four here).
std::vector<double> printed_field_energies(const std::string& printed)
{
    std::vector<double> w;
    int lines = 0;
    for (std::size_t at = printed.find(": energy = "); at != std::string::npos;
         at = printed.find(": energy = ", at + 1)) {
        if (lines++ % 4 == 0)
            w.push_back(0.0);
        w.back() += std::stod(printed.substr(at + 11));
    }
    return w;
}

} // namespace

// The rotor turned in three 3-degree steps with its gap remeshed by the
// geometry library at every step: each step's field energy is that of a
// fresh mesh of the shape with the magnet turned as far (a different mesh,
// so within the discretisation: 0.05 %), a part file is written per step,
// and two ranks give the one-rank torques. (The torque of this coarse gap,
// a small difference of the layer's large terms, changes with the gap's
// mesh by more than with 3 degrees, so it is not compared; the gap's end
// faces keep their surface mesh, whose inner nodes turn with the rotor:
// turns beyond about half an element along the rotor's rim tangle them.)
TEST(RunnexGeometry, RotorTurnedThroughARemeshedGapHasTheEnergyOfAFreshMesh)
{
    const RotorShape rotor(true);
    ASSERT_TRUE(rotor.rotor > 0 && rotor.gap > 0 && rotor.air > 0 && rotor.iron > 0);
    RunFolder run;
    ASSERT_TRUE(BRepTools::Write(rotor.shape, (run.path() / "rotor.brep").c_str()));
    runnex_test::write_file(run.path() / "mesh.json", R"({"maxSize": 1.2, "minSize": 0})");
    runnex_test::write_file(run.path() / "output/Kor.json", rotor_problem(rotor, 3, 0.0, 3.0));
    const std::vector<std::string> args = {
        "--geometry", "rotor.brep", "--mesh-config", "mesh.json", "3d", "output/Kor", "ms"};
    const runnex_test::Outcome o = runnex_test::run_runnex(run.path(), args);
    ASSERT_EQ(o.exit_code, 0) << o.out.substr(o.out.size() > 3000 ? o.out.size() - 3000 : 0)
                              << o.err;
    const std::vector<double> t = printed_torques(o.out);
    ASSERT_EQ(t.size(), 4u) << o.err;
    const std::vector<double> w = printed_field_energies(o.out);
    ASSERT_EQ(w.size(), 4u) << o.err;
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(
            fs::exists(run.path() / "output" / ("part_mesh_" + std::to_string(s) + ".prbmsh")))
            << s;
    for (int s = 0; s <= 3; ++s) {
        SCOPED_TRACE(s);
        RunFolder fresh;
        ASSERT_TRUE(BRepTools::Write(rotor.shape, (fresh.path() / "rotor.brep").c_str()));
        runnex_test::write_file(fresh.path() / "mesh.json", R"({"maxSize": 1.2, "minSize": 0})");
        runnex_test::write_file(fresh.path() / "output/Kor.json", rotor_problem(rotor, 0, 3.0 * s));
        const runnex_test::Outcome f = runnex_test::run_runnex(fresh.path(), args);
        ASSERT_EQ(f.exit_code, 0) << f.err;
        const std::vector<double> fw = printed_field_energies(f.out);
        ASSERT_EQ(fw.size(), 1u);
        EXPECT_GT(fw[0], 0.0);
        EXPECT_NEAR(w[s], fw[0], 5e-4 * fw[0]);
    }
    const runnex_test::Outcome two = runnex_test::run_runnex_ranks(run.path(), 2, args, 300);
    ASSERT_EQ(two.exit_code, 0) << two.err;
    const std::vector<double> t2 = printed_torques(two.out);
    ASSERT_EQ(t2.size(), t.size());
    for (std::size_t k = 0; k < t.size(); ++k)
        EXPECT_NEAR(t2[k], t[k], 1e-5 * std::fabs(t[k])) << "position " << k;
}
