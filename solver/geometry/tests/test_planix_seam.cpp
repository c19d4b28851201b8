// Planix's geometry seam answered by this library: the problem reader's mesh
// from the current model, and a strip moved through its air square, which
// the model remeshes at every step (areas, kept boundary ids and places,
// part files, and mesh 0 current and unchanged after the motion).
#include "GEdge.h"
#include "GFace.h"
#include "GVertex.h"
#include "meshing_fixture.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Parser.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "geometry_seam.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"
#include "model_units.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace shapel_test;
using namespace test_support;

namespace {

double area_of(const Fem2d_Mesh& mesh, int domain)
{
    double sum = 0.0;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (domain >= 0 && t->domain_index != domain)
            continue;
        const fem2d_Point *a = t->points[0], *b = t->points[1], *c = t->points[2];
        sum += 0.5 * std::fabs((b->x - a->x) * (c->y - a->y) - (c->x - a->x) * (b->y - a->y));
    }
    return sum;
}

double min_x(const Fem2d_Mesh& mesh, int domain)
{
    double x = 1e300;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->domain_index == domain)
            for (const fem2d_Point* p : t->points)
                x = std::min(x, p->x);
    return x;
}

using Places = std::map<int, std::pair<double, double>>;

// Ids and places of the points on the air square's outer sides.
Places outer_points(const Fem2d_Mesh& mesh)
{
    const auto on = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    Places out;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        if (on(p->x, 0.0) || on(p->x, 4.0) || on(p->y, 0.0) || on(p->y, 4.0))
            out[p->id] = {p->x, p->y};
    return out;
}

// Ids and places of all the points.
Places points_of(const Fem2d_Mesh& mesh)
{
    Places out;
    for (const fem2d_Point* p = mesh.points->head; p; p = p->next)
        out[p->id] = {p->x, p->y};
    return out;
}

// The first point of `want` that `now` lacks or holds more than tol away,
// or an extra point of `now`, told; empty when every point is in place.
std::string misplaced(const Places& now, const Places& want, double tol)
{
    for (const auto& [id, place] : want) {
        const auto it = now.find(id);
        if (it == now.end())
            return "point " + std::to_string(id) + " is missing";
        if (std::fabs(it->second.first - place.first) > tol ||
            std::fabs(it->second.second - place.second) > tol)
            return "point " + std::to_string(id) + " at " + std::to_string(place.first) + ", " +
                   std::to_string(place.second) + " is at " + std::to_string(it->second.first) +
                   ", " + std::to_string(it->second.second);
    }
    return now.size() == want.size()
               ? ""
               : std::to_string(now.size()) + " points, not " + std::to_string(want.size());
}

// Every triangle's edges are edges of the list and join two of its corners.
bool edges_consistent(const Fem2d_Mesh& mesh)
{
    std::set<const fem2d_Edge*> live;
    for (const fem2d_Edge* e = mesh.edges->head; e; e = e->next)
        live.insert(e);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        for (const fem2d_Edge* e : t->edges) {
            const auto corner = [t](const fem2d_Point* p) {
                return std::count(t->points, t->points + 3, p) == 1;
            };
            if (!e || !live.count(e) || !corner(e->p1) || !corner(e->p2) || e->p1 == e->p2)
                return false;
        }
    return static_cast<int>(live.size()) == mesh.edges->count;
}

std::vector<std::tuple<int, double, double>> nodes_of(const UniMesh& mesh)
{
    std::vector<std::tuple<int, double, double>> out;
    for (const mesh_Point* p = mesh.points->head_point; p; p = p->next)
        out.emplace_back(p->id, p->x, p->y);
    return out;
}

// Standard output of f swallowed; an exception fails the test with it.
std::string run_quiet(const std::function<void()>& f)
{
    std::string failure;
    std::string printed = quiet([&] {
        try {
            f();
        } catch (const yExceptionBase& e) {
            failure = "code " + std::to_string(e.code) + ": " + e.message;
        }
    });
    if (!failure.empty())
        ADD_FAILURE() << failure << "\n" << printed;
    return printed;
}

void add_domain(Fem2d_Mesh& mesh, int id)
{
    if (!mesh.domains)
        mesh.domains = new fem2d_DomainList();
    auto* d = new fem2d_Domain();
    d->id = id;
    fem2d_DomainList& list = *mesh.domains;
    if (list.tail)
        list.tail->link_next(d);
    else
        list.head = d;
    list.tail = d;
    ++list.count;
    d->link_next(nullptr);
}

// The air square [0, 4]^2 around the strip [1.5, 2.5] x [1, 3], meshed at
// 0.3; air and strip are domains tag - 1.
class PlanixSeam : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        model_ = import(fuse({makeRectangle(4, 4), makeRectangle(1, 2, 1.5, 1)}), "air");
        build(model_, mesh_config("0.3", "0"));
        for (GFace* f : model_->getFaces())
            (f->bounds().max().x() > 3.9 ? air_ : strip_) = f->tag() - 1;
        std::snprintf(sys_.project_folder, sizeof sys_.project_folder, "%s",
                      folder_.path().c_str());
        std::snprintf(sys_.mesh_file, sizeof sys_.mesh_file, "%s",
                      (folder_.path() / "Kor.prbmsh").c_str());
        sys_.verbose = false;
    }
    planix_mesh::GeometrySeam& seam() { return planix_mesh::geometry_seam(); }

    ombrelix_test::TempFolder folder_;
    Fem2d_Sys sys_{2, "remesh"};
    GModel* model_ = nullptr;
    int air_ = -1, strip_ = -1;
};

