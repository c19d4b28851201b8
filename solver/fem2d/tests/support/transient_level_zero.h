// What the transient entry does before one of its members steps: the
// object pointed at the system and mesh with the system's time step, the
// solution list's labels built and its head record allocated as level 0.
// For tests that call a member of the class directly.
#pragma once

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <vector>

inline void prepare_level_zero(fem2d_MagnetoDynamicTransient& f, Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    f.system = sys;
    f.mesh = mesh;
    f.time_step = sys->time_step;
    sys->solution_list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    f.solution = sys->solution_list->first;
    f.solution->sample = 0;
    f.solution->solution_vector_allocation(mesh, 4, nullptr);
}
