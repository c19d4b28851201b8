// runnex on a mesh made from a BREP shape ("--geometry", "--mesh-config"):
// the plate capacitor gives its closed-form energy, and a strip carrying I in
// a uniform field B0, moved through an air region the model remeshes at
// every step, feels B0 I per metre at each step. Tags of the shapes' faces
// and curves are the ones the geometry library gives them (the shape's
// explorer order), so the problems name their domains and lines by them.
#include <gtest/gtest.h>

#include "runnex_runs.h"

#include <BOPAlgo_Builder.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <BRepBndLib.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using runnex_test::RunFolder;

namespace {

constexpr double kEps0 = 8.854187817e-12;  // F/m, the value the materials use

TopoDS_Shape rectangle(double x0, double y0, double x1, double y1)
{
    return BRepBuilderAPI_MakeFace(gp_Pln(), x0, x1, y0, y1).Face();
}

TopoDS_Shape fuse(const std::vector<TopoDS_Shape>& shapes)
{
    BOPAlgo_Builder builder;
    for (const TopoDS_Shape& s : shapes)
        builder.AddArgument(s);
    builder.Perform();
    return builder.Shape();
}

struct Box {
    double x0, y0, x1, y1, z0, z1;
};

Box box_of(const TopoDS_Shape& s)
{
    Bnd_Box b;
    BRepBndLib::Add(s, b);
    b.SetGap(0.0);
    double x0, y0, z0, x1, y1, z1;
    b.Get(x0, y0, z0, x1, y1, z1);
    return {x0, y0, x1, y1, z0, z1};
}

// The tag (1-based index in explorer order) of the first sub-shape of that
// kind whose box passes the test; 0 when none.
int tag_of(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind, const std::function<bool(const Box&)>& test)
{
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    for (int i = 1; i <= map.Extent(); ++i)
        if (test(box_of(map(i))))
            return i;
    return 0;
}

bool near(double a, double b)
{
    return std::fabs(a - b) < 1e-6;
}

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
            if (words >> id >> kind >> ref >> a >> b >> c && kind == "TRI3LIN" && c < nodes.size()) {
                const auto &p = nodes[a], &q = nodes[b], &r = nodes[c];
                area += 0.5 * std::fabs((q[0] - p[0]) * (r[1] - p[1]) - (r[0] - p[0]) * (q[1] - p[1]));
            }
        }
    }
    return area;
}

}  // namespace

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
    std::snprintf(problem, sizeof problem, R"({"title": "capacitor", "version": "v1.1", "Unit": "mm",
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
    const runnex_test::Outcome o = runnex_test::run_runnex(
        run.path(), {"--geometry", "plates.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor.prbmsh"));
    const double expected = 0.5 * kEps0 * 1.0 * 10.0 / 2.0;
    EXPECT_NEAR(printed_energy(o.out, "vacuum"), expected, 1e-6 * expected) << o.out;
    // Under mpirun every rank meshes the same shape: the one-process answer.
    const runnex_test::Outcome two = runnex_test::run_runnex_ranks(
        run.path(), 2, {"--geometry", "plates.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "es"}, 120);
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
    runnex_test::write_file(run.path() / "output/postprocessing.json",
                            R"({"postprocessing_1": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "energy"},
                                "physics": "es"}})");
    runnex_test::write_file(run.path() / "mesh.json", R"({"maxSize": 4})");
    const runnex_test::Outcome o = runnex_test::run_runnex(
        run.path(), {"--geometry", "cube.brep", "--mesh-config", "mesh.json", "3d", "output/Kor", "es"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find(" Betti number = 0\n"), std::string::npos) << o.out;
    EXPECT_FALSE(fs::exists(run.path() / "output/Kor.prbmsh"));
    const double expected = 0.5 * kEps0 * 1.0 * 0.01 * 0.01 / 0.01;
    const double energy = runnex_test::last_number(runnex_test::read_file(run.path() / "output/table_energy_POST1.txt"));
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
        {"missing shape", {"--geometry", "none.brep", "2d", "output/Kor", "es"}, "cannot read the shape none.brep"},
        {"configuration alone", {"--mesh-config", "mesh.json", "2d", "output/Kor", "es"},
         "--mesh-config goes with --geometry"},
        {"bad configuration", {"--geometry", "plates.brep", "--mesh-config", "bad.json", "2d", "output/Kor", "es"},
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

}  // namespace

// The strip [46, 54] mm^2 in the remeshed air [30, 70]^2 inside the fixed
// air [0, 100]^2: A = 0 on the left side, -B0 W on the right, the box
// periodic along y (its top curve's mesh a copy of the bottom's), so B = B0
// along y and the force is -B0 I along x at every step.
TEST(RunnexGeometry, StripMovedThroughRemeshedAirFeelsB0ITimesI)
{
    RunFolder run;
    const TopoDS_Shape shape =
        fuse({rectangle(0, 0, 100, 100), rectangle(30, 30, 70, 70), rectangle(46, 46, 54, 54)});
    ASSERT_TRUE(BRepTools::Write(shape, (run.path() / "strip.brep").c_str()));
    const auto face = [&](double x0, double x1) {
        return tag_of(shape, TopAbs_FACE, [=](const Box& b) { return near(b.x0, x0) && near(b.x1, x1); });
    };
    const int outer = face(0, 100), gap = face(30, 70), strip = face(46, 54);
    const int left = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.x1, 0.0); });
    const int right = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.x0, 100.0); });
    const int bottom = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.y1, 0.0); });
    const int top = tag_of(shape, TopAbs_EDGE, [](const Box& b) { return near(b.y0, 100.0); });
    ASSERT_TRUE(outer > 0 && gap > 0 && strip > 0 && left > 0 && right > 0 && bottom > 0 && top > 0);
    const double J = kCurrent / (0.008 * 0.008);
    char problem[4096];
    std::snprintf(problem, sizeof problem, R"({"title": "strip in remeshed air", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "strip", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "remeshed air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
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
                  strip - 1, gap - 1, outer - 1, strip - 1, kSteps, J, strip - 1, bottom, top, left, right,
                  -kField * 0.1);
    runnex_test::write_file(run.path() / "output/Kor.json", problem);
    runnex_test::write_file(run.path() / "output/postprocessing.json",
                            R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Force", "row_parameter": 1,
             "num_col": 1, "columns": [{"name": "Force"}]}}})");
    // 2 mm at the corners of the strip and of the remeshed air, 5 mm at most.
    std::string inner;
    TopTools_IndexedMapOfShape vertices;
    TopExp::MapShapes(shape, TopAbs_VERTEX, vertices);
    for (int i = 1; i <= vertices.Extent(); ++i) {
        const Box b = box_of(vertices(i));
        if (b.x0 > 1.0 && b.x0 < 99.0)
            inner += (inner.empty() ? "" : ", ") + std::to_string(i);
    }
    runnex_test::write_file(run.path() / "mesh.json", R"({"maxSize": 5, "items": [
      {"type": 0, "dimension": 1, "firstTags": [)" + inner + R"(], "value": 2},
      {"type": 1, "dimension": 2, "firstTags": [)" + std::to_string(top) + R"(], "secondTags": [)"
                                                         + std::to_string(bottom) + "]}]}");
    const runnex_test::Outcome o = runnex_test::run_runnex(
        run.path(), {"--geometry", "strip.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "ms"});
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    fs::path table;
    for (const auto& entry : fs::directory_iterator(run.path() / "output"))
        if (entry.path().filename().string().find("Force") != std::string::npos)
            table = entry.path();
    ASSERT_FALSE(table.empty()) << o.out;
    const auto rows = runnex_test::table_rows(table);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps + 1)) << runnex_test::read_file(table);
    // Each step solved on its own remeshed air: the virtual-work force is
    // B0 I to about 1e-6 on these meshes; 1e-4 still catches a step solved
    // on a stale mesh (or an iterative solve to 1e-7, 4 to 8 % off).
    const double expected = kField * kCurrent;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(rows[k].size(), 2u);
        EXPECT_NEAR(rows[k][0], static_cast<double>(k), 1e-9);
        EXPECT_NEAR(rows[k][1], -expected, 1e-4 * expected) << runnex_test::read_file(table);
    }
    // Each step's part file holds the remeshed air alone: 40^2 - 8^2 mm^2.
    for (int k = 1; k <= kSteps; ++k) {
        SCOPED_TRACE(k);
        const fs::path part = run.path() / "output" / ("part_mesh_" + std::to_string(k) + ".prbmsh");
        EXPECT_NEAR(prbmsh_area(part), 1536.0, 1536e-12);
        EXPECT_TRUE(fs::exists(part.string() + ".unv"));
    }
}
