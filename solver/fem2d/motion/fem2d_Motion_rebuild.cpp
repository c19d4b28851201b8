// Band rebuild: a band that is not made of regular layers loses its
// triangles, inner edges and interior points and gets one layer of new
// triangles between its moving-side row M and stationary-side row F,
// swept along the rows in order. Each new point is joined to the front
// edge that faces it; the search walks across the new triangles and
// always ends (the cross edge that least faces the point is the front
// when none separates it). Numbers stay consecutive in list order.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "motion/detail/band_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace pm = planix_motion;

namespace {

constexpr double kEndPull = 1e-4; // of the span: the set-up's pull of the angular ends

struct BandMarks {
    int domain_id;
    int moving;     // 2 or 3
    int stationary; // 4 or 5
    int interior;   // 6 or 7
};

bool in_domain(const fem2d_Triangle* t, int id)
{
    return t && t->domain_index == id;
}

// Unlinks from the chain every node for which gone(node) holds, keeping
// the order of the rest; returns the unlinked nodes.
template <class List, class Gone> auto unlink_if(List& list, Gone gone)
{
    std::vector<std::remove_pointer_t<decltype(list.head)>*> removed;
    decltype(list.head) kept_tail = nullptr;
    for (auto n = list.head; n;) {
        auto following = n->next;
        if (gone(n)) {
            removed.push_back(n);
        } else {
            if (kept_tail)
                kept_tail->next = n;
            else
                list.head = n;
            kept_tail = n;
        }
        n = following;
    }
    if (kept_tail)
        kept_tail->next = nullptr;
    else
        list.head = nullptr;
    list.tail = kept_tail;
    list.count -= static_cast<int>(removed.size());
    int id = 0;
    for (auto n = list.head; n; n = n->next)
        n->id = id++;
    return removed;
}

template <class Node> void append(Node*& head, Node*& tail, int& count, Node* n)
{
    n->next = nullptr;
    n->id = count++;
    if (tail)
        tail->next = n;
    else
        head = n;
    tail = n;
}

using Key = std::function<double(const fem2d_Point*)>;

long long pair_key(const fem2d_Point* a, const fem2d_Point* b)
{
    const long long lo = std::min(a->id, b->id), hi = std::max(a->id, b->id);
    return (lo << 32) | hi;
}

// The old boundary edges of one row, by the ids of their end points.
std::map<long long, fem2d_Edge*> edges_by_ends(const std::vector<fem2d_Edge*>& edges)
{
    std::map<long long, fem2d_Edge*> by_ends;
    for (fem2d_Edge* e : edges)
        by_ends.emplace(pair_key(e->p1, e->p2), e);
    return by_ends;
}

fem2d_Edge* new_edge(fem2d_Point* a, fem2d_Point* b)
{
    auto* e = new fem2d_Edge();
    if (a->id > b->id)
        std::swap(a, b);
    e->set_point(0, a);
    e->set_point(1, b);
    return e;
}

// The new layer of one band.
class BandSweep {
public:
    BandSweep(Fem2d_Mesh& mesh, int domain_id, int moving, int stationary,
              std::vector<fem2d_Edge*>& m_edges, std::vector<fem2d_Edge*>& f_edges,
              std::vector<fem2d_Triangle*>& made)
        : mesh_(mesh), domain_id_(domain_id), moving_(moving), stationary_(stationary),
          moving_edges_(edges_by_ends(m_edges)), stationary_edges_(edges_by_ends(f_edges)),
          made_(made), domain_(mesh.domains ? mesh.domains->get_domain_by_id(domain_id) : nullptr)
    {
    }

    void run(const std::vector<fem2d_Point*>& M, const std::vector<fem2d_Point*>& F, const Key& key)
    {
        const bool ascending = !(key(M[1]) < key(M[0]));
        fem2d_Triangle* current = add_triangle(
            {M[0], M[1], F[0]}, {new_edge(M[0], M[1]), new_edge(M[0], F[0]), new_edge(M[1], F[0])},
            nullptr, nullptr);
        std::size_t im = 2, jf = 1;
        while (im < M.size() || jf < F.size()) {
            const bool take_f = jf < F.size() &&
                                (im >= M.size() ||
                                 (ascending ? key(F[jf]) <= key(M[im]) : key(F[jf]) >= key(M[im])));
            fem2d_Point* P = take_f ? F[jf++] : M[im++];
            current = find_front_triangle(current, *P);
            fem2d_Edge* front = front_;
            fem2d_Point* a = front->p1;
            fem2d_Point* b = front->p2;
            add_triangle({a, b, P}, {front, new_edge(a, P), new_edge(b, P)}, front, current);
        }
    }

private:
    bool cross(const fem2d_Edge* e) const { return e->p1->label != e->p2->label; }

