// The digital-twin runs on synthetic characteristics written into the
// project folder. A PMSM whose torque is T_max sin(theta) at every rotor
// position settles at the synchronous speed 2 pi f / 3 (three pole pairs)
// with T = load + B omega, at theta = asin((load + B omega) / T_max); a
// voice coil under a constant force F settles at x = (F - m g) / k.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MOR.h"
#include "fem_Table.h"
#include "support/table_text.h"
#include "support/temp_dir.h"
#include "support/wrapper_fixtures.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kFrequency = 50.0;   // Hz: synchronous at the twin's 1000 rpm start
constexpr double kPeakTorque = 200.0; // Nm
constexpr double kLoad = 20.0;        // Nm
constexpr double kFriction = 1.0;     // Nm s
constexpr double kInertia = 0.002;    // kg m^2: damping ratio 0.5 about the balance

struct Twin {
    result_fixtures::TempDir dir;
    Fem2d_Sys sys{2, "case"};
    Fem2d_Mesh mesh;
    wrapper_fixtures::BorrowingWrapper wrapper{&sys, &mesh};
    Twin()
    {
        std::snprintf(sys.project_folder, sizeof sys.project_folder, "%s", dir.folder().c_str());
        sys.frequency = kFrequency;
    }
    void write(const char* name, const std::string& text) const
    {
        std::ofstream(dir.file(name)) << text;
    }
    std::string read(const char* name) const
    {
        std::ifstream in(dir.file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The rows of a printed table and, in counted, the row count it states.
    std::vector<std::vector<double>> rows(const char* name, int* counted = nullptr) const
    {
        const std::string text = read(name);
        if (counted) {
            std::istringstream in(text);
            std::string line;
            std::getline(in, line);
            std::getline(in, line);
            *counted = std::atoi(line.c_str());
        }
        return table_text::table_rows(text);
    }
};

// Load angle theta over 0..180 degrees and rotor position alpha over one
// 20-degree period, the value column minus the torque.
std::string sine_torque_table()
{
    std::ostringstream s;
    s.precision(17);
    const int n = 721; // quarter-degree lines
    s << "theta alpha torque\n" << 2 * n << "\n";
    for (int i = 0; i < n; ++i) {
        const double theta = 0.25 * i;
        for (double alpha : {0.0, 20.0})
            s << theta << " " << alpha << " "
              << -kPeakTorque * std::sin(theta * std::numbers::pi / 180.0) << "\n";
    }
    return s.str();
}

std::string rotation_settings(double tmax, double tstep, const std::string& extra = "",
                              const std::string& output = R"("output": ["speed"],)")
{
    std::ostringstream s;
    s.precision(17);
    s << "{" << output << R"( "rotation": {"inertial_momentum": )" << kInertia
      << R"(, "friction_constant": )" << kFriction << extra << R"(, "driving_torque": {"value": )"
      << kLoad << R"(, "value0": )" << kLoad
      << R"(, "start_changing_time": 0.0, "end_changing_time": 0.0}},
  "time": {"tmax": )"
      << tmax << R"(, "tstep": )" << tstep << "}}";
    return s.str();
}

} // namespace

TEST(DigitalTwinPmsm, SettlesWhereTorqueBalancesLoad)
{
    Twin twin;
    twin.write("force_tabel.txt", sine_torque_table());
    twin.write("dt_setting.json", rotation_settings(0.1, 1e-4));
    ASSERT_EQ(twin.wrapper.runDigitalTwin_pmsm(), 0);
    int counted = 0;
    const auto rows = twin.rows("table_dt_test.txt", &counted);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(counted));
    ASSERT_GE(rows.size(), 1000u);
    const std::vector<double>& last = rows.back(); // Time, Omega, Theta, Torque, MechPos
    const double sync = 2.0 * std::numbers::pi * kFrequency / 3.0;
    const double balance = kLoad + kFriction * sync;
    // 20 settling times after the start the swing has died out; the table
    // prints seven digits ("%e"), which bound every comparison below.
    EXPECT_NEAR(last[1], sync, 1e-6 * sync);
    EXPECT_NEAR(last[3], balance, 1e-4 * balance);
    // The quarter-degree table puts the balance within 1e-3 degrees of the sine's.
    EXPECT_NEAR(last[2], std::asin(balance / kPeakTorque) * 180.0 / std::numbers::pi, 1e-3);
    // The mechanical position (some 600 degrees, printed to 1e-4) advances
    // at the synchronous speed.
    EXPECT_NEAR(last[4] - rows[rows.size() - 2][4], sync * 1e-4 * 180.0 / std::numbers::pi, 2e-4);
    // The step file holds the same rows: time, speed, theta, torque.
    const std::string steps = twin.read("table_dt.txt");
    EXPECT_EQ(steps.rfind("time  velocity  theta  torque\n", 0), 0u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(steps.begin(), steps.end(), '\n')),
              rows.size() + 1);
}

