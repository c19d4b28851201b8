// The mesh side of remeshed motion on a rotor: a magnetised rotor (r < 0.5)
// turns in an air gap (0.5 < r < 0.75, remeshed at every step by the
// band stand-in) inside a stator with an iron quarter. After every step the
// mesh is the cylinder built at the turned angle, entity for entity and
// count for count, with every element positively oriented and every
// reference inside the lists; a restore gives back the first mesh, pointer
// for pointer; a faulty part is refused with the mesh unchanged.
#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Motion.h"
#include "fem3d_Parser.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem_Source.h"
#include "mesh/detail/remesh_seam.h"
#include "yException3D.h"

#include "support/band_remesh_seam.h"
#include "support/cylinder_mesh.h"
#include "temp_folder.h"

#include "fem_MpiTeam.h"

#include <gtest/gtest.h>

#include "both_roads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kGap = 4;
constexpr int kRotor = 2;
constexpr double kStep = 5.0 * std::numbers::pi / 180.0;
constexpr double kMagnetisation = 8.0e5;
const std::vector<double> kRadii = {0.0, 0.25, 0.5, 0.625, 0.75, 0.875, 1.0};

// The cylinder with its rotor rings turned by theta and the gap's middle
// ring by theta / 2.
void write_rotor(const std::string& path, double theta)
{
    std::vector<double> phi;
    for (int j = 0; j < 12; ++j)
        phi.push_back(j * std::numbers::pi / 6.0);
    voluna_test::write_cylinder_prbmsh(
        path, kRadii, phi, {0.0, 0.5, 1.0},
        [](int i, int j, int) {
            return i < 2 ? kRotor : i < 4 ? kGap : i == 4 && 4 * j < 12 ? 3 : 1;
        },
        [](int, int, int, int) { return 0; }, {},
        [theta](int i) { return i <= 2   ? theta
                                : i == 3 ? theta / 2.0
                                         : 0.0; });
}

// The same cylinder with two copper bars in the rotor (r 0.25 to 0.5, phi
// 0 to 30 and 180 to 210 degrees at rest, the whole height), their end caps
// panels 7, 8 and 9, 10 of the end walls.
void write_coil_rotor(const std::string& path, double theta)
{
    std::vector<double> phi;
    for (int j = 0; j < 12; ++j)
        phi.push_back(j * std::numbers::pi / 6.0);
    const auto bar = [](int i, int j) { return i != 1 ? 0 : j == 0 ? 5 : j == 6 ? 6 : 0; };
    voluna_test::write_cylinder_prbmsh(
        path, kRadii, phi, {0.0, 0.5, 1.0},
        [bar](int i, int j, int) {
            if (const int b = bar(i, j))
                return b;
            return i < 2 ? kRotor : i < 4 ? kGap : i == 4 && 4 * j < 12 ? 3 : 1;
        },
        [](int, int, int, int) { return 0; }, {},
        [theta](int i) { return i <= 2   ? theta
                                : i == 3 ? theta / 2.0
                                         : 0.0; },
        [bar](int i, int j, int top) {
            const int b = bar(i, j);
            return b == 5 ? 7 + top : b == 6 ? 9 + top : 0;
        });
}

