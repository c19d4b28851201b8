// The facet integrals of the boundary-element operators on plain geometry
// (three vertices of three doubles each, mesh units): the single-layer
// integral of a flat triangle over a point of its own plane, the self term
// built from it, and the double-layer block of a pair of facets with
// constant or linear functions. Lengths are multiplied by the length scale
// s, so areas enter as area * s^2.
#pragma once

class bem_QuadratureRule;

namespace voluna::detail {

// Int over the triangle (a, b, c) of 1 / |p - y| dA_y for p in its plane,
// summed edge by edge (mesh units: an area over a length). An edge whose
// line holds p adds nothing.
double plane_inverse_distance(const double p[3], const double a[3], const double b[3],
                              const double c[3]);

// The self single-layer term of a facet with constant functions:
// s * A s^2 * sum_k w_k * (int over the facet of 1 / |P_k - y|) at the rule
// points P_k.
double self_single_layer(const double v[3][3], const bem_QuadratureRule& rule, double s);

// The double-layer block of test facet t against source facet src with
// source normal n (unit), test values p (a of them) and trial values q (b):
// L[i * b + k] += sum over the kernel ((X - Y) . n) s / |X - Y|^3 s^3 times
// the functions and both areas (s^2 each). Constant test functions (a = 1)
// take the centroid pair; otherwise pairs farther apart than far_limit
// (metres) take the centroid pair and nearer ones the rule's points, with
// linear functions (count 3) evaluated at the points.
void double_layer_block(const double t[3][3], const double src[3][3], const double n[3],
                        const double* p, const double* q, int a, int b,
                        const bem_QuadratureRule& rule, double far_limit, double s, double* L);

// The edge basis of a facet with vertices v, unit normal n and orientation
// sign: in the frame (t x n', t, n') with t the unit vector from the second
// to the third vertex and n' = sign n, vector k is half of vertex k's offset
// from the centroid turned by -90 degrees (the second one negated), in
// metres (both in-plane components times s); rotated k = n' x vector k.
// vectors and rotated hold three vectors of three each.
void facet_edge_basis(const double v[3][3], const double n[3], int sign, double s,
                      double vectors[9], double rotated[9]);

} // namespace voluna::detail
