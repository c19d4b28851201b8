// Remeshing of moving parts, mesh side: the geometry library is replaced by
// a stand-in that hands over a copy of the remesh domain's part as the new
// part mesh (and writes it as the part file), so that the steps, the
// restore and the reading back of stored parts can be checked against the
// mesh as prepared. Without a stand-in every road refuses, naming the
// geometry library. The remeshing sweep's steps assembled by every rank
// for its own triangles give rank 0's answer (run under mpirun by CTest).
#include "support/mesh_fixtures.h"
#include "support/ms_problem_files.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"
#include "support/saturable_slab.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_DistributedSystem.h"
#include "fem_MpiTeam.h"
#include "mesh/detail/geometry_seam.h"
#include "model_units.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include "both_roads.h"
#include "occurrences.h"
#include "relative_difference.h"
#include "replace_once.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace mesh_fixtures;

namespace {

constexpr int kMoving = 1; // rows 0 and 1 of the rectangle
constexpr int kGap = 2;    // rows 2 and 3: the remeshed domain (face 3)

// The tail of the mesh from the part's first ids: what the geometry
// library would remesh.
struct Tail {
    int first_point, first_edge, first_triangle;
};

Tail tail_of(const Fem2d_Mesh& mesh)
{
    const Fem2d_Mesh& part = *mesh.part_meshes.front();
    return {mesh.part_first_point, mesh.part_first_edge, part.triangles->head->id};
}

class StandIn : public planix_mesh::GeometrySeam {
public:
    Fem2d_Mesh* mesh = nullptr;
    std::vector<std::string> remesh_paths;
    std::vector<std::tuple<std::vector<int>, double, double>> moves;
    std::vector<double> file_scales; // of every call that writes files
    int dropped = 0;

    bool mesh_from_current_model(Fem2d_Mesh&, geo2d_Model*, double*) override { return false; }
    bool reassemble_face_last(Fem2d_Mesh& m, int tag, const std::string&, double file_scale,
                              bool) override
    {
        mesh = &m; // the fixture's mesh is ordered with the gap last
        file_scales.push_back(file_scale);
        return tag == kGap + 1;
    }
    void translate_faces(const std::vector<int>& tags, double dx, double dy) override
    {
        moves.emplace_back(tags, dx, dy);
    }
    bool remesh_face(int tag, const std::string& path, double file_scale) override
    {
        if (tag != kGap + 1)
            return false;
        remesh_paths.push_back(path);
        file_scales.push_back(file_scale);
        write_part(path, file_scale);
        write_part(path + ".unv", file_scale);
        return true;
    }
    // A copy of the current tail with the same ids.
    Fem2d_Mesh* convert_current_mesh() override
    {
        const Tail cut = tail_of(*mesh);
        auto* part = new Fem2d_Mesh();
        part->points = new fem2d_PointList();
        part->edges = new fem2d_EdgeList();
        part->triangles = new fem2d_TriangleList();
        std::map<const void*, void*> copy;
        for (fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->id >= cut.first_point) {
                auto* q = new fem2d_Point(p->id, p->x, p->y);
                append(*part->points, q);
                copy[p] = q;
            }
        const auto point = [&](fem2d_Point* p) {
            return copy.count(p) ? static_cast<fem2d_Point*>(copy[p]) : p;
        };
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next)
            if (e->id >= cut.first_edge) {
                auto* f = new fem2d_Edge();
                f->id = e->id;
                f->reference = e->reference;
                f->set_point(0, point(e->p1));
                f->set_point(1, point(e->p2));
                append(*part->edges, f);
                copy[e] = f;
            }
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->id >= cut.first_triangle) {
                auto* u = new fem2d_Triangle();
                u->id = t->id;
                u->domain_index = t->domain_index;
                for (int k = 0; k < 3; ++k) {
                    u->points[k] = point(t->points[k]);
                    u->edges[k] = copy.count(t->edges[k])
                                      ? static_cast<fem2d_Edge*>(copy[t->edges[k]])
                                      : t->edges[k];
                }
                append(*part->triangles, u);
            }
        part->rebuild_neighbour_edges();
        return part;
    }
    void drop_working_mesh() override { ++dropped; }
    bool holds_model() override { return true; }

private:
    template <class List, class Node> static void append(List& list, Node* n)
    {
        if (list.tail)
            list.tail->next = n;
        else
            list.head = n;
        list.tail = n;
        ++list.count;
    }
    // The gap's triangles as a part file, numbered from 0, its coordinates
    // times scale.
    void write_part(const std::string& path, double scale) const
    {
        const Tail cut = tail_of(*mesh);
        ms_files::Mesh file;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->id >= cut.first_point)
                file.nodes.push_back({p->x * scale, p->y * scale});
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->domain_index == kGap)
                file.triangles.push_back({t->points[0]->id - cut.first_point,
                                          t->points[1]->id - cut.first_point,
                                          t->points[2]->id - cut.first_point, kGap});
        ms_files::write_prbmsh(path, file);
    }
};

