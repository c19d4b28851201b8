// Writers of the box meshes: nodes numbered (i, j, k) -> i + (n + 1)(j +
// (n + 1) k); the six tetrahedra of a cube follow the six orders in which
// the path from its low to its high corner can step along x, y and z.
#include "box_mesh.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

namespace voluna_test {

namespace {

// Row t lists the axes in the order tetrahedron t steps along them. All six share the cube's
// low-to-high diagonal and split each face along its rising diagonal, so neighbouring cubes match
// on their common face.
constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

// Closes the file on every way out of a writer, including an exception from a domain function. If
// opening fails, the constructor throws and the destructor does not run, so fclose gets no null
// pointer.
struct File {
    FILE* f;
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "w"))
    {
        if (!f)
            throw std::runtime_error("cannot write " + path);
    }
    ~File() { std::fclose(f); }
};

using Corner = std::array<int, 3>;

using Cells = std::array<int, 3>;

// Numbers start at 0 and x runs fastest. With cells {2, 3, 4}, corner (1, 2, 3) gives 1 + 3 * (2 +
// 4 * 3) = 43, and the far corner gives 59, the last of 60 nodes.
int node_number(const Corner& c, const Cells& n)
{
    return c[0] + (n[0] + 1) * (c[1] + (n[1] + 1) * c[2]);
}

int node_number(const Corner& c, int n)
{
    return node_number(c, Cells{n, n, n});
}

// The four corners of tetrahedron t of cube (i, j, k).
std::array<Corner, 4> tetra_corners(int i, int j, int k, int t)
{
    std::array<Corner, 4> c;
    c[0] = {i, j, k};
    // Each corner is the previous one moved by one step. For t = 3 in cube (0, 0, 0) the path is
    // (0,0,0), (0,1,0), (0,1,1), (1,1,1). Three of the six orders are odd permutations, so half of
    // the tetrahedra have the opposite orientation.
    for (int s = 0; s < 3; ++s) {
        c[s + 1] = c[s];
        ++c[s + 1][kAxisOrders[t][s]];
    }
    return c;
}

// The side reference shared by the given corners, or 0.
template <std::size_t N> int side_of(const std::array<Corner, N>& c, const Cells& n)
{
    // References 1 and 2 are the low and high x sides, 3 and 4 those of y, 5 and 6 those of z. The
    // first match wins, so an edge lying on both x = 0 and y = 0 gets 1.
    for (int axis = 0; axis < 3; ++axis)
        for (int end = 0; end < 2; ++end) {
            bool all = true;
            for (const Corner& p : c)
                all = all && p[axis] == end * n[axis];
            if (all)
                return 2 * axis + end + 1;
        }
    return 0;
}

template <std::size_t N> int side_of(const std::array<Corner, N>& c, int n)
{
    return side_of(c, Cells{n, n, n});
}

// Only an odd n has a middle cube, such as (1, 1, 1) for n = 3. The bound n >= 3 keeps a
// single-cube box from losing its only cube.
bool is_middle_cube(int i, int j, int k, int n)
{
    return n >= 3 && n % 2 == 1 && i == n / 2 && j == n / 2 && k == n / 2;
}

// Face slot s (1..4) lies opposite node 5 - s; edges in the order 12, 13,
// 23, 14, 24, 34.
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};

} // namespace

BoxCounts box_counts(int n)
{
    const long m = n, v = (m + 1) * (m + 1) * (m + 1);
    // The terms count edges along the axes, face diagonals and body diagonals. The face total
    // below follows from Euler's relation v - e + f - t = 1 for a solid block. For n = 1 this
    // gives 8 nodes, 19 edges, 18 faces and 6 tetrahedra, with 12 faces outside.
    const long e = 3 * m * (m + 1) * (m + 1) + 3 * m * m * (m + 1) + m * m * m;
    const long t = 6 * m * m * m;
    return {v, e, 1 - v + e + t, t, 12 * m * m};
}

// The cavity is made by giving the middle cube domain 0, which drops its elements but keeps the
// node list complete. For even n or n = 1 the flag changes nothing.
void write_box_prbmsh(const std::string& path, int n, double length, bool cavity)
{
    write_box_domains_prbmsh(path, n, length, [&](int i, int j, int k) {
        return cavity && is_middle_cube(i, j, k, n) ? 0 : 1;
    });
}

