// runnex on magnetostatic motion steps: a uniformly magnetised cylinder
// (radius a, magnetisation M along x at 0 degrees, mu_r 1) in a uniform
// field B0 along y, modelled as the right half plane with its diameter an
// anti-periodic pair, turned through 180 degrees in 10 degree steps on a
// band of 2 degree steps. The torque of the cylinder is pi a^2 M B0 cos(theta);
// the half model carries half of it.
#include <gtest/gtest.h>

#include "machine_files.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace mf = machine_files;

namespace {

constexpr double kRadius = 0.01;       // m
constexpr double kMagnetisation = 8e5; // A/m
constexpr double kField = 0.5;         // T
constexpr double kBox = 0.1;           // m
const double kPeak = std::numbers::pi * kRadius * kRadius * kMagnetisation * kField;

class RunFolder {
public:
    RunFolder()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("runnex_motion_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_ / "output");
    }
    ~RunFolder() { fs::remove_all(path_); }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    fs::path file(const std::string& name) const { return path_ / "output" / name; }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

int run_runnex(const fs::path& folder, const std::vector<std::string>& args)
{
    std::string command = "cd '" + folder.string() + "' && '" RUNNEX_PATH "'";
    for (const std::string& a : args)
        command += " " + a;
    command += " > runnex.log 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Rows (x, value) of a table file: the lines with two decimal numbers (the
// count lines hold integers only).
std::vector<std::pair<double, double>> table_rows(const fs::path& path)
{
    std::ifstream in(path);
    std::vector<std::pair<double, double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        double x = 0.0, v = 0.0;
        char rest = 0;
        if (line.find('.') != std::string::npos &&
            std::sscanf(line.c_str(), "%lf %lf %c", &x, &v, &rest) == 2)
            rows.emplace_back(x, v);
    }
    return rows;
}

void write_rotating_magnet(const RunFolder& run)
{
    mf::Sector g;
    g.first_angle = -90.0;
    g.span = 180.0;
    g.n_theta = 90;
    g.rotor_radius = 10.0; // mm
    g.rotor_rings = 10;
    g.band_width = 0.5;
    g.air_radius = 40.0;
    g.air_rings = 12;
    g.box = 100.0;
    g.box_rings = 12;
    ms_files::write_prbmsh(run.file("Kor.prbmsh").string(), mf::sector(g));
    mf::Rotation r;
    r.unit = "m";
    r.magnetisation[0] = kMagnetisation;
    r.sign = -1.0;
    r.b0 = kField;
    r.box = kBox;
    r.step = 10.0;
    r.steps = 18;
    r.sectors = 2;
    std::ofstream(run.file("Kor.json")) << mf::rotation_json(r);
}

// A copper-like cylinder (radius a, conductivity sigma) turning at Omega
// with the velocity term in a uniform field B0 along y, as the right half
// plane with its diameter anti-periodic: at a low magnetic Reynolds number
// (mu0 sigma Omega a^2 = 0.013 here) the steady eddy-current solve brakes it
// with -pi sigma Omega B0^2 a^4 / 4 per metre, half of it on the half model.
constexpr double kConductivity = 1e6;  // S/m
constexpr double kOmega = 100.0;       // rad/s
constexpr double kConductorBox = 0.04; // m

void write_turning_conductor(const RunFolder& run, const std::string& motion_keys)
{
    ms_files::write_prbmsh(
        run.file("Kor.prbmsh").string(),
        mf::sector(mf::cylinder_sector(10.0, kConductorBox * 1e3, 180.0, -90.0, 36)));
    std::ofstream(run.file("Kor.json"))
        << mf::lorenz_cylinder_json(motion_keys, kConductivity, kField, kConductorBox);
}

} // namespace

TEST(RunnexMotion, TurningConductorBrakesAtItsSpeedInRadiansOrDegrees)
{
    // "anglevelocity" is rad/s; the rotation's "speed" is degrees per
    // second, as for the band and the mortar; given both, "anglevelocity"
    // turns the conductor. Each is the same 100 rad/s.
    const std::string degrees = std::to_string(kOmega * 180.0 / std::numbers::pi);
    const std::string rotation =
        R"("rotation": {"speed": )" + degrees + R"(, "direction": [0, 0, 1]})";
    const struct {
        const char* name;
        std::string keys;
    } cases[] = {
        {"anglevelocity", R"("lorenz": {"rotation": true, "anglevelocity": 100.0})"},
        {"speed", R"("lorenz": {"rotation": true}, )" + rotation},
        {"both", R"("lorenz": {"rotation": true, "anglevelocity": 100.0}, )" + rotation},
    };
    const double half_braking =
        -std::numbers::pi * kConductivity * kOmega * kField * kField * std::pow(kRadius, 4) / 8.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunFolder run;
        write_turning_conductor(run, c.keys);
        ASSERT_EQ(run_runnex(run.path(), {"2d", "output/Kor", "qms"}), 0);
        const auto rows = table_rows(run.file("torque_at_EachStep.txt"));
        ASSERT_EQ(rows.size(), 1u);
        // 2 %: the 36-step polar mesh, the energy derivative's layer and the
        // field the eddy currents add (mu0 sigma Omega a^2 = 0.013).
        EXPECT_NEAR(rows[0].second, half_braking, 0.02 * std::fabs(half_braking));
    }
}

