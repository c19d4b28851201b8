// Flux through a marked point set: the listed points, reached from listed
// triangles (side 1) and from triangles holding two listed points (side 2).
// The nodal form grows each side across its domain from the listed points,
// then sums the element kernel with weights on the edges leaving the set;
// the edge form sums the potential differences along the set's edges. Both
// combine the two sides as (s1 - s2) / 2 when both are present.
#include "fem2d_Flux.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Basis.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "detail/triangle_edges.h"

#include <vector>

using planix_detail::kEdgeEnds;

namespace {

constexpr int kMarkedSetType = 11;
constexpr int kMarkedSetCode = 8;
// Indexed by the same slot p as kEdgeEnds and t->edges, so the three must keep a common order; the
// contribution of slot 1 is negated when the edge form sums a triangle.
constexpr double kSlotSignFluxMarked[3] = {1.0, -1.0, 1.0};

// Checks every id, then labels the listed points 1 and every other point 0.
void label_listed_points(Fem2d_Mesh* mesh, int n, const long* elements, const short* counts,
                         long** point_ids)
{
    // This runs before any other step because label_sides indexes by elements[k] without a check
    // of its own. All ids are tested before the first label is written, so a rejected input leaves
    // the point labels as they were.
    const int n_points = mesh->points->count;
    const int n_triangles = mesh->triangles->count;
    // With n == 0 the arrays may be null: nothing is listed and every point ends with label 0. A
    // group with a zero count may likewise have a null id list.
    if (n < 0 || (n > 0 && (elements == nullptr || counts == nullptr || point_ids == nullptr)))
        throw yException2D(kMarkedSetType, kMarkedSetCode,
                           "marked-set flux: %d groups without their arrays", n);
    std::vector<char> listed(static_cast<std::size_t>(n_points), 0);
    for (int k = 0; k < n; ++k) {
        if (elements[k] < 0 || elements[k] >= n_triangles || counts[k] < 0 ||
            (counts[k] > 0 && !point_ids[k]))
            throw yException2D(
                kMarkedSetType, kMarkedSetCode,
                "marked-set flux: group %d (triangle %ld, %d points) does not fit the mesh", k,
                elements[k], counts[k]);
        for (int i = 0; i < counts[k]; ++i) {
            if (point_ids[k][i] < 0 || point_ids[k][i] >= n_points)
                throw yException2D(kMarkedSetType, kMarkedSetCode,
                                   "marked-set flux: point id %ld outside 0..%d", point_ids[k][i],
                                   n_points - 1);
            // A flag per point makes duplicates harmless: an id repeated within a group or shared
            // by two groups still marks one point.
            listed[static_cast<std::size_t>(point_ids[k][i])] = 1;
        }
    }
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        p->label =
            (p->id >= 0 && p->id < n_points && listed[static_cast<std::size_t>(p->id)]) ? 1 : 0;
}

int count_label(const fem2d_Triangle* t, int label)
{
    int c = 0;
    for (const fem2d_Point* p : t->points)
        c += p->label == label;
    return c;
}

// Side 1: the listed triangles; side 2: others holding two listed points.
// With grow, their free points take -side and their domains mark the side.
void label_sides(Fem2d_Mesh* mesh, int n, const long* elements, bool grow)
{
    // Triangle labels become 1, 2 or 0 for neither side. Point labels share the field with the
    // listed mark: 1 is listed, 0 is free, and -1 or -2 is a free point already claimed by that
    // side.
    std::vector<char> listed(static_cast<std::size_t>(mesh->triangles->count), 0);
    for (int k = 0; k < n; ++k)
        listed[static_cast<std::size_t>(elements[k])] = 1;
    // The domain marks are cleared on every call, with or without grow, so marks from an earlier
    // flux cannot steer this one.
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        d->aux_int_a = 0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        const bool is_listed =
            t->id >= 0 && t->id < mesh->triangles->count && listed[static_cast<std::size_t>(t->id)];
        // Being listed takes precedence: a listed triangle with two listed points is side 1, not
        // side 2. Points claimed earlier in this loop hold negative labels, so they never count as
        // listed here.
        t->label = is_listed ? 1 : (count_label(t, 1) >= 2 ? 2 : 0);
        if (t->label == 0 || !grow)
            continue;
        // A domain holds a single mark, so if triangles of both sides lie in it, the last one
        // visited decides which side may grow there.
        if (t->domain)
            t->domain->aux_int_a = t->label;
        // The first triangle to reach a free point keeps it. A side 2 triangle with point labels
        // 1, 1, 0 leaves them 1, 1, -2.
        for (fem2d_Point* p : t->points)
            if (p->label == 0)
                p->label = -t->label;
    }
}

