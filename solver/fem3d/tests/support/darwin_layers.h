// Two layers of a box (lower: sigma 1e-6 S/m, eps_r 4; upper: 5e-6 S/m,
// eps_r 2) between 0 V on the box's z = 0 side (reference 5) and 1 V on
// its top (reference 6), n x A = 0 on the four side walls, at 10 kHz: the
// "*darwin" problem text, lengths in mm. Its field is the quasi-static
// divider, phi = y2 / (y1 + y2) at the interface with y = sigma + j omega
// eps.
#pragma once

#include <string>

namespace voluna_test {

std::string darwin_layers_json();

} // namespace voluna_test
