// Gradient lines of a nodal field on the Laplace solver's mesh: polylines
// from a node along the field's gradient, forward and backward, triangle
// by triangle, until they reach edges whose ends carry label 10, and the
// estimates that interpolate a field at the two ends. A trace that can go
// no further (a zero edge gradient, no crossing, the mesh's border) stops
// and is flagged. The points of the last trace (its end points included)
// live until the next trace; each trace can be written as a VTK polyline.
#include "fem2d_Laplace.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_NodePatch.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_SegmentIntersection.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Util.h"

#include "detail/node_patch_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kStopMark = 10;      // label of the points where traces end
constexpr int kStartCorner = -20;  // label of a corner of gradientLine_new's start triangle
constexpr double kMinStep = 1e-6;  // a shorter step ends a trace
constexpr double kTinyStep = 1e-8; // steps of this length do not count as arriving
constexpr double kOnEdge = 1e-6;   // tolerance of the spoke search of the neighbour zone
constexpr int kZoneFirst = 12;     // point ids searched by displacement_neighbor_zone
constexpr int kZoneLast = 21;
// A gradient whose change over a step h stays below this fraction of the
// field's size is rounding noise (a constant field on a skewed mesh).
constexpr double kFlat = 1e-12;

// The polyline of one trace: its points in chain order and its segments.
struct Trace {
    // A deque, because growing it at the back moves no element: Walk::X and the ends handed out
    // point into it while more points are added.
    std::deque<fem2d_Point> points;
    std::vector<std::pair<int, int>> segments;

    // The id is the point's index in the list, and segments and the VTK cells refer to points by
    // it, so nothing may be removed or reordered.
    fem2d_Point* add(double x, double y)
    {
        points.emplace_back(static_cast<int>(points.size()), x, y);
        return &points.back();
    }
    void join(const fem2d_Point* a, const fem2d_Point* b) { segments.emplace_back(a->id, b->id); }
};

// The points of the last trace: the ends handed out stay valid until then.
Trace& fresh_trace()
{
    // One trace per thread. Replacing it destroys the previous points, so any end kept from an
    // earlier result on this thread dangles afterwards.
    static thread_local std::unique_ptr<Trace> trace;
    trace = std::make_unique<Trace>();
    return *trace;
}

