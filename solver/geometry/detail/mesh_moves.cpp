// Mesh-node helpers shared by the entities and the model.
#include "detail/mesh_moves.h"

#include "GModel.h"
#include "GVertex.h"
#include "mesh_Edge.h"
#include "mesh_Facet.h"
#include "mesh_Point.h"

#include <unordered_set>

namespace shapel_detail {

namespace {
bool lies_on(const mesh_Entity* e, int dim, int tag)
{
    // A null element, or one lying on no entity, counts as not on the target and is therefore kept
    // by the filter below.
    const GEntity* g = e ? e->onWhat() : nullptr;
    return g && g->dim() == dim && g->tag() == tag;
}

template <class T> int keep_others(T** items, int n, int dim, int tag)
{
    // Compacts in place and keeps the order. With 5 items of which 2 lie on the entity, kept is 3
    // and slots 3 and 4 become null. The array is neither freed nor shrunk.
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (!lies_on(items[i], dim, tag))
            items[kept++] = items[i];
    for (int i = kept; i < n; ++i)
        items[i] = nullptr;
    return kept;
}
} // namespace

void translate_once(const std::vector<mesh_Point*>& nodes, double dx, double dy, double dz)
{
    std::unordered_set<mesh_Point*> moved;
    moved.reserve(nodes.size());
    // Nodes shared by several entities can appear more than once in the list; insert reports true
    // only the first time, so each moves by one offset.
    for (mesh_Point* p : nodes)
        if (p && moved.insert(p).second)
            p->translation(dx, dy, dz);
}

void drop_neighbors_on(mesh_Point* node, int dim, int tag, bool facets)
{
    if (node->neighbor_edges)
        node->n_edges = keep_others(node->neighbor_edges, node->n_edges, dim, tag);
    if (facets && node->neighbor_facets)
        node->n_facets = keep_others(node->neighbor_facets, node->n_facets, dim, tag);
}

std::size_t append_corner_nodes(GModel& model, int dim, int tag, std::vector<mesh_Point*>& pts)
{
    std::vector<std::pair<int, int>> corners;
    model.getBoundaryTags({{dim, tag}}, corners, false, true, true);
    for (const auto& [d, t] : corners) {
        const GVertex* v = model.getVertexByTag(t);
        if (v && !v->meshPointList.empty())
            pts.push_back(v->meshPointList.front());
    }
    // Counts the corners found, not the nodes appended: with 8 corners of which one has no mesh
    // node, 7 nodes are added and 8 is returned.
    return corners.size();
}

} // namespace shapel_detail
