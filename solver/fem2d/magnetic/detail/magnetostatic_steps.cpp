/*
 * Progress helpers that tolerate a null system sit beside two routines that each hand the system
 * and mesh to a short-lived local object, one for VTK output and one for torque. Without both a
 * context and a progress object the helpers do nothing, so callers need no checks of their own.
 */
#include "magnetostatic_steps.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "ISolverProgress.h"
#include "fem2d_DomainList.h"
#include "fem2d_Force.h"
#include "fem2d_RgstSolution.h"

#include <memory>

namespace planix::magnetic {

bool edge_element(const Fem2d_Sys* sys)
{
    return sys && sys->inplane_e;
}

bool report(const Fem2d_Sys* sys, const char* message, int position, bool with_messages)
{
    if (!sys || !sys->context || !sys->progress)
        return false;
    // A quiet system leaves before the cancel query too; with_messages false polls it regardless
    // of the verbose flag.
    if (with_messages && !sys->verbose)
        return false;
    if (message)
        sys->progress->setMessage(message);
    // Position -1 leaves the bar where it stands and still reaches the cancel query.
    if (position >= 0 && !sys->moving_band)
        sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

void stage_message(const Fem2d_Sys* sys, const char* message)
{
    if (sys && sys->context && sys->progress)
        sys->progress->setMessage(message);
}

void write_result_vtk(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_RgstSolution result(sys->case_name(), 2);
    result.sys = sys;
    result.mesh = mesh;
    result.open_field_file_vtk(-1, false);
    result.register_mesh_vtk();
    result.register_scalar_potential_vtk(-1, 1.0);
    result.register_two_form_field_vtk(-1, 1.0);
    result.close_field_file();
}

double force_domain_torque(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution)
{
    int n = 0;
    int* ids = nullptr;
    mesh->domains->force_domain_ids(n, ids);
    // Owned before the early return, so the id array is released on both paths.
    const std::unique_ptr<int[]> owned(ids);
    if (n == 0)
        return 0.0;
    fem2d_Force force(sys, mesh);
    force.solution = solution;
    double axis[2] = {0.0, 0.0};
    force.set_axis(axis);
    force.set_torque();
    force.derivative_of_energy(n, owned.get());
    force.nodal_force_delete();
    return force.torque;
}

} // namespace planix::magnetic
