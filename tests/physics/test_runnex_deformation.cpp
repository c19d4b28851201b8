// runnex on a conductor carried through a deformable air region: a square
// conductor carrying I in a uniform field B0 along y (A = 0 on the left
// side, A = -B0 W on the right, the box periodic along y) is moved along y
// by mesh deformation. The force per unit length is I x B = -B0 I along x
// (the side walls' images cancel in x while the conductor stays on the
// mid-width line) and, the problem being invariant along y, the field
// energy is the same at every step; each step's field file shows the
// conductor moved, with no triangle turned over.
#include <gtest/gtest.h>

#include "brep_shapes.h"
#include "ms_problem_files.h"
#include "runnex_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kField = 0.5;     // T
constexpr double kCurrent = 100.0; // A
constexpr double kSide = 0.008;    // m, the conductor's side
constexpr double kBoxSide = 0.1;   // m
constexpr double kStep = 0.002;    // m per step
constexpr int kSteps = 3;

using runnex_test::RunFolder;

fs::path output_file(const RunFolder& run, const std::string& name)
{
    return run.path() / "output" / name;
}

// 2 mm cells over the 100 mm box: the conductor [46, 54]^2 (domain 1),
// the deformed air [30, 70]^2 around it (2), fixed air outside (3). Split,
// the air around the conductor is domain 2 on the left only, so that the
// conductor touches two air domains.
ms_files::Mesh box_mesh(bool split = false)
{
    return ms_files::rectangle(50, 50, 100.0, 100.0, [split](double x, double y) {
        const auto inside = [&](double lo, double hi) {
            return x > lo && x < hi && y > lo && y < hi;
        };
        return inside(46.0, 54.0) ? 1 : inside(30.0, 70.0) && (!split || x < 50.0) ? 2 : 3;
    });
}

// The domain numbers of the conductor, its deformed air and the fixed air,
// and the panels of the box's sides: those of box_mesh unless the mesh
// comes from a shape.
struct ModelTags {
    int conductor = 1, deformed = 2, air = 3;
    int bottom = ms_files::kBottom, top = ms_files::kTop, left = ms_files::kLeft,
        right = ms_files::kRight;
};

// What the box problem leaves open: the file's unit, the motion's
// direction and step count, the conductor's side and the box width (m),
// the model's tags.
struct BoxProblem {
    const char* unit;
    const char* direction;
    int steps;
    double side, width;
    ModelTags tags = {};
};

// The motion of the conductor: its type and how it moves the mesh
// ("mesh_deformation": 1 or "remesh": true).
std::string problem_json(const char* type, const char* moves_mesh, double step,
                         const BoxProblem& box)
{
    const double J = kCurrent / (box.side * box.side);
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "conductor moved by mesh deformation",
  "version": "v1.1",
  "Unit": "%s",
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "conductor", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "deformed air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "conductor", "type": "%s", "num_mov_domains": 1,
    "mov_domains": [%d], "steps_motion": %d, %s,
    "translation": {"step": %.17g, "direction": %s},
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
}
)",
                  box.unit, box.tags.conductor, box.tags.deformed, box.tags.air, type,
                  box.tags.conductor, box.steps, moves_mesh, step, box.direction, J,
                  box.tags.conductor, box.tags.bottom, box.tags.top, box.tags.left, box.tags.right,
                  -kField * box.width);
    return text;
}

std::string problem_json(const char* type, const char* moves_mesh, double step = kStep)
{
    return problem_json(type, moves_mesh, step, {"m", "[0, 1, 0]", kSteps, kSide, kBoxSide});
}

// Points, triangles and the nodal potential of a legacy ASCII VTK file.
struct VtkMesh {
    std::vector<std::array<double, 2>> points;
    std::vector<std::array<int, 3>> triangles;
    std::vector<double> potential;
};