TEST(RunnexMotion, RotatingMagnetTorqueFollowsTheClosedFormThroughTheFold)
{
    RunFolder run;
    write_rotating_magnet(run);
    ASSERT_EQ(run_runnex(run.path(), {"2d", "output/Kor", "ms"}), 0);
    const auto rows = table_rows(run.file("table_torque.txt"));
    ASSERT_EQ(rows.size(), 19u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const double angle = 10.0 * static_cast<double>(k);
        SCOPED_TRACE(angle);
        EXPECT_DOUBLE_EQ(rows[k].first, angle);
        // Two half models make the cylinder; 2 % of the peak (P1 fields,
        // a box of ten radii).
        EXPECT_NEAR(2.0 * rows[k].second, kPeak * std::cos(angle * std::numbers::pi / 180.0),
                    0.02 * kPeak);
    }
    // Past 90 degrees the anti-periodic fold turns the magnet's image.
    EXPECT_GT(rows.front().second, 0.0);
    EXPECT_LT(rows.back().second, 0.0);

    // The saved run read back by a fresh wrapper (the free entry solves
    // without keeping anything): its post-processing replays the steps.
    std::ofstream(run.file("postprocessing.json"))
        << R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Torque", "row_parameter": 1,
             "num_col": 1, "columns": [{"name": "Torque"}]}}})";
    fs::remove(run.file("table_torque.txt"));
    ASSERT_EQ(run_runnex(run.path(), {"--free", "2d", "output/Kor", "ms"}), 0);
    const auto restored = table_rows(run.file("table_angle_Torque.txt"));
    ASSERT_EQ(restored.size(), rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        EXPECT_NEAR(restored[k].first, rows[k].first, 1e-6);
        // The table prints six decimals.
        EXPECT_NEAR(restored[k].second, rows[k].second, 1e-5) << "row " << k;
    }
}

namespace {

// The conducting cylinder of the brake above as a transient ("qmst"):
// turned on its band by the rotation's speed, one degree per time step of
// 0.1 ms, without a top-level "TimeDependent" key; steps_motion as given.
constexpr double kTransientStep = 1e-4; // s
void write_turning_transient(const RunFolder& run, int steps, int steps_motion)
{
    ms_files::write_prbmsh(
        run.file("Kor.prbmsh").string(),
        mf::sector(mf::cylinder_sector(10.0, kConductorBox * 1e3, 180.0, -90.0, 180)));
    const double speed = 1.0 / kTransientStep; // degrees per second
    char text[4096];
    std::snprintf(text, sizeof text, R"({
  "title": "cylinder turning in a field", "version": "v1.1", "Unit": "m", "nr_sym": 2,
  "Domain": {"num": 3, "items": [
    {"id": %d, "name": "rotor", "materialID": 2, "is_force": true, "is_eddycurrent": true},
    {"id": %d, "name": "band", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": %d, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0},
                                   {"name": "metal", "id": 2, "mu_r": 1.0, "sigma": %.17g}]},
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "type": "rotation", "num_mov_domains": 1,
    "mov_domains": [%d], "steps_motion": %d,
    "rotation": {"speed": %.17g, "initial_angle": 0.0, "direction": [0, 0, 1]}}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": %.17g, "steps": %d}}},
    "Boundary Condition": {"num": 2, "items": [
      {"matching_boundary": {"name": "diameter", "master": %d, "slave": %d, "sign": -1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "right", "v_type": "scalar const", "value": %.17g}}]}
  }
}
)",
                  mf::kRotor, mf::kBand, mf::kAir, kConductivity, mf::kRotor, steps_motion, speed,
                  kTransientStep, steps, mf::kMasterSide, mf::kSlaveSide, mf::kBoxRight,
                  -kField * kConductorBox);
    std::ofstream(run.file("Kor.json")) << text;
    std::ofstream(run.file("postprocessing.json"))
        << R"({"postprocessing_1": {"type": "Table", "Table": {"name": "Torque", "row_parameter": 1,
             "num_col": 1, "columns": [{"name": "Torque"}]}}})";
}

} // namespace

// A rotating transient's "Table" over parameter 1 tabulates the time: one
// row per saved level, each at its time, whatever "steps_motion" says (the
// rotation binds no position parameter ahead of the time). The rows are
// the same when the motion's steps match the time steps. Each row is read
// with the rotor turned back to its level: once the field has diffused in
// (mu0 sigma a^2 = 0.13 ms) the half model's rows brake with half of
// -pi sigma Omega B0^2 a^4 / 4, within 3 %.
TEST(RunnexMotion, RotatingTransientTableHasOneRowPerSavedLevel)
{
    constexpr int kSteps = 4;
    const double omega = std::numbers::pi / 180.0 / kTransientStep; // rad/s
    const double braking =
        -std::numbers::pi * kConductivity * omega * kField * kField * std::pow(kRadius, 4) / 8;
    std::vector<std::vector<std::pair<double, double>>> tables;
    for (const int steps_motion : {0, kSteps}) {
        SCOPED_TRACE(steps_motion);
        RunFolder run;
        write_turning_transient(run, kSteps, steps_motion);
        ASSERT_EQ(run_runnex(run.path(), {"2d", "output/Kor", "qmst"}), 0);
        const auto rows = table_rows(run.file("table_time_Torque.txt"));
        ASSERT_EQ(rows.size(), std::size_t(kSteps + 1));
        for (std::size_t k = 0; k < rows.size(); ++k)
            EXPECT_NEAR(rows[k].first, kTransientStep * static_cast<double>(k), 1e-9)
                << "row " << k;
        for (int k = kSteps - 1; k <= kSteps; ++k)
            EXPECT_NEAR(rows[std::size_t(k)].second, braking, 0.03 * std::fabs(braking))
                << "row " << k;
        tables.push_back(rows);
    }
    for (std::size_t k = 0; k < tables[0].size(); ++k)
        EXPECT_EQ(tables[0][k].second, tables[1][k].second) << "row " << k;
}
