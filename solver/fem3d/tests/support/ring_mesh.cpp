// Writer of the ring meshes: node (i, j, k) -> i + (nr + 1)(j + nphi k),
// with j taken modulo nphi, so the last cells close on the first ones
// (split: nphi + 1 node layers, the seam left open).
#include "ring_mesh.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

namespace voluna_test {

namespace {

constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};

using Corner = std::array<int, 3>;

}  // namespace

void write_ring_prbmsh(const std::string& path, double a, double b, double height, int nr, int nphi, int nz,
                       bool split)
{
    const int nj = split ? nphi + 1 : nphi;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        throw std::runtime_error("cannot write " + path);
    const auto node = [&](const Corner& c) { return c[0] + (nr + 1) * ((split ? c[1] : c[1] % nphi) + nj * c[2]); };
    // The reference shared by the corners of a face or an edge, or 0.
    const auto side = [&](const auto& corners) {
        const auto all = [&](int axis, int value) {
            for (const Corner& c : corners)
                if (c[axis] != value)
                    return false;
            return true;
        };
        return all(0, 0) ? 1 : all(0, nr) ? 2 : all(2, 0) ? 3 : all(2, nz) ? 4 : all(1, 0) ? 5 : all(1, nphi) ? (split ? 6 : 5) : 0;
    };
    std::fprintf(f, "Version  {2}\nNode  {%d}\n", (nr + 1) * nj * (nz + 1));
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j < nj; ++j)
            for (int i = 0; i <= nr; ++i) {
                const double r = a + (b - a) * i / nr;
                const double phi = 2.0 * std::numbers::pi * j / nphi;
                std::fprintf(f, "%6d  %.16e  %.16e  %.16e\n", node({i, j, k}), r * std::cos(phi),
                             r * std::sin(phi), height * k / nz);
            }
    std::fprintf(f, "\nElement  {%d}\n", 6 * nr * nphi * nz);
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < nphi; ++j)
            for (int i = 0; i < nr; ++i)
                for (const auto& order : kAxisOrders) {
                    std::array<Corner, 4> c;
                    c[0] = {i, j, k};
                    for (int s = 0; s < 3; ++s) {
                        c[s + 1] = c[s];
                        ++c[s + 1][order[s]];
                    }
                    int face_ref[4], edge_ref[6];
                    for (int s = 0; s < 4; ++s)
                        face_ref[s] = side(std::array<Corner, 3>{c[kFaceNodes[s][0]], c[kFaceNodes[s][1]],
                                                                 c[kFaceNodes[s][2]]});
                    for (int s = 0; s < 6; ++s)
                        edge_ref[s] = side(std::array<Corner, 2>{c[kEdgeNodes[s][0]], c[kEdgeNodes[s][1]]});
                    std::fprintf(f, "%8d TETLIN %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d\n", e++,
                                 2 * j < nphi ? 1 : 2, node(c[0]), node(c[1]), node(c[2]), node(c[3]), face_ref[0],
                                 face_ref[1], face_ref[2], face_ref[3], edge_ref[0], edge_ref[1], edge_ref[2],
                                 edge_ref[3], edge_ref[4], edge_ref[5]);
                }
    std::fclose(f);
}

}  // namespace voluna_test
