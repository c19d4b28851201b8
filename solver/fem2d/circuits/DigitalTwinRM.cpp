// The digital-twin motion model: settings readers, update formulas, ramps,
// angle folding and the recorded position table. The readers fail on a
// missing key through the JSON library; the checks this file adds (a time
// step that would never end the time-point count, an unreadable or short
// position table) raise yException2D.
#include "DigitalTwinRM.h"

#include "Fem2d_Sys.h"
#include "fem2d_MOR.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Solution.h"
#include "fem_Table_Multicol.h"
#include "yException2D.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kGravity = 9.8;     // m/s^2, against positive x
constexpr double kSlotPeriod = 20.0; // degrees of the alpha fold
constexpr double kPolePairs = 3.0;   // of the electrical angle
constexpr int kTableColumns = 4;     // Omega, Theta, Torque, MechPos
constexpr int kPositionColumn = 3;
constexpr int kLineLength = 1024;
constexpr int kMaxTableRows = 32767; // the table's own limit
constexpr int kErrorType = 11;
constexpr int kSettingsCode = 30;
constexpr int kTableCode = 31;

// Time points 0, tstep, 2 tstep, ... not beyond tmax, by the running sum.
int count_time_points(double tmax, double tstep)
{
    // Written as a negation so that NaN is rejected along with zero and negative steps.
    if (!(tstep > 0.0))
        throw yException2D(kErrorType, kSettingsCode,
                           "Digital twin: the time step %g is not positive", tstep);
    int n = 0;
    // Both ends count: tmax 1 with tstep 0.25 gives 5 points. Rounding in the sum matters: with
    // tmax 0.3 and tstep 0.1 the third addition lands just above 0.3, giving 3. A negative tmax
    // gives 0.
    for (double s = 0.0; s <= tmax; s += tstep)
        ++n;
    return n;
}

// The integer part's remainder by the slot period (sign of the position)
// plus the fraction.
double fold_alpha(double position)
{
    // floor keeps the fraction in [0, 1) for negative positions too. 47.3 splits into 47 and 0.3
    // and folds to 7.3; -21.5 splits into -22 and 0.5 and folds to -1.5.
    const double k = std::floor(position);
    return std::fmod(k, kSlotPeriod) + (position - k);
}

// value0 until start, value1 from end, linear in between.
double ramp(double t, double start, double end, double value0, double value1, double value)
{
    // Both bounds are strict, so the division is reached only when end is greater than start. From
    // 10 to 20 between t = 1 and 3, t = 1.5 gives 10 + 0.5 * 0.5 * 10 = 12.5. At or before start
    // the caller's value comes back unchanged.
    if (t > start && t < end)
        return value0 + (t - start) * (1.0 / (end - start)) * (value1 - value0);
    if (t >= end)
        return value1;
    return value;
}

// Lets unique_ptr close the file on each way out, including the throws. unique_ptr does not call
// its deleter for a null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

DigitalTwinRM::DigitalTwinRM() = default;

// Assignment deletes the table it finds, so the default constructor has to run first to give the
// members their initial state.
DigitalTwinRM::DigitalTwinRM(const DigitalTwinRM& other) : DigitalTwinRM()
{
    *this = other;
}

DigitalTwinRM& DigitalTwinRM::operator=(const DigitalTwinRM& other)
{
    if (this == &other)
        return *this;
    // The copy gets its own table, made before anything changes.
    std::unique_ptr<fem_Table_Multicol> copy(other.table ? new fem_Table_Multicol(*other.table)
                                                         : nullptr);
    inertial_momentum = other.inertial_momentum;
    friction_constant = other.friction_constant;
    translation_friction = other.translation_friction;
    elastic_constant = other.elastic_constant;
    lens_weight = other.lens_weight;
    driving_current = other.driving_current;
    driving_current0 = other.driving_current0;
    driving_current1 = other.driving_current1;
    driving_torque = other.driving_torque;
    driving_torque0 = other.driving_torque0;
    driving_torque1 = other.driving_torque1;
    start_changing_time = other.start_changing_time;
    end_changing_time = other.end_changing_time;
    displacement_up = other.displacement_up;
    displacement_down = other.displacement_down;
    theta0 = other.theta0;
    tmax = other.tmax;
    angle = other.angle;
    angle_prev = other.angle_prev;
    tstep = other.tstep;
    frequency = other.frequency;
    electrical_omega = other.electrical_omega;
    // Both objects then refer to the same reduced model, unlike the table, which each owns and
    // deletes.
    reduced_model = other.reduced_model;
    mech_pos_ = other.mech_pos_;
    theta_ = other.theta_;
    alpha_ = other.alpha_;
    ctime_ = other.ctime_;
    time_steps_ = other.time_steps_;
    std::memcpy(current_expression, other.current_expression, sizeof current_expression);
    delete table;
    table = copy.release();
    return *this;
}

