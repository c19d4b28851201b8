// Adaptive refinement of the triangle mesh by longest-edge bisection: an
// indicator per triangle (a normal density across the air gap in the band
// mode, the element error damped away from the force domains in the force
// mode), the edges chosen against multiples of its mean, the longest-edge
// path from each chosen edge to its terminal edge, and the bisection, which
// keeps matching boundaries conforming by bisecting the partner edge too.
// Marks: a triangle's refine_mark 1 flags it; an edge's match_mark is 1
// (chosen), -1 (bisected, leaves the list at the end of the pass) or -2 (a
// master edge of a matching pair, kept by its halves).
#include "Fem2d_Mesh.h"

#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/list_chain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace {

constexpr const char* kRadiusLine = " radius=%f\n";
constexpr int kChosen = 1;
constexpr int kBisected = -1;
constexpr int kMasterEdge = -2;
constexpr int kFlagged = 1;
constexpr long kBisectionBudget = 8; // bisections per edge of the mesh in one sweep
// Edge orders of a canonical triangle: edge k joins these local vertices.
constexpr int kEdgeVertices[3][2] = {{0, 1}, {0, 2}, {1, 2}};

double distance_from_origin(const fem2d_Point& p)
{
    return std::hypot(p.x, p.y);
}

double edge_length(const fem2d_Edge& e)
{
    return std::hypot(e.p1->x - e.p2->x, e.p1->y - e.p2->y);
}

// The longest edge; among equal lengths the later one of the edge array.
fem2d_Edge* longest_edge(const fem2d_Triangle& t)
{
    fem2d_Edge* longest = t.edges[0];
    for (int k = 1; k < 3; ++k)
        if (edge_length(*t.edges[k]) >= edge_length(*longest))
            longest = t.edges[k];
    return longest;
}

bool force_domain(const fem2d_Triangle* t)
{
    return t && t->domain && t->domain->force_computation();
}

bool joins(const fem2d_Edge& e, const fem2d_Point* a, const fem2d_Point* b)
{
    return (e.p1 == a && e.p2 == b) || (e.p1 == b && e.p2 == a);
}

void order_ends(fem2d_Edge& e)
{
    if (e.p1->id > e.p2->id)
        std::swap(e.p1, e.p2);
}

// Vertices by ascending id, edges in the order (0,1), (0,2), (1,2); the
// cached area, orientation and centroid follow the new shape.
void make_canonical(fem2d_Triangle& t)
{
    std::sort(t.points, t.points + 3,
              [](const fem2d_Point* a, const fem2d_Point* b) { return a->id < b->id; });
    fem2d_Edge* edges[3] = {t.edges[0], t.edges[1], t.edges[2]};
    for (int k = 0; k < 3; ++k)
        for (fem2d_Edge* e : edges)
            if (joins(*e, t.points[kEdgeVertices[k][0]], t.points[kEdgeVertices[k][1]]))
                t.edges[k] = e;
    for (fem2d_Edge* e : t.edges)
        order_ends(*e);
    t.set_area(0.0);
    t.set_area();
    delete t.center;
    t.center = nullptr;
}

void replace_side(fem2d_Edge& e, const fem2d_Triangle* old_side, fem2d_Triangle* new_side)
{
    if (e.triangle1 == old_side)
        e.triangle1 = new_side;
    else if (e.triangle2 == old_side)
        e.triangle2 = new_side;
}

void set_link(fem2d_Point& p, double factor, fem2d_Point* master)
{
    delete p.link;
    p.link = new fem2d_PeriodicLink(factor, master);
}

void set_link(fem2d_Edge& e, double factor, fem2d_Edge* master)
{
    delete e.link;
    e.link = new fem2d_PeriodicLink(factor, master);
}

// The factor of a slave edge's tie: its first end point's, else its own.
double slave_factor(const fem2d_Point* first_end, const fem2d_Edge& slave)
{
    if (first_end->link)
        return first_end->link->factor;
    return slave.link ? slave.link->factor : 1.0;
}

fem2d_Edge* live_edge_by_id(fem2d_EdgeList& edges, int id)
{
    for (fem2d_Edge* e = edges.head; e; e = e->next)
        if (e->id == id && e->match_mark != kBisected)
            return e;
    return nullptr;
}

