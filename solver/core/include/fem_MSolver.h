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
    // When set, a one-shot MUMPS solve (Mumpsolver*) releases the matrix's
    // pattern and value sets (dim and symmetric stay) once MUMPS's
    // coordinate input is made and hands the heap's free pages back, so one
    // copy of the matrix is held through the factorisation; the caller
    // reads no array of the matrix after it.
    bool release_matrix = false;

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
    int Mumpsolver_testparallel(Fem_Matrix* matrix, double* x, int rank, ISolverProgress* progress);
    // Factor once, solve many (double): s is initialised, analysed and
    // factorised with the matrix's rhs as its right-hand side, and left with
    // JOB = 3; each mumps_compute solves in place in that rhs; mumps_end ends
    // the instance. The matrix must outlive s. positive_definite: a
    // symmetric-storage matrix known to be positive definite is factorised
    // without pivoting (MUMPS SYM = 1), faster than the pivoting SYM = 2
    // (by a fifth on a 3-D elastic system of 180 000 unknowns).
    void set_mumps_struc(Fem_Matrix* matrix, DMUMPS_STRUC_C& s, bool positive_definite = false);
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
    int Pardisosolver_symmetric(Fem_Matrix* matrix, double* x, int rank, ISolverProgress* progress);
    // Write the first set (file "mat") or rhs (file "rhs") to the current
    // folder.
    void dump_mat(Fem_Matrix* matrix);
    void dump_rhs(Fem_Matrix* matrix);
    // v[0 .. n-1] = 0; nothing when n <= 0.
    void set_zero(double* v, int n);

    // --- iterative solvers --------------------------------------------------
    // Every solver returns 0 when it reached its tolerance, 1050000 when the
    // host's cancel query stops it, and 1052014 (a failed solve, after an
    // "Error: " line) when its iteration limit or a breakdown came first.
    // The Jacobi-scaled ones leave the matrix and rhs scaled in place.
    // Inconsistent input (null or short arrays, a pattern reaching outside
    // the matrix) throws yExceptionLib 1052003 before anything is touched.

    // Real dispatcher: kind 0 dpcg, 1 ssorcg, 2 mgmres, 3 dpbicg_stab; any
    // other kind throws yExceptionLib 1052009.
    int iterative_solver(Fem_Matrix* matrix, double* x, double tolerance, int max_steps, int kind,
                         ISolverProgress* progress, int restart, bool print, double* x0);
    // Complex dispatcher: kind 0 cdpcg, 1 cssorcg, 2 cdp_mgmres,
    // 3 cdpbicg_stab; returns 1 for any other kind.
    int c_iterative_solver(Fem_Matrix* matrix, std::complex<double>* x, double tolerance,
                           int max_steps, int kind, ISolverProgress* progress, int restart,
                           bool print, std::complex<double>* x0);

    // Conjugate gradients (conjugate-residual form) on the Jacobi-scaled
    // symmetric system; the complex form for complex symmetric systems.
    int dpcg(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
             ISolverProgress* progress, bool print, double* x0);
    int cdpcg(Fem_Matrix* matrix, std::complex<double>* x, double tolerance, int max_steps,
              ISolverProgress* progress, bool print, std::complex<double>* x0);
    // SSOR-preconditioned conjugate gradients (omega = 1.2); the matrix is
    // not modified.
    int ssorcg(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
               ISolverProgress* progress, bool print, double* x0);
    int cssorcg(Fem_Matrix* matrix, std::complex<double>* x, double tolerance, int max_steps,
                ISolverProgress* progress, bool print, std::complex<double>* x0);
    // SSOR sweeps: v <- (D/omega + L)^-1 v in place; y <- (D/omega + U)^-1 v.
    void s_pcg(const Fem_Matrix* matrix, double* v, int n);
    void s_pcg(const Fem_Matrix* matrix, std::complex<double>* v, int n);
    void st_pcg(const Fem_Matrix* matrix, double* y, const double* v, int n);
    void st_pcg(const Fem_Matrix* matrix, std::complex<double>* y, const std::complex<double>* v,
                int n);

    // BiCGSTAB on the Jacobi-scaled real system; writes iterations, error.
    int dpbicg_stab(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
                    ISolverProgress* progress, double* x0);
    // BiCGSTAB for complex symmetric systems, starting from x as given;
    // prints only, leaves iterations and error alone.
    int cdpbicg_stab(Fem_Matrix* matrix, std::complex<double>* x, double tolerance, int max_steps,
                     ISolverProgress* progress, bool print, std::complex<double>* x0);
    // Plain BiCG and its bi-conjugate residual variant on the scaled system;
    // dpbicg_test throws yExceptionLib 1052001 on a zero rhs.
    int dpbicg(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
               ISolverProgress* progress);
    int dpbicg_test(Fem_Matrix* matrix, double* x, double tolerance, int max_steps);

    // Restarted GMRES(m) on the Jacobi-scaled system; max_cycles bounds the
    // restart cycles. The real solver leaves iterations and error alone;
    // the complex one sets them to its Arnoldi steps and its last residual
    // relative to the first.
    int mgmres(Fem_Matrix* matrix, double* x, double tolerance, int max_cycles,
               ISolverProgress* progress, int restart, double* x0);
    int cdp_mgmres(Fem_Matrix* matrix, std::complex<double>* x, double tolerance, int max_cycles,
                   ISolverProgress* progress, int restart, bool print, std::complex<double>* x0);
    // One GMRES cycle in three steps for callers that form the products
    // themselves. Storage: V (m+1)*n, H (m+1)*m row-major, g, c, s, y m+1.
    // step1: r holds A x on entry, the residual on exit; returns its norm.
    double gmres_step1(double* r, const double* b, double* v0, double* g, double* H, int m, int n,
                       int cycle, double& tolerance, double& target, double& target2);
    // step2: V[k+1] holds A v_k on entry; one Arnoldi step with Givens
    // rotations; returns the residual estimate |g[k+1]|.
    double gmres_step2(double* V, double* H, double* y, double* c, double* s, double* g, int n,
                       int m, int k, double delta);
    // step3: x += V y after K steps (nothing when K <= 0).
    void gmres_step3(double* y, const double* g, const double* H, double* x, const double* V, int K,
                     int n, int m);
    // Rotates (g[k], g[k+1]) by the plane rotation (c, s).
    void mult_givens(double c, double s, int k, double* g);
    void mult_givens(std::complex<double> c, std::complex<double> s, int k,
                     std::complex<double>* g);

    // --- normal-equation GMRES and its dense LU ------------------------------

    // Restarted GMRES(m) without scaling, absolute residual test, least
    // squares by normal equations; x is the start iterate. Prints only.
    void gmres_m_solver(Fem_Matrix* matrix, double* x, int restart, double tolerance,
                        int max_cycles);
    // Arnoldi with modified Gram-Schmidt from V[0]; V: m+1 rows of n, H: m
    // rows of m+1 (row i is column i of the Hessenberg matrix). *k is the
    // number of steps whose columns are usable.
    void Arnoldi_iteration(Fem_Matrix* matrix, double** V, double** H, int m, int* k);
    // y = argmin |g - Hbar y| for the rows x cols matrix whose column i is
    // H[i], through the normal equations.
    void min_residual_solver(double** H, double* y, const double* g, int rows, int cols);
    // Solves A x = b (n row pointers) by LU with row pivoting; A and b are
    // not modified. Throws yExceptionLib 1052006 when A is singular.
    void lu_solver(double** A, double* x, const double* b, int n);
    // Doolittle A = L U without pivoting (unit diagonal in L).
    void get_lu_decomposition(int n, double** A, double** L, double** U);
    // Solves L U x = b; z is n doubles of work space or null.
    void lu_decomposition_solver(int n, double** L, double** U, const double* b, double* x,
                                 double* z);

    // --- vector kernels and symmetric products (no allocation) ---------------

    // y = A x over symmetric storage; n must equal the matrix's dim.
    void mat_vec(int n, const Fem_Matrix* matrix, const double* x, double* y);
    void ax(int n, const Fem_Matrix* matrix, const double* x, double* y);
    // y = (A1 + i A2) x, no conjugation.
    void mat_vec(int n, const Fem_Matrix* matrix, const std::complex<double>* x,
                 std::complex<double>* y);
    double inner_prod(int n, const double* x, const double* y);
    // sum x_i y_i, without conjugation.
    std::complex<double> inner_prod(int n, const std::complex<double>* x,
                                    const std::complex<double>* y);
    // sum conj(x_i) y_i.
    std::complex<double> conj_inner_prod(int n, const std::complex<double>* x,
                                         const std::complex<double>* y);
    double dot_product(const double* x, const double* y, int n);
    double vector_norm(const double* x, int n);
    double complex_pow2(std::complex<double> z);
    // y += a x.
    void scal_vect_prod(int n, double a, const double* x, double* y);
    void scal_vect_prod(int n, std::complex<double> a, const std::complex<double>* x,
                        std::complex<double>* y);
    // y = a x + b y; x = a x; y = a x.
    void vector_axpby(double a, const double* x, double b, double* y, int n);
    void vector_scale(double a, double* x, int n);
    void vector_scale2(double a, const double* x, double* y, int n);
    // For i = 0 .. m-1: y = (a c_i) X_i + b y.
    void vectors_aHxpby(double a, const double* c, const double* const* X, double b, double* y,
                        int n, int m);
};