double distance(const fem_Point2& a, const fem_Point2& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

void triangle_gradient(const fem2d_Triangle& t, const double* field, double g[2])
{
    // The gradient is taken at local coordinates (1/3, 1/3), the centroid, and stands for the
    // whole triangle.
    t.grad_field(g, 1.0 / 3.0, 1.0 / 3.0, field, nullptr);
}

// Area-weighted mean of the gradients of the edge's triangles.
void edge_gradient(const fem2d_Edge& e, const double* field, double g[2])
{
    g[0] = g[1] = 0.0;
    double area = 0.0;
    // A border edge has one null side; the mean is then the gradient of the other triangle alone.
    for (const fem2d_Triangle* t : {e.triangle1, e.triangle2}) {
        if (!t)
            continue;
        double gt[2];
        triangle_gradient(*t, field, gt);
        const fem2d_Point& p0 = *t->points[0];
        const fem2d_Point& p1 = *t->points[1];
        const fem2d_Point& p2 = *t->points[2];
        // Half the cross product of two sides, made positive so that the corner order does not
        // matter: (0,0), (2,0), (0,1) gives 0.5 * |2 * 1 - 0 * 0| = 1.
        const double a =
            0.5 * std::fabs((p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y));
        g[0] += a * gt[0];
        g[1] += a * gt[1];
        area += a;
    }
    if (area > 0.0) {
        g[0] /= area;
        g[1] /= area;
    }
}

// Largest |v| at the corners of the triangles.
double field_size(std::initializer_list<const fem2d_Triangle*> triangles, const double* field)
{
    // The field is indexed by point id, so it needs an entry for the id of each corner. Null
    // triangles are skipped, which lets callers pass both sides of a border edge.
    double size = 0.0;
    for (const fem2d_Triangle* t : triangles)
        if (t)
            for (const fem2d_Point* p : t->points)
                size = std::max(size, std::fabs(field[p->id]));
    return size;
}

// norm * h is the change of the field over h. With size 1 and h = 0.01 a gradient up to 1e-10
// counts as flat. The test uses <= so that a zero field (0 <= 0) is flat too: callers divide by
// norm once it has failed.
bool flat(double norm, double h, double size)
{
    return norm * h <= kFlat * size;
}

// The h passed in is a lower bound: the result is never shorter. Pass 0.0 to get the triangle's
// own longest edge.
double longest_edge(const fem2d_Triangle& t, double h)
{
    for (const fem2d_Edge* e : t.edges)
        if (e)
            h = std::max(h, e->length());
    return h;
}

bool stop_edge(const fem2d_Edge* e)
{
    return e && e->p1->label == kStopMark && e->p2->label == kStopMark;
}

// Null on the mesh's border, which walk() takes as the end of the road.
fem2d_Triangle* across(const fem2d_Edge& e, const fem2d_Triangle* from)
{
    return e.triangle1 == from ? e.triangle2 : e.triangle1;
}

// One directional trace through the triangles from the crossing X on edge
// `edge` of triangle `from`: sign +1 forward, -1 backward.
struct Walk {
    // Last point reached; it belongs to the trace, not to the walk.
    fem2d_Point* X;
    fem2d_Edge* edge;
    const fem2d_Triangle* from;
    // Length of the search segment; walk() raises it and never lowers it.
    double h;
    // Length so far. walk() adds only the steps it makes itself.
    double total = 0.0;
    double step = 0.0;
    // Set when the trace stopped at a border, on a flat gradient, without a crossing or at the
    // step limit. Arriving at a stop edge or ending on a very short step leaves it false.
    bool open = false;
};

// Each round tests the current edge, enters the triangle behind it, aims along the edge's mean
// gradient and moves to the edge where that segment leaves. max_steps bounds lines that circle
// without reaching a stop edge.
void walk(Trace& trace, Walk& w, const double* field, double sign, bool length_test,
          std::size_t max_steps)
{
    for (std::size_t n = 0; n < max_steps; ++n) {
        // Tested before the border check, since a stop edge may itself lie on the border and then
        // counts as arrival. With length_test, a stop edge reached by a step of 1e-8 or less is
        // not accepted.
        if (stop_edge(w.edge) && (!length_test || w.step > kTinyStep))
            return;
        const fem2d_Triangle* t = across(*w.edge, w.from);
        double g[2];
        edge_gradient(*w.edge, field, g);
        const double norm = std::hypot(g[0], g[1]);
        if (!t) {
            w.open = true;
            return;
        }
        // No chord of a triangle is longer than its longest edge, so a target at this distance
        // lies on or beyond the far side and the segment can cross it.
        w.h = longest_edge(*t, w.h);
        // Must come before the division by norm below.
        if (flat(norm, w.h, field_size({w.edge->triangle1, w.edge->triangle2}, field))) {
            w.open = true;
            return;
        }
        // Unit direction times h, so the gradient's size does not affect the reach. The point is
        // only a target and is not part of the trace.
        const fem2d_Point target(0, w.X->x + sign * w.h * g[0] / norm,
                                 w.X->y + sign * w.h * g[1] / norm);
        bool crossed = false;
        // Kept apart because w.edge changes inside the loop; the entry edge holds X and would
        // otherwise be hit at X itself.
        const fem2d_Edge* came_in = w.edge;
        for (fem2d_Edge* e : t->edges) {
            if (!e || e == came_in)
                continue;
            fem_Point2 hit;
            if (!segment_intersection(*w.X, target, *e->p1, *e->p2, &hit))
                continue;
            fem2d_Point* next = trace.add(hit.x, hit.y);
            trace.join(w.X, next);
            w.step = distance(*w.X, hit);
            w.X = next;
            w.edge = e;
            crossed = true;
        }
        if (!crossed) {
            w.open = true;
            return;
        }
        // The triangle just crossed becomes the near side, so the next across() yields the one
        // beyond the new edge.
        w.from = t;
        w.total += w.step;
        // Stops a trace that creeps around a corner in tiny steps instead of letting it use up
        // max_steps.
        if (w.step < kMinStep)
            return;
    }
    // Reached only when the step limit ran out.
    w.open = true;
}

// The first crossing of the segment from the node to its target with the
// ring edges of the node's patch (the last crossing found wins).
bool leave_node(const fem2d_NodePatch& patch, const fem2d_Point& node, const fem2d_Point& target,
                Trace& trace, Walk& w)
{
    // On false the walk is left as it was: X still at the node and no edge.
    bool found = false;
    for (int j = 0; j < patch.panel_count; ++j) {
        fem2d_Edge* e = patch.opposite_edges[j];
        fem_Point2 hit;
        if (!e || !segment_intersection(node, target, *e->p1, *e->p2, &hit))
            continue;
        // Entry j of opposite_edges and of ring_triangles belong together: the edge is the side of
        // that triangle facing the node. Taking the triangle as `from` makes the walk continue
        // outside the patch. A hit replaced by a later one stays in the point list, without a
        // segment.
        w.X = trace.add(hit.x, hit.y);
        w.edge = e;
        w.from = patch.ring_triangles[j];
        w.step = distance(node, hit);
        found = true;
    }
    return found;
}

// A file problem only prints a warning; the trace and its result are unaffected. An empty trace
// gives a file with zero points and cells.
void write_line(const std::string& path, const Trace& trace)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::printf("Warning: the gradient line file %s cannot be written\n", path.c_str());
        return;
    }
    std::fprintf(f, "# vtk DataFile Version 2.0\n");
    std::fprintf(f, "gradientLine\n");
    std::fprintf(f, "ASCII\n\n");
    std::fprintf(f, "DATASET UNSTRUCTURED_GRID\n");
    std::fprintf(f, "POINTS %d double\n", static_cast<int>(trace.points.size()));
    for (const fem2d_Point& p : trace.points)
        std::fprintf(f, "%f  %f  0\n", p.x, p.y);
    const int n = static_cast<int>(trace.segments.size());
    // The second number counts all integers of the cell list. Each line holds three (the count 2
    // and two point ids), so 4 segments give "CELLS 4 12".
    std::fprintf(f, "\nCELLS %d %d\n", n, 3 * n);
    for (const auto& [a, b] : trace.segments)
        std::fprintf(f, "2   %d  %d \n", a, b);
    std::fprintf(f, "\nCELL_TYPES  %d\n", n);
    for (int k = 0; k < n; ++k)
        std::fprintf(f, "3\n");
    std::fprintf(f, "\nCELL_DATA   %d", n);
    std::fprintf(f, "\nSCALARS   Highlight   int\n");
    std::fprintf(f, "LOOKUP_TABLE default\n");
    for (int k = 0; k < n; ++k)
        std::fprintf(f, "%d\n", 1);
    // Buffered output may reach the disk only here, so a full disk can show up at closing.
    if (std::fclose(f) != 0)
        std::printf("Warning: the gradient line file %s was not written completely\n",
                    path.c_str());
}

