// The mortar sweeps of a rotating machine without time stepping: the
// magnetostatic rotation sweep (a static solve per rotor position, the
// torque per position in "table_torque.txt") and its time-harmonic form.
// The side matrices K1 (moving part) and K2 (stationary part) are
// assembled in their own frames; each position only turns the master
// twins, recomputes the projection R and condenses K1, K2 and R into the
// coupled matrix over master, stationary and moving interior unknowns.
// The coupled system is solved by the problem's direct solver (under
// mpirun rank 0 holds it and the other ranks serve its factorisation), or
// by the serial iterative solvers, which rank 0 runs alone.
#include "fem2d_RotatingMachinary.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainList.h"
#include "fem2d_Force.h"
#include "fem2d_Mortar.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Motion.h"
#include "fem_Table_Multicol.h"
#include "fem_Util.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/path_join.h"
#include "detail/record_chain.h"
#include "motion/detail/mortar_run.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace planix_motion;

constexpr const char* kIterationErrorRotatingMachinaryStatic = "iteration %d, error = %e\n";
constexpr const char* kSeparatorRotatingMachinaryStatic =
    "-----------------------------------------------\n";
constexpr const char* kStartNonlinear = "Start nonlinear iteration.........................\n";
constexpr const char* kTorqueFile = "table_torque.txt";
constexpr double kTwoPi = 6.283185307179586;
// The ratio compares squared norms, so 1e-5 stops the iteration once the increment is below about
// 0.3 percent of the field: |dx| = 0.002 |x| gives 4e-6 and ends it, |dx| = 0.01 |x| gives 1e-4
// and goes on.
constexpr double kNewtonTolerance = 1e-5; // on |dx|^2 / |x|^2
constexpr int kNewtonLimit = 100;
constexpr double kSolverToleranceRotatingMachinaryStatic = 1e-8;
constexpr int kSolverStepsRotatingMachinaryStatic = 2000;
constexpr int kSsorCgRotatingMachinaryStatic =
    1; // the iterative dispatcher's SSOR-preconditioned CG

// The angle (radians) of one position step of the static sweep.
double static_angle_step(const Fem2d_Sys& sys, const fem2d_Mortar& mortar)
{
    // A rotation speed counts only with the flag set and a positive value, in degrees per unit of
    // time: 360 with a time step of 0.001 turns 0.36 degrees, about 0.00628 rad.
    if (sys.sys_flags[0] && mortar.rotation_speed() > 0.0)
        return mortar.rotation_speed() * sys.time_step * kPi / 180.0;
    // Otherwise the motion's own step, in degrees, is used; without a motion the step is 0 and
    // each position repeats the starting angle.
    return (mortar.motion ? mortar.motion->step_delta() : 0.0) * kPi / 180.0;
}

} // namespace

// Must run before the first pass on a run, since the passes assemble through run.coupled. It may
// come before or after couple_at_position, which works only on D, M and R.
void fem2d_RotatingMachinary::prepare_run(MortarRun& run, int element_type)
{
    // The diagonal is stored apart from the other terms, so its n entries are taken off the count:
    // 5 unknowns with 12 non-zero entries leave 7 off-diagonal ones.
    const int off_diagonal = run.coupling->dofs->non_zero_entries() - run.n;
    run.K->initiation(run.n, off_diagonal);
    // Element type 3 is the harmonic run's, whose passes scale the second value set (diagonal2,
    // terms2); the matrix needs it before assembly.
    if (element_type == 3)
        run.K->initiation2(run.n, off_diagonal);
    // The equation works on K through a plain pointer while the run keeps ownership, so K is sized
    // first and must not be replaced afterwards.
    run.coupled = std::make_unique<fem2d_matrix_equation>(sys, mesh, run.K.get(),
                                                          run.coupling->dofs, element_type, true);
    num_unknowns = run.n;
}

