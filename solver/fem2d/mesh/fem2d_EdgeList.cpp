// Edge list: construction from the triangles (which fixes edge ids and
// orientation), chain surgery and the per-solve resets.
#include "fem2d_EdgeList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_LinkObj.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"

#include "detail/list_chain.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {
// Local vertex pairs in edge order: edge i + j - 1 joins vertices i < j.
constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

// Marks a point of the list while the triangle sides that may start at it
// are counted upwards from here (real counts are never negative).
constexpr int kCounting = std::numeric_limits<int>::min();

// The triangle's local vertex pair k as (smaller id, larger id).
std::pair<fem2d_Point*, fem2d_Point*> ordered_pair(const fem2d_Triangle* t, int k)
{
    fem2d_Point* a = t->points[kPairs[k][0]];
    fem2d_Point* b = t->points[kPairs[k][1]];
    return b->id < a->id ? std::make_pair(b, a) : std::make_pair(a, b);
}

// Gives every point of the list a neighbour-edge array with room for its
// present edges plus every triangle side that may start at it, so that the
// walk appends in place (growing the arrays by one per insert spent most of
// a large build in the allocator). False, with nothing changed, when a
// triangle vertex lies outside the point list.
bool reserve_neighbour_edges(const fem2d_TriangleList* triangles, fem2d_PointList* points)
{
    std::vector<int> present;
    for (fem2d_Point* p = points->head; p; p = p->next) {
        present.push_back(p->neighbor_edge_count);
        p->neighbor_edge_count = kCounting;
    }
    bool inside = true;
    for (const fem2d_Triangle* t = triangles->head; t && inside; t = t->next) {
        for (int k = 0; k < 3 && inside; ++k) {
            fem2d_Point* a = ordered_pair(t, k).first;
            inside = a->neighbor_edge_count < 0;
            if (inside)
                ++a->neighbor_edge_count;
        }
    }
    std::size_t i = 0;
    for (fem2d_Point* p = points->head; p; p = p->next, ++i) {
        const int extra = p->neighbor_edge_count - kCounting;
        p->neighbor_edge_count = present[i];
        if (!inside || extra == 0)
            continue;
        auto** room = new fem2d_Edge*[present[i] + extra];
        std::copy_n(p->neighbor_edges, present[i], room);
        delete[] p->neighbor_edges;
        p->neighbor_edges = room;
    }
    return inside;
}

// neighbor_edge_insert into an array with room reserved for e.
fem2d_Edge* insert_in_place(fem2d_Point* a, const fem2d_Point* b, fem2d_Edge* e)
{
    for (int i = 0; i < a->neighbor_edge_count; ++i) {
        fem2d_Edge* existing = a->neighbor_edges[i];
        if (existing->p1 == a && existing->p2 == b)
            return existing;
    }
    a->neighbor_edges[a->neighbor_edge_count++] = e;
    return nullptr;
}

// Registers the triangle's edges at their smaller-id end points. A new edge
// is taken from `spare`, which is then replaced; an edge already registered
// is handed to `on_existing`.
template <typename OnExisting>
void walk_triangle_edges(fem2d_TriangleList* triangles, fem2d_PointList* points, fem2d_Edge*& spare,
                         fem2d_Edge*& tail, int& running_id, OnExisting on_existing)
{
    const bool reserved = reserve_neighbour_edges(triangles, points);
    for (fem2d_Triangle* t = triangles->head; t; t = t->next) {
        for (int k = 0; k < 3; ++k) {
            const auto [a, b] = ordered_pair(t, k);
            fem2d_Edge* existing =
                reserved ? insert_in_place(a, b, spare) : points->neighbor_edge_insert(a, b, spare);
            if (existing) {
                t->edges[k] = existing;
                on_existing(existing, t);
                continue;
            }
            spare->p1 = a;
            spare->p2 = b;
            spare->id = running_id++;
            spare->triangle1 = t;
            spare->triangle2 = nullptr;
            t->edges[k] = spare;
            tail = spare;
            spare->next = new fem2d_Edge();
            spare = spare->next;
        }
    }
}

// Drops the last spare edge and ends the chain at the tail.
void close_chain(fem2d_EdgeList& list, fem2d_Edge* spare, fem2d_Edge* last)
{
    delete spare;
    if (last) {
        last->next = nullptr;
        list.tail = last;
    } else {
        list.head = list.tail = nullptr;
    }
}
}  // namespace

