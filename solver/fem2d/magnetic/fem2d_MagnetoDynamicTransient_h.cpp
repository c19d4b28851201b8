// The h-oriented transient road: the out-of-plane magnetic field H at the
// nodes, currents in the plane, backward Euler written as
// (dt K + M) x(n+1) = M x(n) + dt b with K the resistivity stiffness
// (1/sigma grad . grad), M the permeability mass matrix and b the sources
// (the steady current distribution scaled by the first Current terminal at
// t). Dirichlet values are fixed H; time-expression ones are set at each
// step's time and the matrices re-assembled. Every level's record also
// holds the Dirichlet values of its points.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_SolutionSources.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Point3.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "detail/path_join.h"
#include "detail/record_chain.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_steps.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace mag = planix::magnetic;

namespace {

constexpr const char* kSolving = "Solving matrix equation ...";
constexpr int kNoVelocityType = 4;
constexpr int kNoVelocityCode = 6;
constexpr const char* kNoVelocity =
    "Magneto Dynamic Transient solver: the velocity term needs a motion with a velocity";

// S with A's pattern and its own first value set.
void size_step_matrix(Fem_Matrix* a, Fem_Matrix* s)
{
    if (a->coo) {
        s->initiation_COO(a->dim, a->size);
        std::copy_n(a->row_index, a->size, s->row_index);
        s->symmetric = false;
    } else {
        s->initiation(a->dim, a->size);
    }
    std::copy_n(a->row_start, a->dim + 1, s->row_start);
    std::copy_n(a->col_index, a->size, s->col_index);
}

// S values = dt K + M; S rhs = M x + dt b.
void fill_step(Fem_Matrix* a, Fem_Matrix* s, const double* x, double dt,
               std::vector<double>& product)
{
    for (int k = 0; k < a->size; ++k)
        s->terms[k] = dt * a->terms[k] + a->terms2[k];
    if (a->diagonal && a->diagonal2 && s->diagonal)
        for (int i = 0; i < a->dim; ++i)
            s->diagonal[i] = dt * a->diagonal[i] + a->diagonal2[i];
    if (a->coo)
        a->mat2_vec_COO(a->size, x, product.data());
    else
        a->mat2_vec(a->dim, x, product.data());
    for (int i = 0; i < a->dim; ++i)
        s->rhs[i] = product[i] + dt * a->rhs[i];
}

// The table over time of the velocity (and the force, force_only) of the
// velocity-term steps, rows 0 .. steps.
std::unique_ptr<fem_Table_Multicol> velocity_table(bool force_only, int steps)
{
    auto table = std::make_unique<fem_Table_Multicol>(force_only ? 2 : 1);
    table->ftable_allocate(steps + 1);
    table->set_label_x("time");
    table->set_label_y(0, "velocity");
    if (force_only)
        table->set_label_y(1, "force");
    return table;
}

// The Lorentz force of the level just solved: a translating motion whose
// speed is unknown takes it for its velocity; the row of step goes into the
// table (with the velocity term always, else when the speed follows).
void record_lorentz_force(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution,
                          fem2d_Motion& motion, fem_Table_Multicol& table, bool velocity_term,
                          int step, double dt)
{
    const double t = step * dt;
    fem2d_Force force(sys, mesh);
    force.solution = solution;
    force.set_lorenz();
    force.calculate_force();
    force.nodal_force_delete();
    const bool speed_follows = motion.is_translation() && motion.lorentz_unknown_speed;
    if (speed_follows)
        motion.update_velocity(force.force_x, t, dt);
    if (velocity_term) {
        table.x_set_value(step, t);
        table.y_set_value(0, step, motion.velocity[0]);
    } else if (speed_follows) {
        table.x_set_value(step, t);
        table.y_set_value(0, step, motion.velocity[0]);
        table.y_set_value(1, step, force.force_x);
    }
}

// The start field: level 0's nodal values of the numbered points, unless
// level 0 holds the steady source solve (has_current_source): its nodal
// values are the electric potential, and the field before the current
// flows is zero.
void load_start_field(const Fem2d_Mesh* mesh, const fem2d_Solution* solution,
                      bool has_current_source, int n, double* unknowns)
{
    const fem2d_Solution* start = solution->linked ? solution->linked : solution;
    if (has_current_source)
        return;
    for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
        if (p->dof_numbers[0] >= 0 && p->dof_numbers[0] < n)
            unknowns[p->dof_numbers[0]] = start->nodal_values[p->id];
}

// A step's progress checkpoint (true: cancelled) and, with a velocity
// table, its time line.
bool start_step(Fem2d_Sys* sys, int step, int steps, double t, bool timed)
{
    char text[100];
    std::snprintf(text, sizeof text, "Solving for the %d/%d time step", step, steps);
    if (planix::formulations::checkpoint(sys, text, (step - 1) * 95 / steps + 5))
        return true;
    if (timed)
        std::printf("-----------------------------------------------\nTIME: %e\n", t);
    return false;
}

// The edge sources of the current at t: the steady solve's distribution
// (that of a unit current) times the first Current terminal's value.
void scale_current_distribution(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution,
                                const std::vector<double>& distribution, double t)
{
    solution->copy_edge_values(distribution.data());
    const double current = update_terminal_current_time(sys->source_list, t);
    if (current == 0.0)
        std::fill_n(mesh->edges->source, mesh->edges->count, 0.0);
    else
        solution->scale_edge_solution(current);
}

// The step's b before any velocity term, n values: the fixed values' lift
// (base) and, with a Current source (a distribution), its edge loads at t;
// h_oriented_rhs_update clears the right-hand side before it adds them.
void step_load(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* solution,
               fem2d_matrix_equation& equation, const std::vector<double>& distribution,
               const std::vector<double>& base, int n, double t, double* rhs)
{
    if (!distribution.empty()) {
        scale_current_distribution(sys, mesh, solution, distribution, t);
        equation.h_oriented_rhs_update(-1.0);
        for (int i = 0; i < n; ++i)
            rhs[i] += base[i];
    } else {
        std::copy_n(base.begin(), n, rhs);
    }
}

} // namespace