// I up the first bar and down the second, the caps in the magnetic wall;
// remeshed steps of `steps` 5 degrees, no motion with `steps` 0.
std::string coil_problem_json(int steps, double current)
{
    std::string walls, sources;
    for (int panel : {1, 2, 3, 7, 8, 9, 10})
        walls += std::string(panel > 1 ? ", " : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
                 R"(, "name": "wall", "v_type": "scalar const", "value": 0.0}})";
    const int panels[4] = {7, 8, 9, 10};
    for (int k = 0; k < 4; ++k) {
        const double value = (k == 0 || k == 3) ? current : -current;
        sources += std::string(k ? ", " : "") + R"({"Current": {"name": "bar", "value": )" +
                   std::to_string(value) +
                   R"(, "v_type": "scalar const", "geo_type": "p", "geo_id": )" +
                   std::to_string(panels[k]) + R"(, "dom_id": )" + std::to_string(k < 2 ? 5 : 6) +
                   R"(, "num_turns": 1}})";
    }
    return R"({"title": "coil rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 6, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 5, "name": "up", "materialID": 3, "is_force": false, "is_eddycurrent": false},
    {"id": 6, "name": "down", "materialID": 3, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 3, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 20.0},
                                   {"name": "copper", "id": 3, "mu_r": 1.0, "sigma": 5.8e7}]},
  "Motion": {"num": )" +
           std::string(steps ? "1" : "0") +
           R"(, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 3, "mov_domains": [2, 5, 6],
    "type": "rotation", "steps_motion": )" +
           std::to_string(steps) + R"(, "remesh": )" + (steps ? "true" : "false") + R"(,
    "rotation": {"rotation_angle": 5, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 7, "items": [)" +
           walls + R"(]},
    "Source": {"num": 4, "items": [)" +
           sources + "]}}}";
}

std::string problem_json(double magnet_angle, const char* motion_type, bool motion = true,
                         bool remesh = false, int steps = 0, bool force = false)
{
    const double mx = kMagnetisation * std::cos(magnet_angle),
                 my = kMagnetisation * std::sin(magnet_angle);
    return R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 4, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": )" +
           std::string(force ? "true" : "false") + R"(, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 4, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 20.0}]},
  "Motion": {"num": )" +
           std::string(motion ? "1" : "0") +
           R"(, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 1, "mov_domains": [2],
    "type": ")" +
           std::string(motion_type) + R"(", "steps_motion": )" + std::to_string(steps) + R"(,
    "remesh": )" +
           (remesh ? "true" : "false") + R"(,
    "rotation": {"rotation_angle": 5, "direction": [0, 0, 1], "ref_point": [0, 0, 0]},
    "translation": {"speed": 0.01, "direction": [1, 0, 0]}}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [)" +
           std::to_string(mx) + ", " + std::to_string(my) +
           R"(, 0], "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
}

std::string quietly(const std::function<void()>& f)
{
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// The rotor problem read at rest, with the band stand-in installed.
struct RemeshedRotor {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    voluna_test::BandRemeshSeam seam{write_rotor, folder.path().string(), kGap};
    std::string printed;

    explicit RemeshedRotor(const char* motion_type = "rotation", bool remesh = false, int steps = 0,
                           bool force = false)
    {
        write_rotor(base + ".prbmsh", 0.0);
        std::ofstream(base + ".json") << problem_json(0.0, motion_type, true, remesh, steps, force);
        testing::internal::CaptureStdout();
        sys.initiation_sys(base.c_str());
        fem3d_Parser parser;
        parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        printed = testing::internal::GetCapturedStdout();
        voluna_mesh::install_remesh_seam(&seam);
    }
    ~RemeshedRotor() { voluna_mesh::install_remesh_seam(nullptr); }
    int solve()
    {
        fem3d_MagnetoStatic ms;
        printed += quietly([&] { status = ms.fem3d_magnetostatic(&sys, &mesh); });
        return status;
    }
    int status = -1;
    RemeshedRotor(const RemeshedRotor&) = delete;
    RemeshedRotor& operator=(const RemeshedRotor&) = delete;
};

// The cylinder built at theta, read alone.
struct FixedRotor {
    ombrelix_test::TempFolder folder;
    Fem3d_Mesh mesh;
    explicit FixedRotor(double theta)
    {
        const std::string path = (folder.path() / "fixed.prbmsh").string();
        write_rotor(path, theta);
        std::FILE* f = std::fopen(path.c_str(), "r");
        fem3d_Parser parser(nullptr, &mesh);
        testing::internal::CaptureStdout();
        parser.read_prbmsh(f, false);
        testing::internal::GetCapturedStdout();
        std::fclose(f);
        mesh.scale_mesh(); // the file's millimetres, as the problem reader takes them
    }
};

double signed_volume(const fem3d_Element* el)
{
    const fem3d_Point* const* v = el->vertices;
    const double a[3] = {v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z};
    const double b[3] = {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z};
    const double c[3] = {v[3]->x - v[0]->x, v[3]->y - v[0]->y, v[3]->z - v[0]->z};
    return (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
            a[2] * (b[0] * c[1] - b[1] * c[0])) /
           6.0;
}

// Each element as its sorted vertex coordinates (in units of 1e-17 m), sorted.
std::vector<std::array<long long, 12>> element_shapes(const Fem3d_Mesh& mesh);

// Meshes of the same elements: the vertex coordinates of their sorted
// elements agree to 1e-17 m (the mesh spans 2e-3 m).
bool same_elements(const Fem3d_Mesh& a, const Fem3d_Mesh& b)
{
    const auto x = element_shapes(a), y = element_shapes(b);
    if (x.size() != y.size())
        return false;
    long long worst = 0;
    for (std::size_t k = 0; k < x.size(); ++k)
        for (int c = 0; c < 12; ++c)
            worst = std::max(worst, std::llabs(x[k][c] - y[k][c]));
    return worst <= 1;
}

std::vector<std::array<long long, 12>> element_shapes(const Fem3d_Mesh& mesh)
{
    std::vector<std::array<long long, 12>> shapes;
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        std::vector<std::array<long long, 3>> v;
        for (int k = 0; k < 4; ++k)
            v.push_back({std::llround(el->vertices[k]->x * 1e17),
                         std::llround(el->vertices[k]->y * 1e17),
                         std::llround(el->vertices[k]->z * 1e17)});
        std::sort(v.begin(), v.end());
        std::array<long long, 12> s{};
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c)
                s[3 * k + c] = v[k][c];
        shapes.push_back(s);
    }
    std::sort(shapes.begin(), shapes.end());
    return shapes;
}

