// Writer of the cylinder meshes: axis nodes first (one per z level), then
// the nodes (i >= 1, j, k) numbered (k (n_r) + i - 1) n_phi + j after them.
// A wedge (O, A, B | O', A', B') splits into (O, A, B, B'), (O, A, A', B')
// and (O, O', A', B'): its faces take the diagonals of the neighbouring
// cells' rising splits, so the mesh is conforming.
#include "cylinder_mesh.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace voluna_test {

namespace {

// The orders in which a tetrahedron's node path steps along i, j and k from a cell's low corner to
// its high corner. All six paths share both ends, which is what puts the cell's diagonal in each
// tetrahedron.
constexpr int kAxisOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                   {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
// Face s leaves out node 3 - s. The face references are written in this order, so it belongs to
// the file format.
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kEdgeNodes[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}};

// In the last cell around the axis j reaches n_phi. Only Grid wraps it, so that comparisons with a
// cell's own j still see j + 1.
struct Node {
    int i, j, k; // i = 0: the axis (j unused)
};

// Holds references to the caller's arrays, which must outlive it. r and z list both ends, hence
// one cell fewer than values, while phi closes on itself and has as many cells as angles: its
// first angle is not repeated at the end.
struct Grid {
    const std::vector<double>& r;
    const std::vector<double>& phi;
    const std::vector<double>& z;
    const std::function<double(int)>& turn;
    int n_r() const { return static_cast<int>(r.size()) - 1; }
    int n_phi() const { return static_cast<int>(phi.size()); }
    int n_z() const { return static_cast<int>(z.size()) - 1; }
    // With n_z = 2, n_r = 3 and n_phi = 8 the axis takes 0 to 2, and node (2, 8, 1) wraps to j = 0
    // and gets 3 + (1 * 3 + 2 - 1) * 8 + 0 = 35.
    int id(const Node& p) const
    {
        if (p.i == 0)
            return p.k;
        return n_z() + 1 + (p.k * n_r() + p.i - 1) * n_phi() + p.j % n_phi();
    }
    std::array<double, 3> at(const Node& p) const
    {
        // The axis nodes take r[0] as well, so it must be 0 for them to lie on the axis.
        const double rr = r[p.i];
        const double a = p.i == 0 ? 0.0 : phi[p.j % n_phi()] + (turn ? turn(p.i) : 0.0);
        return {rr * std::cos(a), rr * std::sin(a), z[p.k]};
    }
};

// The triple product of the three edges from t[0], six times the volume; the writer uses its sign
// alone.
double signed_volume(const Grid& g, const std::array<Node, 4>& t)
{
    const auto a = g.at(t[0]), b = g.at(t[1]), c = g.at(t[2]), d = g.at(t[3]);
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// The outer reference shared by the nodes, or 0.
template <std::size_t N> int side_of(const Grid& g, const std::array<Node, N>& nodes)
{
    bool outer = true, bottom = true, top = true;
    for (const Node& p : nodes) {
        outer = outer && p.i == g.n_r();
        bottom = bottom && p.k == 0;
        top = top && p.k == g.n_z();
    }
    // The outer side wins where sides meet: an edge on the rim r = R, z = 0 gets 1, not 2.
    return outer ? 1 : bottom ? 2 : top ? 3 : 0;
}

// The phi side (0 at phi_j, 1 at phi_(j+1)) on which the face lies, or -1.
int phi_side(const std::array<Node, 3>& face, int j)
{
    // An axis node belongs to both sides, so the ring nodes decide. j is compared unwrapped: in
    // cell 7 of 8 a face with j = 8 is on side 1, although its nodes are numbered as j = 0.
    for (int side = 0; side < 2; ++side) {
        bool all = true;
        for (const Node& p : face)
            all = all && (p.i == 0 || p.j == j + side);
        if (all)
            return side;
    }
    return -1;
}

struct File {
    FILE* f;
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "w"))
    {
        // A throw from the constructor skips the destructor, so fclose does not see the null
        // handle.
        if (!f)
            throw std::runtime_error("cannot write " + path);
    }
    ~File() { std::fclose(f); }
};

} // namespace

