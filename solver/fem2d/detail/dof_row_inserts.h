// Batched column insertion into the rows of dofs, for the pattern builders.
// Inserting one column at a time with a duplicate scan costs the row length
// per insertion, which is quadratic for long rows (floating conductors,
// circuits, links). Here the insertions are recorded in order and merged in
// one pass: bucketed by row (a stable counting sort, so each row sees its
// columns in the order they were added) and deduplicated through a marker
// array over the columns. A row that is still short takes its column at
// once (a scan of a few entries beats recording it); a row that has reached
// kDirectLimit records from then on, and rows only grow, so each row still
// sees its columns in insertion order. The rows end up exactly as one
// col_insert per insertion would leave them.
#pragma once

#include "fem2d_Dof.h"

#include <vector>

namespace planix_detail {

class DofRowInserts {
public:
    // Puts column c into the row of dof (c >= 0): at once into a short row,
    // else recorded for flush.
    void add(fem2d_Dof* dof, int c)
    {
        const int n = dof->row_count;
        if (n >= kDirectLimit) {
            inserts.push_back({dof, c});
            return;
        }
        const int* row = dof->row;
        for (int k = 0; k < n; ++k)
            if (row[k] == c)
                return;
        if (n == dof->row_capacity)
            dof->reserve_row(n + 1);
        dof->row[n] = c;
        dof->row_count = n + 1;
    }
    bool empty() const { return inserts.empty(); }
    // Appends every recorded column that the row does not hold yet, then
    // forgets the records. Linear in the records, the rows touched and the
    // largest dof number and column.
    void flush();

private:
    static constexpr int kDirectLimit = 16;
    struct Insert {
        fem2d_Dof* dof;
        int column;
    };
    std::vector<Insert> inserts;
    // Scratch kept between flushes.
    std::vector<int> bucket_start;
    std::vector<Insert> ordered;
    std::vector<int> seen; // per column: stamp of the row that holds it
    std::vector<int> fresh;

    void merge_row(const Insert* first, const Insert* last, int stamp);
};

} // namespace planix_detail
