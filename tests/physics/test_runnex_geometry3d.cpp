// runnex on meshes made from BREP shapes, turned in 3-D: a magnetised sphere
// turned through a remeshed band feels m x B, and a sphere in metres turns as
// its twin in millimetres.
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

// A sphere (radius 2 mm) in a spherical air band (radius 3.5 mm) at the
// centre of a box of air (20 mm cube, flux walls), with two magnet slabs
// (12 x 12 x 2 mm at 6 < |z| < 8 mm, M along -x) whose return field
// crosses the centre along +x. All materials have mu_r 1, so the sphere
// leaves the slabs' field as it is.
struct SphereInSlabs {
    TopoDS_Shape shape;
    int sphere = 0, band = 0, air = 0, top = 0, bottom = 0; // region tags
    std::vector<int> walls;                                 // face tags
    SphereInSlabs()
    {
        shape = fuse({BRepPrimAPI_MakeBox(gp_Pnt(-10, -10, -10), 20, 20, 20).Shape(),
                      BRepPrimAPI_MakeSphere(3.5).Shape(), BRepPrimAPI_MakeSphere(2.0).Shape(),
                      BRepPrimAPI_MakeBox(gp_Pnt(-6, -6, 6), 12, 12, 2).Shape(),
                      BRepPrimAPI_MakeBox(gp_Pnt(-6, -6, -8), 12, 12, 2).Shape()});
        TopTools_IndexedMapOfShape solids;
        TopExp::MapShapes(shape, TopAbs_SOLID, solids);
        for (int i = 1; i <= solids.Extent(); ++i) {
            const Box b = box_of(solids(i));
            (b.z0 > 5.0    ? top
             : b.z1 < -5.0 ? bottom
             : b.x1 < 2.5  ? sphere
             : b.x1 < 4.0  ? band
                           : air) = i;
        }
        TopTools_IndexedMapOfShape faces;
        TopExp::MapShapes(shape, TopAbs_FACE, faces);
        for (int i = 1; i <= faces.Extent(); ++i) {
            const Box b = box_of(faces(i));
            if ((near(b.x0, b.x1) && near(std::fabs(b.x0), 10.0)) ||
                (near(b.y0, b.y1) && near(std::fabs(b.y0), 10.0)) ||
                (near(b.z0, b.z1) && near(std::fabs(b.z0), 10.0)))
                walls.push_back(i);
        }
    }
};

