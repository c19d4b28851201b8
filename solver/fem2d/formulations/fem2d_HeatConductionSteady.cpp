// Steady heat conduction: numbering, assembly through the nodal kernel,
// the linear solve, the map into the solution record and the energy.
#include "fem2d_HeatConductionSteady.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/local_bndcd_list.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "fem_MSolver.h"
#include "formulations/detail/dual_steps.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/sensitivity_steps.h"
#include "formulations/detail/spread_nodal.h"
#include "yException2D.h"

#include <cstring>

namespace {

constexpr int kSteadyHeat = 11;
constexpr int kThermalConductivity = 5; // material property id
constexpr int kIncompatibleType = 1;
constexpr int kIncompatibleCode = 1;

} // namespace

// Throws on another problem type and otherwise returns 0. The steps are ordered: the boundary list
// and the triangle domains are prepared before the record is taken and the formulations run.
int fem2d_HeatConductionSteady::fem2d_heatsteady(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    output_file = sys->solution_file;
    if (sys->problem_type != kSteadyHeat)
        throw yException2D(kIncompatibleType, kIncompatibleCode,
                           "Heat conduction solver: problem definition incompatible");
    // The numbering and set-up below use sys->bndcd_list without a null check, so this has to come
    // first.
    planix::formulations::ensure_bndcd_list(sys);
    mesh->triangles->triangle_domain_identification(mesh->domains, sys->problem_type);
    take_head_record();
    run_formulations();
    return 0;
}

// Outside a sweep the results go to the head of the solution list. Inside one, set_solution has
// already chosen the record, and taking the head would send every sweep point to the same place.
void fem2d_HeatConductionSteady::take_head_record()
{
    if (in_sweep_)
        return;
    solution = sys->solution_list->first;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
}

// Formulation 0 runs the primal solve, 1 the dual and 2 both, primal first.
void fem2d_HeatConductionSteady::run_formulations()
{
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver();
    // Built after the primal solve and alive until the function returns, so it spans the whole
    // dual solve. It gets a record only when both solves run, and null otherwise.
    const planix::formulations::KeptNodalValues primal(sys->formulation == 2 ? solution : nullptr);
    if (sys->formulation == 1 || sys->formulation == 2) {
        fem_switch_to_iterative(*sys); // the dual system is always solved iteratively
        vector_potential_solver();
    }
}

// Runs the full steady solve, then scans the nodal values for the largest. The search starts at
// 0.0, so nodal values 293, 350 and 310 give 350, and the result is never below zero.
double fem2d_HeatConductionSteady::fem2d_heatsteady_motorAPP(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    fem2d_heatsteady(s, m);
    double max = 0.0;
    const double* values = mesh->points->solution;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (values[p->id] > max)
            max = values[p->id];
    if (sys->progress) {
        char line[256] = {};
        std::snprintf(line, sizeof line, "Maximum temprature : %e K\n", max);
        sys->progress->logText(line);
    }
    std::printf("Maximum temprature : %e K\n", max);
    std::fflush(stdout);
    return max;
}

int fem2d_HeatConductionSteady::parametric_analysis(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    return sweep(s, m, [&] { return fem2d_heatsteady(s, m); });
}

// Shared by this class and the _ms variant, which differ only in the entry they pass.
int fem2d_HeatConductionSteady::sweep(Fem2d_Sys* s, Fem2d_Mesh* m,
                                      const std::function<int()>& entry)
{
    sys = s;
    mesh = m;
    return planix::formulations::run_parameter_sweep(
        sys, mesh, in_sweep_, [this](fem2d_Solution* p) { set_solution(p); },
        [&entry] {
            // The entry's return value is dropped and 0 reported, so only an exception from the
            // entry can signal a failure to the sweep.
            entry();
            return 0;
        });
}

// The numbering must be complete before the counts are read, and the solution mapped before the
// energy is integrated. num_nonzeros leaves out the diagonal, as the matrix allocation expects.
void fem2d_HeatConductionSteady::scalar_potential_solver()
{
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    num_dofs = list.num_dofs();
    num_nonzeros = list.non_zero_entries() - num_dofs;
    scalar_potential_solve_equation(list, 0);
    scalar_potential_energy_integration();
}

void fem2d_HeatConductionSteady::scalar_potential_variable_management(fem2d_DofList& list)
{
    // References live on the mesh's points, which outlast a single solve, so the marks of an
    // earlier run are cleared before new ones are set.
    mesh->points->clear_reference();
    mesh->points->assign_master_slave_reference(mesh->edges, sys->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    // The numbering works from a local list holding copies of just the fixed and the matching
    // conditions; the system's own list is left as the source.
    planix_detail::LocalBndcdList local;
    sys->bndcd_list->copy_dirichlet_to(local.list);
    sys->bndcd_list->copy_matching_to(local.list);
    list.nodal_element_dof_initiation(local.list);
    // The general build, not the heat variant: only it gives periodic and
    // anti-periodic slaves their master's unknown (the heat variant leaves
    // them fixed at 0, which cuts the pair).
    list.build_nodal_element_dof();
    // The entries are counted from the finished numbering, so this stays last; the matrix is sized
    // from the count.
    list.nodal_element_non_zero_entries();
}

// Sizes the matrix on each call, so a caller passes one that has not been initiated. The fixed
// temperatures are put on the points before the assembly, which runs with them in place.
void fem2d_HeatConductionSteady::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                                 fem2d_DofList& list,
                                                                 int by_centers)
{
    const int n = list.num_dofs();
    matrix->initiation(n, list.non_zero_entries() - n);
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, sys->formulation, true);
    equation.nodal_element_matrix_assembly(by_centers);
}