VtkMesh read_vtk(const fs::path& path)
{
    std::ifstream in(path);
    VtkMesh m;
    std::string word;
    while (in >> word) {
        if (word == "POINTS") {
            std::size_t n = 0;
            in >> n >> word;
            m.points.resize(n);
            for (auto& p : m.points) {
                double z = 0.0;
                in >> p[0] >> p[1] >> z;
            }
        } else if (word == "CELLS") {
            std::size_t n = 0, total = 0;
            in >> n >> total;
            for (std::size_t k = 0; k < n; ++k) {
                int count = 0;
                in >> count;
                std::array<int, 3> t{};
                for (int j = 0; j < count; ++j) {
                    int v = 0;
                    in >> v;
                    if (j < 3)
                        t[static_cast<std::size_t>(j)] = v;
                }
                if (count == 3)
                    m.triangles.push_back(t);
            }
        } else if (word == "SCALARS") {
            in >> word >> word >> word >> word; // name, type, LOOKUP_TABLE name
            m.potential.resize(m.points.size());
            for (double& a : m.potential)
                in >> a;
            break;
        }
    }
    return m;
}

// Twice the signed area of triangle t.
double doubled_area(const VtkMesh& m, const std::array<int, 3>& t)
{
    const auto& a = m.points[static_cast<std::size_t>(t[0])];
    const auto& b = m.points[static_cast<std::size_t>(t[1])];
    const auto& c = m.points[static_cast<std::size_t>(t[2])];
    return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

// Triangles of m whose orientation differs from the same triangle of
// reference, or that are flat.
int turned_triangles(const VtkMesh& m, const VtkMesh& reference)
{
    int turned = 0;
    for (std::size_t t = 0; t < m.triangles.size(); ++t)
        turned +=
            doubled_area(m, m.triangles[t]) * doubled_area(reference, reference.triangles[t]) > 0.0
                ? 0
                : 1;
    return turned;
}

// Triangles of m whose orientation differs from the triangle of reference
// with the same corners (in any list order), that are flat, or that
// reference does not hold.
int turned_triangles_by_corners(const VtkMesh& m, const VtkMesh& reference)
{
    const auto corners = [](std::array<int, 3> t) {
        std::sort(t.begin(), t.end());
        return t;
    };
    std::map<std::array<int, 3>, std::size_t> index;
    for (std::size_t t = 0; t < reference.triangles.size(); ++t)
        index[corners(reference.triangles[t])] = t;
    int turned = 0;
    for (const auto& t : m.triangles) {
        const auto found = index.find(corners(t));
        const bool kept =
            found != index.end() &&
            doubled_area(m, t) * doubled_area(reference, reference.triangles[found->second]) > 0.0;
        turned += kept ? 0 : 1;
    }
    return turned;
}

// The magnetic energy per metre, sum of |grad A|^2 / (2 mu0) over the
// triangles whose centroid passes `inside` (coordinates in metres).
template <class Inside> double field_energy(const VtkMesh& m, Inside inside)
{
    constexpr double kMu0 = 4.0e-7 * 3.14159265358979323846;
    double energy = 0.0;
    for (const auto& t : m.triangles) {
        const auto& a = m.points[static_cast<std::size_t>(t[0])];
        const auto& b = m.points[static_cast<std::size_t>(t[1])];
        const auto& c = m.points[static_cast<std::size_t>(t[2])];
        if (!inside((a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0))
            continue;
        const double det = doubled_area(m, t);
        const double va = m.potential[static_cast<std::size_t>(t[0])];
        const double vb = m.potential[static_cast<std::size_t>(t[1])];
        const double vc = m.potential[static_cast<std::size_t>(t[2])];
        const double gx = ((b[1] - c[1]) * va + (c[1] - a[1]) * vb + (a[1] - b[1]) * vc) / det;
        const double gy = ((c[0] - b[0]) * va + (a[0] - c[0]) * vb + (b[0] - a[0]) * vc) / det;
        energy += (gx * gx + gy * gy) * 0.5 * std::fabs(det) / (2.0 * kMu0);
    }
    return energy;
}

// The field file of step k in the output folder.
fs::path step_vtk(const RunFolder& run, int k)
{
    for (const auto& entry : fs::directory_iterator(run.path() / "output")) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.ends_with("_" + std::to_string(k) + ".vtk"))
            return entry.path();
    }
    return {};
}

