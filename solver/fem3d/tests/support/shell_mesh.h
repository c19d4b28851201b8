// A spherical shell a <= r <= b made without a mesher: the cells of the
// integer grid [-m, m]^3 outside the cube [-k, k]^3, each split into six
// tetrahedra as in the box meshes, with every grid point moved along its
// ray to the radius a + (t - k) (b - a) / (m - k), t its max-norm. The
// inner sphere carries reference 1, the outer one 2; domain 1.
#pragma once

#include <string>

namespace voluna_test {

void write_shell_prbmsh(const std::string& path, int k, int m, double a, double b);

// Two concentric spheres in a box: the grid [-n, n]^3 outside [-k, k]^3;
// points of max-norm t <= m on the ray at radius a + (t - k) (b - a) / (m - k),
// beyond m blended from the sphere of radius b to the cube of half-side
// half_side at t = n. References: inner sphere 1, middle sphere 2 (inside
// the mesh), box 3; domain 1 between the spheres, 2 outside.
void write_spheres_in_box_prbmsh(const std::string& path, int k, int m, int n, double a, double b,
                                 double half_side);

} // namespace voluna_test
