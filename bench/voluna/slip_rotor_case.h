// The magnetised rotor of the slip-sweep benchmark as a case (<base>.prbmsh
// and <base>.json): the motion tests' cylinder of n_r x 72 x n_z cells on
// r, z in [0, 1], the rotor (domain 2) inside r = 1/2 turning in steps of
// 10 degrees over a sliding ring (reference 20), an iron quarter (domain 3)
// in the outermost ring of cells, air (domain 1) elsewhere. The grid turns
// onto itself by whole cells: every position's mesh is the first one with
// the magnet turned.
#pragma once

#include "cylinder_mesh.h"
#include "rotor_magnet_problem.h"

#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace bench_support {

constexpr int kRotorPhiCells = 72;

inline std::string slip_rotor_json(int steps)
{
    return R"({"title": "rotor", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 3, "items": [
    {"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "rotor", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 3, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  )" + rotor_magnet_materials() +
           R"(
  "Motion": {"num": 1, "items": [{"id": 1, "name": "rotor", "num_mov_domains": 1, "mov_domains": [2],
    "type": "rotation", "steps_motion": )" +
           std::to_string(steps) + R"(, "slip_boundary": true,
    "rotation": {"rotation_angle": 10, "direction": [0, 0, 1], "ref_point": [0, 0, 0]}}]},
  )" + rotor_magnet_ms_section();
}

inline void write_slip_rotor_case(const std::string& base, int n_r, int n_z, int steps)
{
    std::vector<double> r, phi, z;
    for (int i = 0; i <= n_r; ++i)
        r.push_back(static_cast<double>(i) / n_r);
    for (int j = 0; j < kRotorPhiCells; ++j)
        phi.push_back(j * 2.0 * std::numbers::pi / kRotorPhiCells);
    for (int k = 0; k <= n_z; ++k)
        z.push_back(static_cast<double>(k) / n_z);
    const int rotor = n_r / 2, rim = n_r - 1;
    voluna_test::write_cylinder_prbmsh(
        base + ".prbmsh", r, phi, z,
        [=](int i, int j, int) {
            return i < rotor ? 2 : i == rim && j < kRotorPhiCells / 4 ? 3 : 1;
        },
        [](int, int, int, int) { return 0; }, [=](int i) { return i == rotor ? 20 : 0; });
    std::ofstream(base + ".json") << slip_rotor_json(steps);
}

} // namespace bench_support