// Spreads each side through its domain: an unlabelled triangle touching a
// listed point and a point of the side joins the side.
void grow_sides(Fem2d_Mesh* mesh)
{
    // Passes repeat until one changes nothing, since a triangle early in the list may only gain a
    // claimed neighbour later in the pass. The loop ends because each change gives a label to a
    // triangle that had none, and no label is taken back.
    for (bool changed = true; changed;) {
        changed = false;
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
            if (t->label != 0 || t->domain == nullptr || count_label(t, 1) == 0)
                continue;
            for (int side = 1; side <= 2; ++side) {
                // The domain mark keeps a side from crossing into a domain marked for the other
                // side or not marked at all. As the mark equals at most one side, the order of the
                // two tries does not matter.
                if (t->domain->aux_int_a != side || count_label(t, -side) == 0)
                    continue;
                t->label = side;
                for (fem2d_Point* p : t->points)
                    if (p->label == 0)
                        p->label = -side;
                changed = true;
                break;
            }
        }
    }
    // The claims were only needed for growing; clearing them leaves each point at 1 for listed or
    // 0 for free.
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->label < 0)
            p->label = 0;
}

double combine(double s1, double s2)
{
    // A sum of exactly 0.0 counts as an absent side, so s1 = 0 and s2 = 4 give 4, not a halved
    // value.
    if (s1 != 0.0 && s2 != 0.0)
        return (s1 - s2) / 2.0;
    if (s1 != 0.0)
        return -s1;
    return s2;
}

} // namespace

void fem2d_Flux::nodal_element_flux_integration(int n, long* elements, short* counts,
                                                long** point_ids, double* out)
{
    if (out == nullptr)
        throw yException2D(kMarkedSetType, kMarkedSetCode, "marked-set flux: no result");
    // The order is fixed: point labels feed the side labels, and both feed the growth. All three
    // overwrite labels kept in the mesh, so earlier contents of those fields are lost.
    label_listed_points(mesh, n, elements, counts, point_ids);
    label_sides(mesh, n, elements, true);
    grow_sides(mesh);
    fem2d_Basis basis;
    basis.set_integration(sys->formulation);
    const short kind = flux_kind();
    double s1 = 0.0, s2 = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        // Excluded triangles still take part in labelling and growth, so a side can spread through
        // them, but they add nothing to the sums.
        if (t->excluded)
            continue;
        double w[3];
        for (int p = 0; p < 3; ++p) {
            const bool a = t->points[kEdgeEnds[p][0]]->label == 1,
                       b = t->points[kEdgeEnds[p][1]]->label == 1;
            // The weight is the listed indicator at the second end minus that at the first: 0 - 1
            // = -1 when the edge leaves the set, +1 when it enters, and 0 when both ends agree.
            w[p] = (a && !b) ? -1.0 : ((b && !a) ? 1.0 : 0.0);
        }
        // All weights vanish when none or all three of the points are listed, so only triangles on
        // the border of the set reach the kernel.
        if (w[0] == 0.0 && w[1] == 0.0 && w[2] == 0.0)
            continue;
        const double x = flux_linked_to_triangle(w, t, basis, kind);
        // A border triangle that no side reached has label 0 and its value is dropped.
        if (t->label == 1)
            s1 += x;
        else if (t->label == 2)
            s2 += x;
    }
    *out = combine(s1, s2) / mesh->unit;
}

void fem2d_Flux::edge_element_flux_integration(int n, long* elements, short* counts,
                                               long** point_ids, double* out)
{
    if (out == nullptr)
        throw yException2D(kMarkedSetType, kMarkedSetCode, "marked-set flux: no result");
    label_listed_points(mesh, n, elements, counts, point_ids);
    // Without growth only the listed triangles and those holding two listed points carry a side,
    // and no point label turns negative.
    label_sides(mesh, n, elements, false);
    const double* u = mesh->points->solution;
    const double* third = mesh->edges->link_values;
    const double* source = mesh->edges->source;
    double s1 = 0.0, s2 = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        // With no solution array every triangle is skipped and the result is zero, not an error.
        if (t->excluded || t->label == 0 || u == nullptr)
            continue;
        for (int p = 0; p < 3; ++p) {
            const fem2d_Point* a = t->points[kEdgeEnds[p][0]];
            const fem2d_Point* b = t->points[kEdgeEnds[p][1]];
            if (a->label != 1 || b->label != 1)
                continue;
            const fem2d_Edge* e = t->edges[p];
            // The nodal difference below follows the triangle's own direction from a to b, but the
            // edge arrays follow the stored direction starting at p1. This sign brings them
            // together: with u[a] = 2, u[b] = 5, an edge value of 0.5 and p1 equal to b, x = 3 -
            // 0.5 = 2.5.
            const double o = e->p1 == a ? 1.0 : -1.0;
            double x = u[b->id] - u[a->id];
            // Both edge arrays are optional; a null one simply leaves its term out.
            if (third && third[e->id] != 0.0)
                x += o * third[e->id];
            if (source && source[e->id] != 0.0)
                x += o * source[e->id];
            (t->label == 1 ? s1 : s2) += x * t->sign() * kSlotSignFluxMarked[p];
        }
    }
    *out = combine(s1, s2) / mesh->unit;
}
