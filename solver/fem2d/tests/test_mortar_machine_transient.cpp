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
#include "fem2d_RotatingMachinary.h"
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

constexpr double kRadius = 0.01; // m
constexpr double kB0 = 0.5;      // T, along y
constexpr double kSigma = 1e6;   // S/m
constexpr double kOmega = 100.0; // rad/s: mu0 sigma Omega a^2 = 0.0126
constexpr double kBox = 0.04;    // m, half-width of the box
constexpr double kDegreesPerSecond = kOmega * 180.0 / std::numbers::pi;

// -pi sigma Omega B0^2 a^4 / 4, counter-clockwise positive.
constexpr double kBrakingTorque =
    -std::numbers::pi * kSigma * kOmega * kB0 * kB0 * kRadius * kRadius * kRadius * kRadius / 4.0;

mf::Sector cylinder_mesh(double span, double first_angle, int n_theta)
{
    return machine_files::cylinder_sector(kRadius * 1e3, kBox * 1e3, span, first_angle, n_theta);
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

// The rotor of the mechanics runs: magnetised along its own x axis (M),
// of negligible conductivity, steps of kDt; the settings of its motion
// law: J and b.
constexpr double kMagnetisation = 1e5; // A/m
constexpr double kJ = 1.0, kFriction = 0.5, kDt = 0.01;

tc::Model magnet_rotor(int steps)
{
    tc::Model model = cylinder(1.0, steps, false);
    model.sigma = 1e-3;
    model.dt = kDt;
    model.magnetisation = kMagnetisation;
    return model;
}

// The rotor's rim point on the positive x axis.
const fem2d_Point* rim_point(const Fem2d_Mesh& mesh)
{
    const fem2d_Point* rim = nullptr;
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (t->domain && t->domain->id == mf::kRotor)
            for (const fem2d_Point* p : t->points)
                if (p->y == 0.0 && p->x > 0.0 && (!rim || p->x > rim->x))
                    rim = p;
    return rim;
}

struct TransientRun {
    ms_files::ReadProblem files;
    std::string output;
    int status = -1;
    std::vector<const fem2d_Solution*> levels;

    TransientRun(const mf::Sector& g, const tc::Model& m,
                 const std::function<void(Fem2d_Sys&)>& before_read = {})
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
        return sectors * tc::rotor_torque(*files.mesh, *levels[n], *levels[n - 1],
                                          files.sys->time_step, kRadius / r_max, kSigma);
    }

    // Rows (time, torque) of "torque_at_EachStep.txt".
    std::vector<std::array<double, 2>> torque_file() const
    {
        std::ifstream in(std::filesystem::path(files.sys->project_folder) /
                         "torque_at_EachStep.txt");
        std::vector<std::array<double, 2>> rows;
        std::array<double, 2> row{};
        while (in >> row[0] >> row[1])
            rows.push_back(row);
        return rows;
    }
};

} // namespace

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
        // The Newton road on interface nodes every 3 degrees (fewer unknowns
        // for its several solves per step): the steps alternate between
        // half-way and coinciding nodes.
        const bool newton = rotor_mu == straight;
        TransientRun run(cylinder_mesh(360.0, 0.0, newton ? 120 : 360), model);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.files.sys->bndcd_list->mortar_head, nullptr) << "the reader made no mortar";
        EXPECT_EQ(run.output.find("iteration 2, error = ") != std::string::npos, newton)
            << run.output;
        ASSERT_EQ(run.levels.size(), static_cast<std::size_t>(kSteps + 1));
        for (int n = 0; n <= kSteps; ++n)
            EXPECT_EQ(run.levels[n]->sample, n);
        EXPECT_EQ(run.files.sys->solution_list->last, run.levels.back());

        const auto file = run.torque_file();
        ASSERT_EQ(file.size(), static_cast<std::size_t>(kSteps + 1));
        const double dt = run.files.sys->time_step;
        for (int n = 0; n <= kSteps; ++n)
            EXPECT_NEAR(file[n][0], n * dt, 1e-6) << "step " << n; // "%f" keeps microseconds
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
        std::vector<int> positions; // n * 95 / (steps + 1) + 5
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
        TransientRun run(cylinder_mesh(360.0, 0.0, 48), cylinder(7.5, c.steps, false),
                         [&](Fem2d_Sys& sys) {
                             sys.context = &context;
                             sys.progress = &progress;
                         });
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(static_cast<int>(run.levels.size()), c.records);
        EXPECT_EQ(run.files.sys->solution_list->last, run.levels.back());
        EXPECT_EQ(static_cast<int>(run.torque_file().size()), c.records);
        EXPECT_EQ(progress.positions, c.positions);
        for (int n = 1; n <= c.steps; ++n) {
            const std::string line = "Solving for the " + std::to_string(n) + "/" +
                                     std::to_string(c.steps + 1) + " step";
            EXPECT_EQ(run.output.find(line) != std::string::npos, n < c.records) << line;
        }
    }
}

