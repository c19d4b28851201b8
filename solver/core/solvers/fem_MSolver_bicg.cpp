// fem_MSolver: the bi-conjugate solvers for real systems that need not be
// symmetric positive definite: BiCGSTAB (dpbicg_stab), plain BiCG (dpbicg)
// and its bi-conjugate residual variant (dpbicg_test). All three scale the
// system in place by diag(sigma_i s_i) A diag(s_j), s_i = 1/sqrt|d_i| and
// sigma_i the sign of d_i, and leave it scaled; only x is unscaled.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/iterative_support.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace corvex_detail;

constexpr const char* kNegativeWarning = "Warning: Matrix is singular or negative definite!\n";
constexpr const char* kNegativeWarningTest = "Warning :Matrix is singular or negative definite!\n";
constexpr const char* kIterationLine = "iter = %d, err = %e\n";
constexpr const char* kZeroRhsLine = "Error:Right hand side is zero vector!\n";
constexpr const char* kZeroRhs = "Right hand side is zero vector!";
constexpr int kNumericType = 21;
constexpr int kZeroRhsCode = 1052001;

// A x and A^T x: the coordinate products over the stored entries, or the
// symmetric product (which is its own transpose).
struct RealProducts {
    Fem_Matrix& matrix;
    bool coordinate;

    void apply(const double* v, double* Av) const
    {
        if (coordinate)
            matrix.mat_vec_COO(matrix.size, v, Av);
        else
            sym_mat_vec(matrix, v, Av);
    }
    void apply_transposed(const double* v, double* ATv) const
    {
        if (coordinate)
            matrix.mat_tvec_COO(matrix.size, v, ATv);
        else
            sym_mat_vec(matrix, v, ATv);
    }
};

// Prints the dimension, scales the system (s receives the unscaling
// factors, row_factor is scratch) and returns the tightened tolerance.
double scale_for_bicg(Fem_Matrix& matrix, const char* warning_line, double tolerance, double* s,
                      double* row_factor, bool& any_rhs)
{
    std::printf(kDimensionLine, matrix.dim);
    const double spread = signed_jacobi_factors(matrix, warning_line, s, row_factor);
    const double tau = tightened_tolerance(spread, tolerance);
    any_rhs = scale_real_system(matrix, row_factor, s);
    return tau;
}

// Splits work, sized here, into N zeroed vectors of length n.
template <std::size_t N> std::array<double*, N> carve(std::vector<double>& work, int n)
{
    work.assign(N * static_cast<std::size_t>(n), 0.0);
    std::array<double*, N> parts{};
    for (std::size_t i = 0; i < N; ++i)
        parts[i] = work.data() + i * static_cast<std::size_t>(n);
    return parts;
}

// The start of BiCGSTAB and BiCG: scales the system and sets tau. With a
// zero right-hand side x is zeroed, the warning sent, and false returned.
bool start_scaled_solve(Fem_Matrix& matrix, double tolerance, double* scale, double* scratch,
                        double* x, ISolverProgress* progress, double& tau)
{
    bool any_rhs = false;
    tau = scale_for_bicg(matrix, kNegativeWarning, tolerance, scale, scratch, any_rhs);
    if (!any_rhs) {
        std::fill(x, x + matrix.dim, 0.0);
        send_progress(progress, "%s", kZeroRhsWarning);
    }
    return any_rhs;
}

double dot(int n, const double* a, const double* b)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// x += alpha p; r -= alpha q; shadow -= alpha shadow_q; returns |r|^2.
double bicg_update(int n, double alpha, const double* p, const double* q, const double* shadow_q,
                   double* x, double* r, double* shadow)
{
    double rr = 0.0;
    for (int i = 0; i < n; ++i) {
        x[i] += alpha * p[i];
        r[i] -= alpha * q[i];
        shadow[i] -= alpha * shadow_q[i];
        rr += r[i] * r[i];
    }
    return rr;
}

