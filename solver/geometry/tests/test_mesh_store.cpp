// The current mesh stored in the entities, relinked by selection mark,
// renumbered, deleted in part and moved. The 2-D cases use a gmsh mesh of
// the two unit squares with the hand-built model's tags; the 3-D cases the
// hand-made tetrahedral box of the mesh library's tests.
#include "mesh_fixtures.h"
#include "registry_test.h"
#include "shapel_fixtures.h"
#include "yExceptionGeo.h"

#include "Fem2d_Mesh.h"

#include <gmsh.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

using namespace shapel_test;

namespace {
// Exposes the protected store steps.
class StoreModel : public GModel {
public:
    explicit StoreModel(const std::string& name) : GModel(name) {}
    using GModel::_associateMesh;
    using GModel::_storeElementsInEntities;
};

double triangle_area(const mesh_Facet* f)
{
    const mesh_Point* const* p = f->points;
    return 0.5 * std::abs((p[1]->x - p[0]->x) * (p[2]->y - p[0]->y) -
                          (p[2]->x - p[0]->x) * (p[1]->y - p[0]->y));
}

double edge_length(const mesh_Edge* e)
{
    return std::hypot(e->second->x - e->first->x, e->second->y - e->first->y);
}

// gmsh mesh of the two squares of make_two_squares_model, with its tags.
std::unique_ptr<UniMesh> mesh_two_squares()
{
    gmsh::initialize(0, nullptr, false);
    gmsh::option::setNumber("General.Terminal", 0);
    gmsh::model::add("squares");
    const double xy[6][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
    for (int i = 0; i < 6; ++i)
        gmsh::model::geo::addPoint(xy[i][0], xy[i][1], 0, 0.25, i + 1);
    const int ends[7][2] = {{1, 2}, {2, 3}, {4, 5}, {5, 6}, {1, 4}, {2, 5}, {3, 6}};
    for (int i = 0; i < 7; ++i)
        gmsh::model::geo::addLine(ends[i][0], ends[i][1], i + 1);
    gmsh::model::geo::addCurveLoop({1, 6, -3, -5}, 1);
    gmsh::model::geo::addCurveLoop({2, 7, -4, -6}, 2);
    gmsh::model::geo::addPlaneSurface({1}, 1);
    gmsh::model::geo::addPlaneSurface({2}, 2);
    gmsh::model::geo::synchronize();
    gmsh::model::mesh::generate(2);
    auto mesh = std::make_unique<UniMesh>();
    const int status = mesh->readMeshFromGmshModel("squares", -1, -1);
    gmsh::finalize();
    EXPECT_EQ(status, 0);
    return mesh;
}

class TwoSquaresMesh : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        mesh = mesh_two_squares();
        model = new StoreModel("two squares");
        fill_two_squares_model(*model);
        model->addMesh(mesh.get(), true);
    }
    void TearDown() override
    {
        RegistryTest::TearDown();
        mesh.reset();
    }
    std::set<mesh_Point*> closure_nodes(int face)
    {
        std::set<mesh_Point*> nodes;
        GFace* f = model->getFaceByTag(face);
        nodes.insert(f->meshVertices.begin(), f->meshVertices.end());
        for (GEdge* e : f->edges()) {
            nodes.insert(e->meshVertices.begin(), e->meshVertices.end());
            for (GVertex* v : e->vertices())
                nodes.insert(v->meshVertices.begin(), v->meshVertices.end());
        }
        return nodes;
    }
    std::unique_ptr<UniMesh> mesh;
    StoreModel* model = nullptr;
};
} // namespace