namespace {

// The block of n[0] x n[1] x n[2] cubes over size[0] x size[1] x size[2].
void write_block_prbmsh(const std::string& path, const Cells& n, const std::array<double, 3>& size,
                        const std::function<int(int, int, int)>& domain_of)
{
    File file(path);
    std::fprintf(file.f, "Version  {2}\nNode  {%d}\n", (n[0] + 1) * (n[1] + 1) * (n[2] + 1));
    // The loops run in the order of node_number, so the nodes come out in ascending order.
    for (int k = 0; k <= n[2]; ++k)
        for (int j = 0; j <= n[1]; ++j)
            for (int i = 0; i <= n[0]; ++i)
                std::fprintf(file.f, "%6d  %.16e  %.16e  %.16e\n", node_number({i, j, k}, n),
                             size[0] * i / n[0], size[1] * j / n[1], size[2] * k / n[2]);
    // The element total precedes the elements, so the cubes are counted in a pass of their own.
    // domain_of is called again below and must give the same answers.
    long kept = 0;
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i)
                kept += domain_of(i, j, k) > 0 ? 1 : 0;
    std::fprintf(file.f, "\nElement  {%ld}\n", 6L * kept);
    long e = 0;
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i) {
                const int domain = domain_of(i, j, k);
                if (domain <= 0)
                    continue;
                for (int t = 0; t < 6; ++t) {
                    const auto c = tetra_corners(i, j, k, t);
                    int face_ref[4], edge_ref[6];
                    // References depend on the outer sides of the block alone, so the walls around
                    // a left-out inner cube get 0.
                    for (int s = 0; s < 4; ++s)
                        face_ref[s] =
                            side_of(std::array<Corner, 3>{c[kFaceNodes[s][0]], c[kFaceNodes[s][1]],
                                                          c[kFaceNodes[s][2]]},
                                    n);
                    // Edges are tested on their own, because a tetrahedron can touch a side along
                    // an edge without having a face there.
                    for (int s = 0; s < 6; ++s)
                        edge_ref[s] = side_of(
                            std::array<Corner, 2>{c[kEdgeNodes[s][0]], c[kEdgeNodes[s][1]]}, n);
                    std::fprintf(
                        file.f,
                        "%8ld TETLIN %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d\n",
                        e++, domain, node_number(c[0], n), node_number(c[1], n),
                        node_number(c[2], n), node_number(c[3], n), face_ref[0], face_ref[1],
                        face_ref[2], face_ref[3], edge_ref[0], edge_ref[1], edge_ref[2],
                        edge_ref[3], edge_ref[4], edge_ref[5]);
                }
            }
}

} // namespace

// domain_of receives cube indices from 0 to n - 1, and a result of 0 or less leaves the cube out.
void write_box_domains_prbmsh(const std::string& path, int n, double length,
                              const std::function<int(int, int, int)>& domain_of)
{
    write_block_prbmsh(path, {n, n, n}, {length, length, length}, domain_of);
}

void write_bar_prbmsh(const std::string& path, int nx, int ny, int nz, double lx, double ly,
                      double lz)
{
    write_block_prbmsh(path, {nx, ny, nz}, {lx, ly, lz}, [](int, int, int) { return 1; });
}

void write_bar_domains_prbmsh(const std::string& path, int nx, int ny, int nz, double lx, double ly,
                              double lz, const std::function<int(int, int, int)>& domain_of)
{
    write_block_prbmsh(path, {nx, ny, nz}, {lx, ly, lz}, domain_of);
}

// Writes a universal file: -1 lines enclose each dataset, 2411 for the nodes and 2412 for the
// elements. Labels start at 1 here, hence the + 1 on every node number.
void write_box_unv(const std::string& path, int n, double length)
{
    File file(path);
    std::fprintf(file.f, "    -1\n  2411\n");
    for (int k = 0; k <= n; ++k)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                std::fprintf(file.f, "%10d         1         1        11\n",
                             node_number({i, j, k}, n) + 1);
                std::fprintf(file.f, "%25.16E%25.16E%25.16E\n", length * i / n, length * j / n,
                             length * k / n);
            }
    std::fprintf(file.f, "    -1\n    -1\n  2412\n");
    int label = 1;
    // The side triangles are gathered first so that they come before the tetrahedra, with one
    // label counter running through both. Each outer face belongs to a single tetrahedron and is
    // therefore listed once. For n = 2 the triangles take labels 1 to 48 and the tetrahedra 49 to
    // 96.
    std::vector<std::array<int, 4>> shells;
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int t = 0; t < 6; ++t) {
                    const auto c = tetra_corners(i, j, k, t);
                    for (const auto& face : kFaceNodes) {
                        const int ref =
                            side_of(std::array<Corner, 3>{c[face[0]], c[face[1]], c[face[2]]}, n);
                        if (ref > 0)
                            shells.push_back({ref, node_number(c[face[0]], n) + 1,
                                              node_number(c[face[1]], n) + 1,
                                              node_number(c[face[2]], n) + 1});
                    }
                }
    for (const auto& s : shells) {
        std::fprintf(file.f, "%10d        91%10d         1         7         3\n", label++, s[0]);
        std::fprintf(file.f, "%10d%10d%10d\n", s[1], s[2], s[3]);
    }
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int t = 0; t < 6; ++t) {
                    const auto c = tetra_corners(i, j, k, t);
                    std::fprintf(file.f, "%10d       111         2         1         7         4\n",
                                 label++);
                    std::fprintf(file.f, "%10d%10d%10d%10d\n", node_number(c[0], n) + 1,
                                 node_number(c[1], n) + 1, node_number(c[2], n) + 1,
                                 node_number(c[3], n) + 1);
                }
    std::fprintf(file.f, "    -1\n");
}

