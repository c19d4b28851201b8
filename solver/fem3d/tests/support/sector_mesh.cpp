// Writer of the sector meshes: nodes on the integer lattice (i, j, k),
// |i|, |j| <= n, merged across quarters through a map; a quarter turn maps
// (i, j) to (-j, i) and keeps every tetrahedron positively oriented. A face
// is on the outside when one tetrahedron alone holds it.
#include "sector_mesh.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace voluna_test {

namespace {

constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
// Row s leaves out node 3 - s. The element records list their face references in this row order,
// and their edge references in the order of kEdgeNodes.
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};

using Node = std::array<int, 3>;

// The nodes are held after the quarter turn, while the domain comes from the cube's indices before
// it.
struct Tet {
    std::array<Node, 4> v;
    int domain;
};

// Works on integers alone, so nodes on a side shared by two quarters come out identical and merge
// in the map. One turn takes (2, 1, k) to (-1, 2, k).
Node turned(Node p, int quarters)
{
    for (int q = 0; q < quarters; ++q)
        p = {-p[1], p[0], p[2]};
    return p;
}

// Reference of an outer face from its nodes.
int outer_reference(const std::array<Node, 3>& f)
{
    // Meant for faces that one tetrahedron holds, since any face off the cut planes gets 1, even
    // an inner one. One quarter shows sides 7 and 8, two show 7 and 9, and four show none, because
    // there the planes lie between neighbours.
    const auto all = [&](auto pred) { return std::all_of(f.begin(), f.end(), pred); };
    if (all([](const Node& p) { return p[1] == 0 && p[0] >= 0; }))
        return 7;
    if (all([](const Node& p) { return p[0] == 0 && p[1] >= 0; }))
        return 8;
    if (all([](const Node& p) { return p[1] == 0 && p[0] <= 0; }))
        return 9;
    if (all([](const Node& p) { return p[0] == 0 && p[1] <= 0; }))
        return 10;
    return 1;
}

std::array<Node, 3> sorted_face(std::array<Node, 3> f)
{
    // Two neighbours list their common face in different node orders; sorting gives both the same
    // map key.
    std::sort(f.begin(), f.end());
    return f;
}

} // namespace

void write_sector_prbmsh(const std::string& path, int n, int nz, double a, double h, int quarters,
                         const std::function<int(int, int, int)>& domain_of)
{
    std::vector<Tet> tets;
    for (int q = 0; q < quarters; ++q)
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // Without this column no node lies on the axis, so two cut sides never share
                    // an edge. It also means n must be at least 2: n = 2 leaves 3 cubes, or 18
                    // tetrahedra, per layer and quarter.
                    if (i == 0 && j == 0)
                        continue;
                    for (const auto& order : kAxisOrders) {
                        Tet t;
                        t.domain = domain_of(i, j, k);
                        t.v[0] = {i, j, k};
                        // Walks from the cube's low corner to its high one, one axis at a time:
                        // order {1, 0, 2} from (1, 0, 0) gives (1, 1, 0), (2, 1, 0), (2, 1, 1).
                        for (int s = 0; s < 3; ++s) {
                            t.v[s + 1] = t.v[s];
                            ++t.v[s + 1][order[s]];
                        }
                        for (Node& p : t.v)
                            p = turned(p, q);
                        tets.push_back(t);
                    }
                }
    std::map<Node, int> number;
    std::map<std::array<Node, 3>, int> face_count;
    for (const Tet& t : tets) {
        for (const Node& p : t.v)
            number.emplace(p, 0);
        for (const auto& f : kFaceNodes)
            ++face_count[sorted_face({t.v[f[0]], t.v[f[1]], t.v[f[2]]})];
    }
    // Numbers are given once all nodes are known and follow the map's sorted order, so the node
    // block below lists 0, 1, 2 and so on without gaps.
    int next = 0;
    for (auto& [p, id] : number)
        id = next++;
    // Outer edges take the reference of their outer faces, walls first.
    std::map<std::array<Node, 2>, int> edge_ref;
    for (const auto& [f, count] : face_count) {
        if (count != 1)
            continue;
        const int r = outer_reference(f);
        for (int s = 0; s < 3; ++s) {
            std::array<Node, 2> e = {f[s], f[(s + 1) % 3]};
            std::sort(e.begin(), e.end());
            int& slot = edge_ref[e];
            // A wall's 1 replaces a cut side's reference whatever order the faces come in: an edge
            // between side 7 and the top ends up as 1.
            if (slot == 0 || r == 1)
                slot = r;
        }
    }
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    std::fprintf(file, "Version  {2}\nNode  {%zu}\n", number.size());
    for (const auto& [p, id] : number)
        std::fprintf(file, "%6d  %.16e  %.16e  %.16e\n", id, a * p[0] / n, a * p[1] / n,
                     h * p[2] / nz);
    std::fprintf(file, "\nElement  {%zu}\n", tets.size());
    long e = 0;
    for (const Tet& t : tets) {
        int face_ref[4], edges[6];
        for (int s = 0; s < 4; ++s) {
            const std::array<Node, 3> f = {t.v[kFaceNodes[s][0]], t.v[kFaceNodes[s][1]],
                                           t.v[kFaceNodes[s][2]]};
            face_ref[s] = face_count[sorted_face(f)] == 1 ? outer_reference(f) : 0;
        }
        for (int s = 0; s < 6; ++s) {
            std::array<Node, 2> d = {t.v[kEdgeNodes[s][0]], t.v[kEdgeNodes[s][1]]};
            std::sort(d.begin(), d.end());
            // Looked up by edge rather than through this tetrahedron's faces, so one that touches
            // the outside along an edge only still writes that edge's reference.
            const auto it = edge_ref.find(d);
            edges[s] = it == edge_ref.end() ? 0 : it->second;
        }
        std::fprintf(file,
                     "%8ld TETLIN %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d\n",
                     e++, t.domain, number[t.v[0]], number[t.v[1]], number[t.v[2]], number[t.v[3]],
                     face_ref[0], face_ref[1], face_ref[2], face_ref[3], edges[0], edges[1],
                     edges[2], edges[3], edges[4], edges[5]);
    }
    std::fclose(file);
}

} // namespace voluna_test