// Installs the stand-in for the test's lifetime.
struct Installed {
    explicit Installed(StandIn& s) { planix_mesh::install_geometry_seam(&s); }
    ~Installed() { planix_mesh::install_geometry_seam(nullptr); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

struct RemeshCase {
    ombrelix_test::TempFolder folder;
    Fem2d_Sys sys{2, "remesh"};
    std::unique_ptr<Fem2d_Mesh> mesh = make_rectangle(4, 4);

    RemeshCase()
    {
        sys.verbose = false;
        std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s", folder.path().c_str());
        int k = 0;
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next, ++k)
            t->domain_index = k < 16 ? kMoving : kGap;
        add_domains(*mesh, {DomainSpec(kMoving), DomainSpec(kGap)});
        bind_domains(*mesh);
    }
};

struct Counts {
    std::vector<std::tuple<int, double, double>> points;
    int n_points, n_edges, n_triangles;

    explicit Counts(const Fem2d_Mesh& m)
        : n_points(m.points->count), n_edges(m.edges->count), n_triangles(m.triangles->count)
    {
        for (const fem2d_Point* p = m.points->head; p; p = p->next)
            points.emplace_back(p->id, p->x, p->y);
    }
};

// The same counts and every point with its id where it was.
void expect_same_counts(const Counts& before, const Counts& after)
{
    EXPECT_EQ(after.n_points, before.n_points);
    EXPECT_EQ(after.n_edges, before.n_edges);
    EXPECT_EQ(after.n_triangles, before.n_triangles);
    ASSERT_EQ(after.points.size(), before.points.size());
    for (std::size_t i = 0; i < before.points.size(); ++i) {
        EXPECT_EQ(std::get<0>(after.points[i]), std::get<0>(before.points[i]));
        EXPECT_NEAR(std::get<1>(after.points[i]), std::get<1>(before.points[i]), 1e-15);
        EXPECT_NEAR(std::get<2>(after.points[i]), std::get<2>(before.points[i]), 1e-15);
    }
}

// Every triangle's corners and edges are entities of the lists, and each
// edge joins two of the triangle's corners.
void expect_consistent(const Fem2d_Mesh& m)
{
    std::set<const void*> live;
    for (const fem2d_Point* p = m.points->head; p; p = p->next)
        live.insert(p);
    for (const fem2d_Edge* e = m.edges->head; e; e = e->next)
        live.insert(e);
    for (const fem2d_Triangle* t = m.triangles->head; t; t = t->next)
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(live.count(t->points[k])) << "triangle " << t->id;
            EXPECT_TRUE(live.count(t->edges[k])) << "triangle " << t->id;
        }
}

} // namespace

TEST(MeshRemesh, StepsThenTheRestoreGiveEveryPointBack)
{
    RemeshCase c;
    StandIn standin;
    Installed installed(standin);
    c.mesh->prepare_remesh(&c.sys, kGap, {kMoving});
    ASSERT_EQ(c.mesh->part_meshes.size(), 1u);
    const Counts prepared(*c.mesh);
    // The moving part's points off the gap's border move.
    int inside = 0;
    for (const fem2d_Point* p = c.mesh->points->head; p; p = p->next)
        inside += p->inside_moving_part;
    EXPECT_EQ(inside, 10);

    constexpr double dx = 0.01;
    for (int step = 1; step <= 12; ++step) {
        c.mesh->try_remesh(&c.sys, kGap, {kMoving}, dx, 0.0, step);
        expect_consistent(*c.mesh);
        EXPECT_EQ(c.mesh->points->count, prepared.n_points);
        EXPECT_EQ(c.mesh->triangles->count, prepared.n_triangles);
    }
    ASSERT_EQ(c.mesh->part_meshes.size(), 13u);
    EXPECT_EQ(standin.moves.size(), 12u);
    EXPECT_EQ(std::get<0>(standin.moves.front()), std::vector<int>{kMoving + 1});
    ASSERT_EQ(standin.remesh_paths.size(), 12u);
    EXPECT_EQ(standin.remesh_paths.back(), (c.folder.path() / "part_mesh_12.prbmsh").string());
    EXPECT_TRUE(std::filesystem::exists(c.folder.path() / "part_mesh_12.prbmsh.unv"));
    // The moving part is 12 steps on.
    const fem2d_Point* corner = point_by_id(*c.mesh, 0);
    EXPECT_NEAR(corner->x, 12 * dx, 1e-15);

    c.mesh->restore_mesh(kGap, -12 * dx, 0.0, 0);
    expect_same_counts(prepared, Counts(*c.mesh));
    expect_consistent(*c.mesh);
    // A part that was never made is refused.
    EXPECT_THROW(c.mesh->restore_mesh(kGap, 0.0, 0.0, 13), yException2D);
    c.mesh->recover_unimesh(&c.sys, 0, 0);
    EXPECT_EQ(standin.dropped, 1);
}

