// The digital-twin motion model: its settings readers, update formulas
// (closed forms by hand), ramps, angle folding and recorded position table.
#include "DigitalTwinRM.h"

#include "fem_Table_Multicol.h"
#include "temp_folder.h"
#include "yException2D.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <numbers>
#include <string>

namespace {

nlohmann::json rotation_settings(double tmax, double tstep)
{
    // std::to_string prints six decimals, so a tmax or tstep finer than 1e-6 would be lost on the
    // way into the JSON.
    return nlohmann::json::parse(
        R"({"rotation": {"inertial_momentum": 2.0, "friction_constant": 0.5, "theta0": 30.0,
        "driving_torque": {"value": 4.0, "value0": 1.0, "start_changing_time": 0.1, "end_changing_time": 0.3}},
        "time": {"tmax": )" +
        std::to_string(tmax) + R"(, "tstep": )" + std::to_string(tstep) + "}}");
}

} // namespace

TEST(DigitalTwinRM, RotationSettingsAndTimePoints)
{
    struct Case {
        double tmax, tstep;
        int points;
    };
    // The count is the whole steps that fit into tmax plus the point at time 0: 0.95 / 0.25 = 3.8
    // gives 3 + 1 = 4, and a tmax of 0 still leaves one point.
    const Case cases[] = {{1.0, 0.25, 5}, {0.0, 0.1, 1}, {0.95, 0.25, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tmax " << c.tmax << " tstep " << c.tstep);
        DigitalTwinRM twin;
        twin.parameters_setting(rotation_settings(c.tmax, c.tstep));
        EXPECT_EQ(twin.time_steps(), c.points);
        EXPECT_EQ(twin.inertial_momentum, 2.0);
        EXPECT_EQ(twin.friction_constant, 0.5);
        EXPECT_EQ(twin.theta(), 30.0);
        EXPECT_EQ(twin.driving_torque, 4.0);
        EXPECT_EQ(twin.driving_torque0, 1.0);
        // "value" fills both the torque in force and the ramp's end, while "value0" fills the
        // ramp's start.
        EXPECT_EQ(twin.driving_torque1, 4.0);
    }
    // A step of zero or below could never advance the time, so the reader has to throw instead of
    // returning a count.
    for (const double tstep : {0.0, -0.1}) {
        DigitalTwinRM twin;
        EXPECT_THROW(twin.parameters_setting(rotation_settings(1.0, tstep)), yException2D) << tstep;
    }
    // Absent keys surface as the JSON library's own exception, not as yException2D, so a caller
    // has to expect both kinds.
    DigitalTwinRM twin;
    EXPECT_THROW(
        twin.parameters_setting(nlohmann::json::parse(R"({"rotation": {"inertial_momentum": 1}})")),
        nlohmann::json::exception);
}

TEST(DigitalTwinRM, ActuatorSettingsByCurrentKind)
{
    // Only the driving current varies between the cases. The key dispalcement_down is spelt as the
    // reader looks it up and ends in displacement_down.
    const auto settings = [](const char* current) {
        return nlohmann::json::parse(
            std::string(R"({"translation": {"friction_constant": 0.2, "elastic_constant": 50,
            "Lens_weight": 0.01, "dispalcement_up": 0.001, "dispalcement_down": -0.001, "driving_current": )") +
            current + R"(}, "time": {"tmax": 0.01, "tstep": 0.001}})");
    };
    DigitalTwinRM constant;
    constant.driving_current = -1.0;
    constant.parameters_setting_forvcm(settings(
        R"({"vtype": "const", "value": 2.0, "value0": 0.5, "start_changing_time": 0, "end_changing_time": 0.002})"));
    EXPECT_EQ(constant.driving_current, 2.0);
    EXPECT_EQ(constant.driving_current0, 0.5);
    EXPECT_EQ(constant.lens_weight, 0.01);
    EXPECT_EQ(constant.displacement_down, -0.001);
    DigitalTwinRM expression;
    // The raw string needs the delimiter j because the expression itself contains a parenthesis
    // followed by a quote, which would end a plain one.
    expression.parameters_setting_forvcm(
        settings(R"j({"vtype": "expression", "value": "sin(100*t)"})j"));
    EXPECT_STREQ(expression.current_expression, "sin(100*t)");
    DigitalTwinRM other;
    // The preset -1 shows that an unknown kind is passed over without a throw: neither the current
    // nor the expression is touched, though "value" is present.
    other.driving_current = -1.0;
    other.parameters_setting_forvcm(settings(R"({"vtype": "table", "value": 3.0})"));
    EXPECT_EQ(other.driving_current, -1.0);
    EXPECT_STREQ(other.current_expression, "");
}

TEST(DigitalTwinRM, UpdateFormulas)
{
    DigitalTwinRM twin;
    twin.inertial_momentum = 2.0;
    twin.friction_constant = 0.5;
    twin.tstep = 0.1;
    // Backward Euler: (J w + dt T) / (J + dt B).
    EXPECT_DOUBLE_EQ(twin.update_anglevelocity(3.0, 4.0, 0.1), (6.0 + 0.4) / 2.05);
    EXPECT_DOUBLE_EQ(twin.update_anglevelocity_pmsm(3.0, 4.0, 0.1), (6.0 + 0.4) / 2.05);
    EXPECT_EQ(twin.update_anglevelocity(3.0, 4.0, 0.0), 3.0);
    // Repeated steps reach the steady speed T / B.
    double w = 0.0;
    // Each step shrinks the distance to 8 by J / (J + dt B) = 2 / 2.05, so after 2000 steps the
    // rest is about e^-49 of the start.
    for (int i = 0; i < 2000; ++i)
        w = twin.update_anglevelocity(w, 4.0, 0.1);
    EXPECT_NEAR(w, 8.0, 1e-9);
    // One step less than the speed (T / B)(1 - e^(-B t / J)) times tstep.
    const double speed = 8.0 * (1.0 - std::exp(-0.5 * 1.0 / 2.0));
    // The angle falls for a positive torque: the speed 1.770 rad/s over the member tstep of 0.1 s
    // is 10.139 degrees, which takes 10 to about -0.139, with no folding.
    EXPECT_NEAR(twin.update_angle(10.0, 4.0, 1.0), 10.0 - speed * 0.1 * 180.0 / std::numbers::pi,
                1e-12);
    // Central differences of J theta'' + B theta' = -x from rest at 0.
    twin.angle = twin.angle_prev = 0.0;
    twin.update_angle_test(1.0);
    // These are J / dt^2 = 200 and B / (2 dt) = 2.5, so the step is -1 / 202.5 rad, or about
    // -0.283 degrees.
    const double a = 2.0 / 0.01, b = 0.5 / 0.2;
    EXPECT_NEAR(twin.angle, -1.0 / (a + b) * 180.0 / std::numbers::pi, 1e-12);
    EXPECT_EQ(twin.angle_prev, 0.0);
    // m dv/dt = F - m g - c v - k x.
    twin.lens_weight = 0.01;
    twin.translation_friction = 0.2;
    twin.elastic_constant = 50.0;
    // With g = 9.8 the net force is 0.332 N, which over 0.001 s on 0.01 kg adds 0.0332 to the
    // speed.
    EXPECT_NEAR(twin.update_velocity_vcm(0.1, 0.001, 0.5, 0.001),
                0.1 + 0.001 * (0.5 - 0.098 - 0.02 - 0.05) / 0.01, 1e-15);
}

TEST(DigitalTwinRM, Ramps)
{
    DigitalTwinRM twin;
    twin.start_changing_time = 1.0;
    twin.end_changing_time = 3.0;
    twin.driving_torque0 = 2.0;
    twin.driving_torque1 = 6.0;
    twin.driving_current0 = -1.0;
    twin.driving_current1 = 1.0;
    struct Case {
        double t, torque, current;
    };
    // Both values lie off the ramps, so the cases can tell a standing value from a ramp's start
    // value.
    twin.driving_torque = 7.0;
    twin.driving_current = 9.0;
    // Up to and including the start time the standing values hold. At 2.0, halfway, the torque is
    // 2 + 4 / 2 = 4 and the current -1 + 2 / 2 = 0; from 3.0 on the end values stay.
    const Case cases[] = {
        {0.5, 7.0, 9.0}, {1.0, 7.0, 9.0}, {2.0, 4.0, 0.0}, {3.0, 6.0, 1.0}, {5.0, 6.0, 1.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(twin.update_driving_torque(c.t), c.torque) << "t " << c.t;
        EXPECT_DOUBLE_EQ(twin.update_driving_current(c.t), c.current) << "t " << c.t;
    }
    // At t equal to the start, a ramp with a width still gives the standing value, but one of no
    // width must already give the end value, without dividing by zero.
    twin.end_changing_time = twin.start_changing_time; // an empty ramp jumps
    twin.driving_torque = 0.0;
    EXPECT_EQ(twin.update_driving_torque(1.0), 6.0);
}

TEST(DigitalTwinRM, ElectricalAngleAndSlotPositionFold)
{
    // d = omega dt in degrees (omega dt = pi / 180: one degree); theta
    // moves by the electrical turn less three pole pairs times d.
    struct Case {
        double theta, electrical_degrees, expected;
    };
    // Theta folds into 0..180 by mirroring: 193 - 3 = 190 becomes 360 - 190 = 170, -7 - 3 = -10
    // becomes 10, and 728 - 3 = 725 first loses two turns and leaves 5.
    const Case cases[] = {
        {0.0, 193.0, 170.0}, {0.0, -7.0, 10.0}, {0.0, 728.0, 5.0}, {10.0, 23.0, 30.0}};
    for (const Case& c : cases) {
        DigitalTwinRM twin;
        twin.theta_ = c.theta;
        const double dt = 0.01;
        twin.electrical_omega = c.electrical_degrees * std::numbers::pi / 180.0 / dt;
        twin.calc_theta_alpha_from_angularvelocity(std::numbers::pi / 180.0 / dt, dt, 0.0);
        EXPECT_NEAR(twin.theta(), c.expected, 1e-9) << "electrical turn " << c.electrical_degrees;
        EXPECT_NEAR(twin.mech_pos(), 1.0, 1e-12);
    }
    DigitalTwinRM twin;
    twin.electrical_omega = 0.0;
    // The position moves on by one degree before the slot fold: 47.25 less two 20-degree periods
    // is 7.25.
    twin.mech_pos_ = 46.25;
    twin.calc_theta_alpha_from_angularvelocity(std::numbers::pi / 180.0, 1.0, 0.0);
    EXPECT_NEAR(twin.alpha(), 7.25, 1e-12);
    // The remainder keeps the sign of the position, so -3.5 stays negative and is not lifted to
    // 16.5.
    twin.mech_pos_ = -2.5;
    twin.calc_theta_alpha_from_angularvelocity(-std::numbers::pi / 180.0, 1.0, 0.0);
    EXPECT_NEAR(twin.alpha(), -3.5, 1e-12);
}

TEST(DigitalTwinRM, RecordedPositionTable)
{
    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "positions.txt").string();
    {
        std::ofstream out(path);
        // The second line states the rows and the value columns after the time; MechPos is
        // therefore value column 3.
        out << "Time Omega Theta Torque MechPos\n    4     4\n"
            << "0 0 0 0 0\n1 0 0 0 100\n2 0 0 0 130\n3 0 0 0\n";
    }
    DigitalTwinRM twin;
    twin.load_table_pmsm(path.c_str());
    ASSERT_NE(twin.table, nullptr);
    EXPECT_EQ(twin.table->rows, 4);
    EXPECT_EQ(twin.table->y_value(3, 1), 100.0);
    EXPECT_EQ(twin.table->x_value(3), 0.0); // the four-token line leaves its row
    struct Case {
        double t, folded, position, ctime;
    };
    // At 0.5 the position is interpolated between 0 and 100; at 1.0 the recorded 100 mirrors to
    // 120 - 100 = 20. The time 3.0 lies past the recorded times: the position is 0 and ctime is 10
    // - 1 = 9, not 13.
    const Case cases[] = {{0.5, 50.0, 50.0, 10.5}, {1.0, 20.0, 100.0, 11.0}, {3.0, 0.0, 0.0, 9.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t);
        EXPECT_NEAR(twin.calc_rotation_angle(c.t, 10.0), c.folded, 1e-12);
        EXPECT_NEAR(twin.mech_pos(), c.position, 1e-12);
        EXPECT_NEAR(twin.ctime(), c.ctime, 1e-12);
    }
    // A position above 120 first loses a whole period: 130 becomes 10, which is below 60 and needs
    // no mirroring.
    twin.table->y_set_value(3, 1, 130.0);
    EXPECT_NEAR(twin.calc_rotation_angle(1.0, 0.0), 10.0, 1e-12);

    // A copy owns its own table.
    {
        DigitalTwinRM copy(twin);
        ASSERT_NE(copy.table, nullptr);
        EXPECT_NE(copy.table, twin.table);
        // Assigning to an object that already holds a table must again leave it with one of its
        // own. The scope then ends, so the check after it would read freed memory if the two
        // shared a table.
        copy = twin;
        EXPECT_NE(copy.table, twin.table);
    }
    EXPECT_EQ(twin.table->rows, 4);

    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next load reads it.
    const auto write = [&](const char* text) { std::ofstream(path) << text; };
    // In order: no count line, a count line without numbers, fewer rows than stated, and a
    // negative row count.
    const char* bad[] = {"Time\n", "Time\nrows\n0 0 0 0 0\n", "Time\n    3     4\n0 0 0 0 0\n",
                         "Time\n -1 4\n"};
    for (const char* text : bad) {
        write(text);
        DigitalTwinRM other;
        EXPECT_THROW(other.load_table_pmsm(path.c_str()), yException2D) << text;
        // A refused load must leave no partly filled table behind.
        EXPECT_EQ(other.table, nullptr);
    }
    DigitalTwinRM missing;
    EXPECT_THROW(missing.load_table_pmsm((folder.path() / "none.txt").string().c_str()),
                 yException2D);
}
