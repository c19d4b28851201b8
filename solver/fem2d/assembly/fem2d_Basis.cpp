// The reference-triangle integral table. Functions are held as polynomial
// coefficients: linear ones as (1, xi, eta), quadratic ones as (1, xi, eta,
// xi^2, eta^2, xi eta); vector fields per component. Each integral uses the
// closed form of its polynomial degree, so every entry is exact up to one
// rounding of a small rational.
#include "fem2d_Basis.h"

#include "detail/error_codes.h"
#include "yException2D.h"

#include <cstdint>

namespace {

using Linear = double[3];    // a + b xi + c eta
using Quadratic = double[6]; // q0 + q1 xi + q2 eta + q3 xi^2 + q4 eta^2 + q5 xi eta

// Shape functions N0 = 1 - xi - eta, N1 = xi, N2 = eta.
constexpr double kShape[3][3] = {{1, -1, -1}, {0, 1, 0}, {0, 0, 1}};
// Edge functions Q0 = N0 N1, Q1 = N0 N2, Q2 = N1 N2.
constexpr double kQuadratic[3][6] = {
    {0, 1, 0, -1, 0, -1}, {0, 0, 1, 0, -1, -1}, {0, 0, 0, 0, 0, 1}};
// Gradients of Q: [function][component] as linear polynomials.
constexpr double kQuadraticGradient[3][2][3] = {
    {{1, -2, -1}, {0, -1, 0}},
    {{0, 0, -1}, {1, -1, -2}},
    {{0, 0, 1}, {0, 1, 0}},
};
// Whitney functions W_ij = N_i grad N_j - N_j grad N_i of edges (0,1), (0,2), (1,2).
constexpr double kWhitney[3][2][3] = {
    {{1, 0, -1}, {0, 1, 0}},
    {{0, 0, 1}, {1, -1, 0}},
    {{0, 0, -1}, {0, 1, 0}},
};
// Exponents (m, n) of the quadratic monomials, in coefficient order.
constexpr int kExponents[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}};

constexpr int kMaxFactorial = 20; // 20! is the largest factorial below 2^64

std::uint64_t factorial(int k)
{
    std::uint64_t f = 1;
    for (int i = 2; i <= k; ++i)
        f *= static_cast<std::uint64_t>(i);
    return f;
}

double integral(const Linear& p)
{
    return (3.0 * p[0] + p[1] + p[2]) / 6.0;
}

double integral(const Linear& p, const Linear& q)
{
    const double a = p[0], b = p[1], c = p[2];
    const double a2 = q[0], b2 = q[1], c2 = q[2];
    return (12.0 * a * a2 + 4.0 * a * (b2 + c2) + 4.0 * a2 * (b + c) + 2.0 * (b * b2 + c * c2) +
            b * c2 + b2 * c) /
           24.0;
}

double integral(const Quadratic& q)
{
    return (3.0 * q[0] + q[1] + q[2]) / 6.0 + (2.0 * (q[3] + q[4]) + q[5]) / 24.0;
}

// From the monomial integrals 1/2, 1/6, 1/12, 1/24, 1/20 and 1/60 (times 120).
double integral(const Linear& p, const Quadratic& q)
{
    const double with_one = 60 * q[0] + 20 * q[1] + 20 * q[2] + 10 * q[3] + 10 * q[4] + 5 * q[5];
    const double with_xi = 20 * q[0] + 10 * q[1] + 5 * q[2] + 6 * q[3] + 2 * q[4] + 2 * q[5];
    const double with_eta = 20 * q[0] + 5 * q[1] + 10 * q[2] + 2 * q[3] + 6 * q[4] + 2 * q[5];
    return (p[0] * with_one + p[1] * with_xi + p[2] * with_eta) / 120.0;
}

double integral(const Quadratic& p, const Quadratic& q)
{
    double sum = 0.0;
    for (int s = 0; s < 6; ++s)
        for (int t = 0; t < 6; ++t)
            sum += p[s] * q[t] *
                   fem2d_Basis::monomial_integral(kExponents[s][0] + kExponents[t][0],
                                                  kExponents[s][1] + kExponents[t][1]);
    return sum;
}

// Fills base + 12i + 4j + 2k + l with int f_i,k g_j,l over three by three
// vector fields given per component.
void fill_vector_products(double* table, int base, const double (&f)[3][2][3],
                          const double (&g)[3][2][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k)
                for (int l = 0; l < 2; ++l)
                    table[base + 12 * i + 4 * j + 2 * k + l] = integral(f[i][k], g[j][l]);
}

} // namespace

void fem2d_Basis::set_integration(int element_type)
{
    if (element_type < 0 || element_type > 4)
        return;
    init_edge_edge_integrals();
    init_edge_integrals();
    init_node_integrals();
    init_constants();
    init_quadratic_integrals();
    init_curl_integrals();
    init_curl_curl_integrals();
    init_mixed_integrals();
    if (element_type < 3)
        return;
    init_node_node_integrals();
    init_node_quadratic_integrals();
    init_quadratic_quadratic_integrals();
}

void fem2d_Basis::init_edge_edge_integrals()
{
    fill_vector_products(value, 0, kQuadraticGradient, kQuadraticGradient);
}

void fem2d_Basis::init_edge_integrals()
{
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            value[36 + 2 * i + k] = integral(kQuadraticGradient[i][k]);
}

void fem2d_Basis::init_node_integrals()
{
    for (int i = 0; i < 3; ++i)
        value[42 + i] = integral(kShape[i]);
}

// Edge integrals per unit length: of one end point's linear function (1/2,
// 45-46) and of the product of the two end functions (1/6, 50-51).
void fem2d_Basis::init_constants()
{
    value[45] = value[46] = 1.0 / 2.0;
    value[50] = value[51] = 1.0 / 6.0;
}

void fem2d_Basis::init_quadratic_integrals()
{
    for (int i = 0; i < 3; ++i)
        value[47 + i] = integral(kQuadratic[i]);
}

void fem2d_Basis::init_curl_integrals()
{
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k)
            value[52 + 2 * i + k] = integral(kWhitney[i][k]);
}

void fem2d_Basis::init_curl_curl_integrals()
{
    fill_vector_products(value, 58, kWhitney, kWhitney);
}

void fem2d_Basis::init_mixed_integrals()
{
    fill_vector_products(value, 94, kQuadraticGradient, kWhitney);
}

void fem2d_Basis::init_node_node_integrals()
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            value[130 + 3 * i + j] = integral(kShape[i], kShape[j]);
}

void fem2d_Basis::init_node_quadratic_integrals()
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            value[139 + 3 * i + j] = integral(kShape[i], kQuadratic[j]);
}

void fem2d_Basis::init_quadratic_quadratic_integrals()
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            value[148 + 3 * i + j] = integral(kQuadratic[i], kQuadratic[j]);
}

double fem2d_Basis::monomial_integral(int m, int n)
{
    if (m < 0 || n < 0 || m + n + 2 > kMaxFactorial)
        throw yException2D(planix_detail::kModelRecordType, planix_detail::kModelRecordCode,
                           "monomial integral: exponents (%d, %d) outside 0 <= m, n, m + n <= 18",
                           m, n);
    return static_cast<double>(factorial(m) * factorial(n)) /
           static_cast<double>(factorial(m + n + 2));
}