// The nodes and the tetrahedra (reference, four node indices) of a 3-D
// .prbmsh file.
struct Tets {
    std::vector<std::array<double, 3>> nodes;
    std::vector<std::array<int, 5>> tets;
    double volume(int ref) const
    {
        double v = 0.0;
        for (const auto& t : tets)
            if (t[0] == ref) {
                const auto &a = nodes[t[1]], &b = nodes[t[2]], &c = nodes[t[3]], &d = nodes[t[4]];
                const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                const double z[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
                v += std::fabs(u[0] * (w[1] * z[2] - w[2] * z[1]) -
                               u[1] * (w[0] * z[2] - w[2] * z[0]) +
                               u[2] * (w[0] * z[1] - w[1] * z[0])) /
                     6.0;
            }
        return v;
    }
};

Tets read_tets(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    Tets m;
    enum { kHead, kNodes, kElements, kOther } part = kHead;
    while (std::getline(in, line)) {
        if (line.rfind("Node", 0) == 0 || line.rfind("Element", 0) == 0 ||
            line.rfind("Edge", 0) == 0) {
            part = line[0] == 'N' ? kNodes : line[1] == 'l' ? kElements : kOther;
            continue;
        }
        std::istringstream words(line);
        int id = 0;
        if (part == kNodes) {
            std::array<double, 3> x{};
            if (words >> id >> x[0] >> x[1] >> x[2] && id == static_cast<int>(m.nodes.size()))
                m.nodes.push_back(x);
        } else if (part == kElements) {
            std::string kind;
            std::array<int, 5> t{};
            if (words >> id >> kind >> t[0] >> t[1] >> t[2] >> t[3] >> t[4] && kind == "TETLIN") {
                const bool known = std::all_of(t.begin() + 1, t.end(), [&](int n) {
                    return n >= 0 && n < static_cast<int>(m.nodes.size());
                });
                if (known)
                    m.tets.push_back(t);
                else
                    ADD_FAILURE() << path << ": element " << id
                                  << " names a node the file does not hold";
            }
        }
    }
    return m;
}

// The centres of the cells of `domain` in position k's field file.
std::vector<std::array<double, 3>> cell_centres(const RunFolder& run, int k, int domain)
{
    auto r = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    r->SetFileName(
        (run.path() / ("output/Kor_B_Field_POST1_" + std::to_string(k) + ".vtk")).c_str());
    r->Update();
    vtkUnstructuredGrid* g = r->GetOutput();
    vtkDataArray* m = g ? g->GetCellData()->GetScalars("mask") : nullptr;
    std::vector<std::array<double, 3>> centres;
    for (vtkIdType c = 0; m && c < g->GetNumberOfCells(); ++c) {
        if (static_cast<int>(m->GetTuple1(c)) != domain)
            continue;
        std::array<double, 3> x{0.0, 0.0, 0.0};
        for (int q = 0; q < 4; ++q)
            for (int d = 0; d < 3; ++d)
                x[d] += g->GetCell(c)->GetPoints()->GetPoint(q)[d] / 4.0;
        centres.push_back(x);
    }
    return centres;
}

// The largest distance of the turned centres from the rest ones turned by
// `degrees` about z; infinity when they are not as many.
double turn_gap(const std::vector<std::array<double, 3>>& rest,
                const std::vector<std::array<double, 3>>& turned, double degrees)
{
    if (turned.size() != rest.size())
        return std::numeric_limits<double>::infinity();
    const double a = degrees * 3.141592653589793 / 180.0, c = std::cos(a), sn = std::sin(a);
    double gap = 0.0;
    for (std::size_t n = 0; n < rest.size(); ++n) {
        const double x = c * rest[n][0] - sn * rest[n][1], y = sn * rest[n][0] + c * rest[n][1];
        gap = std::max(gap,
                       std::hypot(turned[n][0] - x, turned[n][1] - y, turned[n][2] - rest[n][2]));
    }
    return gap;
}

// The problem of the sphere magnetised with m (A/m) in the xy plane at
// `degrees` from x, turned `steps` times by 10 degrees about z with its
// band remeshed (no motion when steps is 0); m = 0 leaves it unmagnetised.
// `unit` holds the document's unit keys.
std::string sphere_problem(const SphereInSlabs& s, int steps, double m, double degrees,
                           const std::string& unit = R"("Unit": "mm")")
{
    const double a = degrees * 3.141592653589793 / 180.0;
    std::string conditions;
    for (std::size_t k = 0; k < s.walls.size(); ++k)
        conditions += std::string(k ? ", " : "") + R"({"Dirichlet": {"geo_type": "p", "geo_id": )" +
                      std::to_string(s.walls[k]) +
                      R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    const auto magnet = [](const char* name, double mx, double my, int domain) {
        char text[256];
        std::snprintf(
            text, sizeof text,
            R"({"PermanentMagnet": {"name": "%s", "value": [%.17g, %.17g, 0], "v_type": "vector const", )"
            R"("geo_type": "d", "geo_id": %d}})",
            name, mx, my, domain);
        return std::string(text);
    };
    std::string sources =
        magnet("top", -8e5, 0.0, s.top - 1) + ", " + magnet("bottom", -8e5, 0.0, s.bottom - 1);
    int n_sources = 2;
    if (m != 0.0) {
        sources += ", " + magnet("sphere", m * std::cos(a), m * std::sin(a), s.sphere - 1);
        ++n_sources;
    }
    char domains[1024];
    std::snprintf(domains, sizeof domains, R"(
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "sphere", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": %d, "name": "top", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "bottom", "materialID": 1, "is_force": false, "is_eddycurrent": false})",
                  s.air - 1, s.band - 1, s.sphere - 1, s.top - 1, s.bottom - 1);
    const std::string motion =
        steps == 0
            ? std::string()
            : R"("Motion": {"num": 1, "items": [{"id": 1, "name": "sphere", "num_mov_domains": 1, "mov_domains": [)" +
                  std::to_string(s.sphere - 1) + R"(], "type": "rotation", "steps_motion": )" +
                  std::to_string(steps) + R"(, "remesh": true,
    "rotation": {"rotation_angle": 10, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},)";
    return R"({"title": "sphere", )" + unit + R"(, "ProblemType": "ms",
  "Domain": {"num": 5, "items": [)" +
           std::string(domains) + R"(]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  )" + motion +
           R"(
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": )" +
           std::to_string(s.walls.size()) + R"(, "items": [)" + conditions + R"(]},
    "Source": {"num": )" +
           std::to_string(n_sources) + R"(, "items": [)" + sources + "]}}}";
}

} // namespace

