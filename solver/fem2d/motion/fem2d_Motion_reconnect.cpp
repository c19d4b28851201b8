// Reconnection of a band domain after a move of its moving side, shared by
// the band rotation and translation: each band edge and triangle of the
// sliding layer takes, for a moving-side point or band-line edge at index j
// of the sorted work lists, the entry at j +- added. Look-ups go through
// tables indexed by point and edge id, so one reconnection costs one pass
// over the mesh lists. The undo record of a move (periodic links it made,
// the band-line edges' triangles) lives here too.
#include "fem2d_Motion.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Util.h"

#include "motion/detail/band_geometry.h"
#include "motion/detail/band_shift.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace pm = planix_motion;

namespace {

constexpr int kFarIndex = 428; // second band: indices past it are reported

// Position of each entity's first occurrence among the first n entries of
// list, by id; -1 for entities not listed.
template <class Entity>
std::vector<int> positions(const std::vector<Entity*>& list, int n, int id_count)
{
    std::vector<int> at(static_cast<std::size_t>(id_count > 0 ? id_count : 0), -1);
    const int m = std::min<int>(n, static_cast<int>(list.size()));
    for (int j = 0; j < m; ++j) {
        const int id = list[static_cast<std::size_t>(j)]->id;
        // An entity listed twice keeps its lower index, and one whose id is outside the table is
        // dropped, so it later reads as not listed.
        if (id >= 0 && id < id_count && at[static_cast<std::size_t>(id)] < 0)
            at[static_cast<std::size_t>(id)] = j;
    }
    return at;
}

// An id beyond the table gives -1, the same answer as an unlisted entity, so callers need a single
// test for both.
int position(const std::vector<int>& at, int id)
{
    return id >= 0 && id < static_cast<int>(at.size()) ? at[static_cast<std::size_t>(id)] : -1;
}

bool in_range(int k, std::size_t size)
{
    return k >= 0 && static_cast<std::size_t>(k) < size;
}

// An edge with a free side counts as a border too. What fails the test is an edge between two
// triangles of the same domain.
bool borders_other_domain(const fem2d_Edge& e)
{
    return !e.triangle1 || !e.triangle2 || e.triangle1->domain_index != e.triangle2->domain_index;
}

} // namespace

// The angle is brought into the 360 degrees around window before it is compared with low and high;
// x and y are used as they are.
double fem2d_Motion::BandShift::coordinate(double x, double y) const
{
    switch (axis) {
    case Axis::x:
        return x;
    case Axis::y:
        return y;
    case Axis::angle:
        break;
    }
    return pm::unwrap_degrees(pm::polar_degrees(x, y), window);
}

// Rewires the ends of the edges inside the sliding layer; dir is 1 for the move and -1 for its
// undo. The work list itself is not changed here, so the table stays valid for the whole pass and
// each end is moved at most once.
void fem2d_Motion::shift_edges(const BandShift& s, int dir)
{
    Fem2d_Mesh& mesh = *s.mesh;
    if (!mesh.points || !mesh.edges)
        return;
    // Only the first n_points entries can be replaced, while the replacement may be any entry of
    // the whole list.
    const std::vector<int> at = positions(*s.points, s.n_points, mesh.points->count);
    const auto in_band = [&s](const fem2d_Triangle* t) {
        return t && t->domain_index == s.domain_id;
    };
    // A negative sliding_layer switches the layer test off; rotation_shift passes -1 unless the
    // band has more than one layer.
    const auto in_layer = [&s](const fem2d_Triangle* t) {
        return s.sliding_layer < 0 || (t && t->mv_band_layer() == s.sliding_layer);
    };
    for (fem2d_Edge* e = mesh.edges->head; e; e = e->next) {
        // Edges shared with another domain, the band lines among them, keep their ends. A missing
        // triangle2 is accepted, but an edge without triangle1 is skipped.
        if (!in_band(e->triangle1) || (e->triangle2 && !in_band(e->triangle2)))
            continue;
        if (!in_layer(e->triangle1) || (e->triangle2 && !in_layer(e->triangle2)))
            continue;
        for (fem2d_Point** end : {&e->p1, &e->p2}) {
            const int j = position(at, (*end)->id);
            if (j < 0)
                continue;
            const int k = s.moved_index(j, dir, s.wrap_points);
            // An index that falls off the list leaves this end where it was, while the other end
            // may still move.
            if (!in_range(k, s.points->size()))
                continue;
            *end = (*s.points)[static_cast<std::size_t>(k)];
            if (s.report_far && k > kFarIndex)
                std::printf("eg: %d\n", e->id);
        }
        // Replacing the ends can reverse their id order; with order_ends set, p1 gets the lower id
        // again.
        if (s.order_ends && e->p1->id > e->p2->id)
            std::swap(e->p1, e->p2);
    }
}

