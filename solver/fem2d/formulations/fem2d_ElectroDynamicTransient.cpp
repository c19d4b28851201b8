// Time-domain electro-quasistatics by backward Euler:
// (K + C/dt) u_new = f_K + (C u_old + f_C)/dt, K the conduction and C the
// permittivity matrix on one pattern, f_C built from the increments of the
// fixed potentials. Non-zero boundary values at the start time count as
// switched on at that instant: the first step then solves C u = f_C, the
// purely capacitive distribution, before the conduction steps.
#include "fem2d_ElectroDynamic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Energy.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_nodal.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace steps = planix::formulations;

constexpr int kIncompatibleTypeElectroDynamicTransient = 4;
constexpr int kIncompatibleCodeElectroDynamicTransient = 4;

// This one choice sets the storage for the whole run. Symmetric storage keeps the diagonal apart
// from the off-diagonal terms; the other form is a coordinate list with the diagonal among its
// terms. Allocation, products, the step matrix and the solver call must all follow the same
// choice.
bool symmetric_storage(const Fem2d_Sys* sys)
{
    return sys->sys_option != 0;
}

// The first value set takes K and its loads, the second C and the terms from the fixed potentials'
// increments. The meaning of size depends on the storage: off-diagonal terms only when symmetric,
// all entries otherwise.
void initiate_both_sets(Fem_Matrix& m, int n, int size, bool symmetric)
{
    if (symmetric) {
        m.initiation(n, size);
        m.initiation2(n, size);
    } else {
        m.initiation_COO(n, size);
        m.initiation2_COO(n, size);
    }
}

// A matrix on the pattern of `from` (row starts, columns, rows) with zero
// values and right-hand side.
void copy_pattern(Fem_Matrix& to, const Fem_Matrix& from, bool symmetric)
{
    const int n = from.dim;
    const int size = from.size;
    if (symmetric) {
        to.initiation(n, size);
    } else {
        to.initiation_COO(n, size);
        to.symmetric = false;
        // Coordinate storage also needs the row of each entry; the symmetric form gets by with row
        // starts and columns.
        std::copy(from.row_index, from.row_index + size, to.row_index);
    }
    // There are n + 1 row starts, the last one closing the final row.
    std::copy(from.row_start, from.row_start + n + 1, to.row_start);
    std::copy(from.col_index, from.col_index + size, to.col_index);
}

} // namespace

