// The roads that every rank assembles: whether a system goes to them,
// the note that the ranks assemble their own blocks, and a solve's failure
// (its status, or a result that is not finite) as the solver front end
// raises it.
#pragma once

#include "Fem2d_Sys.h"
#include "fem2d_DofList.h"
#include "fem_DistributedSystem.h"
#include "ySolveFailure.h"

#include <cstdio>
#include <string>

namespace planix_detail {

// Whether list's system on that many triangles is a direct MUMPS solve
// of the ordinary numbering worth distributing (serving ranks, the
// shared threshold).
inline bool spreads_direct_solve(const Fem2d_Sys& sys, const fem2d_DofList& list, int triangles)
{
    constexpr int kMumpsKind = 0; // the direct solver kind of MUMPS
    return sys.use_direct_solver && sys.solver_method == kMumpsKind && list.side == 0 &&
           fem_DistributedSystem::distributes(list.num_dofs(), triangles);
}

inline void print_spread_note(int ranks, int triangles)
{
    std::printf("Note: the %d ranks assemble their own blocks of the %d triangles.\n", ranks,
                triangles);
}

// Throws ySolveFailure unless status is 0 and the n values of x are finite.
inline void require_spread_solved(int status, const double* x, int n)
{
    if (status != 0)
        throw ySolveFailure("the linear solve", "status " + std::to_string(status), status);
    ydetail::require_finite(x, n, "the solution of the linear solve");
}

} // namespace planix_detail
