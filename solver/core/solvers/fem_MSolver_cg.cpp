// fem_MSolver: conjugate gradients on the Jacobi-scaled system, real
// (dpcg) and complex symmetric (cdpcg). The iteration is the conjugate-
// residual form: q carries A p, so each step costs one product A r. The
// matrix and rhs are scaled in place and stay scaled; only x is unscaled.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/iterative_support.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using cplx = std::complex<double>;
using namespace corvex_detail;

// The variants with a line ending go to stdout; kNotSymmetric and kSingular are the exception
// texts, passed through "%s".
constexpr const char* kNotSymmetricLine =
    "Error:The system is not symmetric and can not be solved with CG!\n";
constexpr const char* kNotSymmetric = "The system is not symmetric and can not be solved with CG!";
constexpr const char* kNonPositiveLine = "Error:The system is singular or negative definite!\n";
constexpr const char* kNonPositiveRowLine = "row: %d, diagnal:%e\n";
constexpr const char* kSpreadRowsLine = "dmax=%e at %d, dmin=%e at %d, dmax/dmin=%f\n";
constexpr const char* kSingularDiagonalLine = " mat->diagonal[%d] =(%e, %e)\n";
constexpr const char* kSingular = "CMatrix is singular!";
constexpr const char* kZeroRhsWarningComplex = "Warning: Right hand side is zero vector!";
constexpr const char* kCgIterationLine = " %d, err=%e \n";
constexpr int kCgErrorType = 21;
constexpr int kNotSymmetricCode = 1052003;
constexpr int kCgSingularCode = 1052007;

// Steps 1, 10, 20 and so on are printed, plus the one that meets tau, so the log ends with the
// converged error even at step 37. dpcg also requires its print flag, while cdpcg prints
// regardless of its own.
bool reports_iteration(int k, double eps, double tau)
{
    return k % 10 == 0 || k == 1 || eps <= tau;
}

// s_i = 1/sqrt|d_i|, reporting rows with d_i <= 0, then the spread line;
// returns the tightened tolerance.
double real_jacobi_factors(const Fem_Matrix& matrix, bool print, double tolerance, double* s)
{
    const int n = matrix.dim;
    // An empty matrix has no d[0] to start the extremes from, so the tolerance goes back
    // unchanged.
    if (n == 0)
        return tolerance;
    const double* d = matrix.diagonal;
    double dmax = d[0], dmin = d[0];
    int row_max = 0, row_min = 0;
    for (int i = 0; i < n; ++i) {
        // A non-positive pivot is only reported; the loop goes on with its absolute value, so d =
        // -4 gives s = 0.5 like d = 4.
        if (d[i] <= 0.0) {
            std::fputs(kNonPositiveLine, stdout);
            std::printf(kNonPositiveRowLine, i, d[i]);
        }
        s[i] = 1.0 / std::sqrt(std::fabs(d[i]));
        // The extremes compare signed values, and a tie keeps the earlier row. For d = 8, 2, 4
        // they are 8 at row 0 and 2 at row 1, a spread of 4.
        if (d[i] > dmax) {
            dmax = d[i];
            row_max = i;
        }
        if (d[i] < dmin) {
            dmin = d[i];
            row_min = i;
        }
    }
    const double spread = dmax / dmin;
    if (print)
        std::printf(kSpreadRowsLine, dmax, row_max, dmin, row_min, spread);
    return tightened_tolerance(spread, tolerance);
}

// A zero complex diagonal entry cannot be scaled: report the first one.
void require_nonzero_diagonal(const Fem_Matrix& matrix)
{
    // Both parts must vanish to be rejected: 0 + 2i passes.
    for (int i = 0; i < matrix.dim; ++i) {
        if (matrix.diagonal[i] == 0.0 && matrix.diagonal2[i] == 0.0) {
            std::printf(kSingularDiagonalLine, i, matrix.diagonal[i], matrix.diagonal2[i]);
            throw yExceptionLib(kCgErrorType, kCgSingularCode, "%s", kSingular);
        }
    }
}

// x += alpha p; r -= alpha q; returns |r|^2.
double advance_iterate(int n, double alpha, const double* p, const double* q, double* x, double* r)
{
    // The norm is summed in the same pass that updates r, which saves a second sweep over the
    // vector.
    double rr = 0.0;
    for (int i = 0; i < n; ++i) {
        x[i] += alpha * p[i];
        const double ri = r[i] - alpha * q[i];
        r[i] = ri;
        rr += ri * ri;
    }
    return rr;
}