// Tags count from 1 and ids from 0: tag 5 is the point with id 4. The search is linear over the
// list, and an unknown tag gives null.
fem2d_Point* point_of_tag(const Fem2d_Mesh& mesh, int tag)
{
    for (fem2d_Point* p = mesh.points ? mesh.points->head : nullptr; p; p = p->next)
        if (p->id == tag - 1)
            return p;
    return nullptr;
}

// s v(p1) + (1 - s) v(p0) at Q on edge p0 p1, s = |Q - p0| / |p1 - p0|.
template <class Value> double interpolated(const fem2d_Point& q, const fem2d_Edge* e, Value v)
{
    // A trace that never left its node has an end point but no edge; that end contributes 0.
    if (!e)
        return 0.0;
    // Distances carry no sign, so Q must lie between the ends. A quarter of the way from e->p1,
    // with values 8 there and 4 at e->p2, gives 0.25 * 4 + 0.75 * 8 = 7.
    const double s = distance(q, *e->p1) / distance(*e->p2, *e->p1);
    return s * v(*e->p2) + (1.0 - s) * v(*e->p1);
}

} // namespace

// Prepares the patches that gradientLine() requires; a node without one gets no trace.
void fem2d_Laplace::get_neighbor_triangles()
{
    if (!mesh || !mesh->triangles)
        return;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        for (fem2d_Point* p : t->points) {
            // The first triangle in the list that holds the point seeds its ring and names its
            // domain, also for a point between two domains. Existing patches are kept, so a second
            // call does not refresh them.
            if (p->patch)
                continue;
            auto* patch = new fem2d_NodePatch(p);
            patch->domain = t->domain;
            planix_detail::build_node_patch_ring(*patch, t);
        }
}

