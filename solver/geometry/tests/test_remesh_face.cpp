// Remeshing a surface of a 2-D model inside its boundary mesh: the new
// mesh fits the unchanged boundary node for node, the neighbours refer to
// the new boundary, the current mesh ends holding the part alone, and a
// failed step changes nothing.
#include "GEdge.h"
#include "GFace.h"
#include "GVertex.h"
#include "mesh_measures.h"
#include "meshing_fixture.h"
#include "shapel_fixtures.h"

#include "UniMesh.h"
#include "gmsh_model.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

using namespace shapel_test;

namespace {

struct NodeAt {
    int id;
    double x, y;
};

// Ids and places of the nodes on the surface's vertices and curves.
std::vector<NodeAt> boundary_nodes(GModel* m, GFace* f)
{
    std::vector<NodeAt> out;
    std::set<GVertex*> vs;
    for (GEdge* e : f->edges()) {
        vs.insert(e->getBeginVertex());
        vs.insert(e->getEndVertex());
    }
    for (GVertex* v : vs)
        for (const mesh_Point* p : v->meshPointList)
            out.push_back({p->id, p->x, p->y});
    for (GEdge* e : f->edges())
        for (const mesh_Point* p : e->meshVertices)
            out.push_back({p->id, p->x, p->y});
    (void)m;
    return out;
}

// The whole mesh relinked from the entities: every element refers only to
// nodes and edges of the lists (no freed entity is referred to).
void expect_consistent(GModel* m)
{
    for (GFace* f : m->getFaces())
        f->setSelection(0, true);
    ASSERT_EQ(m->reassembleMesh({0}), 0);
    std::set<const mesh_Point*> nodes;
    std::set<const mesh_Edge*> edges;
    for (const mesh_Point* p = m->currentMesh->points->head_point; p; p = p->next)
        nodes.insert(p);
    for (const mesh_Edge* e = m->currentMesh->edges->head_edge; e; e = e->next) {
        edges.insert(e);
        EXPECT_TRUE(nodes.count(e->first) && nodes.count(e->second)) << "edge " << e->id;
    }
    for (const mesh_Facet* f = m->currentMesh->facets->head_facet; f; f = f->next) {
        for (int i = 0; i < f->n_points; ++i)
            EXPECT_TRUE(nodes.count(f->points[i])) << "facet " << f->id;
        for (int i = 0; i < f->n_edges; ++i)
            EXPECT_TRUE(edges.count(f->edges[i])) << "facet " << f->id;
    }
}

// Two rectangles side by side: A = [0, 1] x [0, 1] and B = [1, 3] x [0, 1],
// meshed at 0.25, B prepared as a remeshed part is: reordered last.
class RemeshFace : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        m_ = import(fuse({makeRectangle(1, 1), makeRectangle(2, 1, 1, 0)}), "strip");
        build(m_, mesh_config("0.25", "0"));
        for (GFace* f : m_->getFaces())
            (f->bounds().max().x() < 1.5 ? a_ : b_) = f;
        b_->setSelection(1, true);
        m_->reassembleMesh({0, 1});
        m_->rearrangeMeshIds();
        b_->setSelection(0, true);
    }
    int remesh(GFace* f)
    {
        int status = -1;
        printed_ = quiet([&] { status = m_->remeshFace(f); });
        return status;
    }
    GModel* m_ = nullptr;
    GFace* a_ = nullptr;
    GFace* b_ = nullptr;
    std::string printed_;
};

TEST_F(RemeshFace, NewMeshFitsTheBoundaryAndHoldsThePartAlone)
{
    const std::vector<NodeAt> before = boundary_nodes(m_, b_);
    const std::vector<GModel*> models = GModel::list;
    ASSERT_EQ(remesh(b_), 0) << printed_;
    EXPECT_EQ(GModel::list, models);
    EXPECT_EQ(GModel::current(), m_);
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
    // The current mesh: B's triangles alone, covering B (straight sides: exact to rounding).
    for (const mesh_Facet* f = m_->currentMesh->facets->head_facet; f; f = f->next)
        EXPECT_EQ(f->ref, b_->tag());
    EXPECT_NEAR(facet_area(*m_->currentMesh), 2.0, 2e-12);
    EXPECT_EQ(static_cast<std::size_t>(m_->currentMesh->NbFaces()), b_->meshFacets.size());
    // Boundary nodes keep ids and places.
    std::map<int, std::pair<double, double>> after;
    for (const NodeAt& n : boundary_nodes(m_, b_))
        after[n.id] = {n.x, n.y};
    ASSERT_EQ(after.size(), before.size());
    for (const NodeAt& n : before) {
        SCOPED_TRACE(n.id);
        ASSERT_TRUE(after.count(n.id));
        EXPECT_EQ(after[n.id].first, n.x);
        EXPECT_EQ(after[n.id].second, n.y);
    }
    // A's facets on the shared curve now use the new curve nodes.
    GEdge* shared = nullptr;
    for (GEdge* e : b_->edges())
        if (e->faces().size() == 2)
            shared = e;
    ASSERT_NE(shared, nullptr);
    const std::set<const mesh_Point*> curveNodes(shared->meshVertices.begin(),
                                                 shared->meshVertices.end());
    int touching = 0;
    for (const mesh_Facet* f : a_->meshFacets)
        for (int i = 0; i < f->n_points; ++i)
            touching += curveNodes.count(f->points[i]);
    EXPECT_GT(touching, 0);
    expect_consistent(m_);
    EXPECT_NEAR(facet_area(*m_->currentMesh), 3.0, 3e-12);
}