// p = r + beta p; q = w + beta q (so q stays A p); returns |q|^2.
double advance_directions(int n, double beta, const double* r, const double* w, double* p,
                          double* q)
{
    double qq = 0.0;
    for (int i = 0; i < n; ++i) {
        // r and w must already belong to the new residual, while p and q still hold the previous
        // direction. Using one beta for both gives A(r + beta p) = w + beta q, so no product with
        // p is ever formed.
        p[i] = r[i] + beta * p[i];
        const double qi = w[i] + beta * q[i];
        q[i] = qi;
        qq += qi * qi;
    }
    return qq;
}

// The complex forms return the unconjugated sum of squares and, in
// modulus_sq, sum |v_i|^2 (zero only for an exactly vanishing vector).
cplx advance_iterate(int n, cplx alpha, const cplx* p, const cplx* q, cplx* x, cplx* r,
                     double& modulus_sq)
{
    cplx rr = 0.0;
    modulus_sq = 0.0;
    for (int i = 0; i < n; ++i) {
        x[i] += alpha * p[i];
        const cplx ri = r[i] - alpha * q[i];
        r[i] = ri;
        rr += ri * ri;
        // std::norm is the squared modulus, 25 for 3 + 4i. The plain squares can cancel: r = (1,
        // i) gives rr = 1 - 1 = 0 but modulus_sq = 2.
        modulus_sq += std::norm(ri);
    }
    return rr;
}

cplx advance_directions(int n, cplx beta, const cplx* r, const cplx* w, cplx* p, cplx* q)
{
    cplx qq = 0.0;
    for (int i = 0; i < n; ++i) {
        p[i] = r[i] + beta * p[i];
        const cplx qi = w[i] + beta * q[i];
        q[i] = qi;
        qq += qi * qi;
    }
    return qq;
}

} // namespace

int fem_MSolver::dpcg(Fem_Matrix* matrix, double* x, double tolerance, int max_steps,
                      ISolverProgress* progress, bool print, double* x0)
{
    // The coo argument is evaluated before the call is entered, so the null test has to stand
    // here.
    require_iterative_system("fem_MSolver::dpcg", matrix, x, false,
                             matrix != nullptr && matrix->coo);
    const int n = matrix->dim;
    std::printf(kDimensionLine, n);
    // This is tested before any scaling, so a rejected matrix keeps its values.
    if (!matrix->symmetric) {
        std::fputs(kNotSymmetricLine, stdout);
        throw yExceptionLib(kCgErrorType, kNotSymmetricCode, "%s", kNotSymmetric);
    }

    // One block holds the five vectors s, r, p, q and w, n entries each. The cast makes the
    // product std::size_t, as 5 * n could overflow an int for large n.
    std::vector<double> work(5 * static_cast<std::size_t>(n));
    double* s = work.data();
    double* r = s + n;
    double* p = r + n;
    double* q = p + n;
    double* w = q + n;
    // The factors come from the unscaled diagonal, so they must be taken before scale_real_system
    // rewrites the matrix. A diagonal of 4 gives s = 0.5 and scales to 0.5 * 4 * 0.5 = 1.
    const double tau = real_jacobi_factors(*matrix, print, tolerance, s);
    if (!scale_real_system(*matrix, s, s)) {
        // With a zero right-hand side the answer is x = 0 whatever x0 holds. This return leaves
        // iterations and error as they were.
        std::fill(x, x + n, 0.0);
        send_progress(progress, "%s", kZeroRhsWarning);
        return 0;
    }

    // w = A v and <v, w>, through the coordinate product when so stored.
    const auto product_dot = [&](const double* v, double* Av) {
        if (!matrix->coo)
            return sym_mat_vec_dot(*matrix, v, Av);
        matrix->mat_vec_COO(matrix->size, v, Av);
        return inner_prod(n, v, Av);
    };

    // Read after the scaling, so r and p start from the scaled right-hand side.
    const double* b = matrix->rhs;
    for (int i = 0; i < n; ++i) {
        x[i] = x0 != nullptr ? x0[i] : 0.0;
        r[i] = b[i];
        p[i] = b[i];
    }
    double rho = product_dot(r, w);
    // p equals r at the start, so A p is the w just computed and needs no product of its own.
    std::copy(w, w + n, q);
    double qq = inner_prod(n, q, q);

    int k = 0;
    double eps = 0.0;
    double sigma1 = 0.0;
    // A negative max_steps skips the loop, and k and eps stay 0.
    if (max_steps >= 0) {
        for (k = 1;; ++k) {
            // The step rho / qq minimises |r - alpha q|. Its numerator should be <r, q>, but r is
            // orthogonal to the previous q, so <r, w> gives the same value.
            const double rr = advance_iterate(n, rho / qq, p, q, x, r);
            if (k == 1)
                sigma1 = rr;
            // The error is |r|^2 relative to the residual after the first
            // step; an exactly vanishing residual is the solution itself.
            const bool exact = rr == 0.0;
            // eps is a ratio of squared norms: a residual ten times smaller than after step 1
            // gives 0.01. The exact case is tested first because a first step that solves the
            // system would otherwise report 1.
            eps = exact ? 0.0 : (k == 1 ? 1.0 : rr / sigma1);
            if (print && reports_iteration(k, eps, tau))
                std::printf(kCgIterationLine, k, eps);
            if (progress != nullptr) {
                // A cancel returns at once: x is still in the scaled unknowns, and iterations and
                // error are not updated.
                if (progress->isCanceled())
                    return kCanceledStatus;
                progress->iterationInfo(k, eps);
            }
            // The limit is tested after the step, so max_steps = 0 still takes one step and 10
            // allows eleven. Leaving here on an exact residual also avoids dividing by a zero rho
            // in a following step.
            if (exact || eps <= tau || k > max_steps)
                break;
            const double rho_next = product_dot(r, w);
            qq = advance_directions(n, rho_next / rho, r, w, p, q);
            rho = rho_next;
        }
    }

    // The loop solved for y in x = S y, so each entry is multiplied by its factor to return to the
    // original unknowns.
    for (int i = 0; i < n; ++i)
        x[i] *= s[i];
    iterations = k;
    error = eps;
    report_closing(print, print, progress, k, eps);
    return convergence_status("fem_MSolver::dpcg", eps <= tau, k, eps, tau);
}