GradLineSol fem2d_Laplace::gradientLine(int tag, double* field, bool write)
{
    GradLineSol r;
    // Done before the input is checked: even a call that fails below invalidates the ends of the
    // previous trace.
    Trace& trace = fresh_trace();
    const std::string file = "gradient_NodeTag" + std::to_string(tag) + ".vtk";
    fem2d_Point* node = mesh ? point_of_tag(*mesh, tag) : nullptr;
    if (!node || !node->patch || !field) {
        if (write)
            write_line(file, trace);
        return r;
    }
    const fem2d_NodePatch& patch = *node->patch;
    fem2d_Point* start = trace.add(node->x, node->y);
    double size = 0.0;
    for (int j = 0; j < patch.panel_count; ++j) {
        size = std::max(size, field_size({patch.ring_triangles[j]}, field));
        const fem2d_Triangle* t = patch.ring_triangles[j];
        double g[2], a[3];
        triangle_gradient(*t, field, g);
        t->get_angle(&a[0], &a[1], &a[2]);
        for (int c = 0; c < 3; ++c)
            if (t->points[c] == node) {
                // Each triangle weighs by its angle at the node. Around an interior node the
                // angles add up to 360, so six triangles of 60 degrees count 1/6 each. On the
                // border the sum is smaller, which shortens the vector but keeps the direction the
                // trace follows.
                r.gradient[0] += g[0] * a[c] / 360.0;
                r.gradient[1] += g[1] * a[c] / 360.0;
            }
    }
    const double norm = std::hypot(r.gradient[0], r.gradient[1]);
    double h = 0.0;
    // The index runs to panel_count inclusive, since an open fan of n triangles has n + 1 spokes.
    // A chord from the node to the facing side is no longer than the longer spoke of that
    // triangle, so h reaches the ring.
    for (int j = 0; j <= patch.panel_count; ++j)
        if (patch.spoke_edges[j])
            h = std::max(h, patch.spoke_edges[j]->length());
    // Rounding noise is replaced by an exact zero and the call ends without a trace or a file.
    if (flat(norm, h, size)) {
        r.gradient[0] = r.gradient[1] = 0.0;
        r.no_gradient = true;
        return r;
    }
    const double ux = r.gradient[0] / norm, uy = r.gradient[1] / norm;
    // Proportional to the mesh size, so long lines fit while closed ones still end.
    const std::size_t max_steps = 4 * static_cast<std::size_t>(mesh->triangles->count) + 4;

    Walk forward{start, nullptr, nullptr, h};
    Walk backward{start, nullptr, nullptr, h};
    const bool ahead = leave_node(patch, *node, fem2d_Point(0, node->x + h * ux, node->y + h * uy),
                                  trace, forward);
    if (ahead) {
        // The stretch from the node to the ring was made by leave_node(), so it has to be put into
        // the total here.
        forward.total = forward.step;
        trace.join(start, forward.X);
        walk(trace, forward, field, 1.0, true, max_steps);
    }
    r.forward_end = forward.X;
    r.forward_edge = forward.edge;
    const bool behind = leave_node(patch, *node, fem2d_Point(0, node->x - h * ux, node->y - h * uy),
                                   trace, backward);
    if (behind) {
        backward.total = backward.step;
        // Starts from the length the forward walk grew to; a longer search segment only moves the
        // target further out.
        backward.h = forward.h;
        trace.join(start, backward.X);
        // Without the length test: a stop edge on the ring ends the backward trace however close
        // it is.
        walk(trace, backward, field, -1.0, false, max_steps);
    }
    r.backward_end = backward.X;
    r.backward_edge = backward.edge;
    r.open_end = !ahead || !behind || forward.open || backward.open;
    r.length = forward.total + backward.total;
    // Share of the forward part: 3 forward and 1 backward give 0.75. A zero length gives 0 instead
    // of a division by zero.
    r.ratio = r.length > 0.0 ? forward.total / r.length : 0.0;
    if (write)
        write_line(file, trace);
    return r;
}

