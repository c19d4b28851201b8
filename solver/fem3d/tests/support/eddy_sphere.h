// The conducting-sphere eddy-current case of the tests: one eighth of an
// aluminium sphere (radius 10 mm, 3.5e7 S/m) in a 100 mm box of air
// (tests/data/conducting_sphere.prbmsh, made from its .geo), in a uniform
// axial field H0 (a field-intensity source over both domains), at the
// frequency where the skin depth is a third of the radius. n x A = 0 and
// the grounded potential on the cut planes x = 0 and y = 0 (panel 1).
#pragma once

#include <string>

namespace voluna_test {

inline constexpr double kSphereRadius = 0.01; // m
inline constexpr double kSphereSigma = 3.5e7; // S/m
inline constexpr double kSphereH0 = 1000.0;   // A/m, peak

// Hz, skin depth a / 3 with mu0.
double conducting_sphere_frequency();
// The "qms" problem text.
std::string conducting_sphere_json();

} // namespace voluna_test
