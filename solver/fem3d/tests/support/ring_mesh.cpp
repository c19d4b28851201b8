// Writer of the ring meshes: node (i, j, k) -> i + (NR + 1)(j + nphi k) on
// the grid of NR radial and NZ axial cells (the section's, plus two of air
// each way with a gap), with j taken modulo nphi, so the last cells close
// on the first ones (split: nphi + 1 node layers, the seam left open).
#include "ring_mesh.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <utility>
#include <vector>

namespace voluna_test {

namespace {

constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};
constexpr int kAirDomain = 3;

using Corner = std::array<int, 3>;

// Node coordinates along one axis: n uniform cells over [lo, hi], with one
// cell of width gap before and after when gap > 0.
std::vector<double> axis_nodes(double lo, double hi, int n, double gap)
{
    std::vector<double> x;
    if (gap > 0.0)
        x.push_back(lo - gap);
    for (int i = 0; i <= n; ++i)
        x.push_back(lo + (hi - lo) * i / n);
    if (gap > 0.0)
        x.push_back(hi + gap);
    return x;
}

} // namespace

void write_ring_prbmsh(const std::string& path, double a, double b, double height, int nr, int nphi,
                       int nz, bool split, double air_gap, bool prisms, bool reversed,
                       bool prism_layers)
{
    const std::vector<double> rs = axis_nodes(a, b, nr, air_gap);
    const std::vector<double> zs = axis_nodes(0.0, height, nz, air_gap);
    const int NR = static_cast<int>(rs.size()) - 1, NZ = static_cast<int>(zs.size()) - 1;
    const int off = air_gap > 0.0 ? 1 : 0; // first grid index of the section
    const int nj = split ? nphi + 1 : nphi;
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        throw std::runtime_error("cannot write " + path);
    // reversed: the node layers numbered from the top down and the odd ones
    // backwards within, so that prisms run local edges along z and in their
    // triangles against their global ones; the prisms of the even cell
    // layers written top first (left-handed), so that their facets' records
    // list their edges in another order.
    const int layer = (NR + 1) * nj;
    const auto node = [&](const Corner& c) {
        const int in_layer = c[0] + (NR + 1) * (split ? c[1] : c[1] % nphi);
        return reversed ? layer * (NZ - c[2]) + (c[2] % 2 == 1 ? layer - 1 - in_layer : in_layer)
                        : layer * c[2] + in_layer;
    };
    const auto in_section = [&](const Corner& c) {
        return c[0] >= off && c[0] <= off + nr && c[2] >= off && c[2] <= off + nz;
    };
    // The reference shared by the corners of a face or an edge, or 0.
    const auto side = [&](const auto& corners) {
        const auto all = [&](int axis, int value) {
            for (const Corner& c : corners)
                if (c[axis] != value)
                    return false;
            return true;
        };
        bool section = true;
        for (const Corner& c : corners)
            section = section && in_section(c);
        if (all(0, 0))
            return 1;
        if (all(0, NR))
            return 2;
        if (all(2, 0))
            return 3;
        if (all(2, NZ))
            return 4;
        if (section && all(1, 0))
            return 5;
        if (section && all(1, nphi))
            return split ? 6 : 5;
        return 0;
    };
    std::fprintf(f, "Version  {2}\nNode  {%d}\n", layer * (NZ + 1));
    std::vector<std::array<double, 3>> at(static_cast<std::size_t>(layer * (NZ + 1)));
    for (int k = 0; k <= NZ; ++k)
        for (int j = 0; j < nj; ++j)
            for (int i = 0; i <= NR; ++i) {
                const double phi = 2.0 * std::numbers::pi * j / nphi;
                at[static_cast<std::size_t>(node({i, j, k}))] = {rs[i] * std::cos(phi),
                                                                 rs[i] * std::sin(phi), zs[k]};
            }
    for (std::size_t id = 0; id < at.size(); ++id)
        std::fprintf(f, "%6zu  %.16e  %.16e  %.16e\n", id, at[id][0], at[id][1], at[id][2]);
    // prism_layers: the air's cell layers below and above the section.
    const auto prism_layer = [&](int k) {
        return prisms || (prism_layers && (k < off || k >= off + nz));
    };
    int count = 0;
    for (int k = 0; k < NZ; ++k)
        count += (prism_layer(k) ? 2 : 6) * NR * nphi;
    std::fprintf(f, "\nElement  {%d}\n", count);
    int e = 0;
    for (int k = 0; k < NZ; ++k)
        for (int j = 0; j < nphi; ++j)
            for (int i = 0; i < NR; ++i) {
                const bool conductor = i >= off && i < off + nr && k >= off && k < off + nz;
                const int domain = !conductor ? kAirDomain : 2 * j < nphi ? 1 : 2;
                if (prism_layer(k)) {
                    // The cell's (r, phi) rectangle in two triangles, each
                    // extruded from z_k to z_k+1; facets bottom, top, then
                    // the side opposite corner 2, 1 and 0; no edge references.
                    for (const auto& t :
                         {std::array<Corner, 3>{Corner{i, j, k}, {i + 1, j, k}, {i + 1, j + 1, k}},
                          std::array<Corner, 3>{
                              Corner{i, j, k}, {i + 1, j + 1, k}, {i, j + 1, k}}}) {
                        std::array<Corner, 6> c;
                        for (int s = 0; s < 3; ++s) {
                            c[s] = t[s];
                            c[s + 3] = t[s];
                            ++c[s + 3][2];
                            if (reversed && k % 2 == 0)
                                std::swap(c[s], c[s + 3]);
                        }
                        const int refs[5] = {side(std::array<Corner, 3>{c[0], c[1], c[2]}),
                                             side(std::array<Corner, 3>{c[3], c[4], c[5]}),
                                             side(std::array<Corner, 4>{c[0], c[1], c[3], c[4]}),
                                             side(std::array<Corner, 4>{c[0], c[2], c[3], c[5]}),
                                             side(std::array<Corner, 4>{c[1], c[2], c[4], c[5]})};
                        std::fprintf(f, "%8d PSMLIN %6d", e++, domain);
                        for (const Corner& corner : c)
                            std::fprintf(f, " %6d", node(corner));
                        for (const int ref : refs)
                            std::fprintf(f, " %6d", ref);
                        std::fprintf(f, " 0 0 0 0 0 0 0 0 0\n");
                    }
                    continue;
                }
                for (const auto& order : kAxisOrders) {
                    std::array<Corner, 4> c;
                    c[0] = {i, j, k};
                    for (int s = 0; s < 3; ++s) {
                        c[s + 1] = c[s];
                        ++c[s + 1][order[s]];
                    }
                    int face_ref[4], edge_ref[6];
                    for (int s = 0; s < 4; ++s)
                        face_ref[s] = side(std::array<Corner, 3>{
                            c[kFaceNodes[s][0]], c[kFaceNodes[s][1]], c[kFaceNodes[s][2]]});
                    for (int s = 0; s < 6; ++s)
                        edge_ref[s] =
                            side(std::array<Corner, 2>{c[kEdgeNodes[s][0]], c[kEdgeNodes[s][1]]});
                    std::fprintf(
                        f,
                        "%8d TETLIN %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d\n",
                        e++, domain, node(c[0]), node(c[1]), node(c[2]), node(c[3]), face_ref[0],
                        face_ref[1], face_ref[2], face_ref[3], edge_ref[0], edge_ref[1],
                        edge_ref[2], edge_ref[3], edge_ref[4], edge_ref[5]);
                }
            }
    std::fclose(f);
}

} // namespace voluna_test
