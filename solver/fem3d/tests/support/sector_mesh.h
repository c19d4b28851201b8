// Meshes of a square ring about the z axis made of quarter blocks: the
// quarter Q = [0, a]^2 x [0, h] of n x n x nz Kuhn-split cubes without the
// cube column at the axis, and its copies turned by 90, 180 and 270 degrees
// about z. Since the Kuhn split of Q's side x = 0 is the 90-degree image of
// its side y = 0, any number of consecutive quarters is conforming and a
// sector's cut sides are rotated images of each other, facet for facet.
// Boundary references: 7 on y = 0 with x > 0, 8 on x = 0 with y > 0, 9 on
// y = 0 with x < 0, 10 on x = 0 with y < 0 (the cut sides of a sector),
// 1 on every other outer side (walls, hole, top and bottom).
#pragma once

#include <functional>
#include <string>

namespace voluna_test {

// The first `quarters` quarters (1, 2 or 4) as a version-2 .prbmsh; the
// domain of cube (i, j, k) of Q comes from domain_of and is the same in
// every copy.
void write_sector_prbmsh(const std::string& path, int n, int nz, double a, double h, int quarters,
                         const std::function<int(int, int, int)>& domain_of);

} // namespace voluna_test
