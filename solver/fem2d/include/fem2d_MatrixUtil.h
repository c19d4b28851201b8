// Free numeric helpers of the 2-D library: scalar functions, vector
// operations on plain arrays, dense matrices held as arrays of row pointers
// (double**: row i is M[i], sizes always passed in), dense factorisations,
// BLAS products, quicksorts with companion arrays and small text dumps.
// Complex numbers are two consecutive doubles (real, imaginary); 3-D points
// are three consecutive doubles.
#pragma once

// Scalars.
double abs_double(double x);
int abs_int(int x);
int min_int(int a, int b);
int max_int(int a, int b);
double min_double(double a, double b);
double max_double(double a, double b);
// Index of the first entry of largest magnitude; 0 for n <= 1.
int max_abs_index(const double* v, int n);
// floor(x), lifted by one when x lies within 1e-15 below the next integer.
int floor_int(double x);
// floor(a / 2), also for negative a.
int floor_half(int a);
// n! in int arithmetic (1 for n <= 1); factorial returns it as a double.
int factorial_int(int n);
double factorial(int n);
// x^n by repeated multiplication, 1 / x^|n| for n < 0.
double int_power(double x, int n);
// +1 for x > 0, else -1 (also for 0).
double sign_double(double x);
double determinant2(double a, double b, double c, double d);
// i = bit0 + 2 bit2, j = bit1 + 2 (a / 8); returns j.
int split_index_bits(int a, int* i, int* j);
double point_distance(const double* p, const double* q);
// out = (r, dz / r, dx / rho, dy / rho) of d = p - q; returns 24.
int spherical_direction(const double* p, const double* q, double out[4]);
// out = a b, or out += a b when accumulate is nonzero.
void complex_multiply(const double* a, const double* b, double* out, int accumulate);
// out = z^n (1 for n <= 0); returns n.
int complex_power(const double* z, double* out, int n);
// values[k] = z^k for k < n (pairs of doubles); returns n.
int complex_powers(const double* z, double* values, int n);
// v[k] = x^k for k < n; returns n.
int real_powers(double x, double* v, int n);
// v[k] = v[k-1] / x for 1 <= k < n, v[0] as given; returns n.
int inverse_powers(double x, double* v, int n);

// Vectors of length n; those returning int return n.
int vector_zero(double* v, int n);
int ivector_zero(int* v, int n);
int vector_fill(double* v, double value, int n);
int ivector_fill(int* v, int value, int n);
void matrix_zero(double** m, int rows, int cols);
// y = a x + b y.
int vector_axpby(double a, const double* x, double b, double* y, int n);
// z = a x + b y + c z.
int vector_axpbypcz(double a, const double* x, double b, const double* y, double c, double* z,
                    int n);
int vector_scale(double a, double* x, int n);
// y = a x.
int vector_scaled_copy(double a, const double* x, double* y, int n);
double vector_dot(const double* x, const double* y, int n);
double vector_norm2(const double* x, int n);

// Dense matrices (row pointers).
// dst = src (m x n); returns m.
int matrix_copy(double** src, double** dst, int m, int n);
// y[i] = A[i] . x over k entries, for i < m.
void matrix_vector_rows(double** a, const double* x, double* y, int k, int m);
// For i < m in order: p = (alpha v[i]) A[i] + beta p (length k); returns m.
int matrix_trans_vector_accumulate(double alpha, const double* v, double** a, double beta,
                                   double* p, int k, int m);
// C = B A^T: C[i][j] = A[j] . B[i] over k entries, i < n, j < m.
void matrix_times_transpose_rows(double** a, double** b, double** c, int m, int n, int k);
// C = A B^T (m x n) by loops; returns m.
int matrix_times_transpose(double** a, double** b, double** c, int m, int n, int k);
// C = A B, A m x k, B k x n, through dgemm.
void matrix_product(double** a, double** b, double** c, int m, int n, int k);
// C = A B^T, A m x k, B n x k, through dgemm.
void matrix_dot_matrix_trans(double** a, double** b, double** c, int m, int n, int k);
// y += A x, A m x k, through dgemm: the caller zeroes y for a plain product.
void matrix_dot_vector2(double** a, const double* x, double* y, int m, int k);
// y += A x with A an m x k column-major array.
void colmajor_matrix_vector_accumulate(const double* a, const double* x, double* y, int m, int k);

// Doolittle A = L U without pivoting (L unit lower); writes only the
// triangles' entries. A zero pivot yields infinities or NaNs.
void lu_decompose(int n, double** a, double** l, double** u);
// Forward and back substitution; work (n doubles) may be null.
void lu_solve(int n, double** l, double** u, const double* b, double* x, double* work);
// x = A^-1 b through lu_decompose and lu_solve.
void lu_linear_solve(double** a, double* x, const double* b, int n);
// A = L D L^T from the diagonal and upper triangle of A; L unit lower.
void ldlt_decompose(int n, double** a, double** l, double* d);
// Stores (L^-1)^T in the strict upper triangle of the unit lower L.
void unit_lower_inverse(double** l, int n);
// X = A^-1 for symmetric A through L D L^T; prints every entry of X A
// larger than 1e-10 in magnitude as a check.
void ldlt_inverse(int n, double** a, double** x);
// A = A^-1 in place for symmetric A (upper triangle read), by LAPACK
// dgetrf/dgetri.
void symmetric_matrix_inverse(int n, double** a);
// Least-squares coefficients x (m) of the m basis rows P (k samples each)
// for the samples r, through the normal equations.
void least_squares_normal(double** p, double* x, const double* r, int k, int m);
// Solves the upper Hessenberg system stored by columns (row i, column j in
// H[j][i]) by Givens rotations; H and g are overwritten.
void givens_solve(double** h, double* x, double* g, int unused, int n);

// The family's empty member: takes two sizes, a matrix and a vector and
// does nothing with any of them (null pointers included).
void matrix_noop(int m, int n, double** a, double* x);

// Field of a fixed test coil (27 turns, 10 x 10 current elements) at the
// 3-D point p: B (two doubles) and, when a is given, A (two doubles).
void test_coil_field(const double* p, double* b, double* a = nullptr);

// Text dumps. An unopenable file prints "can not open %s!\n" and does
// nothing else.
void write_sampled_vector(const char* path, const double* v, int n, double step);
void write_matlab_vector(const char* path, const char* name, const double* v, int n);
void write_vector(const char* path, const double* v, int n);
// Reads a count, then that many values into v (at most capacity of them).
// Returns the number of values read, or -1 when the file cannot be opened,
// the count is missing or negative, exceeds capacity, or a value is missing.
int read_vector(const char* path, double* v, int capacity);
void write_matrix(const char* path, double** m, int rows, int cols);
// Prints "name(i) = value" per entry; returns n.
int print_vector(const char* name, const double* v, int n);

// Quicksorts over the inclusive index range [lo, hi]; the companion arrays
// are permuted with the keys. Equal keys keep no particular order.
void quick_sort_with_index(double* v, int* idx, int lo, int hi);
void quick_sort_with_two_indices(double* v, int* idx1, int* idx2, int lo, int hi);
void quick_sort_descending_with_index(double* v, int* idx, int lo, int hi);
void quick_sort_with_pointers(double* v, void** ptr, int* idx, int lo, int hi);
void quick_sort_int_with_pointers(int* v, void** ptr, int lo, int hi);
void quick_sort_int_with_index(int* v, int* idx, int lo, int hi);
void quick_sort_int(int* v, int lo, int hi);