// The sphere magnetised with M = 8e5 A/m at 30 degrees from the slabs'
// field, turned three times by 10 degrees about z with its band remeshed by
// the geometry library at every step. Outside the sources B is harmonic, so
// the mean of the applied field over the sphere's ball is its value B_c at
// the centre and the torque is V M B_c sin(theta), V = 4/3 pi a^3; B_c is
// the mean over the sphere's cells of the same mesh solved with the sphere
// unmagnetised. Each step's remeshed band has the first mesh's volume, its
// outer face (fixed) keeps the first mesh's nodes, ids and positions, its
// inner face holds the first mesh's nodes turned with the sphere, the
// post-processing puts each position's mesh back in place (the same
// torques, the sphere turned in its field file), and two ranks give the
// one-rank torques.
TEST(RunnexGeometry, MagnetisedSphereTurnedThroughARemeshedBandFeelsVMTimesB)
{
    const SphereInSlabs s;
    ASSERT_TRUE(s.sphere > 0 && s.band > 0 && s.air > 0 && s.top > 0 && s.bottom > 0);
    const auto prepare = [&](const RunFolder& run, int steps, double m) {
        ASSERT_TRUE(BRepTools::Write(s.shape, (run.path() / "sphere.brep").c_str()));
        runnex_test::write_file(run.path() / "mesh.json", R"({"maxSize": 3, "minSize": 0, "items": [
          {"type": 0, "dimension": 4, "firstTags": [)" + std::to_string(s.sphere) +
                                                              ", " + std::to_string(s.band) +
                                                              "], \"value\": 0.45}]}");
        runnex_test::write_file(run.path() / "output/Kor.json", sphere_problem(s, steps, m, 30.0));
        if (steps == 0)
            runnex_test::write_file(
                run.path() / "output/postprocessing.json",
                R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}}})");
        else
            runnex_test::write_file(
                run.path() / "output/postprocessing.json",
                R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}},
              "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})");
    };
    const std::vector<std::string> args = {
        "--geometry", "sphere.brep", "--mesh-config", "mesh.json", "3d", "output/Kor", "ms"};
    RunFolder plain;
    prepare(plain, 0, 0.0);
    const runnex_test::Outcome p = runnex_test::run_runnex(plain.path(), args);
    ASSERT_EQ(p.exit_code, 0) << p.err;
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName((plain.path() / "output/Kor_B_Field_POST1_0.vtk").c_str());
    reader->Update();
    vtkUnstructuredGrid* grid = reader->GetOutput();
    ASSERT_NE(grid, nullptr);
    vtkDataArray* b = grid->GetCellData()->GetVectors("B_Field");
    vtkDataArray* mask = grid->GetCellData()->GetScalars("mask");
    ASSERT_TRUE(b && mask);
    double bc[3] = {0.0, 0.0, 0.0}, ball = 0.0;
    for (vtkIdType c = 0; c < grid->GetNumberOfCells(); ++c) {
        if (static_cast<int>(mask->GetTuple1(c)) != s.sphere - 1)
            continue;
        double x[4][3];
        for (int k = 0; k < 4; ++k)
            grid->GetCell(c)->GetPoints()->GetPoint(k, x[k]);
        const double v = runnex_test::tetrahedron_volume(x);
        ball += v;
        for (int d = 0; d < 3; ++d)
            bc[d] += v * b->GetTuple3(c)[d];
    }
    ASSERT_GT(ball, 0.0);
    for (double& component : bc)
        component /= ball;
    // The slabs' field at the centre is along +x.
    EXPECT_GT(bc[0], 0.01);
    EXPECT_LT(std::hypot(bc[1], bc[2]), 0.01 * bc[0]);

    RunFolder run;
    prepare(run, 3, 8e5);
    const runnex_test::Outcome o = runnex_test::run_runnex(run.path(), args);
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const std::vector<double> printed = printed_torques(o.out);
    // The sweep's torques, then the post-processing's on each position's
    // mesh put back in place: the same couples.
    ASSERT_EQ(printed.size(), 8u) << o.err;
    const std::vector<double> t(printed.begin(), printed.begin() + 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(printed[4 + k], t[k], 1e-9 * std::fabs(t[k])) << "position " << k;
    // Position k's field file, read.
    const auto field_file = [&](int k) {
        auto r = vtkSmartPointer<vtkUnstructuredGridReader>::New();
        r->SetFileName(
            (run.path() / ("output/Kor_B_Field_POST1_" + std::to_string(k) + ".vtk")).c_str());
        r->Update();
        return r;
    };
    // Each position's field file shows the sphere turned by 10 degrees a
    // step: its cells' centres are the first position's turned.
    const std::vector<std::array<double, 3>> rest = cell_centres(run, 0, s.sphere - 1);
    ASSERT_FALSE(rest.empty());
    for (int k = 1; k <= 3; ++k) // the file's coordinates have six decimals (mm)
        EXPECT_LT(turn_gap(rest, cell_centres(run, k, s.sphere - 1), 10.0 * k), 2e-6)
            << "position " << k;
    const double a = 2e-3, volume = 4.0 / 3.0 * 3.141592653589793 * a * a * a;
    // The Maxwell stress on the spheres r of the band (2 < r < 3.5 mm, no
    // sources) gives the same couple at every r, (1 / mu0) times the
    // integral of (x B_y - y B_x)(B . r / |r|) over the sphere; its mean
    // over the band's radii is a sum over the band's cells (B constant in
    // each): a couple found without the solver's virtual work.
    const auto maxwell_torque = [&](int k) {
        const auto r = field_file(k);
        vtkUnstructuredGrid* g = r->GetOutput();
        vtkDataArray* m = g ? g->GetCellData()->GetScalars("mask") : nullptr;
        vtkDataArray* field = g ? g->GetCellData()->GetVectors("B_Field") : nullptr;
        double sum = 0.0;
        for (vtkIdType c = 0; m && field && c < g->GetNumberOfCells(); ++c) {
            if (static_cast<int>(m->GetTuple1(c)) != s.band - 1)
                continue;
            double x[4][3], centre[3] = {0.0, 0.0, 0.0};
            for (int q = 0; q < 4; ++q) {
                g->GetCell(c)->GetPoints()->GetPoint(q, x[q]);
                for (int d = 0; d < 3; ++d)
                    centre[d] += 1e-3 * x[q][d] / 4.0; // mm to m
            }
            const double* bf = field->GetTuple3(c);
            const double radius = std::hypot(centre[0], centre[1], centre[2]);
            const double radial =
                (bf[0] * centre[0] + bf[1] * centre[1] + bf[2] * centre[2]) / radius;
            sum += 1e-9 * runnex_test::tetrahedron_volume(x) *
                   (centre[0] * bf[1] - centre[1] * bf[0]) * radial;
        }
        return sum / (4e-7 * 3.141592653589793 * 1.5e-3);
    };
    // The couple (V M x B_c)_z = -V M B_c sin(theta), theta = 30, 40, 50, 60
    // degrees: it turns M back towards B_c, clockwise about +z.
    for (int k = 0; k <= 3; ++k) {
        const double theta = (30.0 + 10.0 * k) * 3.141592653589793 / 180.0;
        const double expected = -volume * 8e5 * bc[0] * std::sin(theta);
        const double stress = maxwell_torque(k);
        // Seen: virtual work 1.0-1.7 % and the stress 1.1-1.3 % below the
        // closed form, the two within 0.4 % of each other.
        EXPECT_NEAR(t[k], expected, 0.02 * std::fabs(expected)) << "step " << k;
        EXPECT_NEAR(stress, expected, 0.02 * std::fabs(expected)) << "step " << k;
        EXPECT_NEAR(stress, t[k], 0.01 * std::fabs(t[k])) << "step " << k;
    }

    // The first mesh (written with the band last) and each step's band.
    const Tets first = read_tets(run.path() / "output/Kor.prbmsh");
    std::map<int, double> volumes;
    for (const auto& e : first.tets)
        volumes[e[0]] = 0.0;
    for (auto& [ref, v] : volumes)
        v = first.volume(ref);
    ASSERT_EQ(volumes.size(), 5u);
    double total = 0.0;
    for (const auto& [ref, v] : volumes)
        total += v;
    EXPECT_NEAR(total, 8000.0, 8000.0 * 1e-12); // the box's polyhedral mesh fills it
    EXPECT_NEAR(volumes[s.top - 1], 288.0, 288.0 * 1e-12);
    EXPECT_NEAR(volumes[s.bottom - 1], 288.0, 288.0 * 1e-12);
    std::vector<std::pair<int, std::array<double, 3>>> outer; // the band's outer nodes in step 1
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        const Tets part =
            read_tets(run.path() / "output" / ("part_mesh_" + std::to_string(step) + ".prbmsh"));
        ASSERT_FALSE(part.tets.empty());
        const int ref = part.tets.front()[0];
        ASSERT_EQ(ref, s.band - 1);
        EXPECT_NEAR(part.volume(ref), volumes[ref], 1e-12 * volumes[ref]);
        std::vector<std::pair<int, std::array<double, 3>>> on_outer;
        for (std::size_t n = 0; n < part.nodes.size(); ++n) {
            const auto& x = part.nodes[n];
            if (std::fabs(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) - 3.5) < 1e-9)
                on_outer.emplace_back(static_cast<int>(n), x);
        }
        ASSERT_GT(on_outer.size(), 4u);
        // The nodes on the sphere are the first mesh's turned by 10 degrees a step.
        const double back = -10.0 * step * 3.141592653589793 / 180.0;
        int on_sphere = 0;
        for (const auto& x : part.nodes) {
            if (std::fabs(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) - 2.0) > 1e-9)
                continue;
            ++on_sphere;
            const double u = std::cos(back) * x[0] - std::sin(back) * x[1],
                         w = std::sin(back) * x[0] + std::cos(back) * x[1];
            const bool found = std::any_of(
                first.nodes.begin(), first.nodes.end(), [&](const std::array<double, 3>& y) {
                    return std::fabs(u - y[0]) + std::fabs(w - y[1]) + std::fabs(x[2] - y[2]) <
                           1e-9;
                });
            EXPECT_TRUE(found) << x[0] << " " << x[1] << " " << x[2];
        }
        EXPECT_GT(on_sphere, 4);
        if (step == 1) {
            outer = on_outer;
            // Each is a node of the first mesh, where it was.
            for (const auto& [id, x] : outer) {
                bool found = false;
                for (const auto& y : first.nodes)
                    found = found || (std::fabs(x[0] - y[0]) + std::fabs(x[1] - y[1]) +
                                          std::fabs(x[2] - y[2]) <
                                      1e-12);
                EXPECT_TRUE(found) << "outer node " << id;
            }
        } else {
            ASSERT_EQ(on_outer.size(), outer.size());
            for (std::size_t n = 0; n < outer.size(); ++n) {
                EXPECT_EQ(on_outer[n].first, outer[n].first);
                for (int d = 0; d < 3; ++d)
                    EXPECT_EQ(on_outer[n].second[d], outer[n].second[d]);
            }
        }
    }

    const runnex_test::Outcome two = runnex_test::run_runnex_ranks(run.path(), 2, args, 300);
    ASSERT_EQ(two.exit_code, 0) << two.err;
    const std::vector<double> t2 = printed_torques(two.out);
    ASSERT_EQ(t2.size(), printed.size());
    for (std::size_t k = 0; k < printed.size(); ++k)
        EXPECT_NEAR(t2[k], printed[k], 1e-5 * std::fabs(printed[k])) << "position " << k % 4;
}

