// The linear-solver object of the finite-element libraries: sparse direct,
// dense and iterative solvers over a Fem_Matrix. The three result members
// are read directly by the solver libraries, so their order is fixed.
#pragma once

#include <cmumps_c.h>
#include <dmumps_c.h>

#include <complex>

class Fem_Matrix;
class ISolverProgress;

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

    // --- front end and sparse direct solvers --------------------------------
    // The matrix's rhs (and rhs2) is the right-hand side; x (real) or z
    // (complex: first set + i second set) receives the solution. MUMPS runs
    // on MPI_COMM_WORLD, which the host initialises; rank 0 holds the matrix.
    // A MUMPS failure prints a line with "INFOG(1)=" and the negative value.
    // Inconsistent input throws yExceptionLib 1052003 before any solve.

    // Real solve into x when x is given or rank != 0, else complex into z:
    // direct (direct_solver, direct_solver_complex) or iterative by kind.
    // A non-zero status prints a warning; nothing is returned.
    void solver(Fem_Matrix* matrix, double* x, std::complex<double>* z, bool direct, int kind,
                ISolverProgress* progress, double tolerance, int max_steps, int restart, int rank,
                bool print);
    // Kind 0 MUMPS, 1 PARDISO (symmetric storage: Pardisosolver_symmetric);
    // other kinds throw yExceptionLib 1052009. tolerance, max_steps unused.
    int direct_solver(Fem_Matrix* matrix, double* x, double tolerance, int max_steps, int kind,
                      ISolverProgress* progress, int rank);
    // Kind 0 MUMPS double complex, 2 MUMPS single complex, 1 solves nothing
    // (returns 0); other kinds throw yExceptionLib 1052009.
    int direct_solver_complex(Fem_Matrix* matrix, std::complex<double>* z, double tolerance,
                              int max_steps, int kind, ISolverProgress* progress, int rank);
    // One-shot MUMPS solves (analysis, factorisation, solve, end); 0 on
    // success, 1 when MUMPS reports an error.
    int Mumpsolver(Fem_Matrix* matrix, double* x, int rank, ISolverProgress* progress);
    int Mumpsolver_Complex(Fem_Matrix* matrix, std::complex<double>* z, int rank,
                           ISolverProgress* progress);
    int Mumpsolver_Complex_Double(Fem_Matrix* matrix, std::complex<double>* z, int rank,
                                  ISolverProgress* progress);
    // Solves a fixed 3 x 3 system and prints "sol: ..."; the arguments are
    // not used. 0 on success, 1 when MUMPS fails.
    int Mumpsolver_testparallel(Fem_Matrix* matrix, double* x, int rank,
                                ISolverProgress* progress);
    // Factor once, solve many (double): s is initialised, analysed and
    // factorised with the matrix's rhs as its right-hand side, and left with
    // JOB = 3; each mumps_compute solves in place in that rhs; mumps_end ends
    // the instance. The matrix must outlive s.
    void set_mumps_struc(Fem_Matrix* matrix, DMUMPS_STRUC_C& s);
    void mumps_compute(DMUMPS_STRUC_C s);
    void mumps_end(DMUMPS_STRUC_C s);
    // The same in single-precision complex: s owns its IRN, JCN, A and RHS;
    // mumps_compute_complex loads rhs + i rhs2 and leaves the solution in
    // s.rhs; mumps_end_complex releases the arrays and ends the instance.
    void set_mumps_struc_complex(Fem_Matrix* matrix, CMUMPS_STRUC_C& s);
    void mumps_compute_complex(Fem_Matrix* matrix, CMUMPS_STRUC_C& s);
    void mumps_end_complex(CMUMPS_STRUC_C s);
    // PARDISO on full rows (real unsymmetric) or on symmetric storage; a
    // phase error throws yExceptionLib 1052010 (analysis), 1052011
    // (factorisation) or 1052012 (solve, and a residual above 1e-10 in
    // Pardisosolver). rank is not used. Return 0.
    int Pardisosolver(Fem_Matrix* matrix, double* x, int rank, ISolverProgress* progress);
    int Pardisosolver_symmetric(Fem_Matrix* matrix, double* x, int rank,
                                ISolverProgress* progress);
    // Write the first set (file "mat") or rhs (file "rhs") to the current
    // folder.
    void dump_mat(Fem_Matrix* matrix);
    void dump_rhs(Fem_Matrix* matrix);
    // v[0 .. n-1] = 0; nothing when n <= 0.
    void set_zero(double* v, int n);
};
