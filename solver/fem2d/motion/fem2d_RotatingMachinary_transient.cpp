// The primal transient of a rotating machine on a mortar interface:
// implicit Euler steps of sigma dA/dt + curl(nu curl A) = J while the
// moving part turns or slides from step to step. Each part's matrices live
// in its own frame, so the conductivity matrices C1 (moving part) and C2
// (stationary part) are assembled once at the start position; a step adds
// C/dt to its side matrices and C (a_prev - a)/dt to their right-hand
// sides (a the side vectors of the current iterate, 0 in a linear step)
// before the mortar condensation. A Newton step keeps the time term in
// every iteration. Speeds: the mortar's rotation speed is in degrees per
// unit time, the mechanical law's and the digital twin's in rad/s. The
// digital-twin variant takes its rotor speed from the twin's motion model
// ("dt_setting.json") and tabulates it with the torque. The dual transient
// steps the out-of-plane H of in-plane currents, (K + C/dt) h = b + C h_prev
// / dt on each side (K the resistivity stiffness, C the permeability mass),
// at the rotor's constant speed; its solves are iterative, on the calling
// rank alone.
#include "fem2d_RotatingMachinary.h"

#include "DigitalTwinRM.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "KORMotor2D.h"
#include "fem2d_Coupling.h"
#include "fem2d_DofList.h"
#include "fem2d_Mortar.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem_MSolver.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/path_join.h"
#include "detail/record_chain.h"
#include "magnetic/detail/transient_steps.h"
#include "motion/detail/mortar_run.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace planix_motion;

constexpr const char* kStepLine = "Solving for the %d/%d step";
constexpr const char* kIsTranslation = "is translation\n";
constexpr int kMessageLength = 100; // the progress message's buffer
constexpr int kErrorType = 11;
constexpr int kPatternCode = 29;
constexpr int kTimeStepType = 4;
constexpr int kTimeStepCode = 5;
constexpr int kSettingsCode = 30;
constexpr int kCoreLossKind = 3;
constexpr const char* kTwinSettingsFile = "dt_setting.json";
constexpr const char* kTwinTableFile = "table_dt_full.txt";

std::size_t length(int n)
{
    return static_cast<std::size_t>(n > 0 ? n : 0);
}

// K += C2 / dt (C's second value set) and rhs += C2 (a_prev - a) / dt.
void add_time_term(Fem_Matrix& K, Fem_Matrix& C, const std::vector<double>& a_prev,
                   const std::vector<double>& a, double dt, std::vector<double>& work)
{
    if (K.dim != C.dim || K.size != C.size || !C.diagonal2 || !C.terms2)
        throw yException2D(
            kErrorType, kPatternCode,
            "Rotating machine: a side matrix (%d rows, %d entries) does not match its conductivity "
            "matrix (%d rows, %d entries)",
            K.dim, K.size, C.dim, C.size);
    const int n = K.dim;
    for (int i = 0; i < n; ++i) {
        K.diagonal[i] += C.diagonal2[i] / dt;
        work[i] = a_prev[i] - a[i];
    }
    for (int k = 0; k < K.size; ++k)
        K.terms[k] += C.terms2[k] / dt;
    std::vector<double> product(length(n), 0.0);
    C.mat2_vec(n, work.data(), product.data());
    for (int i = 0; i < n; ++i)
        K.rhs[i] += product[i] / dt;
}

// The host's step message, position and cancel query; true on a cancel.
bool cancelled_at(const Fem2d_Sys& sys, int n, int steps)
{
    if (!sys.context || !sys.progress)
        return false;
    char message[kMessageLength];
    std::snprintf(message, sizeof message, kStepLine, n + 1, steps + 1);
    sys.progress->setMessage(message);
    sys.progress->setPosition(n * 95 / (steps + 1) + 5);
    return sys.progress->isCanceled();
}

const fem2d_Motion* first_motion(const Fem2d_Sys& sys)
{
    return sys.motion_list ? sys.motion_list->head : nullptr;
}

void report_position(const Fem2d_Sys& sys, int position)
{
    if (sys.context && sys.progress)
        sys.progress->setPosition(position);
}

