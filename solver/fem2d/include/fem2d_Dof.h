// One unknown (degree of freedom) of a 2-D solve and its row of the matrix
// pattern. row[0] is always the dof's own number (the diagonal); the other
// columns are unique and kept in insertion order, not sorted. The dof owns
// its row; the points, group dofs and ids it lists are only referred to.
// Dofs are made with new and chained by their fem2d_DofList.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

class fem2d_Point;

namespace planix_detail {
class DofRowInserts;
} // namespace planix_detail

class fem2d_Dof {
public:
    fem2d_Dof* next = nullptr;
    int number = 0;     // row of the system matrix
    int* row = nullptr; // owned; row_count valid column numbers
    int row_count = 1;
    double value = 0.0;
    int link_kind = 0; // 1: linked to mesh points
    // For a dof of a global list: (group id, group dof) per domain group
    // that carries it; not owned.
    std::vector<std::pair<int, fem2d_Dof*>> group_dofs;
    int remesh_mark = 0;              // 1: last group alone, 2: shared with the last group
    std::vector<fem2d_Point*> points; // points carrying this dof; not owned
    std::vector<int> point_ids;       // ids saved before a remesh

    // Pooled storage (detail/entity_pool.h), as for the mesh entities.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;
    // Room for 25 columns, row[0] = number.
    explicit fem2d_Dof(int number_);
    fem2d_Dof(const fem2d_Dof&) = delete;
    fem2d_Dof& operator=(const fem2d_Dof&) = delete;
    ~fem2d_Dof();

    void set_link_kind(int kind) { link_kind = kind; }
    // Appends p to `points` unless it is listed already.
    void add_pt(fem2d_Point* p);
    // Replaces the group dof of group_id, or appends the pair.
    void register_group_dof(int group_id, fem2d_Dof* group_dof);
    // Entries 1 .. row_count-1 become -1 and only the diagonal remains.
    void reset_row();
    // point_ids := the ids of `points`, in order.
    void save_point_ids();

private:
    friend class fem2d_DofList;
    friend class planix_detail::DofRowInserts;
    int row_capacity = 0;
    // Room for at least n columns; grows geometrically, keeps the entries.
    void reserve_row(int n);
};