fem2d_Edge* live_slave_of(fem2d_EdgeList& edges, int master_id)
{
    for (fem2d_Edge* e = edges.head; e; e = e->next)
        if (e->match_mark != kBisected && e->link && e->link->target.edge &&
            e->link->target.edge->id == master_id)
            return e;
    return nullptr;
}

// One side triangle of a bisected edge (q, r): the vertex s opposite it
// and its other edges at q and at r.
struct Side {
    fem2d_Triangle* t = nullptr;
    fem2d_Point* s = nullptr;
    fem2d_Edge* at_q = nullptr;
    fem2d_Edge* at_r = nullptr;
};

Side side_of(fem2d_Triangle* t, const fem2d_Edge* e, const fem2d_Point* q, const fem2d_Point* r)
{
    Side side;
    side.t = t;
    if (!t)
        return side;
    for (fem2d_Point* p : t->points)
        if (p != q && p != r)
            side.s = p;
    for (fem2d_Edge* k : t->edges) {
        if (k == e)
            continue;
        if (k->p1 == q || k->p2 == q)
            side.at_q = k;
        else
            side.at_r = k;
    }
    return side;
}

// The triangle (r, s, m) that a bisection cuts off t, with t's region and
// marks; appended to the triangle list with the next id.
fem2d_Triangle* cut_off(fem2d_TriangleList& triangles, const fem2d_Triangle& t, fem2d_Point* r,
                        fem2d_Point* s, fem2d_Point* m)
{
    fem2d_Triangle* cut = new fem2d_Triangle();
    cut->points[0] = r;
    cut->points[1] = s;
    cut->points[2] = m;
    cut->id = triangles.count++;
    cut->domain_index = t.domain_index;
    cut->domain = t.domain;
    cut->refine_mark = t.refine_mark;
    cut->refine_error = t.refine_error;
    cut->is_conductor = t.is_conductor;
    cut->in_shadow = t.in_shadow;
    planix_detail::append_to_chain(triangles.head, triangles.tail, cut);
    return cut;
}

fem2d_Edge* new_edge(fem2d_EdgeList& edges, fem2d_Point* a, fem2d_Point* b, int reference)
{
    fem2d_Edge* e = new fem2d_Edge();
    e->p1 = a;
    e->p2 = b;
    e->id = edges.count++;
    e->reference = reference;
    planix_detail::append_to_chain(edges.head, edges.tail, e);
    return e;
}

// Side t keeps q: its vertex r becomes m, and of its edges other than
// at_q the first becomes half and the second cut.
void keep_q_side(const Side& side, fem2d_Point* r, fem2d_Point* m, fem2d_Edge* half,
                 fem2d_Edge* cut)
{
    fem2d_Triangle& t = *side.t;
    for (fem2d_Point*& p : t.points)
        if (p == r)
            p = m;
    bool first = true;
    for (fem2d_Edge*& k : t.edges) {
        if (k == side.at_q)
            continue;
        k = first ? half : cut;
        first = false;
    }
}

} // namespace

void Fem2d_Mesh::EdgeDelete::operator()(fem2d_Edge* e) const
{
    delete e;
}

int Fem2d_Mesh::mesh_adaptive(Fem2d_Mesh*)
{
    if (tri_dif_energy_weighted(-1.0) == 1 || tri_edge_to_refine(1.0) == 1)
        return 1;
    // Each walk bisects one edge; the start edge may also go as the
    // partner of a terminal edge, which ends its walks too. A sweep
    // bisects a few edges per flagged triangle; the budget only keeps a
    // damaged mesh from growing without end (every bisection leaves the
    // mesh conforming, so stopping early is safe).
    const auto propagate = [this] {
        long budget = kBisectionBudget * static_cast<long>(edges->count);
        for (fem2d_Triangle* t = triangles->head; t && budget > 0; t = t->next)
            for (int k = 0; k < 3 && t->refine_mark == kFlagged; ++k) {
                fem2d_Edge* e = t->edges[k];
                if (e->match_mark != kChosen && e->match_mark != kMasterEdge)
                    continue;
                while (budget-- > 0 && e->match_mark != kBisected)
                    if (tri_list_ELEB(e, -3) == 0)
                        break;
            }
    };
    const auto reset = [this](bool clear_indicator) {
        for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
            t->refine_mark = 0;
            if (clear_indicator)
                t->refine_error = 0.0;
            for (fem2d_Edge* e : t->edges)
                if (e->match_mark != kMasterEdge)
                    e->match_mark = 0;
        }
    };
    propagate();
    reset(false);
    tri_edge_to_refine(1.5);
    propagate();
    reset(false);
    tri_edge_to_refine(1.8);
    propagate();
    retire_bisected_edges();
    reset(true);
    rebuild_neighbour_edges();
    return 0;
}