namespace {

// A twin of the sphere model, as the strip's: its unit keys, lengths per
// millimetre, a mesh file's (and a field file's) unit per millimetre, and
// whether it also runs on two ranks.
struct SphereTwin {
    const char* name;
    std::string unit;
    double per_mm;
    double file_per_mm;
    bool two_ranks;
};

const std::vector<std::string> kSphereArgs = {
    "--geometry", "sphere.brep", "--mesh-config", "mesh.json", "3d", "output/Kor", "ms"};
constexpr int kSphereSteps = 2;

// The twin's shape, mesh configuration (3 mm cells, 0.6 mm in the sphere
// and its band), problem and requests (each position's field, the torque).
void write_sphere_twin(const RunFolder& run, const SphereInSlabs& s, const SphereTwin& twin)
{
    ASSERT_TRUE(write(twin.per_mm == 1.0 ? s.shape : scaled(s.shape, twin.per_mm),
                      run.path() / "sphere.brep"));
    char config[512];
    std::snprintf(config, sizeof config, R"({"maxSize": %.17g, "minSize": 0, "items": [
      {"type": 0, "dimension": 4, "firstTags": [%d, %d], "value": %.17g}]})",
                  3 * twin.per_mm, s.sphere, s.band, 0.6 * twin.per_mm);
    runnex_test::write_file(run.path() / "mesh.json", config);
    runnex_test::write_file(run.path() / "output/Kor.json",
                            sphere_problem(s, kSphereSteps, 8e5, 30.0, twin.unit));
    runnex_test::write_file(run.path() / "output/postprocessing.json",
                            R"({"postprocessing_1": {"type": "Field", "Field": {"name": "B_Field"}},
            "postprocessing_2": {"type": "GlobalQuantity", "GlobalQuantity": {"name": "Torque"}}})");
}

} // namespace

