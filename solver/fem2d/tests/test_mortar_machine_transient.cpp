// The mortar transient through the magnetodynamic transient entry, on a
// conducting cylinder of radius a turning at Omega in a uniform field B0
// along y (full circle: the reader's automatic mortar joins the turning
// rotor and ring to the stationary air). Known answer at a low magnetic
// Reynolds number (mu0 sigma Omega a^2 << 1): the braking torque per
// length -pi sigma Omega B0^2 a^4 / 4; and the moving-band transient of
// the same cylinder on a half model.
#include "support/machine_files.h"
#include "support/progress_fixtures.h"
#include "support/read_problem.h"
#include "support/turning_cylinder.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Domain.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace mf = machine_files;
namespace tc = turning_cylinder;

constexpr double kRadius = 0.01;  // m
constexpr double kB0 = 0.5;       // T, along y
constexpr double kSigma = 1e6;    // S/m
constexpr double kOmega = 100.0;  // rad/s: mu0 sigma Omega a^2 = 0.0126
constexpr double kBox = 0.04;     // m, half-width of the box
constexpr double kDegreesPerSecond = kOmega * 180.0 / std::numbers::pi;

// -pi sigma Omega B0^2 a^4 / 4, counter-clockwise positive.
constexpr double kBrakingTorque = -std::numbers::pi * kSigma * kOmega * kB0 * kB0 * kRadius * kRadius * kRadius *
                                  kRadius / 4.0;

mf::Sector cylinder_mesh(double span, double first_angle, int n_theta)
{
    mf::Sector g;
    g.first_angle = first_angle;
    g.span = span;
    g.n_theta = n_theta;
    g.rotor_radius = kRadius * 1e3;
    g.rotor_rings = 10;
    g.band_width = 0.5;
    g.air_radius = 20.0;
    g.air_rings = 6;
    g.box = kBox * 1e3;
    g.box_rings = 6;
    return g;
}

tc::Model cylinder(double degrees_per_step, int steps, bool half)
{
    tc::Model m;
    m.sigma = kSigma;
    m.b0 = kB0;
    m.box_m = kBox;
    m.degrees_per_second = kDegreesPerSecond;
    m.dt = degrees_per_step / kDegreesPerSecond;
    m.steps = steps;
    m.half = half;
    return m;
}

struct TransientRun {
    ms_files::ReadProblem files;
    std::string output;
    int status = -1;
    std::vector<const fem2d_Solution*> levels;

    TransientRun(const mf::Sector& g, const tc::Model& m, const std::function<void(Fem2d_Sys&)>& before_read = {})
        : files(mf::sector(g), tc::transient_json(m), before_read)
    {
        testing::internal::CaptureStdout();
        fem2d_MagnetoDynamicTransient f;
        try {
            status = f.fem2d_transient_magneto_dynamic(files.sys.get(), files.mesh.get());
        } catch (...) {
            output = testing::internal::GetCapturedStdout();
            throw;
        }
        output = testing::internal::GetCapturedStdout();
        for (const fem2d_Solution* s = files.sys->solution_list->first; s; s = s->next)
            levels.push_back(s);
    }

    // The full cylinder's torque between levels n - 1 and n from J and B.
    double hand_torque(int n) const
    {
        double r_max = 0.0;
        for (const fem2d_Triangle* t = files.mesh->triangles->head; t; t = t->next)
            if (t->domain && t->domain->id == mf::kRotor)
                for (const fem2d_Point* p : t->points)
                    r_max = std::max(r_max, std::hypot(p->x, p->y));
        const double sectors = files.sys->sector_number;
        return sectors * tc::rotor_torque(*files.mesh, *levels[n], *levels[n - 1], files.sys->time_step,
                                          kRadius / r_max, kSigma);
    }

    // Rows (time, torque) of "torque_at_EachStep.txt".
    std::vector<std::array<double, 2>> torque_file() const
    {
        std::ifstream in(std::filesystem::path(files.sys->project_folder) / "torque_at_EachStep.txt");
        std::vector<std::array<double, 2>> rows;
        std::array<double, 2> row{};
        while (in >> row[0] >> row[1])
            rows.push_back(row);
        return rows;
    }
};

}  // namespace

