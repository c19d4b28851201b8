#include "detail/record_chain.h"

#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

namespace planix_detail {

void release_records_after(fem2d_Solution* head)
{
    if (!head)
        return;
    for (fem2d_Solution* s = head->next; s;) {
        fem2d_Solution* next = s->next;
        delete s;
        s = next;
    }
    head->next = nullptr;
}

void end_chain_at(fem2d_SolutionList& list, fem2d_Solution* last)
{
    release_records_after(last);
    list.last = last;
}

}  // namespace planix_detail
