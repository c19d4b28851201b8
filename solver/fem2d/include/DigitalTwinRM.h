// The rigid-body motion model of the digital-twin runs: the mechanical
// parameters of a rotating machine (the `_pmsm` members) or of a voice-coil
// actuator (`_vcm`, `_forvcm`), read from the digital-twin settings, with
// the single-step updates of speed, velocity and angle, the load-torque and
// drive-current ramps, the folding of the rotor position into the
// electrical angle `theta` and the slot-period position `alpha`, and the
// recorded position table. Angles in degrees unless named otherwise, times
// in seconds. The record owns `table` (a copy gets its own); it never owns
// `reduced_model`. Every field starts at zero. Member order is read by
// other code.
#pragma once

#include <nlohmann/json_fwd.hpp>

class fem2d_MOR;
class fem2d_MapSolution;
class fem2d_Solution;
class fem_Table_Multicol;

class DigitalTwinRM {
public:
    double inertial_momentum = 0.0;    // J
    double friction_constant = 0.0;    // B, viscous friction of the rotation
    double translation_friction = 0.0; // c, viscous friction of the translation
    double elastic_constant = 0.0;     // k
    double lens_weight = 0.0;          // m, kg
    double driving_current = 0.0;
    double driving_current0 = 0.0;
    double driving_current1 = 0.0;
    char current_expression[256] = {}; // in the variable "t", NUL-terminated
    double driving_torque = 0.0;
    double driving_torque0 = 0.0;
    double driving_torque1 = 0.0;
    double start_changing_time = 0.0;
    double end_changing_time = 0.0;
    double displacement_up = 0.0;   // m
    double displacement_down = 0.0; // m
    double theta0 = 0.0;
    double tmax = 0.0;
    double angle = 0.0;
    double angle_prev = 0.0;
    double tstep = 0.0;
    double frequency = 0.0;              // Hz
    double electrical_omega = 0.0;       // rad/s
    fem2d_MOR* reduced_model = nullptr;  // not owned
    fem_Table_Multicol* table = nullptr; // owned
    double mech_pos_ = 0.0;              // read through mech_pos()
    double theta_ = 0.0;                 // read through theta()
    double alpha_ = 0.0;                 // read through alpha()
    double ctime_ = 0.0;                 // read through ctime()
    int time_steps_ = 0;                 // read through time_steps()

    DigitalTwinRM();
    DigitalTwinRM(const DigitalTwinRM& other);
    DigitalTwinRM& operator=(const DigitalTwinRM& other);
    ~DigitalTwinRM();

    // The rotation's settings ("rotation", "time"); a missing key or a
    // value of the wrong kind raises the JSON library's exception, a
    // time step <= 0 yException2D.
    void parameters_setting(nlohmann::json settings);
    // The actuator's settings ("translation", "time"), the same way.
    void parameters_setting_forvcm(nlohmann::json settings);

    // Backward Euler of J domega/dt = torque - B omega.
    double update_anglevelocity(double omega, double torque, double dt);
    double update_anglevelocity_pmsm(double omega, double torque, double dt);
    // Forward Euler of m dv/dt = force - m g - c v - k x.
    double update_velocity_vcm(double v, double x, double force, double dt);
    // The angle less one step at the speed a constant torque reaches at t.
    double update_angle(double angle_deg, double torque, double t);
    // Central-difference step of J theta'' + B theta' = -torque.
    void update_angle_test(double torque);
    // The ramps from value0 (until the start) to value1 (from the end).
    double update_driving_torque(double t);
    double update_driving_current(double t);
    // Advances the position by omega dt (omega in rad/s) and folds alpha and theta.
    void calc_theta_alpha_from_angularvelocity(double omega, double dt, double t);
    // Reads the recorded position table (Time, Omega, Theta, Torque,
    // MechPos); a missing file or a row count that is missing, negative or
    // beyond the file's lines throws yException2D.
    void load_table_pmsm(const char* path);
    // The recorded position at t folded into 0..60 degrees.
    double calc_rotation_angle(double t, double t_offset);
    // The reduced model's phasor field at parameter p mapped into solution
    // through map, then turned to the instant t (s) of the model's
    // frequency: the real part is the field at t (the map's system, when
    // set, takes the phase). No reduced model, solution or map throws
    // yException2D (11, 30).
    void generate_time_domain_solution(double p, double t, fem2d_Solution* solution,
                                       fem2d_MapSolution* map);

    double alpha() const { return alpha_; }
    double ctime() const { return ctime_; }
    double mech_pos() const { return mech_pos_; }
    double theta() const { return theta_; }
    int time_steps() const { return time_steps_; }

private:
    // "theta0" of the motion object, when present, as theta0 and theta.
    void read_theta0(const nlohmann::json& motion);
    // "tmax", "tstep" and the time-point count.
    void read_time(const nlohmann::json& time);
};
