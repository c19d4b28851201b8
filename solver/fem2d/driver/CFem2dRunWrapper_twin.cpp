// The digital-twin runs of the wrapper: a rigid-body motion model
// (DigitalTwinRM) stepped in time on a torque or force characteristic held
// by a reduced model (fem2d_MOR), with the settings "dt_setting.json" and
// the tables in the system's project folder. Time is summed step by step
// and every result table has one row per summed time not above the end
// (the model's time_steps()), so the last step is written and none past
// the table. The full-field runs solve the magnetostatic field with the
// first motion's band turned to the model's rotor position.
#include "CFem2dRunWrapper.h"

#include "DigitalTwinRM.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "detail/expression_handle.h"
#include "detail/path_join.h"
#include "ex_expression.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_MOR.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_TriangleList.h"
#include "fem_Table.h"
#include "fem_Table_Multicol.h"
#include "motion/detail/mortar_run.h"
#include "motion/detail/reduced_projection.h"
#include "yException2D.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

namespace {

using json = nlohmann::json;

constexpr const char* kSettingsFile = "dt_setting.json";
constexpr const char* kStepFile = "table_dt.txt";
constexpr const char* kPmsmTable = "table_dt_test.txt";
constexpr const char* kFullTable = "table_dt_full.txt";
constexpr const char* kVcmTable = "table_dt_vcm.txt";
constexpr const char* kRotationHeader = "time  velocity  theta  torque\n";
constexpr const char* kVcmHeader = "time  current displacement force\n";
constexpr const char* kStepRow = "%16.5f  %16.5f %16.5f  %16.5f\n";

constexpr double kInitialSpeed = 104.71975511965977; // rad/s: 1000 rpm
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kDisplacementScale = 1000.0; // the force table's and outputs' unit per model unit
constexpr double kForceFactor = 2.0;          // on the interpolated voice-coil force
constexpr double kTestLoadTorque = 3.034277;  // Nm, load of the velocity-torque test run
// The transient test run: start angle (degrees), the source time of an
// angle (degrees per second), its load (Nm) and the time it is held.
constexpr double kTransientTestAngle = 33.576;
constexpr double kTransientTestAnglePerSecond = 6000.0;
constexpr double kTransientTestLoad = 202.224635;
constexpr double kTransientTestRest = 0.1;

constexpr int kRotationSpeedSlot = 9; // fem2d_Motion::motion_vector
constexpr int kInputType = 10;
constexpr int kInputCode = 2;

std::string project_file(const Fem2d_Sys* sys, const char* name)
{
    return planix_detail::join_path(sys->project_folder, name);
}

void require_twin_problem(const CFem2dRunWrapper& w, const char* run)
{
    if (!w.system || !w.mesh)
        throw yException2D(kInputType, kInputCode, "%s: no problem has been run or loaded", run);
}

// The field-solving runs also need a meshed problem.
void require_mesh(const CFem2dRunWrapper& w, const char* run)
{
    require_twin_problem(w, run);
    if (!w.mesh->triangles || !w.mesh->domains || !w.mesh->points)
        throw yException2D(kInputType, kInputCode, "%s: the problem has no mesh to solve on", run);
}

// The settings document; a file that cannot be opened is named, one that
// is not JSON raises the JSON reader's parse error.
json read_settings(const Fem2d_Sys* sys)
{
    const std::string path = project_file(sys, kSettingsFile);
    std::ifstream in(path);
    if (!in)
        throw yException2D(kInputType, kInputCode, "digital twin: cannot read \"%s\"",
                           path.c_str());
    return json::parse(in);
}

// The result tables carry fixed labels, but the settings must list at
// least one: a document without its "output" array is refused by name.
void require_output(const json& settings)
{
    const auto found = settings.find("output");
    if (found == settings.end() || !found->is_array() || found->empty())
        throw yException2D(kInputType, kInputCode,
                           "%s: \"output\" must be an array of at least one label", kSettingsFile);
}

// A text file written by a run, closed on every way out.
class OutFile {
public:
    explicit OutFile(const std::string& path) : file_(std::fopen(path.c_str(), "w+"))
    {
        if (!file_)
            throw yException2D(kInputType, kInputCode, "digital twin: cannot write \"%s\"",
                               path.c_str());
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile()
    {
        if (file_)
            std::fclose(file_);
    }
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

// The opening of the PMSM and voice-coil runs: their settings, checked for
// "output", and the step file with its header line.
struct StepRun {
    json settings;
    OutFile steps;
    StepRun(const CFem2dRunWrapper& w, const char* run, const char* header)
        : settings(checked_settings(w, run)), steps(project_file(w.system, kStepFile))
    {
        std::fputs(header, steps.get());
    }

private:
    static json checked_settings(const CFem2dRunWrapper& w, const char* run)
    {
        require_twin_problem(w, run);
        json settings = read_settings(w.system);
        require_output(settings);
        return settings;
    }
};

// The model's output table: one x column, the value columns and one row per
// summed time of the run.
fem_Table_Multicol* new_output_table(DigitalTwinRM& model, int columns, int rows)
{
    delete model.table;
    model.table = nullptr;
    auto table = std::make_unique<fem_Table_Multicol>(columns);
    table->ftable_allocate(rows);
    model.table = table.release();
    return model.table;
}

void set_labels(fem_Table_Multicol& table, const char* x,
                std::initializer_list<const char*> columns)
{
    table.set_label_x(x);
    int c = 0;
    for (const char* label : columns)
        table.set_label_y(c++, label);
}

// The number of summed times 0, dt, 2 dt, ... strictly below tmax (the test
// runs stop before the end).
int steps_below(double tmax, double dt)
{
    int n = 0;
    for (double t = 0.0; t < tmax; t += dt)
        ++n;
    return n;
}

// The test runs' fold of an angle into one electrical period, in the
// order the runs apply its steps; the transient test run also raises the
// lower third (-120 .. -60, not -60) by a period.
double fold_test_angle(double a, bool raise_lower_third = false)
{
    while (a > 360.0)
        a -= 360.0;
    while (a > 120.0)
        a -= 120.0;
    if (a > 60.0 && a <= 120.0)
        a = 120.0 - a;
    while (a < -360.0)
        a += 360.0;
    while (a < -120.0)
        a += 120.0;
    if (raise_lower_third && a >= -120.0 && a < -60.0)
        a += 120.0;
    if (a >= -60.0 && a < 0.0)
        a = -a;
    return a;
}

// Row k of a PMSM run: from the second row on the model advances at
// omega; time, speed and the load angle (returned) into the row.
double pmsm_row(DigitalTwinRM& model, fem_Table_Multicol& table, int k, double t, double omega,
                double theta)
{
    if (k > 0) {
        model.calc_theta_alpha_from_angularvelocity(omega, model.tstep, t);
        theta = model.theta();
    }
    table.x_set_value(k, t);
    table.y_set_value(0, k, omega);
    table.y_set_value(1, k, theta);
    return theta;
}

// The rotating model with its characteristic table loaded by loader.
struct RotatingTwin {
    DigitalTwinRM model;
    std::unique_ptr<fem2d_MOR> reduced;
    RotatingTwin(CFem2dRunWrapper& w, const json& settings, void (fem2d_MOR::*loader)(char*))
    {
        model.parameters_setting(settings);
        reduced = std::make_unique<fem2d_MOR>(w.system, w.mesh, false);
        model.reduced_model = reduced.get();
        (reduced.get()->*loader)(nullptr);
        model.frequency = w.system->frequency;
    }
};

// The voice coil's current over time: the compiled "expression" text, or
// the constant "value" of a "const" current.
class DrivingCurrent {
public:
    DrivingCurrent(const json& settings, const DigitalTwinRM& model)
    {
        const std::string vtype =
            settings.at("translation").at("driving_current").at("vtype").get<std::string>();
        if (vtype == "const") {
            constant_ = model.driving_current;
            return;
        }
        if (vtype != "expression")
            throw yException2D(
                kInputType, kInputCode,
                "%s: \"translation\".\"driving_current\".\"vtype\" \"%s\" is neither \"const\" "
                "nor \"expression\"",
                kSettingsFile, vtype.c_str());
        expression_ = std::make_unique<planix::detail::ExpressionHandle>();
        if (ex::compile_expression_time_dependent(expression_->get(), model.current_expression,
                                                  t_) != 0)
            throw yException2D(
                kInputType, kInputCode,
                "%s: \"translation\".\"driving_current\".\"value\" \"%s\" does not compile",
                kSettingsFile, model.current_expression);
    }
    double at(double t)
    {
        if (!expression_)
            return constant_;
        t_ = t;
        return expression_->value();
    }

private:
    double t_ = 0.0; // the expression's variable "t"
    double constant_ = 0.0;
    std::unique_ptr<planix::detail::ExpressionHandle> expression_;
};

} // namespace

int CFem2dRunWrapper::runDigitalTwin_pmsm()
{
    const StepRun run(*this, "runDigitalTwin_pmsm", kRotationHeader);
    RotatingTwin twin(*this, run.settings, &fem2d_MOR::load_table_torque_multicol);
    DigitalTwinRM& model = twin.model;
    model.electrical_omega = kTwoPi * model.frequency;

    double theta = model.theta(); // theta0, or 0 without it
    double omega = kInitialSpeed;
    const double start_torque = model.driving_torque0;
    const double dt = model.tstep;
    const int rows = model.time_steps();
    fem_Table_Multicol& table = *new_output_table(model, 4, rows);
    set_labels(table, "Time", {"Omega", "Theta", "Torque", "MechPos"});
    double t = 0.0;
    for (int k = 0; k < rows && t <= model.tmax; ++k, t += dt) {
        theta = pmsm_row(model, table, k, t, omega, theta);
        double torque = start_torque;
        if (k > 0) {
            torque = -twin.reduced->intepolation2(theta, model.alpha());
        } else {
            model.driving_torque = start_torque;
            model.driving_torque0 = start_torque;
        }
        if (torque < 0.0)
            torque = 0.0;
        std::fprintf(run.steps.get(), kStepRow, t, omega, theta, torque);
        table.y_set_value(2, k, torque);
        table.y_set_value(3, k, model.mech_pos());
        omega = model.update_anglevelocity_pmsm(omega, torque - model.driving_torque, dt);
        model.update_driving_torque(t + dt);
    }
    table.print(project_file(system, kPmsmTable).c_str());
    return 0;
}

int CFem2dRunWrapper::runDigitalTwin_vcm()
{
    const StepRun run(*this, "runDigitalTwin_vcm", kVcmHeader);
    DigitalTwinRM model;
    model.parameters_setting_forvcm(run.settings);
    fem2d_MOR reduced(system, mesh, false);
    model.reduced_model = &reduced;
    reduced.load_table_torque_multicol(nullptr);
    model.frequency = system->frequency;

    double x = 0.0, v = 0.0, force = 0.0;
    DrivingCurrent drive(run.settings, model);
    double current = drive.at(0.0);
    const double dt = model.tstep;
    const int rows = model.time_steps();
    fem_Table_Multicol& table = *new_output_table(model, 4, rows);
    set_labels(table, "Time", {"Current", "Force", "Speed", "Dispalcement"});
    const auto free_to_move = [&] {
        return model.displacement_down < x && x < model.displacement_up;
    };
    double t = 0.0;
    for (int k = 0; k < rows && t <= model.tmax; ++k, t += dt) {
        if (k > 0) {
            v = model.update_velocity_vcm(v, x, force, dt);
            if (free_to_move())
                x += v * dt;
        }
        table.x_set_value(k, t);
        table.y_set_value(0, k, current);
        table.y_set_value(1, k, force); // the force of the step before
        force = k == 0 || free_to_move()
                    ? kForceFactor * reduced.intepolation2(current, kDisplacementScale * x)
                    : 0.0;
        std::fprintf(run.steps.get(), kStepRow, t, current, kDisplacementScale * x, force);
        table.y_set_value(2, k, v);
        table.y_set_value(3, k, kDisplacementScale * x);
        current = drive.at(t); // the current of the next row
    }
    table.print(project_file(system, kVcmTable).c_str());
    return 0;
}

int CFem2dRunWrapper::runDigitalTwin(fem2d_MOR* reduced)
{
    require_twin_problem(*this, "runDigitalTwin");
    if (!reduced || !reduced->torque_table)
        throw yException2D(kInputType, kInputCode, "%s",
                           "runDigitalTwin: the reduced model holds no velocity-torque table");
    const json settings = read_settings(system);
    DigitalTwinRM model;
    model.parameters_setting(settings);
    model.reduced_model = reduced;
    model.frequency = system->frequency;
    const double dt = model.tstep;
    const int rows = steps_below(model.tmax, dt);
    fem_Table_Multicol& table = *new_output_table(model, 2, rows);
    double omega = 0.0;
    double t = 0.0;
    for (int k = 0; k < rows; ++k, t += dt) {
        const double torque = reduced->torque_table->interpolation(-omega);
        table.x_set_value(k, t);
        table.y_set_value(0, k, omega);
        table.y_set_value(1, k, torque);
        omega = model.update_anglevelocity(omega, torque, t + dt);
    }
    table.print(project_file(system, kStepFile).c_str());
    return 0;
}

int CFem2dRunWrapper::runDigitalTwin_test()
{
    require_twin_problem(*this, "runDigitalTwin_test");
    const json settings = read_settings(system);
    RotatingTwin twin(*this, settings, &fem2d_MOR::load_table_torque);
    DigitalTwinRM& model = twin.model;
    const fem_Table* characteristic = twin.reduced->torque_table;
    if (!characteristic)
        throw yException2D(kInputType, kInputCode, "%s",
                           "runDigitalTwin_test: no velocity-torque table was read");
    const double dt = model.tstep;
    const int rows = steps_below(model.tmax, dt);
    fem_Table_Multicol& table = *new_output_table(model, 2, rows);
    double angle = 0.0;
    double t = 0.0;
    for (int k = 0; k < rows; ++k, t += dt) {
        table.x_set_value(k, t);
        table.y_set_value(0, k, angle);
        const double torque = characteristic->interpolation(angle);
        if (k == 0) {
            model.driving_torque = kTestLoadTorque;
            model.driving_torque0 = kTestLoadTorque;
        }
        table.y_set_value(1, k, torque);
        angle = fold_test_angle(model.update_angle(angle, torque - model.driving_torque, t + dt));
        model.update_driving_torque(t + dt);
    }
    table.print(project_file(system, kStepFile).c_str());
    return 0;
}

namespace {

// The magnetostatic field of the wrapper's problem with the first motion's
// band turned to an absolute angle: the band set up once, each solve into
// one record of its own from the undone mesh, the moving sources turned
// with the band and both put back after it. The mesh reads its former
// arrays again when the field goes; the solution list is not touched.
class RotorField {
public:
    RotorField(Fem2d_Sys& sys, Fem2d_Mesh& mesh)
        : sys_(sys), mesh_(mesh), kept_(&mesh), record_(std::make_unique<fem2d_Solution>()),
          torque_(&sys, &mesh)
    {
        mesh.triangles->triangle_domain_identification(mesh.domains, sys.problem_type);
        fem2d_Motion* m = sys.motion_list ? sys.motion_list->head : nullptr;
        if (!m || sys.lorentz_motion)
            return;
        m->fem2d_sys = &sys;
        if (!m->is_rotation())
            return;
        m->moving_band_initiation(sys.bndcd_list, &mesh);
        band_ = m;
    }
    RotorField(const RotorField&) = delete;
    RotorField& operator=(const RotorField&) = delete;

