// The nonlinear vector-potential iteration of saturable materials: a
// linear first pass, then Newton increments on the tangent system with a
// secant line search on s(eta) = -delta . b(x + eta delta), a damping by the
// residual norm when it grows, and a switch to the damped fixed-point
// update (0.95 / 0.05) for the rest of the solve once the error grows;
// a solve still above the tolerance after 50 passes keeps its last x and
// prints a "Warning:" line.
// The matrix keeps its pattern across passes, and a direct MUMPS solve its
// ordering and symbolic analysis (each pass refactorises only); the
// coil-link equations hold the total solution after each update. Under
// mpirun the passes of a problem the distributed kernels serve are
// assembled by every rank (DistributedNewtonPasses), the residuals too.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_MapSolution.h"
#include "fem_MumpsSequence.h"

#include "detail/run_status.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr double kToleranceMagnetoStaticNonlinear = 1e-7;
constexpr int kMaxIterations = 50;
constexpr const char* kPassTime = " Newton pass %d: assembled and solved in %.3f s\n";
constexpr const char* kPassCount =
    " Nonlinear solve: %d passes, %d symbolic analyses of the matrix\n";
constexpr const char* kNotConverged = "Warning: the nonlinear magnetostatic solve stopped after %d "
                                      "passes at the error %e (tolerance %e).\n";

double dot(const std::vector<double>& a, const double* b)
{
    double s = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

double norm2(const double* a, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * a[i];
    return s;
}

// ||A x - b|| of an assembled matrix.
double residual_norm(Fem_Matrix& m, const double* x)
{
    std::vector<double> y(static_cast<std::size_t>(m.dim), 0.0);
    if (m.coo)
        m.mat_vec_COO(m.size, x, y.data());
    else if (m.symmetric)
        m.mat_vec(m.dim, x, y.data());
    else
        m.mat_vec_nosym(m.dim, x, y.data());
    double s = 0.0;
    for (int i = 0; i < m.dim; ++i)
        s += (y[static_cast<std::size_t>(i)] - m.rhs[i]) *
             (y[static_cast<std::size_t>(i)] - m.rhs[i]);
    return std::sqrt(s);
}

} // namespace

// x (the member `solution`) after an update: the coil-link equations on
// the total solution, then the oriented edge map.
void fem3d_MagnetoStatic::nonlinear_map()
{
    if (fem3d_mesh->edges->n_link > 0)
        constraint_equation_solution_update();
    vector_potential_solution_map(0);
}

// The residual norm at x with the reluctivities of x and no Newton term.
double fem3d_MagnetoStatic::fixed_point_residual(fem3d_DofList& dofs, int step)
{
    if (newton_) {
        newton_->prepare(step, 1);
        return newton_->residual(solution, nullptr);
    }
    vd::OwnedMatrix check;
    const bool keep = rebuild_matrix;
    const int kind = nl_type;
    nl_type = 1;
    rebuild_matrix = true;
    vector_potential_equation_setup(check.get(), dofs, step, true, -1.0);
    rebuild_matrix = keep;
    nl_type = kind;
    return residual_norm(*check.get(), solution);
}

int fem3d_MagnetoStatic::vector_potential_nl_equation_linesearch(double s0, double s1,
                                                                 double* delta, Fem_Matrix* matrix,
                                                                 fem3d_DofList& dofs, int step)
{
    if (s0 == 0.0)
        return 0;
    const double ratio0 = std::fabs(s1 / s0);
    if (ratio0 <= 0.5 || s1 == s0)
        return 0;
    eta = 1.0;
    std::printf(" Secant Line Search - initial:      eta(0) : %e, Ratio |s/s0| = %e \n", 1.0,
                ratio0);
    const std::vector<double> d(delta, delta + num_dofs);
    double eta_prev = 0.0, s_prev = s0, s = s1, ratio = ratio0;
    for (int j = 1; ratio > 0.5 && j <= 10; ++j) {
        double eta_new = eta - (eta_prev - eta) * s / (s_prev - s);
        eta_new = std::min(eta_new, 10.0);
        if (ratio > ratio0)
            eta_new = 1.0;
        eta_new = std::max(eta_new, 0.1);
        if (eta_new == eta)
            break;
        for (int i = 0; i < num_dofs; ++i)
            solution[i] += (eta_new - eta) * d[static_cast<std::size_t>(i)];
        nonlinear_map();
        vector_potential_equation_setup(matrix, dofs, step, true, -1.0);
        const double s_new = -dot(d, matrix->rhs);
        ratio = std::fabs(s_new / s0);
        std::printf(" Secant Line Search - iteration: %d, eta(j) : %e, Ratio |sj/s0| = %e \n", j,
                    eta_new, ratio);
        eta_prev = eta;
        s_prev = s;
        eta = eta_new;
        const bool stalled = s_new == s;
        s = s_new;
        if (stalled)
            break;
    }
    if (eta != 0.0)
        for (int i = 0; i < num_dofs; ++i)
            delta[i] *= eta;
    return 0;
}