TEST_F(TwoSquaresMesh, EntitiesListTheirMeshEntities)
{
    for (int t = 1; t <= 2; ++t) {
        double area = 0;
        for (const mesh_Facet* f : model->getFaceByTag(t)->meshFacets)
            area += triangle_area(f);
        EXPECT_NEAR(area, 1.0, 1e-12) << "surface " << t; // rounding over ~30 triangles
        for (const mesh_Edge* e : model->getFaceByTag(t)->innerMeshEdges) {
            EXPECT_EQ(e->ref, 0);
            EXPECT_EQ(e->facet1->ref, t);
            EXPECT_EQ(e->facet2->ref, t);
        }
    }
    for (GEdge* c : model->edges) {
        double length = 0;
        for (const mesh_Edge* e : c->meshEdges) {
            length += edge_length(e);
            EXPECT_EQ(e->curve, c);
        }
        EXPECT_NEAR(length, 1.0, 1e-12) << "curve " << c->tag();
    }
    // Every node is listed on exactly one entity, the lowest-dimensional one.
    std::map<mesh_Point*, int> listed;
    std::vector<GEntity*> all;
    model->getEntities(all);
    for (GEntity* g : all)
        for (mesh_Point* p : g->meshVertices) {
            ++listed[p];
            EXPECT_EQ(p->onWhat(), g);
        }
    EXPECT_EQ(static_cast<int>(listed.size()), mesh->NbNodes());
    for (const auto& [p, n] : listed)
        EXPECT_EQ(n, 1);
    for (GVertex* v : model->vertices) {
        ASSERT_EQ(v->meshPointList.size(), 1u) << v->tag();
        EXPECT_EQ(v->meshPointList.front()->x, v->x());
    }
    EXPECT_EQ(model->getNumMeshElements(2), static_cast<std::size_t>(mesh->NbFaces()));
    EXPECT_EQ(model->getNumMeshVertices(0), 6u);
    std::vector<mesh_Point*> points;
    model->getMeshPoints({{0, 1}, {0, 99}, {1, 5}}, points);
    EXPECT_EQ(points.size(), 1 + model->getEdgeByTag(5)->meshVertices.size());
}

TEST_F(TwoSquaresMesh, MarkedSurfaceComesLastAndNumberedHighest)
{
    const std::set<mesh_Point*> marked = closure_nodes(2);
    const int nodes = mesh->NbNodes(), facets = mesh->NbFaces(), edges = mesh->NbEdges();
    model->getFaceByTag(2)->setSelection(1, true);
    ASSERT_EQ(model->reassembleMesh({0, 1}), 0);
    ASSERT_EQ(model->rearrangeMeshIds(), 0);
    model->getFaceByTag(2)->setSelection(0, true);
    EXPECT_EQ(mesh->NbNodes(), nodes);
    EXPECT_EQ(mesh->NbFaces(), facets);
    EXPECT_EQ(mesh->NbEdges(), edges);
    int id = 0;
    bool inTail = false;
    for (mesh_Point* p = mesh->points->head_point; p; p = p->next, ++id) {
        EXPECT_EQ(p->id, id);
        if (marked.count(p))
            inTail = true;
        EXPECT_EQ(marked.count(p) != 0, inTail) << "node " << id;
    }
    EXPECT_EQ(mesh->points->end_point->next, nullptr);
    inTail = false;
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next) {
        inTail = inTail || f->ref == 2;
        EXPECT_EQ(f->ref == 2, inTail);
    }
    EXPECT_EQ(mesh->facets->end_facet->ref, 2);
}

TEST_F(TwoSquaresMesh, DeletedSurfaceLeavesNoFreedEntityInTheLists)
{
    const std::set<mesh_Point*> kept = closure_nodes(1);
    const std::size_t insideOf2 = model->getFaceByTag(2)->meshVertices.size();
    const std::size_t allNodes = static_cast<std::size_t>(mesh->NbNodes());
    testing::internal::CaptureStdout();
    // A curve in a 2-D model: refused before the surface listed first is touched.
    EXPECT_EQ(model->deleteMesh({model->getFaceByTag(2), model->getEdgeByTag(1)}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "low dimensional entity has yet not be supportted.");
    EXPECT_EQ(model->getFaceByTag(2)->getNumMeshElements(),
              static_cast<std::size_t>(mesh->NbFaces()) -
                  model->getFaceByTag(1)->getNumMeshElements());
    ASSERT_EQ(model->deleteMesh({model->getFaceByTag(2)}), 0);
    EXPECT_EQ(model->getFaceByTag(2)->getVisibility(), 0);
    ASSERT_EQ(model->reassembleMesh({0}), 0);
    std::set<mesh_Point*> listed;
    for (mesh_Point* p = mesh->points->head_point; p; p = p->next)
        listed.insert(p);
    std::set<mesh_Point*> expected = kept;
    for (mesh_Point* p : closure_nodes(2))
        expected.insert(p);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.size(), allNodes - insideOf2);
    EXPECT_EQ(mesh->NbNodes(), static_cast<int>(listed.size())); // counted again
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next)
        EXPECT_EQ(f->ref, 1);
    for (mesh_Edge* e = mesh->edges->head_edge; e; e = e->next) {
        // Reading the adjacent facets would trip the sanitizer if one were freed.
        for (const mesh_Facet* f : {e->facet1, e->facet2})
            if (f) {
                EXPECT_EQ(f->ref, 1);
            }
        EXPECT_TRUE(listed.count(e->first) && listed.count(e->second));
    }
    for (mesh_Point* p : listed)
        for (int i = 0; i < p->n_edges; ++i)
            EXPECT_NE(p->neighbor_edges[i]->onWhat(), model->getFaceByTag(2));
}

