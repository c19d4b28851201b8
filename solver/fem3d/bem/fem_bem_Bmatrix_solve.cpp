// The block solver's iterative solves: BiCGSTAB on the symmetrically scaled
// system (L A R) y = L b, x = R y, for the electrostatic panel system, to a
// residual relative to |L b|; restarted GMRES over the whole coupled
// operator on the same scaling, and on the Schur complement of the
// MUMPS-factorised finite-element block. BiCGSTAB's shadow residual can turn
// orthogonal to its residual (the indefinite couplings of an interface's
// flux and potential rows): r^ . r falls to rounding size and the residual
// grows again. A BiCGSTAB that stops above its tolerance hands its best
// iterate to restarted GMRES on the same system, whose residual cannot grow.
// A solve that misses its tolerance prints an "Error:" line and returns
// false, for its caller to fail.
#include "fem_bem_Bmatrix.h"

#include "Fem_Matrix.h"
#include "Fem_Sys.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_Facet.h"
#include "fem3d_Panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

constexpr double kTinyDiagonal = 1e-16; // a scale of 1 at or below it
// GMRES after a BiCGSTAB that stopped short: 10 cycles of 100 steps (the
// coated sphere of 3202 unknowns needs 58 from BiCGSTAB's best iterate),
// its basis 101 vectors of the unknowns.
constexpr int kFallbackRestart = 100;
constexpr int kFallbackCycles = 10;
constexpr char kFallbackLine[] = "BiCGSTAB stopped after %d iterations at the residual %e above "
                                 "the target %e: restarted GMRES goes on from its best iterate.\n";
constexpr char kNotConverged[] =
    "Error: %s did not reach its tolerance: %d iterations, error %e, tolerance %e\n";

using Vec = std::vector<double>;

double dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

double norm(const double* a, int n)
{
    return std::sqrt(dot(a, a, n));
}

// Clears the GMRES work of one cycle; g[0] = rho and v_0 = r / rho.
struct GmresWork {
    Vec c, g, s, y, H, r, V, work;
    GmresWork(int n, int m)
        : c(m + 1), g(m + 1), s(m + 1), y(m + 1), H(static_cast<std::size_t>(m) * (m + 1)), r(n),
          V(static_cast<std::size_t>(n) * (m + 1)), work(m + 1)
    {
    }
};

struct SolveEnd {
    bool converged = false;
    int iterations = 0;
    double residual = 0.0; // of the iterate kept
    double target = 0.0;   // the residual it stopped at or below when converged
};

// BiCGSTAB on (L A R) y = c from y, n unknowns, until |r| <= target or
// after max_iter + 1 iterations (none for max_iter below 0). y out: the
// converged iterate, else the one of the smallest residual.
SolveEnd scaled_bicgstab(fem_bem_Bmatrix& B, double* y, const double* c, double target,
                         int max_iter, int n)
{
    const double* L = B.left_scale;
    const double* R = B.right_scale;
    Vec r(n), rh(n), p(n, 0.0), v(n, 0.0), s(n), t(n);
    B.scaled_mat_vec(y, r.data(), L, R);
    for (int k = 0; k < n; ++k)
        r[k] = c[k] - r[k];
    rh = r;
    Vec best(y, y + n);
    SolveEnd end{false, 0, norm(r.data(), n), target};
    if (end.residual <= target || max_iter < 0) {
        end.converged = end.residual <= target;
        return end;
    }
    double rho_old = 1.0, alpha = 1.0, omega = 1.0;
    for (int i = 1;; ++i) {
        const double rho = dot(rh.data(), r.data(), n);
        const double beta = (rho / rho_old) * (alpha / omega);
        for (int k = 0; k < n; ++k)
            p[k] = r[k] + beta * (p[k] - omega * v[k]);
        B.scaled_mat_vec(p.data(), v.data(), L, R);
        alpha = rho / dot(rh.data(), v.data(), n);
        for (int k = 0; k < n; ++k)
            s[k] = r[k] - alpha * v[k];
        B.scaled_mat_vec(s.data(), t.data(), L, R);
        omega = dot(t.data(), s.data(), n) / dot(t.data(), t.data(), n);
        for (int k = 0; k < n; ++k) {
            y[k] += alpha * p[k] + omega * s[k];
            r[k] = s[k] - omega * t[k];
        }
        const double err = norm(r.data(), n);
        if (std::isfinite(err) && err < end.residual) {
            end.residual = err;
            std::copy(y, y + n, best.begin());
        }
        end.iterations = i;
        end.converged = err <= target;
        if (i % 10 == 0 || i == 1 || end.converged)
            std::printf("iter = %d, err = %e\n", i, err);
        if (end.converged || i > max_iter || !std::isfinite(err))
            break;
        rho_old = rho;
    }
    if (!end.converged)
        std::copy(best.begin(), best.end(), y);
    return end;
}

