// Transient heat conduction: K and C assembled once, then backward Euler
// (K + C/dt) T(n+1) = F + C T(n) / dt with constant fixed temperatures,
// one record and one VTK file per step. C is the consistent mass of heat
// capacity times density, weighted by the radius about the axis of an
// axisymmetric problem as K is.
#include "fem2d_HeatConductionTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "circuits/detail/port_solve.h"
#include "detail/formulation_support.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_IterativeSettings.h"
#include "formulations/detail/dual_steps.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/sensitivity_steps.h"
#include "formulations/detail/spread_nodal.h"
#include "yException2D.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kTransientHeat = 12;
constexpr int kThermalConductivityHeatConductionTransient = 5; // material property id
constexpr int kTimeStepType = 12;
constexpr int kTimeStepCode = 1;

bool has_context(const Fem2d_Sys* sys)
{
    return sys->context && sys->progress;
}

void position(Fem2d_Sys* sys, int percent)
{
    if (has_context(sys))
        sys->progress->setPosition(percent);
}

} // namespace

int fem2d_HeatConductionTransient::fem2d_transient_heat(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    output_file = sys->solution_file;
    if (sys->problem_type != kTransientHeat) {
        std::printf(" Heat Transient solver: problem definition incompatible\n");
        return 1;
    }
    planix_detail::refuse_matching_pairs(*sys, "Heat Transient solver", "hct");
    planix::formulations::ensure_bndcd_list(sys);
    time_step = sys->time_step;
    initial_value = sys->initial_value;
    std::printf(" Time step: %e\n", time_step);
    sys->solution_list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    solution = sys->solution_list->first;
    planix_detail::release_records_after(solution);
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    position(sys, 10);
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver();
    // The dual pass maps into the record of the last step.
    const planix::formulations::KeptNodalValues primal(sys->formulation == 2 ? solution : nullptr);
    if (sys->formulation == 1 || sys->formulation == 2) {
        fem_switch_to_iterative(*sys);
        vector_potential_solver();
    }
    return 0;
}

void fem2d_HeatConductionTransient::scalar_potential_solver()
{
    position(sys, 20);
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    num_dofs = list.num_dofs();
    num_nonzeros = list.non_zero_entries() - num_dofs;
    position(sys, 80);
    scalar_potential_solve_equation(list, 0);
    position(sys, 100);
}

void fem2d_HeatConductionTransient::scalar_potential_variable_management(fem2d_DofList& list)
{
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    planix_detail::LocalBndcdList local;
    sys->bndcd_list->copy_dirichlet_to(local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void fem2d_HeatConductionTransient::scalar_potential_equation_setup(Fem_Matrix* matrix,
                                                                    fem2d_DofList& list, int)
{
    if (!matrix->row_start)
        matrix->initiation(num_dofs, num_nonzeros);
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 3, true);
    equation.nodal_element_matrix_assembly(0);
    equation.nodal_element_time_term_matrix_assembly(nullptr);
}

void fem2d_HeatConductionTransient::append_record()
{
    auto* next = new fem2d_Solution();
    next->linked = solution;
    solution->next = next;
    solution = next;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
}

void fem2d_HeatConductionTransient::scalar_potential_solve_equation(fem2d_DofList& list, int)
{
    if (!(time_step > 0.0))
        throw yException2D(kTimeStepType, kTimeStepCode,
                           "Heat Transient solver: time step must be positive (%e)", time_step);
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();

    // Under mpirun every rank may assemble its own triangles of K + C / dt,
    // factorised at the first step and substituted at the others; rank 0
    // keeps F and forms C T(n) through the ranks. Else A (K, F in the first
    // set; C in the second) and the stepping matrix B = K + C / dt, formed
    // once and solved as an extraction's ports are (MUMPS factorises it
    // once; the iterative solvers, which scale it in place, get its values
    // back every step); released on every way out, as are the vectors.
    const double dt = time_step;
    std::unique_ptr<planix::formulations::SpreadNodal> spread =
        planix::formulations::SpreadNodal::make_steps(sys, mesh, list, 1.0 / dt);
    planix_detail::OwnedMatrix A, B;
    const int n = num_dofs, m = num_nonzeros;
    std::vector<double> load(static_cast<std::size_t>(n), 0.0), previous(load), unknowns(load),
        source;
    x = unknowns.data();
    struct ForgetX {
        double*& x;
        ~ForgetX() { x = nullptr; }
    } forget{x};

    if (spread) {
        sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
        source = spread->load();
    } else {
        A->initiation(n, m);
        A->initiation2(n, m);
        A->initiation3(n, m);
        scalar_potential_equation_setup(A.get(), list, 0);
    }
    num_unknowns = list.num_dofs();
    std::fill(unknowns.begin(), unknowns.end(), initial_value);

    // Time 0: every free node at the initial value, fixed nodes at theirs.
    scalar_potential_solution_map();
    scalar_potential_energy_integration();
    solution->sample = 0;

    // The first step starts from the initial state itself.
    std::fill(previous.begin(), previous.end(), initial_value);
    std::fill(unknowns.begin(), unknowns.end(), 0.0);
    std::unique_ptr<planix_circuits::PortSolve> solver;
    if (!spread) {
        B->initiation(n, m);
        std::copy_n(A->row_start, n + 1, B->row_start);
        std::copy_n(A->col_index, m, B->col_index);
        for (int j = 0; j < n; ++j)
            B->diagonal[j] = A->diagonal[j] + A->diagonal2[j] / dt;
        for (int k = 0; k < m; ++k)
            B->terms[k] = A->terms[k] + A->terms2[k] / dt;
        solver = std::make_unique<planix_circuits::PortSolve>(sys, B.get(), false);
    }

    const int steps = sys->num_time_steps;
    for (int step = 1; step <= steps; ++step) {
        append_record();
        sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
        if (spread) {
            spread->time_term_product(previous.data(), load.data());
            std::vector<double>& rhs = previous; // taken by the product
            for (int j = 0; j < n; ++j)
                rhs[j] = source[j] + load[j] / dt;
            planix::formulations::stage_message(sys, "Solving matrix equation ...");
            spread->solve(rhs.data(), x);
        } else {
            A->mat2_vec(n, previous.data(), load.data());
            solver->restore();
            for (int j = 0; j < n; ++j)
                B->rhs[j] = A->rhs[j] + load[j] / dt;
            planix::formulations::stage_message(sys, "Solving matrix equation ...");
            solver->solve(x);
        }
        previous = unknowns;
        std::printf(" step = %d\n", step);
        scalar_potential_solution_map();
        {
            fem2d_RgstSolution vtk(sys->case_name(), -1);
            vtk.sys = sys;
            vtk.mesh = mesh;
            vtk.open_field_file_vtk(step, false);
            vtk.register_mesh_vtk();
            vtk.register_scalar_potential_vtk(-1, 1.0);
            vtk.register_mask_vtk();
            vtk.close_field_file();
        }
        scalar_potential_energy_integration();
        solution->sample = step;
    }
    solution->next = nullptr;
    sys->solution_list->last = solution;
}

void fem2d_HeatConductionTransient::scalar_potential_solution_map()
{
    fem2d_MapSolution(sys, mesh).map_nodal_solution(x);
}

void fem2d_HeatConductionTransient::scalar_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}

