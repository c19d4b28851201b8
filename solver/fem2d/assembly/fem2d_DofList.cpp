// Dof list: ownership of the chain, single-column insertion, the look-up
// by number and the group-to-global map. find_dof keeps an index from
// number to dof, rebuilt from the chain whenever the chain's tail or length
// changed since the last look-up, so that it stays valid for callers that
// append to the chain directly.
#include "fem2d_DofList.h"

#include "fem2d_Dof.h"

#include "detail/list_chain.h"

#include <algorithm>

fem2d_DofList::fem2d_DofList(Fem2d_Sys* system, Fem2d_Mesh* m) : sys(system), mesh(m) {}

fem2d_DofList::~fem2d_DofList()
{
    delete_dof_list();
    delete[] global_map;
    global_map = nullptr;
}

void fem2d_DofList::delete_dof_list()
{
    planix_detail::delete_chain(head);
    head = tail = nullptr;
    forget_index();
}

void fem2d_DofList::col_insert(fem2d_Dof* dof, int column)
{
    const int* const end = dof->row + dof->row_count;
    const int* const begin = dof->row;
    if (std::find(begin, end, column) != end)
        return;
    if (dof->row_count == dof->row_capacity) {
        col_insert_grow(dof, column);
        return;
    }
    dof->row[dof->row_count++] = column;
}

// Appends to a full row: the row grows geometrically (amortised constant
// cost per column), not by one entry per insertion.
void fem2d_DofList::col_insert_grow(fem2d_Dof* dof, int column)
{
    dof->reserve_row(dof->row_count + 1);
    dof->row[dof->row_count++] = column;
}

fem2d_Dof* fem2d_DofList::find_dof(int number)
{
    if (number < 0)
        return nullptr;
    if (indexed_tail != tail || indexed_count < 0)
        reindex();
    if (number >= static_cast<int>(by_number.size()))
        return nullptr;
    return by_number[number];
}

void fem2d_DofList::reindex()
{
    by_number.clear();
    int count = 0;
    for (fem2d_Dof* d = head; d; d = d->next, ++count) {
        if (d->number < 0)
            continue;
        if (d->number >= static_cast<int>(by_number.size()))
            by_number.resize(d->number + 1, nullptr);
        if (!by_number[d->number])
            by_number[d->number] = d; // the first of the chain wins
    }
    indexed_tail = tail;
    indexed_count = count;
}

void fem2d_DofList::forget_index()
{
    by_number.clear();
    indexed_tail = nullptr;
    indexed_count = -1;
}

fem2d_Dof* fem2d_DofList::append_dof(int number)
{
    auto* dof = new fem2d_Dof(number);
    planix_detail::append_to_chain(head, tail, dof);
    return dof;
}

void fem2d_DofList::count_non_zero()
{
    long sum = 0;
    for (const fem2d_Dof* d = head; d; d = d->next)
        sum += d->row_count;
    n_non_zero = static_cast<int>(sum);
}

void fem2d_DofList::allocate_global_map()
{
    delete[] global_map;
    global_map = nullptr;
    global_map = new int[std::max(n_dofs, 0)]();
}
