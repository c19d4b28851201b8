// fem_MSolver: restarted GMRES(m) with Givens rotations, real (mgmres) and
// complex symmetric (cdp_mgmres), and the three step operations that split
// one cycle for callers that form their own products. Storage of a cycle:
// V holds v_0 .. v_m at offsets j*n, H is (m+1) x m row-major (h_ij at
// i*m + j), g, c, s, y have m+1 entries. Both solvers scale the system in
// place (Jacobi) and leave it scaled; only x is unscaled.
#include "fem_MSolver.h"

#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "detail/iterative_support.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace {

using cplx = std::complex<double>;
using namespace corvex_detail;

constexpr double kReorthogonalisation = 0.001;
constexpr const char* kGmresNegativeWarning =
    " Warning: Matrix is singular or negative definite!\n";
constexpr const char* kClosingFormat =
    "Number of iterations: %d(outer) * %d(inner) + %d, Final error = %e.";

// <a, b> = sum conj(a_i) b_i (the plain dot product for real vectors), and
// w -= h v: through BLAS, the cycle's inner loops.
double inner(int n, const double* a, const double* b)
{
    return n > 0 ? cblas_ddot(n, a, 1, b, 1) : 0.0;
}

cplx inner(int n, const cplx* a, const cplx* b)
{
    cplx sum = 0.0;
    if (n > 0)
        cblas_zdotc_sub(n, a, 1, b, 1, &sum);
    return sum;
}

void subtract_scaled(int n, double h, const double* v, double* w)
{
    if (n > 0)
        cblas_daxpy(n, -h, v, 1, w, 1);
}

void subtract_scaled(int n, cplx h, const cplx* v, cplx* w)
{
    const cplx minus_h = -h;
    if (n > 0)
        cblas_zaxpy(n, &minus_h, v, 1, w, 1);
}

template <class T> double vector_norm(int n, const T* v)
{
    return std::abs(std::sqrt(inner(n, v, v)));
}

void rotate(double c, double s, int k, double* g)
{
    const double gk = g[k], gk1 = g[k + 1];
    g[k] = c * gk - s * gk1;
    g[k + 1] = s * gk + c * gk1;
}

void rotate(cplx c, cplx s, int k, cplx* g)
{
    const cplx gk = g[k], gk1 = g[k + 1];
    g[k] = c * gk - s * gk1;
    g[k + 1] = std::conj(s) * gk + std::conj(c) * gk1;
}

// Rotation (c, s) that zeroes b below a: c a - s b = mu.
void make_rotation(double a, double b, double& c, double& s)
{
    const double mu = std::sqrt(a * a + b * b);
    c = a / mu;
    s = -b / mu;
}

void make_rotation(cplx a, cplx b, cplx& c, cplx& s)
{
    const double mu = std::sqrt(std::norm(a) + std::norm(b));
    c = std::conj(a) / mu;
    s = -std::conj(b) / mu;
}

// Modified Gram-Schmidt of w against v_0 .. v_k, adding into column k of H.
template <class T> void orthogonalise(int n, int m, int k, const T* V, T* w, T* H)
{
    for (int j = 0; j <= k; ++j) {
        const T* vj = V + static_cast<std::size_t>(j) * n;
        const T h = inner(n, vj, w);
        H[j * m + k] += h;
        subtract_scaled(n, h, vj, w);
    }
}

// One Arnoldi step k on V (w = A v_k already in place of v_{k+1}), with
// the rotations of the earlier steps applied to the new column of H and a
// new rotation that zeroes h_{k+1,k}. Returns the residual estimate.
template <class T>
double arnoldi_step(T* V, T* H, T* y, T* c, T* s, T* g, int n, int m, int k, double delta)
{
    T* w = V + static_cast<std::size_t>(k + 1) * n;
    const double a = vector_norm(n, w);
    for (int j = 0; j <= k; ++j)
        H[j * m + k] = 0.0;
    orthogonalise(n, m, k, V, w, H);
    double h_next = vector_norm(n, w);
    // Orthogonalisation cancelled nearly all of A v_k: one more pass.
    if (a + delta * h_next == a) {
        std::cout << "Enter here" << std::endl;
        orthogonalise(n, m, k, V, w, H);
        h_next = vector_norm(n, w);
    }
    H[(k + 1) * m + k] = h_next;
    for (int i = 0; i < n; ++i)
        w[i] /= h_next;

    if (k > 0) {
        for (int i = 0; i <= k + 1; ++i)
            y[i] = H[i * m + k];
        for (int j = 0; j < k; ++j)
            rotate(c[j], s[j], j, y);
        for (int i = 0; i <= k + 1; ++i)
            H[i * m + k] = y[i];
    }
    make_rotation(H[k * m + k], H[(k + 1) * m + k], c[k], s[k]);
    H[k * m + k] = c[k] * H[k * m + k] - s[k] * H[(k + 1) * m + k];
    H[(k + 1) * m + k] = 0.0;
    rotate(c[k], s[k], k, g);
    return std::abs(g[k + 1]);
}

