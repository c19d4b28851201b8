// Point list: the chain surgery, neighbour-edge registration, reference
// marking and twins of boundary points.
#include "fem2d_PointList.h"

#include "Fem2d_Mesh.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_PeriodicLink.h"
#include "fem2d_Point.h"
#include "yException2D.h"

#include "detail/list_chain.h"

#include <cmath>
#include <cstdio>

namespace {
// Maintains a singly linked chain of points with head, tail and count, which the insert, delete,
// cut and duplicate operations must keep in step. Solution and source arrays are indexed by point
// id, so ids have to fit those arrays before the resets run. The chain is freed by
// delete_point_list, not by the destructor. Each point also carries a growing array of the edges
// that start at it, used to detect an edge that is already registered.
constexpr const char* kPointExists = "The point to be inserted exists in the list!";
constexpr int kPointExistsType = 1;
constexpr int kPointExistsCode = 5;

bool contains(const fem2d_Point* head, const fem2d_Point* p)
{
    for (const fem2d_Point* q = head; q; q = q->next)
        if (q == p)
            return true;
    return false;
}
} // namespace

// The corners of the unit reference triangle are owned by the list but are neither chained nor
// counted.
fem2d_PointList::fem2d_PointList()
{
    reference_points[0] = new fem2d_Point(0, 0.0, 0.0);
    reference_points[1] = new fem2d_Point(0, 1.0, 0.0);
    reference_points[2] = new fem2d_Point(0, 0.0, 1.0);
}

fem2d_PointList::~fem2d_PointList()
{
    for (fem2d_Point*& p : reference_points) {
        delete p;
        p = nullptr;
    }
}

// Also empties the record, so a second call (or the mesh's delete after a
// caller's) finds nothing to free.
void fem2d_PointList::delete_point_list()
{
    fem2d_Point* p = head;
    while (p) {
        // The successor is read before the delete, since p->next is gone afterwards.
        fem2d_Point* following = p->next;
        delete p->link;
        delete p;
        p = following;
    }
    head = tail = cursor = nullptr;
    count = 0;
}

double fem2d_PointList::distance(const fem2d_Point* a, const fem2d_Point* b)
{
    return std::hypot(b->x - a->x, b->y - a->y);
}

// Inserts after the point at index pos, or at the front when pos is negative or the list is empty.
// With A, B, C, pos 1 gives A, B, p, C; a pos past the end appends.
void fem2d_PointList::point_insert(int pos, fem2d_Point* p)
{
    // Chaining the same object twice would corrupt the chain, so identity is compared here, not id
    // or position.
    if (contains(head, p)) {
        std::printf("%s\n", kPointExists);
        throw yException2D(kPointExistsType, kPointExistsCode, "%s", kPointExists);
    }
    if (pos < 0 || !head) {
        p->next = head;
        head = p;
        if (!tail)
            tail = p;
        ++count;
        return;
    }
    fem2d_Point* at = head;
    for (int i = 0; i < pos && at->next; ++i)
        at = at->next;
    p->next = at->next;
    at->next = p;
    if (at == tail)
        tail = p;
    ++count;
}

// Without a back pointer, a point other than the tail is removed by taking
// over its successor's identity and deleting the successor.
void fem2d_PointList::point_delete(fem2d_Point& p)
{
    // Outside pointers need care afterwards: one to p now sees the successor's id and position,
    // and one to the successor dangles.
    planix_detail::delete_from_chain(
        *this, p,
        [](fem2d_Point& kept, const fem2d_Point& gone) {
            kept.id = gone.id;
            kept.x = gone.x;
            kept.y = gone.y;
        },
        [](fem2d_Point* gone) {
            delete gone->link;
            delete gone;
        });
}

// Returns the edge already registered from a to b, or null once e has been added. Direction
// counts: an edge from b to a is no match. When an existing edge is returned, e is not stored and
// remains the caller's to deal with.
fem2d_Edge* fem2d_PointList::neighbor_edge_insert(fem2d_Point* a, fem2d_Point* b, fem2d_Edge* e)
{
    for (int i = 0; i < a->neighbor_edge_count; ++i) {
        fem2d_Edge* existing = a->neighbor_edges[i];
        if (existing->p1 == a && existing->p2 == b)
            return existing;
    }
    // The array is exactly as long as the count, so each new edge needs a reallocation; the old
    // entries are copied before the old array is freed.
    fem2d_Edge** grown = new fem2d_Edge*[a->neighbor_edge_count + 1];
    for (int i = 0; i < a->neighbor_edge_count; ++i)
        grown[i] = a->neighbor_edges[i];
    grown[a->neighbor_edge_count] = e;
    delete[] a->neighbor_edges;
    a->neighbor_edges = grown;
    ++a->neighbor_edge_count;
    return nullptr;
}

void fem2d_PointList::reset_solution()
{
    if (!solution)
        return;
    // Ids are used as indices without a range check, unlike in the overload that takes the
    // boundary conditions.
    for (fem2d_Point* p = head; p; p = p->next)
        solution[p->id] = 0.0;
}

void fem2d_PointList::reset_source()
{
    if (!source)
        return;
    for (fem2d_Point* p = head; p; p = p->next)
        source[p->id] = 0.0;
}

void fem2d_PointList::reset_dof()
{
    for (fem2d_Point* p = head; p; p = p->next)
        p->reset_dof();
}

void fem2d_PointList::reset_reference()
{
    for (fem2d_Point* p = head; p; p = p->next)
        p->reference = 0;
}

void fem2d_PointList::clear_reference()
{
    reset_reference();
}

// The records stay with the matching-boundary code that made them.
void fem2d_PointList::clear_master_reference()
{
    for (fem2d_Point* p = head; p; p = p->next)
        p->link = nullptr;
}

// Marks both end points of the edges tagged r; points on no such edge keep their reference.
void fem2d_PointList::assign_reference(fem2d_EdgeList* edges, int r)
{
    for (fem2d_Edge* e = edges->head; e; e = e->next) {
        if (e->reference != r)
            continue;
        e->p1->reference = r;
        e->p2->reference = r;
    }
}

void fem2d_PointList::reassign_id_from_0()
{
    planix_detail::reassign_ids_from_0(head);
}

void fem2d_PointList::remove_part(int n)
{
    planix_detail::cut_chain(*this, n);
}

void fem2d_PointList::move_part_to_mesh_tobe_replaced(int n, Fem2d_Mesh*& target)
{
    // The tail is saved first because the cut changes it, and the old tail ends the part handed to
    // target.
    fem2d_Point* old_tail = tail;
    fem2d_Point* first = planix_detail::cut_chain(*this, n);
    if (!target)
        return;
    target->points = planix_detail::list_from_chain<fem2d_PointList>(first, old_tail);
}

// Repeated calls for one point return the same twin. The link runs one way: the copy's own twin is
// not set to p.
fem2d_Point* fem2d_PointList::duplicate(fem2d_Point* p)
{
    if (p->twin)
        return p->twin;
    // The id is the count before the append, so it is unique as long as ids run from 0 without
    // gaps: ten points 0 to 9 give the copy id 10.
    auto* copy = new fem2d_Point(count, p->x, p->y);
    planix_detail::append_to_chain(head, tail, copy);
    ++count;
    p->twin = copy;
    return copy;
}

// Linear search; the first match wins if ids repeat, and null means none was found.
fem2d_Point* fem2d_PointList::get_point_from_id(int id) const
{
    for (fem2d_Point* p = head; p; p = p->next)
        if (p->id == id)
            return p;
    return nullptr;
}