// Runs the problem of the run folder (runnex with args) with a "Table" of
// the force over the motion's steps: the run's outcome and the table's
// rows (none when the run wrote no table).
struct ForceTable {
    runnex_test::Outcome outcome;
    fs::path path;
    std::vector<std::vector<double>> rows;
};

ForceTable run_with_force_table(const RunFolder& run,
                                const std::vector<std::string>& args = {"2d", "output/Kor", "ms"})
{
    std::ofstream(output_file(run, "postprocessing.json"))
        << R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Force", "row_parameter": 1,
             "num_col": 1, "columns": [{"name": "Force"}]}}})";
    ForceTable t{runnex_test::run_runnex(run.path(), args), {}, {}};
    for (const auto& entry : fs::directory_iterator(run.path() / "output"))
        if (entry.path().filename().string().find("Force") != std::string::npos)
            t.path = entry.path();
    if (!t.path.empty())
        t.rows = runnex_test::table_rows(t.path);
    return t;
}

} // namespace

TEST(RunnexDeformation, ConductorMovedByMeshDeformationStepsItsMesh)
{
    RunFolder run;
    ms_files::write_prbmsh(output_file(run, "Kor.prbmsh").string(), box_mesh());
    std::ofstream(output_file(run, "Kor.json"))
        << problem_json("translation", R"("mesh_deformation": 1)");
    const ForceTable force = run_with_force_table(run);
    ASSERT_EQ(force.outcome.exit_code, 0) << force.outcome.out << force.outcome.err;
    ASSERT_FALSE(force.path.empty()) << force.outcome.out;
    const fs::path& table = force.path;
    const auto& rows = force.rows;
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSteps + 1));
    const double expected = kField * kCurrent; // N per metre of depth
    // Rows (displacement, F_x), each step on its own deformed mesh. The
    // energy derivative of this field is exact to about 1e-5 on the 2 mm
    // grid; 0.1 % still catches a step solved on a stale or tangled mesh
    // (off by 1 % and more).
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(rows[k].size(), 2u) << runnex_test::read_file(table);
        EXPECT_NEAR(rows[k][0], kStep * static_cast<double>(k), 1e-9);
        EXPECT_NEAR(rows[k][1], -expected, 1e-3 * expected) << runnex_test::read_file(table);
    }

    // Each step's field file holds the mesh of its step: the conductor's
    // corner (46, 46) mm has moved up by k steps, the box's corners stay, no
    // triangle has turned over against the undeformed mesh, and the field
    // energy, of the whole box and of the conductor, is that of step 0.
    const VtkMesh first = read_vtk(step_vtk(run, 0));
    ASSERT_EQ(first.potential.size(), first.points.size());
    const auto everywhere = [](double, double) { return true; };
    const double box_energy = field_energy(first, everywhere);
    const auto conductor_at = [](int k) {
        return [k](double x, double y) {
            const double low = 0.046 + kStep * k;
            return x > 0.046 && x < 0.054 && y > low && y < low + kSide;
        };
    };
    const double conductor_energy = field_energy(first, conductor_at(0));
    // mu0 I^2 / (4 pi) x (1/4 + ...) for a square conductor: a few J/m.
    ASSERT_GT(conductor_energy, 1.0);
    for (int k = 0; k <= kSteps; ++k) {
        SCOPED_TRACE(k);
        const fs::path vtk = step_vtk(run, k);
        ASSERT_FALSE(vtk.empty());
        const VtkMesh m = read_vtk(vtk);
        ASSERT_EQ(m.points.size(), 51u * 51u);
        ASSERT_EQ(m.triangles.size(), 2u * 50u * 50u);
        ASSERT_EQ(m.potential.size(), m.points.size());
        const double scale = m.points[50][0]; // the box's right corner: 100 mm in the file's unit
        const auto& corner = m.points[23 * 51 + 23];
        EXPECT_NEAR(corner[0] / scale * 100.0, 46.0, 1e-6);
        EXPECT_NEAR(corner[1] / scale * 100.0, 46.0 + 2.0 * k, 1e-6);
        EXPECT_EQ(m.points[50 * 51 + 50][0], scale);
        EXPECT_EQ(m.points[50 * 51 + 50][1], scale);
        EXPECT_EQ(turned_triangles(m, first), 0);
        EXPECT_NEAR(field_energy(m, everywhere), box_energy, 1e-6 * box_energy);
        EXPECT_NEAR(field_energy(m, conductor_at(k)), conductor_energy, 1e-3 * conductor_energy);
    }
    // The Laplace steps' debug files (x and y displacement of the last
    // step, on the mesh it started from, its triangles in the order of
    // their weights) hold no turned triangle either.
    for (const char* name : {"deform_mesh_0.vtk", "deform_mesh_1.vtk"}) {
        SCOPED_TRACE(name);
        const VtkMesh m = read_vtk(run.path() / name);
        ASSERT_EQ(m.triangles.size(), first.triangles.size());
        EXPECT_EQ(turned_triangles_by_corners(m, first), 0);
    }
}