void fem3d_MagnetoStatic::vector_potential_solver_nonlinear(fem3d_DofList& dofs)
{
    const int n = num_dofs;
    vd::OwnedVector unknowns(solution, n);
    double* x = solution;
    std::vector<double> o(static_cast<std::size_t>(n)), p(static_cast<std::size_t>(n)),
        q(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
    std::printf("nonlinear iteration=%d\n", 1);
    nl_type = 0;
    vd::OwnedMatrix matrix;
    rebuild_matrix = true;
    double e = 2.0, e_prev = 2.0, r_last = 1e10;
    bool residual_grew = false; // at the last Newton pass's residual check
    Fem3d_Sys* sys = fem3d_sys;
    fem_MumpsSequence kept;
    // Under mpirun every rank may assemble its share of each pass; the
    // set-ups then prepare passes there instead of filling the matrix.
    std::unique_ptr<vd::DistributedNewtonPasses> spread;
    if (spread_ && n > 0)
        spread = std::make_unique<vd::DistributedNewtonPasses>(sys, fem3d_mesh, dofs);
    struct SpreadPasses {
        vd::DistributedNewtonPasses*& passes;
        ~SpreadPasses() { passes = nullptr; }
    } scope{newton_};
    newton_ = spread.get();
    int passes = 0;
    for (int k = 1; e >= kToleranceMagnetoStaticNonlinear && k <= kMaxIterations; ++k) {
        const auto start = std::chrono::steady_clock::now();
        passes = k;
        if (!in_sweep_) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "-----------Solving nonlinear equation (%d)  -----------\n", k);
            if (sys->context && sys->progress)
                sys->progress->setPosition(2 * k);
            if (stage(text)) {
                cancelled_ = true;
                return;
            }
        }
        if (spread) {
            if (rebuild_matrix) {
                matrix.get()->initiation(n, 0);
                rebuild_matrix = false;
            }
            spread->prepare(k, nl_type);
        } else {
            vector_potential_equation_setup(matrix.get(), dofs, k, true, -1.0);
        }
        if (stage("Solving matrix equation ...")) {
            cancelled_ = true;
            return;
        }
        if (nl_type == 1 && k >= 2) {
            const double r =
                spread ? spread->residual(x, matrix.get()->rhs) : residual_norm(*matrix.get(), x);
            const double rhs_norm = std::sqrt(norm2(matrix.get()->rhs, n));
            std::printf("Fixed. norm of ax-b: %.2e, rhs: %.2e\n", r, rhs_norm);
        }
        std::fill(o.begin(), o.end(), 0.0);
        int solved = 0;
        if (spread) {
            solved = spread->solve(o.data(), b.data());
        } else {
            std::copy(matrix.get()->rhs, matrix.get()->rhs + n, b.begin());
            solved = n > 0 ? vd::solve_linear(sys, matrix.get(), o.data(), kept) : 0;
        }
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return;
        // A Newton step whose increment grew while the residual fell is
        // no divergence (far from the solution the steps need not shrink
        // monotonically): only a residual that grew as well ends Newton.
        if ((e > e_prev && residual_grew) || nl_type == 1) {
            // The first fixed-point update follows a Newton solve: its o is
            // an increment and q (still zero) would replace x by 0.05 o;
            // start from x with the Newton target x + o instead.
            if (nl_type == 0) {
                for (int i = 0; i < n; ++i)
                    o[i] += x[i];
                std::copy(x, x + n, q.begin());
            }
            nl_type = 1;
            double dd = 0.0;
            for (int i = 0; i < n; ++i)
                dd += (q[i] - o[i]) * (q[i] - o[i]);
            e_prev = e;
            const double oo = norm2(o.data(), n);
            e = oo > 0.0 ? dd / oo : 0.0;
            double c = 0.05;
            std::printf("coef: %f\n", c);
            std::printf("nonlinear iteration %d, error = %e\n", k, e);
            for (int i = 0; i < n; ++i)
                x[i] = 0.95 * q[i] + 0.05 * o[i];
            if (k >= 2) {
                nonlinear_map();
                const double r = fixed_point_residual(dofs, k);
                std::printf("norm of Ax-b: %e\n", r);
                if (r > r_last || e > e_prev) {
                    c = std::min(0.005, r_last / r);
                    if (e > e_prev)
                        c = std::min(c, e_prev / e);
                    std::printf("norm of Ax-b: %e, norm of last Ax-b: %e, coff_tmp = %e\n", r,
                                r_last, c);
                    for (int i = 0; i < n; ++i)
                        x[i] = (1.0 - c) * q[i] + c * o[i];
                }
                r_last = r;
            } else {
                r_last = 1e10;
            }
            nonlinear_map();
            std::copy(x, x + n, q.begin());
        } else {
            const double s0 = -dot(o, b.data());
            std::copy(x, x + n, p.begin());
            for (int i = 0; i < n; ++i)
                x[i] += o[i];
            nonlinear_map();
            e_prev = e;
            // Relative to the larger of x before and after: a step that
            // shrinks x (the linear first pass of saturated iron lands far
            // beyond the curve) is not an error that grows.
            const double xx = std::max(norm2(x, n), norm2(p.data(), n));
            e = xx > 0.0 ? norm2(o.data(), n) / xx : 0.0;
            std::printf("before linesearch and coff(Ax-b) iteration %d, error = %e\n", k, e);
            eta = 1.0;
            vector_potential_equation_setup(matrix.get(), dofs, k, true, -1.0);
            const double s1 = -dot(o, matrix.get()->rhs);
            vector_potential_nl_equation_linesearch(s0, s1, o.data(), matrix.get(), dofs, 10 * k);
            if (k >= 2) {
                const double r = fixed_point_residual(dofs, k);
                residual_grew = r > r_last;
                if (residual_grew) {
                    double c = std::min(0.1, r_last / r);
                    if (e > e_prev)
                        c = std::min(c, e_prev / e);
                    std::printf("norm of Ax-b: %e, norm of last Ax-b: %e, coff_tmp = %e\n", r,
                                r_last, c);
                    for (int i = 0; i < n; ++i)
                        x[i] = p[i] + c * o[i];
                    nonlinear_map();
                }
                r_last = r;
            } else {
                r_last = 1e10;
            }
        }
        const double xx = norm2(x, n);
        std::printf("after linesearch and coff(Ax-b) iteration %d, error = %e\n", k,
                    xx > 0.0 ? norm2(o.data(), n) / xx : 0.0);
        std::printf(
            kPassTime, k,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf(kPassCount, passes, spread ? spread->analyses() : kept.analyses());
    // The last x is kept and post-processed either way; an unconverged one
    // is said so.
    if (!(e < kToleranceMagnetoStaticNonlinear))
        std::printf(kNotConverged, passes, e, kToleranceMagnetoStaticNonlinear);
    if (sys->progress && !in_sweep_)
        sys->progress->setPosition(100);
    matrix.reset();
    vector_potential_solution_map(1);
    vector_potential_post_processing(true);
}

int fem3d_MagnetoStatic::solve_mtxeqn_nl(fem3d_DofList& dofs, double tolerance, int max_iterations,
                                         double, int continue_from_a, bool continue_from_b,
                                         double rhs_time)
{
    const int n = dofs.num_dofs;
    num_dofs = n;
    const bool fresh = !continue_from_b || continue_from_a == 0 || solution == nullptr;
    if (fresh) {
        delete[] solution;
        solution = new double[n > 0 ? n : 1]();
    }
    vd::OwnedMatrix matrix;
    fem_MumpsSequence kept;
    std::vector<double> delta(static_cast<std::size_t>(n > 0 ? n : 1));
    rebuild_matrix = true;
    // A spread numbering (a moving position's, whose loads are the coils'
    // source field at rest: rhs_time < 0) has every rank assemble its
    // share of each pass, one pattern and one analysis for all.
    std::unique_ptr<vd::DistributedNewtonPasses> spread;
    if (spread_ && n > 0)
        spread = std::make_unique<vd::DistributedNewtonPasses>(fem3d_sys, fem3d_mesh, dofs);
    double error = 1.0;
    for (int k = 1; k <= max_iterations && tolerance < error; ++k) {
        std::printf("nonlinear iteration/maximum iteration: %d/%d\n", k, max_iterations);
        std::fill(delta.begin(), delta.end(), 0.0);
        int solved = 0;
        if (spread) {
            spread->prepare(fresh ? k : k + 1, nl_type);
            solved = spread->solve(delta.data(), nullptr);
        } else {
            vector_potential_equation_setup(matrix.get(), dofs, k, fresh, rhs_time);
            solved = n > 0 ? vd::solve_linear(fem3d_sys, matrix.get(), delta.data(), kept) : 0;
        }
        if (solved != 0)
            return solved == vd::kSolveCancelled ? solved : vd::kStatusSolveFailed;
        for (int i = 0; i < n; ++i)
            solution[i] += delta[static_cast<std::size_t>(i)];
        nonlinear_map();
        const double xx = norm2(solution, n);
        error = xx > 0.0 ? norm2(delta.data(), n) / xx : 0.0;
        std::printf("nonlinear iteration error/tolerance: %e/%e\n", error, tolerance);
    }
    return 0;
}
