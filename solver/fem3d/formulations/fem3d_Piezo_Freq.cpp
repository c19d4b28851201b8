// The time-harmonic piezoelectric run entry and solve: the piezoelectric
// blocks and the mass, -omega^2 M folded into the first set, one real
// solve, the map and <case>.vtk.
#include "fem3d_Piezo_Freq.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/steps/piezo_steps.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <numbers>

namespace {

namespace vd = voluna::detail;

constexpr int kPiezoHarmonic = 24;
constexpr const char* kHarmonicSolver = "Harmonic piezoelectric";

} // namespace

// Runs the whole analysis and returns its status. Status and cancel flag are cleared first so that
// the object can be run again, and the record is allocated before the solve. The point unknowns
// are reset afterwards even when the solve failed or was cancelled.
int fem3d_Piezo_Freq::fem3d_piezo_freq(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    status_ = 0;
    cancelled_ = false;
    vd::begin_piezo_run(sys, mesh, kPiezoHarmonic, kHarmonicSolver);
    // A coupled run is solved at twice the system's frequency: 50 Hz becomes 100 Hz here and in
    // the omega built from it.
    frequency = sys->is_coupled ? 2.0 * sys->frequency : sys->frequency;
    solution_array_allocation();
    scalar_potential_solver();
    vd::reset_point_dofs(mesh);
    return status_;
}

void fem3d_Piezo_Freq::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    // The unknowns must be numbered before this call, which reads their count from the list; the
    // file is written only after a completed solve.
    scalar_potential_solve_equation(dofs, 0);
    if (!cancelled_ && status_ == 0)
        vd::write_piezo_vtk(fem3d_sys, fem3d_mesh, -1);
}

void fem3d_Piezo_Freq::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_piezo_unknowns(fem3d_sys, fem3d_mesh, dofs);
}

void fem3d_Piezo_Freq::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    vd::set_up_piezo(fem3d_sys, fem3d_mesh, matrix, dofs, true);
}

void fem3d_Piezo_Freq::scalar_potential_solve_equation(fem3d_DofList& dofs, int)
{
    num_dofs = dofs.num_dofs;
    // Passes the angular frequency, so 50 Hz enters as about 314.16 rad/s.
    const vd::PiezoSolve solved = vd::solve_piezo(fem3d_sys, fem3d_mesh, dofs, true,
                                                  2.0 * std::numbers::pi * frequency, solution);
    status_ = solved.status;
    cancelled_ = solved.cancelled;
}

void fem3d_Piezo_Freq::scalar_potential_solution_map()
{
    vd::map_piezo_solution(fem3d_sys, fem3d_mesh, solution);
}

void fem3d_Piezo_Freq::solution_array_allocation()
{
    // The present record is handed in and replaced by the one returned.
    sol = vd::first_piezo_record(fem3d_sys, fem3d_mesh, sol);
}

void fem3d_Piezo_Freq::solution_array_delete()
{
    // Frees the record's solution vector only; the record itself and the pointer remain.
    if (sol)
        sol->solution_vector_delete();
}

void fem3d_Piezo_Freq::load_primal_solution()
{
    vd::load_primal_file(fem3d_sys, fem3d_mesh, sol);
}

void fem3d_Piezo_Freq::load_dual_solution()
{
    vd::load_dual_file(fem3d_sys, fem3d_mesh, sol);
}
