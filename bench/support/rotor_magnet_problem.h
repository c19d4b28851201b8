// The closing sections of the magnetised-rotor problems of the 3-D motion
// benchmarks: air and iron (mu_r 20), the rim, bottom and top held at 0 and
// a rotor (domain 2) magnetised along x.
#pragma once

#include <string>

namespace bench_support {

inline std::string rotor_magnet_materials()
{
    return R"("Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0}, {"name": "iron", "id": 2, "mu_r": 20.0}]},)";
}

inline std::string rotor_magnet_ms_section()
{
    return R"("ms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "rim", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "bottom", "v_type": "scalar const", "value": 0.0}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "top", "v_type": "scalar const", "value": 0.0}}]},
    "Source": {"num": 1, "items": [{"PermanentMagnet": {"name": "m", "value": [800000, 0, 0],
      "v_type": "vector const", "geo_type": "d", "geo_id": 2}}]}}})";
}

} // namespace bench_support
