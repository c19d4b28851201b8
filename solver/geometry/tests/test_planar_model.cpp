// Export of a 2-D model into Planix's geometry model, and the deformation
// of a moved model's mesh by Laplace solves.
#include "GEdge.h"
#include "GFace.h"
#include "GVertex.h"
#include "mesh_measures.h"
#include "meshing_fixture.h"

#include "Fem2d_Mesh.h"
#include "fem2d_TriangleList.h"
#include "fem_Point2.h"
#include "geo2d_Circle.h"
#include "geo2d_Edge.h"
#include "geo2d_Face.h"
#include "geo2d_Model.h"
#include "geo2d_Vertex.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

using namespace shapel_test;

namespace {

class PlanarModel : public MeshingTest {
protected:
    // The Laplace solves write their "deform_mesh_<n>.vtk" files in the
    // current folder: the tests run in a folder of their own.
    void SetUp() override
    {
        MeshingTest::SetUp();
        home_ = std::filesystem::current_path();
        dir_ = std::filesystem::path(testing::TempDir()) /
               ("shapel_planar_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(dir_);
        MeshingTest::TearDown();
    }
    std::filesystem::path home_, dir_;
    // A square [0, 4]^2 with a disk of radius 1 about (2, 1.5) inside.
    GModel* plate()
    {
        GModel* m = import(fuse({makeRectangle(4, 4), makeDisk(1, 2, 1.5)}), "plate");
        build(m, mesh_config("0.3", "0"));
        return m;
    }
};

TEST_F(PlanarModel, TwinsCarryTheModelsTagsLinksAndCircleCentre)
{
    GModel* m = plate();
    Fem2d_Mesh mesh;
    geo2d_Model target;
    target.mesh = &mesh;
    ASSERT_EQ(m->setup_fem_model(&target), 0);
    ASSERT_NE(mesh.triangles, nullptr);
    EXPECT_EQ(mesh.triangles->count, m->currentMesh->NbFaces());
    int circles = 0;
    for (GEdge* e : m->getEdges()) {
        SCOPED_TRACE(e->tag());
        geo2d_Edge* twin = target.get_edge_by_tag(e->tag());
        ASSERT_EQ(twin, e->geo2dEdge);
        EXPECT_EQ(twin->vertex_begin, e->getBeginVertex()->planarVertex);
        EXPECT_EQ(twin->faces.size(), e->faces().size());
        if (auto* c = dynamic_cast<geo2d_Circle*>(twin)) {
            ++circles;
            ASSERT_NE(c->center, nullptr);
            // The nodes lie on the circle: the centre to rounding.
            EXPECT_NEAR(c->center->x, 2.0, 1e-9);
            EXPECT_NEAR(c->center->y, 1.5, 1e-9);
            EXPECT_NEAR(c->radius, 1.0, 1e-9);
        }
    }
    EXPECT_EQ(circles, 1);
    for (GVertex* v : m->getVertices())
        EXPECT_EQ(target.get_vertex_by_tag(v->tag())->edges.size(), v->adjacentEdges.size());
    for (GFace* f : m->getFaces()) {
        SCOPED_TRACE(f->tag());
        geo2d_Face* twin = target.get_face_by_tag(f->tag());
        ASSERT_EQ(twin->loops.size(), f->edgeLoops.size());
        auto model_loop = f->edgeLoops.begin();
        for (const geo2d_EdgeLoop& loop : twin->loops) {
            std::vector<int> signs;
            model_loop->getSigns(signs);
            std::vector<int> twinSigns;
            loop.getSigns(twinSigns);
            EXPECT_EQ(twinSigns, signs);
            ++model_loop;
        }
    }
    // The square holding the disk has two loops.
    bool holed = false;
    for (GFace* f : m->getFaces())
        holed = holed || target.get_face_by_tag(f->tag())->loops.size() == 2;
    EXPECT_TRUE(holed);
    const geo2d_Vertex* first = target.get_vertex_by_tag(1);
    ASSERT_EQ(m->setup_fem_model(&target), 0); // a second call rebuilds every twin
    EXPECT_NE(target.get_vertex_by_tag(1), nullptr);
    EXPECT_EQ(mesh.triangles->count, m->currentMesh->NbFaces());
    (void)first;
}

TEST_F(PlanarModel, WithoutACurrentMeshNothingIsFilled)
{
    GModel* m = import(makeRectangle(1, 1), "bare");
    Fem2d_Mesh mesh;
    geo2d_Model target;
    target.mesh = &mesh;
    EXPECT_EQ(m->setup_fem_model(&target), 1);
    EXPECT_TRUE(target.vertices.size() <= 1 && mesh.triangles == nullptr);
    EXPECT_EQ(m->setup_fem_model(nullptr), 1);
}

// The reference: two rectangles [0, 1] x [0, 1] and [1, 2] x [0, 1] meshed
// at 0.2. The moved model is the same shape mapped by x -> (sx x + dx,
// sy y + dy). Vertex and curve nodes land on the mapped geometry. The
// surface nodes follow the harmonic extension computed on the mesh whose
// boundary has moved and whose inside has not; P1 reproduces a linear
// field on any mesh, so an inner node at x gets u = (sx - 1) / sx * x (a
// shift: u = dx everywhere).
TEST_F(PlanarModel, DeformedMeshFollowsAnAffineMoveOfTheGeometry)
{
    const TopoDS_Shape shape = fuse({makeRectangle(1, 1), makeRectangle(1, 1, 1, 0)});
    GModel* reference = import(shape, "reference");
    build(reference, mesh_config("0.2", "0"));
    struct Case {
        const char* name;
        double sx, sy, dx, dy;
    };
    const Case cases[] = {
        {"unmoved", 1, 1, 0, 0}, {"shifted", 1, 1, 0.3, -0.2}, {"stretched", 1.1, 0.9, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GModel* moved = import(mapped(shape, c.sx, c.sy, c.dx, c.dy), c.name);
        int status = -1;
        const std::string printed = quiet([&] { status = moved->meshDeformation(reference); });
        ASSERT_EQ(status, 0) << printed;
        const mesh_Point* q = reference->currentMesh->points->head_point;
        int inner = 0;
        for (const mesh_Point* p = moved->currentMesh->points->head_point; p && q;
             p = p->next, q = q->next) {
            const bool inside = p->onWhat() && p->onWhat()->dim() == 2;
            inner += inside;
            const double fx = inside ? 1.0 + (c.sx - 1.0) / c.sx : c.sx;
            const double fy = inside ? 1.0 + (c.sy - 1.0) / c.sy : c.sy;
            // Direct solves of a linear field: far below the mesh size.
            EXPECT_NEAR(p->x, fx * q->x + c.dx, 1e-9) << p->id;
            EXPECT_NEAR(p->y, fy * q->y + c.dy, 1e-9) << p->id;
        }
        EXPECT_GT(inner, 10);
    }
}

TEST_F(PlanarModel, DeformationRefusesWhatItCannotMap)
{
    GModel* reference = import(fuse({makeRectangle(1, 1), makeRectangle(1, 1, 1, 0)}), "reference");
    build(reference, mesh_config("0.2", "0"));
    GModel* other = import(makeRectangle(2, 1), "other topology");
    EXPECT_EQ(other->meshDeformation(reference), 1);
    EXPECT_EQ(other->currentMesh, nullptr);
    UniMesh* own = reference->currentMesh;
    const int nodes = node_count(*own);
    EXPECT_EQ(reference->meshDeformation(reference), 1);
    EXPECT_EQ(reference->currentMesh, own);
    EXPECT_EQ(node_count(*own), nodes);
    GModel* unmeshed = import(makeRectangle(1, 1), "unmeshed");
    EXPECT_EQ(other->meshDeformation(unmeshed), 1);
    EXPECT_EQ(other->meshDeformation(nullptr), 1);
}

} // namespace
