/*
 * Walks the motions from the head and stops at the first that moves the mesh; a null or empty list
 * gives false.
 */
#include "motion/detail/moving_mesh.h"

#include "fem3d_Motion.h"

namespace voluna::detail {

bool moves_mesh(const fem3d_MotionList* motions)
{
    for (const fem3d_Motion* m = motions ? motions->head : nullptr; m != nullptr; m = m->next)
        if (m->steps > 0 || m->remesh() || m->slip_boundary())
            return true;
    return false;
}

} // namespace voluna::detail