DigitalTwinRM::~DigitalTwinRM()
{
    delete table;
}

void DigitalTwinRM::parameters_setting(nlohmann::json settings)
{
    const nlohmann::json& rotation = settings.at("rotation");
    inertial_momentum = rotation.at("inertial_momentum").get<double>();
    friction_constant = rotation.at("friction_constant").get<double>();
    read_theta0(rotation);
    const nlohmann::json& torque = rotation.at("driving_torque");
    driving_torque = torque.at("value").get<double>();
    driving_torque0 = torque.at("value0").get<double>();
    driving_torque1 = torque.at("value").get<double>();
    start_changing_time = torque.at("start_changing_time").get<double>();
    end_changing_time = torque.at("end_changing_time").get<double>();
    read_time(settings.at("time"));
}

void DigitalTwinRM::parameters_setting_forvcm(nlohmann::json settings)
{
    const nlohmann::json& translation = settings.at("translation");
    translation_friction = translation.at("friction_constant").get<double>();
    elastic_constant = translation.at("elastic_constant").get<double>();
    lens_weight = translation.at("Lens_weight").get<double>();
    // The keys must match the settings text letter for letter, including this spelling; changing
    // it here alone would make at() throw.
    displacement_up = translation.at("dispalcement_up").get<double>();
    displacement_down = translation.at("dispalcement_down").get<double>();
    read_theta0(translation);
    const nlohmann::json& current = translation.at("driving_current");
    // "const" fills the ramp values and times, while "expression" stores just the text and leaves
    // them untouched. Another vtype is accepted and sets no current at all.
    const std::string kind = current.at("vtype").get<std::string>();
    if (kind == "const") {
        driving_current = current.at("value").get<double>();
        driving_current0 = current.at("value0").get<double>();
        driving_current1 = current.at("value").get<double>();
        start_changing_time = current.at("start_changing_time").get<double>();
        end_changing_time = current.at("end_changing_time").get<double>();
    } else if (kind == "expression") {
        const std::string text = current.at("value").get<std::string>();
        // Longer text is cut to fit the buffer and still terminated; the "%s" keeps percent signs
        // in the expression from being read as formats.
        std::snprintf(current_expression, sizeof current_expression, "%s", text.c_str());
    }
    read_time(settings.at("time"));
}

// Implicit Euler step of J * domega/dt = torque - B * omega, with friction taken at the new speed,
// so large steps stay stable for positive constants. With J = 2, B = 1, omega = 10, torque = 4 and
// dt = 0.5 the result is 22 / 2.5 = 8.8.
double DigitalTwinRM::update_anglevelocity(double omega, double torque, double dt)
{
    return (inertial_momentum * omega + dt * torque) / (inertial_momentum + dt * friction_constant);
}

double DigitalTwinRM::update_anglevelocity_pmsm(double omega, double torque, double dt)
{
    return update_anglevelocity(omega, torque, dt);
}

// Explicit Euler step: friction and spring force use the old v and x, so dt must be small against
// the system's own time scale. The lens weight must not be zero. At rest at x = 0, a force of m *
// 9.8 leaves v unchanged.
double DigitalTwinRM::update_velocity_vcm(double v, double x, double force, double dt)
{
    const double m = lens_weight;
    return v + dt * (force - m * kGravity - translation_friction * v - elastic_constant * x) / m;
}

