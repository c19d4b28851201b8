// The transient piezoelectric analysis: K, M and the load amplitude F of
// the piezoelectric system assembled once, the static amplitude solution
// into record 0, then Newmark steps from rest on the effective matrix
// M + beta dt^2 K with the load sin(omega_e t) F (omega_e = 2 pi 20 kHz).
// The potential rows carry no mass: each step satisfies their constraint
// exactly (their rows of B are beta dt^2 K).
#include "fem3d_Piezo_tran.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"

#include "formulations/distributed/distributed_solves.h"
#include "formulations/mechanics/mechanical_frame.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/piezo_steps.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

// Passed to begin_piezo_run() together with kSolver, before any record or array is touched.
constexpr int kPiezoTransient = 23;
constexpr double kExcitation = 2.0 * std::numbers::pi * 20000.0; // rad/s
constexpr const char* kSolver = "Transient piezoelectric";

} // namespace

int fem3d_Piezo_tran::fem3d_piezo_tran(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    // status_ and cancelled_ are cleared here because solve_mechanical() only ever sets them: a
    // cancel raises cancelled_ and leaves status_ alone, a failed solve does the reverse. Without
    // the reset a second run would inherit the outcome of the first.
    status_ = 0;
    cancelled_ = false;
    time_step = sys->time_step;
    frequency = sys->frequency;
    std::printf(" Time step: %e\n", time_step);
    std::printf("\n Inititation for fem3d_piezo_tran, fem3d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    vd::begin_piezo_run(sys, mesh, kPiezoTransient, kSolver);
    sys->solution_list->allocate_labels(sys->parameters);
    sol = sys->solution_list->head;
    sol->set_id(0);
    // Record 0 gets its arrays before the solver runs, since the mesh's point and edge lists are
    // pointed at them and the static amplitude lands there.
    vd::allocate_mechanical_arrays(sol, mesh, true);
    scalar_potential_solver();
    // The run gave the points several unknowns each; this puts them back to one for whatever uses
    // the mesh next.
    vd::reset_point_dofs(mesh);
    return status_;
}

void fem3d_Piezo_tran::scalar_potential_solver()
{
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    scalar_potential_variable_management(dofs);
    std::printf("newton_raphson=%d\n", 0);
    const int n = dofs.num_dofs;
    // The vectors start at zero, and march() relies on that for its start from rest: it clears the
    // displacement itself but not the velocity or acceleration.
    std::vector<double> a(n), v(n), u(n);
    acceleration = a.data();
    velocity = v.data();
    displacement = u.data();
    solve_transient_equation(dofs);
    // The three members only borrow the local vectors, so they are cleared before those vectors go
    // out of scope.
    acceleration = velocity = displacement = nullptr;
    // The last step's field; a cancelled or failed run writes no more.
    if (!cancelled_ && status_ == 0)
        vd::write_piezo_vtk(fem3d_sys, fem3d_mesh, -1);
}

void fem3d_Piezo_tran::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_piezo_unknowns(fem3d_sys, fem3d_mesh, dofs);
}

void fem3d_Piezo_tran::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    vd::set_up_piezo(fem3d_sys, fem3d_mesh, matrix, dofs, true);
}

bool fem3d_Piezo_tran::solve_into(Fem_Matrix* B, double* x)
{
    return vd::solve_mechanical(fem3d_sys, B, x, status_, cancelled_);
}

void fem3d_Piezo_tran::next_record(int index)
{
    // The new record is linked behind the current one and becomes sol.
    // allocate_mechanical_arrays() then points the mesh at its fresh arrays, so the following
    // solution map fills this record and the earlier ones keep their values. march() has already
    // advanced time when it calls this, so the sine boundary values belong to the new step.
    auto* r = new fem3d_Solution;
    r->set_id(index);
    sol->next = r;
    sol = r;
    vd::allocate_mechanical_arrays(sol, fem3d_mesh, true);
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values_piezo_sine(fem3d_mesh, time);
}

void fem3d_Piezo_tran::solve_transient_equation(fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    // The count includes the diagonal, which is stored apart: 10 entries for 4 unknowns leave 6
    // off-diagonal terms.
    const int nz = dofs.non_zero_entries - n;
    num_dofs = num_transient_dofs = n;
    num_non_zeros = nz;
    const double dt = time_step;
    fem3d_SolutionList* list = fem3d_sys->solution_list;
    // Under mpirun every rank may assemble its own tetrahedra.
    if (n > 0 && vd::distributes_piezo(*fem3d_sys, *fem3d_mesh, dofs)) {
        spread_transient(dofs);
        // Every way out of this method sets the tail to sol, also after a cancel or a failed
        // solve, so the list ends at the last record that was really appended.
        list->tail = sol;
        return;
    }
    vd::OwnedMatrix A;
    scalar_potential_equation_setup(A.get(), dofs);
    const Fem_Matrix& a = *A.get();
    if (n == 0) {
        list->tail = sol;
        return;
    }
    // The static amplitude K u0 = F into record 0, solved on a copy B.
    vd::OwnedMatrix Bm;
    Fem_Matrix* B = Bm.get();
    B->initiation(n, nz);
    std::copy(a.row_start, a.row_start + n + 1, B->row_start);
    std::copy(a.col_index, a.col_index + nz, B->col_index);
    std::copy(a.diagonal, a.diagonal + n, B->diagonal);
    std::copy(a.terms, a.terms + nz, B->terms);
    std::copy(a.rhs, a.rhs + n, B->rhs);
    std::printf("need to solve a sationary field if matrix0->rhs !=0.\n");
    if (!solve_into(B, displacement)) {
        list->tail = sol;
        return;
    }
    scalar_potential_solution_map();
    // From here B is the effective matrix. The first value set of A is K and the second is M; A
    // itself stays unchanged because each step still needs K for the product and a.rhs for F. B is
    // written once, as dt and beta are constant over the march.
    for (int k = 0; k < n; ++k)
        B->diagonal[k] = a.diagonal2[k] + beta * dt * dt * a.diagonal[k];
    for (int m = 0; m < nz; ++m)
        B->terms[m] = a.terms2[m] + beta * dt * dt * a.terms[m];
    march(
        n, a.rhs, [&](const double* p, double* w) { A.get()->mat_vec(n, p, w); },
        [&](const double* rhs, double* x) {
            // The solver takes its right-hand side from the matrix, so each step's vector is
            // copied into B before the solve.
            std::copy(rhs, rhs + n, B->rhs);
            return solve_into(B, x);
        });
    list->tail = sol;
}

