// A conducting channel 0 <= x <= L (L = eddy_slab::kA, sigma
// eddy_slab::kSigma) moving along x at v, A = A0 on x = 0 (panel 4) and 0
// on x = L (panel 2): the velocity-term transient of the tests, as problem
// text ("qmst", dt and steps; "mu_r" mu_r). Steady, nu A'' = sigma v A':
// A(x) = A0 (e^(Rm x/L) - e^Rm) / (1 - e^Rm), Rm = mu0 sigma v L. The
// formulation's keys and the inlet's value can be another road's (the
// in-plane current of the h-oriented road holds H there). Header-only.
#pragma once

#include "support/eddy_slab.h"

#include <sstream>
#include <string>

namespace moving_channel {

inline constexpr double kA0 = 1e-3; // Wb/m

inline std::string json(double v, double dt, int steps, const char* mu_r,
                        const char* formulation = R"("type": "primal")", double inlet = kA0)
{
    std::ostringstream j;
    j.precision(17);
    j << R"({"title": "channel", "version": "v1.1", "Unit": "m",
  "Domain": {"num": 1, "items": [
    {"id": 1, "name": "channel", "materialID": 1, "is_force": true, "is_eddycurrent": true}]},
  "Material": {"num": 1, "items": [{"name": "metal", "id": 1, "mu_r": )"
      << mu_r << R"(, "sigma": )" << eddy_slab::kSigma << R"(}]},
  "ProblemType": "qmst",
  "Motion": {"num": 1, "items": [
    {"id": 1, "name": "channel", "type": "translation", "num_mov_domains": 1, "mov_domains": [1],
     "lorenz": {"translation": true, "velocity": [)"
      << v << R"(, 0.0]}}]},
  "qmst": {
    "Problem Description": {"Formulation": {)"
      << formulation << R"(},
      "Solver": {"type": "direct", "time": {"apply": true, "dt": )"
      << dt << R"(, "steps": )" << steps << R"(}}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 4, "name": "inlet", "v_type": "scalar const", "value": )"
      << inlet << R"(}},
      {"Dirichlet": {"geo_type": "p", "geo_id": 2, "name": "outlet", "v_type": "scalar const", "value": 0.0}}]}
  }
}
)";
    return j.str();
}

} // namespace moving_channel
