// The spherical-shell mesh writer: grid points numbered in the order they
// are met, cells outside the inner cube in six tetrahedra each.
#include "shell_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace voluna_test {

namespace {

using Corner = std::array<int, 3>;

constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};

int max_norm(const Corner& c)
{
    return std::max({std::abs(c[0]), std::abs(c[1]), std::abs(c[2])});
}

// 1 when every corner lies on the inner cube, 2 on the outer one (3 on
// the third when given), else 0.
template <std::size_t N>
int surface_of(const std::array<Corner, N>& corners, int k, int m, int n = -1)
{
    // An absent third level is passed as -1 and skipped.
    for (int level : {k, m, n}) {
        if (level < 0)
            continue;
        // Corners on one face of the cube share a coordinate equal to +-level.
        for (int axis = 0; axis < 3; ++axis)
            for (int sign : {-1, 1}) {
                bool all = true;
                // Both tests are needed. With level 2, the edge (-2, 1, 0) to (-1, 2, 0) has both
                // ends on the cube but cuts through a cell, and the ends share no coordinate of
                // size 2. With level 1, the point (1, 3, 0) has x = 1 but lies beyond the cube,
                // which its max-norm of 3 shows.
                for (const Corner& c : corners)
                    all = all && c[axis] == sign * level && max_norm(c) == level;
                if (all)
                    return level == k ? 1 : level == m ? 2 : 3;
            }
    }
    return 0;
}

// The six tetrahedra of every grid cell of [-m, m]^3 outside [-k, k]^3.
std::vector<std::array<Corner, 4>> cells_outside(int k, int m)
{
    std::vector<std::array<Corner, 4>> tetra;
    for (int z = -m; z < m; ++z)
        for (int y = -m; y < m; ++y)
            for (int x = -m; x < m; ++x) {
                // A cell is dropped only when it lies wholly within the inner cube. For k = 1 and
                // m = 2 that leaves 64 - 8 = 56 cells, or 336 tetrahedra. k must be at least 1:
                // with k = 0 nothing is dropped, the origin becomes a node, and the callers' place
                // functions would divide by its zero length.
                const bool inner =
                    x >= -k && x + 1 <= k && y >= -k && y + 1 <= k && z >= -k && z + 1 <= k;
                if (inner)
                    continue;
                for (const auto& order : kAxisOrders) {
                    std::array<Corner, 4> c;
                    c[0] = {x, y, z};
                    for (int s = 0; s < 3; ++s) {
                        c[s + 1] = c[s];
                        ++c[s + 1][order[s]];
                    }
                    tetra.push_back(c);
                }
            }
    return tetra;
}

// The cells of [-outer, outer]^3 outside [-k, k]^3 with the points at
// place(corner), references from the cube levels k, m and n (n < 0: none)
// and the domain of each tetrahedron from domain_of(largest max-norm).
void write_graded(const std::string& path, int k, int m, int n,
                  const std::function<std::array<double, 3>(const Corner&)>& place,
                  const std::function<int(int)>& domain_of)
{
    const std::vector<std::array<Corner, 4>> tetra = cells_outside(k, n > 0 ? n : m);
    // Collects corners of kept tetrahedra only, so grid points strictly inside the inner cube are
    // not written. The ids are handed out afterwards in the map's sorted order, which is also the
    // order of the node block.
    std::map<Corner, int> number;
    for (const auto& t : tetra)
        for (const Corner& c : t)
            number.emplace(c, 0);
    int next = 0;
    for (auto& [corner, id] : number)
        id = next++;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(f, "Version  {2}\nNode  {%zu}\n", number.size());
    for (const auto& [c, id] : number) {
        const std::array<double, 3> xyz = place(c);
        std::fprintf(f, "%8d  %.16e  %.16e  %.16e\n", id, xyz[0], xyz[1], xyz[2]);
    }
    std::fprintf(f, "\nElement  {%zu}\n", tetra.size());
    long e = 0;
    for (const auto& c : tetra) {
        int face_ref[4], edge_ref[6];
        for (int s = 0; s < 4; ++s)
            face_ref[s] = surface_of(std::array<Corner, 3>{c[kFaceNodes[s][0]], c[kFaceNodes[s][1]],
                                                           c[kFaceNodes[s][2]]},
                                     k, m, n);
        for (int s = 0; s < 6; ++s)
            edge_ref[s] = surface_of(
                std::array<Corner, 2>{c[kEdgeNodes[s][0]], c[kEdgeNodes[s][1]]}, k, m, n);
        // No cell straddles a cube level, so the largest max-norm tells the side. With m = 2, a
        // tetrahedron that reaches norm 3 is outside the middle sphere, even if its other corners
        // lie on it.
        const int domain =
            domain_of(std::max({max_norm(c[0]), max_norm(c[1]), max_norm(c[2]), max_norm(c[3])}));
        std::fprintf(f, "%8ld TETLIN %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d\n", e++, domain,
                     number[c[0]], number[c[1]], number[c[2]], number[c[3]], face_ref[0],
                     face_ref[1], face_ref[2], face_ref[3], edge_ref[0], edge_ref[1], edge_ref[2],
                     edge_ref[3], edge_ref[4], edge_ref[5]);
    }
    std::fclose(f);
}

double length_of(const Corner& c)
{
    return std::sqrt(double(c[0]) * c[0] + double(c[1]) * c[1] + double(c[2]) * c[2]);
}

} // namespace

void write_spheres_in_box_prbmsh(const std::string& path, int k, int m, int n, double a, double b,
                                 double half_side)
{
    // Requires k < m < n, as both differences are divisors.
    const auto place = [&](const Corner& c) {
        const double t = max_norm(c), len = length_of(c);
        std::array<double, 3> xyz;
        for (int i = 0; i < 3; ++i) {
            const double dir = c[i] / len;
            if (t <= m) {
                // With k = 1, m = 3, a = 1 and b = 2, a point of norm 2 lands at radius 1 + 1 * 1
                // / 2 = 1.5.
                xyz[i] = (a + (t - k) * (b - a) / (m - k)) * dir;
            } else {
                // s runs from 0 on the middle sphere to 1 on the box, so the two branches meet at
                // t = m without a jump. At t = n the largest coordinate has |c[i]| = t and lands
                // on half_side, which makes the box faces flat.
                const double s = (t - m) / double(n - m);
                xyz[i] = (1 - s) * b * dir + s * half_side * c[i] / t;
            }
        }
        return xyz;
    };
    write_graded(path, k, m, n, place, [m](int t) { return t <= m ? 1 : 2; });
}

void write_shell_prbmsh(const std::string& path, int k, int m, double a, double b)
{
    const auto place = [&](const Corner& c) {
        // Norm k gives radius a and norm m gives b, so whole cube faces land on the spheres and
        // the references taken from the grid levels still hold after the move.
        const double r = a + (max_norm(c) - k) * (b - a) / (m - k), len = length_of(c);
        return std::array<double, 3>{r * c[0] / len, r * c[1] / len, r * c[2] / len};
    };
    // The -1 turns off the third level and makes m the outer cube of the grid.
    write_graded(path, k, m, -1, place, [](int) { return 1; });
}

} // namespace voluna_test
