// Remeshing a volume of a 3-D model inside its surface mesh: the new mesh
// fills the moved volume, keeps the ids of the boundary facets and edges it
// replaces, the neighbouring volume's blocks refer to the new boundary, and
// a failed step changes nothing.
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "mesh_measures.h"
#include "meshing_fixture.h"

#include "UniMesh.h"
#include "gmsh_model.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace shapel_test;

namespace {

std::map<int, std::vector<int>> facet_ids(GRegion* r)
{
    std::map<int, std::vector<int>> ids;
    for (GFace* f : r->faces()) {
        for (const mesh_Facet* t : f->meshFacets)
            ids[f->tag()].push_back(t->id);
        std::sort(ids[f->tag()].begin(), ids[f->tag()].end());
    }
    return ids;
}

void expect_consistent(GModel* m)
{
    for (GRegion* r : m->getRegions())
        r->setSelection(0, true);
    ASSERT_EQ(m->reassembleMesh({0}), 0);
    std::set<const mesh_Point*> nodes;
    std::set<const mesh_Edge*> edges;
    std::set<const mesh_Facet*> facets;
    for (const mesh_Point* p = m->currentMesh->points->head_point; p; p = p->next)
        nodes.insert(p);
    for (const mesh_Edge* e = m->currentMesh->edges->head_edge; e; e = e->next)
        edges.insert(e);
    for (const mesh_Facet* f = m->currentMesh->facets->head_facet; f; f = f->next)
        facets.insert(f);
    for (const mesh_Block* b = m->currentMesh->blocks->head_block; b; b = b->next) {
        for (int i = 0; i < b->n_points; ++i)
            EXPECT_TRUE(nodes.count(b->points[i])) << "block " << b->id;
        for (int i = 0; b->edges && i < b->n_block_edges; ++i)
            EXPECT_TRUE(edges.count(b->edges[i])) << "block " << b->id;
        for (int i = 0; b->facets && i < b->n_block_facets; ++i)
            EXPECT_TRUE(facets.count(b->facets[i])) << "block " << b->id;
    }
}

// Two boxes [0, 1]^3 and [1, 3] x [0, 1]^2 sharing the face x = 1, meshed
// at 0.3; the second is the remeshed part, reordered last.
class RemeshRegion : public MeshingTest {
protected:
    void SetUp() override
    {
        MeshingTest::SetUp();
        m_ = import(fuse({makeBox(1, 1, 1), makeBox(2, 1, 1, 1, 0, 0)}), "boxes");
        build(m_, mesh_config("0.3", "0"));
        for (GRegion* r : m_->getRegions())
            (r->bounds().max().x() < 1.5 ? fixed_ : moving_) = r;
        moving_->setSelection(1, true);
        m_->reassembleMesh({0, 1});
        m_->rearrangeMeshIds();
        moving_->setSelection(0, true);
    }
    int remesh()
    {
        int status = -1;
        printed_ = quiet([&] { status = m_->remeshRegion(moving_); });
        return status;
    }
    GModel* m_ = nullptr;
    GRegion* fixed_ = nullptr;
    GRegion* moving_ = nullptr;
    std::string printed_;
};

TEST_F(RemeshRegion, NewMeshFillsTheMovedVolumeAndKeepsBoundaryIds)
{
    const std::vector<GModel*> models = GModel::list;
    m_->translate_regions({fixed_->tag()}, 0.05, 0.0, 0.0);
    const std::map<int, std::vector<int>> before = facet_ids(moving_);
    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(remesh(), 0) << printed_;
        EXPECT_EQ(GModel::list, models);
        EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
        for (const mesh_Block* b = m_->currentMesh->blocks->head_block; b; b = b->next)
            EXPECT_EQ(b->ref, moving_->tag());
        // The moved shared face leaves 2 - 0.05; plane faces: exact to rounding.
        EXPECT_NEAR(block_volume(*m_->currentMesh), 1.95, 2e-12);
        EXPECT_EQ(facet_ids(moving_), before);
    }
    expect_consistent(m_);
    EXPECT_NEAR(block_volume(*m_->currentMesh), 2.95, 3e-12);
    EXPECT_NEAR(block_volume(*m_->currentMesh, fixed_->tag()), 1.0, 1e-12);
}

// A surface of the volume without facets leaves no closed boundary: gmsh
// fails and the step changes nothing.
TEST_F(RemeshRegion, AFailedStepLeavesTheMeshAndRegistryAsTheyWere)
{
    GFace* side = moving_->faces().front();
    const std::vector<mesh_Facet*> facets = side->meshFacets;
    side->meshFacets.clear();
    const std::vector<GModel*> models = GModel::list;
    const std::vector<mesh_Block*> blocks = moving_->meshBlocks;
    EXPECT_EQ(remesh(), 2) << printed_;
    EXPECT_EQ(GModel::list, models);
    EXPECT_FALSE(gridova_detail::gmsh_is_initialized());
    EXPECT_EQ(moving_->meshBlocks, blocks);
    side->meshFacets = facets;
    expect_consistent(m_);
    EXPECT_NEAR(block_volume(*m_->currentMesh), 3.0, 3e-12);
    EXPECT_EQ(m_->remeshRegion(nullptr), 10);
}

} // namespace
