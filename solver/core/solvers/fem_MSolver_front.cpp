// fem_MSolver::solver, the front end of every linear solve: real or
// complex, direct or iterative. A failed solve only prints a warning; the
// caller reads the solution from x or z.
#include "fem_MSolver.h"

#include "detail/direct_input.h"

#include <cstdio>

namespace {

constexpr const char* kTraceWhere = "fem_MSolver::solver";
constexpr const char* kSolverWarning = "Warning: the solver might has internal error!\n";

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
    if (status != 0)
        std::printf("%s", kSolverWarning);
}