TEST_F(PlanixSeam, TheReaderTakesTheModelsMeshAndBox)
{
    Fem2d_Mesh mesh;
    double box[4] = {};
    ASSERT_TRUE(seam().mesh_from_current_model(mesh, nullptr, box));
    EXPECT_EQ(mesh.points->count, model_->currentMesh->NbNodes());
    EXPECT_NEAR(area_of(mesh, air_), 14.0, 14e-12);
    EXPECT_NEAR(area_of(mesh, strip_), 2.0, 2e-12);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(box[k], k < 2 ? 0.0 : 4.0, 1e-6) << k;
    // A model without a mesh, or no model at all: the mesh comes from the files.
    UniMesh* kept = model_->currentMesh;
    model_->currentMesh = nullptr;
    EXPECT_FALSE(seam().mesh_from_current_model(mesh, nullptr, box));
    model_->currentMesh = kept;
}

namespace {

// The triangles of a written mesh file, its coordinates as they stand.
std::unique_ptr<Fem2d_Mesh> file_mesh(const std::filesystem::path& path)
{
    auto mesh = std::make_unique<Fem2d_Mesh>();
    quiet([&] {
        fem2d_Parser parser;
        if (path.extension() == ".unv") {
            parser.mesh = mesh.get();
            parser.read_unvmsh(path.c_str());
        } else {
            parser.read_prbmsh(mesh.get(), path.c_str());
        }
    });
    return mesh;
}

class PlanixSeamUnits : public PlanixSeam, public testing::WithParamInterface<ModelUnit> {};

} // namespace

