// The "SurfaceMesh" text of a sphere without a mesher: the icosahedron's
// facets split level times into four, every point moved onto the sphere of
// the given radius about centre; facets counter-clockwise seen from
// outside, 20 * 4^level of them, side 1 domain 0, side 2 none, reference ref.
#pragma once

#include <string>

namespace voluna_test {

std::string sphere_surface_text(double radius, int level, int ref = 1,
                                const double centre[3] = nullptr);

// The octahedron's faces split level times into four on the sphere of the
// given radius about centre: all eight octants, or (quarter) the two of
// x > 0, y > 0; mirrored, every z about the centre's height is negated
// (the sphere's image in the plane z = 0). Outward facets, reference 1.
std::string octahedron_sphere_text(double radius, int level, const double centre[3], bool quarter,
                                   bool mirrored);

} // namespace voluna_test
