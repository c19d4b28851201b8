// Volume entity: its surfaces, curves and vertices, box, display marks and
// text, and what the volume does with its mesh (boundary nodes, inner-mesh
// deletion, translation).
#include "GRegion.h"

#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GVertex.h"
#include "detail/entity_sets.h"
#include "detail/mesh_moves.h"

#include "mesh_Block.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <algorithm>
#include <sstream>

// Answers a volume's queries by walking its boundary surfaces: curves, vertices, box and vertex
// matches are collected from them on request. setFace and delFace keep the surface list and its
// parallel list of signs in step. Mesh translation and inner-mesh deletion both start from
// getBoundaryMeshPoints, translation by way of getBoundaryAndInsideMeshPoints. The curve list is a
// single buffer in the entity that edges() refills, so a reference to it changes under the holder
// when any method here calls edges() again.
inline namespace shapel {

namespace {
// Drops the facet's adjacent blocks that lie in the volume with that tag.
void unlink_blocks_in(mesh_Facet* f, int tag)
{
    // A facet with a null first block is treated as having no blocks; the second is not looked at.
    if (!f->block1)
        return;
    shapel_detail::drop_pair_on(f->block1, f->block2, [tag](const mesh_Block* b) {
        // Only tags are compared, and tags are unique just within one dimension, so this relies on
        // blocks being classified on volumes. A null block or one without an entity doesn't match.
        const GEntity* g = b ? b->onWhat() : nullptr;
        return g && g->tag() == tag;
    });
}

template <class T>
void append_tags(std::ostringstream& out, const char* label, const std::vector<T*>& list,
                 const char* sep)
{
    if (list.empty())
        return;
    out << label;
    for (std::size_t i = 0; i < list.size(); ++i)
        out << (i ? ", " : "") << list[i]->tag();
    out << sep;
}

std::set<GVertex*> vertex_set(const std::vector<GVertex*>& vertices)
{
    return std::set<GVertex*>(vertices.begin(), vertices.end());
}
} // namespace

GRegion::GRegion(GModel* model, int tag) : GEntity(model, tag) {}

GRegion::~GRegion()
{
    // Surfaces keep a plain pointer back to the volume, which would dangle after this. The listed
    // surfaces must therefore still be alive when the volume is destroyed.
    for (GFace* f : boundaryFaces)
        f->delRegion(this);
}

std::vector<GEdge*>& GRegion::edges()
{
    std::vector<GEdge*>& own = ownEdgeList();
    own.clear();
    for (GFace* f : boundaryFaces)
        for (GEdge* e : f->edges())
            shapel_detail::push_unique(own, e);
    return own;
}

std::vector<GVertex*> GRegion::vertices() const
{
    // The set orders by address, so the result has no tag order and may differ between runs.
    std::set<GVertex*> distinct;
    for (GFace* f : boundaryFaces)
        for (GVertex* v : f->vertices())
            distinct.insert(v);
    return std::vector<GVertex*>(distinct.begin(), distinct.end());
}

SBoundingBox3d GRegion::bounds(bool fast)
{
    SBoundingBox3d box;
    if (geomType() == DiscreteVolume || geomType() == PartitionVolume)
        return box;
    for (GFace* f : boundaryFaces)
        box += f->bounds(fast);
    return box;
}

void GRegion::setVisibility(char val, bool recursive)
{
    GEntity::setVisibility(val, recursive);
    if (!recursive)
        return;
    // When hiding, a surface that also bounds a second volume is left as it is, since that
    // neighbour may still be shown. Showing reaches every boundary surface.
    for (GFace* f : boundaryFaces)
        if (val != 0 || !f->getRegion(1))
            f->setVisibility(val, recursive);
}

void GRegion::setSelection(char val, bool recursive)
{
    GEntity::setSelection(val, recursive);
    if (recursive)
        for (GFace* f : boundaryFaces)
            f->setSelection(val, recursive);
}

void GRegion::setColor(unsigned int val, bool recursive)
{
    GEntity::setColor(val, recursive);
    if (recursive)
        for (GFace* f : boundaryFaces)
            f->setColor(val, recursive);
}

std::string GRegion::getAdditionalInfoString(bool multline)
{
    const char* sep = multline ? "\n" : " ";
    std::ostringstream out;
    append_tags(out, "Boundary surfaces: ", boundaryFaces, sep);
    append_tags(out, "Embedded surfaces: ", embeddedFaceList, sep);
    append_tags(out, "Embedded curves: ", embeddedEdgeList, sep);
    append_tags(out, "Embedded points: ", embeddedVertexList, sep);
    std::string text = out.str();
    // Each non-empty list ends with the separator, so one is left over at the end. Removing one
    // character is enough only while separators are one character long; the check is needed
    // because pop_back on an empty string is undefined.
    if (!text.empty())
        text.pop_back();
    return text;
}

int GRegion::meshTranslate(double dx, double dy, double dz)
{
    std::vector<mesh_Point*> nodes;
    getBoundaryAndInsideMeshPoints(nodes);
    shapel_detail::translate_once(nodes, dx, dy, dz);
    return 0;
}

void GRegion::setFace(GFace* face, int sign)
{
    boundaryFaces.push_back(face);
    faceSigns.push_back(sign);
}

int GRegion::delFace(GFace* face)
{
    const auto it = std::find(boundaryFaces.begin(), boundaryFaces.end(), face);
    if (it == boundaryFaces.end())
        return 0;
    // The position links both lists: with surfaces 4, 7, 9 and signs 1, -1, 1, removing 7 gives
    // position 1, returns -1 and leaves 4, 9 with 1, 1. The surface's own link to the volume is
    // not touched here.
    const std::size_t pos = static_cast<std::size_t>(it - boundaryFaces.begin());
    boundaryFaces.erase(it);
    if (pos >= faceSigns.size())
        return 0;
    const int sign = faceSigns[pos];
    faceSigns.erase(faceSigns.begin() + static_cast<std::ptrdiff_t>(pos));
    return sign;
}

// Returns 0 both for a surface that isn't on the boundary and for one without a stored sign.
int GRegion::getFaceOrientation(GFace* face) const
{
    for (std::size_t i = 0; i < boundaryFaces.size(); ++i)
        if (boundaryFaces[i] == face)
            return i < faceSigns.size() ? faceSigns[i] : 0;
    return 0;
}

GFace* GRegion::getFaceByVertices(std::set<GVertex*> wanted)
{
    for (GFace* f : boundaryFaces) {
        // Comparing sets ignores order and repeats, but the match must be exact: a surface with
        // vertices 1, 2, 3, 4 isn't found by 1, 2, 3. The first match in list order wins.
        const std::set<GVertex*> have = vertex_set(f->vertices());
        if (have == wanted)
            return f;
    }
    return nullptr;
}

GEdge* GRegion::getEdgeByVertices(std::set<GVertex*> wanted)
{
    for (GEdge* e : edges()) {
        const std::set<GVertex*> have = vertex_set(e->vertices());
        if (have == wanted)
            return e;
    }
    return nullptr;
}

bool GRegion::edgeConnected(GRegion* other)
{
    // Copied because other may be this same volume, whose next edges() call clears and refills the
    // list.
    const std::vector<GEdge*> mine = edges();
    const std::vector<GEdge*>& theirs = other->edges();
    for (GEdge* e : mine)
        if (std::find(theirs.begin(), theirs.end(), e) != theirs.end())
            return true;
    return false;
}

int GRegion::deleteInsideMesh()
{
    // Must precede the block deletion: the test reads each block's entity, and the surfaces'
    // facets outlive the blocks.
    for (GFace* f : boundaryFaces)
        for (mesh_Facet* facet : f->meshFacets)
            unlink_blocks_in(facet, tag());
    shapel_detail::delete_all(meshBlocks);
    std::vector<mesh_Point*> boundary;
    getBoundaryMeshPoints(boundary);
    for (mesh_Point* p : boundary)
        shapel_detail::drop_neighbors_on(p, 3, tag(), true);
    // These lists are the volume's own; facets and nodes listed by the boundary surfaces stay.
    shapel_detail::delete_all(meshFacets);
    shapel_detail::delete_all(meshEdges);
    shapel_detail::delete_all(meshVertices);
    return 0;
}

int GRegion::getBoundaryMeshPoints(std::vector<mesh_Point*>& pts)
{
    pts.clear();
    if (!model())
        return 0;
    const std::vector<GEdge*>& curves = edges();
    std::size_t room = 0;
    for (const GEdge* e : curves)
        room += e->meshVertices.size();
    for (const GFace* f : boundaryFaces)
        room += f->meshVertices.size();
    // Corner nodes are not counted in room, so the 8 is only spare capacity: 12 curve nodes and 30
    // surface nodes reserve 50, and more corners merely cause a reallocation.
    pts.reserve(room + 8);
    shapel_detail::append_corner_nodes(*model(), 3, tag(), pts);
    for (const GEdge* e : curves)
        pts.insert(pts.end(), e->meshVertices.begin(), e->meshVertices.end());
    for (const GFace* f : boundaryFaces)
        pts.insert(pts.end(), f->meshVertices.begin(), f->meshVertices.end());
    return 0;
}

int GRegion::getBoundaryAndInsideMeshPoints(std::vector<mesh_Point*>& pts)
{
    // Has to come first, because it clears pts; anything the caller had there is lost.
    getBoundaryMeshPoints(pts);
    pts.insert(pts.end(), meshVertices.begin(), meshVertices.end());
    return 0;
}

} // namespace shapel
