#include "detail/record_chain.h"

#include "fem2d_Solution.h"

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

}  // namespace planix_detail
