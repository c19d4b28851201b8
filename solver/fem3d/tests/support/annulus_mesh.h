// An annular sector about the z axis, r0 <= r <= r2, 0 <= phi <= phi_end,
// 0 <= z <= height, as a version-2 .prbmsh: an (r, phi, z) grid of
// nr x nphi x nz cells, each split into six tetrahedra along its rising
// index diagonal (so the faces phi = 0 and phi = phi_end carry the same
// (r, z) triangulation). Cells with r index below `rotor_cells` are domain
// 2 (the rotor), the others domain 1. References: 7 on phi = 0, 8 on
// phi = phi_end, 20 on the interface between the two domains, 1 on every
// other outer face.
#pragma once

#include <string>

namespace voluna_test {

void write_annulus_prbmsh(const std::string& path, double r0, double r2, double phi_end,
                          double height, int nr, int nphi, int nz, int rotor_cells);

} // namespace voluna_test
