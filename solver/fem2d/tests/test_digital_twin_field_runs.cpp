// The digital-twin runs that solve the field, on the half-plane magnet
// turning in a uniform field inside a moving band: at band angle a the
// energy-derivative torque is T(a) = pi r^2 M B0 cos(a) / 2 (the half
// model), which the runs take with a minus sign as the rotor's driving
// torque. The PMSM run's speeds follow its implicit Euler step
// omega' = (omega J + dt (T - load)) / (J + dt B) from those torques.
#include "support/band_machine.h"
#include "support/read_problem.h"
#include "support/table_text.h"
#include "support/wrapper_fixtures.h"

#include "CFem2dRunWrapper.h"
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace bm = band_machine;

constexpr double kInertia = 0.01; // kg m^2
constexpr double kFriction = 0.5; // Nm s
constexpr double kLoad = 1.0;     // Nm
constexpr double kStep = 1e-3;    // s: some 6 degrees a step at 1000 rpm

struct FieldTwin {
    ms_files::ReadProblem files{machine_files::sector(bm::band_half_plane()),
                                bm::band_machine_json()};
    wrapper_fixtures::BorrowingWrapper wrapper{files.sys.get(), files.mesh.get()};

    explicit FieldTwin(double tmax = 4.5 * kStep, double tstep = kStep, double load = kLoad)
    {
        files.sys->frequency = 50.0;
        // The characteristic the PMSM form loads (and these runs do not use).
        write("force_tabel.txt", "theta alpha torque\n4\n0 0 0\n180 0 0\n0 20 0\n180 20 0\n");
        std::ostringstream s;
        s.precision(17);
        s << R"({"output": ["speed"], "rotation": {"inertial_momentum": )" << kInertia
          << R"(, "friction_constant": )" << kFriction << R"(, "driving_torque": {"value": )"
          << load << R"(, "value0": )" << load
          << R"(, "start_changing_time": 0.0, "end_changing_time": 0.0}},
  "time": {"tmax": )"
          << tmax << R"(, "tstep": )" << tstep << "}}";
        write("dt_setting.json", s.str());
    }
    std::filesystem::path file(const char* name) const { return files.folder.path() / name; }
    void write(const char* name, const std::string& text) const
    {
        std::ofstream(file(name)) << text;
    }
    std::string read(const char* name) const
    {
        std::ifstream in(file(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::array<double, 2>> coordinates() const
    {
        std::vector<std::array<double, 2>> xy;
        for (const fem2d_Point* p = files.mesh->points->head; p; p = p->next)
            xy.push_back({p->x, p->y});
        return xy;
    }
};

// The largest distance between the same points of two lists; the undone
// turn puts every point back to rounding.
double largest_move(const std::vector<std::array<double, 2>>& a,
                    const std::vector<std::array<double, 2>>& b)
{
    EXPECT_EQ(a.size(), b.size());
    double d = 0.0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max(d, std::hypot(a[i][0] - b[i][0], a[i][1] - b[i][1]));
    return d;
}

// 2 % of the peak: the virtual-work layer and the polygonal magnet, with
// the band turned by angles off its node spacing.
const double kTorqueTolerance = 0.02 * bm::exact_torque(0.0) / 2;

} // namespace

TEST(DigitalTwinFieldRuns, FullPmsmRunDrivesTheRotorByTheFieldTorque)
{
    FieldTwin twin;
    const auto before = twin.coordinates();
    const double* values_before = twin.files.mesh->points->solution;
    testing::internal::CaptureStdout();
    ASSERT_EQ(twin.wrapper.runDigitalTwin_pmsm_full(), 0);
    testing::internal::GetCapturedStdout();

    const auto rows =
        table_text::table_rows(twin.read("table_dt_test.txt")); // Time, Omega, Theta, Torque
    ASSERT_EQ(rows.size(), 5u) << "times 0 to 4 steps";
    double mech = 0.0; // the rotor position, degrees
    for (std::size_t k = 0; k < rows.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "row " << k);
        EXPECT_NEAR(rows[k][0], kStep * static_cast<double>(k), 1e-12);
        if (k > 0)
            mech += rows[k][1] * kStep * 180.0 / std::numbers::pi;
        const double alpha = std::fmod(mech, 20.0);
        EXPECT_NEAR(rows[k][3], -bm::exact_torque(alpha) / 2, kTorqueTolerance)
            << "at " << alpha << " degrees";
        if (k + 1 < rows.size()) {
            const double omega = rows[k][1], torque = rows[k][3];
            const double next =
                (omega * kInertia + kStep * (torque - kLoad)) / (kInertia + kStep * kFriction);
            // Seven printed digits ("%e").
            EXPECT_NEAR(rows[k + 1][1], next, 1e-6 * next);
        }
    }
    EXPECT_NEAR(rows[0][1], 104.71975511965977, 1e-4);
    // The step file has the header and a line per row.
    const std::string steps = twin.read("table_dt.txt");
    EXPECT_EQ(steps.rfind("time  velocity  theta  torque\n", 0), 0u);
    EXPECT_EQ(static_cast<std::size_t>(std::count(steps.begin(), steps.end(), '\n')),
              rows.size() + 1);
    // The mesh ends unturned and reads the arrays it read before.
    EXPECT_LT(largest_move(twin.coordinates(), before), 1e-12 * bm::kBox);
    EXPECT_EQ(twin.files.mesh->points->solution, values_before);
}

TEST(DigitalTwinFieldRuns, FieldAtATimeOfARecordedRunTurnsTheBandToItsPosition)
{
    FieldTwin twin;
    // Time, Omega, Theta, Torque, MechPos: at 0.015 s the rotor stands at
    // 60 degrees, which the fold keeps (into 0..120, mirrored above 60).
    twin.write("table_dt_test.txt", "Time Omega Theta Torque MechPos\n    3     4\n"
                                    "0 100 0 0 0\n0.01 100 10 0 40\n0.02 100 20 0 80\n");
    const auto before = twin.coordinates();
    testing::internal::CaptureStdout();
    const int status = twin.wrapper.runFem2d_dtdemomotor(0.015);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0) << out;
    double printed = 0.0;
    const std::size_t at = out.find("TEST: Torque = ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "TEST: Torque = %lf", &printed), 1);
    EXPECT_NEAR(printed, -bm::exact_torque(60.0) / 2, kTorqueTolerance);
    // The rotor position within the 20-degree period, and the flags.
    EXPECT_NEAR(twin.files.sys->mor_angle, 0.0, 1e-9);
    EXPECT_TRUE(twin.files.sys->is_motor);
    EXPECT_TRUE(twin.wrapper.motion_fixed);
    bool vtk = false;
    for (const auto& e : std::filesystem::directory_iterator(twin.files.folder.path()))
        vtk = vtk || e.path().extension() == ".vtk";
    EXPECT_TRUE(vtk) << "the A field's VTK file";
    EXPECT_LT(largest_move(twin.coordinates(), before), 1e-12 * bm::kBox);
}

TEST(DigitalTwinFieldRuns, TransientTestRunHoldsThenSwingsByTheCentralDifferenceStep)
{
    // The run's own load, kept by the settings' ramp: the rotor rests
    // until 0.1 s, then one central-difference step of
    // J a'' + B a' = load - T moves it from rest at 33.576 degrees by
    // (load - T) / (J / dt^2 + B / (2 dt)) radians.
    constexpr double kDt = 0.01, kRunLoad = 202.224635;
    FieldTwin twin(0.13, kDt, kRunLoad);
    testing::internal::CaptureStdout();
    ASSERT_EQ(twin.wrapper.runDigitalTwin_test_mdt(), 0);
    testing::internal::GetCapturedStdout();
    const auto rows = table_text::table_rows(twin.read("table_dt_full.txt")); // Time, angle, torque
    std::vector<double> times;
    for (double t = 0.0; t < 0.13; t += kDt)
        times.push_back(t);
    ASSERT_EQ(rows.size(), times.size()) << "the test runs stop before tmax";
    // The single steps solve the static field of the unturned magnet.
    for (const auto& row : rows)
        EXPECT_NEAR(row[2], bm::exact_torque(0.0) / 2, kTorqueTolerance);
    std::size_t first_push = 0;
    while (times[first_push] <= 0.1)
        ++first_push;
    for (std::size_t k = 0; k <= first_push; ++k)
        EXPECT_NEAR(rows[k][1], 33.576, 1e-9) << "row " << k;
    const double swing = (kRunLoad - rows[first_push][2]) /
                         (kInertia / (kDt * kDt) + kFriction / (2 * kDt)) * 180.0 /
                         std::numbers::pi;
    double expected = 33.576 + swing;
    while (expected > 120.0)
        expected -= 120.0;
    if (expected > 60.0)
        expected = 120.0 - expected;
    // Seven printed digits of the torque and the angle ("%e").
    EXPECT_NEAR(rows[first_push + 1][1], expected, 1e-5 * 120.0);
}
