// DOF records: the column array with the row first, copies with their own
// array, the lists of carrying entities and group pairs.
#include "fem3d_Dof.h"

#include "fem3d_Edge.h"
#include "fem3d_Point.h"

#include "assembly/detail/dof_columns.h"

#include <algorithm>

namespace {

namespace vd = voluna::detail;

// A fresh array with the first n columns of source, at least 16 long.
int* copy_columns(const int* source, int n)
{
    // The capacity starts at kFirstColumns and doubles until n columns fit, so with a first size
    // of 16 a row of 40 columns gets 64 entries (16, 32, 64). A count of 16 or less keeps the
    // first size.
    int capacity = vd::kFirstColumns;
    while (capacity < n)
        capacity *= 2;
    int* col = vd::new_columns(capacity);
    std::copy(source, source + n, col);
    return col;
}

template <class T> void append_unique(std::vector<T>& v, T x)
{
    if (std::find(v.begin(), v.end(), x) == v.end())
        v.push_back(x);
}

} // namespace

fem3d_Dof::fem3d_Dof(int row_) : row(row_), col(vd::new_columns(vd::kFirstColumns))
{
    col[0] = row_;
}

// Only the column array is duplicated. The pointers in next, grp_pairs, related_pts and
// related_egs are copied as they are, so the copy leads to the same successor and names the same
// entities, while those entities keep pointing at whichever record they were linked to.
fem3d_Dof::fem3d_Dof(const fem3d_Dof& other)
    : next(other.next), row(other.row), col(copy_columns(other.col, other.ncol)), ncol(other.ncol),
      ncol_fem(other.ncol_fem), bem(other.bem), bem_index(other.bem_index),
      attach_to(other.attach_to), grp_pairs(other.grp_pairs), remesh_state(other.remesh_state),
      related_pts(other.related_pts), related_egs(other.related_egs),
      related_pts_id(other.related_pts_id), related_egs_id(other.related_egs_id)
{
}

fem3d_Dof& fem3d_Dof::operator=(const fem3d_Dof& other)
{
    if (this == &other)
        return *this;
    // The new array is made before the old one is released, so an allocation that throws leaves
    // this record with its columns intact.
    int* const fresh = copy_columns(other.col, other.ncol);
    vd::free_columns(col);
    col = fresh;
    next = other.next;
    row = other.row;
    ncol = other.ncol;
    ncol_fem = other.ncol_fem;
    bem = other.bem;
    bem_index = other.bem_index;
    attach_to = other.attach_to;
    grp_pairs = other.grp_pairs;
    remesh_state = other.remesh_state;
    related_pts = other.related_pts;
    related_egs = other.related_egs;
    related_pts_id = other.related_pts_id;
    related_egs_id = other.related_egs_id;
    return *this;
}

fem3d_Dof::~fem3d_Dof()
{
    vd::free_columns(col);
}

void fem3d_Dof::add_pt(fem3d_Point* p)
{
    append_unique(related_pts, p);
}

void fem3d_Dof::add_eg(fem3d_Edge* e)
{
    append_unique(related_egs, e);
}

// The first pair stored for a group id wins: a later call with the same id returns without change,
// even when it brings another record.
void fem3d_Dof::add_grp_pair(int group_id, fem3d_Dof* group_dof)
{
    for (const auto& pair : grp_pairs)
        if (pair.first == group_id)
            return;
    grp_pairs.emplace_back(group_id, group_dof);
}

// The id list is a snapshot of related_pts, rebuilt from empty on each call. It has to be taken
// again after points are added or their ids change.
void fem3d_Dof::get_related_pts_id()
{
    related_pts_id.clear();
    for (const fem3d_Point* p : related_pts)
        related_pts_id.push_back(p->id);
}

void fem3d_Dof::get_related_egs_id()
{
    related_egs_id.clear();
    for (const fem3d_Edge* e : related_egs)
        related_egs_id.push_back(e->id);
}

void fem3d_Dof::reset_col()
{
    // Entry 0 keeps the row's own column, and the rest of the used part goes back to -1; with ncol
    // 4 these are entries 1 to 3. The max keeps the range from running backwards when ncol is 0.
    // The array itself stays allocated for the next fill.
    std::fill(col + 1, col + std::max(ncol, 1), -1);
    ncol = 1;
}