// A motion the run cannot move the mesh for stops the run with an error
// naming the condition, and no step is solved on the unmoved mesh.
TEST(RunnexDeformation, MotionsThatCannotMoveTheMeshStopTheRun)
{
    struct Case {
        const char* type;
        const char* moves_mesh;
        bool split;
        double step;
        const char* message;
    };
    const Case cases[] = {
        {"rotation", R"("mesh_deformation": 1)", false, kStep,
         "only a translating part deforms the mesh"},
        {"translation", R"("mesh_deformation": 1)", true, kStep,
         "exactly one deformed domain next to the moving part"},
        // Three 6 mm steps carry the conductor's top (54 mm) past the
        // deformed domain's edge (70 mm).
        {"translation", R"("mesh_deformation": 1)", false, 0.006, "turns triangle"},
        {"rotation", R"("remesh": true)", false, kStep, "only a translation is remeshed"},
        {"translation", R"("remesh": true)", true, kStep,
         "exactly one domain next to its moving part"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.moves_mesh + (c.split ? " split" : ""));
        RunFolder run;
        ms_files::write_prbmsh(output_file(run, "Kor.prbmsh").string(), box_mesh(c.split));
        std::ofstream(output_file(run, "Kor.json")) << problem_json(c.type, c.moves_mesh, c.step);
        const runnex_test::Outcome outcome =
            runnex_test::run_runnex(run.path(), {"2d", "output/Kor", "ms"});
        EXPECT_NE(outcome.exit_code, 0);
        const std::string said = outcome.out + outcome.err;
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        for (const auto& entry : fs::directory_iterator(run.path() / "output"))
            EXPECT_NE(entry.path().extension(), ".vtk") << entry.path();
    }
}