int fem_MSolver::cdpcg(Fem_Matrix* matrix, cplx* x, double tolerance, int max_steps,
                       ISolverProgress* progress, bool /*print*/, cplx* x0)
{
    require_iterative_system("fem_MSolver::cdpcg", matrix, x, true, false);
    const int n = matrix->dim;
    std::printf(kDimensionLine, n);

    std::vector<cplx> work(5 * static_cast<std::size_t>(n));
    cplx* m = work.data();
    cplx* r = m + n;
    cplx* p = r + n;
    cplx* q = p + n;
    cplx* w = q + n;
    // This has to precede the factors, which cannot be formed for a zero entry, and it throws
    // before the system is scaled.
    require_nonzero_diagonal(*matrix);
    const double tau = tightened_tolerance(complex_jacobi_factors(*matrix, m), tolerance);
    if (!scale_complex_system(*matrix, m)) {
        std::fill(x, x + n, cplx(0.0));
        send_progress(progress, "%s", kZeroRhsWarningComplex);
        return 0;
    }

    for (int i = 0; i < n; ++i) {
        x[i] = x0 != nullptr ? x0[i] : cplx(0.0);
        // The real and imaginary parts are stored in separate arrays; they are joined here, after
        // scaling.
        r[i] = cplx(matrix->rhs[i], matrix->rhs2[i]);
        p[i] = r[i];
    }
    sym_mat_vec(*matrix, r, w);
    cplx rho = inner_prod(n, r, w);
    std::copy(w, w + n, q);
    cplx qq = inner_prod(n, q, q);

    int k = 0;
    double eps = 0.0;
    cplx sigma1 = 0.0;
    if (max_steps >= 0) {
        for (k = 1;; ++k) {
            double modulus_sq = 0.0;
            const cplx rr = advance_iterate(n, rho / qq, p, q, x, r, modulus_sq);
            if (k == 1)
                sigma1 = rr;
            // The decision rests on the modulus sum, since rr can be zero for a residual that is
            // not.
            const bool exact = modulus_sq == 0.0;
            eps = exact ? 0.0 : (k == 1 ? 1.0 : std::abs(rr) / std::abs(sigma1));
            // The cancel test comes before the print here, so a cancelled step leaves no line in
            // the log, unlike in dpcg.
            if (progress != nullptr) {
                if (progress->isCanceled())
                    return kCanceledStatus;
                progress->iterationInfo(k, eps);
            }
            if (reports_iteration(k, eps, tau))
                std::printf(kCgIterationLine, k, eps);
            if (exact || eps <= tau || k > max_steps)
                break;
            sym_mat_vec(*matrix, r, w);
            const cplx rho_next = inner_prod(n, r, w);
            // rho still holds the value of the previous residual here; it may be replaced only
            // after beta has been formed.
            qq = advance_directions(n, rho_next / rho, r, w, p, q);
            rho = rho_next;
        }
    }

    for (int i = 0; i < n; ++i)
        x[i] *= m[i];
    // Set only when the loop ends normally, for callers that read the step count and relative
    // error afterwards.
    iterations = k;
    error = eps;
    report_closing(true, true, progress, k, eps);
    return convergence_status("fem_MSolver::cdpcg", eps <= tau, k, eps, tau);
}