int fem2d_ElectroDynamicTransient::fem2d_electrodynamic_transient(Fem2d_Sys* sys_,
                                                                  Fem2d_Mesh* mesh_)
{
    sys = sys_;
    mesh = mesh_;
    output_file = sys->result_stream;
    if (sys->problem_type != 6) {
        std::printf("Electro Dynamic Transient solver: problem definition incompatible\n");
        std::printf("fem2d_sys->problem_type = %d\n", sys->problem_type);
        if (sys->logger)
            sys->logger->log("Electro Dynamic Transient solver: problem definition incompatible");
        throw yException2D(kIncompatibleTypeElectroDynamicTransient,
                           kIncompatibleCodeElectroDynamicTransient,
                           "Electro Dynamic Transient solver: problem definition incompatible");
    }
    planix_detail::refuse_matching_pairs(*sys, "Electro Dynamic Transient solver", "qest");
    // This value holds for the whole run only if sys has no time_points; otherwise each step
    // replaces it with the distance between its two points.
    time_step = sys->time_step;
    std::printf(" Time step: %e\n", time_step);
    std::printf("\n Inititation for ElectroDynamicTransient, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    solution = planix_detail::head_solution(sys);
    sys->solution_list->allocate_labels(sys->parameters);
    // The head record becomes sample 0 and holds the state at the start time. The time loop
    // appends samples 1, 2 and so on behind it.
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    // Any other formulation returns 0 with the start record allocated and no step solved.
    if (sys->formulation == 0)
        scalar_potential_solver();
    return 0;
}

void fem2d_ElectroDynamicTransient::scalar_potential_solver()
{
    fem2d_DofList list(sys, mesh);
    scalar_potential_variable_management(list);
    // The struct holds a reference to the member x, not a copy of the pointer, because x is
    // allocated only later, inside the solve. Its destructor therefore frees the final array on a
    // normal end, a cancel or an exception.
    struct FreeUnknowns {
        double*& x;
        ~FreeUnknowns()
        {
            delete[] x;
            x = nullptr;
        }
    } free_unknowns{x};
    const bool completed = scalar_potential_solve_transient_equation(list);
    // A false result means the host cancelled the run, and the energies are then left out.
    if (completed)
        scalar_potential_energy_integration();
}

void fem2d_ElectroDynamicTransient::scalar_potential_variable_management(fem2d_DofList& list)
{
    planix_detail::nodal_potential_dofs(sys, mesh, list, true);
}

bool fem2d_ElectroDynamicTransient::scalar_potential_solve_transient_equation(fem2d_DofList& list)
{
    const int steps = sys->num_time_steps;
    sys->current_time = sys->time_points ? sys->time_points[0] : 0.0;
    fem2d_BndcdList& bc = *sys->bndcd_list;
    // The boundary values must be brought to the current time before they are written to the
    // nodes. The same pair of calls is repeated in each step on a fixed mesh.
    bc.update_transient_values(sys->current_time);
    bc.assign_dirichlet_values(*mesh->points, *mesh->edges);
    std::printf(" start solve elctrodynamic transient salar potential equation.\n");

    const bool symmetric = symmetric_storage(sys);
    const int n = list.num_dofs();
    num_dofs = n;
    // With 5 unknowns and 12 entries, symmetric storage gives 7 terms beside the diagonal, while
    // the coordinate list keeps all 12.
    matrix_size = symmetric ? list.non_zero_entries() - n : list.non_zero_entries();
    const int m = matrix_size;
    std::printf("dim = %d, size = %d\n", n, m);

    planix_detail::OwnedMatrix held_m;
    Fem_Matrix* M = held_m.get();
    // u_old carries the solution from step to step and also serves as the buffer for C times that
    // solution. u_prev keeps the untouched copy that the product reads.
    std::vector<double> u_old(static_cast<std::size_t>(n), 0.0);
    std::vector<double> u_prev(static_cast<std::size_t>(n), 0.0);
    delete[] x;
    x = new double[n > 0 ? n : 1]();
    // A weight of 1 puts the conduction term wholly at the new time, which is backward Euler.
    conduction_weight = 1.0;
    // Under mpirun every rank may assemble its own triangles' steps on a
    // fixed mesh, rank 0 holding the right-hand sides alone; a jump's first
    // step (an iterative solve) stays on rank 0's road.
    std::unique_ptr<steps::SpreadNodal> spread =
        symmetric && !sys->moving_band ? steps::SpreadNodal::make_time_stiffness(sys, mesh, list)
                                       : nullptr;
    const auto nonzero = [](double v) { return v != 0.0; };
    bool first_step = true;
    if (spread) {
        const std::vector<double> start = spread->time_stiffness_lift(mesh->points->solution);
        // If the start values lift to a zero right-hand side there is no jump, and the assembly
        // below is skipped. Without a spread, first_step stays true and the assembled rhs2
        // decides.
        first_step = std::any_of(start.begin(), start.end(), nonzero);
    }
    if (first_step) {
        initiate_both_sets(*M, n, m, symmetric);
        fem2d_matrix_equation equation(sys, mesh, M, &list, 3, true);
        // No increments are passed here: the start values themselves count as the jump from zero.
        equation.nodal_element_time_term_matrix_assembly(nullptr);
        const bool jump = std::any_of(M->rhs2, M->rhs2 + n, nonzero);
        if (jump) {
            // Only made when there is a first step, so only then freed.
            planix_detail::OwnedMatrix held_w;
            e_oriented_solve_first_step_equation(M, held_w.get());
            std::copy(x, x + n, u_old.begin());
        }
    }
    // M is emptied but the pointer stays in use, so each step that assembles here must initiate it
    // again.
    held_m.clear();
    // Sample 0 is stored here: the capacitive distribution after a jump, or zero unknowns if there
    // was none.
    scalar_potential_solution_map();

    for (int l = 0; l < steps; ++l) {
        // The new record joins the list before its step is solved, so it stays reachable through
        // the list if the step is cancelled or throws.
        auto* next = new fem2d_Solution();
        solution->next = next;
        next->sample = l + 1;
        next->linked = solution;
        fem2d_Solution* previous = solution;
        solution = next;
        sys->solution_list->last = next;
        if (!sys->moving_band)
            next->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        if (sys->context && sys->progress) {
            char text[100];
            std::snprintf(text, sizeof text, "Solving for the %d/%d time step", l + 1, steps);
            // Progress runs from 5 upwards in integer arithmetic: with 10 steps the first reports
            // 5 and the last 9 * 95 / 10 + 5 = 90.
            if (planix::formulations::checkpoint(sys, text, l * 95 / steps + 5))
                return false;
        }
        // time_points must hold one entry more than there are steps. Points 0, 0.1 and 0.3 give
        // steps of 0.1 and then 0.2.
        if (sys->time_points) {
            time_step = sys->time_points[l + 1] - sys->time_points[l];
            sys->current_time = sys->time_points[l + 1];
        } else {
            sys->current_time += time_step;
        }
        // d holds the change of the fixed potentials over this step and stays zero at free nodes.
        // With a moving band it is zero everywhere, because the records have no arrays to compare.
        std::vector<double> d(static_cast<std::size_t>(mesh->points->count), 0.0);
        if (!sys->moving_band) {
            bc.update_transient_values(sys->current_time);
            bc.assign_dirichlet_values(*mesh->points, *mesh->edges);
            const double* now = next->nodal_values;
            const double* before = previous->nodal_values;
            // A negative dof number marks a node with a fixed potential. An electrode going from
            // 10 V to 12 V gives d = 2 at its nodes, which feeds the capacitive current on the
            // right-hand side.
            for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
                if (*p->current_dof_number < 0 && p->id >= 0 && p->id < mesh->points->count &&
                    now && before)
                    d[static_cast<std::size_t>(p->id)] = now[p->id] - before[p->id];
        }
        if (spread) {
            // w K lifts the fixed values and adds the loads, E / dt lifts
            // their increments and carries E u_prev.
            std::vector<double> rhs = spread->load();
            const std::vector<double> increments = spread->time_stiffness_lift(d.data());
            // The product writes its result into u_old, so the last solution is copied to u_prev
            // first.
            u_prev = u_old;
            spread->time_stiffness_product(u_prev.data(), u_old.data());
            std::printf("time=%f\n", sys->current_time + time_step);
            const double w = conduction_weight;
            for (std::size_t i = 0; i < rhs.size(); ++i)
                rhs[i] = u_old[i] / time_step + w * rhs[i] + increments[i] / time_step;
            if (sys->context && sys->progress) {
                sys->progress->setMessage("Solving matrix equation ...");
                std::printf("Solving matrix equation ...\n");
            }
            spread->solve_step(w, time_step, rhs.data(), x);
            std::copy(x, x + n, u_old.begin());
            std::printf(" step = %d\n", l + 1);
            scalar_potential_solution_map();
            // The spread has assembled and solved this step, so the assembly on one rank below is
            // skipped.
            continue;
        }
        initiate_both_sets(*M, n, m, symmetric);
        planix_detail::OwnedMatrix held_a;
        Fem_Matrix* A = held_a.get();
        {
            fem2d_matrix_equation equation(sys, mesh, M, &list, 3, true);
            // K and its loads go into the first value set, C and the increment terms into the
            // second. Keeping them apart lets M multiply the old solution by C alone before the
            // two are combined in A.
            equation.nodal_element_matrix_assembly(0);
            equation.nodal_element_time_term_matrix_assembly(d.data());
        }
        copy_pattern(*A, *M, symmetric);
        u_prev = u_old;
        std::fill(u_old.begin(), u_old.end(), 0.0);
        std::printf("time=%f\n", sys->current_time + time_step);
        if (symmetric)
            M->mat2_vec(n, u_prev.data(), u_old.data());
        else
            M->mat2_vec_COO(m, u_prev.data(), u_old.data());
        const double w = conduction_weight;
        // With a step of 0.1, C u_old = 2, a load of 3 and an increment term of 0.5, the entry
        // becomes 20 + 3 + 5 = 28.
        for (int i = 0; i < n; ++i)
            A->rhs[i] = u_old[static_cast<std::size_t>(i)] / time_step + w * M->rhs[i] +
                        M->rhs2[i] / time_step;
        // In coordinate storage the diagonal is among the terms, so the loop over k below already
        // covers it.
        if (symmetric)
            for (int i = 0; i < n; ++i)
                A->diagonal[i] = w * M->diagonal[i] + M->diagonal2[i] / time_step;
        for (int k = 0; k < m; ++k)
            A->terms[k] = w * M->terms[k] + M->terms2[k] / time_step;
        fem_MSolver solver;
        // Coordinate storage goes to the direct solver whatever sys asks for; only the symmetric
        // form follows the solver settings in sys.
        if (!symmetric) {
            solver.Mumpsolver(A, x, 0, nullptr);
        } else {
            if (sys->context && sys->progress) {
                sys->progress->setMessage("Solving matrix equation ...");
                std::printf("Solving matrix equation ...\n");
            }
            solver.solver(A, x, nullptr, sys->use_direct_solver, sys->solver_method, sys->progress,
                          sys->tolerance, sys->max_iterations, sys->krylov_dimension, 0, true);
        }
        std::copy(x, x + n, u_old.begin());
        std::printf(" step = %d\n", l + 1);
        scalar_potential_solution_map();
        held_m.clear();
    }
    if (solution)
        solution->next = nullptr;
    return true;
}

void fem2d_ElectroDynamicTransient::e_oriented_solve_first_step_equation(Fem_Matrix* assembled,
                                                                         Fem_Matrix* work)
{
    const bool symmetric = symmetric_storage(sys);
    const int n = assembled->dim;
    const int m = assembled->size;
    // The solver works on the first value set, so the C values and rhs2 are copied there from the
    // second set of the assembled matrix. K plays no part in this solve, and the assembled matrix
    // is left unchanged.
    copy_pattern(*work, *assembled, symmetric);
    std::copy(assembled->rhs2, assembled->rhs2 + n, work->rhs);
    std::copy(assembled->terms2, assembled->terms2 + m, work->terms);
    if (symmetric)
        std::copy(assembled->diagonal2, assembled->diagonal2 + n, work->diagonal);
    fem_MSolver solver;
    if (!symmetric) {
        // A failed direct solve must not pass as a start state, since every later step builds on
        // it.
        ydetail::require_solved(solver.Mumpsolver(work, x, 0, nullptr));
        return;
    }
    // Progress is handed on only if sys also has a context; otherwise the solver gets a null
    // pointer.
    ISolverProgress* progress = nullptr;
    if (sys->context && sys->progress) {
        progress = sys->progress;
        progress->setMessage("Solving matrix equation ...");
    }
    // The front end: a solve that misses its tolerance fails, a cancel does not.
    solver.solver(work, x, nullptr, false, 1, progress, 1e-6, 10000, 1, 0, true);
}

void fem2d_ElectroDynamicTransient::scalar_potential_solution_map()
{
    if (!solution->nodal_values)
        return; // moving mesh: the step record has no arrays
    solution->num_dofs = num_dofs;
    fem2d_MapSolution map(sys, mesh);
    map.map_to_solution(solution, x);
}

void fem2d_ElectroDynamicTransient::scalar_potential_energy_integration()
{
    // The object is not kept, so the work is done as it is constructed. It runs once, after the
    // last step, and not for each sample.
    fem2d_Energy energy(sys, mesh, 0, 0.0, false, nullptr);
}