// Moves the corners and border edges of each sliding-layer triangle, keeping both directions of
// the link in step: the triangle's edge slot and the edge's triangle pointers. It reads point
// coordinates for the sector test, so restore_mesh_rotation calls it before turning the points
// back.
void fem2d_Motion::shift_triangles(const BandShift& s, int dir)
{
    Fem2d_Mesh& mesh = *s.mesh;
    if (!mesh.points || !mesh.edges || !mesh.triangles)
        return;
    const std::vector<int> point_at = positions(*s.points, s.n_points, mesh.points->count);
    const std::vector<int> edge_at = positions(*s.edges, s.n_edges, mesh.edges->count);
    const auto band_side = [&s](const fem2d_Triangle* t) {
        return t && t->domain_index == s.domain_id &&
               (s.sliding_layer < 0 || t->mv_band_layer() == s.sliding_layer);
    };
    // t takes edge f: in place of f's band-side triangle, else in a free slot.
    const auto claim = [&band_side](fem2d_Edge& f, fem2d_Triangle* t) {
        // Without this exit a triangle already on the edge could end up in both of its slots.
        if (f.triangle1 == t || f.triangle2 == t)
            return;
        // The band-side triangle is replaced first, so that the neighbour across the band line
        // keeps its slot. If both slots hold triangles from outside the sliding layer, the edge is
        // left as it is.
        if (band_side(f.triangle1))
            f.triangle1 = t;
        else if (band_side(f.triangle2))
            f.triangle2 = t;
        else if (!f.triangle1)
            f.triangle1 = t;
        else if (!f.triangle2)
            f.triangle2 = t;
    };
    for (fem2d_Triangle* t = mesh.triangles->head; t; t = t->next) {
        if (!band_side(t))
            continue;
        for (fem2d_Point*& corner : t->points) {
            const int j = position(point_at, corner->id);
            const int k = j < 0 ? -1 : s.moved_index(j, dir, s.wrap_points);
            if (j >= 0 && in_range(k, s.points->size()))
                corner = (*s.points)[static_cast<std::size_t>(k)];
        }
        for (fem2d_Edge*& slot : t->edges) {
            fem2d_Edge* e = slot;
            // Edges inside the band keep their slot, as shift_edges has already moved their ends;
            // just the border edges are exchanged for another edge.
            if (!e || !borders_other_domain(*e))
                continue;
            const int l = position(edge_at, e->id);
            const int m = l < 0 ? -1 : s.moved_index(l, dir, s.wrap_edges);
            if (l < 0 || !in_range(m, s.edges->size()))
                continue;
            // An edge whose midpoint has left the sector loses this triangle. The triangle on its
            // other side moves up into triangle1, so a one-sided edge has its free slot in
            // triangle2.
            if (s.sector) {
                const double a =
                    s.coordinate(0.5 * (e->p1->x + e->p2->x), 0.5 * (e->p1->y + e->p2->y));
                if (pm::left_band(a, s.low, s.high, s.delta)) {
                    if (e->triangle1 == t) {
                        e->triangle1 = e->triangle2;
                        e->triangle2 = nullptr;
                    } else if (e->triangle2 == t) {
                        e->triangle2 = nullptr;
                    }
                }
            }
            // The slot is changed before the claim, which then makes the new edge point back at
            // this triangle.
            slot = (*s.edges)[static_cast<std::size_t>(m)];
            claim(*slot, t);
        }
        pm::normalise_triangle(*t);
    }
}

