// The eddy-current box on solid elements: [0, 1 m]^3 of n^3 cubes of a kind
// of solid_layers_prbmsh_text (2 bricks, 3 tetrahedra below prisms), the
// cubes of its middle third a conductor of 1 MS/m (an eddy-current domain,
// domain 1) in air (domain 2), n x A = 0 on z = 0 and z = 1 m, under a flux
// density of 10 mT along x impressed in the conductor, at 1 kHz (skin depth
// 16 mm). With steps ("qmst") the field is switched on at t > 0: its
// static level (no field), then three backward-Euler steps of 10 ms. Its sides x and y are open, so
// the fixed faces' rims bound unlabelled outer facets. Shared with runnex's tests.
#pragma once

#include <string>

namespace voluna_test {

std::string eddy_box_json(bool steps);
std::string eddy_box_prbmsh_text(int kind, int n);

// The saturable box: the same box of n^3 cubes of tetrahedra below prisms
// (kind 3) between n x A = 0 on z = 0 and z = 1 m, a core of saturable
// iron (domain 1: the cubes of the middle third in x and y below z = 0.5 m,
// tetrahedra; with prisms, also the layer above, of prisms) magnetised to
// about 0.6 T by a field intensity of 300 kA/m along x impressed in it, in
// air (domain 2), at 50 Hz ("qms"), without a conductor. The same box in
// magnetostatics ("ms"), and in the transient magnetics ("qmst": the field
// switched on at t = 0, two steps of 10 ms, the core an eddy-current
// domain of 1 MS/m).
std::string saturable_box_json(const std::string& code = "qms");
std::string saturable_box_prbmsh_text(int n, bool prisms);

} // namespace voluna_test
