// Pieces shared by the electro-quasistatic, eddy-current and wave solves:
// the head solution record of a run and the nodal potential dof scheme
// with its local boundary list. The matrix owner is detail/owned_matrix.h,
// the progress checkpoints are those of formulations/detail/formulation_steps.h.
#pragma once

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Solution;

namespace planix_detail {

// The head of the system's solution list, made when the list is empty.
// Throws yException2D (11, 12) when the system has no solution list.
fem2d_Solution* head_solution(Fem2d_Sys* sys);

// Source terminals (when add_terminals), Dirichlet and floating point
// references, a local list with the Dirichlet and floating copies and the
// nodal dof marking and pattern of list; the local list is freed.
void nodal_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool add_terminals);

}  // namespace planix_detail
