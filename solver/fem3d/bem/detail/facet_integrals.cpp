// Facet integrals of the boundary-element operators. The single-layer
// integral over a flat triangle at a point P of its plane splits into the
// three triangles (P, A, B) of its edges; each is F ln((|B - P| + b) /
// (|A - P| - h)) with F the distance of P from the edge's line and h, b the
// positions of A's and B's foot points along it, signed by the side of P.
#include "bem/detail/facet_integrals.h"

#include "bem_QuadratureRule.h"

#include <cmath>

namespace voluna::detail {

namespace {

// Relative to the edge length: P closer to an edge's line counts as on it.
constexpr double kOnLine = 1e-12;

void sub(const double* x, const double* y, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = x[i] - y[i];
}

double dot(const double* x, const double* y)
{
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
}

void cross(const double* x, const double* y, double* out)
{
    out[0] = x[1] * y[2] - x[2] * y[1];
    out[1] = x[2] * y[0] - x[0] * y[2];
    out[2] = x[0] * y[1] - x[1] * y[0];
}

double norm(const double* x)
{
    return std::sqrt(dot(x, x));
}

double area(const double v[3][3])
{
    double e1[3], e2[3], c[3];
    sub(v[1], v[0], e1);
    sub(v[2], v[0], e2);
    cross(e1, e2, c);
    return 0.5 * norm(c);
}

// The rule point (xi, eta) of the triangle v.
void rule_point(const double v[3][3], double xi, double eta, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = (1.0 - xi - eta) * v[0][i] + xi * v[1][i] + eta * v[2][i];
}

void centroid(const double v[3][3], double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = (v[0][i] + v[1][i] + v[2][i]) / 3.0;
}

// +1 when p lies on the side of the line (a, b) that holds c, -1 on the
// other side, 0 on the line.
int side_sign(const double* p, const double* a, const double* b, const double* c)
{
    double ab[3], ap[3], ac[3], np[3], nc[3];
    sub(b, a, ab);
    sub(p, a, ap);
    sub(c, a, ac);
    cross(ab, ap, np);
    cross(ab, ac, nc);
    const double s = dot(np, nc);
    const double length = dot(ab, ab);
    if (std::fabs(s) <= kOnLine * length * norm(nc))
        return 0;
    return s > 0.0 ? 1 : -1;
}

// F ln((|B - P| + b) / (E - h)) of the triangle (P, A, B).
double edge_term(const double* p, const double* a, const double* b)
{
    double ab[3], ap[3], bp[3];
    sub(b, a, ab);
    sub(p, a, ap);
    sub(b, p, bp);
    const double d = norm(ab);
    const double e = norm(ap);
    const double h = dot(ab, ap) / d;       // A's foot point to P's, along the edge
    const double along_b = dot(bp, ab) / d; // P's foot point to B, along the edge
    const double f = std::sqrt(std::fmax(e * e - h * h, 0.0));
    return f * std::log((norm(bp) + along_b) / (e - h));
}

} // namespace

double plane_inverse_distance(const double p[3], const double a[3], const double b[3],
                              const double c[3])
{
    const double* v[3] = {a, b, c};
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double* A = v[(i + 1) % 3];
        const double* B = v[(i + 2) % 3];
        const int o = side_sign(p, A, B, v[i]);
        if (o != 0)
            sum += o * edge_term(p, A, B);
    }
    return sum;
}

double self_single_layer(const double v[3][3], const bem_QuadratureRule& rule, double s)
{
    const double a = area(v) * s * s;
    double sum = 0.0;
    for (int k = 0; k < rule.count; ++k) {
        double x[3];
        rule_point(v, rule.xi[k], rule.eta[k], x);
        sum += rule.weights[k] * plane_inverse_distance(x, v[0], v[1], v[2]);
    }
    return s * a * sum;
}

void double_layer_block(const double t[3][3], const double src[3][3], const double n[3],
                        const double* p, const double* q, int a, int b,
                        const bem_QuadratureRule& rule, double far_limit, double s, double* L)
{
    const double at = area(t) * s * s;
    const double as = area(src) * s * s;
    double ct[3], cs[3], d[3];
    centroid(t, ct);
    centroid(src, cs);
    sub(ct, cs, d);
    const double r = norm(d) * s;
    if (a == 1 || far_limit < r) {
        const double k0 = dot(d, n) * s * at * as / (r * r * r);
        for (int i = 0; i < a; ++i)
            for (int k = 0; k < b; ++k)
                L[i * b + k] += p[i] * q[k] * k0;
        return;
    }
    for (int u = 0; u < rule.count; ++u) {
        double x[3];
        rule_point(t, rule.xi[u], rule.eta[u], x);
        const double phi[3] = {1.0 - rule.xi[u] - rule.eta[u], rule.xi[u], rule.eta[u]};
        for (int w = 0; w < rule.count; ++w) {
            double y[3], xy[3];
            rule_point(src, rule.xi[w], rule.eta[w], y);
            sub(x, y, xy);
            const double rr = norm(xy) * s;
            const double kernel =
                dot(xy, n) * s * at * as / (rr * rr * rr) * rule.weights[u] * rule.weights[w];
            const double psi[3] = {1.0 - rule.xi[w] - rule.eta[w], rule.xi[w], rule.eta[w]};
            for (int i = 0; i < a; ++i)
                for (int k = 0; k < b; ++k)
                    L[i * b + k] += (a == 3 ? phi[i] : 1.0) * (b == 3 ? psi[k] : 1.0) * kernel;
        }
    }
}

void facet_edge_basis(const double v[3][3], const double n[3], int sign, double s,
                      double vectors[9], double rotated[9])
{
    double t[3], axis1[3];
    sub(v[2], v[1], t);
    const double length = norm(t);
    for (double& c : t)
        c /= length;
    const double np[3] = {sign * n[0], sign * n[1], sign * n[2]};
    cross(t, np, axis1);
    double c[3];
    centroid(v, c);
    constexpr double kHalf[3] = {0.5, -0.5, 0.5};
    for (int k = 0; k < 3; ++k) {
        double d[3];
        sub(v[k], c, d);
        const double x = dot(d, axis1), y = dot(d, t); // offset in the frame
        const double a = kHalf[k] * y * s, b = -kHalf[k] * x * s;
        double* out = vectors + 3 * k;
        for (int i = 0; i < 3; ++i)
            out[i] = a * axis1[i] + b * t[i];
        cross(np, out, rotated + 3 * k);
    }
}

} // namespace voluna::detail