TEST_F(TwoSquaresMesh, DeletedSurfaceLeavesNoFacetRegisteredAtItsBoundary)
{
    // Register every facet at its first node, as the UNV reader does.
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next)
        mesh->points->neighbor_facet_insert(f->points[0], f->points[1], f->points[2], f);
    GFace* second = model->getFaceByTag(2);
    ASSERT_EQ(model->deleteMesh({second}), 0);
    int registered = 0;
    for (mesh_Point* p = mesh->points->head_point; p; p = p->next)
        for (int i = 0; i < p->n_facets; ++i, ++registered)
            EXPECT_EQ(p->neighbor_facets[i]->ref, 1); // a freed facet would trip the sanitizer here
    EXPECT_EQ(registered, mesh->NbFaces());
}

TEST_F(TwoSquaresMesh, TranslatedSurfaceMovesEachOfItsNodesOnce)
{
    std::map<mesh_Point*, std::array<double, 3>> before;
    for (mesh_Point* p = mesh->points->head_point; p; p = p->next)
        before[p] = {p->x, p->y, p->z};
    model->translate_faces({2}, 0.5, 0);
    double sum = 0;
    int moved = 0;
    for (const auto& [p, xyz] : before) {
        const double dx = p->x - xyz[0];
        sum += dx;
        moved += dx > 0.25;
        EXPECT_EQ(p->y, xyz[1]);
        EXPECT_EQ(p->z, xyz[2]);
        // Surface 2 is x >= 1; 1e-15 allows the rounding of one addition at |x| <= 2.5.
        EXPECT_NEAR(dx, xyz[0] >= 1.0 ? 0.5 : 0.0, 1e-15) << "node " << p->id;
    }
    const std::size_t closure = closure_nodes(2).size();
    EXPECT_EQ(static_cast<std::size_t>(moved), closure);
    EXPECT_NEAR(sum, 0.5 * closure, 1e-12);

    // The surface's own translation moves the same nodes back, once each.
    EXPECT_EQ(model->getFaceByTag(2)->meshTranslate(-0.5, 0, 0), 0);
    for (const auto& [p, xyz] : before)
        EXPECT_NEAR(p->x, xyz[0], 1e-15);
}

namespace {
// An entity whose dimension query fails with the given exception.
template <class Error> class FailingEntity : public GEntity {
public:
    FailingEntity() : GEntity(nullptr, 99) {}
    int dim() const override { throw Error("dimension of entity 99"); }
};
} // namespace

