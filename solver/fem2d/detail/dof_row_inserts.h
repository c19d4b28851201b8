// Batched column insertion into the rows of dofs, for the pattern builders.
// Inserting one column at a time with a duplicate scan costs the row length
// per insertion, which is quadratic for long rows (floating conductors,
// circuits, links). Here the insertions are recorded in order and merged in
// one pass: bucketed by row (a stable counting sort, so each row sees its
// columns in the order they were added) and deduplicated through a marker
// array over the columns. The rows end up exactly as one col_insert per
// recorded insertion would leave them.
#pragma once

#include <vector>

class fem2d_Dof;

namespace planix_detail {

class DofRowInserts {
public:
    // Records "column c into the row of dof"; c >= 0.
    void add(fem2d_Dof* dof, int c) { inserts.push_back({dof, c}); }
    bool empty() const { return inserts.empty(); }
    // Appends every recorded column that the row does not hold yet, then
    // forgets the records. Linear in the records, the rows touched and the
    // largest dof number and column.
    void flush();

private:
    struct Insert {
        fem2d_Dof* dof;
        int column;
    };
    std::vector<Insert> inserts;
    // Scratch kept between flushes.
    std::vector<int> bucket_start;
    std::vector<Insert> ordered;
    std::vector<int> seen;  // per column: stamp of the row that holds it
    std::vector<int> fresh;

    void merge_row(const Insert* first, const Insert* last, int stamp);
};

}  // namespace planix_detail