namespace {

// A channel along x in 1 mm cells over the 60 x 40 mm box: the 4 mm
// conductor [24, 28] x [18, 22] (domain 1) inside the deformed air
// [10, 40] x [10, 30] (2), 14 mm of it behind the conductor, 12 mm ahead
// and 8 mm above and below; fixed air (3) outside.
ms_files::Mesh channel_mesh()
{
    return ms_files::rectangle(60, 40, 60.0, 40.0, [](double x, double y) {
        const auto inside = [&](double x0, double x1, double y0, double y1) {
            return x > x0 && x < x1 && y > y0 && y < y1;
        };
        return inside(24.0, 28.0, 18.0, 22.0) ? 1 : inside(10.0, 40.0, 10.0, 30.0) ? 2 : 3;
    });
}

constexpr int kChannelSteps = 5;

// The force table of the channel's steps: rows (displacement in mm, F_x),
// 2 mm apart, each -B0 I to the relative tolerance.
void expect_channel_forces(const ForceTable& force, double tolerance)
{
    ASSERT_EQ(force.rows.size(), static_cast<std::size_t>(kChannelSteps + 1)) << force.outcome.out;
    const double expected = kField * kCurrent;
    for (std::size_t k = 0; k < force.rows.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(force.rows[k].size(), 2u);
        EXPECT_NEAR(force.rows[k][0], 2.0 * static_cast<double>(k), 1e-6);
        EXPECT_NEAR(force.rows[k][1], -expected, tolerance * expected)
            << runnex_test::read_file(force.path);
    }
}

// The channel problem in millimetres, its conductor carried five steps
// along x.
void write_channel(const RunFolder& run, const ms_files::Mesh& mesh)
{
    ms_files::write_prbmsh(output_file(run, "Kor.prbmsh").string(), mesh);
    std::ofstream(output_file(run, "Kor.json"))
        << problem_json("translation", R"("mesh_deformation": 1)", kStep,
                        {"mm", "[1, 0, 0]", kChannelSteps, 0.004, 0.060});
}

std::array<double, 2> centroid_of(const VtkMesh& m, const std::vector<std::size_t>& triangles)
{
    std::array<double, 2> sum{0.0, 0.0};
    double area = 0.0;
    for (const std::size_t t : triangles) {
        const double a = 0.5 * std::fabs(doubled_area(m, m.triangles[t]));
        for (int c = 0; c < 2; ++c) {
            double mean = 0.0;
            for (const int v : m.triangles[t])
                mean += m.points[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)] / 3.0;
            sum[static_cast<std::size_t>(c)] += a * mean;
        }
        area += a;
    }
    return {sum[0] / area, sum[1] / area};
}

} // namespace

// The translation's "step" is in metres whatever the document's "Unit", as
// its speed is: the box problem in millimetres with a step of 0.002 moves as
// the same problem in metres, its force rows the same at each step and its
// displacement column in its own unit.
TEST(RunnexDeformation, TranslationStepIsInMetresWhateverTheUnit)
{
    struct Run {
        const char* unit;
        double perMetre; // the unit's lengths per metre
    };
    std::vector<std::vector<std::vector<double>>> tables;
    for (const Run& r : {Run{"m", 1.0}, Run{"mm", 1e3}}) {
        SCOPED_TRACE(r.unit);
        RunFolder run;
        ms_files::write_prbmsh(output_file(run, "Kor.prbmsh").string(), box_mesh());
        std::ofstream(output_file(run, "Kor.json"))
            << problem_json("translation", R"("mesh_deformation": 1)", kStep,
                            {r.unit, "[0, 1, 0]", kSteps, kSide, kBoxSide});
        const ForceTable force = run_with_force_table(run);
        ASSERT_EQ(force.outcome.exit_code, 0) << force.outcome.out << force.outcome.err;
        ASSERT_EQ(force.rows.size(), static_cast<std::size_t>(kSteps + 1)) << force.outcome.out;
        for (std::size_t k = 0; k < force.rows.size(); ++k) {
            ASSERT_EQ(force.rows[k].size(), 2u);
            EXPECT_NEAR(force.rows[k][0], kStep * r.perMetre * static_cast<double>(k), 1e-9)
                << "row " << k;
        }
        tables.push_back(force.rows);
    }
    // The table prints six decimals of about 50 N.
    for (std::size_t k = 0; k < tables[0].size(); ++k)
        EXPECT_NEAR(tables[1][k][1], tables[0][k][1], 2e-6) << "row " << k;
}

