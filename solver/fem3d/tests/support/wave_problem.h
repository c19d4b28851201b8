// Problem files of the wave tests: a rectangular guide of 10 x 2 bricks
// (a = 1000 mm along x, b = 250 mm along y, 100 mm bricks along z; walls
// 1 to 4, panel 5 at z = 0, panel 6 at the far end) and the "wv" problem
// text of an air domain with its conditions and sources.
#pragma once

#include <string>
#include <vector>

namespace voluna_test {

inline constexpr double kGuideA = 1000.0; // mm
inline constexpr double kGuideB = 250.0;  // mm
inline constexpr double kGuideCell = 100.0;

void write_guide_prbmsh(const std::string& path, int nz);

// The frequency (Hz) of the free-space wave number k (rad/m), with the
// materials' mu0 and eps0.
double wave_frequency(double k);

// Condition and source items of the problem text.
std::string pec_item(int panel);
std::string absorbing_item(int panel);
std::string port_item(int panel, double ex, double ey, double ez);

// A "wv" problem in millimetres of one air domain (and, with sheet, a
// domain 2 "sheet" that conducts 1e-9 S/m, enough to carry a current
// density), solved by GMRES.
std::string wave_json(double frequency, const std::vector<std::string>& conditions,
                      const std::vector<std::string>& sources, bool sheet = false);

} // namespace voluna_test