// The lists as pointer sequences.
struct Snapshot {
    std::vector<const void*> points, edges, facets, elements;
    std::vector<const void*> element_entities; // every element's vertices, edges, facets
    bool operator==(const Snapshot&) const = default;
};

template <class Node> std::vector<const void*> chain(const Node* head)
{
    std::vector<const void*> v;
    for (const Node* q = head; q; q = q->next)
        v.push_back(q);
    return v;
}

Snapshot snapshot(const Fem3d_Mesh& mesh)
{
    Snapshot s{chain(mesh.points->head),
               chain(mesh.edges->head),
               chain(mesh.facets->head),
               chain(mesh.elements->head),
               {}};
    for (const fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        s.element_entities.insert(s.element_entities.end(), el->vertices,
                                  el->vertices + el->n_vertices);
        s.element_entities.insert(s.element_entities.end(), el->edges, el->edges + el->n_edges);
        s.element_entities.insert(s.element_entities.end(), el->facets, el->facets + el->n_facets);
    }
    return s;
}

// Every reference of the elements, facets and edges lies in the lists; the
// lists' counts and tails agree with their chains, ids are 0 .. count - 1
// for the fixed part and unique; every element is positively oriented and
// its edges and facets join its own vertices (the vertex order may turn
// an element's sign: the solvers use |det|).
void expect_consistent(const Fem3d_Mesh& mesh)
{
    const auto p = chain(mesh.points->head), e = chain(mesh.edges->head),
               f = chain(mesh.facets->head), el = chain(mesh.elements->head);
    ASSERT_EQ(static_cast<int>(p.size()), mesh.points->count);
    ASSERT_EQ(static_cast<int>(e.size()), mesh.edges->count);
    ASSERT_EQ(static_cast<int>(f.size()), mesh.facets->count);
    ASSERT_EQ(static_cast<int>(el.size()), mesh.elements->count);
    EXPECT_EQ(p.back(), mesh.points->tail);
    EXPECT_EQ(e.back(), mesh.edges->tail);
    EXPECT_EQ(f.back(), mesh.facets->tail);
    EXPECT_EQ(el.back(), mesh.elements->tail);
    const std::set<const void*> points(p.begin(), p.end()), edges(e.begin(), e.end()),
        facets(f.begin(), f.end());
    std::set<int> ids;
    for (const fem3d_Point* q = mesh.points->head; q; q = q->next)
        ASSERT_TRUE(ids.insert(q->id).second) << "point id " << q->id;
    ids.clear();
    for (const fem3d_Edge* q = mesh.edges->head; q; q = q->next) {
        ASSERT_TRUE(ids.insert(q->id).second) << "edge id " << q->id;
        ASSERT_TRUE(points.count(q->p[0]) && points.count(q->p[1])) << "edge " << q->id;
    }
    ids.clear();
    for (const fem3d_Facet* q = mesh.facets->head; q; q = q->next) {
        ASSERT_TRUE(ids.insert(q->id).second) << "facet id " << q->id;
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(points.count(q->points[k])) << "facet " << q->id;
            ASSERT_TRUE(edges.count(q->edges[k])) << "facet " << q->id;
        }
    }
    ids.clear();
    for (const fem3d_Element* q = mesh.elements->head; q; q = q->next) {
        ASSERT_TRUE(ids.insert(q->id).second) << "element id " << q->id;
        EXPECT_GT(std::fabs(signed_volume(q)), 1e-13)
            << "element " << q->id; // cells of about 5e-12
        const std::set<const fem3d_Point*> own(q->vertices, q->vertices + 4);
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(points.count(q->vertices[k])) << "element " << q->id;
        for (int k = 0; k < 6; ++k) {
            ASSERT_TRUE(edges.count(q->edges[k])) << "element " << q->id;
            EXPECT_TRUE(own.count(q->edges[k]->p[0]) && own.count(q->edges[k]->p[1]))
                << "element " << q->id;
        }
        for (int k = 0; k < 4; ++k) {
            ASSERT_TRUE(facets.count(q->facets[k])) << "element " << q->id;
            for (int m = 0; m < 3; ++m)
                EXPECT_TRUE(own.count(q->facets[k]->points[m])) << "element " << q->id;
            EXPECT_TRUE(q->facets[k]->elem[0] == q || q->facets[k]->elem[1] == q)
                << "element " << q->id;
        }
    }
    EXPECT_EQ(*ids.rbegin(), mesh.elements->count - 1);
}

} // namespace

