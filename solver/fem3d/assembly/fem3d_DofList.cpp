// The DOF list itself: ownership of the chain (a copy is a view), column
// insertion, look-up, the group map and the re-linking of rebuilt
// entities. Numbering, marking, the tree gauge and the patterns live in
// fem3d_DofList_*.cpp.
#include "fem3d_DofList.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Dof.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include "assembly/detail/dof_columns.h"
#include "detail/chain.h"

#include <vector>

// The chain goes first, then the group map, and both deletions depend on owns_: a list that is a
// view of another leaves the two to their owner.
fem3d_DofList::~fem3d_DofList()
{
    delete_dof_list();
    if (owns_)
        delete[] grp_global_map;
    grp_global_map = nullptr;
}

fem3d_DofList& fem3d_DofList::operator=(const fem3d_DofList& other)
{
    if (this == &other)
        return *this;
    // What this list owns is released while owns_ and the old pointers still describe it; the
    // assignments below overwrite both.
    delete_dof_list();
    if (owns_)
        delete[] grp_global_map;
    sys = other.sys;
    mesh = other.mesh;
    bem_mesh = other.bem_mesh;
    log_file = other.log_file;
    head = other.head;
    tail = other.tail;
    num_dofs = other.num_dofs;
    num_scalar = other.num_scalar;
    num_circuit = other.num_circuit;
    non_zero_entries = other.non_zero_entries;
    first_nodal_row = other.first_nodal_row;
    group = other.group;
    grp_global_map = other.grp_global_map;
    kind = other.kind;
    bndcd = other.bndcd;
    fixed_row = other.fixed_row;
    // From here on the chain and the map are borrowed from the other list, which must therefore
    // outlive this one or at least every use made of it. Self-assignment returns earlier and so
    // keeps its ownership.
    owns_ = false;
    return *this;
}

void fem3d_DofList::delete_dof_list()
{
    if (owns_)
        voluna::detail::delete_chain(head);
    // A view merely forgets the chain here, while an owner has just deleted it. Points and edges
    // are not visited, so their record pointers are not reset by this call.
    head = tail = nullptr;
    num_dofs = 0;
}

void fem3d_DofList::col_insert(fem3d_Dof* d, int c)
{
    voluna::detail::insert_column(d, c);
}

void fem3d_DofList::col_insert0(fem3d_Dof* d, int c)
{
    voluna::detail::insert_column(d, c);
}

// A linear walk from the head that returns the first record with this row, or null when there is
// none. The cost grows with the list, which matters when it is called inside a loop over rows.
fem3d_Dof* fem3d_DofList::get_dof_by_row(int r)
{
    for (fem3d_Dof* d = head; d != nullptr; d = d->next)
        if (d->row == r)
            return d;
    return nullptr;
}

void fem3d_DofList::reset_col_all_rows()
{
    for (fem3d_Dof* d = head; d != nullptr; d = d->next)
        d->reset_col();
}

void fem3d_DofList::grp_global_map_initial()
{
    // The parentheses set every entry to zero, and an empty list still gets an array of one entry.
    // The array is sized by num_dofs, so the numbering must be complete before this call.
    int* const map = new int[num_dofs > 0 ? num_dofs : 1]();
    if (owns_)
        delete[] grp_global_map;
    grp_global_map = map;
}

void fem3d_DofList::count_non_zero_entries()
{
    long sum = 0;
    for (const fem3d_Dof* d = head; d != nullptr; d = d->next)
        sum += d->ncol;
    non_zero_entries = static_cast<int>(sum);
}

// The unnamed argument is ignored; the list's own mesh is used. All entity links are dropped first
// and then rebuilt from the records, masters before slaves.
void fem3d_DofList::redirect_dof_to_entities(Fem3d_Mesh*)
{
    mesh->points->reset_dof();
    mesh->edges->reset_dof();
    for (fem3d_Dof* d = head; d != nullptr; d = d->next) {
        if (d->attach_to == fem3d_Dof::attach_point) {
            // The loop runs over a copy because link_to_dof enters the point in the record's list
            // again. Clearing the original first avoids stale entries and keeps the list from
            // changing under the iteration.
            const std::vector<fem3d_Point*> points = d->related_pts;
            d->related_pts.clear();
            for (fem3d_Point* p : points)
                if (p->master == nullptr)
                    p->link_to_dof(d, d->row);
        } else if (d->attach_to == fem3d_Dof::attach_edge) {
            const std::vector<fem3d_Edge*> edges = d->related_egs;
            d->related_egs.clear();
            for (fem3d_Edge* e : edges)
                if (e->master == nullptr)
                    e->link_to_dof(d, d->row);
        }
    }
    // Slaves come in a second pass, when their masters already carry the rebuilt link, and take
    // over the master's record and row. A slave whose master has no record stays reset.
    for (fem3d_Point* p = mesh->points->head; p != nullptr; p = p->next) {
        const fem3d_Point* m = p->master ? p->master->point() : nullptr;
        if (m && m->dof[0])
            p->link_to_dof(m->dof[0], m->dof_no[0]);
    }
    for (fem3d_Edge* e = mesh->edges->head; e != nullptr; e = e->next) {
        const fem3d_Edge* m = e->master ? e->master->edge() : nullptr;
        if (m && m->dof)
            e->link_to_dof(m->dof, m->dof_no);
    }
}