// Five steps of 2 mm along x carry the conductor 10 mm through the 12 mm of
// deformed air ahead of it. Each step solves the displacement on the mesh
// the step before left: the conductor moves rigidly, the deformed air's
// outline and everything outside it stay, no triangle turns over, and the
// force stays B0 I (the side walls' images are e^-8 smaller).
TEST(RunnexDeformation, ConductorDrivenAlongAChannelDeformsAtEveryStep)
{
    RunFolder run;
    const ms_files::Mesh mesh = channel_mesh();
    write_channel(run, mesh);
    const ForceTable force = run_with_force_table(run);
    ASSERT_EQ(force.outcome.exit_code, 0) << force.outcome.out << force.outcome.err;
    ASSERT_FALSE(force.path.empty()) << force.outcome.out;
    expect_channel_forces(force, 2e-3);

    // The field files keep the points in file order; the triangles of the
    // conductor are found by their place at step 0.
    const VtkMesh first = read_vtk(step_vtk(run, 0));
    ASSERT_EQ(first.points.size(), mesh.nodes.size());
    std::vector<std::size_t> conductor;
    for (std::size_t t = 0; t < first.triangles.size(); ++t) {
        const std::array<double, 2> c = centroid_of(first, {t});
        if (c[0] > 24.0 && c[0] < 28.0 && c[1] > 18.0 && c[1] < 22.0)
            conductor.push_back(t);
    }
    ASSERT_EQ(conductor.size(), 32u);
    std::vector<bool> fixed(mesh.nodes.size()); // on or outside the deformed air's outline
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
        const auto& p = mesh.nodes[i];
        fixed[i] = p[0] <= 10.0 || p[0] >= 40.0 || p[1] <= 10.0 || p[1] >= 30.0;
    }
    const std::array<double, 2> start = centroid_of(first, conductor);
    EXPECT_NEAR(start[0], 26.0, 1e-9);
    EXPECT_NEAR(start[1], 20.0, 1e-9);
    int moved_inside = 0;
    for (int k = 1; k <= kChannelSteps; ++k) {
        SCOPED_TRACE(k);
        const VtkMesh m = read_vtk(step_vtk(run, k));
        ASSERT_EQ(m.points.size(), first.points.size());
        ASSERT_EQ(m.triangles.size(), first.triangles.size());
        const std::array<double, 2> c = centroid_of(m, conductor);
        EXPECT_NEAR(c[0], 26.0 + 2.0 * k, 1e-9);
        EXPECT_NEAR(c[1], 20.0, 1e-9);
        EXPECT_EQ(turned_triangles(m, first), 0);
        for (std::size_t i = 0; i < m.points.size(); ++i) {
            const bool moved = m.points[i] != first.points[i];
            if (fixed[i]) {
                ASSERT_FALSE(moved) << "node " << i;
            }
            moved_inside += moved ? 1 : 0;
        }
    }
    // The air between the conductor and the outline follows it.
    EXPECT_GT(moved_inside, 0);
}

// Under mpirun rank 0 deforms the mesh while the other rank serves its
// solves: the run ends (a time limit turns a rank left waiting into a
// failure) and leaves the one-process run's files byte for byte, the
// meshes of every step and the force table among them.
TEST(RunnexDeformation, ChannelOnTwoRanksLeavesTheOneProcessFiles)
{
    constexpr int kLimit = 300; // seconds; the run takes about one
    RunFolder one, two;
    for (const RunFolder* run : {&one, &two})
        write_channel(*run, channel_mesh());
    const std::vector<std::string> args = {"--quiet", "2d", "output/Kor", "ms"};
    const runnex_test::Outcome alone = runnex_test::run_runnex(one.path(), args);
    ASSERT_EQ(alone.exit_code, 0) << alone.out << alone.err;
    const runnex_test::Outcome shared = runnex_test::run_runnex_ranks(two.path(), 2, args, kLimit);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(one.path() / "output"))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [](const std::string& f) { return f.ends_with(".vtk"); }),
              kChannelSteps + 1);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string expected = runnex_test::read_file(one.path() / "output" / file);
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(runnex_test::read_file(two.path() / "output" / file), expected);
    }
}

