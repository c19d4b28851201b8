// A ring of rectangular section, a <= r <= b and 0 <= z <= height, as a
// version-2 .prbmsh: an (r, phi, z) grid of nr x nphi x nz cells, each
// split into six tetrahedra along its rising diagonal (conforming across
// the closing seam as well). References: 1 on r = a, 2 on r = b, 3 on
// z = 0, 4 on z = height; the cross-section at phi = 0 is panel 5, between
// domain 2 (phi < 2 pi, the second half) and domain 1 (the first half).
// Split: the seam is open, its phi = 0 face panel 5 and its phi = 2 pi
// face panel 6 (the terminals of a nodal run).
//
// With prisms each cell is two prisms instead: its (r, phi) rectangle cut
// along a diagonal into two triangles, each extruded along z. With
// reversed the node layers are numbered from the top down and the odd ones
// backwards within, so that prisms run local edges, along z and in their
// triangles, against their global ones, and the prisms of the even cell
// layers are written top first (left-handed).
//
// With prism_layers (and an air gap) only the air's cell layers below and
// above the section are prisms, the rest tetrahedra, which meet them on
// their triangles.
//
// With an air gap g > 0 the grid gains one cell of air (domain 3) on each
// side of the section: a - g <= r <= b + g, -g <= z <= height + g. The
// references 1 to 4 then sit on the outer faces of the air; the conductor's
// surface is unlabelled and panel 5 covers the conductor's cross-section
// only.
#pragma once

#include <string>

namespace voluna_test {

void write_ring_prbmsh(const std::string& path, double a, double b, double height, int nr, int nphi,
                       int nz, bool split = false, double air_gap = 0.0, bool prisms = false,
                       bool reversed = false, bool prism_layers = false);

} // namespace voluna_test
