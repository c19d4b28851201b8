/*
 * Composes the JSON text of a wave problem and writes the mesh of a rectangular guide. The item
 * functions each return one JSON object; a caller gathers these into the condition and source
 * lists of wave_json, which wraps each list with its count. Items are pasted in as they stand, so
 * one malformed item spoils the whole document.
 */
#include "wave_problem.h"

#include "box_mesh.h"

#include <cmath>
#include <numbers>
#include <sstream>

namespace voluna_test {

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kEps0 = 8.854187817e-12;

// The count comes from the list itself, so it can't disagree with the items; an empty list gives
// "num" 0 and an empty array. The separator is left out while the text is still empty, that is,
// before the first item.
std::string section(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& item : list)
        out += (out.empty() ? "" : ", ") + item;
    return R"({"num": )" + std::to_string(list.size()) + R"(, "items": [)" + out + "]}";
}

} // namespace

void write_guide_prbmsh(const std::string& path, int nz)
{
    // The length grows with nz while the brick length stays fixed: nz = 5 gives a guide of 500 mm.
    write_bar_prbmsh(path, 10, 2, nz, kGuideA, kGuideB, kGuideCell * nz);
}

double wave_frequency(double k)
{
    // From k = 2 pi f sqrt(mu0 eps0); k = 1 rad/m gives about 47.7 MHz.
    return k / (2.0 * std::numbers::pi * std::sqrt(kMu0 * kEps0));
}

std::string pec_item(int panel)
{
    return R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
           R"(, "name": "pec", "v_type": "scalar const", "value": 0.0}})";
}

std::string absorbing_item(int panel)
{
    return R"({"Absorbing": {"geo_type": "p", "geo_id": )" + std::to_string(panel) +
           R"(, "name": "open"}})";
}

std::string port_item(int panel, double ex, double ey, double ez)
{
    std::ostringstream s;
    s.precision(17);
    s << R"({"ElectricFieldIntensity": {"name": "port", "value": [)" << ex << ", " << ey << ", "
      << ez << R"(], "v_type": "vector const", "geo_type": "p", "geo_id": )" << panel << "}}";
    return s.str();
}

std::string wave_json(double frequency, const std::vector<std::string>& conditions,
                      const std::vector<std::string>& sources, bool sheet)
{
    std::ostringstream s;
    s.precision(17);
    // The domain count and the second domain both depend on sheet and must change together. The
    // material list is fixed at two, so without the sheet its material is merely unreferenced.
    s << R"({"title": "wave", "Unit": "mm", "ProblemType": "wv", "Frequency": )" << frequency
      << R"(,
  "Domain": {"num": )"
      << (sheet ? 2 : 1)
      << R"(, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false})"
      << (sheet
              ? R"(, {"id": 2, "name": "sheet", "materialID": 2, "is_force": false, "is_eddycurrent": false})"
              : "")
      << R"(]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "eps_r": 1.0, "sigma": 0.0},
    {"name": "sheet", "id": 2, "mu_r": 1.0, "eps_r": 1.0, "sigma": 1e-9}]},
  "wv": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "iterative",
      "iterative": {"type": "gmres", "tolerance": 1e-10, "gmres_restart": 400, "max_iter": 400}}},
    "Boundary Condition": )"
      << section(conditions) << R"(,
    "Source": )"
      << section(sources) << "}}";
    return s.str();
}

} // namespace voluna_test
