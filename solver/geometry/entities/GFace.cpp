// Surface entity: curves, loops, volumes and embedded entities, and what the
// surface does with its mesh (boundary nodes, inner-mesh deletion,
// translation, the 2-D solver twin).
#include "GFace.h"

#include "GEdge.h"
#include "GModel.h"
#include "GVertex.h"
#include "detail/entity_sets.h"
#include "detail/mesh_moves.h"
#include "detail/planar_twin.h"

#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "geo2d_Face.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <algorithm>
#include <cstdio>

// Keeps a surface's boundary curves, their orientations, its loops and its adjacent volumes, and
// carries out the operations on its mesh. Curve orientations sit in a list parallel to the curve
// list, so insertion and removal work on both at the same position. Mesh operations first gather
// the boundary nodes from the model's corner vertices and the curves, then add or treat the
// surface's own nodes, edges and facets. Deleting the inner mesh first cuts the references that
// the surviving boundary mesh holds to it.
inline namespace shapel {

namespace {
constexpr const char* kErasingFromList = "Erasing curve %d from curve list in surface %d";
constexpr const char* kErasingFromLoop = "Erasing curve %d from curve loop in surface %d";

// Drops the edge's adjacent facets that lie on the surface with that tag.
void unlink_facets_on(mesh_Edge* e, int tag)
{
    shapel_detail::drop_pair_on(e->facet1, e->facet2, [tag](const mesh_Facet* f) {
        // drop_pair_on also calls this with a null facet, when no second one takes the first one's
        // place.
        const GEntity* g = f ? f->onWhat() : nullptr;
        return g && g->tag() == tag;
    });
}
} // namespace

GFace::GFace(GModel* model, int tag) : GEntity(model, tag) {}

// Each curve forgets the surface, so none is left with a pointer to a deleted one.
GFace::~GFace()
{
    for (GEdge* e : faceEdges)
        e->delFace(this);
}

std::list<GRegion*> GFace::regions() const
{
    std::list<GRegion*> out;
    if (adjacentRegion1)
        out.push_back(adjacentRegion1);
    if (adjacentRegion2)
        out.push_back(adjacentRegion2);
    return out;
}

// Collects the ends of boundary and embedded curves, each vertex once; vertices embedded on their
// own are not included.
std::vector<GVertex*> GFace::vertices() const
{
    std::vector<GVertex*> out;
    for (const std::vector<GEdge*>* list : {&faceEdges, &embeddedEdgeList})
        for (GEdge* e : *list)
            for (GVertex* v : {e->getBeginVertex(), e->getEndVertex()})
                if (v)
                    shapel_detail::push_unique(out, v);
    return out;
}

// The box comes from the boundary curves alone, so a surface without any returns a
// default-constructed box.
SBoundingBox3d GFace::bounds(bool fast)
{
    SBoundingBox3d box;
    for (GEdge* e : faceEdges)
        box += e->bounds(fast);
    return box;
}

void GFace::setVisibility(char val, bool recursive)
{
    GEntity::setVisibility(val, recursive);
    if (recursive)
        for (GEdge* e : faceEdges)
            e->setVisibility(val, recursive);
}

void GFace::setSelection(char val, bool recursive)
{
    GEntity::setSelection(val, recursive);
    if (recursive)
        for (GEdge* e : faceEdges)
            e->setSelection(val, recursive);
}

void GFace::setColor(unsigned int val, bool recursive)
{
    GEntity::setColor(val, recursive);
    if (recursive)
        for (GEdge* e : faceEdges)
            e->setColor(val, recursive);
}

mesh_Entity* GFace::getMeshElement(std::size_t index) const
{
    return index < meshFacets.size() ? meshFacets[index] : nullptr;
}

int GFace::meshTranslate(double dx, double dy, double dz)
{
    std::vector<mesh_Point*> nodes;
    getBoundaryMeshPoints(nodes);
    nodes.insert(nodes.end(), meshVertices.begin(), meshVertices.end());
    // A node can be listed more than once, for instance through a curve that appears twice in
    // faceEdges. translate_once keeps it from moving twice.
    shapel_detail::translate_once(nodes, dx, dy, dz);
    return 0;
}

// Each listing of a seam toggles its place in the set, which ends up holding the seams listed an
// odd number of times. A seam listed twice adds 2 - 0 = 2 to the result, and one listed once adds
// 1 - 1 = 0.
int GFace::genusGeom() const
{
    int seams = 0;
    std::set<GEdge*> toggled;
    for (GEdge* e : faceEdges) {
        if (!e->isSeam(this))
            continue;
        ++seams;
        if (!toggled.insert(e).second)
            toggled.erase(e);
    }
    return seams - static_cast<int>(toggled.size());
}

void GFace::setEdge(GEdge* edge, int orientation)
{
    faceEdges.push_back(edge);
    faceEdgeOrientations.push_back(orientation);
}

bool GFace::containsEdge(int tag) const
{
    for (const GEdge* e : faceEdges)
        if (e->tag() == tag)
            return true;
    return false;
}

// The first slot fills before the second, and a volume already present is ignored. With both slots
// taken, a further volume replaces the second.
void GFace::addRegion(GRegion* r)
{
    if (r == adjacentRegion1 || r == adjacentRegion2)
        return;
    if (adjacentRegion1)
        adjacentRegion2 = r;
    else
        adjacentRegion1 = r;
}

void GFace::delRegion(GRegion* r)
{
    // Without this test a null argument would match an empty slot.
    if (!r)
        return;
    if (r == adjacentRegion1) {
        // The second volume moves up, so the first slot is empty only when both are, as addRegion
        // expects.
        adjacentRegion1 = adjacentRegion2;
        adjacentRegion2 = nullptr;
    } else if (r == adjacentRegion2) {
        adjacentRegion2 = nullptr;
    }
}

std::vector<GVertex*> GFace::getEmbeddedVertices(bool) const
{
    return std::vector<GVertex*>(embeddedVertexSet.begin(), embeddedVertexSet.end());
}

std::vector<GEdge*> GFace::getEmbeddedEdges(bool) const
{
    return embeddedEdgeList;
}

// The transform is stored as given in the surface's own field; its length is not checked, and
// periodicTransform is not touched.
void GFace::setMeshMaster(GFace* master, const std::vector<double>& transform)
{
    GEntity::setMeshMaster(master);
    masterTransform = transform;
}

// Removes the first listing of the curve with its orientation, and then one entry from each loop.
// The curve's own list of surfaces is left alone.
void GFace::delFreeEdge(GEdge* edge)
{
    const auto it = std::find(faceEdges.begin(), faceEdges.end(), edge);
    if (it != faceEdges.end()) {
        std::printf(kErasingFromList, edge->tag(), tag());
        const std::size_t pos = static_cast<std::size_t>(it - faceEdges.begin());
        faceEdges.erase(it);
        // The orientation list may be shorter than the curve list, so the position is checked
        // before erasing.
        if (pos < faceEdgeOrientations.size())
            faceEdgeOrientations.erase(faceEdgeOrientations.begin() +
                                       static_cast<std::ptrdiff_t>(pos));
    }
    for (GEdgeLoop& l : edgeLoops)
        for (auto s = l.begin(); s != l.end(); ++s)
            if (s->getEdge() == edge) {
                std::printf(kErasingFromLoop, edge->tag(), tag());
                l.erase(s);
                // The iterator is no longer valid after the erase, so the scan of this loop must
                // end here.
                break;
            }
}

// Returns the orientation of the removed curve, or 0 when the curve is not listed or has no
// orientation stored. Unlike delFreeEdge it leaves the loops as they are.
int GFace::delEdge(GEdge* edge)
{
    const auto it = std::find(faceEdges.begin(), faceEdges.end(), edge);
    if (it == faceEdges.end())
        return 0;
    const std::size_t pos = static_cast<std::size_t>(it - faceEdges.begin());
    faceEdges.erase(it);
    if (pos >= faceEdgeOrientations.size())
        return 0;
    const int orientation = faceEdgeOrientations[pos];
    faceEdgeOrientations.erase(faceEdgeOrientations.begin() + static_cast<std::ptrdiff_t>(pos));
    return orientation;
}

// Gives the vertex where each signed curve starts, so consecutive curves of a connected loop do
// not repeat their shared vertex.
std::vector<GVertex*> GFace::getVerticesInLoop() const
{
    std::vector<GVertex*> out;
    for (const GEdgeLoop& l : edgeLoops)
        for (const GEdgeSigned& s : l) {
            if (s.getSign() == 1)
                out.push_back(s.getEdge()->getBeginVertex());
            else if (s.getSign() == -1)
                out.push_back(s.getEdge()->getEndVertex());
        }
    return out;
}

// Empties pts first, and leaves it empty when the surface has no model. Corner nodes come before
// the curves' inner nodes, and nodes may repeat.
int GFace::getBoundaryMeshPoints(std::vector<mesh_Point*>& pts)
{
    pts.clear();
    if (!model())
        return 0;
    std::size_t room = 0;
    for (const GEdge* e : faceEdges)
        room += e->meshVertices.size();
    pts.reserve(room + 4);
    shapel_detail::append_corner_nodes(*model(), 2, tag(), pts);
    for (const GEdge* e : faceEdges)
        pts.insert(pts.end(), e->meshVertices.begin(), e->meshVertices.end());
    return 0;
}

// Order matters: the unlinking steps ask the surface's facets and edges which entity they lie on,
// so these must still be alive. Facets, inner edges and nodes are deleted only afterwards, while
// the nodes and edges on the boundary curves stay.
int GFace::deleteInsideMesh()
{
    for (GEdge* e : faceEdges)
        for (mesh_Edge* me : e->meshEdges)
            unlink_facets_on(me, tag());
    // The boundary nodes forget the surface's edges and facets before these go.
    std::vector<mesh_Point*> boundary;
    getBoundaryMeshPoints(boundary);
    for (mesh_Point* p : boundary)
        shapel_detail::drop_neighbors_on(p, 2, tag(), true);
    shapel_detail::delete_all(meshFacets);
    shapel_detail::delete_all(innerMeshEdges);
    shapel_detail::delete_all(meshVertices);
    return 0;
}

void GFace::operator>>(geo2d_Face& g)
{
    geo2dFace = &g;
    g.tag = tag();
    g.geom_type = static_cast<GeoType>(geomType());
    shapel_detail::fill_twins(meshVertices, &mesh_Point::fem2d_point, g.nodes, &g,
                              &fem2d_Point::geo_entity);
    // Only inner edges are listed here; those on the boundary curves are linked to their curve by
    // the operator of GEdge.
    shapel_detail::fill_twins(innerMeshEdges, &mesh_Edge::fem2d_edge, g.mesh_edges, &g,
                              &fem2d_Edge::geo_entity);
    shapel_detail::fill_twins(meshFacets, &mesh_Facet::fem2d_triangle, g.triangles, &g,
                              &fem2d_Triangle::geo_face);
}

} // namespace shapel
