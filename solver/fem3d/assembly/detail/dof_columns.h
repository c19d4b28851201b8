// Column arrays of the DOF records. An array carries its capacity in the
// int just before its first entry, so a record knows when it is full
// without a member of its own; the first array of a record holds 16
// columns and comes from a pool, a full one is replaced by one of twice
// the capacity (each insertion then costs a constant amount on average).
#pragma once

#include "fem3d_Dof.h"

namespace voluna::detail {

inline constexpr int kFirstColumns = 16;

// A new array of capacity columns (entries unset).
int* new_columns(int capacity);
// Releases an array made by new_columns; null is ignored.
void free_columns(int* col) noexcept;
inline int column_capacity(const int* col)
{
    return col[-1];
}
// With no first array in use, their pool's pages go back to the system.
void give_back_column_pages();
// Moves the record's columns into an array of twice the capacity.
void grow_columns(fem3d_Dof* d);

// Appends column c, which the record does not list.
inline void append_column(fem3d_Dof* d, int c)
{
    const int n = d->ncol;
    if (n == column_capacity(d->col))
        grow_columns(d);
    d->col[n] = c;
    d->ncol = n + 1;
}

// Appends column c unless the record lists it (linear search).
inline void insert_column(fem3d_Dof* d, int c)
{
    const int n = d->ncol;
    const int* col = d->col;
    for (int k = 0; k < n; ++k)
        if (col[k] == c)
            return;
    append_column(d, c);
}

} // namespace voluna::detail