    // (P - mid) . n for the cross edge e of t, n the part of (centroid - B)
    // normal to the edge: negative when e separates P from t.
    static double facing(const fem2d_Triangle& t, const fem2d_Edge& e, const fem2d_Point& P)
    {
        const double cx = (t.points[0]->x + t.points[1]->x + t.points[2]->x) / 3.0;
        const double cy = (t.points[0]->y + t.points[1]->y + t.points[2]->y) / 3.0;
        const double dx = e.p1->x - e.p2->x, dy = e.p1->y - e.p2->y;
        const double wx = cx - e.p2->x, wy = cy - e.p2->y;
        const double f = (wx * dx + wy * dy) / (dx * dx + dy * dy);
        const double nx = wx - f * dx, ny = wy - f * dy;
        const double mx = 0.5 * (e.p1->x + e.p2->x), my = 0.5 * (e.p1->y + e.p2->y);
        return (P.x - mx) * nx + (P.y - my) * ny;
    }

    // Walks from t across the cross edges that separate P from the
    // triangle; the front edge is the one that separates P with no new
    // triangle behind it, or else the cross edge that least faces P.
    fem2d_Triangle* find_front_triangle(fem2d_Triangle* t, const fem2d_Point& P)
    {
        for (std::size_t moves = 0; moves <= made_.size() + 1; ++moves) {
            fem2d_Edge* least = nullptr;
            double least_value = std::numeric_limits<double>::infinity();
            fem2d_Triangle* next = nullptr;
            for (fem2d_Edge* e : t->edges) {
                if (!cross(e))
                    continue;
                const double v = facing(*t, *e, P);
                if (v < least_value) {
                    least_value = v;
                    least = e;
                }
                if (v >= 0.0)
                    continue;
                if (e->triangle1 && e->triangle1 != t)
                    next = e->triangle1;
                else if (e->triangle2 && e->triangle2 != t)
                    next = e->triangle2;
                if (!next) {
                    front_ = e;
                    return t;
                }
                break;
            }
            if (!next) {
                if (!least)
                    break;
                front_ = least;
                return t;
            }
            t = next;
        }
        throw yException2D(pm::kMotionErrorType, pm::kMotionErrorCode,
                           "Band rebuild of domain %d: no front edge faces point %d", domain_id_,
                           P.id);
    }

    fem2d_Triangle* add_triangle(std::array<fem2d_Point*, 3> corners,
                                 std::array<fem2d_Edge*, 3> edges, const fem2d_Edge* front,
                                 const fem2d_Triangle* current)
    {
        refuse_unknown_row_sides(edges, front);
        auto* t = new fem2d_Triangle();
        for (int k = 0; k < 3; ++k) {
            t->set_point(k, corners[static_cast<std::size_t>(k)]);
            t->set_edge(k, edges[static_cast<std::size_t>(k)]);
        }
        t->domain_index = domain_id_;
        append(mesh_.triangles->head, mesh_.triangles->tail, mesh_.triangles->count, t);
        made_.push_back(t);
        for (fem2d_Edge* e : t->edges) {
            if (!e->triangle1 || e->triangle1 != current)
                e->triangle1 = t;
            else if (!e->triangle2 || e->triangle2 != current)
                e->triangle2 = t;
        }
        for (fem2d_Edge*& slot : t->edges)
            if (slot != front)
                settle(slot, t);
        t->set_domain(domain_);
        pm::normalise_triangle(*t);
        return t;
    }

    // The old edge of a row that joins the ends of e, or null.
    fem2d_Edge* old_row_edge(const fem2d_Edge& e) const
    {
        const int mark = e.p1->label;
        if (mark != stationary_ && mark != moving_)
            return nullptr;
        const auto& rows = mark == stationary_ ? stationary_edges_ : moving_edges_;
        const auto found = rows.find(pair_key(e.p1, e.p2));
        return found == rows.end() ? nullptr : found->second;
    }

