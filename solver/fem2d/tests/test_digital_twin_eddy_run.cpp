// The digital-twin run on eddy-current steps, on the conducting cylinder
// turning in a uniform field (the right half plane, anti-periodic across
// the diameter). At a low magnetic Reynolds number the steady solve with
// the velocity term gives the braking torque -pi sigma w B0^2 a^4 / 4 per
// metre (half of it on the half model). The twin turns the conductor at
// minus its speed w and steps w' = (w J + dt T) / (J + dt B) on the solved
// torque T; with no drive it starts and stays at rest. Runs on one rank.
#include "support/machine_files.h"
#include "support/read_problem.h"
#include "support/table_text.h"
#include "support/wrapper_fixtures.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Sys.h"
#include "fem2d_EddyCurrent.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

namespace {

namespace mf = machine_files;

constexpr double kRadius = 0.01;  // m
constexpr double kBox = 0.04;     // m
constexpr double kB0 = 0.5;       // T, along y
constexpr double kSigma = 1e6;    // S/m: mu0 sigma w a^2 = 0.0126 at 100 rad/s
constexpr double kInertia = 1e-4; // kg m^2
constexpr double kFriction = 1e-3;

struct EddyTwin {
    ms_files::ReadProblem files{
        mf::sector(mf::cylinder_sector(kRadius * 1e3, kBox * 1e3, 180.0, -90.0, 36)),
        mf::lorenz_cylinder_json(R"("lorenz": {"rotation": true, "anglevelocity": 0.0},
    "rotation": {"speed": 0.0, "initial_angle": 0.0, "direction": [0, 0, 1]})",
                                 kSigma, kB0, kBox)};
    wrapper_fixtures::BorrowingWrapper wrapper{files.sys.get(), files.mesh.get()};

    EddyTwin(double tmax, double tstep)
    {
        write("table_velocity_torque_pod.txt", "omega torque\n2\n-1000 0\n1000 0\n");
        std::ostringstream s;
        s.precision(17);
        s << R"({"output": ["speed"], "rotation": {"inertial_momentum": )" << kInertia
          << R"(, "friction_constant": )" << kFriction
          << R"(, "driving_torque": {"value": 0.0, "value0": 0.0,
  "start_changing_time": 0.0, "end_changing_time": 0.0}}, "time": {"tmax": )"
          << tmax << R"(, "tstep": )" << tstep << "}}";
        write("dt_setting.json", s.str());
    }
    void write(const char* name, const std::string& text) const
    {
        std::ofstream(files.folder.path() / name) << text;
    }
    std::string read(const char* name) const
    {
        std::ifstream in(files.folder.path() / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Half of the braking torque per metre at w rad/s.
double half_braking(double w)
{
    return -std::numbers::pi * kSigma * w * kB0 * kB0 * std::pow(kRadius, 4) / 8;
}

// 2 % covers the 36-step polar mesh and the energy derivative's layer
// (the cylinder's figure is 0.2 % off).
constexpr double kTorqueShare = 0.02;

TEST(DigitalTwinEddyRun, SolveBrakesTheCylinderTurningAtTheMotionsSpeed)
{
    EddyTwin twin(0.0035, 1e-3);
    fem2d_Motion* motion = twin.files.sys->motion_list->head;
    for (double w : {100.0, -100.0, 0.0}) {
        SCOPED_TRACE(w);
        motion->anglevelocity = w;
        motion->motion_vector[9] = w; // the rotation speed the velocity term reads
        fem2d_EddyCurrent eddy;
        eddy.sys = twin.files.sys.get();
        eddy.set_solution();
        eddy.solution->solution_vector_allocation(twin.files.mesh.get(), 3, nullptr);
        testing::internal::CaptureStdout();
        const int status = eddy.fem2d_eddy_current(twin.files.sys.get(), twin.files.mesh.get());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(status, 0);
        EXPECT_NEAR(eddy.torque, half_braking(w), kTorqueShare * std::fabs(half_braking(100.0)));
    }
}

TEST(DigitalTwinEddyRun, SpeedFollowsTheTorqueOfEachSolve)
{
    constexpr double kDt = 1e-3;
    EddyTwin twin(0.0035, kDt);
    testing::internal::CaptureStdout();
    const int status = twin.wrapper.runDigitalTwin_test_md();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    const auto rows = table_text::table_rows(twin.read("table_dt_full.txt")); // time, -w, torque
    ASSERT_EQ(rows.size(), 4u) << "times 0 .. 3 ms lie below 3.5 ms";
    double w = 0.0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(rows[k][0], k * kDt, 1e-12);
        // Printed to six digits; a speed near rest is held to the first
        // torque's share of it.
        EXPECT_NEAR(rows[k][1], -w, 1e-5 * std::fabs(w) + 1e-12);
        EXPECT_NEAR(rows[k][2], half_braking(-w), kTorqueShare * std::fabs(half_braking(100.0)));
        w = (kInertia * w + kDt * rows[k][2]) / (kInertia + kDt * kFriction);
    }
    // The last solve turned the conductor at the last row's speed (six
    // printed digits).
    EXPECT_NEAR(twin.files.sys->motion_list->head->anglevelocity, rows.back()[1],
                1e-5 * std::fabs(rows.back()[1]));
}

TEST(DigitalTwinEddyRun, RunWithoutAMotionIsRefused)
{
    EddyTwin twin(0.0035, 1e-3);
    fem2d_MotionList* motions = twin.files.sys->motion_list;
    fem2d_Motion* head = motions->head;
    motions->head = nullptr;
    try {
        twin.wrapper.runDigitalTwin_test_md();
        ADD_FAILURE() << "ran without a motion";
    } catch (const yException2D& e) {
        EXPECT_NE(e.message.find("no motion"), std::string::npos) << e.message;
    }
    motions->head = head;
}

} // namespace
