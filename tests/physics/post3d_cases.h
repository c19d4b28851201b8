// Problems and readers that the 3-D post-processing cases share: the
// two-rank check of a written file, grounded walls, VTK files read back,
// mesh counts and the coax problem.
#pragma once

#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <functional>

#include "box_mesh.h"
#include "ms_problem_files.h"
#include "shell_mesh.h"

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace runnex_test {

// Runs the 3-D case in folder again under `mpirun -n 2`: it ends well,
// prints line (when one is given) and writes file byte for byte as the
// one-rank run did.
inline void expect_two_ranks_write(const fs::path& folder, const std::string& code,
                                   const fs::path& file, const std::string& one_rank,
                                   const std::string& line = "")
{
    SCOPED_TRACE("runnex 3d output/Kor " + code + " on two ranks");
    fs::remove(file);
    const Outcome two = run_runnex_ranks(folder, 2, {"3d", "output/Kor", code}, 300);
    ASSERT_EQ(two.exit_code, 0) << two.out << two.err;
    if (!line.empty()) {
        EXPECT_NE(two.out.find(line), std::string::npos) << two.out;
    }
    EXPECT_EQ(read_file(file), one_rank);
}

// The first `sides` sides of a box mesh (all six by default) held at 0
// ("walls"), as Dirichlet items.
inline std::string grounded_walls(int sides = 6)
{
    std::string walls;
    for (int side = 1; side <= sides; ++side)
        walls += std::string(side > 1 ? "," : "") +
                 R"({"Dirichlet": {"geo_type": "p", "geo_id": )" + std::to_string(side) +
                 R"(, "name": "walls", "v_type": "scalar const", "value": 0.0}})";
    return walls;
}

inline constexpr const char* kExtractionOnRankZero =
    "Circuit extraction runs on rank 0; the other 1 ranks join";

inline constexpr double kEps0 = 8.854187817e-12; // F/m, the value the materials use

// The grid of a legacy VTK file; null (with a failure) when VTK cannot read it.
inline vtkSmartPointer<vtkUnstructuredGrid> read_vtk(const fs::path& path)
{
    if (!fs::exists(path)) {
        ADD_FAILURE() << "missing " << path;
        return nullptr;
    }
    auto reader = vtkSmartPointer<vtkUnstructuredGridReader>::New();
    reader->SetFileName(path.c_str());
    reader->Update();
    if (reader->GetErrorCode() != 0 || reader->GetOutput() == nullptr) {
        ADD_FAILURE() << "VTK cannot read " << path;
        return nullptr;
    }
    return reader->GetOutput();
}

// Number of element lines of a .prbmsh text.
inline long element_count(const std::string& prbmsh)
{
    const std::size_t at = prbmsh.find("Element  {");
    return at == std::string::npos ? -1 : std::atol(prbmsh.c_str() + at + 10);
}

// The electrostatic problem of a mesh in millimetres: domains of the given
// relative permittivities (ids 1, 2, ...), potentials on panels.
inline std::string es_json(const std::vector<double>& eps_r,
                           const std::vector<std::pair<int, double>>& potentials,
                           const std::string& extra = "")
{
    std::string domains, materials, conditions;
    for (std::size_t i = 0; i < eps_r.size(); ++i) {
        const std::string id = std::to_string(i + 1);
        domains += (i ? "," : "") + std::string(R"({"id": )") + id + R"(, "name": "d)" + id +
                   R"(", "materialID": )" + id + R"(, "is_force": false, "is_eddycurrent": false})";
        materials += (i ? "," : "") + std::string(R"({"name": "m)") + id + R"(", "id": )" + id +
                     R"(, "eps_r": )" + std::to_string(eps_r[i]) + "}";
    }
    for (std::size_t i = 0; i < potentials.size(); ++i)
        conditions += (i ? "," : "") +
                      std::string(R"({"Dirichlet": {"geo_type": "p", "geo_id": )") +
                      std::to_string(potentials[i].first) + R"(, "name": "v)" + std::to_string(i) +
                      R"(", "v_type": "scalar const", "value": )" +
                      std::to_string(potentials[i].second) + "}}";
    return R"({"title": "post", "Unit": "mm", "ProblemType": "es",)" + extra + R"(
        "Domain": {"num": )" +
           std::to_string(eps_r.size()) + R"(, "items": [)" + domains + R"(]},
        "Material": {"num": )" +
           std::to_string(eps_r.size()) + R"(, "items": [)" + materials + R"(]},
        "es": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
          "Boundary Condition": {"num": )" +
           std::to_string(potentials.size()) + R"(, "items": [)" + conditions + "]}}}";
}

// Area (mesh units squared) of the polygon of the .prbmsh nodes in the
// plane z = 0 at distance radius from the z axis.
inline double polygon_area(const std::string& prbmsh, double radius)
{
    std::istringstream in(prbmsh.substr(prbmsh.find('}', prbmsh.find("Node  {")) + 1));
    std::vector<std::pair<double, double>> ring; // (angle, index)
    std::vector<std::array<double, 2>> points;
    long id = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    while (in >> id >> x >> y >> z) {
        if (z == 0.0 && std::fabs(std::hypot(x, y) - radius) < 1e-9 * radius) {
            ring.emplace_back(std::atan2(y, x), static_cast<double>(points.size()));
            points.push_back({x, y});
        }
    }
    std::sort(ring.begin(), ring.end());
    double twice = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& p = points[static_cast<std::size_t>(ring[i].second)];
        const auto& q = points[static_cast<std::size_t>(ring[(i + 1) % ring.size()].second)];
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return twice / 2.0;
}

// The coax fixture's magnetostatic problem: the core (domain 1) carries
// the axial density J (A/m^2), the gap 2 and shell 3 none; n x A = 0 on
// the outer cylinder and the caps (reference 1).
inline std::string coax_json(double density, const std::string& extra = "")
{
    return R"({"title": "coax", "Unit": "mm", "ProblemType": "ms",)" + extra + R"(
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "core", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "gap", "materialID": 2, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "shell", "materialID": 1, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "copper", "id": 1, "mu_r": 1.0, "sigma": 5.8e7},
                                   {"name": "air", "id": 2, "mu_r": 1.0}]},
  "ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "outside", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"CurrentDensity": {"name": "j", "value": [0, 0, )" +
           std::to_string(density) +
           R"(], "v_type": "vector const", "geo_type": "d", "geo_id": 1}}]}}})";
}

// The entries (index, real, imaginary) of the first complex block of a
// lumped-solution text.
inline void read_complex_block(const std::string& text, std::vector<double>& re,
                               std::vector<double>& im)
{
    std::istringstream in(text.substr(text.find('\n') + 1));
    for (std::string index, a, b; in >> index >> a >> b;) {
        re.push_back(std::stod(a));
        im.push_back(std::stod(b));
    }
}

// Runs runnex 3d on the problem in run, expecting exit code `exit`.
inline Outcome run_3d(const RunFolder& run, const char* code, int exit)
{
    Outcome o = run_runnex(run.path(), {"3d", "output/Kor", code});
    EXPECT_EQ(o.exit_code, exit) << o.out << o.err;
    return o;
}

} // namespace runnex_test