// Restarted GMRES on (L A R) y = c from y, n unknowns (the cycles of
// solve_fmm): at most `cycles` cycles of m steps, until the residual is at
// most eps (rel_tol times the first) or abs_tol (a negative one replaced by
// eps); history (or null) takes the residual after every step.
SolveEnd scaled_gmres(fem_bem_Bmatrix& B, double* y, const double* c, double rel_tol,
                      double& abs_tol, int cycles, int m, double* history, Fem_Sys* sys, int n)
{
    const double* L = B.left_scale;
    const double* R = B.right_scale;
    GmresWork w(n, m);
    double rho = 0.0, eps = 0.0, tolerance = rel_tol;
    int k = 0, j = 0;
    SolveEnd end;
    for (k = 0; k < cycles; ++k) {
        B.scaled_mat_vec(y, w.r.data(), L, R);
        rho = B.msolver.gmres_step1(w.r.data(), c, w.V.data(), w.g.data(), w.H.data(), m, n, k,
                                    tolerance, eps, abs_tol);
        j = 0;
        while (rho > eps && rho > abs_tol && j < m) {
            B.scaled_mat_vec(w.V.data() + static_cast<std::size_t>(j) * n,
                             w.V.data() + static_cast<std::size_t>(j + 1) * n, L, R);
            rho = B.msolver.gmres_step2(w.V.data(), w.H.data(), w.y.data(), w.c.data(), w.s.data(),
                                        w.g.data(), n, m, j, 0.001);
            ++j;
            if (history != nullptr)
                history[k * m + j - 1] = rho;
            if (j % 20 == 0)
                std::printf("rho: %e, k: %d\n", rho, j);
            if (j % 100 == 0 && sys != nullptr) {
                std::printf("Time cost in mgmres fmm...\n");
                sys->end_time();
            }
        }
        B.msolver.gmres_step3(w.y.data(), w.g.data(), w.H.data(), y, w.V.data(), j, n, m);
        if (rho <= eps || rho <= abs_tol) {
            end.converged = true;
            break;
        }
        std::cout << k << ": err: " << rho;
    }
    end.iterations = end.converged ? k * m + j : (cycles - 1) * m + j;
    end.residual = rho;
    end.target = std::max(eps, abs_tol);
    std::cout << "\n"
              << " Number of iterations = " << end.iterations;
    return end;
}

} // namespace