    // A new side on a row must lie on one of the row's old edges; otherwise
    // the triangle's new edges are freed and the rebuild stops.
    void refuse_unknown_row_sides(const std::array<fem2d_Edge*, 3>& edges,
                                  const fem2d_Edge* front) const
    {
        for (const fem2d_Edge* e : edges) {
            if (e == front || cross(e) || old_row_edge(*e))
                continue;
            const int a = e->p1->id, b = e->p2->id;
            for (fem2d_Edge* made : edges)
                if (made != front)
                    delete made;
            throw yException2D(
                pm::kMotionErrorType, pm::kMotionErrorCode,
                "Band rebuild of domain %d: the new side %d-%d lies on no old boundary edge",
                domain_id_, a, b);
        }
    }

    // A new side on a row takes the row's old edge (whose side on a removed
    // band triangle becomes t); a new cross edge joins the edge list.
    void settle(fem2d_Edge*& slot, fem2d_Triangle* t)
    {
        fem2d_Edge* e = slot;
        if (cross(e)) {
            append(mesh_.edges->head, mesh_.edges->tail, mesh_.edges->count, e);
            return;
        }
        fem2d_Edge* old = old_row_edge(*e);
        delete e;
        slot = old;
        if (in_domain(old->triangle1, domain_id_))
            old->triangle1 = t;
        else if (in_domain(old->triangle2, domain_id_))
            old->triangle2 = t;
    }

    Fem2d_Mesh& mesh_;
    int domain_id_;
    int moving_;
    int stationary_;
    std::map<long long, fem2d_Edge*> moving_edges_;
    std::map<long long, fem2d_Edge*> stationary_edges_;
    std::vector<fem2d_Triangle*>& made_;
    fem2d_Domain* domain_;
    fem2d_Edge* front_ = nullptr;
};

// The band's old points, edges and triangles, unlinked from the mesh lists
// and freed with their links when the rebuild ends, also by a refusal.
struct RemovedEntities {
    std::vector<fem2d_Point*> points;
    std::vector<fem2d_Edge*> edges;
    std::vector<fem2d_Triangle*> triangles;

    RemovedEntities() = default;
    RemovedEntities(const RemovedEntities&) = delete;
    RemovedEntities& operator=(const RemovedEntities&) = delete;
    ~RemovedEntities()
    {
        for (fem2d_Point* p : points) {
            delete p->link;
            delete p;
        }
        for (fem2d_Edge* e : edges) {
            delete e->link;
            delete e;
        }
        for (fem2d_Triangle* t : triangles)
            delete t;
    }
};

// The high- and low-end edges of a sector band take max_ref and min_ref
// and the boundary line of that id; the last edge found wins.
void label_band_ends(const fem2d_Motion& m, Fem2d_Mesh& mesh, const fem2d_MtchBndr* match,
                     int domain_id, int stationary, bool rotation)
{
    if (!match)
        return;
    const double feature = mesh.feature_size();
    const double h = rotation ? feature / 1000.0 + (m.band_high - m.band_low) * kEndPull : 1e-5;
    const double window = 0.5 * (m.band_low + m.band_high);
    fem2d_Edge* high_end = nullptr;
    fem2d_Edge* low_end = nullptr;
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!in_domain(t, domain_id))
            continue;
        for (fem2d_Edge* e : t->edges) {
            if (e->triangle1 && e->triangle2)
                continue;
            const fem2d_Point* p = e->p1->label == stationary ? e->p1 : e->p2;
            double c;
            if (rotation)
                c = pm::unwrap_degrees(pm::polar_degrees(*p), window);
            else
                c = match->shift_x != 0.0 ? p->x : p->y;
            if (std::fabs(c - (m.band_high + h)) < h)
                high_end = e;
            if (std::fabs(c - (m.band_low - h)) < h)
                low_end = e;
        }
    }
    const auto line_of = [&mesh](int id) -> fem2d_Line* {
        for (fem2d_Line* l = mesh.lines ? mesh.lines->head : nullptr; l; l = l->next)
            if (l->id == id)
                return l;
        return nullptr;
    };
    if (high_end) {
        high_end->reference = m.max_ref;
        high_end->line = line_of(m.max_ref);
    }
    if (low_end) {
        low_end->reference = m.min_ref;
        low_end->line = line_of(m.min_ref);
    }
}

} // namespace

