// A solve that did not succeed: a linear solver's status other than
// success, or a value that is not finite in a solution, an energy or a
// table. It names the phase; a host ends the run as a failed status
// (runnex: exit 2) and the failed solve writes no result files after it.
// Header-only, like the rest of the exception family.
#pragma once

#include "yExceptionBase.h"

#include <cmath>
#include <cstdio>
#include <string>

class ySolveFailure : public yExceptionBase {
public:
    static constexpr int kType = 30;

    // phase: what failed ("the linear solve", "the solution", "the energy");
    // detail: the status or the value, appended after a colon.
    ySolveFailure(const std::string& phase, const std::string& detail, int code_ = 0)
        : yExceptionBase(kType, code_, phase + " failed: " + detail)
    {
    }
    ySolveFailure(const ySolveFailure& other) = default;

    // "Error: <message>" on standard output.
    void print() const override { std::printf("Error: %s\n", message.c_str()); }
};

namespace ydetail {

// Throws ySolveFailure for the linear solve unless the solver's status is 0
// (an iterative solver's status other than 0 is a failure or a cancel; the
// callers of this one give the solver no progress object to cancel it).
inline void require_solved(int status)
{
    if (status != 0)
        throw ySolveFailure("the linear solve", "status " + std::to_string(status), status);
}

// Throws ySolveFailure for phase at the first of the n values that is not
// finite, naming its index.
inline void require_finite(const double* values, int n, const char* phase)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            throw ySolveFailure(phase,
                                "value " + std::to_string(i) + " is " + std::to_string(values[i]));
}

} // namespace ydetail
