// The flux maps and the flux-and-loss grid of the motor applications on
// the surface-magnet machine with linear iron. Linear fields make every
// flux linkage affine in the current amplitude and, at one amplitude, a
// first harmonic of the current angle: the maps are checked against those
// forms and against each other.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"

#include "support/spm_machine.h"
#include "support/spm_run.h"
#include "support/table_file.h"
#include "support/table_text.h"
#include "support/trig_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace spm = spm_machine;

// Comma-separated lines after the header: current, angle, flux d, flux q.
std::vector<std::array<double, 4>> csv_rows(const std::string& path, std::string& header)
{
    std::ifstream in(path);
    std::getline(in, header);
    std::vector<std::array<double, 4>> rows;
    for (std::string line; std::getline(in, line);) {
        std::array<double, 4> r{};
        if (std::sscanf(line.c_str(), "%lf ,%lf ,%lf, %lf", &r[0], &r[1], &r[2], &r[3]) == 4)
            rows.push_back(r);
    }
    return rows;
}

// Whitespace-separated numbers per line, no header.
std::vector<std::vector<double>> plain_rows(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return table_text::number_rows(text.str(), 0);
}

// Largest misfit of values(delta) against a + b cos(delta) + c sin(delta).
double first_harmonic_misfit(const std::vector<double>& delta_deg, const std::vector<double>& v)
{
    return trig_fit::fit(delta_deg, v, 1).misfit(delta_deg, v);
}

TEST(MotorFluxMaps, ZeroAngleMapIsAffineInTheCurrentAndMeetsTheAngleMap)
{
    spm::MachineRun run(spm::Settings{}, true);
    Fem2d_Sys& sys = run.system;
    sys.flux_d0_i_num = 4;
    sys.i_up = 300.0; // 0, 100, 200, 300 A
    sys.i_num = 1;
    sys.i_down = 50.0; // ten angles at 50 A
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ms.fem2d_magnetostatic_motor_E_map(&sys, &run.mesh), 0);
    testing::internal::GetCapturedStdout();

    std::string header;
    const auto d0 = csv_rows(std::string(sys.project_folder) + "fluxd0.csv", header);
    EXPECT_EQ(header, "Irms [A],delta [deg],avg(FLux_d) [Wb], avg(Flux_q) [Wb] ");
    ASSERT_EQ(d0.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(d0[static_cast<std::size_t>(i)][0], 100.0 * i);
        EXPECT_EQ(d0[static_cast<std::size_t>(i)][1], 0.0);
    }
    // Equal steps of current, equal steps of flux; "%f" rounds to 1e-6 Wb.
    constexpr double kPrinted = 2e-6;
    for (int c = 2; c < 4; ++c) {
        const double step = d0[1][static_cast<std::size_t>(c)] - d0[0][static_cast<std::size_t>(c)];
        EXPECT_NEAR(d0[2][static_cast<std::size_t>(c)] - d0[1][static_cast<std::size_t>(c)], step,
                    kPrinted);
        EXPECT_NEAR(d0[3][static_cast<std::size_t>(c)] - d0[2][static_cast<std::size_t>(c)], step,
                    kPrinted);
    }
    EXPECT_GT(std::fabs(d0[3][2] - d0[0][2]) + std::fabs(d0[3][3] - d0[0][3]), 1e3 * kPrinted)
        << "the current changes the flux";

    const auto dq = csv_rows(std::string(sys.project_folder) + "fluxdq.csv", header);
    EXPECT_EQ(header, "Irms [A],delta [deg],avg(FLux_d) [Wb], avg(Flux_q) [Wb]");
    ASSERT_EQ(dq.size(), 10u);
    std::vector<double> delta, fd, fq;
    for (std::size_t k = 0; k < dq.size(); ++k) {
        EXPECT_DOUBLE_EQ(dq[k][0], 50.0);
        EXPECT_DOUBLE_EQ(dq[k][1], 10.0 * static_cast<double>(k));
        delta.push_back(dq[k][1]);
        fd.push_back(dq[k][2]);
        fq.push_back(dq[k][3]);
    }
    EXPECT_LT(first_harmonic_misfit(delta, fd), 4 * kPrinted);
    EXPECT_LT(first_harmonic_misfit(delta, fq), 4 * kPrinted);
    // 50 A at 0 degrees is halfway between the zero-angle map's 0 and 100 A.
    EXPECT_NEAR(dq[0][2], 0.5 * (d0[0][2] + d0[1][2]), 2 * kPrinted);
    EXPECT_NEAR(dq[0][3], 0.5 * (d0[0][3] + d0[1][3]), 2 * kPrinted);

    std::ifstream e0_in(std::string(sys.project_folder) + "E0.csv");
    std::string line;
    std::getline(e0_in, line);
    std::getline(e0_in, line);
    double zero = -1.0, speed = 0.0, E0 = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &zero, &speed, &E0), 3);
    EXPECT_EQ(speed, 3000.0);
    EXPECT_GT(E0, 0.0);
}

