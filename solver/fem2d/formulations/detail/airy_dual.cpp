// The dual elastic road's numbering: the body's boundary loops (the body on
// the left), the runs of given traction components along them with their
// constants, the gauge and the unknowns; and the held boundary values,
// integrated from the tractions along each run.
#include "formulations/detail/airy_dual.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_Line.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>

namespace planix::formulations {

namespace {

// Every refusal in this file carries this type and code, so only the message text tells the cases
// apart.
constexpr int kRefusedType = 11;
constexpr int kRefusedCode = 1;
// A 2-D record keeps a traction times s^2 and a body force times s^3 (s
// the metres per model unit), as the primal kernels take them.
constexpr int kSurfaceTraction = 15;
constexpr int kBodyForce = 16;
// Loads that leave a loop without supports unbalanced by more than this
// share of their sum cannot be carried by a single-valued stress function.
constexpr double kBalance = 1e-8;
// Body forces closer than this (relative) are the same.
constexpr double kSameForce = 1e-12;
// The unknown each run holds: phi_y (t_x given), phi_x (t_y given), phi (both).
constexpr int kHeldDof[3] = {2, 1, 0};

constexpr const char* kCoupledLoads =
    "Elastic dual: the nodal forces of a coupled solution are point loads, whose stress has no "
    "finite complementary energy";
constexpr const char* kMixedForces =
    "Elastic dual: domains %d and %d carry different body forces; the stress function carries "
    "one body force for the whole body";
constexpr const char* kInnerLine =
    "Elastic dual: line %d inside the body carries a %s; the stress function takes supports and "
    "tractions on the body's boundary only";
constexpr const char* kTouchingBoundary =
    "Elastic dual: the body's boundary touches itself at point %d";
constexpr const char* kUnbalanced =
    "Elastic dual: the loads on the boundary loop through point %d do not balance (%s), and no "
    "support holds it";

struct PairKey {
    std::size_t operator()(long long k) const { return std::hash<long long>()(k); }
};

// Gives both directions of a side the same key by putting the smaller id in the upper half: (3, 7)
// and (7, 3) both give 3 * 2^32 + 7. The ids must not be negative; the unsigned cast keeps the
// lower half from spilling into the upper one.
long long key_of(int a, int b)
{
    return (static_cast<long long>(std::min(a, b)) << 32) | static_cast<unsigned>(std::max(a, b));
}

// Reference 0 stands for an edge without a condition. If several conditions share an id, the first
// in the list wins.
const fem2d_Dirichlet* dirichlet_of(const fem2d_BndcdList* bc, const fem2d_Edge* e)
{
    if (!bc || !e || e->reference == 0)
        return nullptr;
    for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
        if (d->id == e->reference)
            return d;
    return nullptr;
}

// The value is read only because get_reference needs somewhere to put it; a support held at zero
// counts as much as a prescribed displacement.
bool fixes_any(const fem2d_Dirichlet* d)
{
    double v = 0.0;
    return d && (d->get_reference(0, &v) || d->get_reference(1, &v));
}

// A source of another type on the line is not a traction and gives null, so the edge then counts
// as unloaded.
const fem_Source* traction_of(const fem2d_Edge* e)
{
    const fem_Source* s = e && e->line ? e->line->source : nullptr;
    return s && s->type() == kSurfaceTraction ? s : nullptr;
}

// The mesh edge of t joining points a and b, or null (an edge list that
// keeps only some edges).
const fem2d_Edge* edge_of(const fem2d_Triangle* t, int a, int b)
{
    // Compares by the unordered key, because an edge may be stored in the direction opposite to
    // the triangle's.
    for (const fem2d_Edge* e : t->edges)
        if (e && e->p1 && e->p2 && key_of(e->p1->id, e->p2->id) == key_of(a, b))
            return e;
    return nullptr;
}

// Union-find lookup that shortens the path as it climbs, so that repeated lookups stay cheap: for
// the chain 5 -> 3 -> 1, a lookup of 5 leaves 5 pointing straight at 1.
int find_root(std::vector<int>& parent, int i)
{
    while (parent[i] != i)
        i = parent[i] = parent[parent[i]];
    return i;
}

} // namespace

// A Held is a number plus a weighted sum of run constants. Adding merges equal constants, so each
// appears once: 2 + c0 plus -1 times (3 + c0 + c1) gives -1 + 0 c0 - c1. A cancelled constant
// keeps its slot with weight zero, and the arrays must have room for all distinct constants met.
void AiryDual::Held::add(const Held& other, double scale)
{
    known += scale * other.known;
    for (int i = 0; i < other.count; ++i) {
        int at = 0;
        while (at < count && constant[at] != other.constant[i])
            ++at;
        if (at == count) {
            constant[count] = other.constant[i];
            coefficient[count++] = 0.0;
        }
        coefficient[at] += scale * other.coefficient[i];
    }
}

// The steps build on each other: the runs need the loops and their bodies, the held values need
// the runs and their constants, and the numbering needs the held flags and the number of
// constants. The pattern comes last, when the numbering is complete.
AiryDual::AiryDual(Fem2d_Sys* sys, Fem2d_Mesh* mesh) : sys_(sys), mesh_(mesh), unit_(mesh->unit)
{
    if (sys->coupled)
        throw yException2D(kRefusedType, kRefusedCode, "%s", kCoupledLoads);
    // Excluded triangles and those without a domain are not part of the body, so a side between
    // one of them and an included triangle becomes boundary.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (!t->excluded && t->domain)
            triangles_.push_back(t);
    // Indexed by point id, not by list position; ids are expected in 0 to count - 1, and a gap
    // stays null.
    point_.assign(static_cast<std::size_t>(std::max(mesh->points->count, 0)), nullptr);
    for (fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->id >= 0 && p->id < mesh->points->count)
            point_[p->id] = p;
    collect_boundary();
    find_runs();
    hold_values();
    number_unknowns();
    lay_out_pattern();
}

void AiryDual::collect_boundary()
{
    // The body force, the same on every included triangle.
    const fem2d_Domain* first = nullptr;
    for (const fem2d_Triangle* t : triangles_) {
        double f[2] = {0.0, 0.0};
        for (const fem_Source* s : t->domain->sources)
            if (s && s->type() == kBodyForce) {
                // Undoes the scaling of the 2-D record: with a unit of 0.001, a stored 7.8e-5 is
                // 78000 N/m^3.
                f[0] += s->value(0) / (unit_ * unit_ * unit_);
                f[1] += s->value(1) / (unit_ * unit_ * unit_);
            }
        if (!first) {
            first = t->domain;
            body_force_[0] = f[0];
            body_force_[1] = f[1];
            continue;
        }
        // The strict comparison lets two zero forces pass, while a domain without a body force
        // beside one with it is refused, since the difference is then as large as the sum.
        for (int c = 0; c < 2; ++c)
            if (std::fabs(f[c] - body_force_[c]) >
                kSameForce * (std::fabs(f[c]) + std::fabs(body_force_[c])))
                throw yException2D(kRefusedType, kRefusedCode, kMixedForces, first->id,
                                   t->domain->id);
    }
    const int n_points = mesh_->points->count;

    // Sides met once are the boundary; sides met twice join one body.
    struct Side {
        int count = 0;
        int triangle = 0, corner = 0; // the first meeting: corners corner, corner + 1
    };
    // Only the first triangle on a side is remembered. That is enough, because a boundary side has
    // no other and an inner side is used only for its line's conditions.
    std::unordered_map<long long, Side, PairKey> sides;
    std::vector<int> parent(triangles_.size());
    std::iota(parent.begin(), parent.end(), 0);
    for (std::size_t i = 0; i < triangles_.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            const fem2d_Triangle* t = triangles_[i];
            Side& s = sides[key_of(t->points[c]->id, t->points[(c + 1) % 3]->id)];
            if (++s.count == 1) {
                s.triangle = static_cast<int>(i);
                s.corner = c;
            } else {
                // Only a shared side joins triangles into one body; two parts that touch in a
                // single corner stay separate here and are refused below as a boundary touching
                // itself.
                parent[find_root(parent, static_cast<int>(i))] = find_root(parent, s.triangle);
            }
        }
    // Points that no included triangle uses keep -1, which later leaves them without unknowns.
    body_of_point_.assign(static_cast<std::size_t>(n_points), -1);
    for (std::size_t i = 0; i < triangles_.size(); ++i)
        for (const fem2d_Point* p : triangles_[i]->points)
            body_of_point_[p->id] = find_root(parent, static_cast<int>(i));

    const fem2d_BndcdList* bc = sys_->bndcd_list;
    std::vector<BoundaryEdge> edges;
    for (const auto& [key, side] : sides) {
        const fem2d_Triangle* t = triangles_[side.triangle];
        const fem2d_Point* pa = t->points[side.corner];
        const fem2d_Point* pb = t->points[(side.corner + 1) % 3];
        // With no stored edge, both lookups give null and the side is treated as free of supports
        // and loads.
        const fem2d_Edge* e = edge_of(t, pa->id, pb->id);
        const fem2d_Dirichlet* d = dirichlet_of(bc, e);
        const fem_Source* load = traction_of(e);
        if (side.count > 1) {
            // A support or traction can only have come through e, so e is not null when the
            // message reads its reference.
            if (fixes_any(d) || load)
                throw yException2D(kRefusedType, kRefusedCode, kInnerLine, e->reference,
                                   load ? "traction" : "fixed displacement");
            continue;
        }
        const fem2d_Point* pc = t->points[(side.corner + 2) % 3];
        // Positive when the third corner lies to the left of pa -> pb: for (0,0), (1,0) and (0,1)
        // it is 1 and the side keeps its direction. With the third corner at (0,-1) it is -1 and
        // the ends are swapped, so triangles of either orientation give a boundary with the body
        // on its left.
        const double cross = (pb->x - pa->x) * (pc->y - pa->y) - (pb->y - pa->y) * (pc->x - pa->x);
        BoundaryEdge b;
        b.a = cross > 0.0 ? pa->id : pb->id;
        b.b = cross > 0.0 ? pb->id : pa->id;
        for (int c = 0; c < 2; ++c) {
            double v = 0.0;
            // Each component is either fixed or given, never both: a support overrides a traction
            // in its own component, and a free side counts as a given traction of zero.
            b.given[c] = !(d && d->get_reference(c, &v));
            b.fixed[c] = b.given[c] ? 0.0 : v * unit_;
            b.traction[c] = b.given[c] && load ? load->value(c) / (unit_ * unit_) : 0.0;
        }
        edges.push_back(b);
    }
    // The loops, each from its smallest point id (a reproducible order).
    std::sort(edges.begin(), edges.end(),
              [](const BoundaryEdge& l, const BoundaryEdge& r) { return l.a < r.a; });
    // Maps a point to the one boundary edge that leaves it. A second edge leaving the same point
    // would make the walk ambiguous, hence the refusal.
    std::vector<int> leaving(static_cast<std::size_t>(n_points), -1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (leaving[edges[i].a] >= 0)
            throw yException2D(kRefusedType, kRefusedCode, kTouchingBoundary, edges[i].a);
        leaving[edges[i].a] = static_cast<int>(i);
    }
    std::vector<char> walked(edges.size(), 0);
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (walked[i])
            continue;
        std::vector<BoundaryEdge> loop;
        // Follows the edges head to tail until it meets one already walked. As the edges are
        // sorted by their first point, the first unwalked edge starts at the smallest id of its
        // loop.
        for (int e = static_cast<int>(i); e >= 0 && !walked[e]; e = leaving[edges[e].b]) {
            walked[e] = 1;
            loop.push_back(edges[e]);
        }
        // A body with holes has several loops; they share this body number, and so the same gauge
        // in find_runs.
        loop_body_.push_back(body_of_point_[loop.front().a]);
        loops_.push_back(std::move(loop));
    }
}