// Back substitution on the K x K upper triangle of H, then x += V y.
template <class T>
void update_solution(T* y, const T* g, const T* H, T* x, const T* V, int K, int n, int m)
{
    if (K <= 0)
        return;
    for (int i = K - 1; i >= 0; --i) {
        T sum = g[i];
        for (int j = i + 1; j < K; ++j)
            sum -= H[i * m + j] * y[j];
        y[i] = sum / H[i * m + i];
    }
    for (int j = 0; j < K; ++j) {
        const T* vj = V + static_cast<std::size_t>(j) * n;
        for (int i = 0; i < n; ++i)
            x[i] += y[j] * vj[i];
    }
}

// Start of a cycle: r = b - r (r holds A x), v_0 = r/|r|, g = (|r|, 0, ..),
// H = 0. Returns |r|.
template <class T> double start_cycle(T* r, const T* b, T* v0, T* g, T* H, int m, int n)
{
    for (int i = 0; i < n; ++i)
        r[i] = b[i] - r[i];
    const double rho = vector_norm(n, r);
    // A zero residual leaves v_0 zero: no step is taken from it.
    const double inv = rho > 0.0 ? 1.0 / rho : 0.0;
    for (int i = 0; i < n; ++i)
        v0[i] = r[i] * inv;
    std::fill(g, g + m + 1, T(0.0));
    g[0] = rho;
    std::fill(H, H + static_cast<std::size_t>(m + 1) * m, T(0.0));
    return rho;
}

// Krylov storage of one solve.
template <class T> struct KrylovSpace {
    std::vector<T> V, H, g, c, s, y;
    KrylovSpace(int n, int m)
        : V(static_cast<std::size_t>(m + 1) * n), H(static_cast<std::size_t>(m + 1) * m), g(m + 1),
          c(m + 1), s(m + 1), y(m + 1)
    {
    }
};

void print_opening(int n, double tolerance)
{
    std::cout << "\n"
              << "Number of unknowns = " << n << "\n"
              << " TOL = " << tolerance << "\n";
}

void print_closing(int count, double rho)
{
    std::cout << "\n"
              << " Number of iterations = " << count << "\n"
              << " Final residual = " << rho << "\n";
}

// A restart length below 1 could take no Arnoldi step: use 1.
int usable_restart(int restart)
{
    return std::max(restart, 1);
}

} // namespace

double fem_MSolver::gmres_step1(double* r, const double* b, double* v0, double* g, double* H, int m,
                                int n, int cycle, double& tolerance, double& target,
                                double& target2)
{
    const double rho = start_cycle(r, b, v0, g, H, m, n);
    if (cycle == 0) {
        std::cout << " Initial residual = " << rho << "\n";
        target = rho * tolerance;
        if (target2 < 0.0)
            target2 = rho * tolerance;
    }
    return rho;
}

double fem_MSolver::gmres_step2(double* V, double* H, double* y, double* c, double* s, double* g,
                                int n, int m, int k, double delta)
{
    return arnoldi_step(V, H, y, c, s, g, n, m, k, delta);
}

void fem_MSolver::gmres_step3(double* y, const double* g, const double* H, double* x,
                              const double* V, int K, int n, int m)
{
    update_solution(y, g, H, x, V, K, n, m);
}

void fem_MSolver::mult_givens(double c, double s, int k, double* g)
{
    rotate(c, s, k, g);
}

void fem_MSolver::mult_givens(cplx c, cplx s, int k, cplx* g)
{
    rotate(c, s, k, g);
}

