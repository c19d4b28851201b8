// Linear backward-Euler steps of the vector potential. On a fixed mesh the
// two value sets and the step matrix are assembled once and the step
// matrix is factorised once: a step then costs one source update, one
// product with the conductivity and one substitution. With a moving band
// the moving part is turned (or shifted) from the set-up position before
// each step, so the pattern changes and everything is assembled per step;
// the band is undone after the step and the mesh ends as it began. An
// eccentric rotor is shifted off the centre once before the set-up
// (dynamic: it turns about the centre) or after every turn (static: it
// turns about its own axis), and shifted back.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_matrix_equation.h"
#include "yException2D.h"

#include "detail/owned_matrix.h"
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
constexpr int kBandType = 11;
constexpr int kBandCode = 0;
constexpr const char* kBandChangedUnknowns =
    "Magneto Dynamic Transient solver: the moving band changed the unknowns from %d to %d";

} // namespace

void fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_test(fem2d_DofList& list)
{
    std::printf(" start solve linear equation.\n");
    theta = 1.0;
    mag::require_time_step(system->num_time_steps, time_step);
    if (mag::band_motion(system))
        moving_band_steps(list);
    else
        fixed_mesh_steps(list);
}

void fem2d_MagnetoDynamicTransient::fixed_mesh_steps(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    number_unknowns(list);
    if (mag::DistributedSteps::applies(*sys, *mesh, list, true))
        return distributed_fixed_mesh_steps(list);
    const int n = num_dofs;
    const int steps = sys->num_time_steps;
    std::vector<double> history(static_cast<std::size_t>(n > 0 ? n : 1), 0.0), lift;

    planix_detail::OwnedMatrix a, s;
    const auto equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
    mag::sources_at(*equation, a.get(), lift, 0.0);
    first_step(a.get());
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    mag::map_driven_conductors(sys, mesh, unknowns, solution, 0.0);
    solution->sample = 0;
    std::printf("Start time iteration\n");
    if (steps <= 0)
        return end_levels();

    mag::size_like(a.get(), s.get());
    mag::step_values(a.get(), s.get(), theta, time_step);
    mag::StepSolver solver(sys, s.get());
    for (int step = 1; step <= steps; ++step) {
        if (mag::step_checkpoint(sys, step, steps))
            break;
        append_level(true);
        equation->update_solution_pointers();
        euler_step(a.get(), s.get(), solver, equation.get(), lift, history.data(), step * time_step,
                   step);
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
        mag::map_driven_conductors(sys, mesh, unknowns, solution, step * time_step);
        solution->sample = step;
    }
    end_levels();
}

// As fixed_mesh_steps, rank 0 holding only the right-hand sides: the lift
// of the fixed values, the sources at each step's time and M x(n) come
// from the ranks' blocks, the step matrix is factorised once. A driven
// conductor's current loads its row from rank 0's sources; at rest, its
// column of M comes from the ranks.
void fem2d_MagnetoDynamicTransient::distributed_fixed_mesh_steps(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    const int n = num_dofs;
    const int steps = sys->num_time_steps;
    planix_detail::OwnedMatrix a; // the right-hand sides only: no pattern
    const auto sources = mag::spread_step_sources(sys, mesh, a.get(), list);
    fem2d_matrix_equation& equation = *sources;
    mag::DistributedSteps spread(sys, mesh, list, equation, sys->verbose);
    std::vector<double> lift(static_cast<std::size_t>(n), 0.0);
    spread.lift(lift.data());
    mag::sources_at(equation, a.get(), lift, 0.0);
    std::printf("need to solve a magnetostatic field if matrix0->rhs !=0.\n");
    if (!std::all_of(a->rhs, a->rhs + n, [](double v) { return v == 0.0; })) {
        spread.conductors_at_rest(sys, a->rhs);
        planix::formulations::stage_message(sys, kSolving);
        spread.solve_static(a->rhs, unknowns);
    }
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    mag::map_driven_conductors(sys, mesh, unknowns, solution, 0.0);
    solution->sample = 0;
    std::printf("Start time iteration\n");
    std::vector<double> history(static_cast<std::size_t>(n), 0.0),
        rhs(static_cast<std::size_t>(n), 0.0);
    for (int step = 1; step <= steps; ++step) {
        if (mag::step_checkpoint(sys, step, steps))
            break;
        append_level(true);
        equation.update_solution_pointers();
        const double t = step * time_step;
        std::printf("time=%f\n", t);
        spread.conductivity_product(unknowns, history.data());
        mag::sources_at(equation, a.get(), lift, t);
        for (int i = 0; i < n; ++i)
            rhs[i] = history[i] / time_step + theta * a->rhs[i];
        planix::formulations::stage_message(sys, kSolving);
        spread.solve_step(theta, time_step, rhs.data(), unknowns);
        mag::print_first_nonzero(unknowns, n, t);
        std::printf(" step = %d\n", step);
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
        mag::map_driven_conductors(sys, mesh, unknowns, solution, t);
        solution->sample = step;
    }
    end_levels();
}