// The motion model of the project folder's digital-twin settings; a
// missing or malformed file, or a missing key, throws yException2D.
void read_settings(const Fem2d_Sys& sys, DigitalTwinRM& model)
{
    const std::string path = planix_detail::join_path(sys.project_folder, kTwinSettingsFile);
    std::ifstream in(path);
    if (!in)
        throw yException2D(kErrorType, kSettingsCode,
                           "Rotating machine: cannot open the digital-twin settings \"%s\"",
                           path.c_str());
    try {
        model.parameters_setting(nlohmann::json::parse(in));
    } catch (const nlohmann::json::exception& e) {
        throw yException2D(kErrorType, kSettingsCode,
                           "Rotating machine: the digital-twin settings \"%s\": %s", path.c_str(),
                           e.what());
    }
}

// Degrees per unit time of the rotation the mortar follows (the motion
// whose id the mortar names): its speed expression at t = 0 when it has
// one, else its read speed; 0 without such a motion.
double dual_rotor_speed(Fem2d_Sys& sys, const fem2d_Mortar& mortar)
{
    if (!sys.motion_list)
        return 0.0;
    for (fem2d_Motion* m = sys.motion_list->head; m; m = m->next) {
        if (m->kind != mortar.motion_id || !m->is_rotation())
            continue;
        m->expression_time = 0.0;
        const double v = m->speed_expression.value();
        return std::isfinite(v) ? v : m->motion_vector[9];
    }
    return 0.0;
}

constexpr double kSolverToleranceRotatingMachinaryTransient = 1e-8;
constexpr int kSolverStepsRotatingMachinaryTransient = 2000;

} // namespace

struct fem2d_RotatingMachinary::TransientRun : fem2d_RotatingMachinary::MortarRun {
    const double dt;
    planix_detail::OwnedMatrix C1, C2; // conductivity matrices in their second value sets
    std::vector<double> x_prev, s_prev;
    std::vector<double> a1_prev, a2_prev, a1, a2, work1, work2; // side vectors (lists 1 and 2)
    double angle_step = 0.0; // radians per step at the mortar's own speed
    double shift = 0.0;      // translation per step
    double torque_prev = 0.0;

    TransientRun(fem2d_Coupling* c, fem2d_Mortar& m, double dt_)
        : MortarRun(c, m), dt(dt_), x_prev(length(n)), s_prev(length(ns)),
          a1_prev(length(c->moving_dofs->num_dofs())),
          a2_prev(length(c->stationary_dofs->num_dofs())), a1(a1_prev.size()), a2(a2_prev.size()),
          work1(a1_prev.size()), work2(a2_prev.size())
    {
    }
};

void fem2d_RotatingMachinary::time_step(TransientRun& run, double t)
{
    std::fill(run.x.begin(), run.x.end(), 0.0);
    std::fill(run.s.begin(), run.s.end(), 0.0);
    newton_pass(run, t, [&](int) {
        generate_total_sol(run.a1.data(), run.a2.data(), run.x.data(), run.R.get(), run.coupling);
        add_time_term(*run.K1.get(), *run.C1.get(), run.a1_prev, run.a1, run.dt, run.work1);
        add_time_term(*run.K2.get(), *run.C2.get(), run.a2_prev, run.a2, run.dt, run.work2);
    });
}

void fem2d_RotatingMachinary::move_to_next_position(TransientRun& run, int step, double angle)
{
    fem2d_Mortar& mortar = run.mortar;
    const fem2d_Motion* motion = first_motion(*sys);
    if (motion && motion->is_translation()) {
        const bool along_y = motion->motion_vector[1] == 1.0 && motion->motion_vector[0] != 1.0;
        update_mesh_translation(along_y ? 0.0 : run.shift, along_y ? run.shift : 0.0, step);
        mortar.master_linear_coordinates();
        mortar.build_linear_segments();
    } else {
        update_mesh_rotation(angle, mortar.center(0), mortar.center(1), step);
        mortar.master_angular_coordinates();
        mortar.build_angular_segments();
    }
    couple_at_position(run);
}

// The digital-twin variant's motion model, table and motor post-processing.
struct fem2d_RotatingMachinary::TwinRun {
    DigitalTwinRM model;
    fem_Table_Multicol table{2}; // speed (rad/s) and torque over time
    KORMotor2D motor;
    double speed = 0.0;

