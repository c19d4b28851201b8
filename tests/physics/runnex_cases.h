// Problems and readers that several runnex cases share: the plate
// capacitor's constants and files, the printed energy, the 3-D box.
#pragma once

#include "runnex_runs.h"

#include "box_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace runnex_test {

inline constexpr double kEps0 = 8.854187817e-12; // F/m, the value the materials use

// The (x, y) cell vectors of the VTK block "VECTORS   <name>   double".
inline std::vector<std::pair<double, double>> vtk_cell_vectors(const std::string& vtk,
                                                               const std::string& name)
{
    std::vector<std::pair<double, double>> vectors;
    const std::size_t cells = vtk.find("CELL_DATA");
    const std::size_t at = vtk.find("VECTORS   " + name + "   double\n", cells);
    if (cells == std::string::npos || at == std::string::npos)
        return vectors;
    std::istringstream in(vtk.substr(vtk.find('\n', at) + 1));
    const int n = std::atoi(vtk.c_str() + cells + 9);
    double x = 0, y = 0, z = 0;
    for (int i = 0; i < n && (in >> x >> y >> z); ++i)
        vectors.emplace_back(x, y);
    return vectors;
}

// The stored energy printed for domain name in out (J/m), or -1.
inline double printed_energy(const std::string& out, const std::string& name)
{
    // " energy in <name> = W J/m", or " energy in <name> (id:<n>) = W J/m"
    const std::size_t at = out.find(" energy in " + name + " ");
    const std::size_t value = at == std::string::npos ? at : out.find("= ", at);
    if (value == std::string::npos)
        return -1.0;
    return std::strtod(out.c_str() + value + 2, nullptr);
}

// The 1 mm square of 4 x 4 cells with A = 0 Wb/m at the bottom and 1e-3 Wb/m
// at the top, the sides free, under the given "Unit".
inline void write_uniform_field_square(const RunFolder& run, const std::string& unit)
{
    write_file(run.path() / "output/Kor.prbmsh", grid_prbmsh(4, 4, 1.0, 1.0));
    write_file(run.path() / "output/Kor.json",
               R"({"title": "square", "version": "v1.1", "Unit": ")" + unit + R"(",
  "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 1, "items": [{"name": "air", "id": 1, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {"Problem Description": {"Solver": {"type": "direct", "direct": {"type": "mumps"}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 1e-3}}]}}})");
}

// A run whose input the reader refuses (refused: its text) ends with a
// library exception before any solve; with refused null it solves.
inline void expect_refused_at_read(const Outcome& o, const char* refused)
{
    if (!refused) {
        EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
        return;
    }
    EXPECT_EQ(o.exit_code, 3) << o.out << o.err;
    EXPECT_NE(o.err.find(refused), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(kSolvedLine), std::string::npos);
}

// The capacitor with a Neumann condition "side" on reference 7, which its
// mesh lacks.
inline std::string capacitor_with_unmatched_neumann()
{
    std::string json = capacitor_json();
    const std::string count = R"("Boundary Condition": {"num": 2)";
    json.replace(json.find(count), count.size(), R"("Boundary Condition": {"num": 3)");
    const std::string last = R"(, "value": 1.0}}]}}})";
    json.replace(json.find(last), last.size(),
                 R"(, "value": 1.0}},
      {"Neumann": {"geo_type": "p", "geo_id": 7, "name": "side", "v_type": "scalar const", "value": 0.0}}]}}})");
    return json;
}

// A 3-D plate capacitor in a box of n^3 cubes (10 mm sides): plates on the
// sides z = 0 and z = 10 mm, the other sides free; eps_r as written. The
// 3-D road reads it through the run wrapper (or, with --free, runFem3d).
inline void write_box_3d(const RunFolder& run, int n = 2, const char* eps_r = "1")
{
    voluna_test::write_box_prbmsh((run.path() / "output/Kor.prbmsh").string(), n, 10.0);
    write_file(run.path() / "output/Kor.json",
               std::string(R"({"title": "box", "Unit": "mm", "ProblemType": "es",
        "Domain": {"num": 1, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false,
                                        "is_eddycurrent": false}]},
        "Material": {"num": 1, "items": [{"name": "air", "id": 1, "eps_r": )") +
                   eps_r + R"(}]},
        "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": 2, "items": [
            {"Dirichlet": {"geo_type": "p", "geo_id": 5, "name": "ground", "v_type": "scalar const", "value": 0.0}},
            {"Dirichlet": {"geo_type": "p", "geo_id": 6, "name": "plate", "v_type": "scalar const", "value": 1.0}}]}}})");
}

} // namespace runnex_test
