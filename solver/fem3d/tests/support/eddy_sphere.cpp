/*
 * Gives closed-form answers for a conducting sphere in a uniform alternating field, and the
 * problem texts of conducting and permeable spheres that solvers are run on. The power and the
 * dipole moment come from the same interior solution, so their constants must stay alike. The
 * texts are assembled from fragments: a field source left open at its domain id, and for the
 * magnetostatic spheres one common frame. All of them use domain 1 for air and domain 2 for the
 * sphere, which the mesh must follow.
 */
#include "eddy_sphere.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <vector>

namespace voluna_test {

// Solves delta = sqrt(2 / (omega mu0 sigma)) for the frequency at which the skin depth is a third
// of the radius. mu0 is in SI units, so the radius enters in metres.
double conducting_sphere_frequency()
{
    const double mu0 = 1.2566370614359e-6;
    const double delta = kSphereRadius / 3.0;
    return 2.0 / (2.0 * std::numbers::pi * mu0 * kSphereSigma * delta * delta);
}

// Inside the sphere the vector potential is C j1(k r) sin(theta) along phi, with k^2 = -j omega
// mu0 sigma. The loss is sigma omega^2 |A|^2 / 2 over the volume, so B0 is a peak value. sigma and
// omega must be positive: at zero k vanishes and the result is not a number.
double conducting_sphere_power(double a, double sigma, double omega, double B0)
{
    using Complex = std::complex<double>;
    const double mu0 = 1.2566370614359e-6;
    const double delta = std::sqrt(2.0 / (omega * mu0 * sigma));
    const Complex k = Complex(1.0, -1.0) / delta;
    const auto j0 = [](Complex z) { return std::sin(z) / z; };
    const auto j1 = [](Complex z) { return std::sin(z) / (z * z) - std::cos(z) / z; };
    // Follows from matching A and the derivative of r A at r = a to the outside field B0 r / 2 + D
    // / r^2; adding the two conditions removes D. It holds for a sphere of permeability mu0.
    const Complex C = 3.0 * B0 / (2.0 * k * j0(k * a));
    // Simpson's rule on 2000 intervals: a smooth integrand, error far below 1e-6.
    const int n = 2000;
    double integral = 0.0;
    // Starts at 1 because the integrand is zero at r = 0, where j1 as written would divide by
    // zero. The weights 4, 2 and 1 need an even n.
    for (int i = 1; i <= n; ++i) {
        const double r = a * i / n;
        const double w = i == n ? 1.0 : (i % 2 ? 4.0 : 2.0);
        integral += w * std::norm(j1(k * r)) * r * r;
    }
    integral *= a / n / 3.0;
    // The factor 8 pi / 3 is the integral of sin^2(theta) over the unit sphere.
    return 0.5 * sigma * omega * omega * std::norm(C) * (8.0 * std::numbers::pi / 3.0) * integral;
}

// The outside field's D / r^2 is a dipole's mu0 m / (4 pi r^2), so m = 4 pi D / mu0, with D = a^2
// (C j1(k a) - B0 a / 2) from the continuity of A at the surface.
std::complex<double> conducting_sphere_dipole(double a, double sigma, double omega, double B0)
{
    using Complex = std::complex<double>;
    const double mu0 = 1.2566370614359e-6;
    const double delta = std::sqrt(2.0 / (omega * mu0 * sigma));
    const Complex k = Complex(1.0, -1.0) / delta;
    const Complex x = k * a;
    const Complex j0 = std::sin(x) / x;
    const Complex j1 = std::sin(x) / (x * x) - std::cos(x) / x;
    const Complex C = 3.0 * B0 / (2.0 * k * j0);
    return 4.0 * std::numbers::pi * a * a * (C * j1 - B0 * a / 2.0) / mu0;
}

std::string conducting_sphere_json()
{
    std::ostringstream s;
    s.precision(17);
    // Left open after geo_id: the same fragment is streamed twice below, closed once with domain 1
    // and once with domain 2, so that the impressed field covers air and sphere alike.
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

// Unlike the qms text, this one takes its frequency from the caller and closes the air with a bem
// item on reference 2. Its sym entry covers the mirrored parts, and the Dirichlet item is on
// reference 3.
std::string conducting_sphere_bemmd_json(double frequency)
{
    std::ostringstream s;
    s.precision(17);
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, )" +
                              std::to_string(kSphereH0) +
                              R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    s << R"({"title": "sphere", "Unit": "mm", "ProblemType": "bemmd", "Frequency": )" << frequency
      << R"(,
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

// The whole sphere has no symmetry planes, so the bem item on reference 2 is its single condition
// and carries no sym. formulation is streamed as a C string and must not be null.
std::string whole_sphere_bemmd_json(const char* formulation, double sigma, double h0)
{
    std::ostringstream s;
    s.precision(17);
    const std::string field = R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, )" +
                              std::to_string(h0) +
                              R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    s << R"({"title": "sphere", "Unit": "m", "ProblemType": "bemmd", "Frequency": 50,
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "sphere", "materialID": 2, "is_force": false, "is_eddycurrent": true}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "conductor", "id": 2, "mu_r": 1.0, "sigma": )"
      << sigma << R"(}]},
  "bemmd": {"Problem Description": {"Formulation": ")"
      << formulation << R"(", "Method": "fem_bem", "Solver": {"type": "direct"}},
    "Boundary Condition": {"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]},
    "Source": {"num": 2, "items": [)"
      << field << "1}}, " << field << "2}}]}}}";
    return s.str();
}

// Derived from the whole sphere's text by replacing two passages, the conditions and the unit.
std::string eighth_sphere_av_bemmd_json(const char* unit, double sigma, double h0)
{
    std::string s = whole_sphere_bemmd_json("primal", sigma, h0);
    const std::string whole =
        R"({"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]})";
    // The searched text must match the one in whole_sphere_bemmd_json to the character: if it is
    // not found, find gives npos and replace throws std::out_of_range. The same holds for the unit
    // below.
    s.replace(s.find(whole), whole.size(), R"({"num": 3, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 1, "name": "cuts", "v_type": "scalar const", "value": 0.0}},
      {"floating": {"geo_type": "p", "geo_id": 1, "name": "ground"}},
      {"bem": {"geo_type": "p", "geo_id": 2, "name": "open", "sym": [1, 1, 1]}}]})");
    const std::string metres = R"("Unit": "m")";
    s.replace(s.find(metres), metres.size(), std::string(R"("Unit": ")") + unit + "\"");
    return s;
}

