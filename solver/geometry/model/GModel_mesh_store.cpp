// Distributing the current mesh over the entities: each entity lists the
// mesh points, edges, facets and blocks that lie on it. Mesh entities are
// matched to geometry entities by their ref (the entity's tag; 0 for an
// edge or facet inside a surface or volume). The lists are views: the mesh
// owns its entities.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"

#include "Fem2d_Mesh.h"
#include "UniMesh.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <cmath>
#include <cstdio>

// Links mesh and geometry in both directions: mesh entities get a pointer to the geometry they lie
// on, and geometry entities get lists of their mesh parts. import_prbmesh_2d shows the order the
// steps need: clear the lists, store elements by ref, settle the owner of each node, then list
// nodes by owner, and last the inner edges and facets. Each step reads links or lists that the one
// before it filled. deleteMesh goes the other way, dropping the mesh inside chosen entities and
// then reassembling the rest.
inline namespace shapel {

namespace {
constexpr const char* kLowDimension = "low dimensional entity has yet not be supportted.";
constexpr double kCurveEndTolerance = 1e-8; // distance of a node to a curve's end vertex

bool has_mesh(const UniMesh* mesh)
{
    return mesh && !mesh->empty();
}

// The histogram's count at tag; a tag past its end has no entity.
std::size_t reserved_for(const mesh_EntityList* list, int tag)
{
    // The result only sizes a reserve, so returning 0 costs no more than some reallocation.
    if (!list || tag < 0 || static_cast<std::size_t>(tag) >= list->ref_histogram.size())
        return 0;
    return static_cast<std::size_t>(list->ref_histogram[static_cast<std::size_t>(tag)]);
}

double distance(const mesh_Point* p, const SPoint3& q)
{
    const double dx = p->x - q.x(), dy = p->y - q.y(), dz = p->z - q.z();
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A node without entity close to the vertex becomes one of its point elements.
bool claim_curve_end(mesh_Point* node, GVertex* v)
{
    if (!v || distance(node, v->xyz()) >= kCurveEndTolerance)
        return false;
    if (!node->onWhat()) {
        node->setEntity(v);
        node->ref = v->tag();
        v->meshPointList.push_back(node);
    }
    // True also for a near node that already has an owner: it keeps that owner, and the caller
    // does not go on to try the curve's other end.
    return true;
}

// Without force, a node moves only to an entity of lower dimension. A node on a surface (2) is
// taken over by a curve (1), while a node on a curve stays there when a surface asks, since 1 > 2
// is false. With force the latest caller wins.
template <class List> void set_nodes_entity(const List& elements, GEntity* g, bool force)
{
    for (const mesh_Entity* element : elements)
        for (int i = 0; i < element->getNumMeshPoints(); ++i) {
            mesh_Entity* node = element->getMeshPoint(i);
            if (!node)
                continue;
            const GEntity* on = node->onWhat();
            if (force || !on || on->dim() > g->dim())
                node->setEntity(g);
        }
}

template <class T> void shrink(std::vector<T*>& v)
{
    v.shrink_to_fit();
}
} // namespace

// The storing methods append, so lists that are not emptied first would hold the old entries as
// well. Only the lists are emptied here; the owner links inside mesh entities are left alone.
void GModel::clearMesh()
{
    for (GRegion* r : regions) {
        r->meshVertices.clear();
        r->meshEdges.clear();
        r->meshFacets.clear();
        r->meshBlocks.clear();
    }
    for (GFace* f : faces) {
        f->meshVertices.clear();
        f->innerMeshEdges.clear();
        f->meshFacets.clear();
    }
    for (GEdge* e : edges) {
        e->meshVertices.clear();
        e->meshEdges.clear();
    }
    for (GVertex* v : vertices) {
        v->meshVertices.clear();
        v->meshPointList.clear();
    }
}

void GModel::_storeElementsInEntities(bool withCurveEnds)
{
    UniMesh* mesh = currentMesh;
    if (!has_mesh(mesh))
        return;
    // Blocks need both a region to receive them and a block list; the flag guards the dereference
    // of mesh->blocks further down.
    const bool withBlocks = !regions.empty() && mesh->blocks;
    for (GRegion* r : regions)
        r->meshBlocks.reserve(reserved_for(mesh->blocks, r->tag()));
    for (GFace* f : faces)
        f->meshFacets.reserve(reserved_for(mesh->facets, f->tag()));
    for (GEdge* e : edges)
        e->meshEdges.reserve(reserved_for(mesh->edges, e->tag()));

    // Points come first, so that nodes already on a vertex have their owner before the curve ends
    // are examined.
    for (mesh_Point* p = mesh->points ? mesh->points->head_point : nullptr; p; p = p->next)
        if (GVertex* v = getVertexByTag(p->ref)) {
            v->meshPointList.push_back(p);
            p->setEntity(v);
        }
    for (mesh_Edge* me = mesh->edges ? mesh->edges->head_edge : nullptr; me; me = me->next)
        if (GEdge* e = getEdgeByTag(me->ref)) {
            e->meshEdges.push_back(me);
            me->setEntity(e);
            me->curve = e;
        }
    // Needs the curves' meshEdges filled by the loop above. Each end node is tried against the
    // begin vertex and, if that is not within 1e-8, against the end vertex.
    if (withCurveEnds)
        for (GEdge* e : edges)
            for (mesh_Edge* me : e->meshEdges)
                for (mesh_Point* node : {me->first, me->second})
                    if (node && !claim_curve_end(node, e->getBeginVertex()))
                        claim_curve_end(node, e->getEndVertex());
    for (mesh_Facet* mf = mesh->facets ? mesh->facets->head_facet : nullptr; mf; mf = mf->next)
        if (GFace* f = getFaceByTag(mf->ref)) {
            f->meshFacets.push_back(mf);
            mf->setEntity(f);
            // Edges on a curve got their owner in the earlier loop, so only those still without
            // one become inner edges of this surface. Handling facets before edges would give
            // curve edges to the surface.
            for (int i = 0; i < mf->n_edges; ++i)
                if (mf->edges[i] && !mf->edges[i]->onWhat())
                    mf->edges[i]->setEntity(f);
        }
    if (withBlocks)
        for (mesh_Block* b = mesh->blocks->head_block; b; b = b->next)
            if (GRegion* r = getRegionByTag(b->ref)) {
                r->meshBlocks.push_back(b);
                b->setEntity(r);
                // The same rule one dimension up: edges and facets already owned by curves or
                // surfaces keep their owner, and the rest fall to the region.
                for (int i = 0; i < b->n_block_edges; ++i)
                    if (b->edges[i] && !b->edges[i]->onWhat())
                        b->edges[i]->setEntity(r);
                for (int i = 0; i < b->n_block_facets; ++i)
                    if (b->facets[i] && !b->facets[i]->onWhat())
                        b->facets[i]->setEntity(r);
            }
    for (GRegion* r : regions)
        shrink(r->meshBlocks);
    for (GFace* f : faces)
        shrink(f->meshFacets);
    for (GEdge* e : edges)
        shrink(e->meshEdges);
}

// Runs from regions down to vertices, so a node shared by several entities ends on the one of
// lowest dimension. With force this order alone decides: a corner node is set to region, surface,
// curve and finally vertex.
void GModel::_associateEntityWithMeshVertices(bool force)
{
    for (GRegion* r : regions)
        set_nodes_entity(r->meshBlocks, r, force);
    for (GFace* f : faces)
        set_nodes_entity(f->meshFacets, f, force);
    for (GEdge* e : edges)
        set_nodes_entity(e->meshEdges, e, force);
    for (GVertex* v : vertices)
        set_nodes_entity(v->meshPointList, v, force);
}

// Uses the owner links as they stand, so it must follow _associateEntityWithMeshVertices. A point
// has one owner and therefore enters one list; a point without an owner enters none.
void GModel::_storeVerticesInEntities()
{
    if (!has_mesh(currentMesh))
        return;
    for (mesh_Point* p = currentMesh->points ? currentMesh->points->head_point : nullptr; p;
         p = p->next)
        if (GEntity* g = p->onWhat())
            g->meshVertices.push_back(p);
}

void GModel::_storeEdgesFacetsInEntities()
{
    UniMesh* mesh = currentMesh;
    if (!has_mesh(mesh))
        return;
    for (GRegion* r : regions) {
        // Capacity estimates taken from the node lists, which must already be filled: 100 nodes in
        // a region reserve room for 1000 edges. A poor estimate is harmless, as the vectors grow
        // and are shrunk at the end.
        r->meshFacets.reserve(10 * r->meshVertices.size());
        r->meshEdges.reserve(10 * r->meshVertices.size());
    }
    for (GFace* f : faces)
        f->innerMeshEdges.reserve(6 * f->meshVertices.size());
    for (mesh_Edge* me = mesh->edges ? mesh->edges->head_edge : nullptr; me; me = me->next) {
        // Edges with a nonzero ref are left out, since _storeElementsInEntities lists them by tag.
        // For ref 0 the owner link decides, and its dimension makes the casts below valid.
        GEntity* g = me->ref == 0 ? me->onWhat() : nullptr;
        if (!g)
            continue;
        if (g->dim() == 2)
            static_cast<GFace*>(g)->innerMeshEdges.push_back(me);
        else if (g->dim() == 3)
            static_cast<GRegion*>(g)->meshEdges.push_back(me);
    }
    for (mesh_Facet* mf = mesh->facets ? mesh->facets->head_facet : nullptr; mf; mf = mf->next) {
        GEntity* g = mf->ref == 0 ? mf->onWhat() : nullptr;
        if (g && g->dim() == 3)
            static_cast<GRegion*>(g)->meshFacets.push_back(mf);
    }
    for (GRegion* r : regions) {
        shrink(r->meshFacets);
        shrink(r->meshEdges);
    }
    for (GFace* f : faces)
        shrink(f->innerMeshEdges);
}

void GModel::import_prbmesh_2d(Fem2d_Mesh* mesh)
{
    if (currentMesh)
        currentMesh->delete_mesh();
    else
        currentMesh = new UniMesh(this);
    currentMesh->import_fem2d_mesh(mesh);
    clearMesh();
    _storeElementsInEntities(true);
    _associateEntityWithMeshVertices(false);
    _storeVerticesInEntities();
    _storeEdgesFacetsInEntities();
}

// The whole list is checked before anything is deleted, so a refusal with 1 changes nothing. In a
// 3-D model one surface among the entities (2 < 3) is enough to refuse; null entries are skipped.
int GModel::deleteMesh(std::vector<GEntity*> entities)
{
    if (!currentMesh)
        return 1;
    const int modelDim = getDim();
    for (const GEntity* g : entities)
        if (g && g->dim() < modelDim) {
            std::printf("%s", kLowDimension);
            return 1;
        }
    for (GEntity* g : entities) {
        if (!g)
            continue;
        if (g->dim() == 2) {
            static_cast<GFace*>(g)->deleteInsideMesh();
            g->setVisibility(0, false);
        } else if (g->dim() == 3) {
            static_cast<GRegion*>(g)->deleteInsideMesh();
            g->setVisibility(0, true);
        }
    }
    // Ids are rearranged only after reassembly has returned 0; otherwise its status goes straight
    // to the caller.
    const int status = reassembleMesh({0});
    if (status != 0)
        return status;
    return rearrangeMeshIds();
}

} // namespace shapel
