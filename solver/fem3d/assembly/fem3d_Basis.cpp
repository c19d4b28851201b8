// Reference integrals of the tetrahedron. The function sets are built from
// the barycentric coordinates (lambda_1 = 1 - x - y - z, lambda_2..4 = x, y,
// z) and every block is the exact integral of their products.
#include "fem3d_Basis.h"

#include "detail/reference_polynomial.h"

#include <cstring>

namespace {

using voluna::detail::Poly;
using voluna::detail::Reference;
using voluna::detail::Vec;
namespace vd = voluna::detail;

constexpr Reference kRef = Reference::tetrahedron;
// Corner pairs run from the lower to the higher index, which fixes the direction of each edge
// function; this order is also the edge index of every block.
constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
// Facet corners in ascending order; the position in this table numbers the face functions, and
// facet k owns the divergence-free fields 2k and 2k + 1.
constexpr int kFacets[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};

// The blocks a fill may select.
enum Block : unsigned {
    kGrad2Grad2 = 1u << 0,
    kGrad2Int = 1u << 1,
    kGradEdge = 1u << 2,
    kGrad2Edge = 1u << 3,
    kFacetFactors = 1u << 4,
    kNodeInt = 1u << 5,
    kNode2Int = 1u << 6,
    kEdgeEdge = 1u << 7,
    kNodeNode = 1u << 8,
    kFaceInt = 1u << 9,
    kFaceFace = 1u << 10,
    kCurl2Int = 1u << 11,
    kCurl2Curl2 = 1u << 12,
    kCurl2Face = 1u << 13,
    kCurlEdge = 1u << 14,
    kCurl2Edge = 1u << 15,
    kFaceEdge = 1u << 16,
    kFaceGrad = 1u << 17,
    kFaceGrad2 = 1u << 18,
    kEdgeInt = 1u << 19,
};

constexpr unsigned kPrimalSet = kGrad2Grad2 | kGrad2Int | kGradEdge | kGrad2Edge | kFacetFactors |
                                kNodeInt | kNode2Int | kEdgeEdge | kNodeNode | kFaceFace |
                                kFaceGrad | kFaceGrad2 | kEdgeInt;
constexpr unsigned kDualSet = kNodeInt | kFaceInt | kFaceFace | kCurl2Int | kCurl2Curl2 |
                              kCurl2Face | kGradEdge | kCurlEdge | kCurl2Edge | kFaceEdge |
                              kFaceGrad | kFaceGrad2 | kEdgeInt | kGrad2Int | kEdgeEdge;
// Not the union of the two sets above: it leaves out the facet factors, the integrals of N and Q
// and the nodal products.
constexpr unsigned kCombinedSet = kGrad2Grad2 | kGrad2Int | kGradEdge | kGrad2Edge | kEdgeEdge |
                                  kFaceInt | kFaceFace | kCurl2Int | kCurl2Curl2 | kCurl2Face |
                                  kCurlEdge | kCurl2Edge | kFaceEdge | kFaceGrad | kFaceGrad2 |
                                  kEdgeInt;

struct TetraSets {
    std::vector<Poly> n;   // N_i = lambda_i
    std::vector<Vec> grad; // grad N_i
    std::vector<Vec> w;    // edge functions
    std::vector<Vec> c;    // their curls
    std::vector<Poly> q;   // lambda_a lambda_b
    std::vector<Vec> s;    // grad Q
    std::vector<Vec> f;    // face functions
    std::vector<Vec> d;    // divergence-free fields, two per facet
};

const TetraSets& sets()
{
    // Built on the first call and shared by all later ones; the initialisation of a local static
    // is thread-safe and the result is only read.
    static const TetraSets t = [] {
        TetraSets r;
        r.n = {Poly(1.0) - Poly::x() - Poly::y() - Poly::z(), Poly::x(), Poly::y(), Poly::z()};
        for (const Poly& p : r.n)
            r.grad.push_back(vd::gradient(p));
        for (const auto& e : kEdges) {
            const Poly &la = r.n[e[0]], &lb = r.n[e[1]];
            const Vec &ga = r.grad[e[0]], &gb = r.grad[e[1]];
            // Edge 3 joins corners 1 and 2, so w = x grad y - y grad x = (-y, x, 0), and the curl
            // below is 2 grad x cross grad y = (0, 0, 2).
            r.w.push_back(la * gb - lb * ga);
            r.c.push_back(Poly(2.0) * vd::cross(ga, gb));
            r.q.push_back(la * lb);
            // The product rule applied to la lb; only the sign between the terms differs from the
            // edge function, so swapping a and b leaves it unchanged.
            r.s.push_back(la * gb + lb * ga);
        }
        for (const auto& f : kFacets) {
            const Poly &la = r.n[f[0]], &lb = r.n[f[1]], &lc = r.n[f[2]];
            const Vec bc = vd::cross(r.grad[f[1]], r.grad[f[2]]);
            const Vec ca = vd::cross(r.grad[f[2]], r.grad[f[0]]);
            const Vec ab = vd::cross(r.grad[f[0]], r.grad[f[1]]);
            // The cyclic order bc, ca, ab gives the three terms the same orientation; swapping two
            // corners of a facet would reverse the function.
            r.f.push_back(Poly(2.0) * (la * bc + lb * ca + lc * ab));
            // Each of the three terms has the same divergence D = grad a . (grad b cross grad c),
            // so the weights must add to zero: 1 - 2 + 1 here and 1 + 1 - 2 below. A third field
            // with weights (-2, 1, 1) would be minus the sum of these two, so a facet yields only
            // two.
            r.d.push_back(la * bc - Poly(2.0) * lb * ca + lc * ab);
            r.d.push_back(la * bc + lb * ca - Poly(2.0) * lc * ab);
        }
        return r;
    }();
    return t;
}

} // namespace