TEST(RemeshDriver, EveryStepIsTheMeshBuiltAtTheTurnedAngleAndTheRestoreGivesTheFirstBack)
{
    RemeshedRotor rotor;
    Fem3d_Mesh& mesh = rotor.mesh;
    std::vector<std::array<double, 3>> rest;
    quietly([&] { mesh.prepare_remesh(&rotor.sys, kGap, {kRotor}); });
    ASSERT_EQ(mesh.part_meshes.size(), 2u);
    expect_consistent(mesh);
    // The gap's closure ends every list; the views split the lists there.
    const Fem3d_Mesh& fixed = *mesh.part_meshes[0];
    const Fem3d_Mesh& first = *mesh.part_meshes[1];
    EXPECT_EQ(mesh.part_first_point, fixed.points->count);
    EXPECT_EQ(mesh.part_first_edge, fixed.edges->count);
    EXPECT_EQ(mesh.part_first_facet, fixed.facets->count);
    EXPECT_EQ(fixed.points->count + first.points->count, mesh.points->count);
    EXPECT_EQ(fixed.elements->count + first.elements->count, mesh.elements->count);
    for (const fem3d_Element* el = first.elements->head; el; el = el->next)
        EXPECT_EQ(el->domain_id, kGap);
    int moving = 0;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next) {
        rest.push_back({p->x, p->y, p->z});
        moving += p->in_moving_part;
        // the rotor's points off the gap, not those on r = 0.5
        if (p->in_moving_part) {
            EXPECT_LT(std::hypot(p->x, p->y), 0.5 - 1e-9);
        }
    }
    EXPECT_EQ(moving, 3 * (1 + 12));
    const Snapshot prepared = snapshot(mesh);

    // The first part spliced in again right away: the same mesh.
    mesh.replace_part_mesh(mesh.part_meshes[1], kGap);
    EXPECT_TRUE(snapshot(mesh) == prepared);

    const double centre[3] = {0.0, 0.0, 0.0};
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        quietly([&] { mesh.try_remesh_rotation(&rotor.sys, kGap, {kRotor}, kStep, step); });
        ASSERT_EQ(mesh.part_meshes.size(), static_cast<std::size_t>(2 + step));
        expect_consistent(mesh);
        const FixedRotor built(step * kStep);
        EXPECT_EQ(mesh.points->count, built.mesh.points->count);
        EXPECT_EQ(mesh.edges->count, built.mesh.edges->count);
        EXPECT_EQ(mesh.facets->count, built.mesh.facets->count);
        EXPECT_EQ(mesh.elements->count, built.mesh.elements->count);
        EXPECT_TRUE(same_elements(mesh, built.mesh));
        // The part is numbered on from the fixed part: ids in list order.
        int id = 0;
        for (const fem3d_Point* p = mesh.points->head; p; p = p->next)
            ASSERT_EQ(p->id, id++);
        id = 0;
        for (const fem3d_Edge* e = mesh.edges->head; e; e = e->next)
            ASSERT_EQ(e->id, id++);
        id = 0;
        for (const fem3d_Facet* f = mesh.facets->head; f; f = f->next)
            ASSERT_EQ(f->id, id++);
        // The magnet turned with the rotor.
        const fem_Source* magnet = rotor.sys.source_list->sources.front();
        EXPECT_NEAR(magnet->value(0), kMagnetisation * std::cos(step * kStep), 1e-6);
        EXPECT_NEAR(magnet->value(1), kMagnetisation * std::sin(step * kStep), 1e-6);
    }
    const std::string file =
        (std::filesystem::path(rotor.sys.project_folder) / "part_mesh_3.prbmsh").string();
    EXPECT_NE(std::find(rotor.seam.calls.begin(), rotor.seam.calls.end(), "remesh 5 " + file),
              rotor.seam.calls.end());

    // Back by the summed angle with the first part: pointer for pointer.
    fem3d_Point c;
    c.set_coor(centre[0], centre[1], centre[2]);
    double axis[3] = {0.0, 0.0, 1.0};
    mesh.restore_mesh_rotate(kGap, -3 * kStep, &c, axis, 1);
    mesh.recover_unimesh(&rotor.sys, 0, 1);
    EXPECT_EQ(rotor.seam.dropped, 1);
    EXPECT_TRUE(snapshot(mesh) == prepared);
    std::size_t k = 0;
    for (const fem3d_Point* p = mesh.points->head; p; p = p->next, ++k) {
        ASSERT_NEAR(p->x, rest[k][0], 1e-12);
        ASSERT_NEAR(p->y, rest[k][1], 1e-12);
    }
    const fem_Source* magnet = rotor.sys.source_list->sources.front();
    EXPECT_NEAR(magnet->value(0), kMagnetisation, 1e-6);
    EXPECT_NEAR(magnet->value(1), 0.0, 1e-6);
    EXPECT_THROW(mesh.restore_mesh_rotate(kGap, 0.0, &c, axis, 5), std::out_of_range);
    EXPECT_THROW(mesh.restore_mesh_rotate(kGap, 0.0, &c, axis, 0), yException3D);
}

