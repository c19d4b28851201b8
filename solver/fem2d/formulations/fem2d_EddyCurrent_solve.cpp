// The two solves of the eddy-current formulation. Both assemble the real
// part into the first value set and the unscaled time term into the second,
// multiply the second by omega and solve one complex system; under mpirun
// the e-oriented one may have every rank assemble its own triangles
// (magnetic/detail/distributed_harmonic.h).
#include "fem2d_EddyCurrent.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Energy.h"
#include "fem2d_ErrorEstimation.h"
#include "fem2d_Force.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionSources.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "driver/detail/coupled_losses.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_harmonic.h"

#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr double kTwoPiEddyCurrentSolve = 6.283185307179586;

// The steady solve's density is that of a unit terminal current: the
// h-oriented solve takes the first Current source's value at t = 0.
void take_source_current(Fem2d_Sys* sys, fem2d_Solution* solution)
{
    solution->scale_edge_solution(update_current_source_time(sys->source_list, 0.0));
}

std::unique_ptr<std::complex<double>[]> complex_zeros(int n) {
    return std::unique_ptr<std::complex<double>[]>(new std::complex<double>[n > 0 ? n : 1]());
}

} // namespace

void fem2d_EddyCurrent::e_oriented_variable_management(fem2d_DofList& list)
{
    planix_detail::edge_potential_dofs(sys, mesh, list);
}

void fem2d_EddyCurrent::e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    // The cleared nodal array is where the kernels read the fixed values of
    // Dirichlet points: write them back, or every Dirichlet A enters as 0.
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    const int n = list.num_dofs();
    const int t = list.non_zero_entries();
    int stored = t;
    if (sys->sys_option != 0) {
        stored = t - n;
        matrix->initiation(n, stored);
        matrix->initiation2(n, stored);
    } else {
        matrix->initiation_COO(n, t);
        matrix->initiation2_COO(n, t);
        matrix->symmetric = false;
    }
    std::printf(" dim=%d, size=%d\n", n, stored);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 3, true);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
    if (sys->lorentz_motion)
        equation.lorenz_matrix_assembly();
    equation.eddy_current_time_term_matrix_assembly();
}

void fem2d_EddyCurrent::e_oriented_solver()
{
    if (planix::formulations::checkpoint(sys, "Matrix equation setup ...", 5))
        return;
    sys->sys_option = 0; // coordinate storage with the full pattern
    fem2d_DofList list(sys, mesh);
    e_oriented_variable_management(list);
    planix_detail::OwnedMatrix held;
    Fem_Matrix* matrix = held.get();
    const double omega = kTwoPiEddyCurrentSolve * frequency;
    const int n = list.num_dofs();
    // Under mpirun every rank may assemble its own triangles instead.
    std::unique_ptr<planix::magnetic::DistributedHarmonic> spread;
    if (planix::magnetic::DistributedHarmonic::applies(*sys, *mesh, list)) {
        spread =
            std::make_unique<planix::magnetic::DistributedHarmonic>(sys, mesh, list, sys->verbose);
    } else {
        e_oriented_equation_setup(matrix, list);
        if (sys->sys_option != 0)
            for (int i = 0; i < n; ++i)
                matrix->diagonal2[i] *= omega;
        for (int k = 0; k < matrix->size; ++k)
            matrix->terms2[k] *= omega;
    }
    num_dofs = n;
    auto unknowns = complex_zeros(n);
    x = unknowns.get();
    struct Forget {
        std::complex<double>*& x;
        ~Forget() { x = nullptr; }
    } forget{x};
    fem_MSolver solver;
    if (sys->lorentz_motion) {
        // The velocity term makes the system unsymmetric: single-precision
        // complex MUMPS whatever the solver settings.
        if (spread)
            spread->solve(omega, x);
        else
            solver.Mumpsolver_Complex(matrix, x, 0, nullptr);
    } else {
        if (planix::formulations::checkpoint(sys, "Solving matrix equation ...", 10))
            return;
        if (spread)
            spread->solve(omega, x);
        else
            solver.solver(matrix, nullptr, x, sys->use_direct_solver, sys->solver_method,
                          sys->progress, sys->tolerance, sys->max_iterations, sys->krylov_dimension,
                          0, false);
        if (n > 0) {
            std::cout << '(' << x[n - 1].real() << ',' << x[n - 1].imag() << ')';
            std::cout.flush();
        }
        if (planix::formulations::checkpoint(sys, nullptr, 90))
            return;
    }
    held.clear();
    spread.reset();

    solution->num_dofs = num_dofs;
    fem2d_MapSolution map(sys, mesh);
    map.map_scalar_potential_complex(x);
    if (sys->circuit_list)
        map.map_circuit_solution_complex(x);
    unknowns.reset();
    x = nullptr;

    planix::formulations::stage_message(sys, "Post processing and registering solution ...");
    fem2d_Force force(sys, mesh, 0.0);
    force.solution = solution; // the torque differentiates the field just mapped
    double axis[2] = {0.0, 0.0};
    force.set_axis(axis);
    force.set_torque();
    force.open_torque_file();
    std::vector<int> ids;
    if (mesh->domains)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            if (d->force_computation())
                ids.push_back(d->id);
    fem2d_ErrorEstimation one_form(sys->case_name(), 7, 2);
    fem2d_ErrorEstimation two_form(sys->case_name(), 8, 2);
    one_form.open_error_file();
    two_form.open_error_file();
    struct CloseBoth {
        fem2d_ErrorEstimation& a;
        fem2d_ErrorEstimation& b;
        fem2d_Force& f;
        ~CloseBoth()
        {
            a.close_error_file();
            b.close_error_file();
            f.close_torque_file();
        }
    } close_both{one_form, two_form, force};
    {
        fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
        if (!ids.empty())
            force.derivative_of_energy(static_cast<int>(ids.size()), ids.data());
        torque = ids.empty() ? 0.0 : force.torque;
        force.write_torque_overtime(0.0);
        force.nodal_force_delete();
    }
    if (sys->coupled)
        planix_detail::store_ohmic_loss(sys, mesh, solution);
}

