// The launcher of the h-oriented road on a mortar interface: a projectile
// strip lying on a barrel strip, read the way a run reads it, and the rows
// of a run's velocity table.
#pragma once

#include "support/h_field_runs.h"
#include "support/ms_problem_files.h"
#include "support/read_problem.h"
#include "support/transient_entry.h"

#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mortar_launcher {

using h_field::kH0;
using h_field::kMu0;
using h_field::kSigma;

inline constexpr double kLauncherMass = 1e-3; // kg/m, thickness 1

// Rows of a run folder's "table_velocity.txt" after its header.
inline std::vector<std::vector<double>> velocity_rows(const std::filesystem::path& folder)
{
    std::ifstream table(folder / "table_velocity.txt");
    std::string labels;
    std::getline(table, labels);
    int n = 0, columns = 0;
    table >> n >> columns;
    std::vector<std::vector<double>> out(static_cast<std::size_t>(n),
                                         std::vector<double>(columns + 1));
    for (auto& r : out)
        for (double& v : r)
            table >> v;
    return out;
}

// A projectile (domain 1, the motion's) lying on a barrel (domain 2) along
// the mortar interface y = h: [0, w] x [0, 2h] in nx columns, two rows
// per part. Panels: barrel bottom 1, projectile top 3, barrel ends 4
// (x = 0) and 6 (x = w), the interface 7 (the mortar's master); the
// projectile's ends are natural. The reader duplicates the interface for
// the barrel's side.
constexpr int kStripColumns = 8;
constexpr double kStripWidth = 8.0;  // mm
constexpr double kStripHeight = 1.0; // mm, each part
constexpr double kMm = 1e-3;         // the mesh's points are read in metres
constexpr int kInterface = 7;

inline ms_files::Mesh mortar_strip()
{
    ms_files::Mesh m;
    const int side = kStripColumns + 1;
    for (int k = 0; k <= 4; ++k)
        for (int i = 0; i <= kStripColumns; ++i)
            m.nodes.push_back({kStripWidth * i / kStripColumns, kStripHeight * k / 2});
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < kStripColumns; ++i) {
            const int a = k * side + i, b = a + 1, c = a + side + 1, d = a + side;
            const int domain = k < 2 ? 2 : 1;
            ms_files::Triangle lower{a, b, c, domain}; // a-b bottom, b-c end at i + 1
            ms_files::Triangle upper{a, c, d, domain}; // d-a end at i, c-d top
            if (k == 0)
                lower.ref[0] = 1;
            if (k == 3)
                upper.ref[2] = 3;
            if (k == 1)
                upper.ref[2] = kInterface;
            if (k == 2)
                lower.ref[0] = kInterface;
            if (k < 2 && i == 0)
                upper.ref[1] = 4;
            if (k < 2 && i + 1 == kStripColumns)
                lower.ref[2] = 6;
            m.triangles.push_back(lower);
            m.triangles.push_back(upper);
        }
    return m;
}

// The launcher on the strip: H = h0 on panel `high`, 0 on panel `low`; the
// projectile (mass kLauncherMass, thickness 1) moves `step` m per step,
// `steps_motion` steps, or by whole steps in the system's time steps.
inline std::string mortar_launcher_json(int high, int low, double dt, int steps, double step,
                                        int steps_motion, bool fixed_step,
                                        const char* high_value = nullptr)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "launcher", "version": "v1.1", "Unit": "m", "launcher": {},
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "projectile", "materialID": 1, "is_force": true, "is_eddycurrent": true},
    {"id": 2, "name": "barrel", "materialID": 1, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "metal", "id": 1, "mu_r": 1.0, "sigma": )"
      << kSigma << R"(}]},
  "Motion": {"num": 1, "items": [
    {"id": 1, "name": "projectile", "type": "translation", "num_mov_domains": 1, "mov_domains": [1],
     "steps_motion": )"
      << steps_motion << (fixed_step ? R"(, "fixed_step": true)" : "") << R"(,
     "translation": {"step": )"
      << step << R"(, "direction": [1, 0, 0]},
     "lorenz": {"translation": true, "velocity": [0.0, 0.0]},
     "unknown_speed": {"mass": )"
      << kLauncherMass << R"(, "damping_coeff": 0, "elastic_coeff": 0, "external_F": 0,
                       "initial_v0": 0, "initial_x0": 0, "thickness": 1}}]},
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "dual", "inplaneE": true},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(}}},
    "Boundary Condition": {"num": 3, "items": [
      {"mortar": {"name": "gap", "master": )"
      << kInterface << R"(, "motion": 1}},
      {"Dirichlet": {"geo_type": "p", "geo_id": )"
      << high << R"(, "name": "high", )" << h_field::held_value(high_value, kH0) << R"(}},
      {"Dirichlet": {"geo_type": "p", "geo_id": )"
      << low << R"(, "name": "low", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

struct MortarLauncher : ms_files::ReadProblem {
    std::string output;
    // high_value: the held side's value as an expression of t (null: H0).
    MortarLauncher(int high, int low, double dt, int steps, double step, int steps_motion,
                   bool fixed_step, const char* high_value = nullptr)
        : ReadProblem(mortar_strip(), mortar_launcher_json(high, low, dt, steps, step, steps_motion,
                                                           fixed_step, high_value))
    {
    }
    int solve() { return transient_entry::solve(sys.get(), mesh.get(), output); }
    std::vector<const fem2d_Solution*> levels() const { return transient_entry::levels(*sys); }
    std::vector<std::vector<double>> rows() const { return velocity_rows(folder.path()); }
    // The barrel's interface points (the duplicated side).
    std::vector<const fem2d_Point*> slave_side() const
    {
        std::vector<const fem2d_Point*> out;
        for (const fem2d_Point* p = mesh->points->head; p; p = p->next)
            if (p->duplicated)
                out.push_back(p);
        return out;
    }
};

} // namespace mortar_launcher