// In every unit of the model the mesh and part files hold the unit the
// reader takes a mesh file in (millimetres, 4000 across for a model of 4 m),
// and a host without the model reads them back as the model's replay.
TEST_P(PlanixSeamUnits, AStripMovesThroughItsRemeshedAir)
{
    const ModelUnit& unit = GetParam();
    const double fs = unit.file_scale;
    Fem2d_Mesh mesh;
    double box[4];
    ASSERT_TRUE(seam().mesh_from_current_model(mesh, nullptr, box));
    mesh.unit = unit.metres;
    mesh.scaled = unit.scaled;
    add_domain(mesh, air_);
    add_domain(mesh, strip_);
    UniMesh* first = model_->currentMesh;
    std::string printed = run_quiet([&] { mesh.prepare_remesh(&sys_, air_, {strip_}); });
    const auto first_nodes = nodes_of(*first);
    ASSERT_EQ(model_->meshes.size(), 2u) << printed;
    EXPECT_EQ(model_->meshes[0], first);
    EXPECT_EQ(model_->currentMesh, model_->meshes[1]);
    for (const char* name : {"Kor.prbmsh", "Kor.prbmsh.unv"}) {
        SCOPED_TRACE(name);
        const auto written = file_mesh(folder_.path() / name);
        ASSERT_TRUE(written->triangles);
        EXPECT_NEAR(area_of(*written, -1), 16.0 * fs * fs, 16e-12 * fs * fs);
        EXPECT_NEAR(written->xmax(), 4.0 * fs, 4e-12 * fs);
    }
    const auto outer = outer_points(mesh);
    ASSERT_FALSE(outer.empty());
    const int n_points = mesh.points->count, n_triangles = mesh.triangles->count;
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        printed = run_quiet([&] { mesh.try_remesh(&sys_, air_, {strip_}, 0.1, 0.0, step); });
        EXPECT_NEAR(area_of(mesh, air_), 14.0, 14e-12) << printed;
        EXPECT_NEAR(area_of(mesh, -1), 16.0, 16e-12);
        EXPECT_NEAR(min_x(mesh, strip_), 1.5 + 0.1 * step, 1e-12);
        EXPECT_EQ(outer_points(mesh), outer);
        const std::string part = "part_mesh_" + std::to_string(step) + ".prbmsh";
        for (const std::string& name : {part, part + ".unv"}) {
            const auto written = file_mesh(folder_.path() / name);
            ASSERT_TRUE(written->triangles) << name;
            EXPECT_NEAR(area_of(*written, -1), 14.0 * fs * fs, 14e-12 * fs * fs) << name;
        }
    }
    run_quiet([&] {
        mesh.restore_mesh(air_, -0.3, 0.0, 0);
        mesh.recover_unimesh(&sys_, 0, 1);
    });
    EXPECT_EQ(model_->meshes, std::vector<UniMesh*>{first});
    EXPECT_EQ(model_->currentMesh, first);
    EXPECT_EQ(nodes_of(*first), first_nodes);
    EXPECT_EQ(mesh.points->count, n_points);
    EXPECT_EQ(mesh.triangles->count, n_triangles);
    EXPECT_NEAR(min_x(mesh, strip_), 1.5, 1e-12);
    EXPECT_NEAR(area_of(mesh, air_), 14.0, 14e-12);

    // The replay of post-processing: the part files read back and linked in
    // turn give each step's air again (a metre model's points within the
    // last bit of the files' millimetres).
    int read = -1;
    run_quiet([&] { read = mesh.restore_part_meshes(&sys_, 4, air_, {strip_}); });
    ASSERT_EQ(read, 0);
    ASSERT_EQ(mesh.part_meshes.size(), 4u);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        run_quiet([&] { mesh.restore_mesh(air_, 0.1 * step, 0.0, step); });
        EXPECT_NEAR(area_of(mesh, air_), 14.0, 14e-12);
        EXPECT_NEAR(min_x(mesh, strip_), 1.5 + 0.1 * step, 1e-12);
        EXPECT_EQ(misplaced(outer_points(mesh), outer, 1e-15), "");
        run_quiet([&] { mesh.restore_mesh(air_, -0.1 * step, 0.0, 0); });
    }
    run_quiet([&] { mesh.recover_unimesh(&sys_, 0, 1); });
    EXPECT_EQ(model_->currentMesh, first);
    EXPECT_EQ(nodes_of(*first), first_nodes);

    // A host without the model reads the run's mesh file and its part
    // files: every step's mesh is the one the model's replay gave, point
    // for point and id for id.
    std::vector<Places> replayed;
    std::vector<int> replayed_triangles;
    for (int step = 0; step <= 3; ++step) {
        run_quiet([&] { mesh.restore_mesh(air_, 0.1 * step, 0.0, step); });
        replayed.push_back(points_of(mesh));
        replayed_triangles.push_back(mesh.triangles->count);
        run_quiet([&] { mesh.restore_mesh(air_, -0.1 * step, 0.0, 0); });
    }
    Fem2d_Mesh saved;
    add_domain(saved, air_);
    add_domain(saved, strip_);
    model_->currentMesh = nullptr; // no model stands behind the seam
    EXPECT_FALSE(seam().holds_model());
    run_quiet([&] {
        fem2d_Parser parser;
        parser.system = &sys_;
        parser.read_prbmsh(&saved, sys_.mesh_file);
        // The problem reader's scaling of a mesh file.
        saved.unit = unit.metres;
        saved.scaled = unit.scaled;
        if (unit.scaled)
            saved.scale_mesh();
        read = saved.restore_part_meshes(&sys_, 4, air_, {strip_});
    });
    model_->currentMesh = first;
    EXPECT_TRUE(seam().holds_model());
    ASSERT_EQ(read, 0);
    ASSERT_EQ(saved.part_meshes.size(), 4u);
    for (int step = 0; step <= 3; ++step) {
        SCOPED_TRACE(step);
        run_quiet([&] { saved.restore_mesh(air_, 0.1 * step, 0.0, step); });
        // the files hold 17 digits; the replay shifted the points back and forth
        EXPECT_EQ(misplaced(points_of(saved), replayed[static_cast<std::size_t>(step)], 1e-12), "");
        EXPECT_NEAR(area_of(saved, air_), 14.0, 14e-12);
        EXPECT_EQ(saved.triangles->count, replayed_triangles[static_cast<std::size_t>(step)]);
        EXPECT_TRUE(edges_consistent(saved));
        run_quiet([&] { saved.restore_mesh(air_, -0.1 * step, 0.0, 0); });
    }
    EXPECT_NEAR(min_x(saved, strip_), 1.5, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(, PlanixSeamUnits, testing::ValuesIn(kModelUnits), model_unit_name);

// What the model cannot do becomes the solver's error, never a step on a
// stale mesh.
TEST_F(PlanixSeam, RefusalsBecomeTheSolversError)
{
    Fem2d_Mesh mesh;
    double box[4];
    ASSERT_TRUE(seam().mesh_from_current_model(mesh, nullptr, box));
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    const Case cases[] = {
        {"no working mesh", [&] { seam().drop_working_mesh(); }, "no working mesh"},
        {"no surface",
         [&] { EXPECT_FALSE(seam().remesh_face(99, (folder_.path() / "p").string(), 1.0)); },
         nullptr},
        {"unwritable part file",
         [&] {
             seam().remesh_face(air_ + 1, (folder_.path() / "missing" / "p.prbmsh").string(), 1.0);
         },
         "writing the mesh file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        quiet([&] {
            try {
                c.call();
            } catch (const yException2D& e) {
                said = e.message;
                EXPECT_EQ(e.type, 11);
                EXPECT_EQ(e.code, 25);
            }
        });
        if (c.message)
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
    // The remeshed air's step left the mesh holding the air alone: the
    // whole mesh back in the lists, so that it is freed whole.
    model_->setSelection(0);
    EXPECT_EQ(model_->reassembleMesh({0}), 0);
}

} // namespace
