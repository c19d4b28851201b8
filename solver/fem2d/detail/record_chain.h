// The solution records a run chains after the head of the solution list.
#pragma once

class fem2d_Solution;

namespace planix_detail {

// Frees the records chained after head (those of an earlier run, which a
// new chain would otherwise cut off and leak) and clears head->next.
void release_records_after(fem2d_Solution* head);

}  // namespace planix_detail