void fem_bem_Bmatrix::build_scaling(int n, bool warn)
{
    if (diag != nullptr && left_scale != nullptr)
        return;
    build_diagonal();
    delete[] sign;
    delete[] left_scale;
    delete[] right_scale;
    sign = new double[static_cast<std::size_t>(std::max(n, 0)) + 1];
    left_scale = new double[static_cast<std::size_t>(std::max(n, 0)) + 1];
    right_scale = new double[static_cast<std::size_t>(std::max(n, 0)) + 1];
    dmax = dmin = n > 0 ? diag[0] : 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = diag[i];
        dmax = std::max(dmax, d);
        dmin = std::min(dmin, d);
        sign[i] = d > 0.0 ? 1.0 : -1.0;
        if (d <= 0.0 && warn)
            std::printf(" Warning: Matrix is singular or negative definite!\n");
        if (std::fabs(d) <= kTinyDiagonal) {
            left_scale[i] = right_scale[i] = 1.0;
            continue;
        }
        right_scale[i] = 1.0 / std::sqrt(std::fabs(d));
        left_scale[i] = sign[i] * right_scale[i];
    }
}

bool fem_bem_Bmatrix::solve_bicgstab(double* xv, double* b, double tol, int max_iter)
{
    const int n = std::max(size, num_unknowns);
    std::printf("Dimension of linear system = %d\n", n);
    std::printf("init_error: %e\n", norm(b, n));
    if (left_scale == nullptr) {
        build_scaling(n, false);
        const double q = dmax / dmin;
        std::printf("dmax=%e, dmin=%e, dmax/dmin=%f\n", dmax, dmin, q);
        if (q > 150 && tol > 1e-7)
            tol *= 0.1;
        if (q > 250 && tol > 1e-8)
            tol *= 0.1;
        if (q > 800)
            tol *= 0.1;
    }
    const double* L = left_scale;
    const double* R = right_scale;
    for (int i = 0; i < n; ++i) {
        b[i] *= L[i];
        xv[i] /= R[i];
    }
    // Relative to the scaled right-hand side, so that the answer and its
    // success do not depend on the potentials' size.
    const double target = tol * norm(b, n);
    SolveEnd end = scaled_bicgstab(*this, xv, b, target, max_iter, n);
    const int bicgstab_iterations = end.iterations;
    int iterations = end.iterations;
    if (!end.converged && max_iter >= 0) {
        std::printf(kFallbackLine, end.iterations, end.residual, target);
        double abs_tol = target;
        end = scaled_gmres(*this, xv, b, 0.0, abs_tol, kFallbackCycles, kFallbackRestart, nullptr,
                           nullptr, n);
        iterations += end.iterations;
        std::cout << "\n";
    }
    for (int k = 0; k < n; ++k) {
        xv[k] *= R[k];
        b[k] /= L[k];
    }
    Vec ax(n);
    mat_vec(xv, ax.data());
    for (int k = 0; k < n; ++k)
        ax[k] -= b[k];
    const double abs_error = norm(ax.data(), n);
    std::printf(" number of iterations : %d\n", bicgstab_iterations);
    std::printf(" abs error : %e, abs_error/b_norm : %e\n", abs_error, abs_error / norm(b, n));
    if (!end.converged)
        std::printf(kNotConverged, "fem_bem_Bmatrix::solve_bicgstab", iterations, end.residual,
                    target);
    return end.converged;
}

bool fem_bem_Bmatrix::solve_fmm(double* xv, double* b, double rel_tol, double& abs_tol,
                                int max_restarts, int m, double* history, Fem_Sys* sys)
{
    const int n = size;
    std::cout << "\n"
              << "Number of unknowns = " << n << "\n"
              << " ABS_TOL = " << abs_tol << "\n"
              << " REL_TOL = " << rel_tol << "\n";
    build_scaling(n, true);
    const double* L = left_scale;
    const double* R = right_scale;
    for (int i = 0; i < n; ++i) {
        xv[i] /= R[i];
        b[i] *= L[i];
    }
    std::printf("dmax=%e, dmin=%e, dmax/dmin=%f\n", dmax, dmin, dmax / dmin);
    const SolveEnd end =
        scaled_gmres(*this, xv, b, rel_tol, abs_tol, std::max(max_restarts, 1), m, history, sys, n);
    std::cout << "\n"
              << " Final residual = " << end.residual << "\n";
    for (int i = 0; i < n; ++i) {
        xv[i] *= R[i];
        b[i] /= L[i];
    }
    Vec ax(n);
    mat_vec(xv, ax.data());
    for (int i = 0; i < n; ++i)
        ax[i] -= b[i];
    const double abs_error = norm(ax.data(), n), b_norm = norm(b, n);
    std::printf("in gmres, abs error norm: %e, rel error norm: %e, b norm: %e\n", abs_error,
                abs_error / b_norm, b_norm);
    if (!end.converged)
        std::printf(kNotConverged, "fem_bem_Bmatrix::solve_fmm", end.iterations, end.residual,
                    end.target);
    return end.converged;
}