void fem2d_MagnetoDynamicTransient::euler_step(Fem_Matrix* a, Fem_Matrix* s,
                                               mag::StepSolver& solver,
                                               fem2d_matrix_equation* equation,
                                               const std::vector<double>& lift, double* history,
                                               double t, int step)
{
    std::printf("time=%f\n", t);
    mag::conductivity_product(a, unknowns, history);
    if (equation)
        mag::sources_at(*equation, a, lift, t);
    mag::step_rhs(a, history, theta, time_step, s);
    planix::formulations::stage_message(system, kSolving);
    solver.solve(unknowns);
    mag::print_first_nonzero(unknowns, num_dofs, t);
    std::printf(" step = %d\n", step);
}

void fem2d_MagnetoDynamicTransient::band_levels(fem2d_Motion* m, fem2d_DofList& list, int steps,
                                                const std::function<void(int, double)>& level)
{
    const double step_move = m ? mag::band_step(*m, time_step) : 0.0;
    double position = 0.0;
    for (int step = 0; step <= steps; ++step) {
        if (step > 0) {
            if (mag::step_checkpoint(system, step, steps))
                break;
            append_level(true);
        }
        if (m)
            move_band(m, list, step == 0 ? mag::start_move(*m) : step_move, position);
        const BandUndo undo{*this, m};
        level(step, step * time_step);
        fem2d_MapSolution(system, mesh).map_vector_potential(unknowns, solution);
        mag::map_driven_conductors(system, mesh, unknowns, solution, step * time_step);
        solution->sample = step;
    }
    end_levels();
}

// The band at level n: the moving part turned (or shifted) by the motion's
// start plus n steps, its sources turned with it, the current record sized
// for the moved mesh and the pattern rebuilt. The numbering belongs to the
// points, which the band keeps: a band that changed the unknowns is refused.
void fem2d_MagnetoDynamicTransient::move_band(fem2d_Motion* m, fem2d_DofList& list, double move,
                                              double& position)
{
    Fem2d_Sys* sys = system;
    if (m->is_rotation()) {
        m->rotate_moving_band(sys->bndcd_list, mesh, move);
        std::printf("%f \n", move);
        mag::eccentric_turn(sys, mesh, m, 1);
        m->rotate_sources(sys->bndcd_list, mesh, 1);
    } else {
        m->translate_moving_band(sys->bndcd_list, mesh, move);
    }
    position += move;
    std::printf("\n position= %f\n", position);
    solution->solution_vector_allocation(mesh, sys->problem_type, conductor_circuits());
    std::printf("\n nodes num = %d\n", solution->num_points);
    list.vector_potential_non_zero_entries(nullptr);
    if (list.num_dofs() != num_dofs)
        throw yException2D(kBandType, kBandCode, kBandChangedUnknowns, num_dofs, list.num_dofs());
    num_entries =
        sys->sys_option != 0 ? list.non_zero_entries() - num_dofs : list.non_zero_entries();
}

