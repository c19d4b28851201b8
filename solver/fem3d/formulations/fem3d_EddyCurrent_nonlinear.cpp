// The nonlinear e-oriented eddy-current solve: a relaxed fixed-point
// iteration in which every pass re-assembles the reluctivities of the B-H
// domains from the present field (the r.m.s. flux density on their
// effective curve), solves the complex system, relaxes the new solution
// against the previous one with an adaptive factor and corrects it by a
// secant line search along the step. Under mpirun the passes of plain
// tetrahedra, and of B-H tetrahedra among linear prisms and hexahedra, are
// assembled by every rank for its own block instead.
#include "fem3d_EddyCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_PointList.h"
#include "fem_CircuitList.h"

#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

using Complex = std::complex<double>;
using Vector = std::vector<Complex>;

constexpr const char* kSolvingEddyCurrentNonlinear = "Solving matrix equation ...";
constexpr double kTolerance = 1e-7;
constexpr int kMaxIterations = 50;

double norm(const Vector& v)
{
    double s = 0.0;
    for (const Complex& z : v)
        s += std::norm(z);
    return s;
}

double dot(const Vector& u, const Vector& v)
{
    double s = 0.0;
    for (std::size_t i = 0; i < u.size(); ++i)
        s += u[i].real() * v[i].real() + u[i].imag() * v[i].imag();
    return s;
}

// One pass of the loop: on rank 0's matrix (its two value sets and
// right-hand sides), or on every rank's blocks when spread is set.
struct Pass {
    fem3d_EddyCurrent& solver;
    Fem_Matrix& m;
    fem3d_DofList& dofs;
    vd::DistributedEddyPasses* spread;

    // The system at the present solution; the first iteration scales the
    // conductivity set by omega once.
    void set_up(int iteration)
    {
        if (spread == nullptr) {
            solver.e_oriented_equation_setup(&m, dofs, iteration);
            if (iteration > 1)
                return;
            const double omega = 2.0 * std::numbers::pi * solver.frequence_;
            for (int i = 0; i < m.dim; ++i)
                m.diagonal2[i] *= omega;
            for (int j = 0; j < m.size; ++j)
                m.terms2[j] *= omega;
            return;
        }
        if (iteration <= 1) {
            solver.fem3d_mesh->edges->reset_solution();
            solver.fem3d_mesh->points->reset_solution();
        }
        spread->prepare(iteration);
    }

    int solve(Complex* x)
    {
        return spread ? spread->solve(x) : vd::solve_linear_complex(solver.fem3d_sys, &m, x);
    }

    // A x - b.
    Vector residual(const Vector& x)
    {
        Vector y(x.size());
        if (spread) {
            spread->residual(x.data(), y.data());
            return y;
        }
        if (m.coo)
            m.mat_vec_COO_complex(x.data(), y.data());
        else
            m.mat_vec(m.dim, x.data(), y.data());
        for (int i = 0; i < m.dim; ++i)
            y[i] -= Complex(m.rhs[i], m.rhs2 ? m.rhs2[i] : 0.0);
        return y;
    }
};

Vector difference(const Vector& a, const Vector& b)
{
    Vector d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        d[i] = a[i] - b[i];
    return d;
}

} // namespace

void fem3d_EddyCurrent::map_in_loop()
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution_complex(cx_);
    map.map_edge_solution_complex(cx_, false);
    if (fem3d_mesh->circuit_list && fem3d_mesh->circuit_list->count > 0)
        map.map_circuit_solution_complex(cx_);
}