TEST(DigitalTwinPmsm, OneRowPerSummedTimeNotAboveTheEnd)
{
    struct Case {
        double tmax, tstep;
        std::size_t rows;
        double last_time;
    };
    // 0.1 summed seven times is 0.7 exactly, but 0.3 summed is above 0.3.
    const Case cases[] = {
        {0.7, 0.1, 8, 0.7}, {0.3, 0.1, 3, 0.2}, {1.0, 0.1, 11, 1.0}, {0.0, 0.1, 1, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tmax " << c.tmax << ", tstep " << c.tstep);
        Twin twin;
        twin.write("force_tabel.txt", sine_torque_table());
        twin.write("dt_setting.json", rotation_settings(c.tmax, c.tstep, R"(, "theta0": 30.0)"));
        ASSERT_EQ(twin.wrapper.runDigitalTwin_pmsm(), 0);
        int counted = 0;
        const auto rows = twin.rows("table_dt_test.txt", &counted);
        EXPECT_EQ(static_cast<std::size_t>(counted), c.rows);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_NEAR(rows.back()[0], c.last_time, 1e-12);
        // Row 0 is the initial state: 1000 rpm (printed to seven digits),
        // theta0 and the start torque.
        EXPECT_NEAR(rows[0][1], 104.71975511965977, 1e-4);
        EXPECT_NEAR(rows[0][2], 30.0, 1e-12);
        EXPECT_NEAR(rows[0][3], kLoad, 1e-12);
    }
}

TEST(DigitalTwinVcm, SettlesWhereSpringCarriesForceLessWeight)
{
    Twin twin;
    // Force 2 z = 1 N at every current and displacement.
    twin.write(
        "force_tabel.txt",
        "current displacement force\n4\n0 -1000 0.5\n10 -1000 0.5\n0 1000 0.5\n10 1000 0.5\n");
    twin.write("dt_setting.json", R"({"output": ["x"], "translation": {"friction_constant": 1.0,
        "elastic_constant": 100.0, "Lens_weight": 0.01, "dispalcement_up": 1.0, "dispalcement_down": -1.0,
        "driving_current": {"vtype": "expression", "value": "2 + 0 * t"}},
        "time": {"tmax": 0.5, "tstep": 1e-4}})");
    ASSERT_EQ(twin.wrapper.runDigitalTwin_vcm(), 0);
    const auto rows = twin.rows("table_dt_vcm.txt"); // Time, Current, Force, Speed, Dispalcement
    ASSERT_GE(rows.size(), 5000u);
    // Damping ratio 0.5 at 100 rad/s: after 0.5 s the swing is e^-25 of the start.
    const double settled = (1.0 - 0.01 * 9.8) / 100.0; // m
    EXPECT_NEAR(rows.back()[4], 1000.0 * settled, 1e-6);
    EXPECT_NEAR(rows.back()[3], 0.0, 1e-6);
    EXPECT_EQ(rows.back()[1], 2.0);
    EXPECT_EQ(rows[0][2], 0.0) << "the force column lags one row";
    EXPECT_EQ(rows[1][2], 1.0);
}

