// Reference integrals of the hexahedron, the cube [-1, 1]^3: trilinear
// nodal functions, one edge function per edge along its axis, and the six
// face functions.
#include "fem3d_Hexa_Basis.h"

#include "detail/element_tables.h"
#include "detail/reference_polynomial.h"

#include <cstring>

namespace {

using voluna::detail::Poly;
using voluna::detail::Reference;
using voluna::detail::Vec;
namespace vd = voluna::detail;

constexpr Reference kRef = Reference::hexahedron;
// Edge tables index these rows, so their order fixes which corner or edge each function, and each
// row of the filled blocks, belongs to.
constexpr int kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

// The factor 1 + sign * t along one axis: 2 at t = sign, 0 at the opposite end.
Poly linear(int axis, int sign)
{
    return Poly(1.0) + static_cast<double>(sign) * Poly::monomial(axis == 0, axis == 1, axis == 2);
}

struct HexaSets {
    std::vector<Vec> grad;
    std::vector<Vec> e;
    std::vector<Vec> curl;
    std::vector<Vec> f;
};

const HexaSets& hexa_sets()
{
    static const HexaSets h = [] {
        HexaSets r;
        // At its own corner a function is 0.125 * 2 * 2 * 2 = 1, and it vanishes at the others.
        for (const auto& v : kCorners)
            r.grad.push_back(
                vd::gradient(0.125 * (linear(0, v[0]) * linear(1, v[1]) * linear(2, v[2]))));
        // An edge along axis d at the corner coordinates of its other axes.
        for (const auto& pair : vd::kKindTables[2].edge_vertices) {
            const int* a = kCorners[pair[0]];
            const int* b = kCorners[pair[1]];
            // The axis is the first coordinate in which the ends differ. The function points along
            // +d whichever end the table lists first; on its edge it is 0.125 * 2 * 2 = 0.5, which
            // over length 2 integrates to 1.
            const int d = a[0] != b[0] ? 0 : (a[1] != b[1] ? 1 : 2);
            Poly component(0.125);
            for (int k = 0; k < 3; ++k)
                if (k != d)
                    component = component * linear(k, a[k]);
            Vec v;
            v[d] = component;
            r.e.push_back(v);
        }
        for (const Vec& v : r.e)
            r.curl.push_back(vd::curl(v));
        // Both faces of an axis get a function along the positive axis, the -1 face first. Its
        // flux is 0.25 over area 4, that is 1.
        for (int axis = 0; axis < 3; ++axis)
            for (int sign : {-1, 1}) {
                Vec v;
                v[axis] = 0.125 * linear(axis, sign);
                r.f.push_back(v);
            }
        return r;
    }();
    return h;
}

} // namespace

fem3d_Hexa_Basis::fem3d_Hexa_Basis()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

// Kind 0 fills the gradient and edge blocks, kind 1 the curl and face blocks, 2 and 3 both. Other
// values change nothing.
void fem3d_Hexa_Basis::set_integration(int kind)
{
    const HexaSets& h = hexa_sets();
    if (kind == 0 || kind == 2 || kind == 3) {
        vd::fill_full(h.grad, h.grad, 3, kRef, &grad_grad[0][0][0][0]);
        vd::fill_full(h.grad, h.e, 3, kRef, &grad_edge[0][0][0][0]);
        vd::fill_full(h.e, h.e, 3, kRef, &edge_edge[0][0][0][0]);
    }
    if (kind == 1 || kind == 2 || kind == 3) {
        vd::fill_full(h.curl, h.curl, 3, kRef, &curl_curl[0][0][0][0]);
        vd::fill_full(h.curl, h.f, 3, kRef, &curl_face[0][0][0][0]);
        vd::fill_full(h.f, h.f, 3, kRef, &face_face[0][0][0][0]);
        vd::fill_int(h.e, 3, kRef, &edge_int[0][0]);
        vd::fill_dot(h.f, h.e, 3, kRef, &face_edge[0][0]);
        vd::fill_dot(h.f, h.grad, 3, kRef, &face_grad[0][0]);
        vd::fill_dot(h.curl, h.e, 3, kRef, &curl_edge[0][0]);
    }
}
