// fem_MSolver: SSOR-preconditioned conjugate gradients, real (ssorcg) and
// complex symmetric (cssorcg), with their triangular sweeps. With
// omega = 1.2 and K = ((2 - omega)/omega) D, A = (D/omega + L) +
// (D/omega + U) - K, so the preconditioned product of p costs one backward
// and one forward sweep and never a product with A. The matrix is only read.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/iterative_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace {

using cplx = std::complex<double>;
using namespace corvex_detail;

constexpr double kOmega = 1.2;
// (2 - omega)/omega as the solvers have always used it.
constexpr double kMiddleFactor = 0.6666666666666667;
constexpr const char* kDiagonalEchoLine = " mat->diagonal[%d] = %e\n";
constexpr int kDiagonalEchoStride = 5000;
constexpr const char* kIterationLine = " %d, err=%e \n";

double diagonal_at(const Fem_Matrix& m, int i, double)
{
    return m.diagonal[i];
}
cplx diagonal_at(const Fem_Matrix& m, int i, cplx)
{
    return {m.diagonal[i], m.diagonal2[i]};
}
double term_at(const Fem_Matrix& m, int k, double)
{
    return m.terms[k];
}
cplx term_at(const Fem_Matrix& m, int k, cplx)
{
    return {m.terms[k], m.terms2[k]};
}
double norm_sq(double v)
{
    return v * v;
}
double norm_sq(cplx v)
{
    return std::norm(v);
}

// v <- (D/omega + L)^-1 v, L = U^T: column sweep over the stored rows.
template <class T> void forward_sweep(const Fem_Matrix& m, T* v, int n)
{
    for (int i = 0; i < n - 1; ++i) {
        const T vi = v[i] * kOmega / diagonal_at(m, i, T{});
        v[i] = vi;
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            v[m.col_index[k]] -= term_at(m, k, T{}) * vi;
    }
    v[n - 1] = v[n - 1] * kOmega / diagonal_at(m, n - 1, T{});
}

// y <- (D/omega + U)^-1 v, rows from the last up.
template <class T> void backward_sweep(const Fem_Matrix& m, T* y, const T* v, int n)
{
    y[n - 1] = v[n - 1] * kOmega / diagonal_at(m, n - 1, T{});
    for (int i = n - 2; i >= 0; --i) {
        T sum = v[i];
        for (int k = m.row_start[i]; k < m.row_start[i + 1]; ++k)
            sum -= term_at(m, k, T{}) * y[m.col_index[k]];
        y[i] = sum * kOmega / diagonal_at(m, i, T{});
    }
}

// Where the real and the complex SSOR solvers differ.
struct SsorVariant {
    const char* name;
    bool honours_print;     // false: every line printed, every message sent
    int line_stride;        // iteration line every line_stride passes
    int passes_to_converge; // passes with eps <= tau needed to stop
};

constexpr SsorVariant kRealVariant{"fem_MSolver::ssorcg", true, 10, 1};
constexpr SsorVariant kComplexVariant{"fem_MSolver::cssorcg", false, 50, 2};

// The value whose extremes give the spread: d_i itself (real), |d_i|
// (complex).
double spread_value(double d)
{
    return d;
}
double spread_value(cplx d)
{
    return std::abs(d);
}
double rhs_at(const Fem_Matrix& m, int i, double)
{
    return m.rhs[i];
}
cplx rhs_at(const Fem_Matrix& m, int i, cplx)
{
    return {m.rhs[i], m.rhs2[i]};
}

// Fills x with the start iterate and r with b; returns whether b has a
// non-zero (or NaN) entry. Echoes every 5000th real diagonal when asked.
template <class T>
bool start_iterate(const Fem_Matrix& m, bool echo, const T* x0, T* x, T* r, double& spread)
{
    const int n = m.dim;
    bool any_rhs = false;
    double dmax = n > 0 ? spread_value(diagonal_at(m, 0, T{})) : 1.0;
    double dmin = dmax;
    for (int i = 0; i < n; ++i) {
        const T b = rhs_at(m, i, T{});
        any_rhs = any_rhs || b != T(0.0);
        const double d = spread_value(diagonal_at(m, i, T{}));
        if (echo && i % kDiagonalEchoStride == 0)
            std::printf(kDiagonalEchoLine, i, d);
        x[i] = x0 != nullptr ? x0[i] : T(0.0);
        r[i] = b;
        dmax = std::max(dmax, d);
        dmin = std::min(dmin, d);
    }
    spread = dmax / dmin;
    return any_rhs;
}

