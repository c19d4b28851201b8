// Torque on a permanent magnet by the run wrapper, through a real
// magnetostatic solve: a magnet of relative permeability 1 and
// magnetisation M at angle theta to a uniform field B0 along x feels
// T = -A M B0 sin(theta) per metre of depth (m x B with the moment A M,
// counter-clockwise positive), whatever the magnet's shape, since with
// mu_r = 1 everywhere the magnet does not change the outer field.
#include "CFem2dRunWrapper.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "FieldQuantityValue.h"
#include "fem2d_MagnetoStatic.h"
#include "fem2d_Parser.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "support/ms_problem_files.h"
#include "support/wrapper_fixtures.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi; // H/m
// The mesh file's numbers: a box of side 1 with the magnet of radius 0.1 in
// its middle. The reader scales the coordinates of a "m" problem by 0.001
// (as the magnetostatic tests use it): the box is 1 mm, the magnet 0.1 mm.
constexpr double kSide = 1.0;
constexpr double kRadius = 0.1;
constexpr double kMetresPerNumber = 1e-3;
constexpr double kB0 = 1.0;             // T, along x
constexpr double kM = 0.1 * kB0 / kMu0; // A/m: mu0 M = B0 / 10
constexpr int kCells = 40;

bool in_magnet(double x, double y)
{
    return std::hypot(x - kSide / 2, y - kSide / 2) < kRadius;
}

// The box with A = B0 (y - L/2) on the bottom and top (a uniform B0 along
// x; the sides are free), the magnet domain 2 with its force flag.
std::string magnet_json(double theta, const char* unit)
{
    char text[3072];
    std::snprintf(text, sizeof text, R"({
  "title": "magnet in a uniform field", "version": "v1.1", "Unit": "%s",
  "Domain": {"num": 2, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "magnet", "materialID": 2, "is_force": true, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "magnet", "id": 2, "mu_r": 1.0}]},
  "ProblemType": "ms",
  "ms": {
    "Problem Description": {"Formulation": {"type": "primal"}, "Solver": {"type": "direct"}},
    "Source": {"num": 1, "items": [
      {"PermanentMagnet": {"name": "magnet", "value": [%.17g, %.17g], "v_type": "vector const",
                           "geo_type": "d", "geo_id": 2}}]},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "bottom", "v_type": "scalar const", "value": %.17g}},
      {"Dirichlet": {"geo_type": "p", "geo_id": %d, "name": "top", "v_type": "scalar const", "value": %.17g}}]}
  }
})",
                  unit, kM * std::cos(theta), kM * std::sin(theta), ms_files::kBottom,
                  -kB0 * kSide * kMetresPerNumber / 2, ms_files::kTop,
                  kB0 * kSide * kMetresPerNumber / 2);
    return text;
}

// Solves the problem for theta and returns the wrapper's torque.
double torque_at(double theta, double* magnet_area)
{
    ombrelix_test::TempFolder folder;
    const ms_files::Mesh mesh_file = ms_files::rectangle(
        kCells, kCells, kSide, kSide, [](double x, double y) { return in_magnet(x, y) ? 2 : 1; });
    *magnet_area = 0.0;
    for (const ms_files::Triangle& t : mesh_file.triangles)
        if (t.domain == 2) {
            const auto& a = mesh_file.nodes[t.a];
            const auto& b = mesh_file.nodes[t.b];
            const auto& c = mesh_file.nodes[t.c];
            *magnet_area +=
                0.5 * std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) *
                kMetresPerNumber * kMetresPerNumber;
        }
    ms_files::write_prbmsh((folder.path() / "Kor.prbmsh").string(), mesh_file);
    ms_files::write_text((folder.path() / "Kor.json").string(), magnet_json(theta, "m"));
    const std::string base = (folder.path() / "Kor").string();

    CFem2dRunWrapper wrapper(0, 1, false);
    wrapper.system = new Fem2d_Sys(2, base.c_str());
    wrapper.system->initiation_sys(base.c_str(), false);
    wrapper.mesh = new Fem2d_Mesh();
    testing::internal::CaptureStdout();
    fem2d_Parser parser;
    parser.get_input_data(nullptr, wrapper.system, wrapper.mesh, base.c_str(), nullptr);
    fem2d_MagnetoStatic solver;
    solver.fem2d_magnetostatic(wrapper.system, wrapper.mesh);
    KOR::FieldQuantityValue record;
    wrapper.evaluate_torque(wrapper.system->solution_list->first, &record, 0, false);
    testing::internal::GetCapturedStdout();
    return record.m == 1 && record.n == 1 ? record.values[0] : std::nan("");
}

TEST(WrapperTorque, MagnetInAUniformFieldFeelsMTimesB)
{
    double area = 0.0;
    const double aligned = torque_at(0.0, &area);
    EXPECT_NEAR(aligned, 0.0, 1e-3 * area * kM * kB0) << "aligned: no torque";
    for (const double theta : {std::numbers::pi / 2, std::numbers::pi / 6, -std::numbers::pi / 3}) {
        SCOPED_TRACE(testing::Message() << "theta " << theta);
        const double torque = torque_at(theta, &area);
        const double expected = -area * kM * kB0 * std::sin(theta);
        // 1 %: the virtual-work layer on a 40 x 40 grid and the magnet's
        // images in the box walls (mu0 M / B0 = 0.1, (r / L)^2 = 0.01) leave
        // about 0.2 % here.
        EXPECT_NEAR(torque, expected, 0.01 * std::abs(expected));
    }
    // The meshed magnet is the disc to within its staircase.
    const double disc = std::numbers::pi * kRadius * kRadius * kMetresPerNumber * kMetresPerNumber;
    EXPECT_NEAR(area, disc, 0.1 * disc);
}

} // namespace
