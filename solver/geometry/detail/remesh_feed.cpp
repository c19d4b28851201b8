// Feeding a part's boundary mesh to gmsh (see remesh_feed.h).
#include "detail/remesh_feed.h"

#include "GEdge.h"
#include "GFace.h"
#include "GModel.h"
#include "GVertex.h"

#include "gmsh_model.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <cfenv>
#include <cstddef>
#include <unordered_set>

namespace shapel_detail {

namespace {
// Hands a part's boundary mesh to gmsh in dimension order: vertices first, then the curves that
// name them, then surfaces that name the curves, and last the sizes and options. Each feeder
// creates a discrete entity, gives it its own nodes and its elements, and then adds the entity to
// the temporary model. Node tags come from the mesh ids throughout, so elements can refer to nodes
// that a lower-dimensional entity has already supplied.
constexpr int kPointType = 15;
constexpr int kLineType = 1;
constexpr int kTriangleType = 2;
constexpr double kNoSize = 1e22;

// Gmsh node tags must be positive while mesh ids may start at 0, so id 0 becomes tag 1 and id 41
// becomes tag 42.
std::size_t tag_of(const mesh_Point* p)
{
    return static_cast<std::size_t>(p->id) + 1;
}

void add_nodes(int dim, int tag, const std::vector<mesh_Point*>& nodes)
{
    std::vector<std::size_t> tags;
    std::vector<double> xyz;
    tags.reserve(nodes.size());
    xyz.reserve(3 * nodes.size());
    for (const mesh_Point* p : nodes) {
        tags.push_back(tag_of(p));
        xyz.insert(xyz.end(), {p->x, p->y, p->z});
    }
    gridova_detail::gmsh_add_nodes(dim, tag, tags, xyz);
}
} // namespace

// Each vertex must already hold a mesh point, as front() needs a non-empty list.
void feed_vertices(GModel& temporary, const std::vector<GVertex*>& vertices)
{
    for (GVertex* g : vertices) {
        const mesh_Point* p = g->meshPointList.front();
        gridova_detail::gmsh_add_discrete_entity(0, g->tag(), {});
        gridova_detail::gmsh_set_coordinates(g->tag(), p->x, p->y, p->z);
        gridova_detail::gmsh_add_nodes(0, g->tag(), {tag_of(p)}, {p->x, p->y, p->z});
        gridova_detail::gmsh_add_elements(g->tag(), kPointType, {}, {tag_of(p)});
        temporary.add(g);
    }
}

void feed_curves(GModel& temporary, const std::vector<GEdge*>& curves)
{
    for (GEdge* g : curves) {
        gridova_detail::gmsh_add_discrete_entity(
            1, g->tag(), {g->getBeginVertex()->tag(), g->getEndVertex()->tag()});
        add_nodes(1, g->tag(), g->meshVertices);
        temporary.add(g);
    }
    // Line elements go in after the first loop, when the inner nodes of all the curves are known
    // to gmsh; their end nodes came with feed_vertices.
    for (GEdge* g : curves) {
        std::vector<std::size_t> ends;
        ends.reserve(2 * g->meshEdges.size());
        for (const mesh_Edge* e : g->meshEdges)
            ends.insert(ends.end(), {tag_of(e->first), tag_of(e->second)});
        gridova_detail::gmsh_add_elements(g->tag(), kLineType, {}, ends);
    }
}

void feed_surface(GModel& temporary, GFace* surface, const std::vector<int>& boundary)
{
    gridova_detail::gmsh_add_discrete_entity(2, surface->tag(), boundary);
    // Only the nodes its triangles use: gmsh's reclassification drops a node
    // no element holds from its entity without freeing it.
    std::unordered_set<const mesh_Point*> used;
    for (const mesh_Facet* f : surface->meshFacets)
        used.insert(f->points, f->points + 3);
    // Boundary nodes are in `used` too, but filtering meshVertices leaves them out, so they are
    // not added a second time here.
    std::vector<mesh_Point*> nodes;
    nodes.reserve(surface->meshVertices.size());
    for (mesh_Point* p : surface->meshVertices)
        if (used.count(p))
            nodes.push_back(p);
    add_nodes(2, surface->tag(), nodes);
    std::vector<std::size_t> corners;
    corners.reserve(3 * surface->meshFacets.size());
    for (const mesh_Facet* f : surface->meshFacets)
        corners.insert(corners.end(),
                       {tag_of(f->points[0]), tag_of(f->points[1]), tag_of(f->points[2])});
    gridova_detail::gmsh_add_elements(surface->tag(), kTriangleType, {}, corners);
    temporary.add(surface);
}

void set_generation_options(const GModel& temporary, const std::vector<double>& vertexSizes,
                            double sizeMin, double sizeMax)
{
    for (std::size_t i = 1; i < vertexSizes.size(); ++i)
        if (vertexSizes[i] > 0 && temporary.getVertexByTag(static_cast<int>(i)))
            gridova_detail::gmsh_set_size(0, static_cast<int>(i), vertexSizes[i]);
    std::fesetenv(FE_DFL_ENV);
    gridova_detail::gmsh_set_option("Mesh.MeshSizeMin", sizeMin);
    gridova_detail::gmsh_set_option("Mesh.MeshSizeMax", sizeMax > 0.0 ? sizeMax : kNoSize);
    // Without renumbering the tags keep matching id + 1, which is what lets a boundary node be
    // found again by its old id.
    gridova_detail::gmsh_set_option("Mesh.Renumber", 0);
    gridova_detail::gmsh_set_option("Mesh.MeshSizeFromPoints", 1);
}

} // namespace shapel_detail