TEST(DigitalTwinSettings, BadSettingsAreRefusedByName)
{
    struct Case {
        const char* name;
        std::string settings;
        bool vcm;
        const char* named; // in the message
    };
    const std::string vcm_head = R"({"output": ["x"], "translation": {"friction_constant": 1.0,
        "elastic_constant": 100.0, "Lens_weight": 0.01, "dispalcement_up": 1.0, "dispalcement_down": -1.0,
        "driving_current": )";
    const std::string vcm_time = R"(}, "time": {"tmax": 0.1, "tstep": 0.01}})";
    const Case cases[] = {
        {"no output", rotation_settings(0.1, 0.01, "", ""), false, "\"output\""},
        {"empty output", rotation_settings(0.1, 0.01, "", R"("output": [],)"), false, "\"output\""},
        {"current that does not compile",
         vcm_head + R"({"vtype": "expression", "value": "2 * (t"})" + vcm_time, true,
         "\"driving_current\".\"value\""},
        {"unknown current kind", vcm_head + R"({"vtype": "table", "value": 1})" + vcm_time, true,
         "\"vtype\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Twin twin;
        twin.write("force_tabel.txt", sine_torque_table());
        twin.write("dt_setting.json", c.settings);
        try {
            c.vcm ? twin.wrapper.runDigitalTwin_vcm() : twin.wrapper.runDigitalTwin_pmsm();
            ADD_FAILURE() << "ran";
        } catch (const yException2D& e) {
            EXPECT_NE(e.message.find(c.named), std::string::npos) << e.message;
        }
    }
    Twin missing;
    try {
        missing.wrapper.runDigitalTwin_pmsm();
        ADD_FAILURE() << "ran without settings";
    } catch (const yException2D& e) {
        EXPECT_NE(e.message.find("dt_setting.json"), std::string::npos) << e.message;
    }
}

TEST(DigitalTwinTests, VelocityTorqueRunsStopBeforeTheEndAndFieldRunsRefuse)
{
    Twin twin;
    twin.write("dt_setting.json", rotation_settings(0.3, 0.1));
    fem2d_MOR reduced(&twin.sys, &twin.mesh, false);
    EXPECT_THROW(twin.wrapper.runDigitalTwin(&reduced), yException2D) << "no velocity-torque table";
    EXPECT_THROW(twin.wrapper.runDigitalTwin(nullptr), yException2D);
    // No torque at any speed: the rotor stays at rest.
    reduced.torque_table = new fem_Table();
    reduced.torque_table->ftable_allocate(2);
    reduced.torque_table->x_set_value(0, -1000.0);
    reduced.torque_table->x_set_value(1, 1000.0);
    ASSERT_EQ(twin.wrapper.runDigitalTwin(&reduced), 0);
    const auto rows = twin.rows("table_dt.txt");
    ASSERT_EQ(rows.size(), 3u) << "times 0, 0.1 and 0.2 lie below 0.3";
    for (const auto& row : rows)
        EXPECT_EQ(row[1], 0.0);

    // The runs that solve the field refuse a problem without a mesh.
    for (auto run :
         {&CFem2dRunWrapper::runDigitalTwin_test_mdt, &CFem2dRunWrapper::runDigitalTwin_pmsm_full,
          &CFem2dRunWrapper::runDigitalTwin_test_md}) {
        try {
            (twin.wrapper.*run)();
            ADD_FAILURE() << "a field-solving twin run ran without a mesh";
        } catch (const yException2D& e) {
            EXPECT_NE(e.message.find("no mesh"), std::string::npos) << e.message;
        }
    }
    EXPECT_THROW(twin.wrapper.runFem2d_dtdemomotor(0.01), yException2D);
}
