// The maximum-torque searches over the current angle on the surface-magnet
// machine with linear iron. At a fixed rotor position the torque of a
// linear model is a quadratic form of the phase currents, which are
// sinusoidal in the electrical angle gamma: T(gamma) is exactly
// a0 + a1 cos g + b1 sin g + a2 cos 2g + b2 sin 2g. Sampled by one-step
// loss sweeps and fitted, that curve predicts what the one-degree climb,
// the halving search and the three-point search must find.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_TriangleList.h"

#include "support/spm_machine.h"
#include "support/spm_run.h"
#include "support/table_file.h"
#include "support/trig_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace spm = spm_machine;

constexpr double kCurrent = 100.0;   // A: torques above the halving search's start value 1
constexpr double kFrequency = 400.0; // Hz: 3000 rpm, 8 pole pairs
constexpr double kHalvingEnd = 0.000493421052631579; // s

// The searches reach the protected three-point search through this.
struct Searches : fem2d_MagnetoStatic {
    using fem2d_MagnetoStatic::vector_potential_solver_calculate_maxTorque_three;
};

struct Machine : spm::MachineRun {
    Machine() : MachineRun(spm::Settings{}, true)
    {
        mesh.triangles->triangle_domain_identification(mesh.domains, system.problem_type);
        system.motor_app_state = true;
        system.motor_current = kCurrent;
        system.motion_list->head->steps_motion = 0;
    }
    template <class S> S& bound(S& ms)
    {
        ms.fem2d_sys = &system;
        ms.fem2d_mesh = &mesh;
        return ms;
    }
};

double to_time(double gamma_deg)
{
    return gamma_deg / 360.0 / kFrequency;
}

// Torque of the machine at electrical angle gamma: one loss-sweep step.
double sampled_torque(Machine& m, double gamma_deg)
{
    fem2d_MagnetoStatic ms;
    m.bound(ms);
    double unused = 0.0, tau = to_time(gamma_deg), total = 0, h = 0, c = 0, e = 0, T = 0, hi = 0;
    double lo = std::numeric_limits<double>::infinity();
    testing::internal::CaptureStdout();
    ms.vector_potential_solver_calculate_Loss(unused, tau, total, h, c, e, T, hi, lo, false);
    testing::internal::GetCapturedStdout();
    return table_file::rows(m.file("Kor_table_torque.txt")).at(0).at(1);
}

using TorqueCurve = trig_fit::Curve;

TorqueCurve fitted_curve(Machine& m, double& worst_residual)
{
    std::vector<double> gammas, torques;
    for (double g = 0.0; g <= 90.0; g += 10.0) {
        gammas.push_back(g);
        torques.push_back(sampled_torque(m, g));
    }
    const TorqueCurve curve = trig_fit::fit(gammas, torques, 2);
    worst_residual = curve.misfit(gammas, torques);
    return curve;
}

struct Fixture : testing::Test {
    static void SetUpTestSuite()
    {
        Machine m;
        curve = fitted_curve(m, residual);
    }
    static TorqueCurve curve;
    static double residual;
};
TorqueCurve Fixture::curve;
double Fixture::residual = 0.0;

using MotorTorqueSearches = Fixture;

TEST_F(MotorTorqueSearches, TheTorqueCurveIsTheQuadraticFormOfSinusoidalCurrents)
{
    // Ten samples, five coefficients: the residual is the torque table's
    // rounding to 6 digits.
    const double amplitude = std::hypot(curve.c[1], curve.c[2]);
    ASSERT_GT(amplitude, 1.0);
    EXPECT_LT(residual, 1e-6 * amplitude);
}

TEST_F(MotorTorqueSearches, ClimbStopsAtTheFirstDegreeThatDoesNotImprove)
{
    int expected = -1;
    double best = 0.0;
    for (int i = 0; i <= 90 && curve(i) > best; ++i) {
        best = curve(i);
        expected = i;
    }
    ASSERT_GE(expected, 0);
    Machine m;
    fem2d_MagnetoStatic ms;
    double unused = 0.0, T = 0.0, t = -1.0;
    testing::internal::CaptureStdout();
    m.bound(ms).vector_potential_solver_calculate_maxTorque(unused, T, t);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(t, expected / 360.0 / kFrequency, 1e-15);
    EXPECT_NEAR(T, curve(expected), 1e-6 * std::fabs(T));
    EXPECT_EQ(m.system.solution_list, nullptr);
}

TEST_F(MotorTorqueSearches, HalvingProbesFollowTheCurve)
{
    // The search's own rules on the fitted curve give its probes.
    std::vector<double> times;
    double b1 = 1.0, t1 = 0.0, b2 = -std::numeric_limits<double>::infinity(), t2 = kHalvingEnd;
    double t = 0.5 * (t1 + t2);
    for (int i = 0; i < 20; ++i) {
        times.push_back(t);
        const double T = curve(t * 360.0 * kFrequency);
        if (T > b1) {
            b2 = b1, t2 = t1, b1 = T, t1 = t;
        } else if (T > b2 && T < b1) {
            b2 = T, t2 = t;
        } else {
            break;
        }
        t = 0.5 * (t1 + t2);
    }
    Machine m;
    fem2d_MagnetoStatic ms;
    double unused = 0.0, T = 0.0, best_time = -1.0;
    testing::internal::CaptureStdout();
    m.bound(ms).vector_potential_solver_calculate_maxTorque_test(unused, T, best_time);
    const std::string out = testing::internal::GetCapturedStdout();
    const auto probes =
        table_file::rows(std::string(m.system.project_folder) + "table_max_torque.txt");
    ASSERT_EQ(probes.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(probes[i][0], times[i], 1e-6 * times[i])
            << "probe " << i; // printed with 6 digits
        EXPECT_NEAR(probes[i][1], curve(times[i] * 360.0 * kFrequency),
                    1e-5 * std::fabs(probes[i][1]));
    }
    EXPECT_DOUBLE_EQ(best_time, t1);
    EXPECT_NEAR(T, b1, 1e-6 * b1);
    EXPECT_NE(out.find("solve  " + std::to_string(times.size()) + " times FEM"), std::string::npos);
    EXPECT_EQ(m.system.solution_list, nullptr);
}

TEST_F(MotorTorqueSearches, ThreePointSearchBracketsTheMaximumToHalfADegree)
{
    double at = 0.0, best = -std::numeric_limits<double>::infinity();
    for (double g = 0.0; g <= 90.0; g += 1e-3)
        if (curve(g) > best) {
            best = curve(g);
            at = g;
        }
    Machine m;
    Searches ms;
    double unused = 0.0, T = 0.0, t = -1.0;
    testing::internal::CaptureStdout();
    m.bound(ms).vector_potential_solver_calculate_maxTorque_three(unused, T, t);
    const std::string out = testing::internal::GetCapturedStdout();
    const double gamma = t * 3000.0 * 6.0 * 8.0; // time back to electrical degrees
    EXPECT_NEAR(gamma, at, 0.5);
    EXPECT_NEAR(T, curve(gamma), 1e-6 * std::fabs(T)) << "the torque of the angle it reports";
    EXPECT_LE(T, best + 1e-9 * best);
    EXPECT_GE(T, curve(at > 0.5 ? at - 0.5 : at + 0.5) - 1e-9 * best) << "within the last bracket";
    // Each pass cuts a third from 90 degrees until the bracket is 0.5 or
    // less: (2/3)^n 90 <= 0.5 first at n = 13, two solves per pass.
    EXPECT_NE(out.find("solve  26 times FEM"), std::string::npos);
}

} // namespace
