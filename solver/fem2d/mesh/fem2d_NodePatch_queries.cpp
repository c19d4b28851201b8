// Node-patch queries of the moving-mesh code: locating a target position in
// the ring (moving the chosen node onto it), the corner test and the walks
// over ring points. Array roles: opposite_edges are the ring edges,
// spoke_edges and ring_points the neighbour edges and points (n + 1 each).
#include "fem2d_NodePatch.h"

#include "fem2d_Edge.h"
#include "fem2d_SegmentIntersection.h"
#include "fem2d_Triangle.h"
#include "fem_Util.h"
#include "yException2D.h"

#include <cmath>
#include <unordered_set>

namespace {

constexpr int kMovedLabel = -98;
constexpr int kChainLabel = -97;
constexpr int kWalkType = 11;
constexpr int kWalkCode = 12;

double distance(const fem_Point2& a, const fem_Point2& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

bool patch_labelled(const fem2d_Point* p, int label)
{
    return p && p->patch && p->patch->label == label;
}

// Moves the mesh point v (through its patch) onto target and gives its
// patch the label of the target point.
void move_onto(fem2d_Point* v, const fem_Point2& target, int target_id)
{
    v->patch->shift_base_point(target.x - v->x, target.y - v->y);
    v->patch->label = target_id;
}

// The vertex of t nearest to p among those whose patch is labelled -98 or
// p's id already; the first vertex when none is.
fem2d_Point* nearest_free_vertex(const fem2d_Triangle& t, const fem2d_Point& p)
{
    fem2d_Point* chosen = nullptr;
    double best = 0.0;
    for (fem2d_Point* v : t.points) {
        if (!patch_labelled(v, kMovedLabel) && !patch_labelled(v, p.id))
            continue;
        const double d = distance(*v, p);
        if (!chosen || d < best) {
            chosen = v;
            best = d;
        }
    }
    return chosen ? chosen : t.points[0];
}

} // namespace

void fem2d_NodePatch::shift_base_point(double dx, double dy)
{
    if (!base_point)
        return;
    base_point->x += dx;
    base_point->y += dy;
}

int fem2d_NodePatch::find_ring_triangle(const fem2d_Point& p) const
{
    for (int i = 0; i < panel_count; ++i) {
        const fem2d_Triangle* t = ring_triangles[i];
        if (t && fem_Util::point_on_triangle_test(p, *t->points[0], *t->points[1], *t->points[2]))
            return i;
    }
    return -1;
}

// The walk hops from ring to ring across the ring edges that the segment
// from the base point to p crosses; a patch met twice ends it with an error
// instead of an endless walk.
fem2d_NodePatch* fem2d_NodePatch::locate_point(const fem2d_Point& p)
{
    std::unordered_set<const fem2d_NodePatch*> visited;
    fem2d_NodePatch* patch = this;
    while (patch) {
        if (!visited.insert(patch).second)
            throw yException2D(kWalkType, kWalkCode,
                               "node patch walk to point %d returns to point %d", p.id,
                               patch->base_point ? patch->base_point->id : -1);
        const int i = patch->find_ring_triangle(p);
        if (i >= 0) {
            fem2d_Point* v = nearest_free_vertex(*patch->ring_triangles[i], p);
            if (!v->patch)
                return nullptr;
            move_onto(v, p, p.id);
            patch->next = v;
            return v->patch;
        }
        fem2d_Point* end = nullptr;
        fem_Point2 crossing;
        for (int k = 0; k < patch->panel_count && !end; ++k) {
            const fem2d_Edge* e = patch->opposite_edges[k];
            if (!e || !patch->base_point ||
                !segment_intersection(*patch->base_point, p, *e->p1, *e->p2, &crossing))
                continue;
            end = distance(*e->p1, crossing) < distance(*e->p2, crossing) ? e->p1 : e->p2;
            if (!patch_labelled(end, kMovedLabel))
                end = end == e->p1 ? e->p2 : e->p1;
        }
        if (!end || !end->patch)
            return nullptr;
        patch->next = end;
        if (patch->label != kMovedLabel)
            move_onto(end, crossing, p.id);
        patch = patch->base_patch();
    }
    return nullptr;
}

bool fem2d_NodePatch::angle_below(double a) const
{
    return !(angle_sum >= 180.0 - a);
}

std::vector<fem2d_Point*> fem2d_NodePatch::marked_neighbors() const
{
    std::vector<fem2d_Point*> marked;
    if (label != kChainLabel || !ring_points)
        return marked;
    for (int i = 0; i <= panel_count; ++i)
        if (patch_labelled(ring_points[i], kChainLabel))
            marked.push_back(ring_points[i]);
    return marked;
}

fem2d_Edge* fem2d_NodePatch::find_by_neighbor_id(int point_id) const
{
    if (!ring_points)
        return nullptr;
    for (int i = 0; i <= panel_count; ++i)
        if (ring_points[i] && ring_points[i]->id == point_id)
            return spoke_edges[i];
    return nullptr;
}

fem2d_NodePatch* fem2d_NodePatch::base_patch() const
{
    return next ? next->patch : nullptr;
}
