// One dof: its row storage and the lists of points and group dofs it
// stands for; also the point's link to its dof. Dofs and their first rows
// come from pools (a large solve makes one per mesh point); a row that
// outgrows its first block moves to the heap.
#include "fem2d_Dof.h"

#include "fem2d_Point.h"

#include "detail/entity_pool.h"

#include <algorithm>

namespace {
using planix::detail::dof_row_pool;
using planix::detail::kFirstDofRowCapacity;

void free_row(int* row, int capacity)
{
    if (capacity == kFirstDofRowCapacity)
        dof_row_pool().release(row);
    else
        delete[] row;
}

template <class T> bool contains(const std::vector<T>& v, const T& x)
{
    return std::find(v.begin(), v.end(), x) != v.end();
}
} // namespace

void* fem2d_Dof::operator new(std::size_t size)
{
    return planix::detail::pooled_new(planix::detail::dof_pool(), size);
}

void fem2d_Dof::operator delete(void* block, std::size_t size) noexcept
{
    planix::detail::pooled_delete(planix::detail::dof_pool(), block, size);
}

fem2d_Dof::fem2d_Dof(int number_) : number(number_)
{
    row = static_cast<int*>(dof_row_pool().allocate());
    row_capacity = kFirstDofRowCapacity;
    row[0] = number_;
}

fem2d_Dof::~fem2d_Dof()
{
    free_row(row, row_capacity);
}

void fem2d_Dof::add_pt(fem2d_Point* p)
{
    if (!contains(points, p))
        points.push_back(p);
}

void fem2d_Dof::register_group_dof(int group_id, fem2d_Dof* group_dof)
{
    for (auto& [id, dof] : group_dofs) {
        if (id == group_id) {
            dof = group_dof;
            return;
        }
    }
    group_dofs.emplace_back(group_id, group_dof);
}

void fem2d_Dof::reset_row()
{
    for (int k = 1; k < row_count; ++k)
        row[k] = -1;
    row_count = 1;
}

void fem2d_Dof::save_point_ids()
{
    point_ids.clear();
    point_ids.reserve(points.size());
    for (const fem2d_Point* p : points)
        point_ids.push_back(p->id);
}

void fem2d_Dof::reserve_row(int n)
{
    if (n <= row_capacity)
        return;
    const int capacity = std::max(n, 2 * row_capacity);
    int* grown = new int[capacity];
    std::copy(row, row + row_count, grown);
    free_row(row, row_capacity);
    row = grown;
    row_capacity = capacity;
}

void fem2d_Point::link_to_dof(fem2d_Dof* dof, int number)
{
    current_dof[0] = dof;
    dof->link_kind = 1;
    dof->add_pt(this);
    current_dof_number[0] = number;
}
