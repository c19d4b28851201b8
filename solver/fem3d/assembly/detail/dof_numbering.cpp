// The numbering cursor and the link and group blocks of the DOF builders.
#include "assembly/detail/dof_numbering.h"

#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <cstdlib>
#include <vector>

namespace voluna::detail {

namespace {

// n_link records in a row; the k-th stands for link unknown k + 1.
std::vector<fem3d_Dof*> take_link_records(RowCursor& cursor, int n_link)
{
    std::vector<fem3d_Dof*> records;
    // A negative count converts to a huge unsigned size in reserve, so it is taken as 0; the loop
    // below then takes no row either.
    records.reserve(n_link > 0 ? n_link : 0);
    for (int k = 0; k < n_link; ++k)
        records.push_back(cursor.take());
    return records;
}

// Gives a link record to be numbered (marker -1, n entries >= 1) a fresh
// array of the records of its link unknowns; an id outside 1..n_link
// leaves its entry null.
void attach_link_records(fem3d_EdgeLink* link, int n, const std::vector<fem3d_Dof*>& records)
{
    if (link == nullptr || link->marker != -1 || n < 1)
        return;
    // An array from an earlier numbering is released here, so numbering again does not leak it.
    // The trailing () in the next line sets every entry to null, which entries past link->n also
    // keep.
    delete[] link->dofs;
    link->dofs = new fem3d_Dof*[n]();
    for (int j = 0; j < n && j < link->n; ++j) {
        // Only the size of the id selects the unknown: 3 and -3 both take records[2]. The sign
        // stays in link->ids for whoever reads the link.
        const int k = std::abs(link->ids[j]);
        if (k >= 1 && k <= static_cast<int>(records.size()))
            link->dofs[j] = records[k - 1];
    }
}

template <class Entry>
int count_group_points(const Entry* e, fem3d_PointList* points, GroupJoin join)
{
    // The test must agree with the one in number_groups_of, which takes a row on the strength of
    // this count.
    int n = 0;
    for (const fem3d_Point* p = points->head; p != nullptr; p = p->next)
        if (p->ref == e->id && (join == GroupJoin::any_point || p->dof_no[0] == -1))
            ++n;
    return n;
}

template <class Entry>
int number_groups_of(RowCursor& cursor, const Entry* first, fem3d_PointList* points, GroupJoin join,
                     bool link)
{
    int groups = 0;
    for (const Entry* e = first; e != nullptr; e = e->next) {
        // The points are counted before a record is taken, because take() cannot be undone and a
        // row for an entry without points would be an unknown that no point carries.
        if (count_group_points(e, points, join) == 0)
            continue;
        // The row is read before take(), which advances it.
        const int row = cursor.row();
        fem3d_Dof* const d = cursor.take();
        for (fem3d_Point* p = points->head; p != nullptr; p = p->next) {
            if (p->ref != e->id || (join == GroupJoin::free_points && p->dof_no[0] != -1))
                continue;
            if (link) {
                p->link_to_dof(d, row);
            } else {
                // The row replaces the -1 that free_points looks for, so a later entry with the
                // same id no longer finds this point in that mode.
                p->dof_no[0] = row;
                p->dof[0] = d;
            }
        }
        ++groups;
    }
    return groups;
}

} // namespace

RowCursor::RowCursor(fem3d_DofList& list) : list_(list)
{
    list_.delete_dof_list();
    // The head exists before any row is handed out, so even a numbering without unknowns leaves a
    // chain of one record, with num_dofs 0.
    list_.head = list_.tail = new fem3d_Dof(0);
}

fem3d_Dof* RowCursor::take()
{
    fem3d_Dof* d = list_.head;
    // Row 0 is the head made by the constructor; a new record is needed only from row 1 on. After
    // three calls the chain holds rows 0, 1 and 2, and row_ is 3.
    if (row_ > 0) {
        d = new fem3d_Dof(row_);
        list_.tail->next = d;
        list_.tail = d;
    }
    ++row_;
    return d;
}

void RowCursor::finish()
{
    // Belongs after the last take(), since num_dofs is a copy of the row count at this moment.
    list_.tail->next = nullptr;
    list_.num_dofs = row_;
}

int number_edge_links(RowCursor& cursor, fem3d_EdgeList* edges)
{
    const int n_link = edges ? edges->n_link : 0;
    // All link rows are taken before any edge is visited, so they are consecutive: with the cursor
    // at row 10 and three unknowns, link id 2 stands for row 11 on every edge that names it.
    const std::vector<fem3d_Dof*> records = take_link_records(cursor, n_link);
    if (edges)
        for (fem3d_Edge* e = edges->head; e != nullptr; e = e->next)
            attach_link_records(e->links, e->n_links, records);
    return n_link;
}

int number_facet_links(RowCursor& cursor, fem3d_FacetList* facets)
{
    const int n_link = facets ? facets->n_link : 0;
    const std::vector<fem3d_Dof*> records = take_link_records(cursor, n_link);
    if (facets)
        for (fem3d_Facet* f = facets->head; f != nullptr; f = f->next)
            attach_link_records(f->links, f->n_links, records);
    return n_link;
}

int number_point_groups(RowCursor& cursor, Fem3d_Sys* sys, fem3d_PointList* points, GroupKind kind,
                        GroupJoin join, bool link)
{
    const fem3d_BndcdList* bc = sys ? sys->bndcd_list : nullptr;
    if (bc == nullptr || points == nullptr)
        return 0;
    if (kind == GroupKind::floating)
        return number_groups_of(cursor, bc->floating.head, points, join, link);
    return number_groups_of(cursor, bc->impedance.head, points, join, link);
}

} // namespace voluna::detail