// Finds the longest stretches on which t_x (0), t_y (1) or both (2) are given. Along each one the
// matching boundary value follows from the loads up to one constant.
void AiryDual::find_runs()
{
    const int n_points = mesh_->points->count;
    held_flag_.assign(3 * static_cast<std::size_t>(n_points), 0);
    std::unordered_map<int, std::array<bool, 3>> gauge; // per body: a run of each kind is 0
    const auto add_run = [&](Run run) {
        // Adding a linear function to the stress function changes no stress, so each body may set
        // one constant of each kind to zero. The first run of a kind takes that zero, marked -1; a
        // second run of t_x in the same body gets a real constant that is solved for.
        bool& taken = gauge[loop_body_[run.loop]][run.quantity];
        run.constant = taken ? n_constants_++ : -1;
        taken = true;
        const std::vector<BoundaryEdge>& loop = loops_[run.loop];
        for (int i = 0; i < run.count; ++i) {
            const BoundaryEdge& b = loop[(run.first + i) % loop.size()];
            // Both ends are marked, so a run of k open edges holds k + 1 points.
            held_flag_[3 * b.a + kHeldDof[run.quantity]] = 1;
            held_flag_[3 * b.b + kHeldDof[run.quantity]] = 1;
        }
        runs_.push_back(run);
    };
    for (int q = 0; q < 3; ++q)
        for (std::size_t l = 0; l < loops_.size(); ++l) {
            const std::vector<BoundaryEdge>& loop = loops_[l];
            const int n = static_cast<int>(loop.size());
            const auto given = [&](int e) {
                const BoundaryEdge& b = loop[e % n];
                return q < 2 ? b.given[q] : b.given[0] && b.given[1];
            };
            // Scanning starts at an edge that is not given, so no run is cut in two where the
            // loop's list begins. With six edges, all given but 2 and 4, the scan from 2 finds a
            // run of one edge at 3 and a run of three edges at 5 that wraps through 0 and 1.
            int start = 0;
            while (start < n && given(start))
                ++start;
            // No edge interrupts the run, so it closes on itself and hold_run must check that the
            // loads balance.
            if (start == n) { // the whole loop, closed
                add_run(Run{q, static_cast<int>(l), 0, n, true, -1});
                continue;
            }
            for (int i = 1; i <= n;) {
                if (!given(start + i)) {
                    ++i;
                    continue;
                }
                Run run{q, static_cast<int>(l), (start + i) % n, 0, false, -1};
                for (; i <= n && given(start + i); ++i)
                    ++run.count;
                add_run(run);
            }
        }
    // A body without a run of some kind holds that value at one point.
    for (std::size_t l = 0; l < loops_.size(); ++l) {
        // A fully clamped body, for example, has no run of any kind, yet its linear function still
        // has to be pinned or the system would be singular. Marking the kind as taken keeps a
        // second loop of the body from pinning it again.
        std::array<bool, 3>& taken = gauge[loop_body_[l]];
        for (int q = 0; q < 3; ++q)
            if (!taken[q]) {
                held_flag_[3 * loops_[l].front().a + kHeldDof[q]] = 1;
                taken[q] = true;
            }
    }
}

