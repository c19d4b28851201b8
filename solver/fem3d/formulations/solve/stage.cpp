/*
 * Passes a stage's text to the host's progress object, then returns whether the host has
 * cancelled.
 */
#include "formulations/solve/stage.h"

#include "Fem3d_Sys.h"
#include "ISolverProgress.h"

namespace voluna::detail {

bool report_stage(const Fem3d_Sys* sys, const char* text)
{
    if (sys->context == nullptr || sys->progress == nullptr)
        return false;
    sys->progress->setMessage(text);
    return sys->progress->isCanceled();
}

} // namespace voluna::detail