void fem2d_HeatConductionSteady::scalar_potential_solve_equation(fem2d_DofList& list,
                                                                 int by_centers)
{
    // Under mpirun every rank may assemble its own triangles' stiffness.
    if (by_centers == 0 && planix::formulations::spread_solve_and_map(
                               sys, mesh, list, [this] { scalar_potential_solution_map(); }, x,
                               num_unknowns, "Solving matrix equation ..."))
        return;
    planix::formulations::solve_and_map(sys, list,
                                        {[this, &list, by_centers](Fem_Matrix* matrix) {
                                             scalar_potential_equation_setup(matrix, list,
                                                                             by_centers);
                                         },
                                         [this] { scalar_potential_solution_map(); }},
                                        x, num_unknowns, "Solving matrix equation ...");
}

// The callback takes no argument: the unknowns arrive through the member x, so this is meaningful
// only while a solve step has x set.
void fem2d_HeatConductionSteady::scalar_potential_solution_map()
{
    fem2d_MapSolution(sys, mesh).map_nodal_solution(x);
}

void fem2d_HeatConductionSteady::scalar_potential_energy_integration()
{
    // The constructor does the integration; the object is not used afterwards. The third argument
    // is 0 here and 1 for the dual energy.
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}

// The callbacks hold the list by reference, so the returned steps must not outlive it. The closing
// true marks a purely nodal assembly, which the spread road may take over; dual_steps leaves it
// out.
planix::formulations::SolveSteps fem2d_HeatConductionSteady::primal_steps(fem2d_DofList& list)
{
    return {[this, &list](Fem_Matrix* matrix) { scalar_potential_equation_setup(matrix, list, 0); },
            [this] { scalar_potential_solution_map(); }, true};
}

planix::formulations::SolveSteps fem2d_HeatConductionSteady::dual_steps(fem2d_DofList& list)
{
    return {[this, &list](Fem_Matrix* matrix) { vector_potential_equation_setup(matrix, list); },
            [this] { vector_potential_solution_map(); }};
}

// Reuses the set-up and map of the ordinary solve, so a change to either also reaches the
// sensitivity and difference runs.
void fem2d_HeatConductionSteady::scalar_potential_solve_sensitivity(fem2d_DofList& list)
{
    planix::formulations::solve_primal_sensitivity(sys, mesh, list, primal_steps(list), x,
                                                   num_unknowns);
}

void fem2d_HeatConductionSteady::scalar_potential_solve_difference(fem2d_DofList& list)
{
    planix::formulations::solve_shifted_difference(sys, mesh, list, primal_steps(list), x,
                                                   num_unknowns);
}

// The dual path: the heat-flux function of the electrostatic dual scheme,
// the fixed temperatures as terminals, thermal conductivity as the material.
void fem2d_HeatConductionSteady::vector_potential_solver()
{
    {
        // The inner block ends the numbering's life before the energy and post-processing steps,
        // which do not need it.
        fem2d_DofList list(sys, mesh);
        vector_potential_variable_management(list);
        vector_potential_solve_equation(list);
    }
    vector_potential_energy_integration();
    // Raised by the _ms variant before it runs the formulations.
    if (dual_post_processing_)
        planix::formulations::dual_flux_post_processing(sys, mesh, solution);
}

void fem2d_HeatConductionSteady::vector_potential_variable_management(fem2d_DofList& list)
{
    planix::formulations::dual_flux_dofs(sys, mesh, list);
}

void fem2d_HeatConductionSteady::vector_potential_equation_setup(Fem_Matrix* matrix,
                                                                 fem2d_DofList& list)
{
    // The flux function's material is the thermal conductivity.
    planix::formulations::dual_flux_setup(sys, mesh, matrix, list, kThermalConductivity);
}

// Unlike the primal solve, this goes straight to the ordinary road without trying the spread one.
void fem2d_HeatConductionSteady::vector_potential_solve_equation(fem2d_DofList& list)
{
    planix::formulations::solve_and_map(sys, list, dual_steps(list), x, num_unknowns,
                                        "Solving matrix equation ...");
}
void fem2d_HeatConductionSteady::vector_potential_solve_sensitivity(fem2d_DofList& list)
{
    planix::formulations::solve_dual_sensitivity(sys, mesh, list, dual_steps(list), x,
                                                 num_unknowns);
}
void fem2d_HeatConductionSteady::vector_potential_solve_difference(fem2d_DofList& list)
{
    planix::formulations::solve_shifted_difference(sys, mesh, list, dual_steps(list), x,
                                                   num_unknowns);
}
void fem2d_HeatConductionSteady::vector_potential_solution_map()
{
    planix::formulations::dump_dual_solution(sys, mesh, x);
}
void fem2d_HeatConductionSteady::vector_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}

// Takes the head record unconditionally, whereas take_head_record leaves a sweep's record alone.
void fem2d_HeatConductionSteady::solution_array_allocation()
{
    solution = sys->solution_list->first;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
}

// Releases the vectors of the head record, which during a sweep need not be the one solution
// points to.
void fem2d_HeatConductionSteady::solution_array_delete()
{
    sys->solution_list->first->solution_vector_delete();
}

void fem2d_HeatConductionSteady::load_primal_solution()
{
    planix::formulations::load_primal_file(sys, mesh, result_file);
}

void fem2d_HeatConductionSteady::load_dual_solution()
{
    planix::formulations::load_dual_file(sys, mesh, result_file);
}
