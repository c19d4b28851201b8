// Pieces shared by the electro-quasistatic, eddy-current and wave solves:
// a matrix whose value sets are freed on every way out (cancel and
// exceptions included) while it can be re-initialised in between, the
// head solution record of a run, and the nodal potential dof scheme with
// its local boundary list. The progress checkpoints are those of
// formulations/detail/formulation_steps.h.
#pragma once

#include "Fem_Matrix.h"

class Fem2d_Mesh;
class Fem2d_Sys;
class fem2d_DofList;
class fem2d_Solution;

namespace planix_detail {

// Owns one Fem_Matrix; release_all frees its three value sets and the
// pattern (harmless twice).
class MatrixHolder {
public:
    MatrixHolder() : matrix_(new Fem_Matrix()) {}
    ~MatrixHolder()
    {
        release_all();
        delete matrix_;
    }
    MatrixHolder(const MatrixHolder&) = delete;
    MatrixHolder& operator=(const MatrixHolder&) = delete;
    Fem_Matrix* get() const { return matrix_; }
    void release_all()
    {
        matrix_->matrix3_clear();
        matrix_->matrix2_clear();
        matrix_->matrix_clear();
    }

private:
    Fem_Matrix* matrix_;
};

// The head of the system's solution list, made when the list is empty.
// Throws yException2D (11, 12) when the system has no solution list.
fem2d_Solution* head_solution(Fem2d_Sys* sys);

// Source terminals (when add_terminals), Dirichlet and floating point
// references, a local list with the Dirichlet and floating copies and the
// nodal dof marking and pattern of list; the local list is freed.
void nodal_potential_dofs(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_DofList& list, bool add_terminals);

}  // namespace planix_detail
