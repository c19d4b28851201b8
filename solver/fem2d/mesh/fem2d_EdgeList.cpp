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

// Sorts the triangles by id, stably. Distinct ids that fill a range are
// placed directly (the same order, without the sort's passes over the
// scattered records).
void sort_triangles_by_id(std::vector<fem2d_Triangle*>& triangles)
{
    if (triangles.empty())
        return;
    const auto [low, high] = std::minmax_element(
        triangles.begin(), triangles.end(),
        [](const fem2d_Triangle* a, const fem2d_Triangle* b) { return a->id < b->id; });
    const int smallest = (*low)->id;
    if (static_cast<long long>((*high)->id) - smallest + 1 ==
        static_cast<long long>(triangles.size())) {
        std::vector<fem2d_Triangle*> placed(triangles.size(), nullptr);
        bool distinct = true;
        for (std::size_t i = 0; i < triangles.size() && distinct; ++i) {
            fem2d_Triangle*& slot = placed[static_cast<std::size_t>(triangles[i]->id - smallest)];
            distinct = slot == nullptr;
            slot = triangles[i];
        }
        if (distinct) {
            triangles.swap(placed);
            return;
        }
    }
    std::stable_sort(
        triangles.begin(), triangles.end(),
        [](const fem2d_Triangle* a, const fem2d_Triangle* b) { return a->id < b->id; });
}

// The numbering build_edge_list gives the triangles' sides, found without
// making the edges: edge d was first met at side first[d] (side 3 i + k:
// pair k of the i-th triangle) and again at second[d] (-1 on the outer
// boundary). Ids follow first appearance in the
// reader's triangle order (by triangle id: later steps may reorder the
// chain), as the whole build's registration at the smaller end.
struct SideNumbering {
    std::vector<fem2d_Triangle*> triangles;
    std::vector<int> first;
    std::vector<int> second;

    explicit SideNumbering(fem2d_TriangleList* list)
    {
        for (fem2d_Triangle* t = list->head; t; t = t->next)
            triangles.push_back(t);
        sort_triangles_by_id(triangles);
        const std::size_t n_sides = 3 * triangles.size();
        // The vertex ids in one array, read once from the scattered point
        // records: the passes below read each of them five times.
        std::vector<int> ids(n_sides);
        int largest = -1;
        for (std::size_t i = 0; i < triangles.size(); ++i)
            for (int j = 0; j < 3; ++j)
                largest = std::max(largest, ids[3 * i + j] = triangles[i]->points[j]->id);
        const auto ends = [&ids](std::size_t i, int k) {
            const int a = ids[3 * i + kPairs[k][0]];
            const int b = ids[3 * i + kPairs[k][1]];
            return b < a ? std::make_pair(b, a) : std::make_pair(a, b);
        };
        // Sides by their smaller end: start[id] .. start[id + 1].
        std::vector<int> start(static_cast<std::size_t>(largest) + 2, 0);
        for (std::size_t i = 0; i < triangles.size(); ++i)
            for (int k = 0; k < 3; ++k)
                ++start[static_cast<std::size_t>(ends(i, k).first) + 1];
        for (std::size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        std::vector<int> filled(start.size() - 1, 0);
        std::vector<int> other(n_sides), edge(n_sides);
        first.reserve(n_sides);
        second.reserve(n_sides);
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                const auto [a, b] = ends(i, k);
                const auto at = static_cast<std::size_t>(a);
                const int* begin = other.data() + start[at];
                const int* end = begin + filled[at];
                const int* found = std::find(begin, end, b);
                const int side = static_cast<int>(3 * i) + k;
                if (found != end) {
                    second[static_cast<std::size_t>(
                        edge[static_cast<std::size_t>(found - other.data())])] = side;
                    continue;
                }
                const auto slot = static_cast<std::size_t>(start[at] + filled[at]++);
                other[slot] = b;
                edge[slot] = static_cast<int>(first.size());
                first.push_back(side);
                second.push_back(-1);
            }
        }
    }
    int count() const { return static_cast<int>(first.size()); }
    fem2d_Triangle* triangle(int side) const
    {
        return side < 0 ? nullptr : triangles[static_cast<std::size_t>(side / 3)];
    }

    // A new edge d as build_edge_list makes it, in the slots of its sides
    // (the reference from its end points is the builder's, at read time).
    fem2d_Edge* make(int d) const
    {
        const int side = first[static_cast<std::size_t>(d)];
        fem2d_Triangle* t = triangle(side);
        const auto [a, b] = ordered_pair(t, side % 3);
        auto* e = new fem2d_Edge();
        e->p1 = a;
        e->p2 = b;
        e->id = d;
        e->triangle1 = t;
        e->triangle2 = triangle(second[static_cast<std::size_t>(d)]);
        for (const int s : {side, second[static_cast<std::size_t>(d)]})
            if (s >= 0)
                triangle(s)->edges[s % 3] = e;
        return e;
    }
};