// Follows the field against its gradient only, from a point on start_edge through the adjoining
// triangle that has a corner labelled -20; triangle1 wins if both have one. The file is written on
// each return.
GradLineSol fem2d_Laplace::gradientLine_new(int tag, fem2d_Edge* start_edge, fem2d_Point* start,
                                            double* field)
{
    GradLineSol r;
    // Destroys the previous trace before `start` is read, so `start` must not be an end point of
    // that trace.
    Trace& trace = fresh_trace();
    const std::string file = "second_gradient_NodeTag" + std::to_string(tag) + ".vtk";
    const auto marked = [](const fem2d_Triangle* t) {
        return t && (t->points[0]->label == kStartCorner || t->points[1]->label == kStartCorner ||
                     t->points[2]->label == kStartCorner);
    };
    const fem2d_Triangle* T = nullptr;
    if (start_edge)
        T = marked(start_edge->triangle1)   ? start_edge->triangle1
            : marked(start_edge->triangle2) ? start_edge->triangle2
                                            : nullptr;
    // The coordinates are copied, so the trace does not depend on how long the caller's point
    // lives.
    fem2d_Point* P = start ? trace.add(start->x, start->y) : nullptr;
    double g[2] = {0.0, 0.0};
    if (T && field)
        triangle_gradient(*T, field, g);
    const double norm = std::hypot(g[0], g[1]);
    // The order matters: T and field are tested before the calls that dereference them.
    const bool no_gradient =
        !T || !field || flat(norm, longest_edge(*T, 0.0), field_size({T}, field));
    if (!T || !P || no_gradient) {
        // Tells a flat field from missing input, which is reported by open_end alone.
        r.no_gradient = T && field && no_gradient;
        r.open_end = true;
        write_line(file, trace);
        return r;
    }
    Walk w{P, start_edge, T, longest_edge(*T, 0.0)};
    const fem2d_Point target(0, P->x - w.h * g[0] / norm, P->y - w.h * g[1] / norm);
    bool crossed = false;
    for (fem2d_Edge* e : T->edges) {
        fem_Point2 hit;
        // P lies on start_edge, which would otherwise be hit at P itself.
        if (!e || e == start_edge || !segment_intersection(*P, target, *e->p1, *e->p2, &hit))
            continue;
        w.X = trace.add(hit.x, hit.y);
        w.edge = e;
        w.step = distance(*P, hit);
        crossed = true;
    }
    if (crossed) {
        trace.join(P, w.X);
        w.from = T;
        walk(trace, w, field, -1.0, true, 4 * static_cast<std::size_t>(mesh->triangles->count) + 4);
    }
    r.open_end = !crossed || w.open;
    r.length = w.total;
    write_line(file, trace);
    return r;
}

// Traces from the corner facing the edge a-b instead of from a node on it. If no triangle of a's
// patch holds b, the result is only flagged open, no file is written and the previous trace stays
// alive.
GradLineSol fem2d_Laplace::gradientLine_from_Neumann(int tag_a, int tag_b, double* field,
                                                     bool write)
{
    const fem2d_Point* a = mesh ? point_of_tag(*mesh, tag_a) : nullptr;
    const fem2d_Point* b = mesh ? point_of_tag(*mesh, tag_b) : nullptr;
    const fem2d_Point* third = nullptr;
    if (a && b && a->patch)
        for (int j = 0; j < a->patch->panel_count; ++j) {
            const fem2d_Triangle* t = a->patch->ring_triangles[j];
            if (t->points[0] != b && t->points[1] != b && t->points[2] != b)
                continue;
            for (const fem2d_Point* p : t->points)
                if (p != a && p != b)
                    third = p;
        }
    if (!third) {
        GradLineSol r;
        r.open_end = true;
        return r;
    }
    // Back from id to the tag gradientLine() expects.
    return gradientLine(third->id + 1, field, write);
}