int Fem2d_Mesh::tri_dif_energy_weighted(double)
{
    if (!triangles || !triangles->head)
        return 1;
    double radius = 0.0, a = 0.0;
    double b = distance_from_origin(*triangles->head->points[0]);
    if (refine_static || refine_moving) {
        bool a_set = false;
        for (const fem2d_Triangle* t = triangles->head; t; t = t->next) {
            const fem2d_Domain* d = t->domain;
            for (const fem2d_Point* p : t->points) {
                const double r = distance_from_origin(*p);
                if (d && !d->motion && d->is_nonlinear()) {
                    a = a_set ? std::min(a, r) : r;
                    a_set = true;
                }
                if (force_domain(t)) {
                    radius = std::max(radius, r);
                    b = std::min(b, r);
                }
            }
        }
        std::printf(kRadiusLine, radius);
    }
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        double angle[3];
        t->get_angle(&angle[0], &angle[1], &angle[2]);
        double cx = 0.0, cy = 0.0;
        for (int k = 0; k < 3; ++k) {
            cx += angle[k] * t->points[k]->x / 180.0;
            cy += angle[k] * t->points[k]->y / 180.0;
        }
        const double e = std::hypot(cx, cy);
        if (refine_static) {
            const double s = (radius - b) / 15.0;
            const double c = a + (a - radius);
            if (s != 0.0)
                t->refine_error = std::exp(-(e - c) * (e - c) / (2.0 * s * s)) /
                                  (std::sqrt(2.0 * std::numbers::pi) * s);
        } else if (refine_moving) {
            const double s = (radius - b) / 5.0;
            if (s != 0.0)
                t->refine_error *= std::exp(-(e - radius) * (e - radius) / (2.0 * s * s));
        }
        if (refine_moving && !refine_static && e > radius)
            t->refine_error = 0.0;
    }
    return radius == 0.0 ? 1 : 0;
}

int Fem2d_Mesh::tri_edge_to_refine(double factor)
{
    if (!triangles)
        return 1;
    int n = 0;
    double sum = 0.0;
    for (const fem2d_Triangle* t = triangles->head; t; t = t->next)
        if (t->refine_error != 0.0) {
            ++n;
            sum += std::fabs(t->refine_error);
        }
    if (n == 0)
        return 1;
    const double mean = sum / n;
    bool flagged = false;
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        if (!(std::fabs(t->refine_error) > factor * mean))
            continue;
        const bool in_force = force_domain(t);
        if (!((refine_moving && in_force) || (refine_static && !in_force)))
            continue;
        t->refine_mark = kFlagged;
        fem2d_Edge* longest = longest_edge(*t);
        if (longest->match_mark != kMasterEdge)
            longest->match_mark = kChosen;
        flagged = true;
    }
    return flagged ? 0 : 1;
}