TEST(MeshRemesh, StoredPartsAreReadBackUpToTheFirstMissingOne)
{
    RemeshCase c;
    StandIn standin;
    Installed installed(standin);
    c.mesh->prepare_remesh(&c.sys, kGap, {kMoving});
    c.mesh->try_remesh(&c.sys, kGap, {kMoving}, 0.01, 0.0, 1);
    c.mesh->try_remesh(&c.sys, kGap, {kMoving}, 0.01, 0.0, 2);
    c.mesh->restore_mesh(kGap, -0.02, 0.0, 0);

    // Parts 1 and 2 are on disk, part 3 is not.
    EXPECT_EQ(c.mesh->restore_part_meshes(&c.sys, 4, kGap, {kMoving}), 1);
    ASSERT_EQ(c.mesh->part_meshes.size(), 3u);
    const Tail cut = tail_of(*c.mesh);
    for (std::size_t i = 1; i < 3; ++i) {
        const Fem2d_Mesh& part = *c.mesh->part_meshes[i];
        EXPECT_EQ(part.triangles->count, 16);
        EXPECT_EQ(part.points->head->id, cut.first_point);
        EXPECT_EQ(part.triangles->head->id, cut.first_triangle);
    }
    EXPECT_EQ(c.mesh->restore_part_meshes(&c.sys, 3, kGap, {kMoving}), 0);
}

// The steps write their files in the unit the reader takes a mesh file in:
// millimetres, so times 1000 or 1e-3 for a model in metres or micrometres,
// which the reader scales; the unit itself in "mm" and under "mode" 2. The
// parts read back from them are the parts the steps made, point for point,
// in the model's unit.
TEST(MeshRemesh, PartFilesAreInTheMeshFilesUnitAndReadBackInTheModels)
{
    for (const test_support::ModelUnit& k : test_support::kModelUnits) {
        SCOPED_TRACE(k.name);
        RemeshCase c;
        c.mesh->unit = k.metres;
        c.mesh->scaled = k.scaled;
        StandIn standin;
        Installed installed(standin);
        c.mesh->prepare_remesh(&c.sys, kGap, {kMoving});
        std::vector<Counts> made;
        for (int step = 1; step <= 2; ++step) {
            c.mesh->try_remesh(&c.sys, kGap, {kMoving}, 0.01, 0.0, step);
            made.emplace_back(*c.mesh->part_meshes.back());
        }
        c.mesh->restore_mesh(kGap, -0.02, 0.0, 0);
        EXPECT_EQ(standin.file_scales, std::vector<double>(3, k.file_scale));

        testing::internal::CaptureStdout();
        const int read = c.mesh->restore_part_meshes(&c.sys, 3, kGap, {kMoving});
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 0);
        ASSERT_EQ(c.mesh->part_meshes.size(), 3u);
        for (std::size_t i = 1; i < 3; ++i) {
            SCOPED_TRACE(i);
            const Counts back(*c.mesh->part_meshes[i]);
            ASSERT_EQ(back.points.size(), made[i - 1].points.size());
            double gap = 0.0;
            for (std::size_t n = 0; n < back.points.size(); ++n) {
                const auto& [id, x, y] = made[i - 1].points[n];
                EXPECT_EQ(std::get<0>(back.points[n]), id);
                gap = std::max({gap, std::fabs(std::get<1>(back.points[n]) - x),
                                std::fabs(std::get<2>(back.points[n]) - y)});
            }
            EXPECT_LT(gap, 1e-14); // the files' 17 digits of the unit square
        }
    }
}

namespace {

// 4 x 6 cells of 1 mm, periodic in x: the moving strip (rows 0-1), the
// remeshed gap above it (rows 2-3) and fixed air (rows 4-5). The gap and
// the air follow the strip in the lists, as the stand-in needs.
std::string remesh_json()
{
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "strip moved by remeshing", "version": "v1.1", "Unit": "mm",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "strip", "materialID": 1, "is_force": true, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "strip", "type": "translation", "num_mov_domains": 1,
    "mov_domains": [1], "steps_motion": 3, "remesh": true,
    "translation": {"speed": 1e-4, "direction": [1, 0, 0]}}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 3, "items": [
      {"matching_boundary": {"name": "sides", "master": %d, "slave": %d, "sign": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "bottom", "v_type": "scalar const", "value": 0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "top", "v_type": "scalar const", "value": 0.001}}]}
  }
}
)",
                  ms_files::kLeft, ms_files::kRight, ms_files::kBottom, ms_files::kTop);
    return text;
}

// Answers the cancel query with true once it has been sent `at`.
class CancelAt : public progress_fixtures::Progress {
public:
    explicit CancelAt(std::string at_) : at(std::move(at_)) {}
    bool isCanceled() override { return !messages.empty() && messages.back() == at; }
    std::string at;
};

} // namespace

