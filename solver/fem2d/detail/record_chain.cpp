/*
 * Grows and trims the singly linked chain of solution records. The functions that add a record
 * take the one to continue from and return its successor, so a caller steps forward with the
 * result. next_record leaves the linked pointer to its caller, while the other two set it to the
 * preceding record.
 */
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

fem2d_Solution* next_record(fem2d_Solution* s, Fem2d_Mesh* mesh, int problem_type)
{
    // An existing successor is reused together with whatever follows it.
    fem2d_Solution* next = s->next ? s->next : new fem2d_Solution;
    s->next = next;
    next->solution_vector_allocation(mesh, problem_type, nullptr);
    return next;
}

fem2d_Solution* append_time_level(fem2d_Solution* s, Fem2d_Mesh* mesh, int problem_type,
                                  fem2d_CircuitList* circuits)
{
    auto* next = new fem2d_Solution;
    next->linked = s;
    s->next = next;
    next->allocate_arrays(mesh, problem_type, circuits, s);
    return next;
}

void end_chain_at(fem2d_SolutionList& list, fem2d_Solution* last)
{
    release_records_after(last);
    list.last = last;
}

fem2d_Solution* remeshed_step_record(fem2d_SolutionList& list, fem2d_Solution* s, int step,
                                     Fem2d_Mesh* mesh, int problem_type)
{
    fem2d_Solution* next = next_record(s, mesh, problem_type);
    next->linked = s;
    next->sample = step;
    // A reused record may still have older ones behind it, so the chain is cut here.
    end_chain_at(list, next);
    return next;
}

} // namespace planix_detail