namespace {

constexpr const char* kShellConditions = R"({"num": 2, "items": [
      {"Dirichlet": {"geo_type": "p", "geo_id": 3, "name": "equator", "v_type": "scalar const", "value": 0.0}},
      {"bem": {"geo_type": "p", "geo_id": 2, "name": "open", "sym": [1, 1, 1]}}]})";

// mu is inserted as raw JSON, so it may be a number such as 100.0 or a whole bh_curve object;
// source and conditions must be complete objects.
std::string fembem_json(const std::string& mu, const std::string& source,
                        const std::string& method = "fem_bem",
                        const std::string& conditions = kShellConditions)
{
    return R"({"title": "sphere", "Unit": "m", "ProblemType": "ms",
  "Domain": {"num": 2, "items": [{"id": 1, "name": "air", "materialID": 1, "is_force": false, "is_eddycurrent": false},
    {"id": 2, "name": "iron", "materialID": 2, "is_force": false, "is_eddycurrent": false}]},
  "Material": {"num": 2, "items": [{"name": "air", "id": 1, "mu_r": 1.0, "sigma": 0.0},
    {"name": "iron", "id": 2, "mu_r": )" +
           mu + R"(, "sigma": 0.0}]},
  "ms": {"Problem Description": {"Formulation": "dual", "Method": ")" +
           method + R"(", "Solver": {"type": "direct"}},
    "Boundary Condition": )" +
           conditions + R"(,
    "Source": )" +
           source + "}}";
}

std::string field_sources(double h0)
{
    char v[64];
    // 17 significant digits read back as the same double, and the longest such text, 24
    // characters, fits the buffer.
    std::snprintf(v, sizeof v, "%.17g", h0);
    const std::string field =
        std::string(R"({"MagneticFieldIntensity": {"name": "h", "value": [0, 0, )") + v +
        R"(], "v_type": "vector const", "geo_type": "d", "geo_id": )";
    return R"({"num": 2, "items": [)" + field + "1}}, " + field + "2}}]}";
}

} // namespace

std::string permeable_sphere_fembem_json(bool with_source)
{
    // Without a source the Source block stays in place with an empty list, so the rest of the text
    // is the same in both cases.
    return fembem_json("100.0", with_source ? field_sources(1000.0) : R"({"num": 0, "items": []})");
}

std::string permeable_sphere_fembem_json(const std::string& mu, double h0)
{
    return fembem_json(mu, field_sources(h0));
}

std::string whole_sphere_fembem_json(const std::string& method, const std::string& mu, double h0)
{
    // The conditions replace the default ones, which hold the Dirichlet item on reference 3 and
    // the sym entry of a sphere cut at its symmetry planes.
    return fembem_json(
        mu, field_sources(h0), method,
        R"({"num": 1, "items": [{"bem": {"geo_type": "p", "geo_id": 2, "name": "open"}}]})");
}

// The slope is mu0 mu_r at h = 0 and falls towards mu0 far above h1, which must not be zero. For
// mu_r = 1000 and h1 = 100, h = 100 gives mu0 (100 + 999 * 100 * 0.7854), about 0.0987 T.
double saturable_curve_b(double h, double mu_r, double h1)
{
    constexpr double mu0 = 1.2566370614359e-6;
    return mu0 * (h + (mu_r - 1.0) * h1 * std::atan(h / h1));
}

std::string saturable_curve_json(double mu_r, double h1)
{
    // 21 even steps from 0 to 100 and then 27 widening ones, 48 points in all. The later values
    // start above 100, so H rises strictly.
    std::vector<double> h;
    for (int i = 0; i <= 20; ++i)
        h.push_back(5.0 * i);
    for (double v : {150.0,   200.0,   300.0,  500.0,  800.0,  1200.0,  1600.0,  2000.0,  2500.0,
                     3000.0,  4000.0,  5000.0, 6500.0, 8000.0, 10000.0, 13000.0, 16000.0, 20000.0,
                     30000.0, 50000.0, 1e5,    2e5,    4e5,    7e5,     1e6,     2e6,     4e6})
        h.push_back(v);
    std::string hs, bs;
    char v[64];
    // H and B are written in one pass, which keeps the lists equally long, and B is computed from
    // the same h that is printed.
    for (std::size_t i = 0; i < h.size(); ++i) {
        std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "", h[i]);
        hs += v;
        std::snprintf(v, sizeof v, "%s%.17g", i ? ", " : "", saturable_curve_b(h[i], mu_r, h1));
        bs += v;
    }
    return R"({"bh_curve": {"num": )" + std::to_string(h.size()) + R"(, "H": [)" + hs +
           R"(], "B": [)" + bs + "]}}";
}

} // namespace voluna_test
