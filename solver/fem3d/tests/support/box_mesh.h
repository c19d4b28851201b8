// Mesh files of a box of n x n x n cubes, each cube split into six
// tetrahedra along its rising diagonal (a conforming Kuhn split), for the
// tests and the benchmark. The box is [0, length]^3 in file units; its
// sides carry the references 1 (x = 0), 2 (x = length), 3 (y = 0),
// 4 (y = length), 5 (z = 0) and 6 (z = length); every tetrahedron is in
// domain 1. Edge references (version 2) give an edge on a side that side's
// reference (the first side in that order).
#pragma once

#include <functional>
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
// The same box with the domain of each cube (i, j, k along x, y, z) from
// domain_of; a cube of domain 0 or less is left out.
void write_box_domains_prbmsh(const std::string& path, int n, double length,
                              const std::function<int(int, int, int)>& domain_of);
// A bar of nx x ny x nz bricks over [0, lx] x [0, ly] x [0, lz], split and
// referenced as the box.
void write_bar_prbmsh(const std::string& path, int nx, int ny, int nz, double lx, double ly,
                      double lz);
// The same bar with the domain of each brick (i, j, k) from domain_of; a
// brick of domain 0 or less is left out.
void write_bar_domains_prbmsh(const std::string& path, int nx, int ny, int nz, double lx, double ly,
                              double lz, const std::function<int(int, int, int)>& domain_of);
// Writes the same box as UNV: nodes (2411), the boundary triangles as thin
// shells (91, physical property = side reference) and the tetrahedra (111,
// physical property 2: domain 1).
void write_box_unv(const std::string& path, int n, double length);

// The box as a version-1 .prbmsh text of n^3 bricks (kind 2) or of 2 n^3
// prisms (kind 1: each cube cut along its rising xy diagonal); every element
// in domain 1. Odd node layers are numbered backwards, so a prism rising
// from an even layer runs its top edges against their global edges (and
// one from an odd layer its bottom edges).
std::string solid_box_prbmsh_text(int kind, int n, double length);
// The same box of kind 1 or 2, or of kind 3: the layers k < n / 2 split
// into six tetrahedra a cube as the box above, the others into two prisms
// (their shared triangles cut along the same diagonal); each cube's
// elements in domain domain_of(i, j, k); with z_sides its facets on z = 0
// carry the reference 5 and those on z = length 6.
std::string solid_layers_prbmsh_text(int kind, int n, double length,
                                     const std::function<int(int, int, int)>& domain_of,
                                     bool z_sides);

} // namespace voluna_test
