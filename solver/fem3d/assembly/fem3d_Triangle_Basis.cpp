// Reference integrals of the boundary triangle (0,0), (1,0), (0,1), with
// two-component edge functions W_ab, second-order functions Q_ab = lambda_a
// lambda_b and their gradients S_ab.
#include "fem3d_Triangle_Basis.h"

#include "detail/reference_polynomial.h"

#include <cstring>

namespace {

using voluna::detail::Poly;
using voluna::detail::Reference;
using voluna::detail::Vec;
namespace vd = voluna::detail;

constexpr Reference kRefTriangleBasis = Reference::triangle;
constexpr int kEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};

struct TriangleSets {
    std::vector<Poly> n, q;
    std::vector<Vec> w, s;
};

// Shared sets, built on first use. All four follow one numbering: n by vertex, and w, q and s by
// the rows of kEdges.
const TriangleSets& triangle_sets()
{
    static const TriangleSets t = [] {
        TriangleSets r;
        r.n = {Poly(1.0) - Poly::x() - Poly::y(), Poly::x(), Poly::y()};
        for (const auto& e : kEdges) {
            // These references stay valid because n is complete before the loop and is not resized
            // in it.
            const Poly &la = r.n[e[0]], &lb = r.n[e[1]];
            const Vec ga = vd::gradient(la), gb = vd::gradient(lb);
            r.w.push_back(la * gb - lb * ga);
            r.q.push_back(la * lb);
            // The plus sign makes this the gradient of la * lb: for edge 0-1 it is (1 - 2x - y,
            // -x). Unlike w, it does not change when a and b are swapped.
            r.s.push_back(la * gb + lb * ga);
        }
        return r;
    }();
    return t;
}

} // namespace

fem3d_Triangle_Basis::fem3d_Triangle_Basis()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// An out-of-range kind leaves the object untouched. Kinds 0 to 4 all fill the vector blocks and
// single integrals; 3 and 4 add the scalar products. The 2 passed to the fills limits them to the
// x and y components, as the functions lie in the plane.
void fem3d_Triangle_Basis::set_integration(int kind)
{
    if (kind < 0 || kind > 4)
        return;
    const TriangleSets& t = triangle_sets();
    vd::fill_full(t.s, t.s, 2, kRefTriangleBasis, &grad2_grad2[0][0][0][0]);
    vd::fill_int(t.s, 2, kRefTriangleBasis, &grad2_int[0][0]);
    vd::fill_scalar_int(t.n, kRefTriangleBasis, node_int);
    vd::fill_scalar_int(t.q, kRefTriangleBasis, node2_int);
    vd::fill_int(t.w, 2, kRefTriangleBasis, &edge_int[0][0]);
    vd::fill_full(t.w, t.w, 2, kRefTriangleBasis, &edge_edge[0][0][0][0]);
    vd::fill_full(t.s, t.w, 2, kRefTriangleBasis, &grad2_edge[0][0][0][0]);
    if (kind == 3 || kind == 4) {
        vd::fill_scalar(t.n, t.n, kRefTriangleBasis, &node_node[0][0]);
        vd::fill_scalar(t.n, t.q, kRefTriangleBasis, &node_node2[0][0]);
        vd::fill_scalar(t.q, t.q, kRefTriangleBasis, &node2_node2[0][0]);
    }
}