void fem_bem_Bmatrix::schur_mat_vec(const double* v, double* y)
{
    // The couplings of set_block: dense, (1, 2) entry 0, (2, 1) entry 1 and
    // (2, 2) entry 2; with trees (four entries) (1, 2) entries 0 and 1 (the
    // tree's Q and the transposed local term), (2, 1) entry 2 and (2, 2)
    // entry 3. Tree matrices take their tree's product.
    const bool trees = num_entries == 4;
    const int e21 = trees ? 2 : 1, e22 = trees ? 3 : 2;
    const bem_Matrix* m21 = entry_matrix[e21];
    const bem_Matrix* m22 = entry_matrix[e22];
    const int nb = m22->rows;
    m22->mat_vec(v, y);
    for (int i = 0; i < nb; ++i)
        y[i] *= entry_scale[e22];
    const int start1 = block_offsets[1];
    Vec t(static_cast<std::size_t>(std::max(block_size[1], 1)), 0.0);
    for (int e = 0; e < e21; ++e) {
        const bem_Matrix* m = entry_matrix[e];
        Vec w(static_cast<std::size_t>(std::max({m->rows, m->columns, 1})), 0.0);
        if (entry_col[e] < 0)
            m->transpose_mat_vec(v, w.data());
        else
            m->mat_vec(v, w.data());
        for (int j = 0; j < block_size[1]; ++j)
            t[static_cast<std::size_t>(j)] -= entry_scale[e] * w[static_cast<std::size_t>(j)];
    }
    Vec u(static_cast<std::size_t>(size), 0.0);
    for (int j = 0; j < block_size[1]; ++j)
        u[static_cast<std::size_t>(dof_map[start1 + j])] = t[static_cast<std::size_t>(j)];
    std::copy(u.begin(), u.begin() + fem_matrix->dim, fem_matrix->rhs);
    msolver.mumps_compute(mumps);
    Vec back(static_cast<std::size_t>(block_size[1]));
    for (int j = 0; j < block_size[1]; ++j)
        back[static_cast<std::size_t>(j)] = fem_matrix->rhs[dof_map[start1 + j]];
    Vec w(static_cast<std::size_t>(nb), 0.0);
    m21->mat_vec(back.data(), w.data());
    for (int i = 0; i < nb; ++i)
        y[i] += entry_scale[e21] * w[static_cast<std::size_t>(i)];
}