// Undoes move_band: the mesh back at its set-up position, the sources back.
void fem2d_MagnetoDynamicTransient::restore_band(fem2d_Motion* m)
{
    if (m->is_rotation()) {
        mag::eccentric_turn(system, mesh, m, -1);
        m->restore_mesh_rotation(mesh);
        m->rotate_sources(system->bndcd_list, mesh, -1);
    } else {
        m->restore_mesh_translation(mesh);
    }
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_movingband_equation(
    Fem2d_Sys* sys, Fem2d_Mesh* m, Fem_Matrix* a, fem2d_DofList* list, double time)
{
    std::vector<double> lift;
    const auto equation = mag::assemble_step_sets(sys, m, a, *list, lift);
    mag::sources_at(*equation, a, lift, time);
}

void fem2d_MagnetoDynamicTransient::moving_band_steps(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    fem2d_Motion* m = mag::band_motion(sys);
    if (!m->is_rotation() && !m->is_translation())
        return fixed_mesh_steps(list); // nothing moves: the fixed-mesh steps
    const mag::BandSetup band(sys, mesh, m);
    number_unknowns(list);
    if (mag::DistributedSteps::applies(*sys, *mesh, list, true))
        return distributed_band_steps(list, m);
    std::vector<double> history(static_cast<std::size_t>(num_dofs > 0 ? num_dofs : 1), 0.0);
    const std::vector<double> none;
    band_levels(m, list, sys->num_time_steps, [&](int step, double t) {
        planix_detail::OwnedMatrix a;
        e_oriented_solve_movingband_equation(sys, mesh, a.get(), &list, t);
        if (step == 0)
            return first_step(a.get());
        planix_detail::OwnedMatrix s;
        mag::size_like(a.get(), s.get());
        mag::step_values(a.get(), s.get(), theta, time_step);
        mag::StepSolver solver(sys, s.get());
        euler_step(a.get(), s.get(), solver, nullptr, none, history.data(), t, step);
    });
}

// As moving_band_steps, every rank assembling its own triangles at each
// position: the blocks are packed anew after every move (a driven
// conductor's with its unknown), each step factorises its own step matrix,
// rank 0 keeps the sources and histories.
void fem2d_MagnetoDynamicTransient::distributed_band_steps(fem2d_DofList& list, fem2d_Motion* m)
{
    Fem2d_Sys* sys = system;
    const int n = num_dofs;
    std::unique_ptr<mag::DistributedSteps> spread;
    std::vector<double> lift(static_cast<std::size_t>(n), 0.0), history(lift.size(), 0.0),
        rhs(lift.size(), 0.0);
    band_levels(m, list, sys->num_time_steps, [&](int step, double t) {
        planix_detail::OwnedMatrix a; // the right-hand sides only: no pattern
        const auto equation = mag::spread_step_sources(sys, mesh, a.get(), list);
        if (spread)
            spread->respread(*mesh, *equation);
        else
            spread =
                std::make_unique<mag::DistributedSteps>(sys, mesh, list, *equation, sys->verbose);
        spread->lift(lift.data());
        mag::sources_at(*equation, a.get(), lift, t);
        if (step == 0) {
            std::printf("need to solve a magnetostatic field if matrix0->rhs !=0.\n");
            if (std::any_of(a->rhs, a->rhs + n, [](double v) { return v != 0.0; })) {
                spread->conductors_at_rest(sys, a->rhs);
                planix::formulations::stage_message(sys, kSolving);
                spread->solve_static(a->rhs, unknowns);
            }
            return;
        }
        std::printf("time=%f\n", t);
        spread->conductivity_product(unknowns, history.data());
        for (int i = 0; i < n; ++i)
            rhs[static_cast<std::size_t>(i)] =
                history[static_cast<std::size_t>(i)] / time_step + theta * a->rhs[i];
        planix::formulations::stage_message(sys, kSolving);
        spread->solve_step(theta, time_step, rhs.data(), unknowns);
        mag::print_first_nonzero(unknowns, n, t);
        std::printf(" step = %d\n", step);
    });
}
