// Motor quantity sweeps of the magnetostatic object: a permanent-magnet
// machine turned through a few rotor positions (or current angles), each
// solved statically, and reduced to flux linkages, back EMF, losses and
// torque extremes for the motor-application drivers.
//
// Conversions: the rotor turns dt x n x 6 degrees per step at n rpm; the
// machine torque is the force domains' torque x motor length x sectors.
// The current angle enters as a time offset of the sources, in the linear
// road as in the Newton road.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "FieldQuantityValue.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Flux.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_MSolver.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include "detail/owned_matrix.h"
#include "detail/path_join.h"
#include "detail/record_chain.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/magnetostatic_steps.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ms = planix::magnetic;

namespace {

constexpr const char* kStartMagnetoStaticSweeps =
    "Start sequential Solving process(motion) with %d steps ...";
constexpr const char* kStepMagnetoStaticSweeps = "Solving for the %d/%d moving step";
constexpr const char* kSetup = "Matrix equation setup ...";
// Error type and code that the exceptions thrown by these sweeps share; the message text tells
// them apart.
constexpr int kSweepErrorType = 11;
constexpr int kSweepErrorCode = 26;
// Source type number that the back-EMF sweep compares against to find the sources it sets to zero.
constexpr int kCurrentDensityMagnetoStaticSweeps = 4;
constexpr int kClimbProbes = 91; // one electrical degree apart, 0..90
// Upper bound on the solves; the halving search stops sooner when a probe beats neither of its two
// kept points.
constexpr int kHalvingProbes = 20;
constexpr double kHalvingEnd = 0.000493421052631579; // s, the fixed far end of the halving search

// Fills one or two integers into a message. A format with a single placeholder ignores b, and text
// beyond 255 characters is cut off by snprintf rather than overrunning the buffer.
std::string formatted(const char* format, int a, int b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Message, position and cancel query; on when ask() holds.
bool progress_step(const Fem2d_Sys* sys, bool on, const std::string& message, int position)
{
    // Without a progress object there is nobody to cancel, so the answer is false and the sweep
    // goes on.
    if (!on || !sys->progress)
        return false;
    sys->progress->setMessage(message.c_str());
    sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

// Rotation increment of one time step at n rpm, degrees.
double step_angle(const Fem2d_Sys* sys, double rpm)
{
    // One rpm is 360 degrees in 60 s, hence the factor 6. A time step of 0.0001 s at 3000 rpm
    // gives 0.0001 x 3000 x 6 = 1.8 mechanical degrees.
    return sys->time_step * rpm * 6.0;
}

// Reads the field held in s, so the sweeps call it after the solve and before the record's vectors
// are released or the next record takes over.
double machine_torque(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Solution* s)
{
    return ms::force_domain_torque(sys, mesh, s) * sys->thickness * sys->sector_number;
}

// A C file closed on every way out (a cancel or an error included).
struct File {
    std::FILE* f = nullptr;
    File() = default;
    // Copying is barred because two objects holding the same handle would each close it.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (f)
            std::fclose(f);
    }
    void open(const std::string& path)
    {
        // Mode w+ empties an existing file, so each run replaces the results of an earlier one
        // with the same name.
        f = std::fopen(path.c_str(), "w+");
        if (!f)
            throw yException2D(kSweepErrorType, kSweepErrorCode, "Motor sweep: cannot write \"%s\"",
                               path.c_str());
    }
};

// The first motion of the system, for a sweep that moves the rotor; sets
// the moving-band flag the way the motion steps do.
fem2d_Motion* sweep_motion(Fem2d_Sys* sys, const char* sweep)
{
    fem2d_Motion* m = sys->motion_list ? sys->motion_list->head : nullptr;
    if (!m)
        throw yException2D(kSweepErrorType, kSweepErrorCode,
                           "%s: the problem has no motion to turn the rotor", sweep);
    // A Lorentz motion clears sys_option and leaves moving_band as it was; the band flag is raised
    // just for other motions, and then only if the motion list is enabled.
    if (sys->lorentz_motion)
        sys->sys_option = 0;
    if (!sys->lorentz_motion && sys->motion_list->enabled)
        sys->moving_band = true;
    m->fem2d_sys = sys;
    return m;
}

// Undo of one step's move.
void undo_move(Fem2d_Sys* sys, Fem2d_Mesh* mesh, fem2d_Motion* m)
{
    // A motion that is neither rotation nor translation is left alone. For a rotation the
    // eccentricity marks come off before the mesh is restored, and the sources turn back last; the
    // -1 calls pair with the +1 calls made when the step was set up.
    if (m->is_rotation()) {
        if (m->static_eccentricity)
            m->mark_moving_points(sys->bndcd_list, mesh, -1);
        m->restore_mesh_rotation(mesh);
        m->rotate_sources(sys->bndcd_list, mesh, -1);
    } else if (m->is_translation()) {
        m->restore_mesh_translation(mesh);
    }
}

// The next record of a sweep's chain: a new one after current (its
// previous level), which becomes the list's last.
fem2d_Solution* chain_next(fem2d_SolutionList& list, fem2d_Solution* current, int step)
{
    // The finished step number is stored before the chain moves on. Anything still hanging behind
    // current is released first, because its next pointer is overwritten below and those records
    // would be lost.
    current->sample = step;
    planix_detail::release_records_after(current);
    auto* next = new fem2d_Solution;
    current->next = next;
    next->linked = current;
    list.last = next;
    return next;
}

} // namespace

// One static solve of the present position with the sources at time t.
void fem2d_MagnetoStatic::sweep_solve(fem2d_DofList& list, int step, double offset)
{
    Fem2d_Sys* sys = fem2d_sys;
    // The Newton road takes step and offset separately, while the linear road below folds them
    // into one time.
    if (nonlinear_flag) {
        vector_potential_solve_nl_equation(list, step, offset);
        return;
    }
    // For step 1, a time step of 0.0001 s and an offset of 0.0002 s, the sources are evaluated at
    // 0.0003 s.
    const double t = step * sys->time_step + offset;
    // The size comes from the DOF list, so the caller must have numbered the unknowns before this
    // point. It also sizes x in both branches below.
    num_dofs = list.num_dofs();
    if (ms::DistributedPasses::applies(*sys, *fem2d_mesh, list, false)) {
        renew_x(num_dofs);
        // With sys_flags[0] set, the sources follow the time t computed above; otherwise they are
        // set up from the object's own time member and t has no effect. The matrix branch makes
        // the same choice.
        const ms::PassSources load =
            sys->sys_flags[0] ? ms::PassSources{false, t} : ms::setup_sources(*sys, time, 1);
        ms::DistributedPasses(sys, fem2d_mesh, list, sys->verbose).solve(1, load, 0, x);
    } else {
        planix_detail::OwnedMatrix matrix;
        if (sys->sys_flags[0])
            vector_potential_equation_setup_rhsupdate(matrix.get(), list, 1, t, true);
        else
            vector_potential_equation_setup(matrix.get(), list, 1, true);
        renew_x(num_dofs);
        fem_MSolver solver;
        solver.solver(matrix.get(), x, nullptr, sys->use_direct_solver, sys->solver_method,
                      sys->progress, sys->tolerance, sys->max_iterations, sys->krylov_dimension, 0,
                      sys->verbose);
        // The matrix is no longer needed once x is solved, so its storage goes before the solution
        // is mapped.
        matrix.clear();
    }
    if (solution)
        solution->num_dofs = num_dofs;
    // x must still be alive here; it is released just after, and the next solve renews it.
    vector_potential_solution_map();
    release_x();
}

// Solves two rotor positions under the given current and angle and returns the mean d and q flux
// linkages. The operating point is written into the system object and stays there afterwards.
// flux_d and flux_q are assigned at the very end, so a cancelled run leaves the caller's values
// untouched.
void fem2d_MagnetoStatic::vector_potential_solver_calculate_flux(double current, double angle,
                                                                 double& flux_d, double& flux_q)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    std::printf("\n Edge Element Formulation\n");
    fem2d_Flux flux(sys, mesh);
    flux.register_flux_file(sys->case_name());
    // This flag makes the linear solve evaluate its sources at the step time plus tau; without it
    // the current angle would have no effect there.
    sys->sys_flags[0] = true;
    sys->target_current = current;
    sys->target_theta = angle;
    // The electrical angle becomes a time shift: 90 degrees at 50 Hz is 90 / 360 / 50 = 0.005 s.
    const double tau = angle / 360.0 / sys->frequency;
    fem2d_Motion* m = sweep_motion(sys, "Flux sweep");
    // Dynamic eccentricity is applied once, before the moving band is built, and taken back after
    // the loop. Static eccentricity is instead applied and undone within each step.
    if (m->dynamic_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, 1);
    m->moving_band_initiation(sys->bndcd_list, mesh);
    if (!solution)
        throw yException2D(kSweepErrorType, kSweepErrorCode,
                           "Flux sweep: no solution record to solve into");
    solution->sample = 0;
    // These vectors serve step 0. Each step deletes its vectors when done, so the later steps
    // allocate anew inside the loop.
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);
    constexpr int kSteps = 2;
    if (progress_step(sys, sys->context != nullptr, formatted(kStartMagnetoStaticSweeps, kSteps),
                      5))
        return;
    double sum_d = 0.0, sum_q = 0.0;
    for (int j = 0; j < kSteps; ++j) {
        if (progress_step(sys, sys->context != nullptr,
                          formatted(kStepMagnetoStaticSweeps, j + 1, kSteps), 5 + j * 95 / kSteps))
            return;
        // Step 0 is solved without any shift and step 1 after a single increment. At an ldlq_speed
        // of 1000 rpm and a time step of 0.0001 s, that increment is 0.6 degrees.
        if (m->is_translation()) {
            m->translate_moving_band(sys->bndcd_list, mesh, j == 0 ? 0.0 : m->motion_vector[3]);
        } else {
            m->rotate_moving_band(sys->bndcd_list, mesh,
                                  j == 0 ? 0.0 : step_angle(sys, sys->ldlq_speed));
            if (m->static_eccentricity)
                m->mark_moving_points(sys->bndcd_list, mesh, 1);
            m->rotate_sources(sys->bndcd_list, mesh, 1);
        }
        if (j > 0)
            solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        // The matrix pattern is worked out after the move and before the solve, since moving the
        // band can change which unknowns are coupled.
        list.vector_potential_non_zero_entries(nullptr);
        sweep_solve(list, j, tau);
        if (cancelled_)
            return;
        // The flux integration needs the solved field, so it must run before
        // solution_vector_delete. The weight 0.5 is one over the two steps: flux linkages of 0.10
        // and 0.12 give 0.11.
        flux.domain_flux_integration_1(j);
        sum_d += 0.5 * flux.flux_d;
        sum_q += 0.5 * flux.flux_q;
        solution->solution_vector_delete();
        undo_move(sys, mesh, m);
    }
    if (m->dynamic_eccentricity)
        m->mark_moving_points(sys->bndcd_list, mesh, -1);
    flux.close_field_file();
    std::printf("avg fluxd : %f    avg fluxq : %f  \n", sum_d, sum_q);
    flux_d = sum_d;
    flux_q = sum_q;
}

