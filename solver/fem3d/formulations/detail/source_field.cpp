/*
 * Announces and runs the direct-current pre-solve and sorts its outcome into cancelled, failed or
 * solved, dropping the source terminals from the boundary conditions after a solved one.
 */
#include "source_field.h"

#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_SourceList.h"

#include <cstdio>

namespace voluna::detail {

void print_source_field_lines(const Fem3d_Sys* sys)
{
    std::printf("\n Calculation of source field, fem3d_sys->problem_type=%d\n", sys->problem_type);
    std::printf(" fem3d_sys->formulation=%d\n", sys->formulation);
}

SourceField solve_source_field(fem3d_DirectCurrent& dc, Fem3d_Sys* sys, Fem3d_Mesh* mesh, int& status)
{
    const int solved = dc.fem3d_direct_current(sys, mesh);
    // Asked before the status, so a cancelled run reports Cancelled whatever the solve returned
    // and leaves the caller's status untouched.
    if (dc.cancelled())
        return SourceField::Cancelled;
    if (solved != 0) {
        status = solved;
        return SourceField::Failed;
    }
    if (sys->bndcd_list)
        sys->bndcd_list->remove_source_terminals(sys->source_list);
    return SourceField::Solved;
}

}  // namespace voluna::detail