// The magnetised sphere turned through its remeshed band in metres (and in
// metres with its mesh files read in the unit, "mode" 2) turns as its twin
// in millimetres: the same torque at each position (the two scales' meshes
// differ, by up to 1.5 % in the torque; the metre twins share one mesh and
// give one torque), on the run's meshes and on the part meshes a reloaded
// post-processing reads back from the files, with the sphere turned in each
// position's field file. The mesh and part files are in the reader's unit of
// a mesh file (millimetres, metres under "mode" 2).
TEST(RunnexGeometry, RemeshedSphereInMetresTurnsAsInMillimetres)
{
    const SphereInSlabs s;
    ASSERT_TRUE(s.sphere > 0 && s.band > 0 && s.air > 0 && s.top > 0 && s.bottom > 0);
    const SphereTwin twins[] = {
        {"millimetres", R"("Unit": "mm")", 1.0, 1.0, false},
        {"metres", R"("Unit": "m")", 1e-3, 1.0, true},
        {"metres under mode 2", R"("Unit": "m", "mode": 2)", 1e-3, 1e-3, false},
    };
    std::vector<std::vector<double>> torques; // each twin's run: the sweep's, then the post's
    for (const SphereTwin& twin : twins) {
        SCOPED_TRACE(twin.name);
        RunFolder run;
        write_sphere_twin(run, s, twin);
        const runnex_test::Outcome o = runnex_test::run_runnex(run.path(), kSphereArgs);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        torques.push_back(printed_torques(o.out));
        const std::vector<double>& t = torques.back();
        ASSERT_EQ(t.size(), 2u * (kSphereSteps + 1)) << o.out;
        const double f = twin.file_per_mm;

        // The files in the reader's unit: the box (20 mm)^3 reaching 10 mm,
        // each step's band of the first mesh's volume.
        const fs::path out = run.path() / "output";
        const Tets first = read_tets(out / "Kor.prbmsh");
        EXPECT_NEAR(first.volume(s.air - 1) + first.volume(s.band - 1) +
                        first.volume(s.sphere - 1) + first.volume(s.top - 1) +
                        first.volume(s.bottom - 1),
                    8000.0 * f * f * f, 8e-9 * f * f * f);
        for (int k = 1; k <= kSphereSteps; ++k) {
            SCOPED_TRACE(k);
            const fs::path part = out / ("part_mesh_" + std::to_string(k) + ".prbmsh");
            const double band = first.volume(s.band - 1);
            EXPECT_NEAR(read_tets(part).volume(s.band - 1), band, 1e-12 * band);
            EXPECT_NEAR(unv_reach(part.string() + ".unv"), 3.5 * f, 1e-12 * f);
        }
        EXPECT_NEAR(unv_reach(out / "Kor.prbmsh.unv"), 10.0 * f, 1e-12 * f);

        // Each position's field file shows the sphere turned by 10 degrees a
        // step (its six decimals in the file's unit).
        const auto check_turns = [&] {
            const auto rest = cell_centres(run, 0, s.sphere - 1);
            ASSERT_FALSE(rest.empty());
            for (int k = 1; k <= kSphereSteps; ++k)
                EXPECT_LT(turn_gap(rest, cell_centres(run, k, s.sphere - 1), 10.0 * k), 3e-6)
                    << "position " << k;
        };
        check_turns();
        // Under mpirun rank 0 solves, the other ranks join its solves: the
        // one-process torques.
        if (twin.two_ranks) {
            const runnex_test::Outcome two =
                runnex_test::run_runnex_ranks(run.path(), 2, kSphereArgs, 300);
            ASSERT_EQ(two.exit_code, 0) << two.err;
            const std::vector<double> t2 = printed_torques(two.out);
            ASSERT_EQ(t2.size(), t.size());
            for (std::size_t k = 0; k < t.size(); ++k)
                EXPECT_NEAR(t2[k], t[k], 1e-5 * std::fabs(t[k])) << "torque " << k;
        }

        // The free entry's post-processing reloads the problem and reads the
        // part files back: the torque of each position's mesh is the run's.
        for (int k = 0; k <= kSphereSteps; ++k)
            fs::remove(out / ("Kor_B_Field_POST1_" + std::to_string(k) + ".vtk"));
        std::vector<std::string> free = kSphereArgs;
        free.insert(free.begin(), "--free");
        const runnex_test::Outcome reloaded = runnex_test::run_runnex(run.path(), free);
        ASSERT_EQ(reloaded.exit_code, 0) << reloaded.err;
        const std::vector<double> again = printed_torques(reloaded.out);
        ASSERT_EQ(again.size(), t.size());
        for (std::size_t k = 0; k < t.size(); ++k)
            EXPECT_NEAR(again[k], t[k], 1e-9 * std::fabs(t[k])) << "torque " << k;
        check_turns();
        for (int k = 0; k <= kSphereSteps; ++k) {
            SCOPED_TRACE(k);
            const std::size_t post = kSphereSteps + 1 + k;
            EXPECT_NEAR(t[post], t[k], 1e-9 * std::fabs(t[k]));
            EXPECT_NEAR(t[k], torques.front()[k], 0.03 * std::fabs(torques.front()[k]));
            if (twin.file_per_mm != 1.0) { // one mesh with the metre twin before
                EXPECT_NEAR(t[post], torques[1][post], 1e-9 * std::fabs(t[post]));
            }
        }
    }
}
