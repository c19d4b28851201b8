// psi grows along a breadth-first tree of the edges between held points;
// every other such edge checks that h is its difference there.
#include "held_source_field.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The cut's values on the air edges are sums of link coefficients times the
// cut's current: a difference off by more than this share of the largest
// value is a current through the piece, not rounding.
constexpr double kGradientTolerance = 1e-8;

bool held(const fem3d_Point* p)
{
    return p->dof_no[0] == -2;
}

// The edges of kept elements, each once.
std::vector<fem3d_Edge*> kept_edges(const Fem3d_Mesh& mesh)
{
    std::vector<char> seen(std::max(mesh.edges->count, 0), 0);
    std::vector<fem3d_Edge*> edges;
    for (fem3d_Element* el = mesh.elements->head; el != nullptr; el = el->next) {
        if (el->excluded)
            continue;
        for (int k = 0; k < el->n_edges; ++k) {
            fem3d_Edge* e = el->edges[k];
            char& s = seen[e->id];
            if (s == 0)
                edges.push_back(e);
            s = 1;
        }
    }
    return edges;
}

// psi on the held points, piece by piece; piece[p] = -1 off them.
struct HeldPieces {
    std::vector<int> piece;
    std::vector<double> psi;
    std::vector<char> gradient; // per piece: h is a difference of psi on it
};

// The edges between held points at each point, in compressed rows.
struct PointEdges {
    std::vector<int> start;
    std::vector<const fem3d_Edge*> edges;
};

PointEdges point_edges(const std::vector<fem3d_Edge*>& between, int n_points)
{
    PointEdges r{std::vector<int>(n_points + 1, 0),
                 std::vector<const fem3d_Edge*>(2 * between.size())};
    for (const fem3d_Edge* e : between)
        for (const fem3d_Point* p : e->p)
            ++r.start[p->id + 1];
    for (int i = 0; i < n_points; ++i)
        r.start[i + 1] += r.start[i];
    std::vector<int> at(r.start.begin(), r.start.end() - 1);
    for (const fem3d_Edge* e : between)
        for (const fem3d_Point* p : e->p)
            r.edges[at[p->id]++] = e;
    return r;
}

HeldPieces grow_pieces(const std::vector<fem3d_Edge*>& between, int n_points, const double* h)
{
    const PointEdges around = point_edges(between, n_points);
    double largest = 0.0;
    for (const fem3d_Edge* e : between)
        largest = std::max(largest, std::fabs(h[e->id]));
    const double tolerance = kGradientTolerance * largest;
    HeldPieces r{std::vector<int>(n_points, -1), std::vector<double>(n_points, 0.0), {}};
    std::vector<int> queue;
    for (const fem3d_Edge* first : between) {
        if (r.piece[first->p[0]->id] >= 0)
            continue;
        const int id = static_cast<int>(r.gradient.size());
        r.gradient.push_back(1);
        r.piece[first->p[0]->id] = id;
        queue.assign(1, first->p[0]->id);
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const int p = queue[q];
            for (int k = around.start[p]; k < around.start[p + 1]; ++k) {
                const fem3d_Edge* e = around.edges[k];
                // h runs from p[0] to p[1]: psi(p[1]) - psi(p[0]).
                const bool forward = e->p[0]->id == p;
                const int o = forward ? e->p[1]->id : e->p[0]->id;
                const double psi_o = r.psi[p] + (forward ? h[e->id] : -h[e->id]);
                if (r.piece[o] < 0) {
                    r.piece[o] = id;
                    r.psi[o] = psi_o;
                    queue.push_back(o);
                } else if (std::fabs(r.psi[o] - psi_o) > tolerance) {
                    r.gradient[id] = 0;
                }
            }
        }
    }
    return r;
}

} // namespace

namespace voluna::detail {

int take_source_jump_off_held_points(Fem3d_Mesh& mesh)
{
    double* h = mesh.edges ? mesh.edges->source : nullptr;
    if (h == nullptr || mesh.points == nullptr || mesh.elements == nullptr)
        return 0;
    const std::vector<fem3d_Edge*> edges = kept_edges(mesh);
    std::vector<fem3d_Edge*> between;
    bool jump = false;
    for (fem3d_Edge* e : edges)
        if (held(e->p[0]) && held(e->p[1])) {
            between.push_back(e);
            jump = jump || h[e->id] != 0.0;
        }
    if (!jump)
        return 0;
    int n_points = 0;
    for (const fem3d_Point* p = mesh.points->head; p != nullptr; p = p->next)
        n_points = std::max(n_points, p->id + 1);
    const HeldPieces pieces = grow_pieces(between, n_points, h);
    // psi~ of a point: psi on a piece where h is a gradient, else 0.
    const auto psi = [&](const fem3d_Point* p) {
        const int k = pieces.piece[p->id];
        return k >= 0 && pieces.gradient[k] ? pieces.psi[p->id] : 0.0;
    };
    std::vector<char> changed(pieces.gradient.size(), 0);
    for (fem3d_Edge* e : edges) {
        const double d = psi(e->p[1]) - psi(e->p[0]);
        if (d == 0.0)
            continue;
        h[e->id] -= d;
        for (const fem3d_Point* p : e->p)
            if (pieces.piece[p->id] >= 0)
                changed[pieces.piece[p->id]] = 1;
    }
    return static_cast<int>(std::count(changed.begin(), changed.end(), 1));
}

} // namespace voluna::detail
