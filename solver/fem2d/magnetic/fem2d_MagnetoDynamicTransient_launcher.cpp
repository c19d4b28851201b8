// The h-oriented steps of a launcher: the projectile (the mortar-master
// domains) slides along x, accelerated by the Lorentz force on it. One
// variant moves it a fixed distance per step and takes the step's length
// from the velocity, the other keeps the time step and moves it by the
// whole steps nearest to its travel. On a mortar interface the slave
// points are paired with the master points they lie on, at rest and after
// every move, and share their unknowns. Every step assembles its matrices
// for the moved mesh; the unknowns start from the previous level's nodal
// values in the step's own numbering. The projectile stays where the last
// step left it: the last level's field belongs to that mesh.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Force.h"
#include "fem2d_Mortar.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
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
#include <cmath>
#include <cstdio>
#include <memory>
#include <unordered_set>
#include <vector>

namespace mag = planix::magnetic;

namespace {

constexpr int kLauncherType = 11;
constexpr int kLauncherError = 26;

bool mortar_coupling(const Fem2d_Sys* sys)
{
    return sys->coupling_list && sys->coupling_list->head && sys->coupling_list->head->kind == 0;
}

// The backward-Euler system K + M/dt of A's two value sets into st (sized
// like A), its right-hand side M x/dt + b + b2/dt from the level x; with dt
// 0 the static system K x = b.
void backward_euler_system(Fem_Matrix* a, const double* x, int n, double dt, Fem_Matrix* st)
{
    for (int k = 0; k < a->size; ++k)
        st->terms[k] = a->terms[k] + (dt > 0.0 ? a->terms2[k] / dt : 0.0);
    if (a->diagonal && st->diagonal)
        for (int i = 0; i < n; ++i)
            st->diagonal[i] = a->diagonal[i] + (dt > 0.0 ? a->diagonal2[i] / dt : 0.0);
    std::vector<double> product(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    if (dt > 0.0) {
        if (a->coo)
            a->mat2_vec_COO(a->size, x, product.data());
        else
            a->mat2_vec(a->dim, x, product.data());
    }
    for (int i = 0; i < n; ++i)
        st->rhs[i] = dt > 0.0 ? product[i] / dt + a->rhs[i] + a->rhs2[i] / dt : a->rhs[i];
}

// The launcher's motion, refused before anything is solved when it is
// missing, its step length is not positive or its mass or thickness is zero.
fem2d_Motion& launcher_motion(Fem2d_Sys* sys)
{
    fem2d_Motion* motion = sys->motion_list ? sys->motion_list->head : nullptr;
    if (!motion)
        throw yException2D(kLauncherType, kLauncherError,
                           "Magneto Dynamic Transient solver: the launcher has no motion");
    if (!(motion->step > 0.0))
        throw yException2D(
            kLauncherType, kLauncherError,
            "Magneto Dynamic Transient solver: the launcher's step length is %g, not positive",
            motion->step);
    motion->force_to_acceleration(0.0);
    return *motion;
}

// The launcher's table: time, force, velocity and (when it moves freely) position.
void label_launcher_table(fem_Table_Multicol& table, int steps, bool fixed_displacement)
{
    table.ftable_allocate(steps + 1);
    table.set_label_x("time");
    table.set_label_y(0, "force");
    table.set_label_y(1, "velocity");
    if (!fixed_displacement)
        table.set_label_y(2, "position");
}

} // namespace

void fem2d_MagnetoDynamicTransient::assign_point_references()
{
    fem2d_BndcdList* bc = system->bndcd_list;
    mesh->points->assign_mortar_reference(mesh->edges, bc);
    mesh->points->assign_master_slave_reference(mesh->edges, bc);
    mesh->points->assign_dirichlet_reference(mesh->edges, bc);
}

void fem2d_MagnetoDynamicTransient::h_oriented_variable_managmement_lagrange(fem2d_DofList& list)
{
    std::printf("Build local and global dofs ...\n");
    planix_detail::LocalBndcdList local;
    system->bndcd_list->copy_mortar_to(local.list);
    system->bndcd_list->copy_matching_to(local.list);
    system->bndcd_list->copy_dirichlet_to(local.list);
    list.delete_dof_list();
    list.nodal_element_dof_initiation(local.list);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void fem2d_MagnetoDynamicTransient::h_oriented_variable_managmement_lagrange_dof(
    fem2d_DofList& list, fem2d_BndcdList* bc)
{
    std::printf("Build local and global dofs ...\n");
    list.nodal_element_dof_initiation(bc);
    list.build_nodal_element_dof();
    list.nodal_element_non_zero_entries();
}

void fem2d_MagnetoDynamicTransient::update_mesh_lagrange(double shift, double* direction,
                                                         int /*step*/)
{
    const double dx = shift * direction[0];
    std::unordered_set<const fem2d_Point*> moved;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next) {
        if (!t->domain || !t->domain->mortar_master())
            continue;
        for (fem2d_Point* p : t->points)
            if (moved.insert(p).second)
                p->x += dx;
    }
}

void fem2d_MagnetoDynamicTransient::h_oriented_solver_lagrange_test()
{
    launcher_steps(true);
}

void fem2d_MagnetoDynamicTransient::h_oriented_solver_lagrange_fixed_timestep()
{
    launcher_steps(false);
}

void fem2d_MagnetoDynamicTransient::launcher_steps(bool fixed_displacement)
{
    Fem2d_Sys* sys = system;
    fem2d_Motion* motion = &launcher_motion(sys);
    const double s = motion->step; // model units
    const double s_metres = s * (mesh->unit > 0.0 ? mesh->unit : 1.0);
    const int steps = fixed_displacement ? motion->steps_motion : sys->num_time_steps;
    mag::require_time_step(steps, time_step);
    has_time_dirichlet = false;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        if (d->is_expression())
            has_time_dirichlet = true;
    const bool mortar = mortar_coupling(sys);
    fem2d_Mortar* interface = sys->bndcd_list->mortar_head;
    double t = 0.0;
    assign_point_references();
    // Pair the interface at rest as after every move: a slave point left
    // unpaired would hold the interface at zero.
    if (mortar && interface)
        interface->rematch_points(mesh, s);
    fem2d_DofList list(sys, mesh);
    auto number = [&] {
        if (mortar)
            h_oriented_variable_managmement_lagrange(list);
        else
            h_oriented_variable_managmement(list); // no interface: the plain numbering
    };
    number();
    // Under mpirun every rank may assemble its own triangles of each step's
    // mesh and numbering instead, K + M/dt with the lifts of K's fixed
    // columns and, with time-expression values, of M's by their increments
    // since the previous level.
    const bool spread_road = mag::DistributedSteps::applies_field(*sys, *mesh, list);

    planix_detail::OwnedMatrix a, st;
    std::unique_ptr<fem2d_matrix_equation> equation;
    std::vector<double> increment;
    // A for the mesh as it stands, the time term lifted by the increments
    // of the Dirichlet values since the previous level.
    auto assemble = [&](bool with_increments) {
        if (spread_road)
            return;
        equation.reset();
        a.clear();
        h_oriented_size_matrix(a.get(), list);
        equation = std::make_unique<fem2d_matrix_equation>(sys, mesh, a.get(), &list, 3, true);
        equation->vector_potential_matrix_assembly(-1.0, true, nullptr);
        equation->nodal_element_time_term_matrix_assembly(with_increments ? increment.data()
                                                                          : nullptr);
    };
    // The unknowns of the current numbering from a level's nodal values.
    auto gather = [&](const fem2d_Solution* level) {
        const int n = list.num_dofs();
        clear_data();
        renew_unknowns(n);
        // A paired point shares its master's unknown: the master, which
        // moved with the projectile, brings its own value.
        if (level)
            for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
                if (!p->link && p->dof_numbers[0] >= 0 && p->dof_numbers[0] < n)
                    unknowns[p->dof_numbers[0]] = level->nodal_values[p->id];
    };
    // The spread road's step on the mesh as it stands; with dt 0 the static
    // field K x = b.
    auto spread_step = [&](double dt) {
        const int n = list.num_dofs();
        planix_detail::OwnedMatrix own; // the right-hand sides only: no pattern
        mag::size_rhs_only(own.get(), list, sys);
        fem2d_matrix_equation blocks(sys, mesh, own.get(), &list, 3, true);
        mag::DistributedSteps spread(sys, mesh, list, blocks, sys->verbose,
                                     mag::StepForm::magnetic_field);
        std::vector<double> rhs(static_cast<std::size_t>(n), 0.0), product(rhs);
        spread.lift(rhs.data());
        planix::formulations::stage_message(sys, "Solving matrix equation ...");
        if (dt > 0.0) {
            // M x/dt + b + b2/dt, b the lift and b2 M's lift of the
            // increments, which the blocks packed with them as the known
            // values give (the matrix does not change): (K + M/dt) x = rhs.
            spread.conductivity_product(unknowns, product.data());
            for (int i = 0; i < n; ++i)
                rhs[i] += product[i] / dt;
            if (has_time_dirichlet) {
                blocks.nodal_solution = increment.data();
                spread.respread(*mesh, blocks);
                spread.mass_lift(product.data());
                for (int i = 0; i < n; ++i)
                    rhs[i] += product[i] / dt;
            }
            spread.solve_step(1.0, dt, rhs.data(), unknowns);
        } else {
            spread.solve_static(rhs.data(), unknowns);
        }
        num_h_dofs = n;
        scalar_potential_solution_map();
    };
    auto solve_step = [&](double dt) {
        if (spread_road)
            return spread_step(dt);
        st.clear();
        planix::magnetic::size_like(a.get(), st.get());
        backward_euler_system(a.get(), unknowns, list.num_dofs(), dt, st.get());
        h_oriented_solve_equation(st.get(), list);
    };

    if (has_time_dirichlet)
        set_time_dirichlet_values(0.0);
    assemble(false);
    gather(solution->linked);
    solve_step(0.0); // level 0: the static field
    solution->sample = 0;
    if (steps <= 0) {
        solution->next = nullptr;
        planix_detail::end_chain_at(*sys->solution_list, solution);
        return clear_data();
    }
    append_level(false);
    motion->fem2d_sys = sys;
    double v = 0.0, shift = 0.0, position = 0.0;
    const int columns = fixed_displacement ? 2 : 3;
    fem_Table_Multicol table(columns);
    label_launcher_table(table, steps, fixed_displacement);

    for (int i = 0; i < steps; ++i) {
        double dt = time_step;
        const bool move = fixed_displacement ? i > 0 : shift != 0.0;
        if (fixed_displacement && i > 0) {
            if (v == 0.0)
                throw yException2D(kLauncherType, kLauncherError,
                                   "Magneto Dynamic Transient solver: the launcher stands still "
                                   "after step %d, so a "
                                   "step of %g m takes no finite time",
                                   i, s_metres);
            dt = s_metres / v;
        }
        if (move) {
            update_mesh_lagrange(fixed_displacement ? s : shift, motion->motion_vector, i);
            if (mortar && interface)
                interface->rematch_points(mesh, s);
            number();
        }
        t += dt;
        std::printf("-----------------------------------------------\nTIME: %e\n", t);
        const fem2d_Solution* previous = solution->linked;
        increment.assign(
            static_cast<std::size_t>(mesh->points->count > 0 ? mesh->points->count : 1), 0.0);
        if (has_time_dirichlet) {
            set_time_dirichlet_values(t);
            for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
                if (p->id >= 0 && p->id < mesh->points->count)
                    increment[p->id] = mesh->points->solution[p->id] -
                                       (previous ? previous->nodal_values[p->id] : 0.0);
        } else {
            sys->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
        }
        // Zero increments without time-expression values: a null vector
        // would lift the time term by the whole Dirichlet values.
        assemble(true);
        gather(previous);
        solve_step(dt);

        fem2d_Force force(sys, mesh);
        force.solution = solution;
        force.set_lorenz();
        force.calculate_force();
        force.nodal_force_delete();
        const double f = force.force_x;
        v += motion->force_to_acceleration(f) * dt;
        table.x_set_value(i + 1, t);
        table.y_set_value(0, i + 1, f);
        table.y_set_value(1, i + 1, v);
        if (!fixed_displacement) {
            table.y_set_value(2, i + 1, position * s_metres / s);
            shift = static_cast<double>(std::lround(v * dt / s_metres)) * s;
            position += shift;
        }
        solution->sample = i + 1;
        if (i + 1 < steps) {
            append_level(false);
            if (equation)
                equation->update_solution_pointers();
        }
    }
    solution->next = nullptr;
    planix_detail::end_chain_at(*sys->solution_list, solution);
    table.print(planix_detail::join_path(sys->project_folder, "table_velocity.txt").c_str());
    clear_data();
}