    fem2d_Solution* record() { return record_.get(); }

    // The band turned to `degrees` (from an accumulated angle of 0) with
    // the moving sources; undone by put_back.
    void turn(double degrees)
    {
        if (!band_)
            return;
        band_->band_angle = 0.0;
        band_->rotate_moving_band(sys_.bndcd_list, &mesh_, degrees);
        band_->rotate_sources(sys_.bndcd_list, &mesh_, 1);
        turned_ = true;
    }
    void put_back()
    {
        if (!turned_)
            return;
        band_->restore_mesh_rotation(&mesh_);
        band_->rotate_sources(sys_.bndcd_list, &mesh_, -1);
        turned_ = false;
    }
    ~RotorField() { put_back(); }

    // The static field at the mesh as it stands and the sources' time t
    // (-1: not time-dependent), into the record.
    void solve(double t)
    {
        record_->solution_vector_allocation(&mesh_, sys_.problem_type, nullptr);
        record_->sample = 0;
        fem2d_MagnetoStatic field;
        field.fem2d_sys = &sys_;
        field.fem2d_mesh = &mesh_;
        field.solution = record_.get();
        bool nonlinear = false;
        for (const fem2d_Domain* d = mesh_.domains->head; d; d = d->next)
            nonlinear = nonlinear || d->is_nonlinear();
        field.set_nonlinear_flag(nonlinear);
        field.set_time(t);
        field.vector_potential_solver_parametric();
    }
    // The energy-derivative torque of the force domains about the origin.
    double torque() { return torque_.at(record_.get()); }

private:
    Fem2d_Sys& sys_;
    Fem2d_Mesh& mesh_;
    const planix_motion::MeshValuesKept kept_;
    std::unique_ptr<fem2d_Solution> record_;
    planix_motion::TorqueProbe torque_;
    fem2d_Motion* band_ = nullptr;
    bool turned_ = false;
};

} // namespace

int CFem2dRunWrapper::runFem2d_dtdemomotor(double t)
{
    require_mesh(*this, "runFem2d_dtdemomotor");
    const json settings = read_settings(system);
    DigitalTwinRM model;
    model.parameters_setting(settings);
    model.frequency = system->frequency;
    model.electrical_omega = kTwoPi * model.frequency;
    model.load_table_pmsm(project_file(system, kPmsmTable).c_str());
    const double t0 = (model.theta0 + 90.0) * kPi / 180.0 / model.electrical_omega;
    const double angle = model.calc_rotation_angle(t, t0);

    RotorField field(*system, *mesh);
    field.turn(angle);
    system->eangle = model.theta();
    system->rotor_angle = model.theta0;
    system->mor_angle = model.alpha();
    fem2d_Solution* record = field.record();
    record->solution_vector_allocation(mesh, system->problem_type, nullptr);
    record->sample = 0;
    if (!system->is_motor) {
        field.solve(model.ctime());
        std::printf("TEST: Torque = %e\n", -field.torque());
        motion_fixed = true;
        system->is_motor = true;
    }
    KOR::FieldQuantityValue a_field;
    return getFieldQuantities(record, "A_Field", &a_field, true, 0, nullptr, 0);
}

int CFem2dRunWrapper::runDigitalTwin_pmsm_full()
{
    require_mesh(*this, "runDigitalTwin_pmsm_full");
    const StepRun run(*this, "runDigitalTwin_pmsm_full", kRotationHeader);
    RotatingTwin twin(*this, run.settings, &fem2d_MOR::load_table_torque_multicol);
    DigitalTwinRM& model = twin.model;
    model.electrical_omega = kTwoPi * model.frequency;

    double theta = model.theta();
    double omega = kInitialSpeed;
    const double dt = model.tstep;
    const int rows = model.time_steps();
    fem_Table_Multicol& table = *new_output_table(model, 3, rows);
    set_labels(table, "Time", {"Omega", "Theta", "Torque"});
    RotorField field(*system, *mesh);
    double t = 0.0;
    for (int k = 0; k < rows && t <= model.tmax; ++k, t += dt) {
        theta = pmsm_row(model, table, k, t, omega, theta);
        field.turn(model.alpha());
        system->eangle = theta;
        field.solve(-1.0);
        const double torque = -field.torque();
        field.put_back();
        std::fprintf(run.steps.get(), kStepRow, t, omega, theta, torque);
        table.y_set_value(2, k, torque);
        omega = model.update_anglevelocity_pmsm(omega, torque - model.driving_torque, dt);
    }
    table.print(project_file(system, kPmsmTable).c_str());
    return 0;
}

int CFem2dRunWrapper::runDigitalTwin_test_mdt()
{
    require_mesh(*this, "runDigitalTwin_test_mdt");
    const json settings = read_settings(system);
    DigitalTwinRM model;
    model.parameters_setting(settings);
    model.frequency = system->frequency;
    model.angle = model.angle_prev = kTransientTestAngle;
    fem2d_MagnetoDynamicTransient transient; // its destructor clears its data
    transient.system = system;
    transient.mesh = mesh;
    mesh->triangles->triangle_domain_identification(mesh->domains, system->problem_type);
    const double dt = model.tstep;
    const int rows = steps_below(model.tmax, dt);
    fem_Table_Multicol& table = *new_output_table(model, 2, rows);
    double t = 0.0;
    for (int k = 0; k < rows; ++k, t += dt) {
        table.x_set_value(k, t);
        table.y_set_value(0, k, model.angle);
        system->current_time = model.angle / kTransientTestAnglePerSecond;
        transient.fem2d_mdt_single_step_simulation(system->current_time);
        const double torque = transient.torque;
        if (k == 0) {
            model.driving_torque = kTransientTestLoad;
            model.driving_torque0 = kTransientTestLoad;
        }
        table.y_set_value(1, k, torque);
        model.update_angle_test(t <= kTransientTestRest ? 0.0 : torque - model.driving_torque);
        model.angle = fold_test_angle(model.angle, true);
        model.angle_prev = fold_test_angle(model.angle_prev, true);
        model.update_driving_torque(t + dt);
    }
    table.print(project_file(system, kFullTable).c_str());
    return 0;
}

int CFem2dRunWrapper::runDigitalTwin_test_md()
{
    require_mesh(*this, "runDigitalTwin_test_md");
    const json settings = read_settings(system);
    RotatingTwin twin(*this, settings, &fem2d_MOR::load_table_torque);
    DigitalTwinRM& model = twin.model;
    fem2d_Motion* motion = system->motion_list ? system->motion_list->head : nullptr;
    if (!motion)
        throw yException2D(kInputType, kInputCode, "%s",
                           "runDigitalTwin_test_md: the problem has no motion");
    fem2d_EddyCurrent eddy;
    eddy.sys = system;
    eddy.set_solution();
    const double dt = model.tstep;
    const int rows = steps_below(model.tmax, dt);
    fem_Table_Multicol& table = *new_output_table(model, 2, rows);
    double omega = 0.0;
    double t = 0.0;
    for (int k = 0; k < rows; ++k, t += dt) {
        table.x_set_value(k, t);
        table.y_set_value(0, k, -omega);
        // The velocity term of a rotating conductor reads the rotation
        // speed: both carry the rotor's speed into the solve.
        motion->anglevelocity = -omega;
        motion->motion_vector[kRotationSpeedSlot] = -omega;
        // A rotation binds its angle samples, so the entry leaves the
        // record's arrays to its caller.
        eddy.solution->solution_vector_allocation(mesh, system->problem_type, system->circuit_list);
        eddy.fem2d_eddy_current(system, mesh);
        const double torque = eddy.torque;
        table.y_set_value(1, k, torque);
        omega = model.update_anglevelocity(omega, torque, dt);
    }
    table.print(project_file(system, kFullTable).c_str());
    return 0;
}