// Turns the machine with its current-density sources at zero, lets the flux object gather the
// induced voltage over the steps, and writes the peak to the console and its RMS value to E0.csv.
// A cancel returns before E0.csv is opened, so an earlier file is kept.
void fem2d_MagnetoStatic::vector_potential_solver_calculate_backEMF()
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    std::printf("\n Edge Element Formulation\n");
    fem2d_Flux flux(sys, mesh);
    flux.register_InducedVoltage_file(sys->case_name());
    sys->sys_flags[0] = false;
    // The zeros are written into the system's own source list and are not put back here, so a
    // later run under load has to set its currents again.
    if (sys->source_list)
        for (fem_Source* s : sys->source_list->sources)
            if (s && s->type() == kCurrentDensityMagnetoStaticSweeps)
                s->set_value(0.0);
    fem2d_Motion* m = sweep_motion(sys, "Back-EMF sweep");
    m->moving_band_initiation(sys->bndcd_list, mesh);
    if (!solution)
        throw yException2D(kSweepErrorType, kSweepErrorCode,
                           "Back-EMF sweep: no solution record to solve into");
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);
    const int N = m->steps_motion + 1;
    if (progress_step(sys, sys->context != nullptr, formatted(kStartMagnetoStaticSweeps, N), 5))
        return;
    const double dtheta = step_angle(sys, sys->e0_speed);
    int M = 2;
    if (m->is_rotation()) {
        // Written as a negated comparison so that a NaN step angle is refused too. Both values are
        // divisors in the step count below.
        if (!(dtheta > 0.0) || sys->pole_pairs <= 0)
            throw yException2D(kSweepErrorType, kSweepErrorCode,
                               "Back-EMF sweep: the step angle (time step x E0 speed) and the pole "
                               "pairs must be positive");
        // Enough steps to cover 60 electrical degrees, rounded up. With 1.8 mechanical degrees per
        // step and 4 pole pairs, 60 / 1.8 / 4 = 8.33 gives 9 steps. A translation keeps the 2
        // steps set above.
        M = static_cast<int>(std::ceil(60.0 / dtheta / sys->pole_pairs));
    }
    // Running total for the console output; the moves themselves use the increment of the step.
    double position = 0.0;
    for (int j = 0; j < M; ++j) {
        if (progress_step(sys, sys->context != nullptr,
                          formatted(kStepMagnetoStaticSweeps, j + 1, N), 5 + j * 95 / N))
            return;
        if (m->is_translation()) {
            const double shift = j == 0 ? 0.0 : m->motion_vector[3];
            m->translate_moving_band(sys->bndcd_list, mesh, shift);
            position += shift;
            std::printf("\n position= %f\n", position);
        } else {
            const double angle = j == 0 ? 0.0 : dtheta;
            std::printf("%f \n", angle);
            m->rotate_moving_band(sys->bndcd_list, mesh, angle);
            if (m->static_eccentricity)
                m->mark_moving_points(sys->bndcd_list, mesh, 1);
            m->rotate_sources(sys->bndcd_list, mesh, 1);
            position += angle;
            std::printf("\n position= %f\n", position);
        }
        if (j > 0)
            solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        list.vector_potential_non_zero_entries(nullptr);
        sweep_solve(list, j, 0.0);
        if (cancelled_)
            return;
        // Passing the step number lets the flux object relate this position to the others. The
        // field is read here, so the vectors may go only afterwards.
        flux.domain_flux_integration_1(j);
        solution->solution_vector_delete();
        undo_move(sys, mesh, m);
    }
    flux.close_voltage_file();
    std::printf("max voltage : %f  \n", flux.max_induced_voltage_());
    File e0;
    e0.open(planix_detail::join_path(sys->project_folder, "E0.csv"));
    std::fprintf(e0.f, ",speed,E0  \n");
    // Peak to RMS for a sinusoidal voltage: a peak of 141.4 V is written as about 100 V. The
    // leading 0 is the row index under the empty first column heading.
    std::fprintf(e0.f, "0,%f,%f  \n", sys->e0_speed, flux.max_induced_voltage_() / std::sqrt(2.0));
}

