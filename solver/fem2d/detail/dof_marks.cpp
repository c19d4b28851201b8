// Helpers of the dof-numbering families.
#include "detail/dof_marks.h"

#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_Edge.h"
#include "fem2d_Point.h"
#include "yException2D.h"

#include <cstdarg>
#include <cstdio>

namespace planix_detail {

namespace {
constexpr int kMissingValueArray = 19;
constexpr int kLogLength = 100;
}  // namespace

bool symmetric_storage(const Fem2d_Sys* sys)
{
    return !sys || sys->sys_option != 0;
}

int problem_type(const Fem2d_Sys* sys)
{
    return sys ? sys->problem_type : -1;
}

int side_number(const fem2d_Point& p, int side)
{
    if (side == 1)
        return p.mech_dof_numbers[0];
    if (side == 2)
        return p.mech_dof_numbers[1];
    return *p.current_dof_number;
}

fem2d_Dof* side_dof(const fem2d_Point& p, int side)
{
    if (side == 1)
        return p.aux_dof1;
    if (side == 2)
        return p.aux_dof2;
    return *p.current_dof;
}

int side_number(const fem2d_Edge& e, int side)
{
    if (side == 1)
        return e.mech_dof_numbers[0];
    if (side == 2)
        return e.mech_dof_numbers[1];
    return *e.current_dof_number;
}

fem2d_Dof* side_dof(const fem2d_Edge& e, int side)
{
    if (side == 1)
        return e.aux_dof1;
    if (side == 2)
        return e.aux_dof2;
    return *e.current_dof;
}

double& value_slot(double* values, long count, long index, const char* what)
{
    if (!values)
        throw yException2D(11, kMissingValueArray, "dof set-up: no %s array for the prescribed values", what);
    if (index < 0 || index >= count)
        throw yException2D(11, kMissingValueArray, "dof set-up: %s index %ld outside the %ld entries", what,
                           index, count);
    return values[index];
}

void log_text(const Fem2d_Sys* sys, const char* format, ...)
{
    if (!sys || !sys->context || !sys->progress)
        return;
    char text[kLogLength + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sys->progress->logText(text);
}

}  // namespace planix_detail
