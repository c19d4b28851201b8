// The linear e-oriented steps of the transient magnetics: backward Euler on
// M dx/dt + K x = b(t), (M / dt + K) x_k = M x_(k-1) / dt + b(t_k), from
// the static state K x_0 = b(0) (or from rest). K and M are assembled once;
// S = K + M / dt is formed once and factorised at the first step, so that a
// step costs one source update, one product with M and one substitution.
// The assembly's own right-hand side (magnets and other fixed loads) is
// kept and every step adds the driven sources at its time to it, and the
// impressed sources of the other domains, which the source update leaves
// out.
#include "fem3d_MagnetoDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Energy.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_matrix_equation.h"
#include "fem_CircuitList.h"

#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/transient_steps.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolvingMagnetoDynamicTransientLinear = "Solving matrix equation ...";
constexpr int kAssemblyKindMagnetoDynamicTransientLinear = 3;

bool edge_sources_present(const Fem3d_Mesh* mesh)
{
    const fem3d_EdgeList* edges = mesh->edges;
    return edges->source && vd::any_nonzero(edges->source, edges->count);
}

} // namespace

void fem3d_MagnetoDynamicTransient::e_oriented_equation_setup(Fem_Matrix* a, fem3d_DofList& dofs)
{
    fem3d_mesh->edges->reset_solution();
    fem3d_mesh->points->reset_solution();
    fem3d_mesh->points->reset_source();
    const int n = dofs.num_dofs;
    const int z = fem3d_sys->sys_option != 0 ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    std::printf(" dim=%d, size=%d\n", n, z);
    vd::size_two_sets(*a, n, z, fem3d_sys->sys_option == 0);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, a, dofs,
                                   kAssemblyKindMagnetoDynamicTransientLinear);
    // A chain's coupling (the magneto-mechanical one) assembles the field
    // as alone; a coupled system without it takes the chain's temperatures.
    equation.e_oriented_matrix_assembly(coupling);
}

// The static solve K x = b(0): the scalar-potential unknowns, which K does
// not hold, keep K's first diagonal and no coupling (they come out 0).
void fem3d_MagnetoDynamicTransient::e_oriented_solve_first_step_equation(Fem_Matrix* a,
                                                                         Fem_Matrix* s,
                                                                         fem3d_DofList& dofs)
{
    const int n = num_dofs;
    const int first_scalar = n - dofs.num_circuit - dofs.num_scalar;
    const int last_scalar = n - dofs.num_circuit;
    const auto scalar = [&](int r) { return r >= first_scalar && r < last_scalar; };
    vd::size_like(*a, *s);
    for (int r = 0; r < n; ++r) {
        s->diagonal[r] = scalar(r) ? a->diagonal[0] : a->diagonal[r];
        s->rhs[r] = a->rhs[r];
        for (int k = a->row_start[r]; k < a->row_start[r + 1]; ++k) {
            const int c = a->col_index[k];
            const bool apart = scalar(c) || scalar(r);
            s->terms[k] = apart ? (a->coo && c == r ? a->diagonal[0] : 0.0) : a->terms[k];
        }
    }
    if (stage(kSolvingMagnetoDynamicTransientLinear))
        return;
    solved(vd::solve_linear(fem3d_sys, s, solution));
    s->matrix_clear();
}

void fem3d_MagnetoDynamicTransient::e_oriented_solve_transient_equation(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    if (vd::distributes_transient_steps(*sys, *mesh, dofs, coupling != nullptr, false))
        return e_oriented_distributed_transient_equation(dofs);
    const int n = num_dofs;
    const int points = sys->num_time_steps;
    fem3d_Energy losses(sys, mesh, 7), energies(sys, mesh, 8);
    losses.elm_mtx_allocation();
    energies.elm_mtx_allocation();
    vd::OwnedMatrix a_owner, s_owner;
    Fem_Matrix& A = *a_owner.get();
    Fem_Matrix& S = *s_owner.get();
    e_oriented_equation_setup(&A, dofs);
    const std::vector<double> fixed(A.rhs, A.rhs + n);
    {
        fem3d_matrix_equation equation(sys, mesh, dofs, &A,
                                       kAssemblyKindMagnetoDynamicTransientLinear);
        equation.edge_element_rhs_update(0.0, nullptr);
        vd::add_impressed_sources(equation);
    }
    std::vector<double> x_prev(static_cast<std::size_t>(n), 0.0);
    theta = 1.0;
    std::fill(solution, solution + n, 0.0);
    first_record_ = sol;
    start_circuit_values();
    if ((vd::any_nonzero(A.rhs, n) || edge_sources_present(mesh)) && !voltage_driven) {
        if (initial_message(points))
            return close_records();
        std::printf(" solve_first_step_equation.\n");
        e_oriented_solve_first_step_equation(&A, &S, dofs);
        if (status_ != 0 || cancelled_)
            return close_records();
        e_oriented_solution_map();
        coupling_hook(dofs, false);
        if (status_ != 0)
            return close_records();
        std::copy(solution, solution + n, x_prev.begin());
        std::fill(solution, solution + n, 0.0);
    }
    if (points > 1)
        append_record();
    vd::size_like(A, S);
    vd::step_values(A, S, theta, sys->time_step);
    if (voltage_driven)
        sys->solver_method = 0;
    vd::RepeatedSolve factors(sys, &S);
    e_oriented_linear_steps(
        dofs, A, fixed, x_prev, S.rhs, energies,
        [&](const double* x, double* product) { vd::conductivity_product(A, x, product); },
        [&](const double*, double* x) { return factors.solve(x); });
    close_records();
}

