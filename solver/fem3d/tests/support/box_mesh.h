// Mesh files of a box of n x n x n cubes, each cube split into six
// tetrahedra along its rising diagonal (a conforming Kuhn split), for the
// tests and the benchmark. The box is [0, length]^3 in file units; its
// sides carry the references 1 (x = 0), 2 (x = length), 3 (y = 0),
// 4 (y = length), 5 (z = 0) and 6 (z = length); every tetrahedron is in
// domain 1. Edge references (version 2) give an edge on a side that side's
// reference (the first side in that order).
#pragma once

#include <string>

namespace voluna_test {

// Closed-form counts of the box mesh.
struct BoxCounts {
    long points, edges, facets, elements, boundary_facets;
};
BoxCounts box_counts(int n);

// Writes the box as a version-2 .prbmsh. With a cavity, the tetrahedra of
// the middle cube (n odd, at least 3) are left out.
void write_box_prbmsh(const std::string& path, int n, double length, bool cavity = false);
// Writes the same box as UNV: nodes (2411), the boundary triangles as thin
// shells (91, physical property = side reference) and the tetrahedra (111,
// physical property 2: domain 1).
void write_box_unv(const std::string& path, int n, double length);

}  // namespace voluna_test