// Refreshes R for the present rotor position. After a turn the master angles and angular segments
// must be rebuilt first; the resulting R serves both the condensation and the recovery of the
// slave values, so the two always agree.
void fem2d_RotatingMachinary::couple_at_position(MortarRun& run)
{
    if (run.mortar.is_reverse())
        mortar_coupling_setup_reverse(run.D.get(), run.M.get(), run.R.get(), run.coupling);
    else
        mortar_coupling_setup(run.D.get(), run.M.get(), run.R.get(), run.coupling);
}

// Each solve yields an increment that is added to run.x and run.s, so a caller wanting a fresh
// start must zero both. A linear problem takes exactly one pass. side_terms, when given, runs
// after the side matrices are assembled and before they are condensed, so what it adds to them
// reaches the coupled system.
void fem2d_RotatingMachinary::newton_pass(MortarRun& run, double value,
                                          const std::function<void(int)>& side_terms)
{
    fem2d_Coupling& c = *run.coupling;
    const int limit = non_linear ? kNewtonLimit : 1;
    // Starting at 1 lets the first pass through the tolerance test. From a zero field that pass
    // has dx equal to x and a ratio of 1 again, so a nonlinear run with a non-zero field needs at
    // least two passes.
    double err = 1.0;
    for (int k = 1; k <= limit && err >= kNewtonTolerance; ++k) {
        e_oriented_equation_setup(run.K1.get(), *c.moving_dofs, k, true, value);
        e_oriented_equation_setup(run.K2.get(), *c.stationary_dofs, k, true, value);
        if (side_terms)
            side_terms(k);
        run.coupled->mortar_matrix_assembly(run.K1.get(), run.K2.get(), run.R.get(), &c);
        std::fill(run.dx.begin(), run.dx.end(), 0.0);
        if (!direct_solve(*sys, run.K.get(), run.dx.data(), run.mumps)) {
            fem_MSolver solver;
            ydetail::require_solved(solver.iterative_solver(
                run.K.get(), run.dx.data(), kSolverToleranceRotatingMachinaryStatic,
                kSolverStepsRotatingMachinaryStatic, kSsorCgRotatingMachinaryStatic, nullptr, 0,
                true, nullptr));
        }
        // Slave unknowns are not in the coupled system; their increment follows from the master
        // increment through the same R that condensed the matrices.
        slave_values_from_master(run.R.get(), run.dx.data(), run.ds.data(), run.nm, run.ns);
        add_to(run.x, run.dx);
        add_to(run.s, run.ds);
        // The accumulated field is mapped, not the increment, because the next pass forms its
        // residual at the total field.
        nodal_solution_map(run.s.data());
        // An all-zero field gives 0/0 here; the comparison with NaN is false, so the loop ends
        // after that pass.
        err = fem_Util::sqnorm_vector(run.dx.data(), run.n) /
              fem_Util::sqnorm_vector(run.x.data(), run.n);
        if (non_linear) {
            std::printf(kIterationErrorRotatingMachinaryStatic, k, err);
            run.K1->matrix_clear_value();
            run.K2->matrix_clear_value();
        }
    }
}

// Solves for the whole field rather than an increment. K1 and K2 live in their own frames and do
// not depend on the angle, so they are assembled on the first call for a run and reused; later
// positions change only R. The first call must therefore pass assemble as true.
void fem2d_RotatingMachinary::linear_pass(MortarRun& run, double value, bool assemble)
{
    fem2d_Coupling& c = *run.coupling;
    if (assemble) {
        e_oriented_equation_setup(run.K1.get(), *c.moving_dofs, 1, true, value);
        e_oriented_equation_setup(run.K2.get(), *c.stationary_dofs, 1, true, value);
    }
    run.coupled->mortar_matrix_assembly(run.K1.get(), run.K2.get(), run.R.get(), &c);
    // Drops the previous position's field, so the iterative solver starts from zero.
    std::fill(run.x.begin(), run.x.end(), 0.0);
    if (!direct_solve(*sys, run.K.get(), run.x.data(), run.mumps)) {
        fem_MSolver solver;
        ydetail::require_solved(
            solver.dpcg(run.K.get(), run.x.data(), kSolverToleranceRotatingMachinaryStatic,
                        kSolverStepsRotatingMachinaryStatic, nullptr, true, nullptr));
    }
    slave_values_from_master(run.R.get(), run.x.data(), run.s.data(), run.nm, run.ns);
    nodal_solution_map(run.s.data());
}

