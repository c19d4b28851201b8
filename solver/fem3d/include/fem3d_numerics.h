// Small numeric helpers of the 3-D library: scalar, complex and vector
// arithmetic, small dense matrices through BLAS and LAPACK, quicksorts and
// point geometry. Points are three doubles (x, y, z), complex numbers two
// (real, imaginary). The names sit in an inline namespace so that their link
// symbols stay apart from Planix's helpers of the same names.
#pragma once

inline namespace voluna_numerics {

double abs_double(double x);
int abs_int(int a);
int max_int(int a, int b);
int min_int(int a, int b);
// floor(x), except that a value within 1e-15 below an integer counts as it.
int floor_int(double x);

double point_distance(const double* a, const double* b);
// When skip is 0: *dz = pz - cz and *angle = atan2(py - cy, px - cx), 0 when
// py equals cy exactly. Otherwise nothing is written.
void relative_angle(double px, double py, double pz, double cx, double cy, double cz, int skip,
                    double* angle, double* dz);
// out = (r, cos theta, cos phi, sin phi) of p - q in spherical coordinates.
// Equal points have no direction: yException3D (10, 2) naming them.
void spherical_direction(const double* p, const double* q, double out[4]);

// acc += s * a * b (complex).
void complex_mul_add(double s, const double* a, const double* b, double* acc);
// out[k] = z^k for 0 <= k < n (complex), out[k] = x^k (real).
void complex_powers(const double* z, double* out, int n);
void real_powers(double x, double* out, int n);

void vector_fill(double* v, double value, int n);
void vector_zero(double* v, int n);
void ivector_zero(int* v, int n);
// y = a x + b y.
void vector_axpby(double a, const double* x, double b, double* y, int n);
// z = a x + b y + c z.
void vector_axpbypcz(double a, const double* x, double b, const double* y, double c, double* z,
                     int n);
double vector_dot(const double* x, const double* y, int n);
double vector_norm2(const double* x, int n);
void vector_scale(double alpha, double* x, int n);

// Replaces the n x n row-pointer matrix A by the inverse of the symmetric
// matrix its upper triangle holds. A singular matrix (or a LAPACK argument
// error) throws ySolveFailure naming dgetrf's or dgetri's status; A is then
// left as it was.
void matrix_inverse(int n, double** A);
// C (m x n) = A (m x k) B (k x n), row-pointer matrices.
void matrix_product(double** A, double** B, double** C, int m, int n, int k);
// y = op(A) x + y; A column-major m x n, trans "N" or "T".
void matrix_vector_product(const char* trans, const double* A, const double* x, double* y, int m,
                           int n);

// keys[lo..hi] descending, index entries moved with their keys (not stable).
void quick_sort_with_index(double* keys, int* index, int lo, int hi);
// keys[lo..hi] ascending (not stable).
void quick_sort_int(int* keys, int lo, int hi);
void quick_sort_int_with_index(int* keys, int* index, int lo, int hi);

} // namespace voluna_numerics
