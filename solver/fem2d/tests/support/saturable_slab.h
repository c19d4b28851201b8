// The saturable slab of the single-step and reduced-model tests and of the
// single-step benchmark: a conducting slab 0 <= x <= a (domain 1) beside a
// current sheet a <= x <= a + w (domain 2), A = 0 at x = 0 (panel 4), as
// run files ("qmst", one step of 1 ms); coordinates in mm. Header-only.
#pragma once

#include "ms_problem_files.h"

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>

namespace saturable_slab {

inline constexpr double kMu0 = 4e-7 * std::numbers::pi;
inline constexpr double kA = 0.01, kW = 0.0025, kSigma = 1e7; // m, m, S/m
inline constexpr double kDrive = 2e7;                         // A/m^2: J w = 50 kA/m

// H(B) of a smooth saturating curve.
inline double h_of(double b)
{
    return b / (2000 * kMu0) + 500 * std::pow(b / 1.5, 12);
}

inline std::string curve()
{
    std::ostringstream c;
    c.precision(17);
    c << R"({"bh_curve": {"num": 27, "H": [)";
    for (int k = 0; k <= 26; ++k)
        c << (k ? ", " : "") << h_of(0.1 * k);
    c << R"(], "B": [)";
    for (int k = 0; k <= 26; ++k)
        c << (k ? ", " : "") << 0.1 * k;
    c << "]}}";
    return c.str();
}

// The sheet carries (t >= 0) kDrive; "extra" adds top-level sections.
inline std::string slab_json(const std::string& slab_mu, const std::string& extra = "")
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "slab", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "slab", "materialID": 1, "is_force": false, "is_eddycurrent": true},
    {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [
    {"name": "metal", "id": 1, "mu_r": )"
      << slab_mu << R"(, "sigma": )" << kSigma << R"(},
    {"name": "air", "id": 2, "mu_r": 1.0}]},)"
      << extra << R"(
  "ProblemType": "qmst",
  "qmst": {
    "Problem Description": {"Formulation": {"type": "primal"},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": 0.001, "steps": 1}}},
    "Source": {"num": 1, "items": [
      {"CurrentDensity": {"name": "J", "value": "(t>=0)*)"
      << kDrive << R"(", "v_type": "expression", "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "symmetry", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

// The slab and the sheet in ten columns, one row.
inline ms_files::Mesh slab_mesh()
{
    return ms_files::rectangle(10, 1, (kA + kW) * 1e3, kA / 8 * 1e3,
                               [](double x, double) { return x < kA * 1e3 ? 1 : 2; });
}

} // namespace saturable_slab