namespace {

// The channel as a shape in millimetres, meshed by gmsh through the run's
// "--geometry": the conductor [24, 28] x [18, 22] in its deformed air
// [10, 40] x [10, 30] (8 mm above and below it, 12 mm ahead) inside the
// fixed air [0, 60] x [0, 40], periodic along y. Triangles of 0.5 mm at the
// conductor's corners, of 1 mm at the deformed air's, 2 mm at most: the
// small ones at the part are those a move strains most. The shape and its
// mesh configuration go into the folder; the tags name the problem's
// domains and panels.
ModelTags write_channel_shape(const RunFolder& run)
{
    using namespace brep_shapes;
    const TopoDS_Shape shape =
        fuse({rectangle(0, 0, 60, 40), rectangle(10, 10, 40, 30), rectangle(24, 18, 28, 22)});
    EXPECT_TRUE(write(shape, run.path() / "channel.brep"));
    const auto face = [&](double x0, double x1) {
        return tag_of(shape, TopAbs_FACE,
                      [=](const Box& b) { return near(b.x0, x0) && near(b.x1, x1); }) -
               1;
    };
    const auto edge = [&](const std::function<bool(const Box&)>& test) {
        return tag_of(shape, TopAbs_EDGE, test);
    };
    ModelTags t;
    t.conductor = face(24, 28);
    t.deformed = face(10, 40);
    t.air = face(0, 60);
    t.left = edge([](const Box& b) { return near(b.x1, 0.0); });
    t.right = edge([](const Box& b) { return near(b.x0, 60.0); });
    t.bottom = edge([](const Box& b) { return near(b.y1, 0.0); });
    t.top = edge([](const Box& b) { return near(b.y0, 40.0); });
    const auto corners = [&](double x0, double x1) {
        std::string tags;
        for (const int v : tags_of(shape, TopAbs_VERTEX,
                                   [=](const Box& b) { return near(b.x0, x0) || near(b.x0, x1); }))
            tags += (tags.empty() ? "" : ", ") + std::to_string(v);
        return tags;
    };
    runnex_test::write_file(run.path() / "mesh.json",
                            R"({"maxSize": 2, "items": [
      {"type": 0, "dimension": 1, "firstTags": [)" +
                                corners(24, 28) +
                                R"(], "value": 0.5},
      {"type": 0, "dimension": 1, "firstTags": [)" +
                                corners(10, 40) +
                                R"(], "value": 1},
      {"type": 1, "dimension": 2, "firstTags": [)" +
                                std::to_string(t.top) + R"(], "secondTags": [)" +
                                std::to_string(t.bottom) + "]}]}");
    return t;
}

const std::vector<std::string> kChannelShapeArgs = {
    "--geometry", "channel.brep", "--mesh-config", "mesh.json", "2d", "output/Kor", "ms"};

} // namespace

// Five steps of 2 mm along x ("step" 0.002, in metres whatever the
// "Unit") carry the conductor 10 mm through the 12 mm of deformed air ahead
// of it on a mesh that gmsh made finer at the conductor. Each step keeps
// every triangle the way it was (with one Laplace weight for all triangles
// the smallest, at the conductor's corners, turn over at the second or
// third step), the conductor's centroid 2 mm further along x at each step
// and the force B0 I. Under mpirun the same run leaves the same files.
TEST(RunnexDeformation, ConductorCrossesItsGmshMeshedAirWithoutTurningATriangle)
{
    RunFolder run;
    const ModelTags tags = write_channel_shape(run);
    ASSERT_TRUE(tags.conductor >= 0 && tags.deformed >= 0 && tags.air >= 0 && tags.left > 0 &&
                tags.right > 0 && tags.bottom > 0 && tags.top > 0);
    std::ofstream(output_file(run, "Kor.json"))
        << problem_json("translation", R"("mesh_deformation": 1)", kStep,
                        {"mm", "[1, 0, 0]", kChannelSteps, 0.004, 0.060, tags});
    const ForceTable force = run_with_force_table(run, kChannelShapeArgs);
    ASSERT_EQ(force.outcome.exit_code, 0) << force.outcome.out << force.outcome.err;
    ASSERT_FALSE(force.path.empty()) << force.outcome.out;
    // The energy derivative gives B0 I to about 0.1 % on this mesh at every
    // step; 0.5 % still catches a step solved on a tangled mesh.
    expect_channel_forces(force, 5e-3);

    // The field files (millimetres, six decimals) keep the points and
    // triangles in file order; the conductor's triangles are found by their
    // place at step 0, the fixed points by lying on or outside the deformed
    // air.
    const VtkMesh first = read_vtk(step_vtk(run, 0));
    ASSERT_FALSE(first.triangles.empty());
    std::vector<std::size_t> conductor;
    for (std::size_t t = 0; t < first.triangles.size(); ++t) {
        ASSERT_NE(doubled_area(first, first.triangles[t]), 0.0) << "triangle " << t;
        const std::array<double, 2> c = centroid_of(first, {t});
        if (c[0] > 24.0 && c[0] < 28.0 && c[1] > 18.0 && c[1] < 22.0)
            conductor.push_back(t);
    }
    ASSERT_FALSE(conductor.empty());
    const std::array<double, 2> start = centroid_of(first, conductor);
    EXPECT_NEAR(start[0], 26.0, 1e-5);
    EXPECT_NEAR(start[1], 20.0, 1e-5);
    const auto fixed = [](const std::array<double, 2>& p) {
        constexpr double kOn = 1e-7; // below the files' last digit
        return p[0] < 10.0 + kOn || p[0] > 40.0 - kOn || p[1] < 10.0 + kOn || p[1] > 30.0 - kOn;
    };
    for (int k = 1; k <= kChannelSteps; ++k) {
        SCOPED_TRACE(k);
        const VtkMesh m = read_vtk(step_vtk(run, k));
        ASSERT_EQ(m.points.size(), first.points.size());
        ASSERT_EQ(m.triangles.size(), first.triangles.size());
        EXPECT_EQ(turned_triangles(m, first), 0);
        // From coordinates rounded to 1e-6 mm the centroid moves by 2 mm to
        // about 1e-7 mm; a step short by 0.1 % is 2e-3 mm off.
        const std::array<double, 2> c = centroid_of(m, conductor);
        EXPECT_NEAR(c[0], start[0] + 2.0 * k, 1e-5);
        EXPECT_NEAR(c[1], start[1], 1e-5);
        for (std::size_t i = 0; i < m.points.size(); ++i)
            if (fixed(first.points[i])) {
                ASSERT_EQ(m.points[i], first.points[i]) << "point " << i;
            }
    }

    // Under mpirun rank 0 meshes, deforms and solves while the other rank
    // serves: the force table and every step's field file as alone.
    std::vector<std::string> alone;
    for (int k = 0; k <= kChannelSteps; ++k)
        alone.push_back(runnex_test::read_file(step_vtk(run, k)));
    const std::string alone_table = runnex_test::read_file(force.path);
    RunFolder two;
    write_channel_shape(two);
    for (const char* input : {"Kor.json", "postprocessing.json"})
        fs::copy_file(output_file(run, input), output_file(two, input));
    const runnex_test::Outcome shared =
        runnex_test::run_runnex_ranks(two.path(), 2, kChannelShapeArgs, 300);
    ASSERT_EQ(shared.exit_code, 0) << shared.out << shared.err;
    EXPECT_EQ(runnex_test::read_file(two.path() / "output" / force.path.filename()), alone_table);
    for (int k = 0; k <= kChannelSteps; ++k)
        EXPECT_EQ(runnex_test::read_file(step_vtk(two, k)), alone[static_cast<std::size_t>(k)])
            << "step " << k;
}