// A host cancel between two remeshed steps puts the moving part and the
// first part mesh back before the driver returns (and frees its matrix:
// the sanitizer build checks).
TEST(MeshRemesh, CancelledRemeshingMotionPutsTheMeshBack)
{
    StandIn standin;
    Installed installed(standin);
    ms_files::ReadProblem run(ms_files::rectangle(4, 6, 4.0, 6.0,
                                                  [](double, double y) {
                                                      return y < 2.0 ? kMoving : y < 4.0 ? kGap : 3;
                                                  }),
                              remesh_json());
    const Counts read(*run.mesh);
    std::vector<const fem2d_Triangle*> triangles_read;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next)
        triangles_read.push_back(t);
    progress_fixtures::NoContext context;
    CancelAt progress("Solving for the 2/4 moving step");
    run.sys->context = &context;
    run.sys->progress = &progress;
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    ms.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
    testing::internal::GetCapturedStdout();
    run.sys->context = nullptr;
    run.sys->progress = nullptr;

    // Steps 1 and 2 were remeshed; the cancel came before step 2's solve.
    EXPECT_EQ(standin.remesh_paths.size(), 2u);
    EXPECT_EQ(progress.messages.back(), "Solving for the 2/4 moving step");
    EXPECT_EQ(standin.dropped, 1);
    expect_same_counts(read, Counts(*run.mesh));
    expect_consistent(*run.mesh);
    // The triangles are the ones read, not the stand-in's copies.
    std::vector<const fem2d_Triangle*> now;
    for (const fem2d_Triangle* t = run.mesh->triangles->head; t; t = t->next)
        now.push_back(t);
    EXPECT_EQ(now, triangles_read);
}

namespace {

// The gap's triangles of a mesh as a part file (numbered from 0), as the
// remeshing run writes a step's part; its points are those from `first`.
void write_gap_part(const Fem2d_Mesh& mesh, int first, const std::string& path)
{
    ms_files::Mesh file;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (p->id >= first)
            file.nodes.push_back({p->x, p->y});
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->domain_index == kGap)
            file.triangles.push_back({t->points[0]->id - first, t->points[1]->id - first,
                                      t->points[2]->id - first, kGap});
    ms_files::write_prbmsh(path, file);
}

// Every edge from the part's first id on is an edge of a gap triangle, and
// every gap triangle's edges are among them.
void expect_gap_edges_last(const Fem2d_Mesh& m)
{
    std::set<const fem2d_Edge*> gap;
    for (const fem2d_Triangle* t = m.triangles->head; t; t = t->next)
        if (t->domain_index == kGap)
            gap.insert(t->edges, t->edges + 3);
    int tail = 0;
    for (const fem2d_Edge* e = m.edges->head; e; e = e->next) {
        EXPECT_EQ(e->id >= m.part_first_edge, gap.count(e) == 1) << "edge " << e->id;
        tail += e->id >= m.part_first_edge;
    }
    EXPECT_EQ(tail, static_cast<int>(gap.size()));
}

} // namespace

// A mesh read back from the files of a remeshing run, with no geometry
// model: its gap triangles and points end their lists (as the run wrote
// them), its edges are in the reader's order. The restore puts the gap's
// edges last and swaps the stored parts in and out; a mesh whose gap does
// not end the lists is refused with nothing changed.
TEST(MeshRemesh, SavedPartsAreRestoredWithoutTheModel)
{
    RemeshCase c;
    int first = INT_MAX;
    for (const fem2d_Triangle* t = c.mesh->triangles->head; t; t = t->next)
        if (t->domain_index == kGap)
            for (const fem2d_Point* p : t->points)
                first = std::min(first, p->id);
    for (const int step : {1, 2})
        write_gap_part(
            *c.mesh, first,
            (c.folder.path() / ("part_mesh_" + std::to_string(step) + ".prbmsh")).string());
    const Counts read(*c.mesh);
    testing::internal::CaptureStdout();
    EXPECT_EQ(c.mesh->restore_part_meshes(&c.sys, 3, kGap, {kMoving}), 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(c.mesh->part_meshes.size(), 3u);
    EXPECT_EQ(c.mesh->part_first_point, first);
    expect_gap_edges_last(*c.mesh);
    for (const int step : {1, 2, 0}) {
        SCOPED_TRACE(step);
        c.mesh->restore_mesh(kGap, 0.0, 0.0, step);
        expect_same_counts(read, Counts(*c.mesh));
        expect_consistent(*c.mesh);
        expect_gap_edges_last(*c.mesh);
    }

    RemeshCase unordered;
    unordered.mesh->triangles->head->domain_index = kGap;
    try {
        unordered.mesh->restore_part_meshes(&unordered.sys, 3, kGap, {kMoving});
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_EQ(e.code, 25);
        EXPECT_NE(e.message.find("domain 2"), std::string::npos) << e.message;
    }
    EXPECT_TRUE(unordered.mesh->part_meshes.empty());
}

TEST(MeshRemesh, WithoutTheGeometryLibraryEveryRoadRefuses)
{
    RemeshCase c;
    try {
        c.mesh->prepare_remesh(&c.sys, kGap, {kMoving});
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("Shapel"), std::string::npos) << e.message;
        EXPECT_NE(e.message.find("not available in this build"), std::string::npos) << e.message;
    }
    EXPECT_THROW(c.mesh->restore_mesh(kGap, 0.0, 0.0, 1), yException2D);
}

