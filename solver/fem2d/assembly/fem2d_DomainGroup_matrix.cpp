// A domain group's own system: its dof list, matrix and matrix equation,
// and the Newton matrix of its nonlinear domains. The matrices follow the
// system's storage mode: symmetric storage (upper triangle, diagonal
// apart) or coordinate storage (full rows, marked unsymmetric).
#include "fem2d_DomainGroup.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_matrix_equation.h"

#include "detail/dof_marks.h"
#include "detail/owned_matrix.h"

#include <memory>

namespace {

template <class T> void delete_owned(T*& p)
{
    delete p;
    p = nullptr;
}

} // namespace

// The Newton matrix and its equation are sized for, and refer to, the dof
// list: they go with it.
void fem2d_DomainGroup::delete_matrix_system()
{
    delete_owned(mtx_eqn);
    delete_owned(nl_mtx_eqn);
    planix_detail::delete_matrix(mtx);
    planix_detail::delete_matrix(nl_mtx);
    delete_owned(dofs);
}

void fem2d_DomainGroup::initialize_matrix(fem2d_DofList* list, bool symmetric)
{
    if (!mtx)
        mtx = new Fem_Matrix();
    mtx->matrix_clear();
    mtx->matrix2_clear();
    mtx->matrix3_clear();
    const int n = list->num_dofs();
    const int entries = list->non_zero_entries();
    if (symmetric) {
        mtx->coo = false;
        mtx->symmetric = true;
        mtx->initiation(n, entries - n);
        if (eddy_current)
            mtx->initiation2(n, entries - n);
        return;
    }
    mtx->initiation_COO(n, entries);
    if (eddy_current)
        mtx->initiation2(n, entries);
    mtx->symmetric = false;
}

void fem2d_DomainGroup::build_dof_matrix(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_BndcdList* bc,
                                         int element_type, double time, bool flag)
{
    delete_matrix_system();
    auto list = std::make_unique<fem2d_DofList>(sys, mesh);
    list->vector_potential_dof_initiation(bc, this);
    list->build_vector_potential_dof();
    list->vector_potential_non_zero_entries(this);
    list->allocate_global_map();
    set_doflist(list.release());

    initialize_matrix(dofs, planix_detail::symmetric_storage(sys));
    const int kind = eddy_current ? element_type : (sys ? sys->formulation : 0);
    mtx_eqn = new fem2d_matrix_equation(sys, mesh, mtx, dofs, kind, true);
    mtx_eqn->vector_potential_matrix_assembly(time, flag, this);
    if (eddy_current)
        mtx_eqn->eddy_current_time_term_matrix_assembly();
}

void fem2d_DomainGroup::rebuild_matrix()
{
    if (!mtx || !mtx_eqn)
        return;
    mtx->matrix_reevaluation(true);
    mtx_eqn->vector_potential_matrix_assembly(-1.0, false, this);
}

// The Newton matrix takes mtx's size and storage mode (coordinate storage
// included); its equation lays the pattern out from the group's list.
void fem2d_DomainGroup::build_matrix_nonlinear(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int step,
                                               bool flag)
{
    if (!mtx || !dofs)
        return;
    if (nl_mtx) {
        nl_mtx->matrix_reevaluation(true);
    } else {
        nl_mtx = new Fem_Matrix();
        if (mtx->coo) {
            nl_mtx->initiation_COO(mtx->dim, mtx->size);
        } else {
            nl_mtx->initiation(mtx->dim, mtx->size);
            nl_mtx->symmetric = mtx->symmetric;
        }
    }
    if (!nl_mtx_eqn)
        nl_mtx_eqn =
            new fem2d_matrix_equation(sys, mesh, nl_mtx, dofs, sys ? sys->formulation : 0, flag);
    nl_mtx_eqn->set_nl_step(step);
    nl_mtx_eqn->update_solution_pointers();
    nl_mtx_eqn->vector_potential_non_linear_matrix_assembly(-1.0, 0, this);
}
