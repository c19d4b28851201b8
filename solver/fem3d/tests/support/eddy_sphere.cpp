#include "eddy_sphere.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <sstream>

namespace voluna_test {

double conducting_sphere_frequency()
{
    const double mu0 = 1.2566370614359e-6;
    const double delta = kSphereRadius / 3.0;
    return 2.0 / (2.0 * std::numbers::pi * mu0 * kSphereSigma * delta * delta);
}

double conducting_sphere_power(double a, double sigma, double omega, double B0)
{
    using Complex = std::complex<double>;
    const double mu0 = 1.2566370614359e-6;
    const double delta = std::sqrt(2.0 / (omega * mu0 * sigma));
    const Complex k = Complex(1.0, -1.0) / delta;
    const auto j0 = [](Complex z) { return std::sin(z) / z; };
    const auto j1 = [](Complex z) { return std::sin(z) / (z * z) - std::cos(z) / z; };
    const Complex C = 3.0 * B0 / (2.0 * k * j0(k * a));
    // Simpson's rule on 2000 intervals: a smooth integrand, error far below 1e-6.
    const int n = 2000;
    double integral = 0.0;
    for (int i = 1; i <= n; ++i) {
        const double r = a * i / n;
        const double w = i == n ? 1.0 : (i % 2 ? 4.0 : 2.0);
        integral += w * std::norm(j1(k * r)) * r * r;
    }
    integral *= a / n / 3.0;
    return 0.5 * sigma * omega * omega * std::norm(C) * (8.0 * std::numbers::pi / 3.0) * integral;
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

std::string conducting_sphere_bemmd_json(double frequency)
{
    std::ostringstream s;
    s.precision(17);
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, )" +
                              std::to_string(kSphereH0) +
                              R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    s << R"({"title": "sphere", "Unit": "mm", "ProblemType": "bemmd", "Frequency": )" << frequency << R"(,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "aluminium", "id": 2, "mu_r": 1.0, "sigma": )"
      << kSphereSigma << R"(}]},
  "bemmd": {"Problem Description": {"Formulation": "dual", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "equator", "v_type": "scalar const", "value": 0.0}},
      {"bem": {"geo_type": "p", "geo_id": 2, "name": "open", "sym": [1, 1, 1]}}]},
    "Source": {"num": 2, "items": [)"
      << field << "1}}, " << field << "2}}]}}}";
    return s.str();
}

std::string permeable_sphere_fembem_json(bool with_source)
{
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, 1000], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    return std::string(R"({"title": "sphere", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "iron", "id": 2, "mu_r": 100.0, "sigma": 0.0}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Method": "fem_bem", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "equator", "v_type": "scalar const", "value": 0.0}},
      {"bem": {"geo_type": "p", "geo_id": 2, "name": "open", "sym": [1, 1, 1]}}]},
    "Source": )") +
           (with_source ? R"({"num": 2, "items": [)" + field + "1}}, " + field + "2}}]}" : R"({"num": 0, "items": []})") +
           "}}";
}

} // namespace voluna_test
