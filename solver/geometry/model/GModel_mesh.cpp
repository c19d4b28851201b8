// The current mesh and the mesh list: association with the entities,
// registering, creating, copying and switching meshes, relinking the mesh
// lists by selection mark, counts, and moves of part meshes. The model
// never deletes a mesh: whoever drops one frees it.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "detail/mesh_moves.h"
#include "yExceptionGeo.h"

#include "UniMesh.h"
#include "mesh_Block.h"
#include "mesh_BlockList.h"
#include "mesh_Edge.h"
#include "mesh_EdgeList.h"
#include "mesh_Facet.h"
#include "mesh_FacetList.h"
#include "mesh_Point.h"
#include "mesh_PointList.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

// Keeps three views of a mesh in step: the UniMesh with its linked lists, the model's current mesh
// pointer, and the vectors of nodes and elements held by each entity. The methods that switch,
// create or copy a mesh change the pointer or its content first and then run _associateMesh, which
// rebuilds the entity vectors from the current mesh. Counting, moving and relinking read those
// vectors, so their results are only as current as the last association. reassembleMesh goes the
// other way and rebuilds the linked lists from the vectors.
inline namespace shapel {

namespace {
constexpr int kGeoTypeMesh = 6;
constexpr int kOutOfRange = 1010008;
constexpr int kAssociateFailed = 1010007;
constexpr const char* kOutOfRangeText =
    "Vector subscript out of range occurs in associating mesh. Try rebuild mesh.";
constexpr const char* kAssociateFailedText =
    "Unknown error occurs in associate mesh with geometry. Try rebuild mesh.";

// One mesh list being relinked from the entities' lists.
class Chain {
public:
    // Empties the list at once, without touching the elements. A null list turns the whole chain
    // into a no-op, which is how a mesh without blocks is handled.
    explicit Chain(mesh_EntityList* list) : list_(list)
    {
        if (list_) {
            list_->set_head(nullptr);
            list_->set_end(nullptr);
        }
    }
    template <class T> void link(const std::vector<T*>& entities)
    {
        if (!list_)
            return;
        for (T* e : entities) {
            if (!list_->head())
                list_->set_head(e);
            // The last element is remembered across calls, so the vectors of successive entities
            // join into one chain. With (a, b) and then (c), b is made to point to c.
            if (last_)
                last_->set_next(e);
            last_ = e;
        }
    }
    // The last element may still point to its old neighbour, so its link has to be cut. Linking
    // may go on after a close, because the next link overwrites that null. If nothing was linked,
    // the end stays null and the list is empty.
    void close()
    {
        if (!list_)
            return;
        if (last_)
            last_->set_next(nullptr);
        list_->set_end(last_);
    }

private:
    mesh_EntityList* list_;
    mesh_Entity* last_ = nullptr;
};

// The distinct nodes of the entities of the pairs: every node of a curve,
// surface or volume, the first node of a vertex.
std::vector<mesh_Point*> nodes_of(const GModel& model,
                                  const std::vector<std::pair<int, int>>& dimTags)
{
    std::vector<mesh_Point*> nodes;
    std::unordered_set<mesh_Point*> seen;
    for (const auto& [dim, tag] : dimTags) {
        const GEntity* g = model.getEntityByTag(dim, tag);
        if (!g)
            continue;
        const std::size_t n =
            dim == 0 ? std::min<std::size_t>(1, g->meshVertices.size()) : g->meshVertices.size();
        // The set keeps a node that several entities list from being collected twice; the callers
        // move each collected node once, and a repeated one would be shifted by twice the
        // distance.
        for (std::size_t i = 0; i < n; ++i)
            if (seen.insert(g->meshVertices[i]).second)
                nodes.push_back(g->meshVertices[i]);
    }
    return nodes;
}

std::vector<std::pair<int, int>> closure(GModel& model, int dim, const std::vector<int>& tags)
{
    std::vector<std::pair<int, int>> pairs, out;
    for (int t : tags)
        pairs.emplace_back(dim, t);
    model.getBoundaryAndInnerTags(pairs, out, false);
    return out;
}
} // namespace

void GModel::_associateMesh(bool flag)
{
    // The old entries go first, so a failure in a later step leaves the entities without a
    // complete association, and the error text asks for a rebuild.
    clearMesh();
    try {
        _storeElementsInEntities(flag);
        _associateEntityWithMeshVertices(true);
        _storeVerticesInEntities();
        _storeEdgesFacetsInEntities();
    } catch (const std::out_of_range& e) {
        std::fprintf(stderr, "Caught an exception: %s\n", e.what());
        throw yExceptionGeo(kGeoTypeMesh, kOutOfRange, "%s", kOutOfRangeText);
    } catch (...) {
        throw yExceptionGeo(kGeoTypeMesh, kAssociateFailed, "%s", kAssociateFailedText);
    }
}

void GModel::addMesh(UniMesh* mesh, bool makeCurrent)
{
    if (!mesh)
        return;
    // A mesh already registered is not listed a second time, but it can still be made current.
    if (std::find(meshes.begin(), meshes.end(), mesh) == meshes.end())
        meshes.push_back(mesh);
    mesh->model = this;
    if (makeCurrent) {
        currentMesh = mesh;
        _associateMesh(true);
    }
}

void GModel::setCurrentMesh(int index, bool associate)
{
    if (index < 0 || index >= static_cast<int>(meshes.size()))
        return;
    // Without associate the entities keep the nodes and elements of the previous mesh until the
    // next association.
    currentMesh = meshes[static_cast<std::size_t>(index)];
    if (associate)
        _associateMesh(false);
}

void GModel::addNewMesh(int copyFrom, bool associate)
{
    auto* mesh = new UniMesh(this);
    // An index outside the list, such as -1, leaves the new mesh empty. The copy is made before
    // the append, so the index refers to the list as the caller knew it.
    if (copyFrom >= 0 && copyFrom < static_cast<int>(meshes.size()))
        mesh->copy(meshes[static_cast<std::size_t>(copyFrom)]);
    meshes.push_back(mesh);
    mesh->index = static_cast<int>(meshes.size()) - 1;
    currentMesh = mesh;
    if (associate)
        _associateMesh(false);
}

int GModel::copyMesh(GModel* source)
{
    if (!source || !source->currentMesh)
        return 1;
    // An existing mesh object is cleared and refilled rather than replaced, so pointers to it stay
    // valid. A missing source or source mesh returns 1 before this point, with nothing changed.
    if (currentMesh)
        currentMesh->delete_mesh();
    else
        currentMesh = new UniMesh();
    currentMesh->copy(source->currentMesh);
    _associateMesh(false);
    return 0;
}

// Rebuilds the mesh lists in the order of the selection marks, and within a mark by vertices,
// curves, surfaces and then volumes. What belongs to an entity whose mark is not listed drops out
// of the lists. Each mark is expected once: with one node a under mark 1 and c under mark 2, the
// marks 1, 2, 1 end at a again and lose c.
int GModel::reassembleMesh(std::vector<int> selections)
{
    if (!currentMesh || getNumMeshVertices(-1) == 0 || getNumMeshElements(-1) == 0)
        return 1;
    const bool withBlocks = !regions.empty() && currentMesh->blocks;
    // Constructing the chains already empties the lists, so the check for an associated mesh has
    // to come first.
    Chain nodes(currentMesh->points), meshEdges(currentMesh->edges), facets(currentMesh->facets);
    Chain blocks(withBlocks ? currentMesh->blocks : nullptr);
    const bool volumes = getDim() == 3 && currentMesh->blocks;
    for (const int b : selections) {
        for (GVertex* v : vertices)
            if (v->getSelection() == b)
                nodes.link(v->meshVertices);
        for (GEdge* e : edges)
            if (e->getSelection() == b) {
                nodes.link(e->meshVertices);
                meshEdges.link(e->meshEdges);
            }
        for (GFace* f : faces)
            if (f->getSelection() == b) {
                nodes.link(f->meshVertices);
                meshEdges.link(f->innerMeshEdges);
                facets.link(f->meshFacets);
            }
        nodes.close();
        meshEdges.close();
        facets.close();
        if (!volumes)
            continue;
        for (GRegion* r : regions)
            if (r->getSelection() == b) {
                nodes.link(r->meshVertices);
                meshEdges.link(r->meshEdges);
                facets.link(r->meshFacets);
                blocks.link(r->meshBlocks);
            }
        nodes.close();
        meshEdges.close();
        facets.close();
        blocks.close();
    }
    return 0;
}

int GModel::rearrangeMeshIds()
{
    // Needs a current mesh; the pointer is used without a test.
    currentMesh->rearrange_id();
    currentMesh->Count();
    return 0;
}

// A negative dimension counts over all entities. The total comes from the entities and not from
// the mesh, so it is 0 before an association.
std::size_t GModel::getNumMeshElements(int dim) const
{
    std::vector<GEntity*> all;
    getEntities(all);
    std::size_t n = 0;
    for (const GEntity* g : all)
        if (dim < 0 || g->dim() == dim)
            n += g->getNumMeshElements();
    return n;
}

std::size_t GModel::getNumMeshVertices(int dim) const
{
    std::vector<GEntity*> all;
    getEntities(all);
    std::size_t n = 0;
    for (const GEntity* g : all)
        if (dim < 0 || g->dim() == dim)
            n += g->meshVertices.size();
    return n;
}

// Unlike nodes_of, this keeps repeats: a node listed under two of the given pairs appears twice,
// in the order of the pairs. Unknown tags are skipped, and the result is true even when no point
// was found.
bool GModel::getMeshPoints(const std::vector<std::pair<int, int>>& dimTags,
                           std::vector<mesh_Point*>& points) const
{
    points.clear();
    for (const auto& [dim, tag] : dimTags) {
        const GEntity* g = getEntityByTag(dim, tag);
        if (!g)
            continue;
        if (dim == 0) {
            if (!g->meshVertices.empty())
                points.push_back(g->meshVertices.front());
        } else {
            points.insert(points.end(), g->meshVertices.begin(), g->meshVertices.end());
        }
    }
    return true;
}

void GModel::translate_faces(std::vector<int> faceTags, double dx, double dy)
{
    for (mesh_Point* p : nodes_of(*this, closure(*this, 2, faceTags)))
        p->translation(dx, dy, 0.0);
}

void GModel::translate_regions(std::vector<int> regionTags, double dx, double dy, double dz)
{
    for (mesh_Point* p : nodes_of(*this, closure(*this, 3, regionTags)))
        p->translation(dx, dy, dz);
}

void GModel::rotate_regions(std::vector<int> regionTags, double angle, double* center, double* axis)
{
    // A temporary point that only carries the centre and never joins the mesh; center must hold
    // three values.
    const mesh_Point pivot(0, center[0], center[1], center[2]);
    for (mesh_Point* p : nodes_of(*this, closure(*this, 3, regionTags)))
        p->self_rotation(angle, &pivot, axis);
}

void GModel::getMeshInfo(std::string& out) const
{
    const UniMeshInfo info = currentMesh ? currentMesh->GetMeshInfo() : UniMeshInfo();
    out.clear();
    out += "Nodes:" + std::to_string(info.NbNodes()) + "\n";
    out += "Face elements:" + std::to_string(info.NbFaces(KORSM_AnyOrder)) + "\n";
    out += "Volume elements:" + std::to_string(info.NbVolumes(KORSM_AnyOrder)) + "\n";
    // The warning looks at the highest dimension the model has: volumes with 500 face elements but
    // no volume elements still warn, while a model of curves alone does not.
    const bool noVolumes = !regions.empty() && info.NbVolumes(KORSM_AnyOrder) == 0;
    const bool noFaces = regions.empty() && !faces.empty() && info.NbFaces(KORSM_AnyOrder) == 0;
    if (noVolumes || noFaces)
        out += "Warning:\nUnsuccessful meshing. The Number of elements is zero.\n"
               "Please try to reduce the mesh size of regions and build mesh again.\n";
}

// Membership is held twice, in the model's groups and in each entity, so both are cleared
// together.
void GModel::clearGroups()
{
    groups.clear();
    std::vector<GEntity*> all;
    getEntities(all);
    for (GEntity* g : all)
        g->physicalEntities.clear();
}

} // namespace shapel
