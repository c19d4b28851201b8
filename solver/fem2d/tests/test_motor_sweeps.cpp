// Motor quantity sweeps on a rotating-magnet sector read from its run
// files: the loss sweep's torques against the motion-step road at the same
// positions, its averages over the second half of the steps, its files,
// the loss scaling with the field, and the refusals.
#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Parser.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include "support/machine_files.h"
#include "support/parser_fixtures.h"
#include "support/table_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace mf = machine_files;

constexpr double kDt = 1e-4;      // s
constexpr double kSpeed = 3000.0; // rpm: 1.8 degrees per step

// A 45-degree magnet sector turning 1.8 degrees per step; the stationary
// air is the core-loss region.
struct MagnetSector {
    // Declared before the members below because the initialiser of system already asks it for the
    // path, and because members are destroyed in reverse order, so the folder outlives the model
    // that refers to it.
    parser_fixtures::TempDir dir;
    Fem2d_Sys system{0, (dir.path() / "Kor").string().c_str()};
    Fem2d_Mesh mesh;

    // Writes the run files, reads them back through the parser, then sets by hand what the sweep
    // needs. The order matters: the domains exist only after get_input_data, so identifying
    // triangles and marking the loss region must follow it.
    explicit MagnetSector(int steps, double magnetisation = 8e5, bool motion = true)
    {
        mf::Sector g;
        // 45 divisions over 45 degrees make 1 degree band steps, so a turn of 1.8 degrees does not
        // land on whole steps.
        g.n_theta = 45;
        mf::Rotation r;
        r.magnetisation[0] = magnetisation;
        // Both components carry the same factor, so changing the argument scales the vector
        // without turning it.
        r.magnetisation[1] = 0.3 * magnetisation;
        // 1 rpm is 360 / 60 = 6 degrees per second: 1e-4 * 3000 * 6 = 1.8 degrees.
        r.step = kDt * kSpeed * 6.0;
        r.steps = steps;
        r.motion = motion;
        ms_files::write_prbmsh(dir.write("Kor.prbmsh", ""), mf::sector(g));
        dir.write("Kor.json", mf::rotation_json(r));
        system.initiation_sys((dir.path() / "Kor").string().c_str(), false);
        system.verbose = false;
        fem2d_Parser parser;
        parser.get_input_data(nullptr, &system, &mesh, (dir.path() / "Kor").string().c_str(),
                              nullptr);
        mesh.triangles->triangle_domain_identification(mesh.domains, system.problem_type);
        system.sys_flags[0] = true;
        system.time_step = kDt;
        system.target_speed = kSpeed;
        system.thickness = 0.1;
        system.sector_number = 8;
        // Only k_c is non-zero, which leaves the eddy term as the one under test.
        system.k_h = 0.0;
        system.k_c = 0.5;
        system.k_e = 0.0;
        mesh.domains->get_domain_by_id(mf::kAir)->set_coreloss();
    }
    std::string file(const std::string& name) const { return (dir.path() / name).string(); }
};

struct LossResult {
    double total = 0.0, hysteresis = 0.0, eddy = 0.0, excess = 0.0, torque = 0.0;
    // The extremes start at 0 and infinity so that the first torque magnitude can replace either.
    double max_abs = 0.0, min_abs = std::numeric_limits<double>::infinity();
};

// The solver object ends with the call; what the tests inspect afterwards stays in m, as solution
// records in its system and tables in its folder.
LossResult run_loss(MagnetSector& m, bool files = false)
{
    fem2d_MagnetoStatic ms;
    ms.fem2d_sys = &m.system;
    ms.fem2d_mesh = &m.mesh;
    LossResult r;
    double unused = 0.0, tau = 0.0;
    ms.vector_potential_solver_calculate_Loss(unused, tau, r.total, r.hysteresis, r.eddy, r.excess,
                                              r.torque, r.max_abs, r.min_abs, files);
    return r;
}

using table_file::rows;

