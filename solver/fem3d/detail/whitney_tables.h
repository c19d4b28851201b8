// The lowest-order Whitney functions of the reference tetrahedron V0 =
// (0,0,0), V1 = (1,0,0), V2 = (0,1,0), V3 = (0,0,1): the gradients of the
// barycentric functions, the edge functions w = li grad lj - lj grad li and
// their curls 2 grad li x grad lj, and the facet functions
// 2 (li grad lj x grad ll + lj grad ll x grad li + ll grad li x grad lj).
// Every table is evaluated at compile time from the barycentric functions,
// in the local edge and facet order of the elements. An affine function is
// stored as four 3-vectors: its constant and its xi, eta and zeta parts.
#pragma once

namespace voluna::detail {

inline constexpr int kTetraEdgeVertices[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
inline constexpr int kTetraFacetVertices[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};

// Barycentric functions as (constant, xi, eta, zeta) coefficients.
inline constexpr double kBarycentric[4][4] = {
    {1, -1, -1, -1}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
inline constexpr double kNodalGradient[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct AffineVector {
    double part[4][3]; // [0] constant, [1] xi, [2] eta, [3] zeta
};

constexpr void cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

constexpr AffineVector whitney_edge(int i, int j)
{
    AffineVector w{};
    for (int m = 0; m < 4; ++m)
        for (int c = 0; c < 3; ++c)
            w.part[m][c] = kBarycentric[i][m] * kNodalGradient[j][c] -
                           kBarycentric[j][m] * kNodalGradient[i][c];
    return w;
}

constexpr AffineVector whitney_facet(int i, int j, int l)
{
    double jl[3] = {}, li[3] = {}, ij[3] = {};
    cross3(kNodalGradient[j], kNodalGradient[l], jl);
    cross3(kNodalGradient[l], kNodalGradient[i], li);
    cross3(kNodalGradient[i], kNodalGradient[j], ij);
    AffineVector f{};
    for (int m = 0; m < 4; ++m)
        for (int c = 0; c < 3; ++c)
            f.part[m][c] = 2.0 * (kBarycentric[i][m] * jl[c] + kBarycentric[j][m] * li[c] +
                                  kBarycentric[l][m] * ij[c]);
    return f;
}

constexpr AffineVector make_edge_function(int k)
{
    return whitney_edge(kTetraEdgeVertices[k][0], kTetraEdgeVertices[k][1]);
}

constexpr AffineVector make_facet_function(int k)
{
    return whitney_facet(kTetraFacetVertices[k][0], kTetraFacetVertices[k][1],
                         kTetraFacetVertices[k][2]);
}

struct CurlTable {
    double curl[6][3];
};

constexpr CurlTable make_curls()
{
    CurlTable t{};
    for (int k = 0; k < 6; ++k) {
        double c[3] = {};
        cross3(kNodalGradient[kTetraEdgeVertices[k][0]], kNodalGradient[kTetraEdgeVertices[k][1]],
               c);
        for (int a = 0; a < 3; ++a)
            t.curl[k][a] = 2.0 * c[a];
    }
    return t;
}

inline constexpr AffineVector kEdgeFunction[6] = {make_edge_function(0), make_edge_function(1),
                                                  make_edge_function(2), make_edge_function(3),
                                                  make_edge_function(4), make_edge_function(5)};
inline constexpr AffineVector kFacetFunction[4] = {make_facet_function(0), make_facet_function(1),
                                                   make_facet_function(2), make_facet_function(3)};
inline constexpr CurlTable kEdgeCurlTable = make_curls();
inline constexpr const double (&kEdgeCurl)[6][3] = kEdgeCurlTable.curl;

// The affine vector at the local point (xi, eta, zeta).
inline void evaluate(const AffineVector& f, double xi, double eta, double zeta, double out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = f.part[0][c] + xi * f.part[1][c] + eta * f.part[2][c] + zeta * f.part[3][c];
}

static_assert(kEdgeFunction[0].part[0][0] == 1.0 && kEdgeFunction[0].part[2][0] == -1.0 &&
                  kEdgeFunction[0].part[1][1] == 1.0,
              "w0 = (1 - eta - zeta, xi, xi)");
static_assert(kEdgeCurlTable.curl[0][1] == -2.0 && kEdgeCurlTable.curl[0][2] == 2.0,
              "curl w0 = (0, -2, 2)");
static_assert(kFacetFunction[3].part[1][0] == 2.0 && kFacetFunction[0].part[0][2] == 2.0,
              "F3 = 2 (xi, eta, zeta), F0 = (-2 xi, -2 eta, 2 - 2 zeta)");

} // namespace voluna::detail