std::string solid_box_prbmsh_text(int kind, int n, double length)
{
    return solid_layers_prbmsh_text(
        kind, n, length, [](int, int, int) { return 1; }, false);
}

// Kind 2 gives bricks, and kind 3 tetrahedra in the layers below n / 2 with prisms above; other
// values give prisms throughout. For n = 5, kind 3 has two tetrahedral layers and three prism
// layers. Unlike in the file writers, a domain of 0 does not leave a cube out.
std::string solid_layers_prbmsh_text(int kind, int n, double length,
                                     const std::function<int(int, int, int)>& domain_of,
                                     bool z_sides)
{
    const int m = n + 1;
    const double h = length / n;
    // Odd layers number their nodes backwards.
    auto id = [&](int i, int j, int k) {
        // For n = 2 layer 0 holds ids 0 to 8, while in layer 1 corner (0, 0) has id 17 and corner
        // (2, 2) id 9.
        const int in_layer = i + m * j;
        return m * m * k + (k % 2 == 0 ? in_layer : m * m - 1 - in_layer);
    };
    // The loops do not meet the ids in order on odd layers, so each line is stored under its id
    // and the text joined afterwards.
    std::vector<std::string> nodes(m * m * m);
    char line[160];
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g\n", id(i, j, k), i * h,
                              j * h, k * h);
                nodes[id(i, j, k)] = line;
            }
    std::string text = "Node {" + std::to_string(m * m * m) + "}\n";
    for (const std::string& node : nodes)
        text += node;
    std::string elements;
    int count = 0;
    // The facet references of an element of layer k: its bottom (slot
    // bottom) 5 on z = 0 and its top (slot top) 6 on z = length when
    // z_sides; -1 for none.
    auto add = [&](const char* type, int domain, const std::vector<int>& v, int n_facets, int k,
                   int bottom, int top) {
        elements += " " + std::to_string(count++) + " " + type + " " + std::to_string(domain);
        for (int p : v)
            elements += " " + std::to_string(p);
        for (int f = 0; f < n_facets; ++f) {
            // A slot of -1 matches no facet. With n = 1 the same element can carry both 5 and 6,
            // in different slots.
            const bool low = z_sides && f == bottom && k == 0,
                       high = z_sides && f == top && k == n - 1;
            elements += low ? " 5" : high ? " 6" : " 0";
        }
        elements += "\n";
    };
    // A prism over the triangle of the given (i, j) corners of layer k,
    // its bottom listed in ascending id order with the top nodes above.
    auto prism = [&](int k, int domain, std::array<std::array<int, 2>, 3> corners) {
        // On odd layers the ids fall as the position rises, so sorting reverses the corners there.
        // The top nodes keep the corner order of the bottom and are not sorted: for n = 2, bottom
        // 0, 1, 4 has 17, 16, 13 above it.
        std::sort(corners.begin(), corners.end(), [&](const auto& a, const auto& b) {
            return id(a[0], a[1], k) < id(b[0], b[1], k);
        });
        std::vector<int> v;
        for (int level = 0; level < 2; ++level)
            for (const auto& c : corners)
                v.push_back(id(c[0], c[1], k + level));
        add("PSMLIN", domain, v, 5, k, 0, 1);
    };
    // The six tetrahedra of cube (i, j, k): a face on the cube's bottom is
    // slot 0 (corners 0, 1, 2), one on its top slot 3 (corners 1, 2, 3).
    auto tetrahedra = [&](int i, int j, int k, int domain) {
        for (int t = 0; t < 6; ++t) {
            const auto c = tetra_corners(i, j, k, t);
            std::vector<int> v;
            for (const Corner& p : c)
                v.push_back(id(p[0], p[1], p[2]));
            // If corner 2 is still at height k, z is stepped last and the first three corners lie
            // on the bottom. If corner 1 is already at k + 1, z is stepped first and the last
            // three lie on top. The orders with z in the middle have neither face.
            add("TETLIN", domain, v, 4, k, c[2][2] == k ? 0 : -1, c[1][2] == k + 1 ? 3 : -1);
        }
    };
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int domain = domain_of(i, j, k);
                if (kind == 2) {
                    // The bottom ring is followed by the top ring in the same turn, so each node's
                    // upper partner comes four places later.
                    add("HEXLIN", domain,
                        {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                         id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                         id(i, j + 1, k + 1)},
                        6, k, 4, 5);
                    continue;
                }
                if (kind == 3 && k < n / 2) {
                    tetrahedra(i, j, k, domain);
                    continue;
                }
                // Both prisms share the diagonal from (i, j) to (i + 1, j + 1). The tetrahedra
                // split their horizontal faces along it too, so the layers of kind 3 fit together.
                prism(k, domain, {{{i, j}, {i + 1, j}, {i + 1, j + 1}}});
                prism(k, domain, {{{i, j}, {i + 1, j + 1}, {i, j + 1}}});
            }
    // The element header is put in last, since count is known only after all cubes are done.
    return text + "Element {" + std::to_string(count) + "}\n" + elements;
}

} // namespace voluna_test
