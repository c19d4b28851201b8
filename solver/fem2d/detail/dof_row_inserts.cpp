// Batched column insertion: counting sort by row number, then one marker
// pass per row.
#include "detail/dof_row_inserts.h"

#include "fem2d_Dof.h"

#include <algorithm>

namespace planix_detail {

// Every recorded dof must have a number of 0 or more, as the number indexes the buckets directly.
void DofRowInserts::flush()
{
    if (inserts.empty())
        return;
    int n_rows = 0;
    int n_columns = 0;
    for (const Insert& in : inserts) {
        n_rows = std::max(n_rows, in.dof->number + 1);
        n_columns = std::max(n_columns, in.column + 1);
    }
    bucket_start.assign(n_rows + 1, 0);
    // Counts go one place higher, so that the running sum turns them into start positions. Records
    // for rows 2, 0, 2 give 0 1 0 2 and then 0 1 1 3: row 0 owns slot 0, row 1 nothing, row 2
    // slots 1 and 2.
    for (const Insert& in : inserts)
        ++bucket_start[in.dof->number + 1];
    for (int r = 0; r < n_rows; ++r)
        bucket_start[r + 1] += bucket_start[r];
    ordered.resize(inserts.size());
    // The cursors advance while records are placed; bucket_start must stay intact, as it delimits
    // the rows below.
    std::vector<int> cursor(bucket_start.begin(), bucket_start.end() - 1);
    for (const Insert& in : inserts)
        ordered[cursor[in.dof->number]++] = in;

    // Refilling with -1 wipes the stamps of an earlier flush, since stamps start again at 0.
    seen.assign(std::max(n_columns, static_cast<int>(seen.size())), -1);
    int stamp = 0;
    for (int r = 0; r < n_rows; ++r) {
        const Insert* first = ordered.data() + bucket_start[r];
        const Insert* last = ordered.data() + bucket_start[r + 1];
        // Dofs of one list have distinct numbers; a second dof under the
        // same number gets its own pass.
        while (first != last) {
            const Insert* run_end = first;
            while (run_end != last && run_end->dof == first->dof)
                ++run_end;
            // A new stamp per run makes older marks invalid without clearing the array between
            // rows.
            merge_row(first, run_end, stamp++);
            first = run_end;
        }
    }
    inserts.clear();
}

void DofRowInserts::merge_row(const Insert* first, const Insert* last, int stamp)
{
    fem2d_Dof* dof = first->dof;
    for (int k = 0; k < dof->row_count; ++k) {
        const int c = dof->row[k];
        if (c < 0)
            continue;
        // The row may already hold columns beyond the largest recorded one.
        if (c >= static_cast<int>(seen.size()))
            seen.resize(c + 1, -1);
        seen[c] = stamp;
    }
    fresh.clear();
    for (const Insert* in = first; in != last; ++in) {
        if (seen[in->column] == stamp)
            continue;
        seen[in->column] = stamp;
        fresh.push_back(in->column);
    }
    if (fresh.empty())
        return;
    // Reserve first and read dof->row afterwards, because growing the row may move it.
    dof->reserve_row(dof->row_count + static_cast<int>(fresh.size()));
    std::copy(fresh.begin(), fresh.end(), dof->row + dof->row_count);
    dof->row_count += static_cast<int>(fresh.size());
}

} // namespace planix_detail