// The left rectangle moves 0.1 to the right with its boundary; B, meshed
// anew inside its moved boundary, covers what is left of it.
TEST_F(RemeshFace, RemeshFollowsAMovedNeighbour)
{
    m_->translate_faces({a_->tag()}, 0.1, 0.0);
    ASSERT_EQ(remesh(b_), 0) << printed_;
    EXPECT_NEAR(facet_area(*m_->currentMesh), 1.9, 2e-12);
    ASSERT_EQ(remesh(b_), 0) << printed_; // a second step from the part alone
    EXPECT_NEAR(facet_area(*m_->currentMesh), 1.9, 2e-12);
    expect_consistent(m_);
    EXPECT_NEAR(facet_area(*m_->currentMesh), 2.9, 3e-12);
}

// A strip inside an air square: the air, a surface with a hole, is remeshed
// around the strip moved by 0.1 (the strip's area moves with it).
TEST_F(MeshingTest, RemeshAroundAMovedInnerPart)
{
    GModel* m = import(fuse({makeRectangle(4, 4), makeRectangle(1, 2, 1.5, 1)}), "air");
    build(m, mesh_config("0.3", "0"));
    GFace* air = nullptr;
    GFace* strip = nullptr;
    for (GFace* f : m->getFaces())
        (f->bounds().max().x() > 3.9 ? air : strip) = f;
    ASSERT_TRUE(air && strip);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        m->translate_faces({strip->tag()}, 0.1, 0.0);
        int status = -1;
        const std::string printed = quiet([&] { status = m->remeshFace(air); });
        ASSERT_EQ(status, 0) << printed;
        EXPECT_NEAR(facet_area(*m->currentMesh), 14.0, 14e-12);
    }
    expect_consistent(m);
    EXPECT_NEAR(facet_area(*m->currentMesh), 16.0, 16e-12);
}

TEST_F(RemeshFace, RefusalsChangeNothing)
{
    EXPECT_EQ(remesh(nullptr), 10);
    EXPECT_EQ(m_->remeshFace(99), 10);
    GModel* plain = make_two_squares_model();
    int status = -1;
    quiet([&] { status = plain->remeshFace(1); });
    EXPECT_EQ(status, 1); // no OpenCASCADE shape
    m_->setAsCurrent();
}

// A boundary curve whose mesh lost an edge no longer closes B: gmsh fails
// and the step changes nothing.
TEST_F(RemeshFace, AFailedStepLeavesTheMeshAndRegistryAsTheyWere)
{
    GEdge* top = nullptr;
    for (GEdge* e : b_->edges())
        if (e->bounds().min().y() > 0.5 && e->faces().size() == 1)
            top = e;
    ASSERT_NE(top, nullptr);
    ASSERT_GT(top->meshEdges.size(), 2u);
    mesh_Edge* taken = top->meshEdges[1];
    top->meshEdges.erase(top->meshEdges.begin() + 1);
    const std::vector<GModel*> models = GModel::list;
    const std::vector<mesh_Facet*> facets = b_->meshFacets;
    const std::vector<NodeAt> before = boundary_nodes(m_, b_);
    const int status = remesh(b_);
    EXPECT_EQ(status, 2) << printed_;
    EXPECT_NE(printed_.find("not to be forming a closed loop"), std::string::npos) << printed_;
    EXPECT_EQ(GModel::list, models);
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
    EXPECT_EQ(b_->meshFacets, facets);
    EXPECT_EQ(boundary_nodes(m_, b_).size(), before.size());
    top->meshEdges.insert(top->meshEdges.begin() + 1, taken);
    expect_consistent(m_);
    EXPECT_NEAR(facet_area(*m_->currentMesh), 3.0, 3e-12);
}

} // namespace