TEST_F(TwoSquaresMesh, StoreFailuresBecomeGeometryExceptions)
{
    mesh_Edge* inner = model->getFaceByTag(1)->innerMeshEdges.front();
    FailingEntity<std::out_of_range> outOfRange;
    inner->setEntity(
        &outOfRange); // kept by the next store, whose inner-edge step asks its dimension
    testing::internal::CaptureStderr();
    try {
        model->_associateMesh(true);
        ADD_FAILURE() << "no exception";
    } catch (const yExceptionGeo& e) {
        EXPECT_EQ(e.type, 6);
        EXPECT_EQ(e.code, 1010008);
        EXPECT_EQ(e.message,
                  "Vector subscript out of range occurs in associating mesh. Try rebuild mesh.");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Caught an exception: dimension of entity 99\n");

    FailingEntity<std::runtime_error> other;
    inner->setEntity(&other);
    try {
        model->_associateMesh(true);
        ADD_FAILURE() << "no exception";
    } catch (const yExceptionGeo& e) {
        EXPECT_EQ(e.code, 1010007);
        EXPECT_EQ(e.message,
                  "Unknown error occurs in associate mesh with geometry. Try rebuild mesh.");
    }
    inner->setEntity(nullptr);
    EXPECT_NO_THROW(model->_associateMesh(true));
}

TEST_F(TwoSquaresMesh, SeamListedTwiceIsMovedOnce)
{
    GFace* f = model->getFaceByTag(1);
    GEdge* shared = model->getEdgeByTag(6);
    f->setEdge(shared, -1); // now listed twice, as a seam is
    std::map<mesh_Point*, double> before;
    for (mesh_Point* p : shared->meshVertices)
        before[p] = p->x;
    ASSERT_FALSE(before.empty());
    f->meshTranslate(0.5, 0, 0);
    for (const auto& [p, x] : before)
        EXPECT_NEAR(p->x, x + 0.5, 1e-15) << "node " << p->id;
}

TEST_F(TwoSquaresMesh, MeshListCopiesAndSwitches)
{
    model->addMesh(mesh.get(), false);
    EXPECT_EQ(model->meshes.size(), 1u);
    model->addMesh(nullptr, true);
    EXPECT_EQ(model->meshes.size(), 1u);
    model->addNewMesh(0, true);
    ASSERT_EQ(model->meshes.size(), 2u);
    std::unique_ptr<UniMesh> copy(model->meshes[1]);
    EXPECT_EQ(copy->index, 1);
    EXPECT_EQ(model->currentMesh, copy.get());
    EXPECT_EQ(copy->NbNodes(), mesh->NbNodes());
    EXPECT_EQ(model->getFaceByTag(1)->meshFacets.front()->points[0]->next != nullptr, true);
    model->setCurrentMesh(-1, true);
    model->setCurrentMesh(2, true);
    EXPECT_EQ(model->currentMesh, copy.get());
    model->setCurrentMesh(0, true);
    EXPECT_EQ(model->currentMesh, mesh.get());
    model->meshes.pop_back();

    auto* target = new StoreModel("target");
    fill_two_squares_model(*target);
    auto* empty = new GModel("no mesh");
    EXPECT_EQ(target->copyMesh(empty), 1);
    EXPECT_EQ(target->currentMesh, nullptr);
    ASSERT_EQ(target->copyMesh(model), 0);
    std::unique_ptr<UniMesh> copied(target->currentMesh);
    EXPECT_EQ(copied->NbFaces(), mesh->NbFaces());
    EXPECT_EQ(target->getFaceByTag(2)->meshFacets.size(),
              model->getFaceByTag(2)->meshFacets.size());
    std::string info;
    model->getMeshInfo(info);
    EXPECT_EQ(info, "Nodes:" + std::to_string(mesh->NbNodes()) + "\nFace elements:" +
                        std::to_string(mesh->NbFaces()) + "\nVolume elements:0\n");
    delete target; // before its mesh, which points back at it
    copied.reset();
}

TEST_F(TwoSquaresMesh, PlanarMeshImportedIntoAModelWithoutMesh)
{
    Fem2d_Mesh planar;
    ASSERT_EQ(mesh->setup_fem_mesh(&planar), 0);
    auto* target = new StoreModel("imported");
    fill_two_squares_model(*target);
    target->import_prbmesh_2d(&planar);
    ASSERT_NE(target->currentMesh, nullptr);
    std::unique_ptr<UniMesh> imported(target->currentMesh);
    EXPECT_TRUE(target->meshes.empty());
    EXPECT_EQ(imported->model, target);
    for (int t = 1; t <= 2; ++t) {
        double area = 0;
        for (const mesh_Facet* f : target->getFaceByTag(t)->meshFacets)
            area += triangle_area(f);
        EXPECT_NEAR(area, 1.0, 1e-12) << "surface " << t;
    }
    // Each corner node is found by its distance to the curves' end vertices.
    for (GVertex* v : target->vertices) {
        ASSERT_EQ(v->meshPointList.size(), 1u) << v->tag();
        EXPECT_EQ(v->meshPointList.front()->y, v->y());
    }
    EXPECT_EQ(target->getNumMeshVertices(-1), static_cast<std::size_t>(imported->NbNodes()));
    delete target;
}

TEST_F(RegistryTest, CurveEndsClaimNodesWithinTheirTolerance)
{
    auto* m = new StoreModel("segment");
    auto* a = new TestVertex(m, 1, 0, 0, 0);
    auto* b = new TestVertex(m, 2, 1, 0, 0);
    m->add(a);
    m->add(b);
    m->add(new TestEdge(m, 1, a, b));
    UniMesh mesh;
    gridova_test::add_nodes(mesh, {{5e-9, 0, 0}, {1 + 2e-8, 0, 0}}); // inside and outside 1e-8
    mesh.edges = new mesh_EdgeList;
    auto* e = new mesh_Edge;
    e->first = mesh.point_map[0];
    e->second = mesh.point_map[1];
    e->ref = 1;
    mesh.edges->entity_insert(1 << 30, e);
    mesh.Count();
    m->currentMesh = &mesh;
    m->_storeElementsInEntities(true);
    ASSERT_EQ(a->meshPointList.size(), 1u);
    EXPECT_EQ(a->meshPointList.front(), e->first);
    EXPECT_EQ(e->first->ref, 1);
    EXPECT_EQ(e->first->onWhat(), a);
    EXPECT_TRUE(b->meshPointList.empty());
    EXPECT_EQ(e->second->onWhat(), nullptr);
    m->currentMesh = nullptr;
}

TEST(MeshStore, SurfaceModelWithoutFacesWarns)
{
    GModel* m = make_two_squares_model();
    std::string info;
    m->getMeshInfo(info);
    EXPECT_EQ(info,
              "Nodes:0\nFace elements:0\nVolume elements:0\nWarning:\nUnsuccessful meshing. The "
              "Number of elements "
              "is zero.\nPlease try to reduce the mesh size of regions and build mesh again.\n");
    EXPECT_EQ(m->deleteMesh({}), 1); // no current mesh
    EXPECT_EQ(m->reassembleMesh({0}), 1);
    delete m;
}

namespace {
class BoxMesh : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        mesh = gridova_test::make_box(2);
        // The mesher's convention: edges and facets inside the volume carry ref 0.
        for (mesh_Edge* e = mesh->edges->head_edge; e; e = e->next)
            e->ref = e->ref < 0 ? 0 : e->ref;
        for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next)
            f->ref = f->ref < 0 ? 0 : f->ref;
        mesh->Count();
        model = new StoreModel("box");
        fill_box_model(*model);
        model->addMesh(mesh.get(), true);
    }
    void TearDown() override
    {
        RegistryTest::TearDown();
        mesh.reset();
    }
    std::unique_ptr<UniMesh> mesh;
    StoreModel* model = nullptr;
};
} // namespace