// p = r + beta p, shadow_p = shadow + beta shadow_p; then q = A p and
// shadow_q = A^T shadow_p.
void bicg_directions(const RealProducts& A, int n, double beta, const double* r,
                     const double* shadow, double* p, double* shadow_p, double* q, double* shadow_q)
{
    for (int i = 0; i < n; ++i) {
        p[i] = r[i] + beta * p[i];
        shadow_p[i] = shadow[i] + beta * shadow_p[i];
    }
    A.apply(p, q);
    A.apply_transposed(shadow_p, shadow_q);
}

// x = 0; both residuals and both directions start at b, with their
// products q = A p and shadow_q = A^T shadow_p.
void bicg_start(const RealProducts& A, int n, const double* b, double* x, double* r, double* shadow,
                double* p, double* shadow_p, double* q, double* shadow_q)
{
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0;
        r[i] = shadow[i] = p[i] = shadow_p[i] = b[i];
    }
    A.apply(p, q);
    A.apply_transposed(shadow_p, shadow_q);
}

// The BiCG error: |<r~, r>| relative to its modulus after the first step.
// (Divided by a signed first value, a negative <r~, r> would stop the solve
// at once with a negative error.) An exactly vanishing residual is the
// solution itself.
double bicg_error(int k, double e, double& e1, bool exact)
{
    if (k == 1)
        e1 = std::fabs(e);
    if (exact)
        return 0.0;
    return k == 1 ? 1.0 : std::fabs(e) / e1;
}

void unscale(int n, const double* s, double* x)
{
    for (int i = 0; i < n; ++i)
        x[i] *= s[i];
}

} // namespace

int fem_MSolver::dpbicg_stab(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
                             ISolverProgress* progress, double* x0)
{
    require_iterative_system("fem_MSolver::dpbicg_stab", matrix, x, false,
                             matrix != nullptr && matrix->coo);
    const int n = matrix->dim;
    std::vector<double> work;
    const auto [scale, r, r_hat, p, v, s, t] = carve<7>(work, n);
    double tau = 0.0;
    if (!start_scaled_solve(*matrix, tolerance, scale, v, x, progress, tau))
        return 0;

    const RealProducts A{*matrix, matrix->coo};
    const double* b = matrix->rhs;
    for (int i = 0; i < n; ++i)
        x[i] = x0 != nullptr ? x0[i] : 0.0;
    A.apply(x, r);
    for (int i = 0; i < n; ++i) {
        r[i] = b[i] - r[i];
        r_hat[i] = r[i];
        v[i] = 0.0;
        p[i] = 0.0;
    }

    double rho_prev = 1.0, alpha = 1.0, omega = 1.0;
    double sigma1 = 0.0;
    double eps = 0.0;
    int k = 0;
    // A start vector that solves the system exactly leaves nothing to do
    // (its first step would divide 0 by 0).
    const bool solved = dot(n, r, r) == 0.0;
    if (max_steps >= 0 && !solved) {
        for (k = 1;; ++k) {
            const double rho = dot(n, r_hat, r);
            const double beta = (rho / rho_prev) * (alpha / omega);
            for (int i = 0; i < n; ++i)
                p[i] = r[i] + beta * (p[i] - omega * v[i]);
            A.apply(p, v);
            alpha = rho / dot(n, r_hat, v);
            double ss = 0.0;
            for (int i = 0; i < n; ++i) {
                s[i] = r[i] - alpha * v[i];
                ss += s[i] * s[i];
            }
            A.apply(s, t);
            // s = 0 means x + alpha p already solves the system; omega = 0
            // keeps that iterate instead of dividing zero by zero.
            omega = ss == 0.0 ? 0.0 : dot(n, t, s) / dot(n, t, t);
            double rr = 0.0;
            for (int i = 0; i < n; ++i) {
                x[i] += alpha * p[i] + omega * s[i];
                r[i] = s[i] - omega * t[i];
                rr += r[i] * r[i];
            }
            if (k == 1)
                sigma1 = rr;
            const bool exact = rr == 0.0;
            eps = exact ? 0.0 : (k == 1 ? 1.0 : std::sqrt(std::fabs(rr) / sigma1));
            if (k % 10 == 0 || k == 1 || eps <= tau)
                std::printf(kIterationLine, k, eps);
            if (exact || eps <= tau || k > max_steps)
                break;
            rho_prev = rho;
        }
    }

    unscale(n, scale, x);
    iterations = k;
    error = eps;
    report_closing(true, true, progress, k, eps);
    return convergence_status("fem_MSolver::dpbicg_stab", eps <= tau, k, eps, tau);
}

