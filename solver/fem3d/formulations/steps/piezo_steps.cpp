// The shared steps of the piezoelectric formulations.
#include "formulations/steps/piezo_steps.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_RgstSolution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/mechanics/rigid_support.h"
#include "formulations/solve/linear_solve.h"

#include <cstdio>
#include <fstream>

namespace voluna::detail {

namespace {

constexpr short kElasticity = 8;
// The analysis a static solid without supports is refused in.
constexpr const char* kStaticAnalysis = "Piezoelectric solver";

} // namespace

// Both refusals come first, so a refused problem leaves the mesh's unknown counts as they were.
// The counts must be set before the arrays are allocated and the unknowns numbered.
void begin_piezo_run(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int type, const char* solver)
{
    refuse_other_problem_type(sys, type, solver);
    refuse_nonlinear_domains(mesh, solver);
    set_mechanical_dofs(mesh, kPiezoUnknowns);
}

// A record passed in wins over the list's head. A missing list and a list without a head both end
// in the exception.
fem3d_Solution* first_piezo_record(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_Solution* sol)
{
    if (sol == nullptr && sys->solution_list)
        sol = sys->solution_list->head;
    if (sol == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode,
                           "Piezoelectric solver: the system has no solution record");
    allocate_mechanical_arrays(sol, mesh, true);
    return sol;
}

void number_piezo_unknowns(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs)
{
    number_displacements(sys, mesh, dofs, false, true);
}

void set_up_piezo(Fem3d_Sys* sys, Fem3d_Mesh* mesh, Fem_Matrix* matrix, fem3d_DofList& dofs,
                  bool mass)
{
    const int n = dofs.num_dofs;
    // One entry per unknown is taken off the count, since the matrix gets n separately: 900
    // entries for 100 unknowns give nz = 800.
    const int nz = dofs.non_zero_entries - n;
    matrix->initiation(n, nz);
    if (mass) {
        matrix->initiation2(n, nz);
        matrix->initiation3(n, nz);
    }
    if (sys->bndcd_list)
        sys->bndcd_list->assign_dirichlet_values_piezo(mesh);
    fem3d_matrix_equation equation(sys, mesh, matrix, dofs, sys->formulation);
    equation.nodal_element_matrix_assembly_piezo();
    if (mass)
        equation.nodal_element_inertial_matrix_assembly_piezo();
}

namespace {

// A solved system's lines and map.
void report_piezo_solution(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* x, int n)
{
    for (int k = 0; k < n; ++k)
        std::printf("%d %e \n", k, x[k]);
    map_piezo_solution(sys, mesh, x);
}

} // namespace

PiezoSolve solve_piezo_system(Fem3d_Sys* sys, Fem3d_Mesh* mesh, OwnedMatrix& matrix, double* x,
                              int n)
{
    PiezoSolve outcome;
    const bool solved = solve_mechanical(sys, matrix.get(), x, outcome.status, outcome.cancelled);
    // Released before the solution is mapped, and also after a failed or cancelled solve, so
    // callers cannot use the matrix again.
    matrix.reset();
    if (solved)
        report_piezo_solution(sys, mesh, x, n);
    return outcome;
}

PiezoSolve solve_piezo_system(Fem3d_Sys* sys, Fem3d_Mesh* mesh,
                              const std::function<int(double*)>& solve, double* x, int n)
{
    PiezoSolve outcome;
    if (solve_mechanical(sys, x, outcome.status, outcome.cancelled, solve))
        report_piezo_solution(sys, mesh, x, n);
    return outcome;
}

// Chooses between one assembled matrix and the distributed solve; both end in the same mapping
// onto the points. The result is to be read from the points' nodal array, and the outcome tells
// whether it was written.
PiezoSolve solve_piezo(Fem3d_Sys* sys, Fem3d_Mesh* mesh, fem3d_DofList& dofs, bool harmonic,
                       double omega, double*& x)
{
    const int n = dofs.num_dofs;
    const bool spread = n > 0 && distributes_piezo(*sys, *mesh, dofs);
    OwnedMatrix matrix;
    if (spread) {
        // The distributed road does not pass through set_up_piezo, which enters the prescribed
        // values on the other road, so they are entered here.
        if (sys->bndcd_list)
            sys->bndcd_list->assign_dirichlet_values_piezo(mesh);
    } else {
        set_up_piezo(sys, mesh, matrix.get(), dofs, harmonic);
        // set_up_piezo fills the mass only when harmonic is set, so the folding must hang on the
        // same flag. With K = 5, M = 0.02 and omega = 10 an entry becomes 5 - 100 * 0.02 = 3.
        if (harmonic)
            fold_dynamic_stiffness(*matrix.get(), omega);
    }
    if (!harmonic)
        refuse_unheld_solid(mesh, kStaticAnalysis);
    // Owns the storage behind x until this function returns, by either road or by an exception; a
    // caller must not read x afterwards.
    OwnedVector unknowns(x, n);
    if (!spread)
        return solve_piezo_system(sys, mesh, matrix, x, n);
    return solve_piezo_system(
        sys, mesh, [&](double* y) { return solve_piezo_distributed(sys, mesh, dofs, y, omega); }, x,
        n);
}

void map_piezo_solution(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* x)
{
    std::ofstream primal = open_output_file(sys->primal_solution_name);
    fem3d_PointList& points = *mesh->points;
    const int stride = fem3d_Point::get_max_num_dof();
    const double L = mesh->scaling_factor;
    // Components with a negative number have no unknown and are skipped, so the value already in
    // the nodal array stays. With stride 4, point 5 keeps its second displacement at index 21 and
    // its potential at 23. For L = 0.001 a solved 2 is stored as 0.002 in the first and as 2 in
    // the second.
    for (const fem3d_Point* p = points.head; p; p = p->next)
        for (int k = 0; k < kPiezoUnknowns && k < p->n_dof; ++k)
            if (p->dof_no[k] >= 0)
                points.solution[stride * p->id + k] = x[p->dof_no[k]] * (k < 3 ? L : 1.0);
}

void write_piezo_vtk(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int index)
{
    fem3d_RgstSolution writer(sys->case_name(), -1);
    writer.sys = sys;
    writer.mesh = mesh;
    // The calls write one after another into the same open file, and VTK wants the mesh ahead of
    // the data that lies on it, so their order must stay.
    writer.open_field_file_vtk(index);
    writer.register_mesh_vtk();
    writer.register_mask_vtk();
    writer.register_mechanical_field_piezo_data_vtk(kElasticity, 1.0);
    writer.close_field_file();
}

} // namespace voluna::detail