namespace {

// The strip of iron (mu_r 1000) carrying a current density under a gap
// of air four cells high, with no fixed air: a field that the materials
// and the source shape, not only the top value.
std::string sourced_remesh_json(const std::string& iron_mu = "1000.0",
                                const std::string& solver = "")
{
    std::string json = remesh_json();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        const std::size_t at = json.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        json.replace(at, from.size(), to);
    };
    replace(R"("name": "strip", "materialID": 1)", R"("name": "strip", "materialID": 2)");
    replace(R"("Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]})",
            R"("Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
      {"name": "iron", "id": 2, "mu_r": )" +
                iron_mu + "}]}");
    replace(R"("Domain": {"num": 3)", R"("Domain": {"num": 2)");
    replace(R"(,
    {"id": 3, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false})",
            "");
    if (!solver.empty())
        replace(R"("Solver": {"type": "direct", "direct": {"type": "mumps"}})",
                R"("Solver": {)" + solver + "}");
    replace(R"("Boundary Condition")", R"("Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": 2e6, "v_type": "scalar const", "geo_type": "d", "geo_id": 1}}]},
    "Boundary Condition")");
    return json;
}

// The stand-in whose new part also carries the strip's border with the
// gap moved by the step, as the geometry library's remesh of the translated
// faces does: the strip moves as a rigid body.
class RigidStandIn : public StandIn {
public:
    void translate_faces(const std::vector<int>& tags, double x, double y) override
    {
        StandIn::translate_faces(tags, x, y);
        dx_ = x;
        dy_ = y;
    }
    Fem2d_Mesh* convert_current_mesh() override
    {
        std::set<int> border;
        for (const fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->domain_index == kMoving)
                for (const fem2d_Point* p : t->points)
                    if (!p->inside_moving_part)
                        border.insert(p->id);
        Fem2d_Mesh* part = StandIn::convert_current_mesh();
        for (fem2d_Point* p = part->points->head; p; p = p->next)
            if (border.count(p->id)) {
                p->x += dx_;
                p->y += dy_;
            }
        return part;
    }

private:
    double dx_ = 0.0, dy_ = 0.0;
};

struct RemeshSweep {
    int status = -1;
    std::string out;                        // the sweep's standard output
    std::vector<std::vector<double>> steps; // A by point id, per position
    std::size_t remeshes = 0;               // parts the stand-in made
    std::vector<double> energies;           // sum of nu |grad A|^2 area / 2 (mu0 = 1), per position
    std::vector<double> row_spreads; // largest spread of A along a row of points, per position
};

// The energy and the spread of A along the rows of the mesh at position k
// (its part linked in, the strip moved), A by point id.
void measure_position(const Fem2d_Mesh& mesh, const std::vector<double>& a, double iron_nu,
                      RemeshSweep& sweep)
{
    double energy = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        const fem2d_Point* const* p = t->points;
        const double area2 =
            (p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) - (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y);
        double gx = 0.0, gy = 0.0;
        for (int i = 0; i < 3; ++i) {
            const fem2d_Point* q = p[(i + 1) % 3];
            const fem2d_Point* r = p[(i + 2) % 3];
            const double value = a.at(static_cast<std::size_t>(p[i]->id));
            gx += value * (q->y - r->y);
            gy += value * (r->x - q->x);
        }
        const double nu = t->domain_index == kMoving ? iron_nu : 1.0;
        energy += 0.5 * nu * (gx * gx + gy * gy) / (2.0 * std::fabs(area2));
    }
    std::map<long long, std::pair<double, double>> rows; // by y: smallest and largest A
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next) {
        const double value = a.at(static_cast<std::size_t>(p->id));
        const auto [at, fresh] = rows.try_emplace(std::llround(p->y * 1e6), value, value);
        at->second.first = std::min(at->second.first, value);
        at->second.second = std::max(at->second.second, value);
    }
    double spread = 0.0;
    for (const auto& [y, range] : rows)
        spread = std::max(spread, range.second - range.first);
    sweep.energies.push_back(energy);
    sweep.row_spreads.push_back(spread);
}