void fem2d_RotatingMachinary::e_oriented_solver_mortar_ms(int)
{
    solution = start_record(*sys, mesh);
    assign_point_references();
    fem2d_Coupling* c = mortar_coupling(*sys);
    e_oriented_variable_management(c);
    fem2d_Mortar& mortar = first_mortar(*sys);

    MortarRun run(c, mortar);
    TorqueProbe torque(sys, mesh);
    // A negative count leaves just the starting position. The table has one row more than there
    // are steps: 90 steps fill rows 0 to 90.
    const int steps = std::max(0, mortar.motion_steps());
    fem_Table_Multicol table(1);
    table.ftable_allocate(steps + 1);

    couple_at_position(run);
    prepare_run(run, 1);
    // Lends the run's buffer to the object; the run stays its owner.
    x = run.x.data();
    std::printf(kNonlinearIteration, 1);
    sys->mor_angle = 0.0;
    // The flag matters only to the linear road, since newton_pass assembles the side matrices in
    // each pass.
    const auto solve = [&](bool first) {
        if (non_linear)
            newton_pass(run, -1.0);
        else
            linear_pass(run, -1.0, first);
    };
    solve(true);
    vector_potential_energy_integration();
    table.x_set_value(0, 0.0);
    table.y_set_value(0, 0, torque.at(solution));

    const double step = static_angle_step(*sys, mortar);
    for (int i = 0; i < steps; ++i) {
        // The new record becomes current before the solve, so that the torque below is taken from
        // this position's own record.
        solution = next_record(solution, mesh, sys->problem_type, i + 1);
        // The angle is summed in radians here and turned into degrees only for the table: a step
        // of 2 degrees adds 0.0349 and gives rows 2, 4, 6.
        sys->mor_angle += step;
        // The order is fixed: turning the twins changes the master angles, the segments are cut
        // from those angles, and R is integrated over the segments. Skipping one would couple the
        // sides at the old position.
        update_mesh_rotation(step, mortar.center(0), mortar.center(1), i + 1);
        mortar.master_angular_coordinates();
        mortar.build_angular_segments();
        couple_at_position(run);
        if (non_linear) {
            std::printf("%s%s", kSeparatorRotatingMachinaryStatic, kStartNonlinear);
            // newton_pass adds to these vectors, so both are cleared together to restart from
            // zero; linear_pass resets its own.
            std::fill(run.x.begin(), run.x.end(), 0.0);
            std::fill(run.s.begin(), run.s.end(), 0.0);
        }
        solve(false);
        planix_detail::end_chain_at(*sys->solution_list, solution);
        vector_potential_energy_integration();
        table.x_set_value(i + 1, sys->mor_angle * 180.0 / kPi);
        table.y_set_value(0, i + 1, torque.at(solution));
    }
    table.print(planix_detail::join_path(sys->project_folder, kTorqueFile).c_str());
    // The buffer dies with the run at the end of this function, so the object must not keep
    // pointing at it.
    x = nullptr;
}

