// fem_MSolver: BiCGSTAB for complex symmetric systems (cdpbicg_stab). The
// system is scaled in place by m_i = 1/sqrt(d_i) on both sides and stays
// scaled. Convergence is tested at the half and the full step on the
// recursive residual and confirmed each time by the true residual b - A x.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "detail/iterative_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using cplx = std::complex<double>;
using namespace corvex_detail;

constexpr const char* kStabIterationLine = "iter: %d, normr/normb: %e\n";
constexpr const char* kConvergedLine =
    "cbicgstab converged, normr/normb is %e, number of iterations is %d.\n";
constexpr const char* kNotConvergedLine =
    "cbicgstab not converged, normr/normb is %e, number of iterations is %d.\n";

cplx conj_dot(int n, const cplx* a, const cplx* b)
{
    cplx sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::conj(a[i]) * b[i];
    return sum;
}

double norm(int n, const cplx* v)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::norm(v[i]);
    return std::sqrt(sum);
}

// residual = b - A x.
void true_residual(const Fem_Matrix& matrix, const cplx* b, const cplx* x, cplx* residual)
{
    sym_mat_vec(matrix, x, residual);
    for (int i = 0; i < matrix.dim; ++i)
        residual[i] = b[i] - residual[i];
}

// The recursive residual meets tau: confirm with the true one, which then
// replaces it. Returns whether the true residual meets tau as well.
bool confirmed(const Fem_Matrix& matrix, const cplx* b, const cplx* x, double norm_b, double tau,
               cplx* residual, double& ratio)
{
    if (ratio > tau)
        return false;
    true_residual(matrix, b, x, residual);
    ratio = norm(matrix.dim, residual) / norm_b;
    return ratio <= tau;
}

} // namespace

int fem_MSolver::cdpbicg_stab(Fem_Matrix* matrix, cplx* x, double tolerance, int max_steps,
                              ISolverProgress* /*progress*/, bool /*print*/, cplx* /*x0*/)
{
    require_iterative_system("fem_MSolver::cdpbicg_stab", matrix, x, true, false);
    const int n = matrix->dim;
    std::vector<cplx> work(8 * static_cast<std::size_t>(n));
    cplx* m = work.data();
    cplx* b = m + n;
    cplx* r = b + n;
    cplx* r_hat = r + n;
    cplx* p = r_hat + n;
    cplx* v = p + n;
    cplx* s = v + n;
    cplx* t = s + n;
    const double tau = tightened_tolerance(complex_jacobi_factors(*matrix, m), tolerance);
    if (!scale_complex_system(*matrix, m)) {
        std::fill(x, x + n, cplx(0.0));
        return 0;
    }

    // The start iterate is x as the caller left it.
    for (int i = 0; i < n; ++i)
        b[i] = cplx(matrix->rhs[i], matrix->rhs2[i]);
    const double norm_b = norm(n, b);
    true_residual(*matrix, b, x, r);
    std::copy(r, r + n, r_hat);
    std::copy(r, r + n, p);
    double ratio = norm(n, r) / norm_b;

    cplx rho_prev = 1.0, alpha = 1.0, omega = 1.0;
    // A start within the tolerance (a previous solution) is kept as it is:
    // a zero start residual would otherwise give 0/0 in the first step.
    bool converged = ratio <= tau;
    int k = 0;
    for (; !converged && k < max_steps; ++k) {
        const cplx rho = conj_dot(n, r_hat, r);
        if (k > 0) {
            const cplx beta = (rho / rho_prev) * (alpha / omega);
            for (int i = 0; i < n; ++i)
                p[i] = r[i] + beta * (p[i] - omega * v[i]);
        }
        sym_mat_vec(*matrix, p, v);
        alpha = rho / conj_dot(n, r_hat, v);
        for (int i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            s[i] = r[i] - alpha * v[i];
        }
        ratio = norm(n, s) / norm_b;
        if (confirmed(*matrix, b, x, norm_b, tau, s, ratio)) {
            converged = true;
            break;
        }
        sym_mat_vec(*matrix, s, t);
        omega = conj_dot(n, t, s) / conj_dot(n, t, t);
        for (int i = 0; i < n; ++i) {
            x[i] += omega * s[i];
            r[i] = s[i] - omega * t[i];
        }
        ratio = norm(n, r) / norm_b;
        if (k % 10 == 0 || k == 1 || ratio <= tau)
            std::printf(kStabIterationLine, k, ratio);
        if (confirmed(*matrix, b, x, norm_b, tau, r, ratio)) {
            converged = true;
            break;
        }
        rho_prev = rho;
    }

    for (int i = 0; i < n; ++i)
        x[i] *= m[i];
    std::printf(converged ? kConvergedLine : kNotConvergedLine, ratio, k);
    return convergence_status("fem_MSolver::cdpbicg_stab", converged, k, ratio, tau);
}