// As e_oriented_solve_transient_equation, rank 0 holding only the
// right-hand sides: the fixed edges' lift (the assembly's whole right-hand
// side on these problems), the sources at each step's time and M x(n) come
// from the ranks' blocks; the step matrix is factorised once.
void fem3d_MagnetoDynamicTransient::e_oriented_distributed_transient_equation(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int n = num_dofs;
    const int points = sys->num_time_steps;
    fem3d_Energy energies(sys, mesh, 8);
    energies.elm_mtx_allocation();
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    const int z = sys->sys_option != 0 ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    std::printf(" dim=%d, size=%d\n", n, z);
    vd::OwnedMatrix a_owner; // the right-hand sides only: no pattern
    Fem_Matrix& A = *a_owner.get();
    A.initiation_COO(n, 0);
    std::vector<double> fixed(static_cast<std::size_t>(n), 0.0);
    std::unique_ptr<vd::DistributedTransientSteps> spread;
    {
        fem3d_matrix_equation equation(sys, mesh, dofs, &A,
                                       kAssemblyKindMagnetoDynamicTransientLinear);
        spread = std::make_unique<vd::DistributedTransientSteps>(sys, mesh, dofs, equation);
        spread->lift(fixed.data());
        std::copy(fixed.begin(), fixed.end(), A.rhs);
        equation.edge_element_rhs_update(0.0, nullptr);
        vd::add_impressed_sources(equation);
    }
    std::vector<double> x_prev(static_cast<std::size_t>(n), 0.0), rhs(x_prev);
    theta = 1.0;
    std::fill(solution, solution + n, 0.0);
    first_record_ = sol;
    start_circuit_values();
    // A voltage-driven run starts from rest, as rank 0's.
    if ((vd::any_nonzero(A.rhs, n) || edge_sources_present(mesh)) && !voltage_driven) {
        if (initial_message(points))
            return close_records();
        std::printf(" solve_first_step_equation.\n");
        if (stage(kSolvingMagnetoDynamicTransientLinear) ||
            !solved(spread->solve_static(A.rhs, solution)))
            return close_records();
        e_oriented_solution_map();
        std::copy(solution, solution + n, x_prev.begin());
        std::fill(solution, solution + n, 0.0);
    }
    if (points > 1)
        append_record();
    e_oriented_linear_steps(
        dofs, A, fixed, x_prev, rhs.data(), energies,
        [&](const double* x, double* product) { spread->conductivity_product(x, product); },
        [&](const double* b, double* x) {
            return spread->solve_step(theta, sys->time_step, b, x);
        });
    close_records();
}

void fem3d_MagnetoDynamicTransient::e_oriented_linear_steps(
    fem3d_DofList& dofs, Fem_Matrix& a, const std::vector<double>& fixed,
    std::vector<double>& x_prev, double* rhs, fem3d_Energy& energies,
    const std::function<void(const double* x, double* product)>& mass_product,
    const std::function<int(const double* rhs, double* x)>& solve_step)
{
    Fem3d_Sys* sys = fem3d_sys;
    const int n = num_dofs;
    const int points = sys->num_time_steps;
    const vd::StepTable table = vd::open_step_table(sys);
    write_table_head(table.get());
    std::printf(" Start time iteration.\n");
    fem3d_matrix_equation equation(sys, fem3d_mesh, dofs, &a,
                                   kAssemblyKindMagnetoDynamicTransientLinear);
    std::vector<double> w(x_prev.size());
    step_count = 0;
    double t = 0.0;
    for (int k = 1; k < points; ++k) {
        const auto step_start = std::chrono::steady_clock::now();
        // The record of step k; a cancel or a failure leaves it the tail.
        sol->set_id(k);
        time_step = sys->time_step;
        if (step_message(k, points))
            break;
        w = x_prev;
        mass_product(w.data(), x_prev.data());
        std::copy(fixed.begin(), fixed.end(), a.rhs);
        t += time_step;
        // The edge sources are the newest record's (unit) ones.
        equation.reset_solution_vectors();
        equation.edge_element_rhs_update(t, nullptr);
        vd::add_impressed_sources(equation);
        std::printf(" rhs0=%e, rhs=%e\n", n > 1 ? a.rhs[1] : 0.0,
                    n > 1 ? x_prev[1] / time_step : 0.0);
        for (int r = 0; r < n; ++r)
            rhs[r] = x_prev[static_cast<std::size_t>(r)] / time_step + theta * a.rhs[r];
        vd::print_first_nonzero("rhs", rhs, n, t);
        if (stage(kSolvingMagnetoDynamicTransientLinear) || !solved(solve_step(rhs, solution)))
            break;
        vd::print_first_nonzero("x_", solution, n, t);
        e_oriented_solution_map();
        coupling_hook(dofs, true);
        if (status_ != 0)
            break;
        write_table_row(table.get(), t);
        ++step_count;
        std::printf(" step = %d\n", step_count);
        energies.two_form_element_energy_integration(short{2}, 0.0, step_count, t - time_step);
        std::copy(solution, solution + n, x_prev.begin());
        end_step_record(t, k, points);
        std::printf(
            " time step %d: %.4f s\n", k,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - step_start).count());
    }
}
