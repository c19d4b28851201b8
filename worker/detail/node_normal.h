// Unit normals of a triangulation's nodes, in its own coordinates and in the
// orientation of its triangles' winding. A stored normal of zero length (a
// degenerate node, such as a pole) takes the normal of the first triangle
// with area that uses the node, else (0, 0, 1).
#pragma once

#include <vector>

#include <Poly_Triangulation.hxx>
#include <gp_Dir.hxx>

namespace formwright::detail {

// Entry j - 1 belongs to node j. The triangulation must hold normals.
std::vector<gp_Dir> nodeNormals(const Poly_Triangulation& triangulation);

} // namespace formwright::detail