// 1 - e rises from 0 at t = 0 towards 1, so the speed approaches torque / friction_constant and is
// applied over one tstep. Inertia and friction must both be nonzero. Here a positive torque lowers
// the angle, whereas in update_anglevelocity it raises the speed.
double DigitalTwinRM::update_angle(double angle_deg, double torque, double t)
{
    const double e = std::exp(-friction_constant * t / inertial_momentum);
    return (angle_deg * kPi / 180.0 - torque / friction_constant * (1.0 - e) * tstep) * 180.0 / kPi;
}

// Central differences for J * theta'' + B * theta' = -torque, solved for the next angle. Each call
// advances one tstep and shifts the history, so angle and angle_prev must hold two consecutive
// steps beforehand. Without torque and friction, 9 then 10 degrees continues to 11.
void DigitalTwinRM::update_angle_test(double torque)
{
    const double a = inertial_momentum / (tstep * tstep);
    const double b = friction_constant / (2.0 * tstep);
    const double now = angle * kPi / 180.0;
    const double before = angle_prev * kPi / 180.0;
    const double next = (2.0 * a * now - (a - b) * before - torque) / (a + b);
    angle_prev = now * 180.0 / kPi;
    angle = next * 180.0 / kPi;
}

double DigitalTwinRM::update_driving_torque(double t)
{
    // The result is stored back and serves as the fallback value of the next call. The start and
    // end times are shared with the current ramp.
    driving_torque = ramp(t, start_changing_time, end_changing_time, driving_torque0,
                          driving_torque1, driving_torque);
    return driving_torque;
}

double DigitalTwinRM::update_driving_current(double t)
{
    driving_current = ramp(t, start_changing_time, end_changing_time, driving_current0,
                           driving_current1, driving_current);
    return driving_current;
}

void DigitalTwinRM::calc_theta_alpha_from_angularvelocity(double omega, double dt, double)
{
    const double d = omega * dt * 180.0 / kPi;
    mech_pos_ += d;
    alpha_ = fold_alpha(mech_pos_);
    // theta_ moves by the electrical advance minus three times the mechanical one, so it stands
    // still when electrical_omega equals 3 * omega.
    theta_ += electrical_omega * dt * 180.0 / kPi - kPolePairs * d;
    while (theta_ > 360.0)
        theta_ -= 360.0;
    while (theta_ < 0.0)
        theta_ += 360.0;
    // Mirrors the wrapped angle into [0, 180]: 200 becomes 160, and 360, which the loop above
    // leaves alone, becomes 0.
    if (theta_ > 180.0)
        theta_ = 360.0 - theta_;
}

void DigitalTwinRM::load_table_pmsm(const char* path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
    if (!file)
        throw yException2D(kErrorType, kTableCode,
                           "Digital twin: cannot open the position table \"%s\"", path);
    char line[kLineLength];
    // Both reads use the same buffer: the first line is discarded and the second must hold the row
    // count.
    if (!std::fgets(line, sizeof line, file.get()) || !std::fgets(line, sizeof line, file.get()))
        throw yException2D(kErrorType, kTableCode,
                           "Digital twin: the position table \"%s\" has no row count", path);
    int rows = 0, used = 0;
    if (std::sscanf(line, "%d %n", &rows, &used) < 1 || rows < 0 || rows > kMaxTableRows)
        throw yException2D(kErrorType, kTableCode,
                           "Digital twin: the position table \"%s\" has no valid row count", path);
    // Filled separately, so a failed load leaves the present table in place.
    auto read = std::make_unique<fem_Table_Multicol>(kTableColumns);
    read->ftable_allocate(rows);
    int r = 0;
    // r counts lines read, including those with fewer than five fields, which set no values. Lines
    // beyond the declared count are ignored.
    for (; r < rows && std::fgets(line, sizeof line, file.get()); ++r) {
        char token[5][64];
        int end = 0;
        // The width 63 leaves room for the terminator in each 64-byte token. The first field
        // becomes x, which calc_rotation_angle compares with the time, and the other four fill the
        // columns.
        if (std::sscanf(line, "%63s %63s %63s %63s %63s%n", token[0], token[1], token[2], token[3],
                        token[4], &end) < 5)
            continue;
        read->x_set_value(r, std::atof(token[0]));
        for (int c = 0; c < kTableColumns; ++c)
            read->y_set_value(c, r, std::atof(token[c + 1]));
    }
    if (r < rows)
        throw yException2D(kErrorType, kTableCode,
                           "Digital twin: the position table \"%s\" declares %d rows but holds %d",
                           path, rows, r);
    delete table;
    table = read.release();
}