void fem2d_EdgeList::build_edge_list(fem2d_TriangleList* triangles, fem2d_PointList* points)
{
    fem2d_Edge* spare = new fem2d_Edge();
    head = spare;
    fem2d_Edge* last = nullptr;
    int running_id = 0;
    walk_triangle_edges(triangles, points, spare, last, running_id,
                        [](fem2d_Edge* e, fem2d_Triangle* t) { e->triangle2 = t; });
    close_chain(*this, spare, last);
    count = running_id;
    for (fem2d_Edge* e = head; e; e = e->next)
        if (e->p1->reference == e->p2->reference)
            e->reference = e->p1->reference;
}

void fem2d_EdgeList::build_edge_list_appended(fem2d_TriangleList* triangles, fem2d_PointList* points)
{
    if (!tail)
        return;
    reassign_id_from_0();
    fem2d_Edge* last = tail;
    fem2d_Edge* spare = new fem2d_Edge();
    tail->next = spare;
    int running_id = count;
    walk_triangle_edges(triangles, points, spare, last, running_id, [](fem2d_Edge* e, fem2d_Triangle* t) {
        if (!e->triangle1)
            e->triangle1 = t;
        else if (e->triangle1 != t)
            e->triangle2 = t;
    });
    close_chain(*this, spare, last);
    count = running_id;
}

void fem2d_EdgeList::insert_edge(fem2d_Point* a, fem2d_Point* b, int reference)
{
    auto* e = new fem2d_Edge();
    const bool a_first = a->id < b->id;
    e->p1 = a_first ? a : b;
    e->p2 = a_first ? b : a;
    e->id = count;
    e->reference = reference;
    planix_detail::append_to_chain(head, tail, e);
    ++count;
}

fem2d_Edge* fem2d_EdgeList::duplicate(fem2d_Edge* e, int reference)
{
    if (e->twin)
        return e->twin;
    auto* copy = new fem2d_Edge();
    copy->id = count;
    copy->p1 = e->p1->twin;
    copy->p2 = e->p2->twin;
    copy->reference = reference;
    planix_detail::append_to_chain(head, tail, copy);
    ++count;
    e->twin = copy;
    return copy;
}

// Also empties the record, so a second call finds nothing to free.
void fem2d_EdgeList::delete_edge_list()
{
    fem2d_Edge* e = head;
    while (e) {
        fem2d_Edge* following = e->next;
        delete e->link_obj;
        delete e->link;
        delete e;
        e = following;
    }
    head = tail = cursor = nullptr;
    count = 0;
}

void fem2d_EdgeList::edge_delete(fem2d_Edge& e)
{
    planix_detail::delete_from_chain(
        *this, e,
        [](fem2d_Edge& kept, const fem2d_Edge& gone) {
            kept.id = gone.id;
            kept.p1 = gone.p1;
            kept.p2 = gone.p2;
        },
        [](fem2d_Edge* gone) {
            delete gone->link;
            delete gone;
        });
}

void fem2d_EdgeList::reassign_id_from_0()
{
    planix_detail::reassign_ids_from_0(head);
}

void fem2d_EdgeList::remove_part(int n)
{
    planix_detail::cut_chain(*this, n);
}

void fem2d_EdgeList::move_part_to_mesh_tobe_replaced(int n, Fem2d_Mesh*& target)
{
    fem2d_Edge* old_tail = tail;
    fem2d_Edge* first = planix_detail::cut_chain(*this, n);
    if (!target)
        return;
    target->edges = planix_detail::list_from_chain<fem2d_EdgeList>(first, old_tail);
}

void fem2d_EdgeList::reset_solution()
{
    if (!solution)
        return;
    for (fem2d_Edge* e = head; e; e = e->next)
        solution[e->id] = 0.0;
}

void fem2d_EdgeList::assign_solution_to_source()
{
    if (!solution || !source)
        return;
    for (fem2d_Edge* e = head; e; e = e->next)
        source[e->id] = solution[e->id];
}

void fem2d_EdgeList::add_source_to_solution()
{
    if (!solution || !source)
        return;
    for (fem2d_Edge* e = head; e; e = e->next)
        solution[e->id] = source[e->id];
}

void fem2d_EdgeList::reset_link()
{
    cut_count = 0;
    for (fem2d_Edge* e = head; e; e = e->next) {
        delete e->link_obj;
        e->link_obj = nullptr;
        e->n_link = 0;
    }
}

void fem2d_EdgeList::reset_dof()
{
    for (fem2d_Edge* e = head; e; e = e->next) {
        e->dof_numbers[0] = -1;
        e->dofs[0] = nullptr;
    }
}

void fem2d_EdgeList::assing_out_boundary_reference(int r)
{
    for (fem2d_Edge* e = head; e; e = e->next)
        if ((!e->triangle1 || !e->triangle2) && e->reference == 0)
            e->reference = r;
}

void fem2d_EdgeList::clear_reference()
{
    for (fem2d_Edge* e = head; e; e = e->next)
        e->reference = 0;
}