bool fem3d_EddyCurrent::relaxation_loop(Fem_Matrix& m, fem3d_DofList& dofs)
{
    relaxation_mode = 1;
    Pass pass{*this, m, dofs, passes_};
    const int n = num_dofs;
    Vector x_new(n), x_prev(n);
    double error = 2.0;
    double coef = 0.1;
    int k = 1;
    for (; k <= kMaxIterations && error >= kTolerance; ++k) {
        pass.set_up(k);
        if (stage(kSolvingEddyCurrentNonlinear))
            return false;
        std::fill(x_new.begin(), x_new.end(), Complex());
        if (!solved(pass.solve(x_new.data())))
            return false;
        const Vector d = difference(x_new, x_prev);
        double s0 = 0.0;
        if (k >= 2) {
            s0 = -dot(d, pass.residual(x_prev));
            std::printf("s0: %f\n", s0);
        }
        double e = norm(d) / norm(x_new);
        if (k > 1 && e > error)
            coef *= 0.5;
        else
            coef *= 2.0;
        coef = std::min(0.1, coef);
        std::printf("coef: %f\n", coef);
        std::printf("nonlinear iteration %d, error = %e\n", k, e);
        for (int i = 0; i < n; ++i)
            cx_[i] = k == 1 ? x_new[i] : (1.0 - coef) * x_prev[i] + coef * x_new[i];
        map_in_loop();
        if (k >= 2) {
            pass.set_up(k);
            const double s1 = -dot(d, pass.residual(x_new));
            std::printf("s1: %f\n", s1);
            nl_equation_linesearch_fixed_point(s0, s1, x_new.data(), x_prev.data(), &m, dofs,
                                               10 * k);
            e = norm(difference(x_new, x_prev)) / norm(x_new);
            std::printf("iteration %d, error(after line search) = %e\n", k, e);
        }
        std::copy(cx_, cx_ + n, x_prev.begin());
        // A zero solution (0 / 0) ends the loop as a converged one.
        error = std::isnan(e) ? 0.0 : e;
    }
    if (error >= kTolerance)
        std::printf("Warning: the nonlinear eddy-current solve stopped after %d iterations at the "
                    "error %e.\n",
                    k - 1, error);
    return true;
}

int fem3d_EddyCurrent::nl_equation_linesearch_fixed_point(double s0, double s,
                                                          std::complex<double>* x_new,
                                                          std::complex<double>* x_prev,
                                                          Fem_Matrix* matrix, fem3d_DofList& dofs,
                                                          int iteration)
{
    if (s0 == 0.0 || s == s0)
        return 0;
    const double q0 = std::fabs(s / s0);
    if (q0 <= 0.5)
        return 0;
    std::printf(" Secant Line Search - initial:      eta(0) : %e, Ratio |s/s0| = %e \n", 1.0, q0);
    const int n = num_dofs;
    Vector d(n);
    for (int i = 0; i < n; ++i)
        d[i] = x_new[i] - x_prev[i];
    double eta = 1.0, eta_prev = 0.0, s_prev = s0, q = q0;
    Pass system{*this, *matrix, dofs, passes_};
    for (int pass = 1; pass <= 10; ++pass) {
        double eta_try = std::min(10.0, eta - (eta_prev - eta) * s / (s_prev - s));
        if (q > q0)
            eta_try = 1.0;
        eta_try = std::max(0.1, eta_try);
        if (eta_try == eta)
            break;
        Vector trial(n);
        for (int i = 0; i < n; ++i)
            trial[i] = x_prev[i] + eta_try * d[i];
        std::copy(trial.begin(), trial.end(), cx_);
        map_in_loop();
        system.set_up(iteration);
        const double s_j = dot(d, system.residual(trial));
        q = std::fabs(s_j / s0);
        std::printf(" Secant Line Search - iteration: %d, eta(j) : %e, Ratio |sj/s0| = %e \n", pass,
                    eta_try, q);
        eta_prev = eta;
        eta = eta_try;
        s_prev = s;
        s = s_j;
        if (s_prev == s_j || q <= 0.5)
            break;
    }
    if (eta == 0.0)
        return 0;
    for (int i = 0; i < n; ++i)
        x_new[i] = x_prev[i] + eta * d[i];
    return 0;
}