void fem2d_MagnetoDynamicTransient::h_oriented_variable_managmement(fem2d_DofList& list)
{
    mesh->points->clear_reference();
    mesh->points->assign_dirichlet_reference(mesh->edges, system->bndcd_list);
    planix_detail::LocalBndcdList local;
    system->bndcd_list->copy_dirichlet_to(local.list);
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void fem2d_MagnetoDynamicTransient::h_oriented_size_matrix(Fem_Matrix* matrix,
                                                           const fem2d_DofList& list)
{
    const int n = list.num_dofs();
    const int nnz = list.non_zero_entries();
    if (system->sys_option != 0) {
        matrix->initiation(n, nnz - n);
        matrix->initiation2(n, nnz - n);
    } else {
        matrix->initiation_COO(n, nnz);
        matrix->initiation2_COO(n, nnz);
        matrix->symmetric = false;
    }
}

void fem2d_MagnetoDynamicTransient::h_oriented_equation_setup(Fem_Matrix* matrix,
                                                              fem2d_DofList& list)
{
    h_oriented_size_matrix(matrix, list);
    fem2d_matrix_equation equation(system, mesh, matrix, &list, 3, true);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
    equation.nodal_element_time_term_matrix_assembly(nullptr);
}

void fem2d_MagnetoDynamicTransient::h_oriented_solve_equation(Fem_Matrix* s, fem2d_DofList& list)
{
    num_h_dofs = list.num_dofs();
    planix::formulations::stage_message(system, kSolving);
    fem_MSolver solver;
    if (system->lorentz_motion)
        solver.Mumpsolver(s, unknowns, 0, nullptr);
    else
        solver.solver(s, unknowns, nullptr, system->use_direct_solver, system->solver_method,
                      system->progress, system->tolerance, system->max_iterations,
                      system->krylov_dimension, 0, true);
    scalar_potential_solution_map();
}

void fem2d_MagnetoDynamicTransient::scalar_potential_solution_map()
{
    fem2d_MapSolution(system, mesh).map_nodal_solution(unknowns);
}

void fem2d_MagnetoDynamicTransient::h_level_values(double t)
{
    if (has_time_dirichlet)
        set_time_dirichlet_values(t);
    else
        system->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
}

std::vector<double> fem2d_MagnetoDynamicTransient::h_source_distribution()
{
    if (!has_current_source)
        return {};
    solution->copy_src();
    return std::vector<double>(mesh->edges->source, mesh->edges->source + mesh->edges->count);
}

void fem2d_MagnetoDynamicTransient::set_time_dirichlet_values(double t)
{
    std::fill_n(mesh->points->solution, mesh->points->count, 0.0);
    system->bndcd_list->update_transient_values(t);
    system->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
}

void fem2d_MagnetoDynamicTransient::h_oriented_solver()
{
    step_h_oriented(HRoad::plain);
}

void fem2d_MagnetoDynamicTransient::h_oriented_solver_lorenz_test()
{
    step_h_oriented(HRoad::velocity_term);
}

void fem2d_MagnetoDynamicTransient::h_oriented_solver_lorenz()
{
    step_h_oriented(HRoad::force_only);
}

void fem2d_MagnetoDynamicTransient::step_h_oriented(HRoad road)
{
    const bool velocity_term = road == HRoad::velocity_term;
    const bool force_only = road == HRoad::force_only;
    // The force-only steps keep the matrices and the Dirichlet values of t = 0.
    const bool values_in_time = has_time_dirichlet && !force_only;
    Fem2d_Sys* sys = system;
    const int steps = sys->num_time_steps;
    const double dt = time_step;
    mag::require_time_step(steps, dt);
    fem2d_Motion* motion = sys->motion_list ? sys->motion_list->head : nullptr;
    if ((velocity_term || force_only) && (!motion || !motion->velocity))
        throw yException2D(kNoVelocityType, kNoVelocityCode, "%s", kNoVelocity);
    if (force_only)
        motion->fem2d_sys = sys;
    fem2d_DofList list(sys, mesh);
    for (fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        d->set_active(true);
    h_oriented_variable_managmement(list);
    if (has_time_dirichlet)
        set_time_dirichlet_values(0.0);
    if (!force_only && mag::DistributedSteps::applies_field(*sys, *mesh, list))
        return distributed_h_oriented_steps(list, velocity_term);

    const int n = list.num_dofs();
    const std::size_t size = static_cast<std::size_t>(n > 0 ? n : 1);
    planix_detail::OwnedMatrix a, s;
    std::unique_ptr<fem2d_matrix_equation> equation;
    // A's right-hand side as assembled: the known columns of K, before any
    // source; rhs2 the known columns of M.
    std::vector<double> base(size, 0.0), known_m(size, 0.0), product(size, 0.0);
    auto assemble = [&] {
        equation.reset();
        a.clear();
        h_oriented_size_matrix(a.get(), list);
        equation = std::make_unique<fem2d_matrix_equation>(sys, mesh, a.get(), &list, 3, true);
        equation->vector_potential_matrix_assembly(-1.0, true, nullptr);
        equation->nodal_element_time_term_matrix_assembly(nullptr);
        std::copy_n(a->rhs, n, base.begin());
    };
    assemble();
    std::copy_n(a->rhs2, n, known_m.begin());
    clear_data();
    renew_unknowns(n);
    load_start_field(mesh, solution, has_current_source, n, unknowns);
    if (velocity_term) {
        // Level 0: the static field of the fixed values and sources.
        size_step_matrix(a.get(), s.get());
        std::copy_n(a->terms, a->size, s->terms);
        if (a->diagonal && s->diagonal)
            std::copy_n(a->diagonal, n, s->diagonal);
        std::copy_n(a->rhs, n, s->rhs);
        h_oriented_solve_equation(s.get(), list);
        s.clear();
    }
    append_level(false);
    equation->update_solution_pointers();
    h_level_values(0.0); // the force-only steps keep these
    const std::vector<double> distribution = h_source_distribution();
    std::unique_ptr<fem_Table_Multicol> table;
    if (velocity_term || force_only)
        table = velocity_table(force_only, steps);
    size_step_matrix(a.get(), s.get());
    for (int step = 1; step <= steps; ++step) {
        const double t = step * dt;
        if (start_step(sys, step, steps, t, velocity_term || force_only))
            break;
        std::vector<double> increment(size, 0.0);
        if (values_in_time || velocity_term) {
            // Fresh K and M (with the values at t as the known columns);
            // the known columns' change of M H enters as an increment.
            if (values_in_time)
                set_time_dirichlet_values(t);
            assemble();
            for (int i = 0; i < n; ++i) {
                increment[i] = a->rhs2[i] - known_m[i];
                known_m[i] = a->rhs2[i];
            }
        }
        step_load(sys, mesh, solution, *equation, distribution, base, n, t, a->rhs);
        if (velocity_term) {
            // The field is carried with the conductor: mu v . grad H, v in
            // the mesh's length unit per second.
            fem_Point3 v(0, motion->velocity[0] / mesh->unit, motion->velocity[1] / mesh->unit,
                         motion->velocity[2] / mesh->unit);
            equation->lorenz_matrix_assembly_test(&v);
        }
        fill_step(a.get(), s.get(), unknowns, dt, product);
        for (int i = 0; i < n; ++i)
            s->rhs[i] += increment[i];
        h_oriented_solve_equation(s.get(), list);
        solution->sample = step;
        std::printf("time=%f\n", t);
        if (velocity_term || force_only)
            record_lorentz_force(sys, mesh, solution, *motion, *table, velocity_term, step, dt);
        if (step < steps) {
            append_level(false);
            h_level_values(values_in_time ? t : 0.0);
            equation->update_solution_pointers();
        }
    }
    solution->next = nullptr;
    planix_detail::end_chain_at(*sys->solution_list, solution);
    if (table)
        table->print(planix_detail::join_path(sys->project_folder, force_only
                                                                       ? "table_velocity_force.txt"
                                                                       : "table_velocity.txt")
                         .c_str());
    clear_data();
}

// As step_h_oriented's plain and velocity-term roads, every rank
// assembling its own triangles of dt K + M: rank 0 keeps the right-hand
// sides, with the known columns' lifts of K and M and M x(n) from the
// ranks' blocks. The plain road's step matrix is factorised once, or at
// every step when time-expression values repack the blocks with the values
// at t; the velocity term's blocks are packed at every step's velocity.
void fem2d_MagnetoDynamicTransient::distributed_h_oriented_steps(fem2d_DofList& list,
                                                                 bool velocity_term)
{
    Fem2d_Sys* sys = system;
    const int steps = sys->num_time_steps;
    const double dt = time_step;
    const int n = list.num_dofs();
    const std::size_t size = static_cast<std::size_t>(n);
    fem2d_Motion* motion = velocity_term ? sys->motion_list->head : nullptr;
    planix_detail::OwnedMatrix own; // the right-hand sides only: no pattern
    mag::size_rhs_only(own.get(), list, sys);
    fem2d_matrix_equation equation(sys, mesh, own.get(), &list, 3, true);
    mag::DistributedSteps spread(sys, mesh, list, equation, sys->verbose,
                                 mag::StepForm::magnetic_field);
    // base: -K(:, fixed) H_fixed, the step's b before any source (with the
    // velocity term's columns once its blocks carry it); known_m:
    // -M(:, fixed) H_fixed of the values the blocks hold.
    std::vector<double> base(size, 0.0), known_m(size, 0.0), now_m(size, 0.0), product(size, 0.0),
        rhs(size, 0.0);
    spread.lift(base.data());
    spread.mass_lift(known_m.data());
    clear_data();
    renew_unknowns(n);
    load_start_field(mesh, solution, has_current_source, n, unknowns);
    if (velocity_term) {
        // Level 0: the static field of the fixed values, K alone.
        planix::formulations::stage_message(sys, kSolving);
        spread.solve_static(base.data(), unknowns);
        num_h_dofs = n;
        scalar_potential_solution_map();
    }
    append_level(false);
    equation.update_solution_pointers();
    h_level_values(0.0);
    const std::vector<double> distribution = h_source_distribution();
    std::unique_ptr<fem_Table_Multicol> table;
    if (velocity_term)
        table = velocity_table(false, steps);
    for (int step = 1; step <= steps; ++step) {
        const double t = step * dt;
        if (start_step(sys, step, steps, t, velocity_term))
            break;
        // M x(n): the mass does not change with the values or the velocity.
        spread.conductivity_product(unknowns, product.data());
        std::fill(now_m.begin(), now_m.end(), 0.0);
        if (has_time_dirichlet || velocity_term) {
            // The blocks anew with the values at t and the velocity term
            // (mu v . grad H, v in the mesh's length unit per second); the
            // known columns' change of M H enters as an increment.
            if (has_time_dirichlet)
                set_time_dirichlet_values(t);
            equation.update_solution_pointers();
            const fem_Point3 v = motion ? fem_Point3(0, motion->velocity[0] / mesh->unit,
                                                     motion->velocity[1] / mesh->unit,
                                                     motion->velocity[2] / mesh->unit)
                                        : fem_Point3();
            spread.respread(*mesh, equation, motion ? &v : nullptr);
            spread.lift(base.data());
            spread.mass_lift(now_m.data());
            for (std::size_t i = 0; i < size; ++i) {
                const double m = now_m[i];
                now_m[i] -= known_m[i];
                known_m[i] = m;
            }
        }
        step_load(sys, mesh, solution, equation, distribution, base, n, t, own->rhs);
        for (std::size_t i = 0; i < size; ++i)
            rhs[i] = (product[i] + dt * own->rhs[i] + now_m[i]) / dt;
        planix::formulations::stage_message(sys, kSolving);
        // (K + M / dt) x = rhs / dt: the step matrix dt K + M over dt.
        spread.solve_step(1.0, dt, rhs.data(), unknowns);
        num_h_dofs = n;
        scalar_potential_solution_map();
        solution->sample = step;
        std::printf("time=%f\n", t);
        if (velocity_term)
            record_lorentz_force(sys, mesh, solution, *motion, *table, true, step, dt);
        if (step < steps) {
            append_level(false);
            h_level_values(t);
            equation.update_solution_pointers();
        }
    }
    solution->next = nullptr;
    planix_detail::end_chain_at(*sys->solution_list, solution);
    if (table)
        table->print(planix_detail::join_path(sys->project_folder, "table_velocity.txt").c_str());
    clear_data();
}