int fem_MSolver::dpbicg(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
                        ISolverProgress* progress)
{
    require_iterative_system("fem_MSolver::dpbicg", matrix, x, false,
                             matrix != nullptr && matrix->coo);
    const int n = matrix->dim;
    std::vector<double> work;
    const auto [scale, r, rt, p, pt, q, qt] = carve<7>(work, n);
    double tau = 0.0;
    if (!start_scaled_solve(*matrix, tolerance, scale, q, x, progress, tau))
        return 0;

    const RealProducts A{*matrix, matrix->coo};
    bicg_start(A, n, matrix->rhs, x, r, rt, p, pt, q, qt);
    double rho = dot(n, r, rt);

    double e1 = 0.0;
    double eps = 0.0;
    int k = 0;
    if (max_steps >= 0) {
        for (k = 1;; ++k) {
            const double alpha = rho / dot(n, pt, q);
            const double rr = bicg_update(n, alpha, p, q, qt, x, r, rt);
            const double rho_next = dot(n, rt, r);
            eps = bicg_error(k, rho_next, e1, rr == 0.0);
            if (rr == 0.0 || eps <= tau || k > max_steps)
                break;
            bicg_directions(A, n, rho_next / rho, r, rt, p, pt, q, qt);
            rho = rho_next;
        }
    }

    unscale(n, scale, x);
    iterations = k;
    error = eps;
    report_closing(true, true, progress, k, eps);
    return convergence_status("fem_MSolver::dpbicg", eps <= tau, k, eps, tau);
}

int fem_MSolver::dpbicg_test(Fem_Matrix* matrix, double* x, double tolerance, int max_steps)
{
    // Coordinate products only for a coordinate matrix without the
    // symmetric flag; the symmetric product otherwise.
    const bool coordinate = matrix != nullptr && matrix->coo && !matrix->symmetric;
    require_iterative_system("fem_MSolver::dpbicg_test", matrix, x, false, coordinate);
    const int n = matrix->dim;
    std::vector<double> work;
    const auto [scale, r, rt, p, pt, q, qt, z] = carve<8>(work, n);
    bool any_rhs = false;
    const double tau = scale_for_bicg(*matrix, kNegativeWarningTest, tolerance, scale, z, any_rhs);
    if (!any_rhs) {
        std::fputs(kZeroRhsLine, stdout);
        throw yExceptionLib(kNumericType, kZeroRhsCode, "%s", kZeroRhs);
    }

    const RealProducts A{*matrix, coordinate};
    bicg_start(A, n, matrix->rhs, x, r, rt, p, pt, q, qt);
    A.apply(r, z);
    double rho = dot(n, rt, z);

    double e1 = 0.0;
    double eps = 0.0;
    int k = 0;
    if (max_steps >= 0) {
        for (k = 1;; ++k) {
            // Bi-conjugate residual coefficients: rho = <r~, A r>,
            // alpha = rho / <A^T p~, A p>.
            const double alpha = rho / dot(n, qt, q);
            const double rr = bicg_update(n, alpha, p, q, qt, x, r, rt);
            eps = bicg_error(k, dot(n, rt, r), e1, rr == 0.0);
            if (rr == 0.0 || eps <= tau || k > max_steps)
                break;
            A.apply(r, z);
            const double rho_next = dot(n, rt, z);
            bicg_directions(A, n, rho_next / rho, r, rt, p, pt, q, qt);
            rho = rho_next;
        }
    }

    unscale(n, scale, x);
    iterations = k;
    error = eps;
    report_closing(true, false, nullptr, k, eps);
    return convergence_status("fem_MSolver::dpbicg_test", eps <= tau, k, eps, tau);
}
