// Remeshing a moving surface of a 2-D model: gmsh meshes the surface anew
// inside its current boundary mesh (handed over as discrete entities, node
// tags = node ids + 1, so boundary nodes keep their ids), the new mesh
// replaces the old inner mesh, the neighbours are redirected to the new
// boundary nodes and edges, and the current mesh ends holding the surface
// alone, numbered after the rest.
//
// Every precondition and every counterpart of an old boundary edge is
// checked before anything is changed: a step that fails leaves the current
// mesh, the registry and gmsh as they were (RemeshScope).
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GVertex.h"
#include "detail/curve_copy.h"
#include "detail/remesh_feed.h"
#include "detail/remesh_scope.h"

#include "UniMesh.h"
#include "gmsh_model.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <unordered_set>
#include <vector>

inline namespace shapel {

namespace {
constexpr int kLoopTag = 101;
constexpr int kUnknownFaceCode = 10;
constexpr int kNothingToRemesh = 1;
constexpr int kGmshFailed = 2;
constexpr int kNoCounterpart = 3;
constexpr const char* kNoMatchEdge = "\n Cannot find match edge in new mesh. \n";
constexpr const char* kGmshFailedText = "\n Remeshing surface %d failed: %s \n";
constexpr const char* kIncomplete = "\n Remeshing surface %d: its boundary mesh is incomplete \n";

using DimTags = std::vector<std::pair<int, int>>;

// The boundary of the surface as the remesh sees it.
struct FaceBoundary {
    std::vector<GVertex*> vertices;
    std::vector<int> loop; // signed curve tags, ascending absolute tag
    std::vector<GEdge*> curves;
};

// False when a vertex lacks its point element, a curve an end vertex, or a
// curve its mesh edges: there is nothing sound to remesh against.
bool gather_boundary(GModel& m, GFace* face, FaceBoundary& b)
{
    DimTags v, c;
    m.getBoundaryTags({{2, face->tag()}}, v, false, true, true);
    m.getBoundaryTags({{2, face->tag()}}, c, true, true, false);
    for (const auto& [dim, tag] : v) {
        GVertex* g = m.getVertexByTag(tag);
        if (!g || g->meshPointList.empty())
            return false;
        b.vertices.push_back(g);
    }
    for (const auto& [dim, tag] : c) {
        GEdge* g = m.getEdgeByTag(std::abs(tag));
        if (!g || !g->getBeginVertex() || !g->getEndVertex() || g->meshEdges.empty())
            return false;
        b.loop.push_back(tag);
        b.curves.push_back(g);
    }
    return !b.curves.empty();
}

// The new edge between the replacements of a and b on curve c, the last
// registered at either end; null when the new mesh has none.
mesh_Edge* new_edge(mesh_Point* na, mesh_Point* nb, int c, int a, int b)
{
    mesh_Edge* found = nullptr;
    for (int i = 0; i < na->n_edges; ++i)
        if (na->neighbor_edges[i]->ref == c && na->neighbor_edges[i]->second->id == b)
            found = na->neighbor_edges[i];
    if (found)
        return found;
    for (int i = 0; i < nb->n_edges; ++i)
        if (nb->neighbor_edges[i]->ref == c && nb->neighbor_edges[i]->second->id == a)
            found = nb->neighbor_edges[i];
    return found;
}

// Every old boundary node and edge with its replacement; false (nothing
// changed) when one has none.
bool match_boundary(const UniMesh& fresh, const FaceBoundary& b, shapel_detail::Replacements& r)
{
    const auto node = [&](const mesh_Point* p) {
        mesh_Point* q = shapel_detail::node_at(fresh, p->id);
        if (q)
            r.nodes[p] = q;
        return q != nullptr;
    };
    for (const GVertex* g : b.vertices)
        if (!node(g->meshPointList.front()))
            return false;
    for (const GEdge* g : b.curves) {
        for (const mesh_Point* p : g->meshVertices)
            if (!node(p))
                return false;
        for (const mesh_Edge* e : g->meshEdges) {
            if (!r.nodes.count(e->first) || !r.nodes.count(e->second))
                return false;
            mesh_Edge* ne = new_edge(r.nodes[e->first], r.nodes[e->second], g->tag(), e->first->id,
                                     e->second->id);
            if (!ne)
                return false;
            r.edges[e] = ne;
        }
    }
    return true;
}

// The new boundary edges point across their curve to the old facets of
// the neighbouring surfaces.
void link_across(const FaceBoundary& b, const shapel_detail::Replacements& r)
{
    for (const GEdge* g : b.curves)
        for (const mesh_Edge* e : g->meshEdges) {
            mesh_Edge* ne = r.edges.at(e);
            if (!e->facet2)
                continue;
            const bool sameSide = ne->facet1 && e->facet1 && ne->facet1->ref == e->facet1->ref;
            ne->facet2 = sameSide ? e->facet2 : e->facet1;
        }
}

// The facets and edges outside the surface that may hold its old boundary
// nodes and edges: those of the surfaces and curves that meet its boundary.
void redirect_neighbours(GFace* face, const FaceBoundary& b, const shapel_detail::Replacements& r)
{
    std::set<GFace*> surfaces;
    std::set<GEdge*> curves;
    for (GEdge* g : b.curves)
        for (GFace* s : g->faces())
            surfaces.insert(s);
    for (GVertex* v : b.vertices)
        for (GEdge* g : v->adjacentEdges) {
            curves.insert(g);
            for (GFace* s : g->faces())
                surfaces.insert(s);
        }
    surfaces.erase(face);
    for (GEdge* g : b.curves)
        curves.erase(g);
    for (GFace* s : surfaces) {
        for (mesh_Facet* f : s->meshFacets)
            r.redirect(f);
        for (mesh_Edge* e : s->innerMeshEdges)
            r.redirect(e);
    }
    for (GEdge* g : curves)
        for (mesh_Edge* e : g->meshEdges)
            r.redirect(e);
}

// Hands the old boundary nodes' registrations that stay to their
// replacements, then deletes the old boundary nodes and edges.
void drop_old_boundary(UniMesh& fresh, GFace* face, const FaceBoundary& b,
                       const shapel_detail::Replacements& r)
{
    std::unordered_set<const GEntity*> part{face};
    part.insert(b.vertices.begin(), b.vertices.end());
    part.insert(b.curves.begin(), b.curves.end());
    for (GVertex* g : b.vertices) {
        mesh_Point* p = g->meshPointList.front();
        shapel_detail::move_registrations(fresh, p, r.nodes.at(p), part);
        delete p;
        g->meshPointList.clear();
        g->meshVertices.clear();
    }
    for (GEdge* g : b.curves) {
        for (mesh_Point*& p : g->meshVertices) {
            shapel_detail::move_registrations(fresh, p, r.nodes.at(p), part);
            delete p;
            p = nullptr;
        }
        g->meshVertices.clear();
        for (mesh_Edge* e : g->meshEdges)
            delete e;
        g->meshEdges.clear();
    }
}
} // namespace

int GModel::remeshFace(int tag)
{
    GFace* face = getFaceByTag(tag);
    return face ? remeshFace(face) : kUnknownFaceCode;
}

int GModel::remeshFace(GFace* face)
{
    if (!face)
        return kUnknownFaceCode;
    if (!occShape)
        return kNothingToRemesh;
    FaceBoundary boundary;
    if (!currentMesh || !gather_boundary(*this, face, boundary)) {
        std::printf(kIncomplete, face->tag());
        return kNothingToRemesh;
    }
    shapel_detail::RemeshScope scope;
    UniMesh* fresh = nullptr;
    try {
        scope.start_gmsh();
        shapel_detail::feed_vertices(scope.model(), boundary.vertices);
        shapel_detail::feed_curves(scope.model(), boundary.curves);
        gridova_detail::gmsh_geo_curve_loop(boundary.loop, kLoopTag);
        gridova_detail::gmsh_geo_plane_surface({kLoopTag}, face->tag());
        scope.model().add(face);
        gridova_detail::gmsh_reclassify_nodes();
        gridova_detail::gmsh_geo_synchronize();
        shapel_detail::set_generation_options(scope.model(), vertexMeshSizes, meshSizeMin,
                                              meshSizeMax);
        shapel_detail::pass_curve_copies(boundary.curves);
        gridova_detail::gmsh_generate(2);
        fresh = &scope.read_back(2, progbar_);
    } catch (const std::exception& e) {
        std::printf(kGmshFailedText, face->tag(), e.what());
        return kGmshFailed;
    }
    shapel_detail::Replacements r;
    if (!match_boundary(*fresh, boundary, r)) {
        std::printf("%s", kNoMatchEdge);
        return kNoCounterpart;
    }
    link_across(boundary, r);
    redirect_neighbours(face, boundary, r);
    face->deleteInsideMesh();
    drop_old_boundary(*fresh, face, boundary, r);
    scope.model()._associateMesh(false);
    scope.hand_over();
    face->setSelection(1, true);
    reassembleMesh({0, 1});
    currentMesh->rearrange_id();
    const int status = reassembleMesh({1});
    face->setSelection(0, true);
    currentMesh->Count();
    return status;
}

} // namespace shapel