    TwinRun(Fem2d_Sys* sys, Fem2d_Mesh* mesh, int steps) : motor(sys, mesh, sys->case_name())
    {
        read_settings(*sys, model);
        table.ftable_allocate(steps + 1);
        motor.open_post_processing_file_txt(kCoreLossKind, 0);
        motor.initiation_historical_B();
    }
    ~TwinRun() { motor.close_post_processing_txt_file(kCoreLossKind); }
    TwinRun(const TwinRun&) = delete;
    TwinRun& operator=(const TwinRun&) = delete;

    // The speed of the step ending at t: one backward-Euler step of the
    // rotor under the torque of the step before less the load torque.
    double advance(double torque_prev, double t, double dt)
    {
        speed = model.update_anglevelocity(speed, torque_prev - model.update_driving_torque(t), dt);
        return speed;
    }
    void record(int row, double t, double torque)
    {
        table.x_set_value(row, t);
        table.y_set_value(0, row, speed);
        table.y_set_value(1, row, torque);
    }
};

void fem2d_RotatingMachinary::run_transient(TwinRun* twin)
{
    solution = start_record(*sys, mesh);
    assign_point_references();
    fem2d_Coupling* c = mortar_coupling(*sys);
    e_oriented_variable_management(c);
    fem2d_Mortar& mortar = first_mortar(*sys);

    TransientRun run(c, mortar, sys->time_step);
    TorqueProbe torque(sys, mesh);
    torque.open_file();
    couple_at_position(run);
    prepare_run(run, 1);
    x = run.x.data();

    // The conductivity matrices of the start position; the start solve is
    // static (its sources at time 0), in the first value sets only.
    eddy_current = true;
    e_oriented_equation_setup(run.C1.get(), *c->moving_dofs, 1, true, 0.0);
    e_oriented_equation_setup(run.C2.get(), *c->stationary_dofs, 1, true, 0.0);
    eddy_current = false;
    std::printf(kNonlinearIteration, 1);
    newton_pass(run, 0.0);
    vector_potential_energy_integration();
    run.torque_prev = torque.at(solution);
    torque.write(0.0);
    if (twin) {
        twin->record(0, 0.0, run.torque_prev);
        report_position(*sys, 10);
    }

    run.angle_step = mortar.rotation_speed() * run.dt * kPi / 180.0;
    run.shift = sys->sys_flags[0] ? run.dt * mortar.translation_speed() : 0.0;
    const fem2d_Motion* motion = first_motion(*sys);
    if (motion && motion->is_translation())
        std::printf("%s", kIsTranslation);

    const int steps = std::max(0, sys->num_time_steps);
    for (int n = 0; n < steps; ++n) {
        if (!twin) {
            if (cancelled_at(*sys, n, steps))
                break;
            std::printf(kStepLine, n + 1, steps + 1);
        }
        run.x_prev = run.x;
        run.s_prev = run.s;
        const double t = (n + 1) * run.dt;
        // Radians of this step: the twin's speed, the mechanical law's
        // (rad/s) or the mortar's own.
        double angle = run.angle_step;
        if (twin)
            angle = twin->advance(run.torque_prev, t, run.dt) * run.dt;
        else if (motion && motion->unknown_speed)
            angle = update_anglevelocity(motion->inertial_momentum, motion->friction_constant,
                                         run.torque_prev, t) *
                    run.dt;
        // The previous step's side vectors, by its own projection.
        generate_total_sol(run.a1_prev.data(), run.a2_prev.data(), run.x_prev.data(), run.R.get(),
                           c);
        solution = next_record(solution, mesh, sys->problem_type, n + 1);
        planix_detail::end_chain_at(*sys->solution_list, solution);
        move_to_next_position(run, n + 1, angle);
        time_step(run, t);
        vector_potential_energy_integration();
        run.torque_prev = torque.at(solution);
        torque.write(t);
        if (twin) {
            twin->record(n + 1, t, run.torque_prev);
            report_position(*sys, n * 80 / steps + 10);
        }
    }
    x = nullptr;
}

void fem2d_RotatingMachinary::e_oriented_solver_mortar_test(int)
{
    run_transient(nullptr);
}