bool fem_bem_Bmatrix::solve_fmm_motion(double* xv, double* b, double rel_tol, double& abs_tol,
                                       int max_restarts, int m, double* history, Fem_Sys*)
{
    const int cycles = std::max(max_restarts, 1);
    msolver.set_mumps_struc(fem_matrix, mumps);
    const int n = entry_matrix[2]->rows;
    build_scaling(n, true);
    GmresWork w(n, m);
    double rho = 0.0, eps = 0.0, tolerance = rel_tol;
    bool converged = false;
    int k = 0, j = 0;
    for (k = 0; k < cycles; ++k) {
        schur_mat_vec(xv, w.r.data());
        rho = msolver.gmres_step1(w.r.data(), b, w.V.data(), w.g.data(), w.H.data(), m, n, k,
                                  tolerance, eps, abs_tol);
        j = 0;
        while (rho > eps && rho > abs_tol && j < m) {
            schur_mat_vec(w.V.data() + static_cast<std::size_t>(j) * n,
                          w.V.data() + static_cast<std::size_t>(j + 1) * n);
            rho = gmres_arnoldi_step(w.V.data(), w.H.data(), w.work.data(), w.c.data(), w.s.data(),
                                     w.g.data(), n, m, j);
            ++j;
            if (history != nullptr)
                history[k * m + j - 1] = rho;
        }
        msolver.gmres_step3(w.y.data(), w.g.data(), w.H.data(), xv, w.V.data(), j, n, m);
        if (rho <= eps || rho <= abs_tol) {
            converged = true;
            break;
        }
    }
    const int iterations = converged ? k * m + j : (cycles - 1) * m + j;
    std::cout << " Number of iterations = " << iterations << ", "
              << " Final residual = " << rho << "\n";
    if (!converged)
        std::printf(kNotConverged, "fem_bem_Bmatrix::solve_fmm_motion", iterations, rho,
                    std::max(eps, abs_tol));
    msolver.mumps_end(mumps);
    return converged;
}

void fem_bem_Bmatrix::total_charge(fem3d_Panel* panels, const double* values, double* out)
{
    out[0] = out[1] = out[2] = 0.0;
    double other = 0.0;
    const double s = bem_mesh ? bem_mesh->length_scale : 1.0; // areas in square metres
    for (fem3d_Panel* p = panels; p != nullptr; p = p->next) {
        fem3d_Facet* f = p->first_facet;
        for (int k = 0; k < p->n_facets && f != nullptr; ++k, f = f->bem_next) {
            const double q = f->area() * s * s * values[f->bem_id];
            if (p->id == 1)
                out[0] += q;
            else if (p->id == 3 || p->id == 4)
                out[1] += q;
            else if (p->id == 5 || p->id == 6)
                out[2] += q;
            else
                other += q;
        }
    }
    std::printf("totalQ: %e\n", out[0] + out[1] + out[2] + other);
}

double gmres_arnoldi_step(double* V, double* H, double* work, double* c, double* s, double* g,
                          int n, int m, int k)
{
    auto h = [&](int i, int col) -> double& { return H[col + static_cast<std::size_t>(m) * i]; };
    double* w = V + static_cast<std::size_t>(k + 1) * n;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i <= k; ++i) {
            const double* vi = V + static_cast<std::size_t>(i) * n;
            const double hi = dot(w, vi, n);
            h(i, k) = pass == 0 ? hi : h(i, k) + hi;
            for (int q = 0; q < n; ++q)
                w[q] -= hi * vi[q];
        }
        h(k + 1, k) = norm(w, n);
        if (pass == 1 || h(k + 1, k) != 0.0)
            break;
        std::printf("Enter here\n");
    }
    if (h(k + 1, k) != 0.0)
        for (int q = 0; q < n; ++q)
            w[q] /= h(k + 1, k);
    if (k > 0) {
        for (int i = 0; i <= k + 1; ++i)
            work[i] = h(i, k);
        for (int i = 0; i < k; ++i) {
            const double a = work[i], b = work[i + 1];
            work[i] = c[i] * a - s[i] * b;
            work[i + 1] = s[i] * a + c[i] * b;
        }
        for (int i = 0; i <= k + 1; ++i)
            h(i, k) = work[i];
    }
    const double mu = std::sqrt(h(k, k) * h(k, k) + h(k + 1, k) * h(k + 1, k));
    c[k] = h(k, k) / mu;
    s[k] = -h(k + 1, k) / mu;
    h(k, k) = mu;
    h(k + 1, k) = 0.0;
    const double a = g[k], b = g[k + 1];
    g[k] = c[k] * a - s[k] * b;
    g[k + 1] = s[k] * a + c[k] * b;
    return std::fabs(g[k + 1]);
}
