// The conducting-sphere eddy-current case of the tests: one eighth of an
// aluminium sphere (radius 10 mm, 3.5e7 S/m) in a 100 mm box of air
// (tests/data/conducting_sphere.prbmsh, made from its .geo), in a uniform
// axial field H0 (a field-intensity source over both domains), at the
// frequency where the skin depth is a third of the radius. n x A = 0 and
// the grounded potential on the cut planes x = 0 and y = 0 (panel 1).
#pragma once

#include <complex>
#include <string>

namespace voluna_test {

inline constexpr double kSphereRadius = 0.01; // m
inline constexpr double kSphereSigma = 3.5e7; // S/m
inline constexpr double kSphereH0 = 1000.0;   // A/m, peak

// Hz, skin depth a / 3 with mu0.
double conducting_sphere_frequency();
// The "qms" problem text.
std::string conducting_sphere_json();
// The "bemmd" (t-phi) problem text of the eighth sphere in its air shell
// (tests/data/eddy_sphere_shell.prbmsh, made from its .geo) at the
// frequency: the shell's outer surface (panel 2) the open boundary with
// its images in the three planes, the potential held at 0 on z = 0 (panel
// 3), the field-intensity source over both domains.
std::string conducting_sphere_bemmd_json(double frequency);
// The "bemmd" problem text ("primal" a-v or "dual" t-phi, "Method"
// "fem_bem") of the whole sphere in its shell (permeable_sphere_whole.prbmsh,
// radius 10 and 12 in the file, read as "m": the reader scales such a mesh
// by 1e-3, so the solve sees a sphere of 10 mm), conducting with sigma, in
// a uniform H0 along z at 50 Hz: the shell's surface the open boundary, no
// images and no held potential.
std::string whole_sphere_bemmd_json(const char* formulation, double sigma, double h0);
// The a-v problem text of the whole sphere above on the eighth sphere in its
// shell (eddy_sphere_shell.prbmsh), the mesh read in unit ("m": scaled by
// 1e-3, "mm": as it stands, the same sphere of 10 mm): n x A = 0 and the
// grounded potential on the planes x = 0 and y = 0 (panel 1), z = 0 left
// natural, the shell's surface the open boundary with its images in the
// three planes.
std::string eighth_sphere_av_bemmd_json(const char* unit, double sigma, double h0);
// The "ms" problem text ("dual", "Method" "fem_bem") of the same shell mesh
// read in metres with the sphere of mu_r 100 in a uniform H0 = 1000 A/m
// along z (without a source when asked), the open boundary and the held
// potential as in the "bemmd" problem.
std::string permeable_sphere_fembem_json(bool with_source);
// The same with the iron's "mu_r" (a number or a B-H curve entry) and the
// field H0 (A/m) along z.
std::string permeable_sphere_fembem_json(const std::string& mu, double h0);
// The whole sphere in its shell (tests/data/permeable_sphere_whole.prbmsh)
// with "Method" method (the shell's surface the open boundary, no images
// and no held potential), the iron's "mu_r" and H0 as above.
std::string whole_sphere_fembem_json(const std::string& method, const std::string& mu, double h0);
// A saturable iron: B = mu0 (H + (mu_r - 1) H1 atan(H / H1)), whose
// initial slope is mu0 mu_r and which saturates pi mu0 (mu_r - 1) H1 / 2
// above mu0 H (1.56 T for the default mu_r 100 and H1 = 8 kA/m); as a
// "bh_curve" entry, dense near zero so that the spline is the line there.
double saturable_curve_b(double h, double mu_r = 100.0, double h1 = 8000.0);
std::string saturable_curve_json(double mu_r = 100.0, double h1 = 8000.0);
// The time-averaged loss (W) of the whole sphere of radius a (m) and
// conductivity sigma in the uniform peak field B0 (T) at omega (rad/s):
// inside, A_phi = C j1(k r) sin(theta) with k = (1 - j) / delta and C = 3
// B0 / (2 k j0(k a)), matching B0 r / 2 + D / r^2 outside; the loss is
// sigma omega^2 |C|^2 (4 pi / 3) times the integral of |j1(k r)|^2 r^2
// over 0 < r < a (pi sigma omega^2 B0^2 a^5 / 15 at low frequency).
double conducting_sphere_power(double a, double sigma, double omega, double B0);
// The sphere's induced dipole moment (A m^2, along B0): outside, A_phi =
// B0 r / 2 + mu0 m / (4 pi r^2), so m = 4 pi a^2 (C j1(k a) - B0 a / 2) /
// mu0 (-2 pi a^3 B0 / mu0 at high frequency).
std::complex<double> conducting_sphere_dipole(double a, double sigma, double omega, double B0);

} // namespace voluna_test