int fem_MSolver::mgmres(Fem_Matrix* matrix, double* x, double tolerance, int max_cycles,
                        ISolverProgress* progress, int restart, double* x0)
{
    require_iterative_system("fem_MSolver::mgmres", matrix, x, false,
                             matrix != nullptr && matrix->coo);
    const int n = matrix->dim;
    const int m = usable_restart(restart);
    print_opening(n, tolerance);
    for (int i = 0; i < n; ++i)
        x[i] = x0 != nullptr ? x0[i] : 0.0;
    std::vector<double> scale(n), r(n);
    signed_jacobi_factors(*matrix, kGmresNegativeWarning, scale.data(), r.data());
    if (!scale_real_system(*matrix, r.data(), scale.data())) {
        send_progress(progress, "%s", kZeroRhsWarning);
        std::fill(x, x + n, 0.0);
        return 0;
    }

    const auto apply = [&](const double* v, double* Av) {
        if (matrix->coo)
            matrix->mat_vec_COO(matrix->size, v, Av);
        else
            sym_mat_vec(*matrix, v, Av);
    };
    KrylovSpace<double> space(n, m);
    double* V = space.V.data();
    double target = 0.0, unused_target = -1.0;
    double rho = 0.0;
    int K = 0;
    int cycle = 0;
    if (max_cycles < 1) {
        apply(x, r.data());
        rho = start_cycle(r.data(), matrix->rhs, V, space.g.data(), space.H.data(), m, n);
    }
    for (; cycle < max_cycles; ++cycle) {
        apply(x, r.data());
        rho = gmres_step1(r.data(), matrix->rhs, V, space.g.data(), space.H.data(), m, n, cycle,
                          tolerance, target, unused_target);
        for (K = 0; K < m && rho > target; ++K) {
            apply(V + static_cast<std::size_t>(K) * n, V + static_cast<std::size_t>(K + 1) * n);
            rho = gmres_step2(V, space.H.data(), space.y.data(), space.c.data(), space.s.data(),
                              space.g.data(), n, m, K, kReorthogonalisation);
        }
        gmres_step3(space.y.data(), space.g.data(), space.H.data(), x, V, K, n, m);
        if (rho <= target)
            break;
        std::cout << cycle << ": err: " << rho << std::endl;
        if (progress != nullptr) {
            if (progress->isCanceled())
                return kCanceledStatus;
            progress->iterationInfo(cycle, rho);
        }
    }

    // cycle is the converging cycle, or the limit when the limit ended it.
    print_closing(m * cycle + (K - 1), rho);
    send_progress(progress, kClosingFormat, cycle, m, K - 1, rho);
    for (int i = 0; i < n; ++i)
        x[i] *= scale[i];
    return convergence_status("fem_MSolver::mgmres", rho <= target, m * cycle + (K - 1), rho,
                              target);
}

int fem_MSolver::cdp_mgmres(Fem_Matrix* matrix, cplx* x, double tolerance, int max_cycles,
                            ISolverProgress* /*progress*/, int restart, bool /*print*/, cplx* x0)
{
    require_iterative_system("fem_MSolver::cdp_mgmres", matrix, x, true, false);
    const int n = matrix->dim;
    const int m = usable_restart(restart);
    print_opening(n, tolerance);
    for (int i = 0; i < n; ++i)
        x[i] = x0 != nullptr ? x0[i] : cplx(0.0);
    std::vector<cplx> scale(n), r(n), b(n);
    const double tau =
        tightened_tolerance(complex_jacobi_factors(*matrix, scale.data()), tolerance);
    scale_complex_system(*matrix, scale.data());
    for (int i = 0; i < n; ++i)
        b[i] = cplx(matrix->rhs[i], matrix->rhs2[i]);

    KrylovSpace<cplx> space(n, m);
    cplx* V = space.V.data();
    double target = 0.0;
    double rho = 0.0;
    double initial = 0.0;
    int K = 0;
    int cycle = 0;
    int steps = 0;
    if (max_cycles < 1) {
        sym_mat_vec(*matrix, x, r.data());
        rho = start_cycle(r.data(), b.data(), V, space.g.data(), space.H.data(), m, n);
        initial = rho;
    }
    for (; cycle < max_cycles; ++cycle) {
        sym_mat_vec(*matrix, x, r.data());
        rho = start_cycle(r.data(), b.data(), V, space.g.data(), space.H.data(), m, n);
        if (cycle == 0) {
            std::cout << " Initial residual = " << rho << "\n";
            target = tau * rho;
            initial = rho;
        }
        for (K = 0; K < m && rho > target; ++K) {
            sym_mat_vec(*matrix, V + static_cast<std::size_t>(K) * n,
                        V + static_cast<std::size_t>(K + 1) * n);
            rho = arnoldi_step(V, space.H.data(), space.y.data(), space.c.data(), space.s.data(),
                               space.g.data(), n, m, K, kReorthogonalisation);
        }
        steps += K;
        update_solution(space.y.data(), space.g.data(), space.H.data(), x, V, K, n, m);
        if (rho <= target)
            break;
        std::cout << cycle << ": err: " << rho << std::endl;
    }

    print_closing(m * cycle + (K - 1), rho);
    // The Arnoldi steps taken and the residual relative to the first one.
    iterations = steps;
    error = initial > 0.0 ? rho / initial : 0.0;
    for (int i = 0; i < n; ++i)
        x[i] *= scale[i];
    return convergence_status("fem_MSolver::cdp_mgmres", rho <= target, steps, error, tau);
}
