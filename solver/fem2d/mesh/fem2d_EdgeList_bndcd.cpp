// Edge- and point-list operations that read the boundary-condition list:
// Dirichlet values and references, and the conductor terminal marks.
#include "fem2d_EdgeList.h"
#include "fem2d_PointList.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_MtchBndr.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"

namespace {

// Carries the references of boundary-condition entries over to edges and points, which are matched
// by comparing an edge's reference with an entry's id. Conductor marking works in two steps on the
// edges: conductor_boundary_test sets the plain boundary mark, then conductor_terminal_test raises
// it to a terminal mark, so that order is required. The point-list methods copy references from
// edges to their end points, and reset_solution later looks those references up to fill in
// Dirichlet values.
constexpr short kConductorBoundary = 1;
constexpr short kDirichletTerminal = 2;
constexpr short kFloatingTerminal = 3;

// A side conducts when its triangle exists and lies in a conductor region.
bool conducts(const fem2d_Triangle* t)
{
    return t && t->domain && t->domain->is_conductor();
}

// Only edges still holding the plain boundary mark are taken, so the first entry to claim an edge
// keeps it. If a Dirichlet and a floating entry share reference 4, its boundary edges end at 2 and
// the floating entry claims none of them.
template <typename Entry> void mark_terminals(fem2d_EdgeList& edges, Entry* head, short mark)
{
    for (Entry* entry = head; entry; entry = entry->next) {
        for (fem2d_Edge* e = edges.head; e; e = e->next) {
            if (e->reference != entry->id || e->conductor_mark != kConductorBoundary)
                continue;
            e->conductor_mark = mark;
            entry->is_terminal = true;
        }
    }
}

// A point shared by edges of two entries keeps the id written last: a corner between references 3
// and 7 ends as 7 when entry 7 comes later in the list.
template <typename Entry> void reference_end_points(fem2d_EdgeList* edges, const Entry* head)
{
    for (const Entry* entry = head; entry; entry = entry->next) {
        for (fem2d_Edge* e = edges->head; e; e = e->next) {
            if (e->reference != entry->id)
                continue;
            e->p1->reference = entry->id;
            e->p2->reference = entry->id;
        }
    }
}

// Master reference, then slave reference, of one pair entry.
void reference_pair(fem2d_PointList& points, fem2d_EdgeList* edges, const fem2d_BoundarySides& pair)
{
    if (pair.master)
        points.assign_reference(edges, pair.master->id);
    if (pair.slave)
        points.assign_reference(edges, pair.slave->id);
}

} // namespace

// Without Dirichlet entries the existing values are left alone. Otherwise an edge with no matching
// entry gets 0.0, and the first match wins among duplicate ids.
void fem2d_EdgeList::reset_solution(fem2d_BndcdList* bc)
{
    if (!solution || !bc || !bc->dirichlet_head)
        return;
    for (fem2d_Edge* e = head; e; e = e->next) {
        // The id is the index into solution, so ids outside 0 to count - 1 are passed over.
        if (e->id < 0 || e->id >= count)
            continue;
        double value = 0.0;
        for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next) {
            if (d->id == e->reference) {
                value = d->value();
                break;
            }
        }
        solution[e->id] = value;
    }
}

void fem2d_EdgeList::assign_dirichlet_reference(fem2d_BndcdList*) {}

void fem2d_EdgeList::assign_floatingp_reference(fem2d_BndcdList*) {}

void fem2d_EdgeList::conductor_boundary_test()
{
    // An edge is marked when exactly one side conducts; a missing triangle counts as not
    // conducting. Other edges keep their mark, and a rerun puts terminal marks back to 1.
    for (fem2d_Edge* e = head; e; e = e->next)
        if (conducts(e->triangle1) != conducts(e->triangle2))
            e->conductor_mark = kConductorBoundary;
}

void fem2d_EdgeList::conductor_terminal_test(fem2d_BndcdList* bc)
{
    if (!bc)
        return;
    // Dirichlet entries go first and so take precedence over floating ones.
    mark_terminals(*this, bc->dirichlet_head, kDirichletTerminal);
    mark_terminals(*this, bc->floating_head, kFloatingTerminal);
}

void fem2d_PointList::assign_dirichlet_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc)
{
    if (edges && bc)
        reference_end_points(edges, bc->dirichlet_head);
}

void fem2d_PointList::assign_floatingp_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc)
{
    if (edges && bc)
        reference_end_points(edges, bc->floating_head);
}

void fem2d_PointList::assign_neumann_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc)
{
    if (edges && bc)
        reference_end_points(edges, bc->neumann_head);
}

void fem2d_PointList::assign_master_slave_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc)
{
    if (!edges || !bc)
        return;
    // Master comes before slave within a pair and pairs follow list order, so a point common to
    // several sides keeps the last id.
    for (const fem2d_MtchBndr* m = bc->matching_head; m; m = m->next)
        reference_pair(*this, edges, *m);
}

void fem2d_PointList::assign_mortar_reference(fem2d_EdgeList* edges, fem2d_BndcdList* bc)
{
    if (edges && bc && bc->mortar_head)
        reference_pair(*this, edges, *bc->mortar_head);
}

void fem2d_PointList::reset_solution(fem2d_BndcdList* bc)
{
    if (!solution || !bc || !bc->dirichlet_head)
        return;
    // Points are matched by their own reference, so the assign methods must have run before this.
    for (fem2d_Point* p = head; p; p = p->next) {
        if (p->id < 0 || p->id >= count)
            continue;
        double value = 0.0;
        for (const fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next) {
            if (d->id == p->reference) {
                value = d->value();
                break;
            }
        }
        solution[p->id] = value;
    }
}
