// Exact integrals over the reference triangle T = {xi, eta >= 0, xi + eta <= 1}
// of the P1 shape functions N, their reference gradients, the quadratic edge
// functions Q = N0 N1, N0 N2, N1 N2 with their gradients G, and the Whitney
// edge functions W. The 157 values are computed from the polynomial
// coefficients (never stored as decimals); the element matrices read them by
// index:
//   0-35   int G_i,k G_j,l   at 12i + 4j + 2k + l      36-41  int G_i,k at 36 + 2i + k
//   42-44  int N_i                                     45-46  1/2, 1/2
//   47-49  int Q_i                                     50-51  1/6, 1/6
//   52-57  int W_i,k at 52 + 2i + k                    58-93  int W_i,k W_j,l
//   94-129 int G_i,k W_j,l                             130-138 int N_i N_j at 130 + 3i + j
//   139-147 int N_i Q_j                                148-156 int Q_i Q_j
#pragma once

class fem2d_Basis {
public:
    static constexpr int kSize = 157;

    double value[kSize] = {};

    double operator[](int i) const { return value[i]; }

    // Element types 0, 1 and 2 fill indices 0-129, types 3 and 4 all 157;
    // any other type leaves the table as it is.
    void set_integration(int element_type);

    void init_edge_edge_integrals();           // 0-35
    void init_edge_integrals();                // 36-41
    void init_node_integrals();                // 42-44
    void init_constants();                     // 45-46 and 50-51
    void init_quadratic_integrals();           // 47-49
    void init_curl_integrals();                // 52-57
    void init_curl_curl_integrals();           // 58-93
    void init_mixed_integrals();               // 94-129
    void init_node_node_integrals();           // 130-138
    void init_node_quadratic_integrals();      // 139-147
    void init_quadratic_quadratic_integrals(); // 148-156

    // int xi^m eta^n over the reference triangle: m! n! / (m + n + 2)!.
    // m, n >= 0 and m + n <= 18 (the factorials stay exact in 64 bits).
    static double monomial_integral(int m, int n);
};
