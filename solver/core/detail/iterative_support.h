// Pieces shared by the iterative solvers of fem_MSolver: the input checks
// that keep every solve inside its arrays, the tolerance tightening by the
// diagonal spread, messages to the host's progress object, the in-place
// Jacobi scaling and the symmetric-storage products the hot loops use.
#pragma once

#include <complex>

class Fem_Matrix;
class ISolverProgress;

namespace corvex_detail {

// Status of a solve stopped by the host's cancel query.
inline constexpr int kCanceledStatus = 1050000;
// Status of a solve that stopped at its iteration limit (or broke down)
// without reaching its tolerance: a failed solve.
inline constexpr int kNotConvergedStatus = 1052014;

inline constexpr const char* kDimensionLine = "Dimension of linear system = %d\n";
inline constexpr const char* kSpreadLine = "dmax=%e, dmin=%e, dmax/dmin=%f\n";
inline constexpr const char* kZeroRhsWarning = "Warning: Right hand side is zero vector!\n";

// Throws yExceptionLib (21, 1052003) unless matrix is a consistent
// dim x dim system: first value set (and second when complex_values) and
// pattern present, row starts non-decreasing within 0 .. size, every column
// (and, with use_row_index, every row of the size stored entries) inside
// 0 .. dim - 1, and x given when dim > 0.
void require_iterative_system(const char* operation, const Fem_Matrix* matrix, const void* x,
                              bool complex_values, bool use_row_index);

// Throws yExceptionLib (21, 1052003) unless n equals the matrix's dim and
// the arrays a symmetric product reads are present.
void require_product_length(const char* operation, const Fem_Matrix* matrix, int n,
                            bool complex_values);

// The effective tolerance: times 0.1 when spread > 150 and tau > 1e-7, again
// when spread > 250 and tau > 1e-8, and once more when spread > 800.
double tightened_tolerance(double spread, double tolerance);

// Formats into a 256-character buffer and sends the text to slot 0.
[[gnu::format(printf, 2, 3)]] void send_progress(ISolverProgress* progress, const char* format,
                                                 ...);

// The closing lines of the CG and real BiCG solvers (with print_lines) and
// their slot-0 message (with send_message and a progress object).
void report_closing(bool print_lines, bool send_message, ISolverProgress* progress, int count,
                    double error);

// The status of a finished solve: 0 when it reached its tolerance, else
// kNotConvergedStatus after an "Error: " line naming the solver, its
// iterations, its error and the tolerance it missed.
int convergence_status(const char* solver, bool reached, int count, double error, double tolerance);

// Jacobi factors with a sign: s_i = 1/sqrt|d_i| and row_factor_i =
// sigma_i s_i, where sigma_i = -1 (and warning_line is printed) for
// d_i <= 0. Prints the spread line of the signed extremes and returns the
// spread (1 for an empty system, which prints nothing).
double signed_jacobi_factors(const Fem_Matrix& matrix, const char* warning_line, double* s,
                             double* row_factor);

// Complex Jacobi factors m_i = 1/sqrt(d_i) (principal root). Prints the
// spread line of the moduli |d_i| and returns the spread (1 for an empty
// system, which prints nothing).
double complex_jacobi_factors(const Fem_Matrix& matrix, std::complex<double>* m);

// Replaces the first value set by diag(row) A diag(col) with a unit
// diagonal, and rhs by diag(row) rhs. Returns whether any rhs entry was
// non-zero (NaN included) before scaling.
bool scale_real_system(Fem_Matrix& matrix, const double* row_factor, const double* col_factor);
// The same for A1 + i A2 with complex factors m on both sides.
bool scale_complex_system(Fem_Matrix& matrix, const std::complex<double>* m);

// y = A x over symmetric storage of the first value set (n = dim).
void sym_mat_vec(const Fem_Matrix& matrix, const double* x, double* y);
// The same, returning sum x_i y_i accumulated as each y_i is completed.
double sym_mat_vec_dot(const Fem_Matrix& matrix, const double* x, double* y);
// y = (A1 + i A2) x over symmetric storage, no conjugation.
void sym_mat_vec(const Fem_Matrix& matrix, const std::complex<double>* x, std::complex<double>* y);

} // namespace corvex_detail