void fem2d_Motion::rebuild_band(fem2d_BndcdList* bndcds, Fem2d_Mesh* mesh)
{
    if (!mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        return;
    std::vector<BandMarks> bands{{band_domain_id, 2, 4, 6}};
    if (band2_domain_id >= 0)
        bands.push_back({band2_domain_id, 3, 5, 7});
    const auto band_of = [&bands](const fem2d_Triangle* t) -> const BandMarks* {
        for (const BandMarks& b : bands)
            if (in_domain(t, b.domain_id))
                return &b;
        return nullptr;
    };

    fixed_side_edges.clear();
    fixed_side_edges2.clear();
    for (fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!e->triangle1 || !e->triangle2 || e->label == 2 || e->label == 3 ||
            e->triangle1->domain_index == e->triangle2->domain_index)
            continue;
        const BandMarks* b = band_of(e->triangle1);
        if (!b)
            b = band_of(e->triangle2);
        if (!b)
            continue;
        e->label = e->p1->label = e->p2->label = b->stationary;
        (b->stationary == 4 ? fixed_side_edges : fixed_side_edges2).push_back(e);
    }
    bool interior = false;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (const BandMarks* b = band_of(t))
            for (fem2d_Point* p : t->points)
                if (p->label != b->moving && p->label != b->stationary) {
                    p->label = b->interior;
                    interior = true;
                }
    if (!interior) {
        fixed_side_edges.clear();
        fixed_side_edges2.clear();
        return;
    }

    // The rows are measured before anything leaves the mesh: a refusal
    // leaves it whole.
    fixed_side_points.clear();
    fixed_side_points2.clear();
    for (fem2d_Point* p = mesh->points->head; p; p = p->next) {
        if (p->label == 4)
            fixed_side_points.push_back(p);
        else if (p->label == 5)
            fixed_side_points2.push_back(p);
    }
    for (const BandMarks& b : bands) {
        const bool first = b.moving == 2;
        const std::size_t n_moving = (first ? band_points : band2_points).size();
        const std::size_t n_stationary = (first ? fixed_side_points : fixed_side_points2).size();
        if (n_moving < 2 || n_stationary == 0)
            throw yException2D(
                pm::kMotionErrorType, pm::kMotionErrorCode,
                "Band rebuild of domain %d: %zu moving-side and %zu stationary-side points are "
                "too few for a triangle",
                b.domain_id, n_moving, n_stationary);
    }

    RemovedEntities removed;
    removed.edges = unlink_if(*mesh->edges, [&](const fem2d_Edge* e) {
        const BandMarks* b = band_of(e->triangle1);
        return b && (!e->triangle2 || in_domain(e->triangle2, b->domain_id));
    });
    removed.triangles =
        unlink_if(*mesh->triangles, [&](const fem2d_Triangle* t) { return band_of(t); });
    removed.points = unlink_if(*mesh->points,
                               [](const fem2d_Point* p) { return p->label == 6 || p->label == 7; });

    const fem2d_MtchBndr* match = pm::first_matching(bndcds);
    const double window = 0.5 * (band_low + band_high);
    const double ux = motion_vector[0], uy = motion_vector[1];
    const bool rotation = is_rotation();
    const auto key = [&](const fem2d_Point* p) {
        if (rotation)
            return match ? pm::unwrap_degrees(pm::polar_degrees(*p), window)
                         : pm::polar_degrees(*p);
        return is_translation() ? ux * p->x + uy * p->y : pm::polar_degrees(*p);
    };
    const auto sort_row = [&key](std::vector<fem2d_Point*>& row) {
        std::vector<std::pair<double, fem2d_Point*>> keyed;
        keyed.reserve(row.size());
        for (fem2d_Point* p : row)
            keyed.emplace_back(key(p), p);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = keyed[i].second;
    };

    for (const BandMarks& b : bands) {
        const bool first = b.moving == 2;
        std::vector<fem2d_Point*>& M = first ? band_points : band2_points;
        std::vector<fem2d_Edge*>& M_edges = first ? band_edges : band2_edges;
        std::vector<fem2d_Point*>& F = first ? fixed_side_points : fixed_side_points2;
        std::vector<fem2d_Edge*>& F_edges = first ? fixed_side_edges : fixed_side_edges2;
        std::vector<fem2d_Triangle*>& made = first ? new_band_triangles : new_band_triangles2;
        sort_row(M);
        sort_row(F);
        BandSweep(*mesh, b.domain_id, b.moving, b.stationary, M_edges, F_edges, made)
            .run(M, F, key);
        label_band_ends(*this, *mesh, match, b.domain_id, b.stationary,
                        first ? is_rotation() : match && match->kind == 1);
        F.clear();
        F_edges.clear();
        made.clear();
    }
}