TEST(MortarMachineTransient, TurningCylinderFeelsTheBrakingTorque)
{
    // 1.5 degrees per step on interface nodes every degree: every other
    // position puts the master nodes half-way between the slave nodes. The
    // field diffuses in within mu0 sigma a^2 = 0.13 ms (a step is 0.26 ms).
    // The linear road, and the Newton road on a straight B-H line of the
    // same permeability (B = mu0 H up to 2 MA/m, about 2.5 T), whose time
    // steps keep the conductivity term in every iteration.
    constexpr int kSteps = 10;
    const char* straight =
        R"({"bh_curve": {"num": 3, "H": [0, 1e6, 2e6], "B": [0, 1.2566370614359172, 2.5132741228718345]}})";
    for (const char* rotor_mu : {"1.0", straight}) {
        SCOPED_TRACE(rotor_mu);
        tc::Model model = cylinder(1.5, kSteps, false);
        model.rotor_mu = rotor_mu;
        TransientRun run(cylinder_mesh(360.0, 0.0, 360), model);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.files.sys->bndcd_list->mortar_head, nullptr) << "the reader made no mortar";
        const bool newton = rotor_mu == straight;
        EXPECT_EQ(run.output.find("iteration 2, error = ") != std::string::npos, newton) << run.output;
        ASSERT_EQ(run.levels.size(), static_cast<std::size_t>(kSteps + 1));
        for (int n = 0; n <= kSteps; ++n)
            EXPECT_EQ(run.levels[n]->sample, n);
        EXPECT_EQ(run.files.sys->solution_list->last, run.levels.back());

        const auto file = run.torque_file();
        ASSERT_EQ(file.size(), static_cast<std::size_t>(kSteps + 1));
        const double dt = run.files.sys->time_step;
        for (int n = 0; n <= kSteps; ++n)
            EXPECT_NEAR(file[n][0], n * dt, 1e-6) << "step " << n;  // "%f" keeps microseconds
        // At rest in a uniform field: no torque but the solve's round-off.
        EXPECT_NEAR(file[0][1], 0.0, 1e-6 * std::fabs(kBrakingTorque));
        // 3 %: the mesh and the time step (measured 0.03 %); by virtual
        // work in the ring of air around the rotor (the file) and by J x B
        // inside it.
        for (int n = kSteps - 3; n <= kSteps; ++n) {
            SCOPED_TRACE(testing::Message() << "step " << n);
            EXPECT_NEAR(file[n][1], kBrakingTorque, 0.03 * std::fabs(kBrakingTorque));
            EXPECT_NEAR(run.hand_torque(n), kBrakingTorque, 0.03 * std::fabs(kBrakingTorque));
        }
    }
}

TEST(MortarMachineTransient, MatchesTheMovingBandTransientOfTheHalfModel)
{
    // One degree per step, as the band's layer takes it; the same radial
    // mesh, whole on the mortar and halved on the band.
    constexpr int kSteps = 12;
    TransientRun mortar(cylinder_mesh(360.0, 0.0, 360), cylinder(1.0, kSteps, false));
    ASSERT_EQ(mortar.status, 0) << mortar.output;
    TransientRun band(cylinder_mesh(180.0, -90.0, 180), cylinder(1.0, kSteps, true));
    ASSERT_EQ(band.status, 0) << band.output;
    ASSERT_EQ(mortar.levels.size(), band.levels.size());
    for (int n = kSteps - 3; n <= kSteps; ++n) {
        const double expected = band.hand_torque(n);
        // 1 %: the two roads solve one discrete problem up to the
        // interface's treatment.
        EXPECT_NEAR(mortar.hand_torque(n), expected, 0.01 * std::fabs(expected)) << "step " << n;
    }
}

TEST(MortarMachineTransient, StepsEndAtTheRunsEndOrAtACancel)
{
    // A coarse cylinder; the host cancels at its n-th cancel query, which
    // each step asks before its record is made.
    struct Case {
        const char* name;
        int steps, cancel_at;
        int records;
        std::vector<int> positions;  // n * 95 / (steps + 1) + 5
    };
    const Case cases[] = {
        {"no steps", 0, 1 << 30, 1, {}},
        {"three steps", 3, 1 << 30, 4, {5, 28, 52}},
        {"cancel at the first step", 3, 1, 1, {5}},
        {"cancel at the third step", 3, 3, 3, {5, 28, 52}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        progress_fixtures::NoContext context;
        progress_fixtures::Progress progress(c.cancel_at);
        TransientRun run(cylinder_mesh(360.0, 0.0, 48), cylinder(7.5, c.steps, false), [&](Fem2d_Sys& sys) {
            sys.context = &context;
            sys.progress = &progress;
        });
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(static_cast<int>(run.levels.size()), c.records);
        EXPECT_EQ(run.files.sys->solution_list->last, run.levels.back());
        EXPECT_EQ(static_cast<int>(run.torque_file().size()), c.records);
        EXPECT_EQ(progress.positions, c.positions);
        for (int n = 1; n <= c.steps; ++n) {
            const std::string line = "Solving for the " + std::to_string(n) + "/" + std::to_string(c.steps + 1) + " step";
            EXPECT_EQ(run.output.find(line) != std::string::npos, n < c.records) << line;
        }
    }
}
