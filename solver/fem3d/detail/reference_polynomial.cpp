// Polynomial arithmetic and exact monomial integrals over the reference
// elements: tetrahedron a! b! c! / (a + b + c + 3)!, triangle
// a! b! / (a + b + 2)!, prism = triangle times [-1/2, 1/2], hexahedron the
// cube [-1, 1]^3.
#include "detail/reference_polynomial.h"

#include <cmath>

namespace voluna::detail {

namespace {

// Held in double because 13! already overflows an int. The loop does not run for n = 0 or 1, so
// both give 1.
double factorial(int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; ++i)
        f *= i;
    return f;
}

// Integral of t^n over [-h, h].
double symmetric_power(int n, double h)
{
    // Odd powers cancel over the symmetric interval. Even ones double the half-interval integral:
    // n = 2, h = 0.5 gives 2 * 0.125 / 3 = 1/12.
    return n % 2 != 0 ? 0.0 : 2.0 * std::pow(h, n + 1) / (n + 1);
}

// Closed-form integral of x^a y^b z^c, with no quadrature. On the tetrahedron the constant gives
// 1/3! = 1/6, its volume, and x y gives 1/5! = 1/120.
double monomial_integral(int a, int b, int c, Reference ref)
{
    switch (ref) {
    case Reference::tetrahedron:
        return factorial(a) * factorial(b) * factorial(c) / factorial(a + b + c + 3);
    case Reference::triangle:
        // The triangle lies in z = 0, so a term with a power of z vanishes on it.
        return c != 0 ? 0.0 : factorial(a) * factorial(b) / factorial(a + b + 2);
    case Reference::prism:
        return factorial(a) * factorial(b) / factorial(a + b + 2) * symmetric_power(c, 0.5);
    case Reference::hexahedron:
        return symmetric_power(a, 1.0) * symmetric_power(b, 1.0) * symmetric_power(c, 1.0);
    }
    // Reached only by a value that is none of the enumerators.
    return 0.0;
}

} // namespace

// Keeps one term per exponent triple by adding to a match, found by linear search. A term whose
// coefficients cancel stays in the list with k = 0, so terms() may hold zeros, which add nothing
// to an integral.
void Poly::add(int a, int b, int c, double k)
{
    if (k == 0.0)
        return;
    for (Term& t : terms_)
        if (t.a == a && t.b == b && t.c == c) {
            t.k += k;
            return;
        }
    terms_.push_back({a, b, c, k});
}

Poly Poly::derivative(int axis) const
{
    Poly d;
    for (const Term& t : terms_) {
        const int e = axis == 0 ? t.a : (axis == 1 ? t.b : t.c);
        if (e == 0)
            continue;
        // The comparisons count as 0 or 1, so only the exponent along the axis drops. For axis 1,
        // 3 x y^2 becomes add(1, 1, 0, 6).
        d.add(t.a - (axis == 0), t.b - (axis == 1), t.c - (axis == 2), t.k * e);
    }
    return d;
}

Poly operator+(const Poly& p, const Poly& q)
{
    Poly r = p;
    for (const Poly::Term& t : q.terms_)
        r.add(t.a, t.b, t.c, t.k);
    return r;
}

Poly operator-(const Poly& p, const Poly& q)
{
    return p + (-1.0) * q;
}

Poly operator*(const Poly& p, const Poly& q)
{
    Poly r;
    // Products of equal exponents merge in add: (1 + x)(1 + x) gives 1, 2x and x^2, three terms
    // from four pairs.
    for (const Poly::Term& s : p.terms_)
        for (const Poly::Term& t : q.terms_)
            r.add(s.a + t.a, s.b + t.b, s.c + t.c, s.k * t.k);
    return r;
}

Poly operator*(double s, const Poly& p)
{
    Poly r;
    for (const Poly::Term& t : p.terms_)
        r.add(t.a, t.b, t.c, s * t.k);
    return r;
}

Vec operator+(const Vec& u, const Vec& v)
{
    return {u[0] + v[0], u[1] + v[1], u[2] + v[2]};
}

Vec operator-(const Vec& u, const Vec& v)
{
    return {u[0] - v[0], u[1] - v[1], u[2] - v[2]};
}

Vec operator*(const Poly& s, const Vec& v)
{
    return {s * v[0], s * v[1], s * v[2]};
}

Vec cross(const Vec& u, const Vec& v)
{
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

// Sums the first n_components products only; n_components must not exceed 3, and 0 gives the zero
// polynomial.
Poly dot(const Vec& u, const Vec& v, int n_components)
{
    Poly r;
    for (int c = 0; c < n_components; ++c)
        r = r + u[c] * v[c];
    return r;
}

Vec curl(const Vec& v)
{
    // For v = (-y, x, 0) the last component is 1 - (-1) = 2 and the other two vanish.
    return {v[2].derivative(1) - v[1].derivative(2), v[0].derivative(2) - v[2].derivative(0),
            v[1].derivative(0) - v[0].derivative(1)};
}

Vec gradient(const Poly& p)
{
    return {p.derivative(0), p.derivative(1), p.derivative(2)};
}

double integrate(const Poly& p, Reference ref)
{
    double sum = 0.0;
    for (const Poly::Term& t : p.terms())
        sum += t.k * monomial_integral(t.a, t.b, t.c, ref);
    return sum;
}

// Writes a.size() * b.size() * n * n doubles, which the caller must provide. Entry [i][j][c][d]
// lands at ((i * b.size() + j) * n + c) * n + d; with four functions in b and n = 3, the block i =
// 1, j = 0 starts at 36.
void fill_full(const std::vector<Vec>& a, const std::vector<Vec>& b, int n, Reference ref,
               double* out)
{
    for (const Vec& u : a)
        for (const Vec& v : b)
            for (int c = 0; c < n; ++c)
                for (int d = 0; d < n; ++d)
                    *out++ = integrate(u[c] * v[d], ref);
}

void fill_dot(const std::vector<Vec>& a, const std::vector<Vec>& b, int n, Reference ref,
              double* out)
{
    for (const Vec& u : a)
        for (const Vec& v : b)
            *out++ = integrate(dot(u, v, n), ref);
}

void fill_int(const std::vector<Vec>& a, int n, Reference ref, double* out)
{
    for (const Vec& u : a)
        for (int c = 0; c < n; ++c)
            *out++ = integrate(u[c], ref);
}

void fill_scalar(const std::vector<Poly>& a, const std::vector<Poly>& b, Reference ref, double* out)
{
    for (const Poly& p : a)
        for (const Poly& q : b)
            *out++ = integrate(p * q, ref);
}

void fill_scalar_int(const std::vector<Poly>& a, Reference ref, double* out)
{
    for (const Poly& p : a)
        *out++ = integrate(p, ref);
}

} // namespace voluna::detail