// The sensitivity and difference runs: the primal set-up assembles K and
// C (the matrix gets all three value sets first, as in the time stepping);
// only K, the first set, enters their solves.
planix::formulations::SolveSteps fem2d_HeatConductionTransient::primal_steps(fem2d_DofList& list)
{
    return {[this, &list](Fem_Matrix* matrix) {
                num_dofs = list.num_dofs();
                num_nonzeros = list.non_zero_entries() - num_dofs;
                matrix->initiation(num_dofs, num_nonzeros);
                matrix->initiation2(num_dofs, num_nonzeros);
                matrix->initiation3(num_dofs, num_nonzeros);
                scalar_potential_equation_setup(matrix, list, 0);
            },
            [this] { scalar_potential_solution_map(); }, true};
}

planix::formulations::SolveSteps fem2d_HeatConductionTransient::dual_steps(fem2d_DofList& list)
{
    return {[this, &list](Fem_Matrix* matrix) { vector_potential_equation_setup(matrix, list); },
            [this] { vector_potential_solution_map(); }};
}

void fem2d_HeatConductionTransient::scalar_potential_solve_sensitivity(fem2d_DofList& list)
{
    planix::formulations::solve_primal_sensitivity(sys, mesh, list, primal_steps(list), x,
                                                   num_unknowns);
}
void fem2d_HeatConductionTransient::scalar_potential_solve_difference(fem2d_DofList& list)
{
    planix::formulations::solve_shifted_difference(sys, mesh, list, primal_steps(list), x,
                                                   num_unknowns);
}
// The dual path is a steady solve: the heat-flux function of the
// electrostatic dual scheme, then the field files and the error estimate.
void fem2d_HeatConductionTransient::vector_potential_solver()
{
    {
        fem2d_DofList list(sys, mesh);
        vector_potential_variable_management(list);
        vector_potential_solve_equation(list);
    }
    vector_potential_energy_integration();
    planix::formulations::dual_flux_post_processing(sys, mesh, solution);
}

void fem2d_HeatConductionTransient::vector_potential_variable_management(fem2d_DofList& list)
{
    planix::formulations::dual_flux_dofs(sys, mesh, list);
}

void fem2d_HeatConductionTransient::vector_potential_equation_setup(Fem_Matrix* matrix,
                                                                    fem2d_DofList& list)
{
    // Formulation 1 of this problem type selects the heat capacity in the
    // matrix equation (the time term's material); the flux function of a
    // steady field needs the thermal conductivity.
    planix::formulations::dual_flux_setup(sys, mesh, matrix, list,
                                          kThermalConductivityHeatConductionTransient);
}

void fem2d_HeatConductionTransient::vector_potential_solve_equation(fem2d_DofList& list)
{
    planix::formulations::solve_and_map(sys, list, dual_steps(list), x, num_unknowns, nullptr);
}
void fem2d_HeatConductionTransient::vector_potential_solve_sensitivity(fem2d_DofList& list)
{
    planix::formulations::solve_dual_sensitivity(sys, mesh, list, dual_steps(list), x,
                                                 num_unknowns);
}
void fem2d_HeatConductionTransient::vector_potential_solve_difference(fem2d_DofList& list)
{
    planix::formulations::solve_shifted_difference(sys, mesh, list, dual_steps(list), x,
                                                   num_unknowns);
}
void fem2d_HeatConductionTransient::vector_potential_solution_map()
{
    planix::formulations::dump_dual_solution(sys, mesh, x);
}
void fem2d_HeatConductionTransient::vector_potential_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}

void fem2d_HeatConductionTransient::solution_array_allocation()
{
    solution = sys->solution_list->first;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
}

void fem2d_HeatConductionTransient::solution_array_delete()
{
    sys->solution_list->first->solution_vector_delete();
}

void fem2d_HeatConductionTransient::load_primal_solution()
{
    planix::formulations::load_primal_file(sys, mesh, result_file);
}

void fem2d_HeatConductionTransient::load_dual_solution()
{
    planix::formulations::load_dual_file(sys, mesh, result_file);
}