void fem2d_RotatingMachinary::e_oriented_solver_mortar(int)
{
    TwinRun twin(sys, mesh, std::max(0, sys->num_time_steps));
    run_transient(&twin);
    twin.table.print(planix_detail::join_path(sys->project_folder, kTwinTableFile).c_str());
    report_position(*sys, 100);
}

void fem2d_RotatingMachinary::dual_solve(MortarRun& run, Fem_Matrix* side1, Fem_Matrix* side2)
{
    run.coupled->mortar_matrix_assembly(side1, side2, run.R.get(), run.coupling);
    std::fill(run.x.begin(), run.x.end(), 0.0);
    fem_MSolver solver;
    ydetail::require_solved(
        solver.dpcg(run.K.get(), run.x.data(), kSolverToleranceRotatingMachinaryTransient,
                    kSolverStepsRotatingMachinaryTransient, nullptr, true, nullptr));
    slave_values_from_master(run.R.get(), run.x.data(), run.s.data(), run.nm, run.ns);
    nodal_solution_map(run.s.data());
}

void fem2d_RotatingMachinary::h_oriented_solver_mortar(int)
{
    if (!solution)
        solution = start_record(*sys, mesh);
    assign_point_references();
    fem2d_Coupling* c = mortar_coupling(*sys);
    h_oriented_variable_management(c);
    fem2d_Mortar& mortar = first_mortar(*sys);
    const double dt = sys->time_step;
    const int steps = std::max(0, sys->num_time_steps);
    if (steps > 0 && !(dt > 0.0))
        throw yException2D(kTimeStepType, kTimeStepCode,
                           "Rotating machine: the time step must be positive (%e)", dt);

    MortarRun run(c, mortar);
    h_oriented_equation_setup(run.K1.get(), *c->moving_dofs);
    h_oriented_equation_setup(run.K2.get(), *c->stationary_dofs);
    mortar_coupling_setup(run.D.get(), run.M.get(), run.R.get(), c);
    prepare_run(run, 0);
    x = run.x.data();
    dual_solve(run, run.K1.get(), run.K2.get()); // the start, at rest

    // Step matrices K + C/dt on the side patterns; the right-hand sides
    // add C h_prev / dt to the sources of the start.
    planix_detail::OwnedMatrix A1, A2;
    planix::magnetic::size_like(run.K1.get(), A1.get());
    planix::magnetic::size_like(run.K2.get(), A2.get());
    planix::magnetic::step_values(run.K1.get(), A1.get(), 1.0, dt);
    planix::magnetic::step_values(run.K2.get(), A2.get(), 1.0, dt);
    std::vector<double> a1(length(c->moving_dofs->num_dofs())),
        a2(length(c->stationary_dofs->num_dofs()));
    std::vector<double> m1(a1.size()), m2(a2.size());
    planix_motion::RowBlock<double> R_prev(run.nm, run.ns);
    const auto keep_projection = [&] {
        for (int i = 0; i < run.nm; ++i)
            std::copy_n(run.R.get()[i], run.ns, R_prev.get()[i]);
    };
    keep_projection();

    rotor_angle = 0.0;
    const double angle_step = dual_rotor_speed(*sys, mortar) * dt * kPi / 180.0;
    for (int o = 1; o <= steps; ++o) {
        update_mesh_rotation(angle_step, mortar.center(0), mortar.center(1), o);
        mortar.master_angular_coordinates();
        mortar.build_angular_segments();
        mortar_coupling_setup(run.D.get(), run.M.get(), run.R.get(), c);
        // The previous step's side vectors, by its own projection.
        generate_total_sol(a1.data(), a2.data(), run.x.data(), R_prev.get(), c);
        run.K1->mat2_vec(run.K1->dim, a1.data(), m1.data());
        run.K2->mat2_vec(run.K2->dim, a2.data(), m2.data());
        planix::magnetic::step_rhs(run.K1.get(), m1.data(), 1.0, dt, A1.get());
        planix::magnetic::step_rhs(run.K2.get(), m2.data(), 1.0, dt, A2.get());
        dual_solve(run, A1.get(), A2.get());
        keep_projection();
    }
    x = nullptr;
}
