// A spherical shell a <= r <= b made without a mesher: the cells of the
// integer grid [-m, m]^3 outside the cube [-k, k]^3, each split into six
// tetrahedra as in the box meshes, with every grid point moved along its
// ray to the radius a + (t - k) (b - a) / (m - k), t its max-norm. The
// inner sphere carries reference 1, the outer one 2; domain 1.
#pragma once

#include <string>

namespace voluna_test {

void write_shell_prbmsh(const std::string& path, int k, int m, double a, double b);

} // namespace voluna_test