// Gives each point the added edges (in id order) whose p1 it is, after
// the ones it holds.
void register_at_first_ends(const std::vector<fem2d_Edge*>& added, fem2d_PointList* points)
{
    int largest = -1;
    for (const fem2d_Point* p = points->head; p; p = p->next)
        largest = std::max(largest, p->id);
    std::vector<int> extra(static_cast<std::size_t>(largest) + 1, 0);
    for (const fem2d_Edge* e : added)
        ++extra[static_cast<std::size_t>(e->p1->id)];
    for (fem2d_Point* p = points->head; p; p = p->next) {
        const int more = p->id >= 0 ? extra[static_cast<std::size_t>(p->id)] : 0;
        if (more == 0)
            continue;
        auto** room = new fem2d_Edge*[p->neighbor_edge_count + more];
        std::copy_n(p->neighbor_edges, p->neighbor_edge_count, room);
        delete[] p->neighbor_edges;
        p->neighbor_edges = room;
    }
    for (fem2d_Edge* e : added)
        e->p1->neighbor_edges[e->p1->neighbor_edge_count++] = e;
}

// Links the edges (in id order, none null) into the list's chain.
void relink_chain(fem2d_EdgeList& list, const std::vector<fem2d_Edge*>& by_id)
{
    list.head = list.tail = nullptr;
    for (fem2d_Edge* e : by_id)
        planix_detail::append_to_chain(list.head, list.tail, e);
}
} // namespace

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

void fem2d_EdgeList::build_edge_list_kept(fem2d_TriangleList* triangles, fem2d_PointList* points,
                                          int* const* references)
{
    const SideNumbering sides(triangles);
    const auto referenced = [&](int side) {
        return side >= 0 && references[side % 3][side / 3] != 0;
    };
    std::vector<fem2d_Edge*> kept;
    for (int d = 0; d < sides.count(); ++d) {
        const int one = sides.first[static_cast<std::size_t>(d)];
        const int two = sides.second[static_cast<std::size_t>(d)];
        if (two >= 0 && sides.triangle(one)->domain_index == sides.triangle(two)->domain_index &&
            !referenced(one) && !referenced(two))
            continue;
        fem2d_Edge* e = sides.make(d);
        if (e->p1->reference == e->p2->reference)
            e->reference = e->p1->reference;
        kept.push_back(e);
    }
    relink_chain(*this, kept);
    register_at_first_ends(kept, points);
    count = sides.count();
}

bool fem2d_EdgeList::complete_edge_list(fem2d_TriangleList* triangles, fem2d_PointList* points)
{
    // Edges appended since the read (a mortar slave side's copies) follow
    // the triangles' edges in the chain with the ids after theirs.
    const SideNumbering sides(triangles);
    if (sides.count() > count)
        return false;
    std::vector<fem2d_Edge*> by_id(static_cast<std::size_t>(count), nullptr);
    for (fem2d_Edge* e = head; e; e = e->next) {
        if (e->id < 0 || e->id >= count || by_id[static_cast<std::size_t>(e->id)])
            return false;
        by_id[static_cast<std::size_t>(e->id)] = e;
    }
    for (int d = sides.count(); d < count; ++d)
        if (!by_id[static_cast<std::size_t>(d)])
            return false;
    std::vector<fem2d_Edge*> added;
    for (int d = 0; d < sides.count(); ++d)
        if (!by_id[static_cast<std::size_t>(d)])
            added.push_back(by_id[static_cast<std::size_t>(d)] = sides.make(d));
    relink_chain(*this, by_id);
    // The whole build registers each point's edges in id order.
    register_at_first_ends(added, points);
    for (fem2d_Point* p = points->head; p; p = p->next)
        std::sort(p->neighbor_edges, p->neighbor_edges + p->neighbor_edge_count,
                  [](const fem2d_Edge* x, const fem2d_Edge* y) { return x->id < y->id; });
    return true;
}

void fem2d_EdgeList::build_edge_list_appended(fem2d_TriangleList* triangles,
                                              fem2d_PointList* points)
{
    if (!tail)
        return;
    reassign_id_from_0();
    fem2d_Edge* last = tail;
    fem2d_Edge* spare = new fem2d_Edge();
    tail->next = spare;
    int running_id = count;
    walk_triangle_edges(triangles, points, spare, last, running_id,
                        [](fem2d_Edge* e, fem2d_Triangle* t) {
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