void fem3d_Piezo_tran::spread_transient(fem3d_DofList& dofs)
{
    const int n = dofs.num_dofs;
    const double dt = time_step;
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values_piezo(fem3d_mesh);
    vd::DistributedElasticSteps steps(fem3d_sys, fem3d_mesh, dofs);
    // The static amplitude K u0 = F into record 0, F the summed right-hand
    // side that the steps scale.
    std::vector<double> F(static_cast<std::size_t>(n), 0.0);
    std::printf("need to solve a sationary field if matrix0->rhs !=0.\n");
    // solve_static() fills F as well as the displacement, so march() may only start after this
    // call has succeeded. On an early return the caller still sets the list's tail.
    if (!vd::solve_mechanical(fem3d_sys, displacement, status_, cancelled_,
                              [&](double* x) { return steps.solve_static(x, F.data()); }))
        return;
    scalar_potential_solution_map();
    march(
        n, F.data(), [&](const double* p, double* w) { steps.stiffness_product(p, w); },
        [&](const double* rhs, double* x) {
            return vd::solve_mechanical(fem3d_sys, x, status_, cancelled_, [&](double* y) {
                // The ranks build the same effective matrix from the factor beta dt^2, so this
                // branch and the single-process one feed the same march().
                return steps.solve_step(beta * dt * dt, rhs, y);
            });
        });
}

void fem3d_Piezo_tran::march(int n, const double* F,
                             const std::function<void(const double*, double*)>& product,
                             const std::function<bool(const double*, double*)>& step_solve)
{
    const int N = fem3d_sys->num_time_steps;
    const double dt = time_step;
    std::printf("Start time iteration\n");
    // The static amplitude has already been mapped into record 0; the march itself starts from
    // zero displacement.
    std::fill(displacement, displacement + n, 0.0);
    std::vector<double> p(n), w(n), rhs(n), old_acceleration(n);
    time = 0.0;
    // Record 0 counts as one of the N, so N = 5 runs steps 1 to 4 and leaves records 0 to 4. With
    // N of 1 or less no step is taken.
    for (int step = 1; step < N; ++step) {
        time += dt;
        std::printf("time=%f\n", time);
        // Predictor: the part of the new displacement that is known before the solve. With dt =
        // 0.1, beta = 0.25, acceleration 4, velocity 2 and displacement 1 it is 0.01 + 0.2 + 1 =
        // 1.21.
        for (int k = 0; k < n; ++k)
            p[k] = dt * dt * (0.5 - beta) * acceleration[k] + dt * velocity[k] + displacement[k];
        product(p.data(), w.data());
        // The sine has a period of 50 microseconds: with dt = 12.5 microseconds, steps 1, 2 and 3
        // scale F by 1, 0 and -1.
        const double load = std::sin(kExcitation * time);
        std::printf(" time_step = %d", step);
        for (int k = 0; k < n; ++k)
            rhs[k] = load * F[k] - w[k];
        // The solve overwrites the acceleration in place, while the corrector below needs both the
        // old and the new one.
        std::copy(acceleration, acceleration + n, old_acceleration.begin());
        // Leaving here keeps displacement and velocity at the last completed step, and no record
        // is appended for the failed one.
        if (!step_solve(rhs.data(), acceleration))
            break;
        for (int k = 0; k < n; ++k) {
            // The displacement must be updated before the velocity, because it uses the old
            // velocity. Continuing the predictor's numbers with a new acceleration of 8, it
            // becomes 1 + 0.03 + 0.2 = 1.23, which is the predictor plus beta dt^2 times 8.
            displacement[k] +=
                dt * dt * (beta * acceleration[k] + (0.5 - beta) * old_acceleration[k]) +
                dt * velocity[k];
            velocity[k] += dt * (gamma * acceleration[k] + (1.0 - gamma) * old_acceleration[k]);
        }
        std::printf(" step = %d\n", step);
        next_record(step);
        scalar_potential_solution_map();
        vd::write_piezo_vtk(fem3d_sys, fem3d_mesh, step);
    }
}

void fem3d_Piezo_tran::scalar_potential_solution_map()
{
    vd::map_piezo_solution(fem3d_sys, fem3d_mesh, displacement);
}

void fem3d_Piezo_tran::solution_array_delete()
{
    // After a run sol is the last record of the chain, so this call concerns that record and not
    // the ones before it.
    if (sol)
        sol->solution_vector_delete();
}

void fem3d_Piezo_tran::load_primal_solution()
{
    vd::load_primal_file(fem3d_sys, fem3d_mesh, sol);
}

void fem3d_Piezo_tran::load_dual_solution()
{
    vd::load_dual_file(fem3d_sys, fem3d_mesh, sol);
}