int Fem2d_Mesh::tri_list_ELEB(fem2d_Edge* start, int limit)
{
    // A mode allows a step onto L when a side triangle of L lies where it
    // refines.
    const auto allowed = [this](const fem2d_Edge& L) {
        const bool force_side = force_domain(L.triangle1) || force_domain(L.triangle2);
        const bool other_side = (L.triangle1 && !force_domain(L.triangle1)) ||
                                (L.triangle2 && !force_domain(L.triangle2));
        return (refine_moving && force_side) || (refine_static && other_side);
    };
    // Longest edge of side t when the walk moves onto it, else null.
    const auto step = [&](const fem2d_Edge* e, const fem2d_Triangle* t) -> fem2d_Edge* {
        if (!t)
            return nullptr;
        fem2d_Edge* L = longest_edge(*t);
        return L->id != e->id && allowed(*L) ? L : nullptr;
    };
    fem2d_Edge* e = start;
    int n = 0;
    // Every step lengthens the edge or keeps its length; a path of equal
    // lengths could turn round a vertex for ever, so the walk ends after as
    // many steps as there are edges (bisecting any edge with both of its
    // triangles keeps the mesh conforming).
    for (int walked = 0; walked <= edges->count && n != limit; ++walked) {
        fem2d_Edge* next = step(e, e->triangle2);
        if (!next)
            next = step(e, e->triangle1);
        if (!next)
            break;
        e = next;
        n = e->match_mark == kChosen ? 0 : n + 1;
    }

    refine_flag = e->link != nullptr || e->match_mark == kMasterEdge;
    if (!refine_flag) {
        tri_edge_bisection(e);
        e->match_mark = kBisected;
    } else if (e->link) {
        fem2d_Point* first_end = e->p1;
        const double f = slave_factor(first_end, *e);
        const int master_id = e->link->target.edge ? e->link->target.edge->id : -1;
        tri_edge_bisection(e);
        e->match_mark = kBisected;
        fem2d_Point* m = work_point;
        fem2d_Edge* halves[2] = {work_edge1, work_edge2};
        if (fem2d_Edge* x = live_edge_by_id(*edges, master_id)) {
            tri_edge_bisection(x);
            x->match_mark = kBisected;
            fem2d_Edge* master_halves[2] = {work_edge1, work_edge2};
            master_halves[0]->match_mark = master_halves[1]->match_mark = kMasterEdge;
            for (fem2d_Edge* h : halves)
                link_split_halves(h, master_halves, f);
            set_link(*m, f, work_point);
        }
    } else {
        tri_edge_bisection(e);
        e->match_mark = kBisected;
        fem2d_Point* m = work_point;
        fem2d_Edge* halves[2] = {work_edge1, work_edge2};
        halves[0]->match_mark = halves[1]->match_mark = kMasterEdge;
        if (fem2d_Edge* x = live_slave_of(*edges, e->id)) {
            const double f = slave_factor(x->p1, *x);
            tri_edge_bisection(x);
            x->match_mark = kBisected;
            fem2d_Point* n_mid = work_point;
            for (fem2d_Edge* k : {work_edge1, work_edge2})
                link_split_halves(k, halves, f);
            set_link(*n_mid, f, m);
        }
    }
    return e->id == start->id ? 0 : 1;
}

// The half gets a tie to the master half that holds the master point of
// its first end point (or, failing that, of its second); a later match
// replaces an earlier one.
void Fem2d_Mesh::link_split_halves(fem2d_Edge* slave_half, fem2d_Edge* master_halves[2],
                                   double factor)
{
    const auto holds_master_of = [](const fem2d_Point* p, const fem2d_Edge* k) {
        if (!p->link || !p->link->target.point)
            return false;
        const int id = p->link->target.point->id;
        return id == k->p1->id || id == k->p2->id;
    };
    for (int i = 0; i < 2; ++i) {
        fem2d_Edge* k = master_halves[i];
        const fem2d_Point* end = slave_half->p1->link ? slave_half->p1 : slave_half->p2;
        if (holds_master_of(end, k))
            set_link(*slave_half, factor, k);
    }
}

