// Reference integrals of the prism (unit triangle times -1/2 <= z <= 1/2):
// nodal functions mu_i (1/2 -+ z), edge functions (1/2 -+ z) w_ab on the
// triangles and (0, 0, mu_a) on the vertical edges, and the five face
// functions.
#include "fem3d_Prism_Basis.h"

#include "detail/reference_polynomial.h"

#include <cstring>

namespace {

using voluna::detail::Poly;
using voluna::detail::Reference;
using voluna::detail::Vec;
namespace vd = voluna::detail;

constexpr Reference kRefPrismBasis = Reference::prism;
// Local edge order, used for both triangles; the side face functions below follow it too.
constexpr int kTriangleEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};

struct PrismSets {
    std::vector<Vec> grad; // grad N_i
    std::vector<Vec> e;    // edge functions
    std::vector<Vec> curl; // their curls
    std::vector<Vec> f;    // face functions
};

// Builds the polynomial sets on the first call and keeps them for later ones. Position in a vector
// is the local number, so the push order below is the row order of the integral blocks.
const PrismSets& prism_sets()
{
    static const PrismSets p = [] {
        PrismSets r;
        const Poly mu[3] = {Poly(1.0) - Poly::x() - Poly::y(), Poly::x(), Poly::y()};
        const Poly bottom = Poly(0.5) - Poly::z(), top = Poly(0.5) + Poly::z();
        // Bottom nodes become 0 to 2 and top nodes 3 to 5.
        for (const Poly& level : {bottom, top})
            for (const Poly& m : mu)
                r.grad.push_back(vd::gradient(m * level));
        for (const Poly& level : {bottom, top})
            for (const auto& ab : kTriangleEdges) {
                const Vec ga = vd::gradient(mu[ab[0]]), gb = vd::gradient(mu[ab[1]]);
                // For edge 0-1 the bracket is (1 - y, x, 0), so its line integral along y = 0 is
                // 1. Swapping a and b would flip the sign.
                r.e.push_back(level * (mu[ab[0]] * gb - mu[ab[1]] * ga));
            }
        // Vertical edges take numbers 6 to 8, after the three bottom and three top edges.
        for (const Poly& m : mu)
            r.e.push_back(Vec{Poly(), Poly(), m});
        for (const Vec& v : r.e)
            r.curl.push_back(vd::curl(v));
        const Poly x = Poly::x(), y = Poly::y(), z = Poly::z();
        // Bottom, top, then the sides over edges 0-1, 0-2 and 1-2. Each has unit flux through its
        // own face and none through the others: the bottom one is 2 at z = -1/2 over area 1/2. The
        // signs set the direction: both z functions point along +z.
        r.f = {Vec{Poly(), Poly(), Poly(1.0) - Poly(2.0) * z},
               Vec{Poly(), Poly(), Poly(1.0) + Poly(2.0) * z},
               Vec{Poly(-1.0) * x, Poly(1.0) - y, Poly()}, Vec{x - Poly(1.0), y, Poly()},
               Vec{Poly(-1.0) * x, Poly(-1.0) * y, Poly()}};
        return r;
    }();
    return p;
}

} // namespace

fem3d_Prism_Basis::fem3d_Prism_Basis()
{
    // Blocks that are never requested read as zero. Clearing by bytes requires plain data members.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void fem3d_Prism_Basis::set_integration(int kind)
{
    const PrismSets& p = prism_sets();
    if (kind == 0 || kind == 2) {
        vd::fill_full(p.grad, p.grad, 3, kRefPrismBasis, &grad_grad[0][0][0][0]);
        vd::fill_full(p.grad, p.e, 3, kRefPrismBasis, &grad_edge[0][0][0][0]);
        vd::fill_full(p.e, p.e, 3, kRefPrismBasis, &edge_edge[0][0][0][0]);
    }
    if (kind == 1 || kind == 2) {
        vd::fill_full(p.curl, p.curl, 3, kRefPrismBasis, &curl_curl[0][0][0][0]);
        vd::fill_full(p.curl, p.f, 3, kRefPrismBasis, &curl_face[0][0][0][0]);
        vd::fill_full(p.f, p.f, 3, kRefPrismBasis, &face_face[0][0][0][0]);
        vd::fill_int(p.e, 3, kRefPrismBasis, &edge_int[0][0]);
        vd::fill_dot(p.f, p.e, 3, kRefPrismBasis, &face_edge[0][0]);
        vd::fill_dot(p.curl, p.e, 3, kRefPrismBasis, &curl_edge[0][0]);
    }
}