TEST(MortarMachineTransient, RotorFollowsTheMechanicalLaw)
{
    // A magnet rotor (M along its x axis, conductivity negligible) in B0
    // along y feels pi a^2 M B0 cos(theta) and turns under the law of a
    // rotor from rest: step n turns by (T_{n-1} / b)(1 - e^(-b t_n / J)) dt
    // radians, T_{n-1} the torque of the step before. The twin of the
    // rotor's rim point at angle 0 shows the sum of the turns.
    constexpr int kSteps = 5;
    tc::Model model = magnet_rotor(kSteps);
    model.mechanics = R"({"inertial_momentum": 1.0, "friction_constant": 0.5, "driving_torque": 0.0,
                          "initial_velocity": 0.0, "initial_angle": 0.0})";
    TransientRun run(cylinder_mesh(360.0, 0.0, 48), model);
    ASSERT_EQ(run.status, 0) << run.output;
    const auto file = run.torque_file();
    ASSERT_EQ(file.size(), static_cast<std::size_t>(kSteps + 1));
    // 2 % of pi a^2 M B0 at rest (the static sweep's tolerance).
    const double peak = std::numbers::pi * kRadius * kRadius * kMagnetisation * kB0;
    EXPECT_NEAR(file[0][1], peak, 0.02 * peak);

    double angle = 0.0;
    for (int n = 1; n <= kSteps; ++n)
        angle += file[n - 1][1] / kFriction * (1.0 - std::exp(-kFriction * n * kDt / kJ)) * kDt;
    const fem2d_Point* rim = rim_point(*run.files.mesh);
    ASSERT_TRUE(rim && rim->moved);
    // The file's torques keep seven digits.
    EXPECT_NEAR(std::atan2(rim->moved->y, rim->moved->x), angle, 1e-6 * angle);
    EXPECT_GT(angle, 0.0);
}

TEST(MortarMachineTransient, DigitalTwinDrivesAndTabulatesTheRotor)
{
    // The magnet rotor of the mechanical law, its speed now from the twin's
    // backward-Euler step w_n = (J w_{n-1} + dt (T_{n-1} - L(t_n))) / (J + dt b)
    // with the load torque L ramped from 0 to 2 N m/m over 20 ms.
    constexpr int kSteps = 4;
    ms_files::ReadProblem files(mf::sector(cylinder_mesh(360.0, 0.0, 48)),
                                tc::transient_json(magnet_rotor(kSteps)));
    const std::filesystem::path folder = files.sys->project_folder;
    fem2d_RotatingMachinary machine;
    machine.sys = files.sys.get();
    machine.mesh = files.mesh.get();
    testing::internal::CaptureStdout();
    EXPECT_THROW(machine.e_oriented_solver_mortar(0), yException2D); // no settings yet
    std::ofstream(folder / "dt_setting.json")
        << R"({"rotation": {"inertial_momentum": 1.0, "friction_constant": 0.5,
        "driving_torque": {"value": 2.0, "value0": 0.0, "start_changing_time": 0.0, "end_changing_time": 0.02}},
        "time": {"tmax": 0.04, "tstep": 0.01}})";
    machine.e_oriented_solver_mortar(0);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("Solving for the"), std::string::npos);

    std::ifstream in(folder / "table_dt_full.txt");
    std::string labels;
    std::getline(in, labels);
    int rows = 0, columns = 0;
    in >> rows >> columns;
    ASSERT_EQ(rows, kSteps + 1);
    ASSERT_EQ(columns, 2);
    std::vector<std::array<double, 3>> table(static_cast<std::size_t>(rows));
    for (auto& row : table)
        in >> row[0] >> row[1] >> row[2];
    ASSERT_TRUE(in) << "table_dt_full.txt is short";
    EXPECT_EQ(table[0][1], 0.0);
    double w = 0.0, angle = 0.0;
    for (int n = 1; n <= kSteps; ++n) {
        const double t = n * kDt;
        const double load = t < 0.02 ? 2.0 * t / 0.02 : 2.0;
        w = (kJ * w + kDt * (table[n - 1][2] - load)) / (kJ + kDt * kFriction);
        angle += w * kDt;
        // The table's "%e" keeps six digits.
        EXPECT_NEAR(table[n][0], t, 1e-9) << "row " << n;
        EXPECT_NEAR(table[n][1], w, 1e-5 * std::fabs(w)) << "row " << n;
    }
    const fem2d_Point* rim = rim_point(*files.mesh);
    ASSERT_TRUE(rim && rim->moved);
    EXPECT_NEAR(std::atan2(rim->moved->y, rim->moved->x), angle, 1e-5 * std::fabs(angle));
    EXPECT_TRUE(std::filesystem::exists(std::string(files.sys->case_name()) + "_core_loss_0.txt"));
}