// Runs the SSOR-CG passes k = 0, 1, ... and returns the status (0 when the
// tolerance was reached, kNotConvergedStatus at the pass limit); count and
// eps receive the recorded pass count and error of a completed solve.
template <class T>
int ssor_passes(const SsorVariant& variant, const Fem_Matrix& m, T* x, double tau, int max_steps,
                ISolverProgress* progress, bool talk, T* work, int& count, double& eps)
{
    const int n = m.dim;
    T* r = work;
    T* p = r + n;
    T* t = p + n;
    T* w = t + n;
    T* z = w + n;

    forward_sweep(m, r, n);
    T u = 0.0;
    for (int i = 0; i < n; ++i) {
        p[i] = kMiddleFactor * diagonal_at(m, i, T{}) * r[i];
        u += p[i] * r[i];
    }
    count = 0;
    eps = 0.0;
    if (max_steps < 1)
        return kNotConvergedStatus;

    T sigma0 = 0.0;
    int converged_passes = 0;
    for (int k = 0;; ++k) {
        // w = t + (D/omega + L)^-1 (p - K t), t = (D/omega + U)^-1 p.
        backward_sweep(m, t, p, n);
        for (int i = 0; i < n; ++i)
            w[i] = p[i] - kMiddleFactor * diagonal_at(m, i, T{}) * t[i];
        forward_sweep(m, w, n);
        T sigma = 0.0;
        for (int i = 0; i < n; ++i) {
            w[i] += t[i];
            sigma += w[i] * p[i];
        }
        const T alpha = u / sigma;
        T dd = 0.0;
        double rr = 0.0;
        for (int i = 0; i < n; ++i) {
            const T delta = alpha * t[i];
            x[i] += delta;
            dd += delta * delta;
            r[i] -= alpha * w[i];
            rr += norm_sq(r[i]);
        }
        if (k == 0)
            sigma0 = dd;
        // The error is the squared correction relative to the first one; an
        // exactly vanishing residual means x solves the system.
        const bool exact = rr == 0.0;
        eps = exact ? 0.0 : (k == 0 ? 1.0 : std::abs(dd) / std::abs(sigma0));
        if (talk && (k % variant.line_stride == 0 || k == 1 || eps <= tau))
            std::printf(kIterationLine, k, eps);
        if (progress != nullptr && talk) {
            if (progress->isCanceled())
                return kCanceledStatus;
            progress->iterationInfo(k, eps);
        }
        if (eps <= tau)
            ++converged_passes;
        if (exact || converged_passes >= variant.passes_to_converge) {
            count = k;
            return 0;
        }
        T u_next = 0.0;
        for (int i = 0; i < n; ++i) {
            z[i] = kMiddleFactor * diagonal_at(m, i, T{}) * r[i];
            u_next += z[i] * r[i];
        }
        const T beta = u_next / u;
        for (int i = 0; i < n; ++i)
            p[i] = z[i] + beta * p[i];
        u = u_next;
        if (k + 1 >= max_steps) {
            count = k + 1;
            return kNotConvergedStatus;
        }
    }
}

template <class T>
int ssor_cg(fem_MSolver& solver, const SsorVariant& variant, Fem_Matrix* matrix, T* x,
            double tolerance, int max_steps, ISolverProgress* progress, bool print, const T* x0)
{
    require_iterative_system(variant.name, matrix, x, std::is_same_v<T, cplx>, false);
    const int n = matrix->dim;
    const bool talk = variant.honours_print ? print : true;
    std::vector<T> work(5 * static_cast<std::size_t>(n));
    double spread = 1.0;
    const bool echo = print && std::is_same_v<T, double>;
    if (!start_iterate(*matrix, echo, x0, x, work.data(), spread) || n <= 0) {
        send_progress(progress, "%s", kZeroRhsWarning);
        std::fill(x, x + n, T(0.0));
        return 0;
    }
    const double tau = tightened_tolerance(spread, tolerance);
    int count = 0;
    double eps = 0.0;
    const int status =
        ssor_passes(variant, *matrix, x, tau, max_steps, progress, talk, work.data(), count, eps);
    if (status == kCanceledStatus)
        return status;
    solver.iterations = count;
    solver.error = eps;
    report_closing(talk, talk && progress != nullptr, progress, count, eps);
    return convergence_status(variant.name, status == 0, count, eps, tau);
}

} // namespace

int fem_MSolver::ssorcg(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
                        ISolverProgress* progress, bool print, double* x0)
{
    return ssor_cg(*this, kRealVariant, matrix, x, tolerance, max_steps, progress, print, x0);
}

int fem_MSolver::cssorcg(Fem_Matrix* matrix, cplx* x, double tolerance, int max_steps,
                         ISolverProgress* progress, bool print, cplx* x0)
{
    return ssor_cg(*this, kComplexVariant, matrix, x, tolerance, max_steps, progress, print, x0);
}

void fem_MSolver::s_pcg(const Fem_Matrix* matrix, double* v, int n)
{
    require_product_length("fem_MSolver::s_pcg", matrix, n, false);
    if (n >= 1)
        forward_sweep(*matrix, v, n);
}

void fem_MSolver::s_pcg(const Fem_Matrix* matrix, cplx* v, int n)
{
    require_product_length("fem_MSolver::s_pcg", matrix, n, true);
    if (n >= 1)
        forward_sweep(*matrix, v, n);
}

void fem_MSolver::st_pcg(const Fem_Matrix* matrix, double* y, const double* v, int n)
{
    require_product_length("fem_MSolver::st_pcg", matrix, n, false);
    if (n >= 1)
        backward_sweep(*matrix, y, v, n);
}

void fem_MSolver::st_pcg(const Fem_Matrix* matrix, cplx* y, const cplx* v, int n)
{
    require_product_length("fem_MSolver::st_pcg", matrix, n, true);
    if (n >= 1)
        backward_sweep(*matrix, y, v, n);
}
