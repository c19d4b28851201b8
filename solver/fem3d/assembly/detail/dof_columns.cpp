// Column arrays: first arrays from a pool of 17-int blocks (capacity word
// and 16 columns), grown ones from the heap.
#include "assembly/detail/dof_columns.h"

#include "EntityPool.h"

#include <algorithm>

namespace voluna::detail {

namespace {

corvex::EntityPool& first_column_pool()
{
    static corvex::EntityPool* const pool =
        new corvex::EntityPool((kFirstColumns + 1) * sizeof(int), alignof(int));
    return *pool;
}

} // namespace

int* new_columns(int capacity)
{
    int* block = capacity == kFirstColumns ? static_cast<int*>(first_column_pool().allocate())
                                           : new int[capacity + 1];
    block[0] = capacity;
    return block + 1;
}

void free_columns(int* col) noexcept
{
    if (col == nullptr)
        return;
    int* const block = col - 1;
    if (block[0] == kFirstColumns)
        first_column_pool().release(block);
    else
        delete[] block;
}

void give_back_column_pages()
{
    first_column_pool().give_back_pages();
}

void grow_columns(fem3d_Dof* d)
{
    int* const grown = new_columns(2 * column_capacity(d->col));
    std::copy(d->col, d->col + d->ncol, grown);
    free_columns(d->col);
    d->col = grown;
}

} // namespace voluna::detail