// A link that already exists is kept and not recorded, so the undo deletes just the links made
// here. The record is the address of the holder field, so the point or edge that owns it must stay
// alive until undo_band_records has run.
void fem2d_Motion::link_once(fem2d_PeriodicLink*& holder, double sign, fem2d_Point* partner)
{
    if (holder)
        return;
    holder = new fem2d_PeriodicLink(sign, partner);
    made_links_.push_back(&holder);
}

void fem2d_Motion::link_once(fem2d_PeriodicLink*& holder, double sign, fem2d_Edge* partner)
{
    if (holder)
        return;
    holder = new fem2d_PeriodicLink(sign, partner);
    made_links_.push_back(&holder);
}

// Tests whether the master edge lies on the slave's ends once these are carried over the period to
// s0 and s1. On a match it links both ends and the edges, and copies the end dofs from source to
// target. False means no match and no links, so the rotation can try the opposite angle.
bool fem2d_Motion::pair_band_edges(fem2d_Edge* slave, fem2d_Edge* master, fem2d_Edge* source,
                                   fem2d_Edge* target, const fem2d_Point& s0, const fem2d_Point& s1,
                                   double sign, double tol)
{
    // Copies the values behind the pointers, not the pointers, so both entities need their dof
    // storage in place.
    const auto take_dof = [](auto* to, const auto* from) {
        *to->current_dof_number = *from->current_dof_number;
        *to->current_dof = *from->current_dof;
    };
    take_dof(target, source);
    const bool same = fem_Util::point_over_point_test(*master->p1, s0, tol) &&
                      fem_Util::point_over_point_test(*master->p2, s1, tol);
    // The two edges may run in opposite directions. A slave from (0,1) to (0,2) turned by -90
    // degrees gives s0 = (1,0) and s1 = (2,0); a master from (2,0) to (1,0) then matches crossed,
    // and p1 is paired with p2.
    const bool crossed = fem_Util::point_over_point_test(*master->p2, s0, tol) &&
                         fem_Util::point_over_point_test(*master->p1, s1, tol);
    if (same) {
        link_once(slave->p1->link, sign, master->p1);
        link_once(slave->p2->link, sign, master->p2);
        link_once(slave->link, sign, master);
        take_dof(target->p1, source->p1);
        take_dof(target->p2, source->p2);
    }
    if (crossed) {
        link_once(slave->p1->link, sign, master->p2);
        link_once(slave->p2->link, sign, master->p1);
        link_once(slave->link, sign, master);
        take_dof(target->p1, source->p2);
        take_dof(target->p2, source->p1);
    }
    return same || crossed;
}

// Neighbouring edges share a point, so one point may be recorded more than once, each time with
// the value it had just before.
void fem2d_Motion::set_end_references(fem2d_Edge* e, int reference)
{
    for (fem2d_Point* p : {e->p1, e->p2}) {
        point_references_.emplace_back(p, p->reference);
        p->reference = reference;
    }
}

void fem2d_Motion::set_edge_reference(fem2d_Edge* e, int reference)
{
    edge_references_.emplace_back(e, e->reference);
    e->reference = reference;
}

void fem2d_Motion::undo_band_records()
{
    // Newest first, so the oldest value is written last. A reference changed from 0 to 5 to 7 left
    // the records 0 and 5; going backwards writes 5, then 0.
    for (auto it = edge_references_.rbegin(); it != edge_references_.rend(); ++it)
        it->first->reference = it->second;
    edge_references_.clear();
    for (auto it = point_references_.rbegin(); it != point_references_.rend(); ++it)
        it->first->reference = it->second;
    point_references_.clear();
    // Setting the holder to null matters as much as the delete: link_once would take a leftover
    // pointer for an existing link in the next move.
    for (fem2d_PeriodicLink** holder : made_links_) {
        delete *holder;
        *holder = nullptr;
    }
    made_links_.clear();
    // Puts back the triangles stored before the move, whatever the reverse shift left on these
    // edges.
    for (const EdgeSides& e : edge_sides_) {
        e.edge->triangle1 = e.first;
        e.edge->triangle2 = e.second;
    }
    edge_sides_.clear();
}
