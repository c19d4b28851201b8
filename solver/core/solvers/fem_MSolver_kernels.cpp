// fem_MSolver: dense vector kernels and the symmetric-storage products that
// every iterative solver uses. Single passes over contiguous arrays; none
// allocates, none modifies the matrix.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/iterative_support.h"

#include <cmath>

// Supplies the matrix products, dot products, norms and scaled sums that the iterative solvers are
// built from. The matrix products check the length first and then share one symmetric product
// routine; the norm goes through dot_product to inner_prod, and vectors_aHxpby repeats
// vector_axpby. No state is kept, and in the vector loops a length of zero or less changes nothing
// or sums to 0.
void fem_MSolver::mat_vec(int n, const Fem_Matrix* matrix, const double* x, double* y)
{
    corvex_detail::require_product_length("fem_MSolver::mat_vec", matrix, n, false);
    corvex_detail::sym_mat_vec(*matrix, x, y);
}

void fem_MSolver::ax(int n, const Fem_Matrix* matrix, const double* x, double* y)
{
    corvex_detail::require_product_length("fem_MSolver::ax", matrix, n, false);
    corvex_detail::sym_mat_vec(*matrix, x, y);
}

void fem_MSolver::mat_vec(int n, const Fem_Matrix* matrix, const std::complex<double>* x,
                          std::complex<double>* y)
{
    corvex_detail::require_product_length("fem_MSolver::mat_vec", matrix, n, true);
    corvex_detail::sym_mat_vec(*matrix, x, y);
}

double fem_MSolver::inner_prod(int n, const double* x, const double* y)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * y[i];
    return sum;
}

// Nothing is conjugated, so this does not measure length: x = y = (1, i) gives 1 - 1 = 0.
std::complex<double> fem_MSolver::inner_prod(int n, const std::complex<double>* x,
                                             const std::complex<double>* y)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += x[i] * y[i];
    return sum;
}

// Conjugates the first argument only, so swapping the two conjugates the result; x = y = (1, i)
// gives 2.
std::complex<double> fem_MSolver::conj_inner_prod(int n, const std::complex<double>* x,
                                                  const std::complex<double>* y)
{
    std::complex<double> sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::conj(x[i]) * y[i];
    return sum;
}

double fem_MSolver::dot_product(const double* x, const double* y, int n)
{
    return inner_prod(n, x, y);
}

double fem_MSolver::vector_norm(const double* x, int n)
{
    return std::sqrt(dot_product(x, x, n));
}

// The squared magnitude, not z * z: 3 + 4i gives 25.
double fem_MSolver::complex_pow2(std::complex<double> z)
{
    return z.real() * z.real() + z.imag() * z.imag();
}

// Adds to y rather than overwriting it; Arnoldi_iteration passes a negated coefficient to subtract
// a projection.
void fem_MSolver::scal_vect_prod(int n, double a, const double* x, double* y)
{
    for (int i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void fem_MSolver::scal_vect_prod(int n, std::complex<double> a, const std::complex<double>* x,
                                 std::complex<double>* y)
{
    for (int i = 0; i < n; ++i)
        y[i] += a * x[i];
}

// y is read even when b is 0, so it must hold valid numbers beforehand; vector_scale2 only writes
// its y.
void fem_MSolver::vector_axpby(double a, const double* x, double b, double* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = a * x[i] + b * y[i];
}

void fem_MSolver::vector_scale(double a, double* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] *= a;
}

void fem_MSolver::vector_scale2(double a, const double* x, double* y, int n)
{
    for (int i = 0; i < n; ++i)
        y[i] = a * x[i];
}

// b multiplies y once per column, so y ends as b^m y + sum a c_i b^(m-1-i) X_i.
void fem_MSolver::vectors_aHxpby(double a, const double* c, const double* const* X, double b,
                                 double* y, int n, int m)
{
    // Column order matters unless b is 1. With a = 1, b = 2, c = (1, 1), y = 1 and both X entries
    // 1, y becomes 3, then 7. With m = 0, y is not even scaled by b.
    for (int i = 0; i < m; ++i)
        vector_axpby(a * c[i], X[i], b, y, n);
}