void AiryDual::number_unknowns()
{
    const int n_points = mesh_->points->count;
    // Held values and points outside the body keep -1, so a caller must test for it before using a
    // number as an index.
    number_.assign(3 * static_cast<std::size_t>(n_points), -1);
    int n = 0;
    for (const fem2d_Point* p = mesh_->points->head; p; p = p->next) {
        if (p->id < 0 || p->id >= n_points || body_of_point_[p->id] < 0)
            continue;
        for (int k = 0; k < 3; ++k)
            if (!held_flag_[3 * p->id + k])
                number_[3 * p->id + k] = n++;
    }
    // The point unknowns are counted first and the run constants added to them: 3 free point
    // values and 2 constants give 5 unknowns.
    n_point_unknowns_ = n;
    n_unknowns_ = n + n_constants_;
}

// The potential V whose negative gradient is the body force, with coordinates in metres: for a
// force of (0, -78000), V at y = 0.1 is 7800.
double AiryDual::body_stress(double x, double y) const
{
    return -(body_force_[0] * x + body_force_[1] * y);
}

void AiryDual::hold_values()
{
    held_.assign(held_flag_.size(), Held{});
    // The order of the kinds matters: integrating phi reads the phi_x and phi_y already held at
    // the same points. They are there because a side with both tractions given also lies in a run
    // of each single kind.
    for (int q = 0; q < 3; ++q)
        for (const Run& run : runs_)
            if (run.quantity == q)
                hold_run(run);
}

