#include "eddy_sphere.h"

#include <cmath>
#include <numbers>
#include <sstream>

namespace voluna_test {

double conducting_sphere_frequency()
{
    const double mu0 = 1.2566370614359e-6;
    const double delta = kSphereRadius / 3.0;
    return 2.0 / (2.0 * std::numbers::pi * mu0 * kSphereSigma * delta * delta);
}

std::string conducting_sphere_json()
{
    std::ostringstream s;
    s.precision(17);
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, )" +
                              std::to_string(kSphereH0) +
                              R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    s << R"({"title": "sphere", "Unit": "mm", "ProblemType": "qms", "Frequency": )"
      << conducting_sphere_frequency() << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "aluminium", "id": 2, "mu_r": 1.0, "sigma": )"
      << kSphereSigma << R"(}]},
  "qms": {"Problem Description": {"Formulation": "primal", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "cuts", "v_type": "scalar const", "value": 0.0}},
      {"floating": {"geo_type": "p", "geo_id": 1, "name": "ground"}}]},
    "Source": {"num": 2, "items": [)"
      << field << "1}}, " << field << "2}}]}}}";
    return s.str();
}

} // namespace voluna_test
