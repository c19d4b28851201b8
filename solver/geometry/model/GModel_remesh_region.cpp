// Remeshing a moving volume of a 3-D model: gmsh meshes the volume anew
// inside its current surface mesh (discrete vertices, curves and surfaces),
// the new boundary facets and edges take the ids of the old ones they
// replace, the neighbouring volumes' blocks are redirected to them, and the
// current mesh ends holding the volume alone, numbered after the rest.
// As for surfaces, every counterpart is found before anything changes: a
// failed step leaves the mesh, the registry and gmsh as they were.
#include "GModel.h"

#include "GEdge.h"
#include "GFace.h"
#include "GRegion.h"
#include "GVertex.h"
#include "detail/curve_copy.h"
#include "detail/remesh_feed.h"
#include "detail/remesh_scope.h"

#include "UniMesh.h"
#include "gmsh_model.h"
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
#include <cstdlib>
#include <exception>
#include <set>
#include <unordered_set>
#include <vector>

// The work falls into two halves, split at match_region_boundary. The first gathers the volume's
// boundary into a RegionBoundary, feeds it to gmsh through a RemeshScope and fills a Replacements
// table from old nodes, edges and facets to new ones; any step of it can end the call early. The
// second has no failure return and its order matters: ids and the links to blocks across the
// boundary are read while the old entities exist, the neighbours are redirected through the table,
// and only then is the old mesh deleted and the new one associated and handed over.
inline namespace shapel {

namespace {
constexpr int kUnknownRegionCode = 10;
constexpr int kRegionNothingToRemesh = 1;
constexpr int kRegionGmshFailed = 2;
constexpr int kRegionNoCounterpart = 3;
// Sizes the corner array of match_region_boundary. gather_region_boundary refuses facets outside 3
// to 4 nodes, so that array cannot be overrun.
constexpr int kMaxFacetNodes = 4;
constexpr const char* kNoMatch = "\n Cannot find match facet or edge in new mesh. \n";
constexpr const char* kRegionGmshFailedText = "\n Remeshing volume %d failed: %s \n";
constexpr const char* kRegionIncomplete =
    "\n Remeshing volume %d: its boundary mesh is incomplete \n";

using DimTags = std::vector<std::pair<int, int>>;

// Holds pointers to the model's entities and deletes none of them. The lists surfaces,
// signedSurfaces and surfaceCurves run in parallel: index i means the same surface in all three.
struct RegionBoundary {
    std::vector<GVertex*> vertices;
    std::vector<GEdge*> curves;   // distinct, ascending tag
    std::vector<GFace*> surfaces; // in the volume's order
    std::vector<int> signedSurfaces;
    std::vector<std::vector<int>> surfaceCurves; // each surface's signed boundary curves
};

// Appends to b, which must start empty. On false b may be partly filled, and the caller drops it.
bool gather_region_boundary(GModel& m, GRegion* region, RegionBoundary& b)
{
    DimTags v, f, e;
    m.getBoundaryTags({{3, region->tag()}}, v, false, true, true);
    m.getBoundaryTags({{3, region->tag()}}, f, false, true, false);
    m.getBoundaryTags(f, e, false, true, false);
    for (const auto& [dim, tag] : v) {
        GVertex* g = m.getVertexByTag(tag);
        if (!g || g->meshPointList.empty())
            return false;
        b.vertices.push_back(g);
    }
    // A curve shared by two surfaces can be reported twice with opposite signs. Taking absolute
    // values into a set turns 5 and -5 into the single tag 5, so no curve is fed to gmsh or has
    // its edges deleted twice.
    std::set<int> curveTags;
    for (const auto& [dim, tag] : e)
        curveTags.insert(std::abs(tag));
    for (int tag : curveTags) {
        GEdge* g = m.getEdgeByTag(tag);
        if (!g || !g->getBeginVertex() || !g->getEndVertex())
            return false;
        b.curves.push_back(g);
    }
    for (const auto& [dim, tag] : f) {
        GFace* g = m.getFaceByTag(std::abs(tag));
        if (!g)
            return false;
        // Checked here, before gmsh is started, because the matching step relies on this range
        // without testing it again.
        for (const mesh_Facet* t : g->meshFacets)
            if (t->n_points < 3 || t->n_points > kMaxFacetNodes)
                return false;
        DimTags c;
        m.getBoundaryTags({{2, tag}}, c, true, true, false);
        std::vector<int> signedCurves;
        for (const auto& [d, t] : c)
            signedCurves.push_back(t);
        b.surfaces.push_back(g);
        b.signedSurfaces.push_back(tag);
        b.surfaceCurves.push_back(signedCurves);
    }
    return !b.surfaces.empty();
}

// Every old boundary node, edge and facet with its counterpart in the new
// mesh; false (nothing changed) when one has none.
bool match_region_boundary(const UniMesh& fresh, const RegionBoundary& b,
                           shapel_detail::Replacements& r)
{
    // Works facet by facet, nodes first, since the edge and facet lookups need the new nodes. A
    // node or edge shared by several facets is looked up again and its entry rewritten.
    for (const GFace* s : b.surfaces)
        for (const mesh_Facet* t : s->meshFacets) {
            mesh_Point* corners[kMaxFacetNodes] = {};
            for (int i = 0; i < t->n_points; ++i) {
                // The lookup goes by the old node's id, so it depends on the new mesh keeping the
                // ids the boundary nodes were fed with. That is also why take_old_ids renumbers
                // edges and facets but not nodes.
                corners[i] = shapel_detail::node_at(fresh, t->points[i]->id);
                if (!corners[i])
                    return false;
                r.nodes[t->points[i]] = corners[i];
            }
            for (int i = 0; i < t->n_edges; ++i) {
                const mesh_Edge* e = t->edges[i];
                mesh_Edge* ne = fresh.get_edge_by_points(r.nodes[e->first], r.nodes[e->second]);
                if (!ne)
                    return false;
                r.edges[e] = ne;
            }
            // For a triangle the fourth corner stays null, and n_points tells the lookup to use
            // three.
            mesh_Facet* nt = fresh.get_facet_by_points(t->n_points, corners);
            if (!nt)
                return false;
            r.facets[t] = nt;
        }
    return true;
}

// The replacements take the old ids and point across the boundary to the
// neighbouring volumes' blocks; answers the largest old node, edge and
// facet ids.
void take_old_ids(const RegionBoundary& b, const shapel_detail::Replacements& r, int largest[3])
{
    // The maxima build on what the caller put in largest, so it must be initialised; remeshRegion
    // passes zeros.
    for (const auto& [old, fresh] : r.nodes)
        largest[0] = std::max(largest[0], old->id);
    for (const auto& [old, fresh] : r.edges) {
        largest[1] = std::max(largest[1], old->id);
        fresh->id = old->id;
    }
    for (const GFace* s : b.surfaces)
        for (const mesh_Facet* t : s->meshFacets) {
            mesh_Facet* nt = r.facets.at(t);
            largest[2] = std::max(largest[2], t->id);
            nt->id = t->id;
            // The new facet's block1 lies in the remeshed volume, so block2 must be the old block
            // on the other side. Say the volume has ref 1 and the neighbour ref 2: if the old
            // block1 has ref 1, the refs agree and the old block2 is taken; if the old block1 has
            // ref 2, they differ and the old block1 is taken. A facet without a block2 has no
            // neighbour to link.
            if (t->block2)
                nt->block2 = nt->block1 && t->block1 && nt->block1->ref == t->block1->ref
                                 ? t->block2
                                 : t->block1;
        }
}

// The volumes other than this one that meet its boundary, through a
// surface, a curve or a vertex: their blocks may hold old boundary
// entities.
void redirect_region_neighbours(GRegion* region, const RegionBoundary& b,
                                const shapel_detail::Replacements& r)
{
    std::set<GRegion*> volumes;
    for (GFace* s : b.surfaces)
        for (GRegion* v : s->regions())
            volumes.insert(v);
    for (GEdge* g : b.curves)
        for (GRegion* v : g->regions())
            volumes.insert(v);
    for (GVertex* g : b.vertices)
        for (GRegion* v : g->regions())
            volumes.insert(v);
    // The volume's own blocks are about to be removed by deleteInsideMesh, so redirecting them
    // would be wasted work.
    volumes.erase(region);
    for (GRegion* v : volumes)
        for (mesh_Block* block : v->meshBlocks)
            r.redirect_block(block);
    // Surfaces and curves that touch the boundary without bounding the
    // volume (free ones included): their facets and edges.
    std::set<GFace*> surfaces;
    std::set<GEdge*> curves;
    for (GEdge* g : b.curves)
        for (GFace* s : g->faces())
            surfaces.insert(s);
    // Going through the vertices reaches curves that meet the volume at a single point, and
    // through them their surfaces, which the boundary curves alone would miss.
    for (GVertex* g : b.vertices)
        for (GEdge* c : g->adjacentEdges) {
            curves.insert(c);
            for (GFace* s : c->faces())
                surfaces.insert(s);
        }
    // The boundary's own facets and edges are deleted later by drop_old_region_boundary; what
    // remains in the two sets survives and would otherwise keep pointers to deleted nodes and
    // edges.
    for (GFace* s : b.surfaces)
        surfaces.erase(s);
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

// Must come after the redirection, as it frees what the neighbours pointed to. Each mesh edge is
// freed by one owner: those along a curve by the curve, those inside a surface by the surface.
void drop_old_region_boundary(UniMesh& fresh, GRegion* region, const RegionBoundary& b,
                              const shapel_detail::Replacements& r)
{
    std::unordered_set<const GEntity*> part{region};
    part.insert(b.vertices.begin(), b.vertices.end());
    part.insert(b.curves.begin(), b.curves.end());
    part.insert(b.surfaces.begin(), b.surfaces.end());
    // Collected before the entities' lists are cleared below.
    std::vector<mesh_Point*> points;
    region->getBoundaryMeshPoints(points);
    for (mesh_Point* p : points) {
        // Only facet corners are entered in r.nodes, so at() relies on every boundary mesh point
        // being a corner of some boundary facet. Registrations move before the old node is
        // deleted.
        shapel_detail::move_registrations(fresh, p, r.nodes.at(p), part);
        delete p;
    }
    for (GVertex* g : b.vertices) {
        g->meshPointList.clear();
        g->meshVertices.clear();
    }
    for (GEdge* g : b.curves) {
        g->meshVertices.clear();
        for (mesh_Edge* e : g->meshEdges)
            delete e;
        g->meshEdges.clear();
    }
    for (GFace* s : b.surfaces) {
        s->meshVertices.clear();
        for (mesh_Facet* t : s->meshFacets)
            delete t;
        s->meshFacets.clear();
        for (mesh_Edge* e : s->innerMeshEdges)
            delete e;
        s->innerMeshEdges.clear();
    }
}
} // namespace

// Answers 10 for a null region, 1 when there is nothing to remesh, 2 when gmsh fails, 3 when a
// boundary entity has no counterpart, and otherwise the status of the last reassembleMesh.
int GModel::remeshRegion(GRegion* region)
{
    if (!region)
        return kUnknownRegionCode;
    if (!occShape)
        return kRegionNothingToRemesh;
    RegionBoundary boundary;
    if (!currentMesh || !gather_region_boundary(*this, region, boundary)) {
        std::printf(kRegionIncomplete, region->tag());
        return kRegionNothingToRemesh;
    }
    // Declared outside the try block because the mesh that fresh points to is still needed through
    // the matching and up to hand_over.
    shapel_detail::RemeshScope scope;
    UniMesh* fresh = nullptr;
    try {
        scope.start_gmsh();
        // Fed from the bottom up, as curves rest on vertices and surfaces on curves.
        shapel_detail::feed_vertices(scope.model(), boundary.vertices);
        shapel_detail::feed_curves(scope.model(), boundary.curves);
        for (std::size_t i = 0; i < boundary.surfaces.size(); ++i)
            shapel_detail::feed_surface(scope.model(), boundary.surfaces[i],
                                        boundary.surfaceCurves[i]);
        // The signs give each surface's orientation in the loop. The volume takes the region's own
        // tag, so the generated mesh can be traced back to it.
        const int loop = gridova_detail::gmsh_geo_surface_loop(boundary.signedSurfaces);
        gridova_detail::gmsh_geo_volume({loop}, region->tag());
        scope.model().add(region);
        gridova_detail::gmsh_reclassify_nodes();
        gridova_detail::gmsh_geo_synchronize();
        shapel_detail::set_generation_options(scope.model(), vertexMeshSizes, meshSizeMin,
                                              meshSizeMax);
        shapel_detail::pass_curve_copies(boundary.curves);
        gridova_detail::gmsh_generate(3);
        fresh = &scope.read_back(3, progbar_);
    } catch (const std::exception& e) {
        std::printf(kRegionGmshFailedText, region->tag(), e.what());
        return kRegionGmshFailed;
    }
    shapel_detail::Replacements r;
    if (!match_region_boundary(*fresh, boundary, r)) {
        std::printf("%s", kNoMatch);
        return kRegionNoCounterpart;
    }
    int largest[3] = {0, 0, 0};
    // Has to precede deleteInsideMesh, since it reads the ref of old blocks inside the volume.
    take_old_ids(boundary, r, largest);
    redirect_region_neighbours(region, boundary, r);
    region->deleteInsideMesh();
    drop_old_region_boundary(*fresh, region, boundary, r);
    // The old lists are already empty here; clearing them after the association would discard the
    // new mesh's entries.
    scope.model()._associateMesh(false);
    scope.hand_over();
    region->setSelection(1, true);
    // With the region's selection at 1, this pass takes both selection states, 0 and 1, while the
    // later one takes 1 alone and so leaves just the volume.
    reassembleMesh({0, 1});
    // Numbering is given one past the largest old boundary id: 120 leads to 121. Blocks get 1, as
    // no old block ids were collected. Any of the lists may be null.
    if (currentMesh->points)
        currentMesh->points->rearrange_id(largest[0] + 1);
    if (currentMesh->edges)
        currentMesh->edges->rearrange_id(largest[1] + 1);
    if (currentMesh->facets)
        currentMesh->facets->rearrange_id(largest[2] + 1);
    if (currentMesh->blocks)
        currentMesh->blocks->rearrange_id(1);
    currentMesh->Count();
    const int status = reassembleMesh({1});
    // Reset only after the second reassembly, which picks the volume by this selection.
    region->setSelection(0, true);
    currentMesh->Count();
    return status;
}

} // namespace shapel
