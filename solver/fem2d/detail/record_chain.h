// The solution records a run chains after the head of the solution list.
#pragma once

class Fem2d_Mesh;
class fem2d_CircuitList;
class fem2d_Solution;
class fem2d_SolutionList;

namespace planix_detail {

// Frees the records chained after head (those of an earlier run, which a
// new chain would otherwise cut off and leak) and clears head->next.
void release_records_after(fem2d_Solution* head);

// The record for the sample after s: the one an earlier run left chained
// there, or a new one chained after s; its arrays are (re)allocated for
// the mesh and problem type.
fem2d_Solution* next_record(fem2d_Solution* s, Fem2d_Mesh* mesh, int problem_type);

// A new record chained after s (s becomes its linked level) for a time
// stepping whose sources stay fixed: its own zeroed nodal values and circuit
// arrays, s's source arrays shared rather than copied, and the mesh lists
// pointed at them. A step saves only its field, not the unchanged sources.
fem2d_Solution* append_time_level(fem2d_Solution* s, Fem2d_Mesh* mesh, int problem_type,
                                  fem2d_CircuitList* circuits);

// The record of a remeshed motion's step after s: next_record on the
// step's mesh, s its linked record, the step its sample, and the chain
// ended there (end_chain_at).
fem2d_Solution* remeshed_step_record(fem2d_SolutionList& list, fem2d_Solution* s, int step,
                                     Fem2d_Mesh* mesh, int problem_type);

// Ends the list's chain at last: the records after it (left by an earlier,
// longer run) are freed and last becomes the list's last record.
void end_chain_at(fem2d_SolutionList& list, fem2d_Solution* last);

} // namespace planix_detail
