// Transient plane elasticity by Newmark's average-acceleration scheme:
// (M + beta dt^2 K) a(n+1) = F(t(n+1)) - K up, up = u + dt v + dt^2 (1/2 -
// beta) a, then u and v updated from a(n) and a(n+1).
#include "fem2d_ElasticDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "circuits/detail/port_solve.h"
#include "detail/elastic_setup.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MapSolution.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_elastic.h"
#include "magnetic/detail/conductor_blocks.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Integrates plane elastic motion in time and leaves one solution record per time step, after a
// first record for the initial state. The entry method checks the problem, prepares the mesh and
// the first record, then hands over to a solver that numbers the unknowns and runs the time loop.
// The acceleration, velocity and displacement members are shared by the steps but borrow their
// storage from that solver, so they are valid just while it runs. Both system matrices stay
// constant over the loop, which is why nonlinear materials are refused.
constexpr int kElasticTransient = 17;

void solve(Fem2d_Sys* sys, Fem_Matrix* matrix, double* x)
{
    planix::formulations::stage_message(sys, "Solving matrix equation ...");
    planix::formulations::solve_real(sys, matrix, x, 0);
}

} // namespace

// Returns 0 after a full run, 1 for a wrong problem type and 2 for an unsupported formulation or a
// nonlinear material. The 1 comes before the mesh is prepared; the 2 comes after the first record
// has been allocated.
int fem2d_ElasticDynamicTransient::fem2d_elastic_transient(Fem2d_Sys* s, Fem2d_Mesh* m)
{
    sys = s;
    mesh = m;
    output_file = sys->solution_file;
    if (sys->problem_type != kElasticTransient) {
        std::printf("Transient elastic solver: problem definition incompatible\n");
        std::printf("fem2d_sys->problem_type = %d\n", sys->problem_type);
        return 1;
    }
    time_step = sys->time_step;
    frequency = sys->frequency;
    std::printf(" Time step: %e\n", time_step);
    std::printf("\n Inititation for ElastoDynamicTransient, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    planix_detail::prepare_elastic_mesh(sys, mesh);
    nonlinear = false;
    // One nonlinear domain is enough to set the flag. It is acted on later, in
    // scalar_potential_solver, once the unknowns are numbered.
    for (fem2d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        nonlinear = nonlinear || d->is_nonlinear();
    sys->solution_list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    // This call sets the solution pointer to the list's first record, so it has to precede the
    // sample assignment below.
    solution_array_allocation();
    solution->sample = 0;
    if (sys->formulation != 0 && sys->formulation != 2) {
        std::printf("Error: transient elastic solver: formulation %d is not solved\n",
                    sys->formulation);
        return 2;
    }
    return scalar_potential_solver();
}

int fem2d_ElasticDynamicTransient::scalar_potential_solver()
{
    sys->sys_option = 1; // symmetric storage
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    num_dofs = list.num_dofs();
    // The entry count includes the diagonal, which is stored apart: 10 entries for 4 unknowns
    // leave 6 off-diagonal terms.
    num_offdiag = list.non_zero_entries() - num_dofs;
    std::printf("newton_raphson=%d\n", nonlinear ? 1 : 0);
    if (nonlinear) {
        std::printf("Error: Do not support nonlinear elastic problems.\n");
        return 2;
    }
    const auto n = static_cast<std::size_t>(num_dofs);
    std::vector<double> a(n, 0.0), v(n, 0.0), u(n, 0.0);
    acceleration = a.data();
    velocity = v.data();
    displacement = u.data();
    // The vectors above own the storage. This guard is declared after them, so it is destroyed
    // first and clears the three borrowed pointers before the memory goes, also when the time loop
    // throws.
    struct Forget {
        fem2d_ElasticDynamicTransient* self;
        ~Forget() { self->acceleration = self->velocity = self->displacement = nullptr; }
    } forget{this};
    solve_transient_equation(list);
    return 0;
}

void fem2d_ElasticDynamicTransient::scalar_potential_variable_management(fem2d_DofList& list)
{
    planix_detail::elastic_variable_management(sys, mesh, list);
}

// Solves K u = F(0) for the starting displacement on a copy of K. The copy keeps the stiffness
// intact if the solver alters its matrix, since the time loop still needs K for its products and
// for the stepping matrix.
void fem2d_ElasticDynamicTransient::solve_first_step_equation(Fem_Matrix* stiffness,
                                                              Fem_Matrix* work)
{
    const int n = num_dofs, m = num_offdiag;
    work->initiation(n, m);
    // A compressed-row pattern has n + 1 row starts, the last one marking the end of the final
    // row.
    std::copy_n(stiffness->row_start, n + 1, work->row_start);
    std::copy_n(stiffness->col_index, m, work->col_index);
    std::copy_n(stiffness->diagonal, n, work->diagonal);
    std::copy_n(stiffness->terms, m, work->terms);
    std::copy_n(stiffness->rhs, n, work->rhs);
    solve(sys, work, displacement);
}

// Links a new record behind the current one, in both directions, and makes it current. It must run
// before the step's result is mapped and its sample set, or the previous record's sample would be
// overwritten.
void fem2d_ElasticDynamicTransient::append_record()
{
    auto* next = new fem2d_Solution();
    next->linked = solution;
    solution->next = next;
    solution = next;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    solution->num_components = 2;
}

void fem2d_ElasticDynamicTransient::solve_transient_equation(fem2d_DofList& list)
{
    std::printf(" start solve linear equation.\n");
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();

    // Under mpirun every rank may assemble its own triangles' K and M; K x
    // then goes through the ranks and M + beta dt^2 K is factorised once.
    // Else rank 0 assembles both into K (K in the first value set, M in
    // the second) and forms the stepping matrix A once, solved as an
    // extraction's ports are (MUMPS factorises it once; the iterative
    // solvers, which scale it in place, get its values back every step).
    const std::unique_ptr<planix::formulations::SpreadElastic> spread =
        planix::formulations::SpreadElastic::make(sys, mesh, list, true);
    const int n = num_dofs, m = num_offdiag;
    planix_detail::OwnedMatrix K, A;
    if (spread) {
        // In the distributed case K serves just as the load vector; the code below reads none of
        // its matrix terms.
        planix::magnetic::size_rhs_only(K.get(), list, sys);
    } else {
        K->initiation(n, m);
        K->initiation2(n, m);
    }
    fem2d_matrix_equation equation(sys, mesh, K.get(), &list, 3, true);
    if (!spread) {
        equation.nodal_element_matrix_assembly_mech(0);
        equation.nodal_element_mass_matrix_assembly_mech_diagonal();
    }
    // Drops whatever the assemblies left in the right-hand side, so that it holds the load at t =
    // 0 alone when it is tested below.
    std::fill_n(K->rhs, n, 0.0);
    equation.h_oriented_rhs_update(0.0);

    // Both constants enter the stepping matrix and the updates, so they must not change once that
    // matrix is formed. With these values the scheme is unconditionally stable for linear problems
    // and adds no numerical damping.
    beta = 0.25;
    gamma = 0.5;
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> up(size, 0.0), ku(size, 0.0), a_old(size, 0.0), rhs(size, 0.0);
    std::fill_n(acceleration, n, 0.0);
    std::fill_n(velocity, n, 0.0);
    std::fill_n(displacement, n, 0.0);

    std::printf("need to solve a sationary field if matrix0->rhs !=0.\n");
    // A load at t = 0 starts the motion from static equilibrium, which agrees with the zero
    // initial acceleration: M a = F(0) - K u = 0. Without a load the displacement stays zero.
    // Written as a negated equality, the test also counts NaN as a load.
    if (std::any_of(K->rhs, K->rhs + n, [](double f) { return !(f == 0.0); })) {
        if (spread) {
            planix::formulations::stage_message(sys, "Solving matrix equation ...");
            // The two factors weight M and K: 0 and 1 give the static system here, 1 and beta dt^2
            // give the stepping system in the loop.
            spread->solve_step(0.0, 1.0, K->rhs, displacement);
        } else {
            solve_first_step_equation(K.get(), A.get());
        }
    }
    scalar_potential_solution_map();
    solution->sample = 0;

    std::printf("Start time iteration\n");
    const double dt = time_step;
    std::unique_ptr<planix_circuits::PortSolve> solver;
    if (!spread) {
        // The static solve may have used A as its work copy, so it is emptied before it is sized
        // again.
        A->matrix_clear();
        A->initiation(n, m);
        std::copy_n(K->row_start, n + 1, A->row_start);
        std::copy_n(K->col_index, m, A->col_index);
        // With dt = 0.01 the factor beta dt^2 is 0.000025, so a mass entry of 2 and a stiffness
        // entry of 80000 give 4. The time step is baked in here and has to stay fixed through the
        // loop.
        for (int i = 0; i < n; ++i)
            A->diagonal[i] = K->diagonal2[i] + beta * dt * dt * K->diagonal[i];
        for (int k = 0; k < m; ++k)
            A->terms[k] = K->terms2[k] + beta * dt * dt * K->terms[k];
        solver = std::make_unique<planix_circuits::PortSolve>(sys, A.get(), false);
    }
    time = 0.0;
    const int steps = sys->num_time_steps;
    for (int j = 0; j < steps; ++j) {
        append_record();
        time += dt;
        std::printf("time=%f\n", time);
        std::fill_n(K->rhs, n, 0.0);
        std::fill(ku.begin(), ku.end(), 0.0);
        // Predictor from the old state alone. With u = 1, v = 2, a = 4 and dt = 0.1 it gives 1 +
        // 0.2 + 0.01 * 0.25 * 4 = 1.21.
        for (int i = 0; i < n; ++i)
            up[i] = displacement[i] + dt * velocity[i] + dt * dt * (0.5 - beta) * acceleration[i];
        if (spread)
            spread->stiffness_product(up.data(), ku.data());
        else
            K->mat_vec(n, up.data(), ku.data());
        equation.h_oriented_rhs_update(time);
        for (int i = 0; i < n; ++i)
            rhs[i] = K->rhs[i] - ku[i];
        // The solve overwrites the acceleration, while both updates below need the old and the new
        // values.
        std::copy_n(acceleration, n, a_old.begin());
        planix::formulations::stage_message(sys, "Solving matrix equation ...");
        if (spread) {
            spread->solve_step(1.0, beta * dt * dt, rhs.data(), acceleration);
        } else {
            solver->restore();
            std::copy(rhs.begin(), rhs.end(), A->rhs);
            solver->solve(acceleration);
        }
        // The displacement goes first because it needs the old velocity. Continuing the example
        // with a new acceleration of 8: u = 1 + 0.2 + 0.01 * (1 + 2) = 1.23 and v = 2 + 0.1 * (2 +
        // 4) = 2.6.
        for (int i = 0; i < n; ++i) {
            displacement[i] +=
                dt * velocity[i] + dt * dt * ((0.5 - beta) * a_old[i] + beta * acceleration[i]);
            velocity[i] += dt * ((1.0 - gamma) * a_old[i] + gamma * acceleration[i]);
        }
        std::printf(" step = %d\n", j + 1);
        scalar_potential_solution_map();
        solution->sample = j + 1;
    }
    // Closes the chain at the current record. With zero time steps that is still the first record,
    // so the list then holds the initial state alone.
    solution->next = nullptr;
    sys->solution_list->last = solution;
}

void fem2d_ElasticDynamicTransient::scalar_potential_solution_map()
{
    fem2d_MapSolution(sys, mesh).map_nodal_solution(displacement);
}

// Drops the records chained behind the first one before a new run appends its own, then sizes the
// first for two displacement components per point.
void fem2d_ElasticDynamicTransient::solution_array_allocation()
{
    solution = sys->solution_list->first;
    planix_detail::release_records_after(solution);
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    solution->num_components = 2;
}