// Solves every step of the motion, keeps all the records, then makes a second pass over them for
// the core loss, which needs the peak flux density of the whole sweep. tau is read as the source
// time offset. max_abs_torque and min_abs_torque are widened from the values passed in, so the
// caller must start them suitably, for instance at zero and at a very large number.
void fem2d_MagnetoStatic::vector_potential_solver_calculate_Loss(
    double&, double& tau, double& total, double& hysteresis, double& eddy, double& excess,
    double& torque, double& max_abs_torque, double& min_abs_torque, bool write_files)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    fem2d_Motion* m = sweep_motion(sys, "Loss sweep");
    File flux_file, loss_file;
    if (write_files) {
        // The casts drop the decimals: a current of 100.7 and a theta of -30 give 100_60.txt.
        // Operating points that differ only in the decimals therefore share a file name.
        const std::string name = std::to_string(static_cast<int>(sys->target_current)) + "_" +
                                 std::to_string(static_cast<int>(90.0 + sys->target_theta)) +
                                 ".txt";
        // The error code is not examined, since a folder that could not be made shows up as the
        // exception from File::open just below.
        for (const char* sub : {"Fluxlinkage", "CoreLosses"}) {
            std::error_code ec;
            std::filesystem::create_directories(planix_detail::join_path(sys->project_folder, sub),
                                                ec);
        }
        flux_file.open(planix_detail::join_path(sys->project_folder, "Fluxlinkage") + "/" + name);
        loss_file.open(planix_detail::join_path(sys->project_folder, "CoreLosses") + "/" + name);
    }

    // The old records go with their list, so solution is pointed at the new first record at once.
    // The new list keeps one record per step for the loss pass.
    delete sys->solution_list;
    sys->solution_list = new fem2d_SolutionList;
    sys->solution_list->allocate_labels(sys->parameters);
    sys->solution_list->first = sys->solution_list->last = new fem2d_Solution;
    solution = sys->solution_list->first;

    const int N = m->steps_motion + 1;
    const double k[3] = {sys->k_h, sys->k_c, sys->k_e};
    KOR::FieldQuantityValue loss;
    loss.kind = 4;
    fem_Table_Multicol torque_table(1), loss_table(1);
    // Both tables get their N rows up front because the loops below write rows by index.
    torque_table.ftable_allocate(N);
    loss_table.ftable_allocate(N);
    torque_table.set_label_x("Time(s)");
    torque_table.set_label_y(0, "Torque(Nm)");
    loss_table.set_label_x("Time(s)");
    loss_table.set_label_y(0, "CoreLoss(W)");
    fem2d_Flux flux(sys, mesh);

    m->moving_band_initiation(sys->bndcd_list, mesh);
    const bool rotation = m->is_rotation();
    // The starting angle is applied as the move of step 0, and each later step turns by dtheta.
    // The loss pass rebuilds the same angles from these two values.
    const double initial = rotation ? m->motion_vector[11] : 0.0;
    const double dtheta = step_angle(sys, sys->target_speed);
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);
    const bool report = sys->progress != nullptr;
    if (progress_step(sys, report, formatted(kStartMagnetoStaticSweeps, N), 5))
        return;

    const int half = (N - 1) / 2;
    double torque_sum = 0.0;
    int torque_count = 0;
    for (int i = 0; i < N; ++i) {
        if (progress_step(sys, report, formatted(kStepMagnetoStaticSweeps, i + 1, N),
                          5 + i * 95 / N))
            return;
        std::printf("%s\n", formatted(kStepMagnetoStaticSweeps, i + 1, N).c_str());
        if (rotation) {
            m->rotate_moving_band(sys->bndcd_list, mesh, i == 0 ? initial : dtheta);
            m->rotate_sources(sys->bndcd_list, mesh, 1);
        }
        if (i > 0)
            solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        list.vector_potential_non_zero_entries(nullptr);
        sweep_solve(list, i, tau);
        if (cancelled_)
            return;
        double psi[3];
        // Besides updating the flux object, this call returns three linkages for the step, which
        // are written only when the caller asked for files.
        flux.domain_flux_integration_1(i, &psi[0], &psi[1], &psi[2]);
        if (flux_file.f)
            std::fprintf(flux_file.f, "%e %e %e %e\n", i * sys->time_step, psi[0], psi[1], psi[2]);
        const double T = machine_torque(sys, mesh, solution);
        torque_table.x_set_value(i, i * sys->time_step);
        torque_table.y_set_value(0, i, T);
        // The first half of the sweep is left out of the averages and extremes. With N = 11, half
        // is 5 and steps 6 to 10 count, which is five steps; with N = 1 no step counts.
        if (i > half) {
            torque_sum += T;
            ++torque_count;
            max_abs_torque = std::max(max_abs_torque, std::fabs(T));
            min_abs_torque = std::min(min_abs_torque, std::fabs(T));
        }
        // The solved record stays in the chain with its vectors, and a fresh one becomes the
        // target of the next step, which allocates its vectors at the top of the loop. On the last
        // step the chain is closed instead, so that the loss pass ends at a solved record.
        if (i + 1 < N) {
            solution = chain_next(*sys->solution_list, solution, i);
            solution->sample = i + 1;
        } else {
            solution->sample = i;
            planix_detail::end_chain_at(*sys->solution_list, solution);
        }
        if (rotation) {
            m->restore_mesh_rotation(mesh);
            m->rotate_sources(sys->bndcd_list, mesh, -1);
        } else if (m->is_translation()) {
            m->restore_mesh_translation(mesh);
        }
    }

    // Peak flux densities over the steps, then the loss of each step. The
    // core-loss domains lie rigidly on either side of the band, so |B| and
    // the step change of B are the same in the unmoved mesh as at the
    // record's own position; only the anti-periodic crossing is followed.
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        t->max_b = 0.0;
    // All records must be scanned before the first loss evaluation; otherwise the early steps
    // would be judged by a peak that later steps still raise.
    for (fem2d_Solution* s = sys->solution_list->first; s; s = s->next)
        mesh->triangles->Calc_maxB_localmax(s, mesh->unit);
    const double LS = sys->thickness * sys->sector_number;
    double sums[4] = {0.0, 0.0, 0.0, 0.0};
    int loss_count = 0;
    for (fem2d_Solution* s = sys->solution_list->first; s; s = s->next) {
        // The stored step number, not the position in the chain, selects the table row and the
        // angles, so it has to match the step that was solved.
        const int step = s->sample;
        bool crossing = false;
        // A crossing is possible only for an anti-periodic band (sign -1) and needs a previous
        // step to compare with. With an initial angle of 0 and dtheta of 1.8, step 3 tests the
        // interval from 3.6 to 5.4 degrees.
        if (rotation && step >= 1 && m->band_sign() == -1)
            crossing =
                m->angle_greater_mod_period(initial + (step - 1) * dtheta, initial + step * dtheta);
        evaluate_core_loss_from_iimpsolver(s, &loss, k, 0, crossing);
        if (step > half) {
            // The four slots are total, hysteresis, eddy and excess, in the order in which they
            // are read back below. LS scales the 2D result of one sector to the whole machine.
            for (int c = 0; c < 4; ++c)
                sums[c] += LS * loss.values[c];
            ++loss_count;
        }
        loss_table.x_set_value(step, step * sys->time_step);
        loss_table.y_set_value(0, step, LS * loss.values[0]);
    }

    torque_table.print((std::string(sys->case_name()) + "_table_torque.txt").c_str());
    loss_table.print((std::string(sys->case_name()) + "_table_coreloss.txt").c_str());
    if (torque_count == 0 || loss_count == 0)
        std::printf(
            "Warning: the loss sweep of %d step(s) has no step in its second half to average; "
            "torque and losses are reported as 0\n",
            N);
    torque = torque_count > 0 ? torque_sum / torque_count : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "Average torque: %f Nm \n", torque);
    if (sys->progress)
        sys->progress->logText(line);
    std::printf("%s", line);
    // The guard keeps an empty second half from dividing by zero and reports 0 instead.
    const auto mean = [&](int c) { return loss_count > 0 ? sums[c] / loss_count : 0.0; };
    total = mean(0);
    hysteresis = mean(1);
    eddy = mean(2);
    excess = mean(3);
    if (loss_file.f)
        std::fprintf(loss_file.f, "%e %e %e %e\n", hysteresis, eddy, excess, total);

    // The average loss spread evenly over the heated core for a thermal run.
    double C = 0.0;
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (t->domain && t->domain->heat_computation() && t->domain->is_coreloss()) {
            // The area is refreshed before it is read. The squared unit turns mesh units into
            // square metres: 50 square millimetres with a unit of 0.001 is 0.00005.
            t->set_area();
            C += t->area() * mesh->unit * mesh->unit;
        }
    // Without a heated core the element losses stay as they were and no division by zero occurs. A
    // total of 100 W over a cross-section of 0.01 square metres, 4 sectors and a length of 0.1 m
    // gives 25000 W per cubic metre.
    if (C > 0.0)
        for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
            if (t->domain && t->domain->heat_computation() && t->domain->is_coreloss())
                t->element_loss = total / (C * sys->sector_number * sys->thickness);
}

