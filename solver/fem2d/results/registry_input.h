// The input check of the solution registry's writers.
#pragma once

#include "Fem2d_Mesh.h"
#include "detail/error_codes.h"
#include "yException2D.h"

class Fem2d_Sys;

namespace planix::results {

// Throws the missing-input error naming what unless there is a system and a
// mesh with points, edges and triangles.
inline void require_system_and_mesh(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh, const char* what)
{
    if (!sys || !mesh || !mesh->points || !mesh->edges || !mesh->triangles)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "%s: the registry has no system or mesh", what);
}

} // namespace planix::results