TEST(MotorFluxMaps, FluxAndLossGridWritesOneWorkingPointPerAngle)
{
    spm::Settings s;
    s.k_c = 1e-3;
    spm::MachineRun run(s, true);
    Fem2d_Sys& sys = run.system;
    sys.i_num = 1;
    sys.i_down = 20.0;
    // One electrical period in 12 steps of 30 degrees (3.75 mechanical, four
    // cells of the mesh): every stator triangle sees its peak flux density.
    sys.time_step = 1.0 / 400.0 / 12.0;
    sys.motion_list->head->steps_motion = 12;
    fem2d_MagnetoStatic ms;
    testing::internal::CaptureStdout();
    ASSERT_EQ(ms.fem2d_magnetostatic_motor_app_output_flux_and_corloss(&sys, &run.mesh), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sys.solution_list, nullptr) << "each working point's records are deleted";

    // Files named current _ (90 + angle). The first step's phase-A flux
    // linkage follows the current angle as a first harmonic; the eddy loss,
    // a quadratic form of the field, as a polynomial up to the second.
    std::vector<double> delta, psi_a, loss;
    for (int a = 0; a < 10; ++a) {
        const std::string name = "20_" + std::to_string(90 + 10 * a) + ".txt";
        const auto flux = plain_rows(std::string(sys.project_folder) + "Fluxlinkage/" + name);
        ASSERT_EQ(flux.size(), 13u) << name;
        EXPECT_NEAR(flux[1][0], sys.time_step, 1e-6 * sys.time_step); // printed with 6 digits
        delta.push_back(10.0 * a);
        psi_a.push_back(flux[0][1]);
        const auto averages = plain_rows(std::string(sys.project_folder) + "CoreLosses/" + name);
        ASSERT_EQ(averages.size(), 1u) << name;
        ASSERT_EQ(averages[0].size(), 4u);
        EXPECT_EQ(averages[0][0], 0.0) << "no hysteresis coefficient";
        EXPECT_NEAR(averages[0][3], averages[0][1], 1e-6 * averages[0][3]) << "eddy loss alone";
        loss.push_back(averages[0][3]);
    }
    const auto largest = [](const std::vector<double>& v) {
        double m = 0.0;
        for (double x : v)
            m = std::max(m, std::fabs(x));
        return m;
    };
    // "%e" keeps 6 digits.
    EXPECT_LT(first_harmonic_misfit(delta, psi_a), 1e-5 * largest(psi_a));
    EXPECT_GT(std::fabs(psi_a[9] - psi_a[0]), 1e-3 * largest(psi_a))
        << "the angle moves the currents";
    EXPECT_GT(largest(loss), 0.0);
    EXPECT_LT(trig_fit::fit(delta, loss, 2).misfit(delta, loss), 1e-5 * largest(loss));

    // The last working point's average is that of its table's steps 7 to 12.
    const auto table = table_file::rows(sys.case_name() + std::string("_table_coreloss.txt"));
    ASSERT_EQ(table.size(), 13u);
    double mean = 0.0;
    for (int i = 7; i <= 12; ++i)
        mean += table[static_cast<std::size_t>(i)][1] / 6.0;
    EXPECT_NEAR(loss.back(), mean, 1e-5 * mean);
}

} // namespace
