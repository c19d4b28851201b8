// Mesh container operations that need no region record: unit scaling, the
// display flags, point location by areas, the smallest element, edge
// look-ups and the points' neighbour-edge arrays. Coordinates are in model
// units until scale_mesh turns them into the solver's units.
#include "Fem2d_Mesh.h"

#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/error_codes.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr const char* kMinAreaFormat = "tri:%d, area: %e\n";
constexpr double kNoArea = 1e10; // minimum reported when no triangle has an area

// Factor of scale_mesh: a mesh in millimetres (unit 0.001) stays as it is.
double unit_scale(double unit)
{
    return 0.001 / unit;
}

double det2(double a, double b, double c, double d)
{
    return a * d - c * b;
}

double half_abs_det(const fem2d_Point* a, const fem2d_Point* b, double px, double py)
{
    return 0.5 * std::fabs(det2(b->x - a->x, b->y - a->y, px - a->x, py - a->y));
}

void clear_moved_marks(fem2d_PointList* points)
{
    if (!points)
        return;
    for (fem2d_Point* p = points->head; p; p = p->next)
        p->has_moved = false;
}

// Marks a cleared point of the list while its edge ends are counted
// downwards from it.
constexpr int kUncounted = -1;

// Counts every edge end on its point (downwards from kUncounted); false when
// an end point lies outside the point list (its count is not marked).
bool count_edge_ends(const fem2d_EdgeList* edges)
{
    for (const fem2d_Edge* e = edges->head; e; e = e->next) {
        if (e->p1->neighbor_edge_count > kUncounted || e->p2->neighbor_edge_count > kUncounted)
            return false;
        --e->p1->neighbor_edge_count;
        --e->p2->neighbor_edge_count;
    }
    return true;
}

// neighbor_edge_insert into an array already sized for every end of `from`.
void append_unless_listed(fem2d_Point* from, const fem2d_Point* to, fem2d_Edge* e)
{
    for (int i = 0; i < from->neighbor_edge_count; ++i) {
        const fem2d_Edge* listed = from->neighbor_edges[i];
        if (listed->p1 == from && listed->p2 == to)
            return;
    }
    from->neighbor_edges[from->neighbor_edge_count++] = e;
}

fem2d_Edge* edge_ending_at(const fem2d_Point* from, const fem2d_Point* to)
{
    for (int i = 0; i < from->neighbor_edge_count; ++i)
        if (from->neighbor_edges[i]->p2 == to)
            return from->neighbor_edges[i];
    return nullptr;
}
} // namespace

void Fem2d_Mesh::reset_pointers()
{
    points = nullptr;
    edges = nullptr;
    triangles = nullptr;
}

void Fem2d_Mesh::translate_mesh_part(int domain_id, double dx, double dy)
{
    clear_moved_marks(points);
    if (triangles) {
        for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
            if (t->domain_index != domain_id)
                continue;
            for (fem2d_Point* p : t->points) {
                if (p->has_moved)
                    continue;
                p->x += dx;
                p->y += dy;
                p->has_moved = true;
            }
        }
    }
    clear_moved_marks(points);
}

void Fem2d_Mesh::scale_mesh()
{
    const double s = unit_scale(unit);
    if (points) {
        for (fem2d_Point* p = points->head; p; p = p->next) {
            p->x *= s;
            p->y *= s;
        }
    }
    xmin_ *= s;
    xmax_ *= s;
    ymin_ *= s;
    ymax_ *= s;
}

void Fem2d_Mesh::reverse_scale_mesh()
{
    if (!points)
        return;
    const double s = unit_scale(unit);
    for (fem2d_Point* p = points->head; p; p = p->next) {
        p->x /= s;
        p->y /= s;
    }
}

void Fem2d_Mesh::restore_show_setting()
{
    if (!triangles)
        return;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next)
        t->shown = true;
    shown_count = triangles->count;
}

void Fem2d_Mesh::recalculate_num_triangles_show()
{
    shown_count = 0;
    if (!triangles)
        return;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        t->shown = true;
        ++shown_count;
    }
}

// P lies in the triangle when the three sub-triangles it makes with the
// sides cover exactly the triangle's area.
void Fem2d_Mesh::find_element_containing_point(fem2d_Point* point, fem2d_Triangle*& found,
                                               double tolerance)
{
    if (!triangles || !point)
        return;
    const double px = point->x;
    const double py = point->y;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        const fem2d_Point* v0 = t->points[0];
        const fem2d_Point* v1 = t->points[1];
        const fem2d_Point* v2 = t->points[2];
        const double area = half_abs_det(v0, v1, v2->x, v2->y);
        const double a1 = half_abs_det(v0, v1, px, py);
        const double a2 = half_abs_det(v1, v2, px, py);
        const double a3 = half_abs_det(v2, v0, px, py);
        if (tolerance > std::fabs(area - (a1 + a2 + a3))) {
            found = t;
            return;
        }
    }
}

double Fem2d_Mesh::get_min_area_element()
{
    double smallest = kNoArea;
    if (!triangles)
        return smallest;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        const double a = t->area();
        if (a > 0.0 && a < smallest) {
            smallest = a;
            std::printf(kMinAreaFormat, t->id, a);
        }
    }
    return smallest;
}

fem2d_Edge* Fem2d_Mesh::find_edge_by_points(fem2d_Point* a, fem2d_Point* b)
{
    if (!edges)
        return nullptr;
    for (fem2d_Edge* e = edges->head; e; e = e->next)
        if ((e->p1 == a && e->p2 == b) || (e->p1 == b && e->p2 == a))
            return e;
    return nullptr;
}

// Same arrays as inserting every edge at both ends with
// neighbor_edge_insert, but each array is sized once from the edge counts
// instead of growing by one per insert (that pattern spends most of a large
// rebuild inside malloc). Edges whose end points are not in the point list
// take the insert-by-insert path.
void Fem2d_Mesh::rebuild_neighbour_edges()
{
    if (!points)
        return;
    for (fem2d_Point* p = points->head; p; p = p->next) {
        p->clear_neighbor_edge();
        p->neighbor_edge_count = kUncounted;
    }
    const bool sized = edges && count_edge_ends(edges);
    for (fem2d_Point* p = points->head; p; p = p->next) {
        const int capacity = sized ? kUncounted - p->neighbor_edge_count : 0;
        p->neighbor_edge_count = 0;
        if (capacity > 0)
            p->neighbor_edges = new fem2d_Edge*[capacity];
    }
    if (!edges)
        return;
    for (fem2d_Edge* e = edges->head; e; e = e->next) {
        if (sized) {
            append_unless_listed(e->p1, e->p2, e);
            append_unless_listed(e->p2, e->p1, e);
        } else {
            points->neighbor_edge_insert(e->p1, e->p2, e);
            points->neighbor_edge_insert(e->p2, e->p1, e);
        }
    }
}

fem2d_EdgeList* Fem2d_Mesh::require_edges()
{
    if (!edge_list_partial || !edges || !triangles || !points)
        return edges;
    if (!edges->complete_edge_list(triangles, points))
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "the edge list built again does not hold the %d edges the read counted",
                           edges->count);
    edge_list_partial = false;
    ++edge_list_builds;
    return edges;
}

fem2d_Edge* find_edge_between_points(fem2d_Point* a, fem2d_Point* b)
{
    if (!a || !b)
        return nullptr;
    if (fem2d_Edge* e = edge_ending_at(a, b))
        return e;
    return edge_ending_at(b, a);
}