// Climbs the current angle one electrical degree at a time and stops at the first probe that does
// not improve, so it finds the first peak from zero and not necessarily the highest one.
// best_torque is also the starting bar: if the first probe does not beat the caller's value, both
// results stay as passed in.
void fem2d_MagnetoStatic::vector_potential_solver_calculate_maxTorque(double&, double& best_torque,
                                                                      double& best_time)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    const double f = sys->target_speed * sys->pole_pairs / 60.0;
    // The negated test refuses zero, negative and NaN frequencies, which would spoil the angle
    // step below.
    if (!(f > 0.0))
        throw yException2D(
            kSweepErrorType, kSweepErrorCode,
            "Maximum-torque search: the target speed and pole pairs give no electrical frequency");
    // The time of one electrical degree. At 3000 rpm with 4 pole pairs, f is 200 Hz and delta is
    // about 13.9 microseconds.
    const double delta = 1.0 / f / 360.0;
    // This record belongs to the function and not to the solution list; the member solution merely
    // borrows it. Its vectors are allocated once and reused by each probe.
    auto record = std::make_unique<fem2d_Solution>();
    solution = record.get();
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);
    for (int i = 0; i < kClimbProbes; ++i) {
        if (ms::report(sys, kSetup, 5, true))
            break;
        list.vector_potential_non_zero_entries(nullptr);
        // The Newton road receives the probe number and delta separately. The linear road is given
        // step 0, so the offset i x delta alone sets the source time.
        if (nonlinear_flag)
            vector_potential_solve_nl_equation_MTPA(list, i, delta);
        else
            sweep_solve(list, 0, i * delta);
        if (cancelled_)
            break;
        const double T = machine_torque(sys, mesh, solution);
        // Motor mode 1 looks for the largest torque, any other mode for the lowest, that is the
        // most negative. An equal torque counts as no improvement and ends the climb.
        const bool better = sys->motor_mode == 1 ? T > best_torque : T < best_torque;
        if (!better)
            break;
        best_torque = T;
        best_time = i * delta;
    }
    // The borrowed pointer is cleared before the record is destroyed, so that it never dangles.
    solution = nullptr;
    record.reset();
    if (sys->solution_list) {
        delete sys->solution_list;
        sys->solution_list = nullptr;
    }
}

