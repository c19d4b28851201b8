// The point list: chain surgery, ids, value resets and the find-or-register
// step of the edge and facet builds (looked up on the first point only).
#include "fem3d_PointList.h"

#include "fem3d_Edge.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "yException3D.h"

#include "detail/chain.h"
#include "detail/entity_keys.h"

#include <algorithm>
#include <cstdio>

namespace {

// Keeps points in a singly linked chain between head and tail, and keeps the ids in step with it.
// The ids matter beyond naming: reset_solution and reset_source use them as array indexes,
// duplicate hands out count as the next one, and remove_part cuts by them. The edge and facet
// builds come in two forms, a scan of the first point's own neighbours and a lookup in a key table
// that enter_old_edges and enter_old_facets fill beforehand. In both, null means the candidate was
// registered, and a non-null result is the entity already there.
constexpr const char* kPointExists = "The point to be inserted exists in the list!";
constexpr int kPointExistsType = 6;
constexpr int kPointExistsCode = 1050024;

// The caller owns the result, which joins no chain and gets no id here.
fem3d_Point* make_axis_point(double x, double y, double z)
{
    auto* p = new fem3d_Point;
    p->set_coor(x, y, z);
    return p;
}

} // namespace

fem3d_PointList::fem3d_PointList()
{
    axis_points[0] = make_axis_point(0.0, 0.0, 0.0);
    axis_points[1] = make_axis_point(1.0, 0.0, 0.0);
    axis_points[2] = make_axis_point(0.0, 1.0, 0.0);
    axis_points[3] = make_axis_point(0.0, 0.0, 1.0);
}

// Frees only the four axis points. The chain at head stays, since append and copy let two lists
// reach the same points; delete_point_list is the explicit release.
fem3d_PointList::~fem3d_PointList()
{
    for (fem3d_Point*& p : axis_points) {
        delete p;
        p = nullptr;
    }
}

void fem3d_PointList::delete_point_list()
{
    voluna::detail::delete_chain(head); // each point with its neighbour arrays and links
}

// Here i counts steps along bem_next; it is not an id, and the id search below walks next instead.
// Zero or a negative i gives head, and running off the end gives null.
fem3d_Point* fem3d_PointList::get_point(int i) const
{
    fem3d_Point* p = head;
    for (int k = 0; k < i && p != nullptr; ++k)
        p = p->bem_next;
    return p;
}

fem3d_Point* fem3d_PointList::get_point_from_id(int id) const
{
    for (fem3d_Point* p = head; p != nullptr; p = p->next)
        if (p->id == id)
            return p;
    return nullptr;
}

// Position pos names the node that p follows, so 0 does not mean the front. With A, B, C: pos -1
// gives p, A, B, C; pos 0 gives A, p, B, C; pos 9 stops at C and makes p the new tail.
void fem3d_PointList::point_insert(int pos, fem3d_Point* p)
{
    // Identity is checked before any link changes, because relinking a node already in the chain
    // could close a loop or drop the nodes behind it.
    for (fem3d_Point* q = head; q != nullptr; q = q->next)
        if (q == p) {
            std::printf("%s\n", kPointExists);
            throw yException3D(kPointExistsType, kPointExistsCode, "%s", kPointExists);
        }
    if (pos < 0 || head == nullptr) {
        p->next = head;
        head = p;
        if (tail == nullptr)
            tail = p;
        return;
    }
    cursor = head;
    for (int k = 0; k < pos && cursor->next != nullptr; ++k)
        cursor = cursor->next;
    p->next = cursor->next;
    cursor->next = p;
    if (cursor == tail)
        tail = p;
}

// Makes at most one copy per point: p->image remembers it, and a later call returns that same copy
// whatever mirror_z says then.
fem3d_Point* fem3d_PointList::duplicate(fem3d_Point* p, bool mirror_z)
{
    if (p->image)
        return p->image;
    auto* q = new fem3d_Point;
    // The old count becomes the id, so with ids 0 to 7 and count 8 the copy gets 8 and count
    // becomes 9. This stays unique only while the ids in use are below count.
    q->id = count;
    q->set_coor(p->x, p->y, mirror_z ? -p->z : p->z);
    (tail ? tail->next : head) = q;
    tail = q;
    ++count;
    p->image = q;
    return q;
}

// Splices in constant time, without copying points or renumbering them. The other list keeps its
// own head and tail, so both lists reach the joined points afterwards.
void fem3d_PointList::append(fem3d_PointList* other)
{
    if (other->head == nullptr)
        return;
    (*tail_ref ? (*tail_ref)->next : *head_ref) = other->head;
    *tail_ref = other->tail;
    *count_ref += other->count;
}

void fem3d_PointList::copy(fem3d_PointList* other)
{
    *head_ref = other->head;
    *tail_ref = other->tail;
    *count_ref = other->count;
}

void fem3d_PointList::reassign_id_from_0()
{
    int i = 0;
    for (fem3d_Point* p = head; p != nullptr; p = p->next)
        p->id = i++;
}

// Keeps the points with ids 0 to first - 1. It relies on ids rising along the chain, as
// reassign_id_from_0 leaves them: remove_part(6) makes the point with id 5 the tail and sets count
// to 6. If no point has that id, nothing changes.
void fem3d_PointList::remove_part(int first)
{
    if (first == 0) {
        delete_point_list();
        head = tail = nullptr;
        count = 0;
        return;
    }
    for (fem3d_Point* p = head; p != nullptr; p = p->next)
        if (p->id == first - 1) {
            p->next = nullptr;
            tail = p;
            count = first;
            return;
        }
}