// Complex counterpart of newton_pass, with increments added to run.cx and run.cs, so callers zero
// both before a new position.
void fem2d_RotatingMachinary::harmonic_pass(HarmonicRun& run)
{
    fem2d_Coupling& c = *run.coupling;
    const int limit = non_linear ? kNewtonLimit : 1;
    const double omega = kTwoPi * frequency;
    double err = 1.0;
    for (int k = 1; k <= limit && err >= kNewtonTolerance; ++k) {
        e_oriented_equation_setup(run.K1.get(), *c.moving_dofs, k, true, 0.0);
        e_oriented_equation_setup(run.K2.get(), *c.stationary_dofs, k, true, 0.0);
        run.coupled->mortar_matrix_assembly(run.K1.get(), run.K2.get(), run.R.get(), &c);
        Fem_Matrix& K = *run.K.get();
        // The scaling is done in place and so belongs once after each assembly; a second time on
        // the same values would give omega squared. At 50 Hz the factor is about 314.16.
        for (int i = 0; i < K.dim; ++i)
            K.diagonal2[i] *= omega;
        for (int i = 0; i < K.size; ++i)
            K.terms2[i] *= omega;
        // Either solver's answer is the increment: the first pass starts
        // from 0 and later right-hand sides are Newton residuals.
        fem_MSolver solver;
        std::fill(run.cdx.begin(), run.cdx.end(), std::complex<double>());
        if (sys->lorentz_motion || sys->use_direct_solver)
            ydetail::require_solved(solver.Mumpsolver_Complex(&K, run.cdx.data(), 0, nullptr));
        else
            ydetail::require_solved(solver.c_iterative_solver(
                &K, run.cdx.data(), kSolverToleranceRotatingMachinaryStatic,
                kSolverStepsRotatingMachinaryStatic, kSsorCgRotatingMachinaryStatic, nullptr, 0,
                true, nullptr));
        slave_values_from_master(run.R.get(), run.cdx.data(), run.cds.data(), run.nm, run.ns);
        add_to(run.cx, run.cdx);
        add_to(run.cs, run.cds);
        nodal_solution_map(run.cs.data());
        err = fem_Util::csqnorm_vector(run.cdx.data(), run.n) /
              fem_Util::csqnorm_vector(run.cx.data(), run.n);
        if (non_linear)
            std::printf(kIterationErrorRotatingMachinaryStatic, k, err);
        // Cleared even for a linear problem, because each call assembles both sides anew, unlike
        // linear_pass, which relies on them being kept.
        run.K1->matrix_clear_value();
        run.K2->matrix_clear_value();
    }
}

// Follows the static sweep's order of turn, segments, R and solve, but keeps one solution record
// throughout, which may be null, and writes no table.
void fem2d_RotatingMachinary::e_oriented_solver_mortar_md(int)
{
    assign_point_references();
    fem2d_Coupling* c = mortar_coupling(*sys);
    e_oriented_variable_management(c);
    fem2d_Mortar& mortar = first_mortar(*sys);
    eddy_current = true;

    HarmonicRun run(c, mortar);
    TorqueProbe torque(sys, mesh);
    const int steps = std::max(0, mortar.motion_steps());
    couple_at_position(run);
    prepare_run(run, 3);
    cx = run.cx.data();
    if (non_linear)
        std::printf(kNonlinearIteration, 1);
    harmonic_pass(run);
    vector_potential_energy_integration();
    if (solution)
        torque.at(solution);

    // The speed is in degrees and is converted, while the period is divided as it stands and so is
    // in radians: 1.5708 over 90 steps is 0.01745, one degree. The test on steps avoids a division
    // by zero.
    const double step = sys->sys_flags[0] ? mortar.rotation_speed() * sys->time_step * kPi / 180.0
                                          : (steps > 0 ? mortar.period() / steps : 0.0);
    for (int i = 0; i < steps; ++i) {
        update_mesh_rotation(step, mortar.center(0), mortar.center(1), i + 1);
        mortar.master_angular_coordinates();
        mortar.build_angular_segments();
        couple_at_position(run);
        // Needed for linear problems too, since harmonic_pass adds its answer to what is already
        // there.
        std::fill(run.cx.begin(), run.cx.end(), std::complex<double>());
        std::fill(run.cs.begin(), run.cs.end(), std::complex<double>());
        harmonic_pass(run);
        vector_potential_energy_integration();
        if (solution)
            torque.at(solution);
    }
    cx = nullptr;
}