void fem2d_EddyCurrent::e_oriented_solution_map(double)
{
    planix_detail::dump_edge_solution(sys, mesh, result_file, x, "Eddy Current solver");
}

void fem2d_EddyCurrent::e_oriented_energy_integration()
{
    fem2d_Energy energy(sys, mesh, 1, 0.0, false, nullptr);
}

void fem2d_EddyCurrent::h_oriented_variable_management(fem2d_DofList& list)
{
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, sys->bndcd_list);
    planix_detail::LocalBndcdList local;
    sys->bndcd_list->copy_dirichlet_to(local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void fem2d_EddyCurrent::h_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    const int n = list.num_dofs();
    const int m = list.non_zero_entries() - n;
    matrix->initiation(n, m);
    matrix->initiation2(n, m);
    // The steady solve leaves the current density for unit terminal current;
    // the conductor term of the assembly reads it, so it takes the source
    // current first (scaled afterwards it would drive every run with 1 A).
    if (dc_presolve)
        take_source_current(sys, solution);
    fem2d_matrix_equation equation(sys, mesh, matrix, &list, 3, true);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
    equation.nodal_element_time_term_matrix_assembly(nullptr);
    if (dc_presolve)
        equation.h_oriented_rhs_update(-1.0);
}

void fem2d_EddyCurrent::h_oriented_solver()
{
    const auto storage = sys->sys_option;
    sys->sys_option = 1; // the h-oriented form stores symmetrically
    struct Restore {
        Fem2d_Sys* s;
        decltype(Fem2d_Sys::sys_option) v;
        ~Restore() { s->sys_option = v; }
    } restore{sys, storage};
    fem2d_DofList list(sys, mesh);
    h_oriented_variable_management(list);
    planix_detail::OwnedMatrix held;
    Fem_Matrix* matrix = held.get();
    const double omega = kTwoPiEddyCurrentSolve * frequency;
    const int n = list.num_dofs();
    // Under mpirun every rank may assemble its own triangles instead; rank
    // 0 then loads a Current source's current.
    std::unique_ptr<planix::magnetic::DistributedHarmonic> spread;
    if (planix::magnetic::DistributedHarmonic::applies_field(*sys, *mesh, list)) {
        if (dc_presolve)
            take_source_current(sys, solution);
        spread = std::make_unique<planix::magnetic::DistributedHarmonic>(
            sys, mesh, list, sys->verbose, planix::magnetic::StepForm::magnetic_field, dc_presolve);
    } else {
        h_oriented_equation_setup(matrix, list);
        for (int i = 0; i < n; ++i) {
            matrix->diagonal2[i] *= omega;
            matrix->rhs2[i] *= omega;
        }
        for (int k = 0; k < matrix->size; ++k)
            matrix->terms2[k] *= omega;
    }
    num_dofs = n;
    auto unknowns = complex_zeros(n);
    x = unknowns.get();
    struct Forget {
        std::complex<double>*& x;
        ~Forget() { x = nullptr; }
    } forget{x};
    fem_MSolver solver;
    if (sys->lorentz_motion) {
        if (spread)
            spread->solve(omega, x);
        else
            solver.Mumpsolver_Complex(matrix, x, 0, nullptr);
    } else {
        if (planix::formulations::checkpoint(sys, "Solving matrix equation ...", 10))
            return;
        if (spread)
            spread->solve(omega, x);
        else
            solver.solver(matrix, nullptr, x, sys->use_direct_solver, sys->solver_method,
                          sys->progress, sys->tolerance, sys->max_iterations, sys->krylov_dimension,
                          0, true);
        if (planix::formulations::checkpoint(sys, nullptr, 90))
            return;
    }
    held.clear();
    spread.reset();
    h_oriented_solution_map();
    h_oriented_energy_integration();
    fem2d_Force force(sys, mesh, 0.0);
    force.derivative_of_coenergy(short{2});
}

void fem2d_EddyCurrent::h_oriented_solution_map()
{
    solution->num_dofs = num_dofs;
    fem2d_MapSolution map(sys, mesh);
    map.map_nodal_solution_complex(x);
    map.map_scalar_potential_complex(x);
}

void fem2d_EddyCurrent::h_oriented_energy_integration()
{
    // The nodal unknown is H itself: the scalar-potential form of the
    // steady solve's problem type would integrate its gradient.
    fem2d_Energy energy(sys, mesh);
    energy.field_strength_energy_integration(nullptr);
}
