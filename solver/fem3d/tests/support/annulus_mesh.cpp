// Writer of the annular sector: nodes (i, j, k) numbered i + (nr + 1)(j +
// (nphi + 1) k); a tetrahedron of negative volume gets two vertices
// exchanged; a face is outside when one tetrahedron alone holds it.
#include "annulus_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace voluna_test {

namespace {

// Each order is a path along the cell's axes from its lowest corner to the opposite one, and gives
// one tetrahedron. The six together fill the cell, and neighbouring cells cut their common face
// along the same diagonal, so the faces match.
constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
// Face s leaves out vertex 3 - s. This order also fixes the order of the four face references in
// the file.
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};

using Node = std::array<int, 3>;

} // namespace

// The counts nr, nphi and nz are divisors and must be positive. Nodes at the first and last angle
// stay separate, so the sector is not closed even for a full turn.
void write_annulus_prbmsh(const std::string& path, double r0, double r2, double phi_end,
                          double height, int nr, int nphi, int nz, int rotor_cells)
{
    // With nr = 2 and nphi = 3, node (1, 2, 1) gets 1 + 3 * (2 + 4 * 1) = 19.
    const auto id = [&](const Node& p) { return p[0] + (nr + 1) * (p[1] + (nphi + 1) * p[2]); };
    const auto at = [&](const Node& p) {
        const double r = r0 + (r2 - r0) * p[0] / nr, a = phi_end * p[1] / nphi;
        return std::array<double, 3>{r * std::cos(a), r * std::sin(a), height * p[2] / nz};
    };
    struct Tet {
        std::array<Node, 4> v;
        int domain;
    };
    std::vector<Tet> tets;
    std::map<std::array<Node, 3>, int> face_count;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < nphi; ++j)
            for (int i = 0; i < nr; ++i)
                for (const auto& order : kAxisOrders) {
                    Tet t{{}, i < rotor_cells ? 2 : 1};
                    t.v[0] = {i, j, k};
                    for (int s = 0; s < 3; ++s) {
                        // Each vertex is the one before it moved one step along the next axis.
                        // Order {1, 0, 2} from (0, 0, 0) gives (0, 1, 0), (1, 1, 0) and (1, 1, 1).
                        t.v[s + 1] = t.v[s];
                        ++t.v[s + 1][order[s]];
                    }
                    const auto a = at(t.v[0]), b = at(t.v[1]), c = at(t.v[2]), d = at(t.v[3]);
                    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
                    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                    const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
                    // Six times the signed volume, taken from the mapped coordinates and not from
                    // the grid indices.
                    const double det = u[0] * (v[1] * w[2] - v[2] * w[1]) -
                                       u[1] * (v[0] * w[2] - v[2] * w[0]) +
                                       u[2] * (v[0] * w[1] - v[1] * w[0]);
                    if (det < 0.0)
                        std::swap(t.v[1], t.v[2]);
                    for (const auto& f : kFaceNodes) {
                        std::array<Node, 3> key = {t.v[f[0]], t.v[f[1]], t.v[f[2]]};
                        // Sorting gives a face the same key from either of its tetrahedra, so an
                        // inner face counts 2 and an outer one 1.
                        std::sort(key.begin(), key.end());
                        ++face_count[key];
                    }
                    tets.push_back(t);
                }
    const auto reference = [&](std::array<Node, 3> f) {
        const auto all = [&](int axis, int value) {
            return std::all_of(f.begin(), f.end(), [&](const Node& p) { return p[axis] == value; });
        };
        std::sort(f.begin(), f.end());
        // The surface between the rotor cells and the rest is tested first: its inner faces have a
        // count of 2 and would otherwise return 0.
        if (all(0, rotor_cells))
            return 20;
        if (face_count[f] != 1)
            return 0;
        // Of the outer faces, those at the first angle get 7 and those at the last 8; the radial
        // and axial ends share 1.
        if (all(1, 0))
            return 7;
        if (all(1, nphi))
            return 8;
        return 1;
    };
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(file, "Version  {2}\nNode  {%d}\n", (nr + 1) * (nphi + 1) * (nz + 1));
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= nphi; ++j)
            for (int i = 0; i <= nr; ++i) {
                const auto p = at({i, j, k});
                // Seventeen significant digits let a double be read back exactly.
                std::fprintf(file, "%6d  %.16e  %.16e  %.16e\n", id({i, j, k}), p[0], p[1], p[2]);
            }
    std::fprintf(file, "\nElement  {%zu}\n", tets.size());
    long e = 0;
    for (const Tet& t : tets) {
        // Edge references are written as zeros. Elements are numbered from 0 in the order they
        // were built, six in a row per cell.
        int fr[4], er[6] = {0, 0, 0, 0, 0, 0};
        for (int s = 0; s < 4; ++s)
            fr[s] =
                reference({t.v[kFaceNodes[s][0]], t.v[kFaceNodes[s][1]], t.v[kFaceNodes[s][2]]});
        std::fprintf(file,
                     "%8ld TETLIN %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d\n",
                     e++, t.domain, id(t.v[0]), id(t.v[1]), id(t.v[2]), id(t.v[3]), fr[0], fr[1],
                     fr[2], fr[3], er[0], er[1], er[2], er[3], er[4], er[5]);
    }
    std::fclose(file);
}

} // namespace voluna_test
