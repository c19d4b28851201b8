// Helpers of the dof-numbering families.
#include "detail/dof_marks.h"

#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_Domain.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace planix_detail {

namespace {
constexpr int kMissingValueType = 11;
constexpr int kMissingValueArray = 19;
constexpr int kLogLength = 100;
} // namespace

// Only a system whose option is 0 gets full storage.
bool symmetric_storage(const Fem2d_Sys* sys)
{
    return !sys || sys->sys_option != 0;
}

// Without a system the answer is -1, so callers need no null check of their own.
int problem_type(const Fem2d_Sys* sys)
{
    return sys ? sys->problem_type : -1;
}

// Returns a reference into the caller's array, so an assignment to the result writes the
// prescribed value in place. Valid indices are 0 to count - 1.
double& value_slot(double* values, long count, long index, const char* what)
{
    if (!values)
        throw yException2D(kMissingValueType, kMissingValueArray,
                           "dof set-up: no %s array for the prescribed values", what);
    if (index < 0 || index >= count)
        throw yException2D(kMissingValueType, kMissingValueArray,
                           "dof set-up: %s index %ld outside the %ld entries", what, index, count);
    return values[index];
}

void log_text(const Fem2d_Sys* sys, const char* format, ...)
{
    if (!sys || !sys->context || !sys->progress)
        return;
    // One byte more than the limit for the terminating zero; vsnprintf cuts longer text, so 130
    // characters arrive as the first 100.
    char text[kLogLength + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sys->progress->logText(text);
}

int edge_dof_count(const fem2d_Triangle& t)
{
    // A domain that reports 6 edge dofs counts as 3, and a negative report counts as 0.
    return t.domain ? std::clamp(t.domain->num_edge_dofs(), 0, 3) : 0;
}

} // namespace planix_detail