void fem3d_PointList::reset_dof()
{
    for (fem3d_Point* p = head; p != nullptr; p = p->next) {
        p->dof_no[0] = -1;
        p->dof[0] = nullptr;
    }
}

void fem3d_PointList::reset_solution()
{
    for (fem3d_Point* p = head; p != nullptr; p = p->next) {
        solution[p->id] = 0.0;
        if (solution2)
            solution2[p->id] = 0.0;
    }
}

void fem3d_PointList::reset_source()
{
    for (fem3d_Point* p = head; p != nullptr; p = p->next)
        source[p->id] = 0.0;
}

// The match is directed: an edge stored as (b, a) is not found when asking for (a, b), so callers
// must order the two points the same way each time.
fem3d_Edge* fem3d_PointList::neighbor_edge_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Edge* cand)
{
    for (int k = 0; k < a->n_nb_edge; ++k) {
        fem3d_Edge* const e = a->nb_edge[k];
        if (e->p[0] == a && e->p[1] == b)
            return e;
    }
    a->push_neighbour_edge(cand);
    return nullptr;
}

fem3d_Facet* fem3d_PointList::neighbor_facet_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Point* c,
                                                    fem3d_Facet* cand)
{
    for (int k = 0; k < a->n_nb_facet; ++k) {
        fem3d_Facet* const f = a->nb_facet[k];
        if (f->points[0] == a && f->points[1] == b && f->points[2] == c)
            return f;
    }
    a->push_neighbour_facet(cand);
    return nullptr;
}

// Must run for a before the table form of neighbor_edge_insert is asked about it, because that
// form searches the table alone and would miss edges already held by a.
void fem3d_PointList::enter_old_edges(fem3d_Point* a,
                                      voluna::detail::EntityKeyTable<2, fem3d_Edge>& keys)
{
    using Table = voluna::detail::EntityKeyTable<2, fem3d_Edge>;
    if (a->n_nb_edge == 0 || !keys.first_visit(a))
        return;
    for (int k = 0; k < a->n_nb_edge; ++k) {
        fem3d_Edge* const e = a->nb_edge[k];
        if (e->p[0] == a)
            keys.insert({a, e->p[1]}, e, Table::kOld);
    }
}

void fem3d_PointList::enter_old_facets(fem3d_Point* a,
                                       voluna::detail::EntityKeyTable<3, fem3d_Facet>& keys)
{
    using Table = voluna::detail::EntityKeyTable<3, fem3d_Facet>;
    if (a->n_nb_facet == 0 || !keys.first_visit(a))
        return;
    for (int k = 0; k < a->n_nb_facet; ++k) {
        fem3d_Facet* const f = a->nb_facet[k];
        if (f->points[0] == a)
            keys.insert({a, f->points[1], f->points[2]}, f, Table::kOld);
    }
}

// The aux argument works both ways: on a hit it receives the value stored with the existing edge,
// and on a miss the caller's value is stored with cand for later hits.
fem3d_Edge*
fem3d_PointList::neighbor_edge_insert(fem3d_Point* a, fem3d_Point* b, fem3d_Edge* cand,
                                      voluna::detail::EntityKeyTable<2, fem3d_Edge>& keys,
                                      unsigned& aux)
{
    using Table = voluna::detail::EntityKeyTable<2, fem3d_Edge>;
    const Table::Key key{a, b};
    if (const Table::Slot* hit = keys.find(key)) {
        aux = hit->aux;
        return hit->value;
    }
    a->push_neighbour_edge(cand);
    keys.insert(key, cand, aux);
    return nullptr;
}

fem3d_Facet* fem3d_PointList::neighbor_facet_insert(
    fem3d_Point* a, fem3d_Point* b, fem3d_Point* c, fem3d_Facet* cand,
    voluna::detail::EntityKeyTable<3, fem3d_Facet>& keys, unsigned& aux)
{
    using Table = voluna::detail::EntityKeyTable<3, fem3d_Facet>;
    const Table::Key key{a, b, c};
    if (const Table::Slot* hit = keys.find(key)) {
        aux = hit->aux;
        return hit->value;
    }
    a->push_neighbour_facet(cand);
    keys.insert(key, cand, aux);
    return nullptr;
}

fem3d_Edge* fem3d_PointList::neighbor_edge_insert1(fem3d_Point* a, fem3d_Point* b, fem3d_Edge* cand)
{
    // The counter and the vector are separate, so the scan stops at the smaller: a counter of 5
    // with 2 stored edges reads 2, not past the end.
    const int n = std::min<int>(a->n_nb_edge, static_cast<int>(a->nb_edge_v.size()));
    for (int k = 0; k < n; ++k) {
        fem3d_Edge* const e = a->nb_edge_v[k];
        if (e->p[0] == a && e->p[1] == b)
            return e;
    }
    ++a->n_nb_edge;
    a->nb_edge_v.push_back(cand);
    return nullptr;
}

fem3d_Facet* fem3d_PointList::neighbor_facet_insert1(fem3d_Point* a, fem3d_Point* b, fem3d_Point* c,
                                                     fem3d_Facet* cand)
{
    const int n = std::min<int>(a->n_nb_facet, static_cast<int>(a->nb_facet_v.size()));
    for (int k = 0; k < n; ++k) {
        fem3d_Facet* const f = a->nb_facet_v[k];
        if (f->points[0] == a && f->points[1] == b && f->points[2] == c)
            return f;
    }
    ++a->n_nb_facet;
    a->nb_facet_v.push_back(cand);
    return nullptr;
}