// Rank 0 runs the remeshing sweep of the sourced strip (inside the caller's
// phase); iron_mu, when linear, weighs the strip's energy.
RemeshSweep run_remesh_sweep(const std::string& json, double iron_mu = 0.0)
{
    RigidStandIn standin;
    Installed installed(standin);
    // The strip and the remeshed gap above it, which ends the lists (the
    // stand-in copies the lists' tail as the new part).
    ms_files::ReadProblem run(
        ms_files::rectangle(4, 6, 4.0, 6.0,
                            [](double, double y) { return y < 2.0 ? kMoving : kGap; }),
        json);
    fem2d_MagnetoStatic ms;
    RemeshSweep sweep;
    testing::internal::CaptureStdout();
    sweep.status = ms.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
    sweep.out = testing::internal::GetCapturedStdout();
    sweep.remeshes = standin.remesh_paths.size();
    for (const fem2d_Solution* r = run.sys->solution_list->first; r; r = r->next)
        if (r->nodal_values)
            sweep.steps.emplace_back(r->nodal_values, r->nodal_values + r->num_points);
    if (sweep.status != 0 || sweep.steps.size() != run.mesh->part_meshes.size())
        return sweep;
    // Each position's mesh linked in again, as post-processing shows it.
    const fem2d_Motion& m = *run.sys->motion_list->head;
    const double dx = m.motion_vector[0] * m.motion_vector[3];
    const double dy = m.motion_vector[1] * m.motion_vector[3];
    const double iron_nu = iron_mu ? 1.0 / iron_mu : 1.0;
    for (std::size_t k = 0; k < sweep.steps.size(); ++k) {
        const double shift = static_cast<double>(k);
        run.mesh->restore_mesh(kGap, shift * dx, shift * dy, static_cast<int>(k));
        measure_position(*run.mesh, sweep.steps[k], iron_nu, sweep);
        run.mesh->restore_mesh(kGap, -shift * dx, -shift * dy, 0);
    }
    return sweep;
}

using test_support::relative_difference;

// How often text occurs in out.
using test_support::occurrences;

// Rank 0 runs every problem text spread over the ranks (the threshold at
// one unknown) and alone, in one phase that the other ranks serve (they
// answer none): the caller checks them after, so that no failed check
// leaves a rank waiting for a phase.
template <class Result, class Run>
std::vector<std::pair<Result, Result>> spread_and_alone(const std::vector<std::string>& jsons,
                                                        Run run)
{
    std::vector<std::pair<Result, Result>> runs;
    if (test_support::served_rank_zero())
        return runs;
    const fem_MpiTeam::Phase phase;
    for (const std::string& json : jsons)
        runs.push_back(test_support::spread_then_alone(1, [&] { return run(json); }));
    return runs;
}

} // namespace

// Each remeshed position spread over the ranks (the threshold lowered to
// one unknown) and on rank 0 alone from the groups' blocks: the same field,
// for a linear strip and for one saturating on its B-H curve (Newton passes
// at every position). The roads differ only in the order of sums and
// MUMPS's pivots; 1e-10 is far above that and far below an assembly fault
// (a lost triangle, group source, fixed value or periodic factor). Iterative
// steps stay on rank 0, which says so.
TEST(DistributedPasses, MotionRemeshedStepsGiveRankZerosAnswer)
{
    struct Case {
        const char* name;
        std::string iron_mu;
        bool newton;
        std::string solver; // empty: MUMPS
    };
    const Case cases[] = {
        {"linear strip", "1000.0", false, ""},
        {"saturating strip", saturable_slab::curve(), true, ""},
        {"saturating strip, iterative steps", saturable_slab::curve(), true,
         R"("type": "iterative", "iterative": {"type": "ssorcg", "tolerance": 1e-12})"},
    };
    std::vector<std::string> jsons;
    for (const Case& c : cases)
        jsons.push_back(sourced_remesh_json(c.iron_mu, c.solver));
    const auto runs = spread_and_alone<RemeshSweep>(
        jsons, [](const std::string& json) { return run_remesh_sweep(json); }); // spread, alone
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const RemeshSweep& spread = runs[i].first;
        const RemeshSweep& alone = runs[i].second;
        constexpr const char* kSpreadNote = "assemble their own blocks";
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        // Every position spread under mpirun; none on rank 0's road.
        const bool iterative = !c.solver.empty();
        EXPECT_EQ(occurrences(spread.out, kSpreadNote),
                  fem_MpiTeam::world_size() > 1 && !iterative ? 4u : 0u)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        if (iterative && fem_MpiTeam::world_size() > 1) {
            EXPECT_NE(spread.out.find("Note: the iterative solvers run on rank 0 alone"),
                      std::string::npos)
                << spread.out;
        }
        // Newton passes beyond the linear one (on average two or more at
        // each of the four positions), as many on both roads.
        if (c.newton) {
            EXPECT_GE(occurrences(alone.out, "iteration "), 4u * 3u) << alone.out;
            EXPECT_EQ(occurrences(spread.out, "iteration "), occurrences(alone.out, "iteration "))
                << spread.out;
        }
        // Positions 1 to 3 on remeshed parts, the gap renumbered each time.
        EXPECT_EQ(spread.remeshes, 3u);
        EXPECT_EQ(alone.remeshes, 3u);
        ASSERT_EQ(alone.steps.size(), 4u);
        ASSERT_EQ(spread.steps.size(), alone.steps.size());
        for (std::size_t k = 0; k < alone.steps.size(); ++k) {
            SCOPED_TRACE("position " + std::to_string(k));
            ASSERT_EQ(spread.steps[k].size(), alone.steps[k].size());
            EXPECT_GT(*std::max_element(alone.steps[k].begin(), alone.steps[k].end()), 0.0);
            EXPECT_LT(relative_difference(spread.steps[k], alone.steps[k]), 1e-10);
            // The strip is uniform along the periodic direction: every
            // position holds position 0's field, the periodic slaves their
            // masters' values (to the Newton tolerance when saturating).
            const double tolerance = c.newton ? 1e-6 : 1e-9;
            EXPECT_LT(relative_difference(alone.steps[k], alone.steps[0]), tolerance);
            ASSERT_EQ(alone.row_spreads.size(), alone.steps.size());
            EXPECT_LT(alone.row_spreads[k],
                      tolerance * *std::max_element(alone.steps[0].begin(), alone.steps[0].end()));
        }
    }
}