void write_cylinder_prbmsh(const std::string& path, const std::vector<double>& r,
                           const std::vector<double>& phi, const std::vector<double>& z,
                           const std::function<int(int, int, int)>& domain_of,
                           const std::function<int(int, int, int, int)>& face_ref,
                           const std::function<int(int)>& ring_ref,
                           const std::function<double(int)>& ring_turn,
                           const std::function<int(int, int, int)>& end_ref)
{
    const Grid g{r, phi, z, ring_turn};
    // tets and cell run in parallel, one entry per tetrahedron. They are filled before writing
    // because the Element header needs the count: n_r = 3, n_phi = 8, n_z = 2 give 8 * 2 * (3 + 2
    // * 6) = 240.
    std::vector<std::array<Node, 4>> tets;
    std::vector<std::array<int, 4>> cell; // i, j, k, domain
    for (int k = 0; k < g.n_z(); ++k)
        for (int j = 0; j < g.n_phi(); ++j)
            for (int i = 0; i < g.n_r(); ++i) {
                const int domain = domain_of(i, j, k);
                if (i == 0) {
                    const Node O{0, 0, k}, O1{0, 0, k + 1}, A{1, j, k}, B{1, j + 1, k},
                        A1{1, j, k + 1}, B1{1, j + 1, k + 1};
                    // Both phi sides are cut from O up to the ring (O-A1, O-B1), so a wedge's side
                    // 1 matches side 0 of the next wedge.
                    for (const auto& t :
                         {std::array<Node, 4>{O, A, B, B1}, std::array<Node, 4>{O, A, A1, B1},
                          std::array<Node, 4>{O, O1, A1, B1}}) {
                        tets.push_back(t);
                        cell.push_back({i, j, k, domain});
                    }
                    continue;
                }
                for (const auto& order : kAxisOrders) {
                    std::array<Node, 4> t;
                    t[0] = {i, j, k};
                    // Each step copies the last node and raises one index. Order {1, 2, 0} from
                    // (2, 3, 0) gives (2, 4, 0), (2, 4, 1) and (3, 4, 1).
                    for (int s = 0; s < 3; ++s) {
                        t[s + 1] = t[s];
                        int* c = order[s] == 0   ? &t[s + 1].i
                                 : order[s] == 1 ? &t[s + 1].j
                                                 : &t[s + 1].k;
                        ++*c;
                    }
                    tets.push_back(t);
                    cell.push_back({i, j, k, domain});
                }
            }
    File file(path);
    const int n_nodes = g.n_z() + 1 + (g.n_z() + 1) * g.n_r() * g.n_phi();
    std::fprintf(file.f, "Version  {2}\nNode  {%d}\n", n_nodes);
    for (int k = 0; k <= g.n_z(); ++k) {
        const auto p = g.at({0, 0, k});
        std::fprintf(file.f, "%6d  %.16e  %.16e  %.16e\n", k, p[0], p[1], p[2]);
    }
    // The loops nest as Grid::id counts, so the rows come out in ascending node number after the
    // axis nodes.
    for (int k = 0; k <= g.n_z(); ++k)
        for (int i = 1; i <= g.n_r(); ++i)
            for (int j = 0; j < g.n_phi(); ++j) {
                const Node n{i, j, k};
                const auto p = g.at(n);
                std::fprintf(file.f, "%6d  %.16e  %.16e  %.16e\n", g.id(n), p[0], p[1], p[2]);
            }
    std::fprintf(file.f, "\nElement  {%zu}\n", tets.size());
    for (std::size_t e = 0; e < tets.size(); ++e) {
        std::array<Node, 4> t = tets[e];
        // Half of the axis orders give a negative volume. The swap must come before the faces and
        // edges are read off t, so that their references follow the written node order.
        if (signed_volume(g, t) < 0.0)
            std::swap(t[1], t[2]);
        const auto [i, j, k, domain] = cell[e];
        int fr[4], er[6];
        for (int s = 0; s < 4; ++s) {
            const std::array<Node, 3> face{t[kFaceNodes[s][0]], t[kFaceNodes[s][1]],
                                           t[kFaceNodes[s][2]]};
            fr[s] = side_of(g, face);
            // A zero from end_ref keeps the end's own 2 or 3.
            if ((fr[s] == 2 || fr[s] == 3) && end_ref)
                if (const int end = end_ref(i, j, fr[s] == 3 ? 1 : 0); end != 0)
                    fr[s] = end;
            const int side = phi_side(face, j);
            // Asked only for faces without an outer reference. An inner phi face comes up twice,
            // as side 1 of one cell and side 0 of the next, and each answer goes to that cell's
            // element alone.
            if (fr[s] == 0 && side >= 0)
                fr[s] = face_ref(i, j, k, side);
            // The three nodes share one ring; the axis, i = 0, is excluded. A reference from
            // face_ref takes precedence.
            const bool ring = face[0].i == face[1].i && face[1].i == face[2].i && face[0].i > 0;
            if (fr[s] == 0 && ring && ring_ref)
                fr[s] = ring_ref(face[0].i);
        }
        // Edges take the plain sides 1 to 3; the callbacks do not reach them.
        for (int s = 0; s < 6; ++s)
            er[s] = side_of(g, std::array<Node, 2>{t[kEdgeNodes[s][0]], t[kEdgeNodes[s][1]]});
        std::fprintf(file.f,
                     "%8zu TETLIN %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d %6d\n", e,
                     domain, g.id(t[0]), g.id(t[1]), g.id(t[2]), g.id(t[3]), fr[0], fr[1], fr[2],
                     fr[3], er[0], er[1], er[2], er[3], er[4], er[5]);
    }
}

void write_wire_prbmsh(const std::string& path, const std::vector<double>& r,
                       const std::vector<double>& phi, const std::vector<double>& z, int wire_cells,
                       int first_terminal, int second_terminal)
{
    // ring_ref and ring_turn may be empty because the writer tests them before a call. face_ref is
    // called untested, so it needs a real function returning 0.
    write_cylinder_prbmsh(
        path, r, phi, z, [&](int i, int, int) { return i < wire_cells ? 1 : 2; },
        [](int, int, int, int) { return 0; }, {}, {},
        [&](int i, int, int top) {
            return i < wire_cells ? (top ? second_terminal : first_terminal) : 0;
        });
}

} // namespace voluna_test
