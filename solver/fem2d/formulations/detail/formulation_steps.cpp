#include "formulation_steps.h"

#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem2d_DofList.h"
#include "fem_MSolver.h"

namespace planix::formulations {

bool checkpoint(const Fem2d_Sys* sys, const char* message, int position)
{
    if (!sys || !sys->context || !sys->progress)
        return false;
    if (message)
        sys->progress->setMessage(message);
    if (position >= 0)
        sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

void stage_message(const Fem2d_Sys* sys, const char* message)
{
    if (sys && sys->context && sys->progress)
        sys->progress->setMessage(message);
}

void size_matrix(Fem_Matrix* matrix, const fem2d_DofList& list, const Fem2d_Sys* sys)
{
    const int n = list.num_dofs();
    if (sys->sys_option != 0) {
        matrix->initiation(n, list.non_zero_entries() - n);
    } else {
        matrix->initiation_COO(n, list.non_zero_entries());
        matrix->symmetric = false;
    }
}

void solve_real(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, int rank)
{
    fem_MSolver solver;
    solver.solver(matrix, x, nullptr, sys->use_direct_solver, sys->solver_method, sys->progress,
                  sys->tolerance, sys->max_iterations, sys->krylov_dimension, rank, true);
}

double* UnknownsOwner::allocate(std::size_t n)
{
    reset();
    x_ = new double[n > 0 ? n : 1]();
    return x_;
}

void UnknownsOwner::reset()
{
    delete[] x_;
    x_ = nullptr;
}

}  // namespace planix::formulations
