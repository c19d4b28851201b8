// The conducting slab 0 <= x <= a of the transient tests (half model,
// A = 0 on the symmetry line x = 0) driven by a current sheet
// a <= x <= a + w whose current density follows a time factor, read
// through the problem reader as a run reads it, with the series of the
// field step into it: the flux of the half slab, A(a) up to the sign of
// B_y, is B_s a [1 - (8/pi^2) sum_k exp(-(2k+1)^2 t/tau) / (2k+1)^2],
// tau = 4 a^2 mu0 sigma / pi^2, B_s = mu0 J w.
#pragma once

#include "support/lower_side_point.h"
#include "support/read_problem.h"
#include "support/transient_entry.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "fem2d_MagnetoDynamicTransient.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace eddy_slab {

inline constexpr double kMu0 = 4e-7 * std::numbers::pi;
inline constexpr double kA = 0.01, kW = 0.0025, kSigma = 1e7, kJ = 1e6;
inline const double kTau = 4 * kA * kA * kMu0 * kSigma / (std::numbers::pi * std::numbers::pi);

inline double series_flux(double t)
{
    double sum = 0.0;
    for (int k = 0; k < 200; ++k) {
        const double m = 2 * k + 1;
        sum += std::exp(-m * m * t / kTau) / (m * m);
    }
    return kMu0 * kJ * kW * kA * (1.0 - 8.0 / (std::numbers::pi * std::numbers::pi) * sum);
}

struct SlabSettings {
    double dt = kTau / 50;
    int steps = 4;
    const char* code = "qmst";
    const char* formulation = "primal";
    std::string extra_formulation; // further keys of "Formulation"
    std::string solver = R"("type": "direct")";
    double current_density = kJ;
    std::string extra_boundaries; // further items of "Boundary Condition", each after a comma
    int boundaries = 1;
    std::string slab_mu = "1.0";     // "mu_r" of the slab: a number or a B-H curve
    const char* switch_on = "(t>0)"; // factor of the sheet's current density
    bool sheet_force = false;        // the sheet a force domain
    bool axisymmetric = false;       // x the radius: a cylinder in a coil's sheet of current
};

// Domain 1 the slab, domain 2 the sheet; panel 4 (x = 0) fixed to A = 0.
inline std::string slab_json(const SlabSettings& s)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", )"
      << (s.axisymmetric ? R"("axissymmetric": true, )" : "") << R"("Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": )"
      << (s.sheet_force ? "true" : "false") << R"(, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": )"
      << s.slab_mu << R"(, "sigma": )" << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ProblemType": ")"
      << s.code << R"(",
  ")" << s.code
      << R"(": {
    "Problem Description": {"Formulation": {"type": ")"
      << s.formulation << '"' << s.extra_formulation << R"(},
      "Solver": {)"
      << s.solver << R"(, "time": {"apply": true, "dt": )" << s.dt << R"(, "steps": )" << s.steps
      << R"(}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": ")"
      << s.switch_on << R"(*)" << s.current_density
      << R"(", "v_type": "expression", "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": )"
      << s.boundaries << R"(, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "symmetry", "v_type": "scalar const", "value": 0.0}})"
      << s.extra_boundaries << R"(]}
  }
}
)";
    return j.str();
}

// nx cells across the slab (a quarter of that across the sheet), one row;
// the mesh file is in millimetres.
inline ms_files::Mesh slab_mesh(int nx)
{
    const int cells = nx + nx / 4;
    return ms_files::rectangle(cells, 1, (kA + kW) * 1e3, kA / nx * 1e3,
                               [](double x, double) { return x < kA * 1e3 ? 1 : 2; });
}

struct SlabRun : ms_files::ReadProblem {
    SlabRun(int nx, const SlabSettings& s) : SlabRun(slab_mesh(nx), s) {}
    // Another mesh (millimetres) of domains 1 and 2 with panel 4 fixed.
    SlabRun(const ms_files::Mesh& mesh, const SlabSettings& s) : ReadProblem(mesh, slab_json(s)) {}

    int solve() { return transient_entry::solve(sys.get(), mesh.get(), output); }
    std::vector<const fem2d_Solution*> levels() const { return transient_entry::levels(*sys); }
    // A at the surface node (a, 0) of a level.
    double surface(const fem2d_Solution* level) const
    {
        // The reader may keep coordinates in another length unit: the node
        // nearest to a / (a + w) of the width on the lower side.
        const fem2d_Point* best = lower_side_point_at(*mesh, kA / (kA + kW));
        return level->nodal_values[best->id];
    }
    std::string output;
};

} // namespace eddy_slab