// Walks one run and integrates its tractions, writing the value reached at each point. Runs of one
// kind in a loop are at least one edge apart, so they share no point and each entry is written by
// a single run.
void AiryDual::hold_run(const Run& run)
{
    const std::vector<BoundaryEdge>& loop = loops_[run.loop];
    const int n = static_cast<int>(loop.size());
    const int dof = kHeldDof[run.quantity];
    // phi_y = g_x and phi_x = -g_y, with g' = t - V n along the boundary.
    const double sign = run.quantity == 1 ? -1.0 : 1.0;
    const auto point = [&](int id, double& x, double& y) {
        x = point_[id]->x * unit_;
        y = point_[id]->y * unit_;
    };
    Held value;
    // A run without a number starts from zero; another starts from its own constant, which is
    // carried along to every point of the run.
    if (run.constant >= 0) {
        value.count = 1;
        value.constant[0] = run.constant;
        value.coefficient[0] = 1.0;
    }
    const int start = loop[run.first].a;
    const Held first = value;
    double scale = 0.0;
    held_[3 * start + dof].add(value, sign);
    for (int i = 0; i < run.count; ++i) {
        const BoundaryEdge& b = loop[(run.first + i) % n];
        double xa, ya, xb, yb;
        point(b.a, xa, ya);
        point(b.b, xb, yb);
        const double length = std::hypot(xb - xa, yb - ya);
        const double tx = (xb - xa) / length, ty = (yb - ya) / length;
        // With the body on the left, the outward normal points to the right: a bottom side running
        // in +x has the normal (0, -1).
        const double normal[2] = {ty, -tx};
        const double va = body_stress(xa, ya), vb = body_stress(xb, yb);
        if (run.quantity < 2) {
            const int c = run.quantity;
            // V is linear along a straight side, so the mean of its end values integrates it
            // exactly. Without a body force, a traction of 5e6 over 0.2 m adds 1e6.
            const double step = length * (b.traction[c] - normal[c] * 0.5 * (va + vb));
            value.known += step;
            // Sums magnitudes rather than signed steps, to give the balance test a size that does
            // not cancel.
            scale += std::fabs(step);
        } else {
            // phi' = -g_y t_x + g_x t_y, g linear in the loads along the side:
            // int_0^L g = L g(a) + int_0^L (L - s) (t - V n) ds.
            Held gx, gy;
            gx.add(held_[3 * b.a + 2], 1.0);
            // phi_x was stored as -g_y, so the factor -1 brings g_y back, including the weights of
            // its run constants.
            gy.add(held_[3 * b.a + 1], -1.0);
            const double l2 = length * length;
            const auto moment = [&](int c) {
                // The exact integral of (L - s)(t - V n) for a linear V; with va = vb the second
                // term becomes V n l2 / 2, matching the traction's term.
                return b.traction[c] * l2 / 2.0 - normal[c] * l2 * (2.0 * va + vb) / 6.0;
            };
            value.add(gx, ty * length);
            value.add(gy, -tx * length);
            const double known = ty * moment(0) - tx * moment(1);
            value.known += known;
            scale += std::fabs(ty * length * gx.known) + std::fabs(tx * length * gy.known) +
                     std::fabs(known);
        }
        if (run.closed && i + 1 == run.count) {
            // Back at the start, the integral must return to its first value. Only the known parts
            // are compared, since the constants' contributions cancel around a closed loop. An
            // unloaded loop has scale 0 and passes, because 0 > 0 is false. Open runs need no such
            // test, as the supports beyond their ends take up the difference.
            if (std::fabs(value.known - first.known) > kBalance * scale)
                throw yException2D(kRefusedType, kRefusedCode, kUnbalanced, start,
                                   run.quantity == 2 ? "moment" : "force");
            // Leaves the start point with the value set before the loop instead of overwriting it
            // with one that carries the accumulated rounding.
            break;
        }
        held_[3 * b.b + dof] = Held{};
        held_[3 * b.b + dof].add(value, sign);
    }
}

} // namespace planix::formulations
