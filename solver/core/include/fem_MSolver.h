// The linear-solver object of the finite-element libraries: sparse direct,
// dense and iterative solvers over a Fem_Matrix. The three result members
// are read directly by the solver libraries, so their order is fixed.
#pragma once

class Fem_Matrix;

class fem_MSolver {
public:
    int iterations; // iteration count of the last iterative solve
    double error;   // final error of the last iterative solve
    bool verbose;   // print switch, set by the front end

    fem_MSolver();
    ~fem_MSolver();

    // --- dense LU, profile LDLt and dense products --------------------------

    // Solves a x = b (a: n row arrays) by Crout factorisation with row
    // pivoting; overwrites a and b, x may alias b. Throws yExceptionLib
    // 1052006 on a zero pivot. Returns 0.
    int LU(int n, double** a, double* b, double* x);
    // Solves the symmetric profile matrix in place (terms become the
    // factor, rhs the solution) without pivoting; copies the solution to x.
    int LDLt(Fem_Matrix* profile, double* x);
    // C = A^T B for column arrays: C[i][t] = sum_{l<k} A[t][l] B[i][l],
    // i < n, t < m.
    void dense_mat_AT_dot_B(const double* const* A, const double* const* B, double** C, int m,
                            int n, int k);
    // y = A^T x: y[i] = sum_{l<k} A[i][l] x[l], i < m.
    void dense_mat_transpose_dot_vector(const double* const* A, const double* x, double* y, int k,
                                        int m);
};