double fem2d_Laplace::alpha_coefficient_at_node(int tag, double* field, bool write)
{
    const GradLineSol r = gradientLine(tag, field, write);
    if (r.no_gradient || !r.forward_end || !r.backward_end)
        return 0.0;
    const auto v = [field](const fem2d_Point& p) { return field[p.id]; };
    // The weights are crossed so that the nearer end counts more: with a ratio of 0.75 the
    // backward end is the near one and gets 0.75, the forward end 0.25.
    return (1.0 - r.ratio) * interpolated(*r.forward_end, r.forward_edge, v) +
           r.ratio * interpolated(*r.backward_end, r.backward_edge, v);
}

// The field only steers the trace; the interpolated values come from `pairs`.
double fem2d_Laplace::displacement_GradientLine(int tag, double* field,
                                                std::vector<std::pair<int, double>> pairs,
                                                bool write)
{
    const GradLineSol r = gradientLine(tag, field, write);
    if (r.no_gradient || !r.forward_end || !r.backward_end)
        return 0.0;
    // Looked up by position, not by the pair's first member: entry k must belong to the point with
    // id k. Ids past the end read as 0.
    const auto v = [&pairs](const fem2d_Point& p) {
        return p.id >= 0 && static_cast<std::size_t>(p.id) < pairs.size()
                   ? pairs[static_cast<std::size_t>(p.id)].second
                   : 0.0;
    };
    return (1.0 - r.ratio) * interpolated(*r.forward_end, r.forward_edge, v) +
           r.ratio * interpolated(*r.backward_end, r.backward_edge, v);
}

// Shifts the end of the node's trace by the value found there, traces again from the shifted point
// and scales that value by the relative change in length.
double fem2d_Laplace::displacement_neighbor_zone(int tag, double* field, bool write)
{
    const GradLineSol r = gradientLine(tag, field, write);
    if (r.no_gradient || r.length <= 0.0)
        return 0.0;
    // An end is usable only if its edge has values other than exactly 0 at both ends; the forward
    // end is preferred.
    const auto nonzero_ends = [field](const fem2d_Edge* e) {
        return e && field[e->p1->id] != 0.0 && field[e->p2->id] != 0.0;
    };
    const fem2d_Point* end = nullptr;
    const fem2d_Edge* edge = nullptr;
    if (nonzero_ends(r.forward_edge)) {
        end = r.forward_end;
        edge = r.forward_edge;
    } else if (nonzero_ends(r.backward_edge)) {
        end = r.backward_end;
        edge = r.backward_edge;
    } else {
        return 0.0;
    }
    const auto v = [field](const fem2d_Point& p) { return field[p.id]; };
    const double c = interpolated(*end, edge, v);
    // The value is applied as a shift in x; y stays.
    fem2d_Point S(0, end->x + c, end->y);
    const double L1 = r.length;
    fem2d_Edge* spoke = nullptr;
    // The break leaves only the spoke loop, so the last matching point of the zone decides.
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->id < kZoneFirst || p->id > kZoneLast || !p->patch)
            continue;
        for (int j = 0; j <= p->patch->panel_count; ++j) {
            fem2d_Edge* e = p->patch->spoke_edges[j];
            if (e && fem_Util::point_on_edge_test(S, *e->p1, *e->p2, kOnEdge) == 0) {
                spoke = e;
                break;
            }
        }
    }
    if (!spoke)
        return 0.0;
    // This trace frees the points of the first one; L1 and c were taken before for that reason,
    // and r's ends must not be used after it.
    const GradLineSol second = gradientLine_new(tag, spoke, &S, field);
    // With L1 = 2, a second length of 1.5 and c = 0.1 the result is 0.5 / 2 * 0.1 = 0.025.
    return std::fabs(second.length - L1) / L1 * c;
}

double fem2d_Laplace::alpha_coef_on_neumann_boundary(std::vector<std::uint64_t> /*nodes*/,
                                                     double* /*field*/)
{
    return 0.0;
}
