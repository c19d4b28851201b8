/*
 * Orders the triangles, edges and points around a patch's base point by stepping from triangle to
 * triangle over the edges that meet there. The small helpers each answer a question about one
 * triangle or edge, and build_node_patch_ring chains them and writes straight into the patch's
 * arrays. Triangle j lies between spokes j and j + 1, so the spoke and ring point arrays need room
 * for panel_count + 1 entries.
 */
#include "detail/node_patch_ring.h"

#include "fem2d_Edge.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Triangle.h"

namespace planix_detail {
namespace {

int local_vertex(const fem2d_Triangle* t, const fem2d_Point* p)
{
    for (int v = 0; v < 3; ++v)
        if (t->points[v] == p)
            return v;
    return -1;
}

bool touches(const fem2d_Edge* e, const fem2d_Point* p)
{
    return e && (e->p1 == p || e->p2 == p);
}

// The edge of t through p other than `other` (any one of the two when
// other is null).
fem2d_Edge* spoke_besides(const fem2d_Triangle* t, const fem2d_Point* p, const fem2d_Edge* other)
{
    for (fem2d_Edge* e : t->edges)
        if (touches(e, p) && e != other)
            return e;
    return nullptr;
}

fem2d_Edge* opposite_edge(const fem2d_Triangle* t, const fem2d_Point* p)
{
    for (fem2d_Edge* e : t->edges)
        if (e && !touches(e, p))
            return e;
    return nullptr;
}

fem2d_Point* far_end(const fem2d_Edge* e, const fem2d_Point* p)
{
    return e->p1 == p ? e->p2 : e->p1;
}

double angle_at(const fem2d_Triangle* t, int vertex)
{
    double a[3];
    t->get_angle(&a[0], &a[1], &a[2]);
    return a[vertex];
}

} // namespace

void build_node_patch_ring(fem2d_NodePatch& patch, fem2d_Triangle* start)
{
    const fem2d_Point* base = patch.base_point;
    const int n = patch.panel_count;
    if (!base || !start || n <= 0 || local_vertex(start, base) < 0)
        return;
    fem2d_Triangle* t = start;
    patch.spoke_edges[0] = spoke_besides(t, base, nullptr);
    patch.ring_points[0] = far_end(patch.spoke_edges[0], base);
    patch.angle_sum = 0.0;
    for (int j = 0; j < n; ++j) {
        patch.ring_triangles[j] = t;
        patch.opposite_edges[j] = opposite_edge(t, base);
        // Excluding the spoke just crossed leaves only the other one, which keeps the walk turning
        // one way.
        fem2d_Edge* spoke = spoke_besides(t, base, patch.spoke_edges[j]);
        patch.spoke_edges[j + 1] = spoke;
        patch.ring_points[j + 1] = far_end(spoke, base);
        patch.angle_sum += angle_at(t, local_vertex(t, base));
        fem2d_Triangle* across = spoke->triangle1 == t ? spoke->triangle2 : spoke->triangle1;
        // Only a patch that enters labelled -99 is walked twice; the new label stops a second
        // restart at the opposite border.
        if (!across && patch.label == -99) {
            // Border reached: walk the whole fan again from this end.
            patch.label = -97;
            patch.spoke_edges[0] = spoke;
            patch.ring_points[0] = patch.ring_points[j + 1];
            patch.angle_sum = 0.0;
            // The loop's ++j makes this 0 while t stays on the border triangle: a first walk B, C
            // is replaced by C, B, A.
            j = -1;
            continue;
        }
        if (!across)
            break;
        t = across;
    }
    if (patch.label != -97)
        patch.label = -98;
}

} // namespace planix_detail