TEST_F(BoxMesh, RotationIsRigidAndFourQuarterTurnsReturn)
{
    GRegion* r = model->getRegionByTag(1);
    EXPECT_EQ(static_cast<int>(r->meshBlocks.size()), mesh->NbBlocks());
    std::map<mesh_Point*, std::array<double, 3>> before;
    for (mesh_Point* p = mesh->points->head_point; p; p = p->next)
        before[p] = {p->x, p->y, p->z};
    std::vector<double> volumes;
    for (mesh_Block* b = mesh->blocks->head_block; b; b = b->next)
        volumes.push_back(gridova_test::tetra_volume(b));

    double center[3] = {1, 0, 0}, axis[3] = {0, 0, 1};
    model->rotate_regions({1}, M_PI / 2, center, axis);
    for (const auto& [p, xyz] : before) {
        // About z through (1, 0, 0): (x, y, z) -> (1 - y, x - 1, z).
        EXPECT_NEAR(p->x, 1 - xyz[1], 1e-15);
        EXPECT_NEAR(p->y, xyz[0] - 1, 1e-15);
        EXPECT_EQ(p->z, xyz[2]);
    }
    std::size_t i = 0;
    for (mesh_Block* b = mesh->blocks->head_block; b; b = b->next, ++i)
        EXPECT_NEAR(gridova_test::tetra_volume(b), volumes[i], 1e-15); // 1/48 each, rounding only
    for (int k = 0; k < 3; ++k)
        model->rotate_regions({1}, M_PI / 2, center, axis);
    for (const auto& [p, xyz] : before)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR((&p->x)[c], xyz[static_cast<std::size_t>(c)], 1e-12);

    model->translate_regions({1}, 0, 0, 2);
    for (const auto& [p, xyz] : before)
        EXPECT_NEAR(p->z, xyz[2] + 2, 1e-12);
}

TEST_F(BoxMesh, VolumeWithoutBlocksReservesNothing)
{
    auto* extra = new GRegion(model, 40); // past the end of the block histogram
    model->add(extra);
    EXPECT_NO_THROW(model->_associateMesh(true));
    EXPECT_TRUE(extra->meshBlocks.empty());
    EXPECT_EQ(static_cast<int>(model->getRegionByTag(1)->meshBlocks.size()), mesh->NbBlocks());
}

TEST_F(BoxMesh, DeletedVolumeKeepsItsSurfaceMesh)
{
    GRegion* r = model->getRegionByTag(1);
    std::size_t boundaryFacets = 0;
    for (GFace* f : r->faces())
        boundaryFacets += f->meshFacets.size();
    ASSERT_EQ(model->deleteMesh({r}), 0);
    EXPECT_EQ(mesh->NbBlocks(), 0);
    EXPECT_EQ(mesh->NbFaces(), static_cast<int>(boundaryFacets));
    for (mesh_Facet* f = mesh->facets->head_facet; f; f = f->next) {
        EXPECT_EQ(f->block1, nullptr);
        EXPECT_EQ(f->block2, nullptr);
    }
    EXPECT_EQ(r->getVisibility(), 0);
    EXPECT_EQ(model->getFaceByTag(1)->getVisibility(), 0); // hidden with its boundary
    EXPECT_EQ(r->deleteInsideMesh(), 0);                   // a second call finds nothing
}