// A remeshed part whose slave side no longer images the master side (one
// slave point off its place) is refused by the step, naming the pair, with
// the mesh put back: no field is solved on slaves tied to nothing.
TEST(MeshRemesh, APartWhoseSlaveSideDoesNotPairIsRefused)
{
    class Misplaced : public RigidStandIn {
    public:
        Fem2d_Mesh* convert_current_mesh() override
        {
            Fem2d_Mesh* part = RigidStandIn::convert_current_mesh();
            for (fem2d_Point* p = part->points->head; p; p = p->next)
                if (p->x > 3.5 && std::fabs(p->y - 4.0) < 1e-9)
                    p->y += 0.3;
            return part;
        }
    } standin;
    Installed installed(standin);
    ms_files::ReadProblem run(
        ms_files::rectangle(4, 6, 4.0, 6.0,
                            [](double, double y) { return y < 2.0 ? kMoving : kGap; }),
        sourced_remesh_json());
    const Counts read(*run.mesh);
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    try {
        ms.fem2d_magnetostatic(run.sys.get(), run.mesh.get());
        testing::internal::GetCapturedStdout();
        FAIL() << "no exception";
    } catch (const yException2D& e) {
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(e.type, 11);
        EXPECT_NE(e.message.find("matching boundary sides does not pair at step 1"),
                  std::string::npos)
            << e.message;
    }
    // The first part linked again, every point back where it was read.
    EXPECT_EQ(run.mesh->part_meshes.size(), 1u);
    const Counts after(*run.mesh);
    EXPECT_EQ(after.n_points, read.n_points);
    EXPECT_EQ(after.n_triangles, read.n_triangles);
    ASSERT_EQ(after.points.size(), read.points.size());
    for (std::size_t k = 0; k < read.points.size(); ++k) {
        EXPECT_EQ(std::get<0>(after.points[k]), std::get<0>(read.points[k]));
        EXPECT_NEAR(std::get<1>(after.points[k]), std::get<1>(read.points[k]), 1e-12);
        EXPECT_NEAR(std::get<2>(after.points[k]), std::get<2>(read.points[k]), 1e-12);
    }
}

// The known answer of a rigid move along the periodic direction: the linear
// strip, uniform along x, slides into itself, so at every remeshed position
// the field is position 0's at the same (moved) points, constant along each
// row (periodic slaves equal to their masters) and of the same energy. On
// rank 0 alone and spread over the ranks.
TEST(DistributedPasses, MotionRemeshedPeriodicStripMovesRigidly)
{
    const auto runs =
        spread_and_alone<RemeshSweep>({sourced_remesh_json("1000.0")}, [](const std::string& json) {
            return run_remesh_sweep(json, 1000.0);
        });
    if (runs.empty())
        return;
    const std::vector<RemeshSweep> sweeps = {runs[0].first, runs[0].second}; // spread, alone
    for (const RemeshSweep& sweep : sweeps) {
        SCOPED_TRACE(&sweep == &sweeps.front() ? "spread" : "rank 0 alone");
        ASSERT_EQ(sweep.status, 0) << sweep.out;
        ASSERT_EQ(sweep.steps.size(), 4u);
        ASSERT_EQ(sweep.energies.size(), 4u);
        const double top = *std::max_element(sweep.steps[0].begin(), sweep.steps[0].end());
        ASSERT_GT(top, 0.0);
        ASSERT_GT(sweep.energies[0], 0.0);
        for (std::size_t k = 0; k < sweep.steps.size(); ++k) {
            SCOPED_TRACE("position " + std::to_string(k));
            EXPECT_LT(relative_difference(sweep.steps[k], sweep.steps[0]), 1e-9);
            EXPECT_LT(sweep.row_spreads[k], 1e-9 * top);
            EXPECT_NEAR(sweep.energies[k], sweep.energies[0], 1e-9 * sweep.energies[0]);
        }
    }
}