void Fem2d_Mesh::tri_edge_bisection(fem2d_Edge* edge)
{
    fem2d_Point* q = edge->p1;
    fem2d_Point* r = edge->p2;
    Side sides[2] = {side_of(edge->triangle1, edge, q, r), side_of(edge->triangle2, edge, q, r)};
    for (const Side& side : sides)
        if (side.t)
            side.t->refine_mark = 0;

    fem2d_Point* m = new fem2d_Point(points->count++, 0.5 * (q->x + r->x), 0.5 * (q->y + r->y));
    if (q->reference != 0 && q->reference == r->reference)
        m->reference = q->reference;
    planix_detail::append_to_chain(points->head, points->tail, m);

    fem2d_Edge* half_q = new_edge(*edges, q, m, edge->reference);
    fem2d_Edge* half_r = new_edge(*edges, m, r, edge->reference);
    fem2d_Edge* cuts[2] = {};
    if (sides[0].t)
        cuts[0] = new_edge(*edges, sides[0].s, m, 0);
    if (sides[1].t)
        cuts[1] = new_edge(*edges, m, sides[1].s, 0);
    if (refine_flag) {
        work_point = m;
        work_edge1 = half_q;
        work_edge2 = half_r;
    }

    fem2d_Triangle* cut_offs[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Side& side = sides[i];
        if (!side.t)
            continue;
        keep_q_side(side, r, m, half_q, cuts[i]);
        cut_offs[i] = cut_off(*triangles, *side.t, r, side.s, m);
        fem2d_Triangle& cut = *cut_offs[i];
        cut.edges[0] = side.at_r;
        cut.edges[1] = half_r;
        cut.edges[2] = cuts[i];
        replace_side(*side.at_r, side.t, &cut);
        cuts[i]->triangle1 = side.t;
        cuts[i]->triangle2 = &cut;
    }
    const int first = sides[0].t ? 0 : 1;
    half_q->triangle1 = sides[first].t;
    half_q->triangle2 = first == 0 ? sides[1].t : nullptr;
    half_r->triangle1 = cut_offs[first];
    half_r->triangle2 = first == 0 ? cut_offs[1] : nullptr;

    for (int i = 0; i < 2; ++i)
        if (sides[i].t) {
            make_canonical(*sides[i].t);
            make_canonical(*cut_offs[i]);
        }
}

void Fem2d_Mesh::retire_bisected_edges()
{
    fem2d_Edge* kept_tail = nullptr;
    fem2d_Edge** link = &edges->head;
    int count = 0;
    while (fem2d_Edge* e = *link) {
        if (e->match_mark == kBisected) {
            *link = e->next;
            e->next = nullptr;
            delete e->link;
            e->link = nullptr;
            retired_edges_.emplace_back(e);
            continue;
        }
        e->id = count++;
        kept_tail = e;
        link = &e->next;
    }
    edges->tail = kept_tail;
    edges->count = count;
}

void Fem2d_Mesh::rearrange_edge_basedon_triangle_quality(Fem2d_Mesh* mesh, KOR::ILogger*)
{
    if (!mesh || !mesh->edges)
        return;
    const auto opposite = [](const fem2d_Triangle& t, const fem2d_Edge& e) {
        for (fem2d_Point* p : t.points)
            if (p != e.p1 && p != e.p2)
                return p;
        return static_cast<fem2d_Point*>(nullptr);
    };
    const auto edge_at = [](fem2d_Triangle& t, const fem2d_Point* a,
                            const fem2d_Point* b) -> fem2d_Edge** {
        for (fem2d_Edge*& k : t.edges)
            if (joins(*k, a, b))
                return &k;
        return nullptr;
    };
    const int max_passes = mesh->edges->count;
    bool swapped = true;
    for (int pass = 0; swapped && pass < max_passes; ++pass) {
        swapped = false;
        for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
            fem2d_Triangle* T = e->triangle1;
            fem2d_Triangle* P = e->triangle2;
            if (!T || !P || T->domain_index != P->domain_index)
                continue;
            fem2d_Point* q = e->p1;
            fem2d_Point* r = e->p2;
            fem2d_Point* p = opposite(*T, *e);
            fem2d_Point* s = opposite(*P, *e);
            T->__compute_r__xy();
            const double cx = T->circumcenter_x, cy = T->circumcenter_y;
            if (!(std::hypot(s->x - cx, s->y - cy) < std::hypot(p->x - cx, p->y - cy)))
                continue;
            fem2d_Edge** rp = edge_at(*T, r, p);
            fem2d_Edge** qs = edge_at(*P, q, s);
            if (!rp || !qs)
                continue;
            T->refine_error = P->refine_error = 0.0;
            e->p1 = p;
            e->p2 = s;
            order_ends(*e);
            replace_side(**rp, T, P);
            replace_side(**qs, P, T);
            std::swap(*rp, *qs);
            T->points[0] = q;
            T->points[1] = p;
            T->points[2] = s;
            P->points[0] = r;
            P->points[1] = s;
            P->points[2] = p;
            make_canonical(*T);
            make_canonical(*P);
            swapped = true;
        }
    }
}
