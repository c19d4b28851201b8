// The numbering cursor shared by the DOF builders: rows are handed out in
// increasing order, row 0 on the head record that the cursor makes first,
// every later row on a new record appended at the tail; the blocks that
// every builder shares (link unknowns, groups of points sharing one row)
// are written once here.
#pragma once

#include "fem3d_Dof.h"
#include "fem3d_DofList.h"

class Fem3d_Sys;
class fem3d_EdgeList;
class fem3d_FacetList;
class fem3d_Point;
class fem3d_PointList;

namespace voluna::detail {

class RowCursor {
public:
    // Releases the list's chain and starts a new one with the head record.
    explicit RowCursor(fem3d_DofList& list);
    // The record of the next row (the head for row 0), then the row advances.
    fem3d_Dof* take();
    int row() const { return row_; }
    // Ends the chain: tail.next null, num_dofs = rows handed out.
    void finish();

private:
    fem3d_DofList& list_;
    int row_ = 0;
};

// The link unknowns of the edge list (count n_link) and then the link
// records of the edges that are to be numbered; returns the count.
int number_edge_links(RowCursor& cursor, fem3d_EdgeList* edges);
// The same for the facet list's link unknowns.
int number_facet_links(RowCursor& cursor, fem3d_FacetList* facets);

enum class GroupKind { floating, impedance };
enum class GroupJoin { any_point, free_points };
// One row per "floating" (or "impedence") entry of the system's list that
// at least one point carries: the points whose ref is the entry's id take
// the row in their first DOF slot and the group's record (linked through
// link_to_dof when link is set). Returns the number of groups numbered.
int number_point_groups(RowCursor& cursor, Fem3d_Sys* sys, fem3d_PointList* points, GroupKind kind,
                        GroupJoin join, bool link);

} // namespace voluna::detail