namespace {

// The sourced strip's transient steps ("qmst"): the strip conducts (10
// MS/m) and its current density rises from 0 over the three steps of 1 ms,
// so that eddy currents delay the field; iron_mu is the strip's.
std::string transient_remesh_json(const std::string& iron_mu)
{
    std::string json = sourced_remesh_json(iron_mu);
    const auto replace = [&json](const std::string& from, const std::string& to) {
        test_support::replace_once(json, from, to, "the strip's problem text");
    };
    replace(R"("ProblemType": "ms")", R"("ProblemType": "qmst")");
    replace(R"("ms": {)", R"("qmst": {)");
    replace(R"("is_force": true, "is_eddycurrent": false)",
            R"("is_force": true, "is_eddycurrent": true)");
    replace(R"("name": "iron", "id": 2, "mu_r": )" + iron_mu,
            R"("name": "iron", "id": 2, "sigma": 1e7, "mu_r": )" + iron_mu);
    replace(
        R"({"type": "direct", "direct": {"type": "mumps"}})",
        R"({"type": "direct", "direct": {"type": "mumps"}, "time": {"apply": true, "dt": 0.001, "steps": 3}})");
    replace(R"("value": 2e6, "v_type": "scalar const")",
            R"("value": "2e6*t/0.003", "v_type": "expression")");
    return json;
}

struct RemeshedLevels {
    int status = -1;
    std::string out;
    std::vector<std::vector<double>> levels; // A by point id
    std::size_t remeshes = 0;
};

// Rank 0 runs the strip's remeshed transient steps (inside the caller's phase).
RemeshedLevels run_remeshed_steps(const std::string& json)
{
    RigidStandIn standin;
    Installed installed(standin);
    ms_files::ReadProblem run(
        ms_files::rectangle(4, 6, 4.0, 6.0,
                            [](double, double y) { return y < 2.0 ? kMoving : kGap; }),
        json);
    fem2d_MagnetoDynamicTransient transient;
    RemeshedLevels r;
    testing::internal::CaptureStdout();
    r.status = transient.fem2d_transient_magneto_dynamic(run.sys.get(), run.mesh.get());
    r.out = testing::internal::GetCapturedStdout();
    r.remeshes = standin.remesh_paths.size();
    for (const fem2d_Solution* level = run.sys->solution_list->first; level; level = level->next)
        if (level->nodal_values)
            r.levels.emplace_back(level->nodal_values, level->nodal_values + level->num_points);
    return r;
}

} // namespace

// The remeshed transient steps spread over the ranks (the threshold
// lowered to one unknown): every step's mesh packed anew, theta K + M / dt
// of its triangles with the conductors' mass, rank 0 adding the groups'
// right-hand side and theta M x(n) / dt from the ranks' product. Each level
// gives rank 0's road from the groups' blocks, for the conducting strip in
// air and of iron, and for a saturating strip by the groups' Newton passes
// (the linear pass, then passes about the unknowns on the groups'
// sources; as many on both roads); its current rising, each level differs
// from the last.
TEST(DistributedPasses, MotionRemeshedTransientStepsGiveRankZerosAnswer)
{
    const struct {
        const char* name;
        std::string iron_mu;
        bool newton;
    } cases[] = {
        {"a conducting strip of air", "1.0", false},
        {"a conducting strip of iron", "1000.0", false},
        {"a saturating strip: Newton steps", saturable_slab::curve(), true},
    };
    std::vector<std::string> jsons;
    for (const auto& c : cases)
        jsons.push_back(transient_remesh_json(c.iron_mu));
    const auto runs = spread_and_alone<RemeshedLevels>(
        jsons, [](const std::string& json) { return run_remeshed_steps(json); }); // spread, alone
    constexpr const char* kSpreadNote = "assemble their own blocks";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const RemeshedLevels& spread = runs[i].first;
        const RemeshedLevels& alone = runs[i].second;
        ASSERT_EQ(spread.status, 0) << spread.out;
        ASSERT_EQ(alone.status, 0) << alone.out;
        EXPECT_EQ(occurrences(spread.out, kSpreadNote), fem_MpiTeam::world_size() > 1 ? 4u : 0u)
            << spread.out;
        EXPECT_EQ(alone.out.find(kSpreadNote), std::string::npos) << alone.out;
        if (cases[i].newton) {
            EXPECT_GE(occurrences(alone.out, "iteration "), 4u * 2u) << alone.out;
            EXPECT_EQ(occurrences(spread.out, "iteration "), occurrences(alone.out, "iteration "))
                << spread.out;
        }
        EXPECT_EQ(spread.remeshes, 3u);
        ASSERT_EQ(alone.levels.size(), 4u);
        ASSERT_EQ(spread.levels.size(), alone.levels.size());
        for (std::size_t k = 0; k < alone.levels.size(); ++k) {
            SCOPED_TRACE("level " + std::to_string(k));
            ASSERT_EQ(spread.levels[k].size(), alone.levels[k].size());
            EXPECT_LT(relative_difference(spread.levels[k], alone.levels[k]), 1e-10);
            if (k > 0) {
                EXPECT_GT(relative_difference(alone.levels[k], alone.levels[k - 1]), 1e-4);
            }
        }
    }
}