// Searches the source time by halving between the two best points found so far, without moving the
// rotor. Each probe goes into its own record of the chain, and the whole solution list is deleted
// at the end, leaving the system without one.
void fem2d_MagnetoStatic::vector_potential_solver_calculate_maxTorque_test(double&,
                                                                           double& best_torque,
                                                                           double& best_time)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (!sys->solution_list) {
        sys->solution_list = new fem2d_SolutionList;
        sys->solution_list->allocate_labels(sys->parameters);
        sys->solution_list->first = sys->solution_list->last = new fem2d_Solution;
    }
    solution = sys->solution_list->first;
    solution->sample = 0;
    // The time step becomes 1/400 of the electrical period, 12.5 microseconds at 200 Hz, and stays
    // so in the system afterwards. A frequency that is not positive leaves the old time step in
    // place.
    const double f = sys->target_speed * sys->pole_pairs / 60.0;
    if (f > 0.0)
        sys->time_step = 1.0 / f / 400.0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    fem2d_DofList list(sys, mesh);
    vector_potential_variable_management(list);

    // Two points are kept, b1 at t1 being the better one. The infinite starting value of b2 lets a
    // first torque below 1 replace the far end of the interval.
    double b1 = 1.0, t1 = 0.0;
    double b2 = -std::numeric_limits<double>::infinity(), t2 = kHalvingEnd;
    double t = 0.5 * (t1 + t2);
    std::vector<std::pair<double, double>> probes;
    int solves = 0;
    for (int i = 0; i < kHalvingProbes; ++i) {
        if (ms::report(sys, kSetup, 5, true))
            break;
        if (i > 0)
            solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
        list.vector_potential_non_zero_entries(nullptr);
        if (nonlinear_flag)
            vector_potential_solve_nl_equation(list, t);
        else
            sweep_solve(list, 0, t);
        ++solves;
        if (cancelled_)
            break;
        vector_potential_energy_integration();
        const double T = machine_torque(sys, mesh, solution);
        probes.emplace_back(t, T);
        // Say the first probe at 0.000247 s gives 50: it becomes best and the start at 0 becomes
        // second, so the next probe is at 0.000123 s. If that gives 60, the pair is 60 and 50 and
        // the third probe lies between them at 0.000185 s.
        if (T > b1) {
            b2 = b1;
            t2 = t1;
            b1 = T;
            t1 = t;
        } else if (T > b2 && T < b1) {
            // A torque between the two kept values replaces just the second point, which pulls the
            // interval towards the best one. A torque that is no better than the second, equal to
            // the best or NaN ends the search.
            b2 = T;
            t2 = t;
        } else {
            break;
        }
        t = 0.5 * (t1 + t2);
        if (i + 1 < kHalvingProbes) {
            solution = chain_next(*sys->solution_list, solution, i);
        } else {
            solution->sample = i;
            planix_detail::end_chain_at(*sys->solution_list, solution);
        }
    }
    best_torque = b1;
    best_time = t1;
    std::printf("solve  %d times FEM\n ", solves);
    // solution points into the list, so it is cleared before the list and its records are deleted.
    solution = nullptr;
    delete sys->solution_list;
    sys->solution_list = nullptr;
    if (probes.empty())
        return; // cancelled before the first probe
    fem_Table_Multicol table(1);
    // One row per completed probe, in the order solved, so the times in the table are not sorted.
    table.ftable_allocate(static_cast<int>(probes.size()));
    for (std::size_t r = 0; r < probes.size(); ++r) {
        table.x_set_value(static_cast<int>(r), probes[r].first);
        table.y_set_value(0, static_cast<int>(r), probes[r].second);
    }
    table.print(planix_detail::join_path(sys->project_folder, "table_max_torque.txt").c_str());
}
