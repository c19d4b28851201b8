// The copper bar of the Lorentz-term eddy-current cases (its mesh from
// box_mesh.h's write_bar_prbmsh) and the problem-text items they build:
// shared by the eddy-current roads' and the distributed solves' tests.
#pragma once

#include <string>
#include <vector>

namespace voluna_test {

// A boundary condition item of kind ("Dirichlet", "floating") on panel
// reference panel, value 0.
std::string condition(const char* kind, int panel);
// A counted section {"num": N, "items": [...]} of the items.
std::string section(const std::vector<std::string>& items);
// The "qms" problem of the bar (one eddy-current domain of sigma, S/m)
// moving by motion_item, under the tangential field h0 (A/m) along y; n x
// A = 0 and the grounded potential on panels 1, 5 and 6.
std::string moving_bar_json(double sigma, double h0, const std::string& motion_item);

} // namespace voluna_test