TEST(MotorLossSweep, TorquesMatchTheMotionStepsAndAveragesTakeTheSecondHalf)
{
    // Four steps plus the starting position give rows 0 to 4; the averages use two of them, and
    // row 2 in the middle stays out.
    constexpr int kSteps = 4; // N = 5: steps 3 and 4 are averaged
    MagnetSector m(kSteps);
    m.system.target_current = 120.0;
    m.system.target_theta = 10.0;
    const LossResult r = run_loss(m, true);

    const auto torque = rows(m.file("Kor_table_torque.txt"));
    const auto loss = rows(m.file("Kor_table_coreloss.txt"));
    ASSERT_EQ(torque.size(), 5u);
    ASSERT_EQ(loss.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(torque[i][0], i * kDt, 1e-12);
        EXPECT_NEAR(loss[i][0], i * kDt, 1e-12);
    }
    EXPECT_NEAR(r.torque, 0.5 * (torque[3][1] + torque[4][1]),
                1e-6 * std::fabs(torque[3][1]) + 1e-12);
    EXPECT_NEAR(r.total, 0.5 * (loss[3][1] + loss[4][1]), 1e-6 * r.total);
    EXPECT_GT(r.total, 0.0);
    EXPECT_NEAR(r.total, r.hysteresis + r.eddy + r.excess, 1e-12 * r.total);
    EXPECT_EQ(loss[0][1], 0.0) << "the first step has no previous one";
    const double larger = std::max(std::fabs(torque[3][1]), std::fabs(torque[4][1]));
    const double smaller = std::min(std::fabs(torque[3][1]), std::fabs(torque[4][1]));
    EXPECT_NEAR(r.max_abs, larger, 1e-6 * larger);
    // The tolerance is taken from the larger torque, since the smaller one may lie close to zero,
    // where a relative bound would be too tight.
    EXPECT_NEAR(r.min_abs, smaller, 1e-6 * larger);

    // One record per step, chained in order.
    int n = 0;
    // The pointer and n advance together, so n is the expected sample number inside the loop and
    // the record count after it.
    for (const fem2d_Solution* s = m.system.solution_list->first; s; s = s->next, ++n) {
        EXPECT_EQ(s->sample, n);
        if (n > 0) {
            EXPECT_NE(s->linked, nullptr);
        }
    }
    EXPECT_EQ(n, 5);

    // The working point's files, in folders the sweep made.
    std::ifstream flux_in(m.file("Fluxlinkage/120_100.txt"));
    // A file that could not be opened yields no lines, so the count below also detects a missing
    // file.
    int flux_lines = 0;
    for (std::string line; std::getline(flux_in, line);)
        ++flux_lines;
    EXPECT_EQ(flux_lines, 5);
    std::ifstream loss_in(m.file("CoreLosses/120_100.txt"));
    double h, c, e, t;
    // Four numbers in fixed order, hysteresis, eddy, excess and total; the assertion stops the
    // test before unread values are compared.
    ASSERT_TRUE(loss_in >> h >> c >> e >> t);
    EXPECT_NEAR(t, r.total, 1e-6 * r.total);
    EXPECT_NEAR(c, r.eddy, 1e-6 * r.total);

    // The motion-step road at the same positions gives the same torques
    // (per unit length there; the sweep scales by length and sectors).
    MagnetSector road(kSteps);
    fem2d_MagnetoStatic ms;
    road.system.sys_flags[0] = false;
    ASSERT_EQ(ms.fem2d_magnetostatic(&road.system, &road.mesh), 0);
    const auto reference = rows(road.file("table_torque.txt"));
    ASSERT_EQ(reference.size(), 5u);
    // Thickness 0.1 times 8 sectors of 45 degrees, a full circle, gives the factor 0.8 on the
    // reference.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(torque[i][1], reference[i][1] * 0.1 * 8,
                    1e-6 * std::fabs(reference[i][1] * 0.8) + 1e-12)
            << "step " << i;
}

TEST(MotorLossSweep, LossesScaleWithTheSquareOfTheMagnetisation)
{
    // Linear air: B and dB/dt scale with M, the eddy term with their square.
    MagnetSector one(2, 4e5), two(2, 8e5);
    const LossResult a = run_loss(one), b = run_loss(two);
    // Guards the division below: a zero loss would make the ratio meaningless.
    ASSERT_GT(a.eddy, 0.0);
    EXPECT_NEAR(b.eddy / a.eddy, 4.0, 1e-6);
    EXPECT_NEAR(b.torque, 4.0 * a.torque, 1e-6 * std::fabs(b.torque) + 1e-12);
}

TEST(MotorLossSweep, NoStepToAverageGivesZerosWithAWarning)
{
    // Zero steps leave a single position, and half of one rounds down to no step to average.
    MagnetSector m(0);
    testing::internal::CaptureStdout();
    const LossResult r = run_loss(m);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning:"), std::string::npos);
    EXPECT_EQ(r.torque, 0.0);
    EXPECT_EQ(r.total, 0.0);
    EXPECT_EQ(r.eddy, 0.0);
    // An average over no steps would be 0 / 0, which is NaN.
    EXPECT_FALSE(std::isnan(r.hysteresis));
}

TEST(MotorLossSweep, AModelWithoutMotionIsRefused)
{
    // Built outside EXPECT_THROW, so an exception from reading the model fails the test and cannot
    // pass for the refusal.
    MagnetSector m(2, 8e5, false);
    fem2d_MagnetoStatic ms;
    ms.fem2d_sys = &m.system;
    ms.fem2d_mesh = &m.mesh;
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0;
    EXPECT_THROW(ms.vector_potential_solver_calculate_Loss(a, b, c, d, e, f, g, h, i, false),
                 yException2D);
    double flux_d = 0, flux_q = 0;
    // The flux calculation is a separate entry point and has to refuse on its own, here on the
    // same solver object after the first throw.
    EXPECT_THROW(ms.vector_potential_solver_calculate_flux(0.0, 0.0, flux_d, flux_q), yException2D);
}

} // namespace
