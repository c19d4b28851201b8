// fem_MSolver::solver, the front end of every linear solve: real or
// complex, direct or iterative. A status other than success (a cancel
// aside) or a solution that is not finite ends the solve with
// ySolveFailure; otherwise the caller reads the solution from x or z.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/direct_input.h"
#include "detail/iterative_support.h"
#include "ySolveFailure.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kTraceWhere = "fem_MSolver::solver";
constexpr const char* kSolvePhase = "the linear solve";
constexpr const char* kSolutionPhase = "the solution of the linear solve";

void require_success(int status)
{
    if (status != 0 && status != corvex_detail::kCanceledStatus)
        throw ySolveFailure(kSolvePhase, "status " + std::to_string(status), status);
}

void require_finite(const std::complex<double>* z, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(z[i].real()) || !std::isfinite(z[i].imag()))
            throw ySolveFailure(kSolutionPhase, "value " + std::to_string(i) + " is not finite");
}

} // namespace

void fem_MSolver::solver(Fem_Matrix* matrix, double* x, std::complex<double>* z, bool direct,
                         int kind, ISolverProgress* progress, double tolerance, int max_steps,
                         int restart, int rank, bool print)
{
    verbose = print;
    int status = 0;
    if (rank != 0 || x != nullptr) {
        if (direct) {
            status = direct_solver(matrix, x, 0.0, 0, kind, progress, rank);
            corvex_detail::trace(kTraceWhere, 5134);
        } else {
            status = iterative_solver(matrix, x, tolerance, max_steps, kind, progress, restart,
                                      print, nullptr);
        }
    } else {
        if (z == nullptr)
            return;
        if (direct) {
            corvex_detail::trace(kTraceWhere, 5145);
            status = direct_solver_complex(matrix, z, 0.0, 0, kind, progress, 0);
            corvex_detail::trace(kTraceWhere, 5148);
        } else {
            // Complex systems always run with restart 1 and printing on.
            status = c_iterative_solver(matrix, z, tolerance, max_steps, kind, progress, 1, true,
                                        nullptr);
        }
    }
    require_success(status);
    if (rank != 0 || status != 0)
        return;
    if (x != nullptr)
        ydetail::require_finite(x, matrix->dim, kSolutionPhase);
    else
        require_finite(z, matrix->dim);
}