fem3d_Basis::fem3d_Basis()
{
    // Blocks that are never selected thus read as zero. Clearing raw bytes requires the class to
    // stay plain data, without virtual functions or members that own memory.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void fem3d_Basis::set_integration(int kind)
{
    // Kind 2 joins the sets of 0 and 1, which together cover every block, and 3 and 4 are treated
    // alike. Any other kind selects nothing. Blocks outside the selection keep their present
    // contents, so successive calls add up.
    unsigned blocks = 0;
    if (kind == 0 || kind == 2)
        blocks |= kPrimalSet;
    if (kind == 1 || kind == 2)
        blocks |= kDualSet;
    if (kind == 3 || kind == 4)
        blocks |= kCombinedSet;
    const TetraSets& t = sets();
    // The fill gets only the address of the first number, so the extents of the member array must
    // agree with the sizes of the function sets, here six by six.
    if (blocks & kGrad2Grad2)
        vd::fill_full(t.s, t.s, 3, kRef, &grad2_grad2[0][0][0][0]);
    if (blocks & kGrad2Int)
        vd::fill_int(t.s, 3, kRef, &grad2_int[0][0]);
    if (blocks & kGradEdge)
        vd::fill_full(t.grad, t.w, 3, kRef, &grad_edge[0][0][0][0]);
    if (blocks & kGrad2Edge)
        vd::fill_full(t.s, t.w, 3, kRef, &grad2_edge[0][0][0][0]);
    if (blocks & kFacetFactors)
        for (int k = 0; k < 3; ++k) {
            facet_node_factor[k] = 1.0 / 3.0;  // facet mean of one nodal function
            // Over a triangle of area A the integral of la lb is A / 12, hence the mean 1 / 12.
            facet_pair_factor[k] = 1.0 / 12.0; // of the product of two different ones
        }
    // Each entry is 1 / 24, a quarter of the reference volume 1 / 6.
    if (blocks & kNodeInt)
        vd::fill_scalar_int(t.n, kRef, node_int);
    // Each entry is 1 / 120, the integral of a product of two different barycentric coordinates.
    if (blocks & kNode2Int)
        vd::fill_scalar_int(t.q, kRef, node2_int);
    if (blocks & kEdgeEdge)
        vd::fill_full(t.w, t.w, 3, kRef, &edge_edge[0][0][0][0]);
    // The diagonal comes to 1 / 60 and the other entries to 1 / 120.
    if (blocks & kNodeNode)
        vd::fill_scalar(t.n, t.n, kRef, &node_node[0][0]);
    if (blocks & kFaceInt)
        vd::fill_int(t.f, 3, kRef, &face_int[0][0]);
    if (blocks & kFaceFace)
        vd::fill_full(t.f, t.f, 3, kRef, &face_face[0][0][0][0]);
    if (blocks & kCurl2Int)
        vd::fill_int(t.d, 3, kRef, &curl2_int[0][0]);
    if (blocks & kCurl2Curl2)
        vd::fill_full(t.d, t.d, 3, kRef, &curl2_curl2[0][0][0][0]);
    if (blocks & kCurl2Face) {
        // The extents follow the eight fields of t.d and the four of t.f. Copying row by row puts
        // each row at the start of its own row in curl2_face, which one contiguous fill would miss
        // if those rows are wider.
        double part[8][4][3][3];
        vd::fill_full(t.d, t.f, 3, kRef, &part[0][0][0][0]);
        for (int i = 0; i < 8; ++i)
            std::memcpy(curl2_face[i], part[i], sizeof part[i]); // columns 0 to 3 only
    }
    // One number per pair is enough from here to face_grad2: a flux-type field maps with J / det J
    // and a gradient-type field with J^-T, so J cancels in their dot product. The three by three
    // blocks pair fields for which it does not.
    if (blocks & kCurlEdge)
        vd::fill_dot(t.c, t.w, 3, kRef, &curl_edge[0][0]);
    if (blocks & kCurl2Edge)
        vd::fill_dot(t.d, t.w, 3, kRef, &curl2_edge[0][0]);
    if (blocks & kFaceEdge)
        vd::fill_dot(t.f, t.w, 3, kRef, &face_edge[0][0]);
    if (blocks & kFaceGrad)
        vd::fill_dot(t.f, t.grad, 3, kRef, &face_grad[0][0]);
    if (blocks & kFaceGrad2)
        vd::fill_dot(t.f, t.s, 3, kRef, &face_grad2[0][0]);
    if (blocks & kEdgeInt)
        vd::fill_int(t.w, 3, kRef, &edge_int[0][0]);
}