double DigitalTwinRM::calc_rotation_angle(double t, double t_offset)
{
    double position = 0.0, at = -1.0;
    const int rows = table ? table->rows : 0;
    for (int i = 0; i + 1 < rows; ++i) {
        const double x0 = table->x[i], x1 = table->x[i + 1];
        // The half-open interval can't match two rows with equal x, so the division below never
        // sees zero. Between (1, 10) and (3, 30), t = 1.5 gives (0.5 * 30 + 1.5 * 10) / 2 = 15. A
        // time outside the table, or exactly at its last row, leaves position at 0 and at at -1.
        if (x0 <= t && t < x1) {
            const double* y = table->columns[kPositionColumn];
            position = ((t - x0) * y[i + 1] + (x1 - t) * y[i]) / (x1 - x0);
            at = t;
            break;
        }
    }
    ctime_ = t_offset + at;
    double e = position;
    while (e > 360.0)
        e -= 360.0;
    while (e < 0.0)
        e += 360.0;
    // Reduces the angle to a 120 degree period and mirrors it about 60, so the result lies in [0,
    // 60]: 310 goes to 190, then 70, then 50.
    while (e > 120.0)
        e -= 120.0;
    if (e > 60.0)
        e = 120.0 - e;
    // The unfolded position replaces mech_pos_ instead of being added to it.
    mech_pos_ = position;
    alpha_ = fold_alpha(position);
    return e;
}

// The reduced model's phasor field at p, mapped into the solution's nodal
// arrays and turned to the instant t of the model's frequency: the real part
// is then the field at t.
void DigitalTwinRM::generate_time_domain_solution(double p, double t, fem2d_Solution* solution,
                                                  fem2d_MapSolution* map)
{
    if (!reduced_model || !solution || !map)
        throw yException2D(
            kErrorType, kSettingsCode,
            "Digital twin: the time-domain field needs a reduced model, a solution and a map");
    std::vector<std::complex<double>> field(static_cast<std::size_t>(reduced_model->num_dofs));
    reduced_model->evaluate_field(&p, 1, field.data());
    // Must come before the rotation below, which works in place on the nodal arrays.
    map->map_to_solution_complex(solution, field.data());
    const double phi = 2.0 * M_PI * frequency * t;
    if (map->sys)
        map->sys->phase = phi;
    const double c = std::cos(phi), s = std::sin(phi);
    // The cast comes first so that the product is formed in size_t and cannot overflow int.
    const std::size_t n = static_cast<std::size_t>(solution->num_components) * solution->num_points;
    double* re = solution->nodal_values;
    double* im = solution->nodal_values_imag;
    if (!re || !im)
        return;
    for (std::size_t i = 0; i < n; ++i) {
        // Multiplies a + ib by exp(i * phi). Both parts are copied first because re[i] is
        // overwritten before im[i] is computed. At a quarter period, 1 + 2i becomes -2 + 1i.
        const double a = re[i], b = im[i];
        re[i] = a * c - b * s;
        im[i] = a * s + b * c;
    }
}

void DigitalTwinRM::read_theta0(const nlohmann::json& motion)
{
    // The key is optional: without it both angles keep their values; with it the running theta_
    // restarts from theta0.
    if (!motion.contains("theta0"))
        return;
    theta0 = motion.at("theta0").get<double>();
    theta_ = theta0;
}

void DigitalTwinRM::read_time(const nlohmann::json& time)
{
    tmax = time.at("tmax").get<double>();
    tstep = time.at("tstep").get<double>();
    // Counted last because it needs both values; if the step is rejected, tmax and tstep have
    // already been replaced.
    time_steps_ = count_time_points(tmax, tstep);
}