// A part whose boundary ids differ from the fixed part's has no point for
// the fixed elements: refused naming it, the mesh as it was (the lists still
// end with the previous part), and the next good step works.
TEST(RemeshDriver, APartThatDoesNotMatchTheFixedPartIsRefusedWithTheMeshUnchanged)
{
    RemeshedRotor rotor;
    Fem3d_Mesh& mesh = rotor.mesh;
    quietly([&] {
        mesh.prepare_remesh(&rotor.sys, kGap, {kRotor});
        mesh.try_remesh_rotation(&rotor.sys, kGap, {kRotor}, kStep, 1);
    });
    const Snapshot before = snapshot(mesh);
    rotor.seam.shift_ids = 1000;
    try {
        quietly([&] { mesh.try_remesh_rotation(&rotor.sys, kGap, {kRotor}, 0.0, 2); });
        ADD_FAILURE() << "no refusal";
    } catch (const yException3D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 25);
        EXPECT_NE(e.message.find("the part has no point"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(snapshot(mesh) == before);
    expect_consistent(mesh);
    quietly([&] { mesh.try_remesh_rotation(&rotor.sys, kGap, {kRotor}, kStep, 3); });
    expect_consistent(mesh);
    EXPECT_TRUE(same_elements(mesh, FixedRotor(2 * kStep).mesh));
}

// Calls that do nothing or read nothing, and the stored parts' files.
TEST(RemeshDriver, OtherMotionsCountsAndMissingPartFiles)
{
    {
        // A translation motion: the rotation step does nothing.
        RemeshedRotor rotor("translation");
        Fem3d_Mesh& mesh = rotor.mesh;
        quietly([&] { mesh.prepare_remesh(&rotor.sys, kGap, {kRotor}); });
        const Snapshot prepared = snapshot(mesh);
        mesh.try_remesh_rotation(&rotor.sys, kGap, {kRotor}, kStep, 1);
        EXPECT_TRUE(snapshot(mesh) == prepared);
        EXPECT_EQ(rotor.seam.remeshes, 0);
        EXPECT_EQ(mesh.part_meshes.size(), 2u);
    }
    RemeshedRotor rotor;
    Fem3d_Mesh& mesh = rotor.mesh;
    // count 1: prepared, no file read.
    std::string printed;
    int status = -1;
    printed = quietly([&] { status = mesh.restore_part_meshes(&rotor.sys, 1, kGap, {kRotor}); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(mesh.part_meshes.size(), 2u);
    EXPECT_EQ(printed.find("file_prbmsh_name"), std::string::npos);
    // No stored parts: 1, and nothing read is kept.
    printed = quietly([&] { status = mesh.restore_part_meshes(&rotor.sys, 3, kGap, {kRotor}); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(mesh.part_meshes.size(), 2u);
    EXPECT_NE(printed.find("part_mesh_1.prbmsh"), std::string::npos);
    // A domain without elements cannot be remeshed.
    EXPECT_THROW(quietly([&] { mesh.prepare_remesh(&rotor.sys, 9, {kRotor}); }), yException3D);
}

namespace {

// The rotor at theta solved on the mesh built there, without a motion (with
// a motion of no steps for the torque's axis).
struct StaticRotor {
    ombrelix_test::TempFolder folder;
    std::string base = (folder.path() / "Kor").string();
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    std::string printed;
    explicit StaticRotor(double theta, bool force = false)
    {
        write_rotor(base + ".prbmsh", theta);
        std::ofstream(base + ".json") << problem_json(theta, "rotation", force, false, 0, force);
        printed = quietly([&] {
            sys.initiation_sys(base.c_str());
            fem3d_Parser parser;
            parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
            fem3d_MagnetoStatic ms;
            EXPECT_EQ(ms.fem3d_magnetostatic(&sys, &mesh), 0);
        });
    }
};

// B of the outer ring's elements (r > 0.875, whose edges no remesh
// touches) from a record's edge values, by the element's centroid.
std::map<std::array<long long, 3>, std::array<double, 3>> outer_field(const Fem3d_Mesh& mesh,
                                                                      const fem3d_Solution* record)
{
    std::map<std::array<long long, 3>, std::array<double, 3>> b;
    for (fem3d_Element* el = mesh.elements->head; el; el = el->next) {
        double c[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            c[0] += el->vertices[k]->x / 4.0;
            c[1] += el->vertices[k]->y / 4.0;
            c[2] += el->vertices[k]->z / 4.0;
        }
        if (std::hypot(c[0], c[1]) < 0.875e-3)
            continue;
        std::array<double, 3> v{};
        el->tetra->curl_field(v.data(), 0.0, 0.0, 0.0, record->edge, nullptr);
        b[{std::llround(c[0] * 1e12), std::llround(c[1] * 1e12), std::llround(c[2] * 1e12)}] = v;
    }
    return b;
}

double largest_difference(const std::map<std::array<long long, 3>, std::array<double, 3>>& a,
                          const std::map<std::array<long long, 3>, std::array<double, 3>>& b,
                          double* scale)
{
    double worst = 0.0;
    *scale = 0.0;
    for (const auto& [at, v] : a) {
        const auto it = b.find(at);
        if (it == b.end())
            return HUGE_VAL;
        for (int k = 0; k < 3; ++k) {
            worst = std::max(worst, std::fabs(v[k] - it->second[k]));
            *scale = std::max(*scale, std::fabs(v[k]));
        }
    }
    return a.size() == b.size() ? worst : HUGE_VAL;
}

} // namespace

// Three remeshed 5-degree steps of the magnetostatic solve: every
// position's field equals the static solve of the rotor built at that
// angle (1e-8 of the largest), the positions differ, and the first mesh and
// the magnet are back afterwards.
TEST(RemeshDriver, EveryRemeshedPositionIsTheStaticSolveOfTheRotorBuiltThere)
{
    RemeshedRotor rotor("rotation", true, 3);
    ASSERT_EQ(rotor.solve(), 0) << rotor.printed;
    EXPECT_NE(rotor.printed.find("Solve for movement step: 3\n"), std::string::npos);
    std::vector<const fem3d_Solution*> records;
    for (const fem3d_Solution* r = rotor.sys.solution_list->head; r; r = r->next)
        records.push_back(r);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(rotor.seam.remeshes, 3);
    EXPECT_EQ(rotor.seam.dropped, 1);
    for (int position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        const StaticRotor fixed(position * kStep);
        double scale = 0.0;
        const double worst =
            largest_difference(outer_field(fixed.mesh, fixed.sys.solution_list->head),
                               outer_field(rotor.mesh, records[position]), &scale);
        EXPECT_GT(scale, 1e-4);
        EXPECT_LT(worst, 1e-8 * scale);
    }
    double scale = 0.0;
    EXPECT_GT(largest_difference(outer_field(rotor.mesh, records[0]),
                                 outer_field(rotor.mesh, records[3]), &scale),
              1e-3 * scale);
    const fem_Source* magnet = rotor.sys.source_list->sources.front();
    EXPECT_NEAR(magnet->value(0), kMagnetisation, 1e-6);
    EXPECT_NEAR(magnet->value(1), 0.0, 1e-6);
    EXPECT_TRUE(same_elements(rotor.mesh, FixedRotor(0.0).mesh));
}

namespace {

// The torques the solve printed, in order.
std::vector<double> torques(const std::string& printed)
{
    std::vector<double> t;
    for (std::size_t at = printed.find(" torque = "); at != std::string::npos;
         at = printed.find(" torque = ", at + 1))
        t.push_back(std::stod(printed.substr(at + 10)));
    return t;
}

} // namespace

// The rotor as a force domain: the virtual-work torque of every remeshed
// position equals that of the static solve of the rotor built there (its
// layer is the remeshed gap), and it changes with the position.
TEST(RemeshDriver, TheTorqueOfEveryRemeshedPositionIsTheStaticOne)
{
    RemeshedRotor rotor("rotation", true, 2, true);
    ASSERT_EQ(rotor.solve(), 0) << rotor.printed;
    const std::vector<double> swept = torques(rotor.printed);
    ASSERT_EQ(swept.size(), 3u) << rotor.printed;
    for (int position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        const StaticRotor fixed(position * kStep, true);
        const std::vector<double> t = torques(fixed.printed);
        ASSERT_EQ(t.size(), 1u);
        EXPECT_GT(std::fabs(t[0]), 0.0);
        EXPECT_NEAR(swept[position], t[0], 1e-6 * std::fabs(t[0]));
    }
    EXPECT_GT(std::fabs(swept[2] - swept[0]), 1e-3 * std::fabs(swept[0]));
}

// Coils on the rotor: their current is solved again on every remeshed
// mesh (the new air's edges carry none before), so every position's field
// is the static solve's of the rotor built at that angle (1e-8), and the
// field turns with the coils; so is each position a host drives.
TEST(RemeshDriver, CoilsOnTheRotorAreSolvedAgainOnEveryRemeshedMesh)
{
    constexpr double kCurrent = 50.0;
    using Field = std::map<std::array<long long, 3>, std::array<double, 3>>;
    const auto read = [](const std::string& base, Fem3d_Sys& sys, Fem3d_Mesh& mesh) {
        quietly([&] {
            sys.initiation_sys(base.c_str());
            fem3d_Parser parser;
            parser.get_input_data(nullptr, &sys, &mesh, nullptr, -1);
        });
    };
    std::vector<Field> expected;
    for (int position = 0; position < 3; ++position) {
        ombrelix_test::TempFolder still;
        const std::string at = (still.path() / "Kor").string();
        write_coil_rotor(at + ".prbmsh", position * kStep);
        std::ofstream(at + ".json") << coil_problem_json(0, kCurrent);
        Fem3d_Sys sys{0};
        Fem3d_Mesh mesh;
        read(at, sys, mesh);
        int status = -1;
        const std::string out = quietly([&] {
            fem3d_MagnetoStatic ms;
            status = ms.fem3d_magnetostatic(&sys, &mesh);
        });
        ASSERT_EQ(status, 0) << out;
        expected.push_back(outer_field(mesh, sys.solution_list->head));
    }
    const auto expect_positions = [&](const Fem3d_Mesh& mesh, const Fem3d_Sys& sys) {
        std::vector<const fem3d_Solution*> records;
        for (const fem3d_Solution* r = sys.solution_list->head; r; r = r->next)
            records.push_back(r);
        ASSERT_EQ(records.size(), 3u);
        for (int position = 0; position < 3; ++position) {
            SCOPED_TRACE(position);
            double scale = 0.0;
            const double worst = largest_difference(expected[position],
                                                    outer_field(mesh, records[position]), &scale);
            EXPECT_GT(scale, 1e-6);
            EXPECT_LT(worst, 1e-8 * scale);
        }
    };
    double scale = 0.0;
    EXPECT_GT(largest_difference(expected[0], expected[2], &scale), 1e-3 * scale);

    for (const bool host : {false, true}) {
        SCOPED_TRACE(host ? "host-driven" : "sequence");
        ombrelix_test::TempFolder folder;
        const std::string base = (folder.path() / "Kor").string();
        write_coil_rotor(base + ".prbmsh", 0.0);
        std::ofstream(base + ".json") << coil_problem_json(2, kCurrent);
        Fem3d_Sys sys{0};
        Fem3d_Mesh mesh;
        read(base, sys, mesh);
        voluna_test::BandRemeshSeam seam{write_coil_rotor, folder.path().string(), kGap};
        voluna_mesh::install_remesh_seam(&seam);
        struct Uninstall {
            ~Uninstall() { voluna_mesh::install_remesh_seam(nullptr); }
        } uninstall;
        int status = -1;
        fem3d_MagnetoStatic ms;
        const std::string printed = quietly([&] {
            if (!host) {
                status = ms.fem3d_magnetostatic(&sys, &mesh);
                return;
            }
            status = ms.solve_motion_remesh_init(&sys, &mesh);
            for (int step = 1; step <= 2 && status == 0; ++step) {
                mesh.try_remesh_rotation(&sys, kGap, {kRotor, 5, 6}, kStep, step);
                status = ms.solve_motion_remesh_step(step);
            }
        });
        ASSERT_EQ(status, 0) << printed;
        EXPECT_EQ(seam.remeshes, 2);
        expect_positions(mesh, sys);
        if (host) {
            EXPECT_EQ(ms.solve_motion_remesh_finalize(), 0);
        }
    }
}

// The host drives the positions: init solves position 0, the host turns
// and remeshes the rotor, step solves each new position (the static solve
// of the rotor built there), finalize puts the first mesh back; the codes
// of what cannot be driven.
TEST(RemeshDriver, AHostDrivesTheRemeshedPositionsOneCallEach)
{
    RemeshedRotor rotor("rotation", true, 2);
    fem3d_MagnetoStatic ms;
    int status = -1;
    rotor.printed +=
        quietly([&] { status = ms.solve_motion_remesh_init(&rotor.sys, &rotor.mesh); });
    ASSERT_EQ(status, 0) << rotor.printed;
    for (int step = 1; step <= 2; ++step) {
        rotor.printed += quietly([&] {
            rotor.mesh.try_remesh_rotation(&rotor.sys, kGap, {kRotor}, kStep, step);
            status = ms.solve_motion_remesh_step(step);
        });
        ASSERT_EQ(status, 0) << rotor.printed;
    }
    std::vector<const fem3d_Solution*> records;
    for (const fem3d_Solution* r = rotor.sys.solution_list->head; r; r = r->next)
        records.push_back(r);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2]->id, 2);
    EXPECT_EQ(ms.solve_motion_remesh_finalize(), 0);
    EXPECT_EQ(rotor.seam.dropped, 1);
    EXPECT_EQ(ms.solve_motion_remesh_step(3), 1);
    EXPECT_EQ(ms.solve_motion_remesh_finalize(), 1);
    for (int position : {1, 2}) {
        SCOPED_TRACE(position);
        const StaticRotor fixed(position * kStep);
        double scale = 0.0;
        const double worst =
            largest_difference(outer_field(fixed.mesh, fixed.sys.solution_list->head),
                               outer_field(rotor.mesh, records[position]), &scale);
        EXPECT_LT(worst, 1e-8 * scale);
    }

    // No remeshing first motion: 2, nothing prepared.
    RemeshedRotor plain("rotation", false, 2);
    fem3d_MagnetoStatic other;
    quietly([&] { status = other.solve_motion_remesh_init(&plain.sys, &plain.mesh); });
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(plain.mesh.part_meshes.empty());
    EXPECT_EQ(other.solve_motion_remesh_step(1), 1);
}

namespace {

struct RemeshedSweep {
    int status = -1;
    // Every position's field in the outer ring (which no remesh touches).
    std::vector<std::map<std::array<long long, 3>, std::array<double, 3>>> fields;
    std::string out;
};

} // namespace

// Under mpirun each remeshed position's solve is assembled by every rank
// for its own tetrahedra, packed from the position's own mesh (the spliced
// gap's new entities among them): the magnetised rotor's three 5-degree
// steps, and as a force domain. Every position's field agrees with rank 0
// assembling alone to 1e-10 of its largest value, and so do the torques.
TEST(DistributedSolves, RemeshedPositionsOfEveryRankGiveRankZerosAnswer)
{
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "a force domain" : "the field");
        const auto sweep = [force] {
            RemeshedRotor rotor("rotation", true, 3, force);
            RemeshedSweep r;
            r.status = rotor.solve();
            r.out = rotor.printed;
            for (const fem3d_Solution* record = rotor.sys.solution_list->head; record;
                 record = record->next)
                r.fields.push_back(outer_field(rotor.mesh, record));
            return r;
        };
        RemeshedSweep spread, alone;
        if (!test_support::both_roads(1, sweep, spread, alone))
            continue;
        // No ASSERT in the loop: every rank takes every case's roads.
        test_support::expect_both_ran(spread, alone);
        if (spread.fields.size() != 4u || alone.fields.size() != 4u) {
            ADD_FAILURE() << "positions: " << spread.fields.size() << " and "
                          << alone.fields.size();
            continue;
        }
        for (std::size_t k = 0; k < alone.fields.size(); ++k) {
            double scale = 0.0;
            const double worst = largest_difference(alone.fields[k], spread.fields[k], &scale);
            EXPECT_GT(scale, 1e-4);
            EXPECT_LE(worst, 1e-10 * scale) << "position " << k;
        }
        const std::vector<double> t = torques(spread.out), u = torques(alone.out);
        EXPECT_EQ(t.size(), force ? 4u : 0u);
        EXPECT_EQ(u.size(), t.size());
        for (std::size_t k = 0; k < t.size() && k < u.size(); ++k)
            EXPECT_NEAR(t[k], u[k], 1e-6 * std::fabs(u[k])) << "position " << k;
    }
}
