// The words of the roads that every rank assembles: the note that the
// ranks assemble their own blocks, and a solve's failure (its status, or a
// result that is not finite) as the solver front end raises it.
#pragma once

#include "ySolveFailure.h"

#include <cstdio>
#include <string>

namespace planix_detail {

inline void print_spread_note(int ranks, int triangles)
{
    std::printf("Note: the %d ranks assemble their own blocks of the %d triangles.\n", ranks, triangles);
}

// Throws ySolveFailure unless status is 0 and the n values of x are finite.
inline void require_spread_solved(int status, const double* x, int n)
{
    if (status != 0)
        throw ySolveFailure("the linear solve", "status " + std::to_string(status), status);
    ydetail::require_finite(x, n, "the solution of the linear solve");
}

}  // namespace planix_detail
