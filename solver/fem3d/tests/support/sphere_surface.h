// The "SurfaceMesh" text of a sphere without a mesher: the icosahedron's
// facets split level times into four, every point moved onto the sphere of
// the given radius about centre; facets counter-clockwise seen from
// outside, 20 * 4^level of them, side 1 domain 0, side 2 none, reference ref.
#pragma once

#include <string>

namespace voluna_test {

std::string sphere_surface_text(double radius, int level, int ref = 1, const double centre[3] = nullptr);

} // namespace voluna_test
