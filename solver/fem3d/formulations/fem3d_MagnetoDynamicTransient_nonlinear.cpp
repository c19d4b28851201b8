// The nonlinear e-oriented steps of the transient magnetics: every
// backward-Euler step solves J(x) dx = r - K(x) x - M x / dt, J = K_t(x) +
// M / dt, by Newton passes with a secant line search, r = M x_(k-1) / dt +
// b(t_k), from the previous step's x (circuit unknowns included);
// the start is the nonlinear static solve at time 0 (or rest). The tangent
// system S is assembled at every x a pass or its line search reaches
// (nonlinear walk, iteration number k) on A's pattern, the next pass
// solving the one of the x it ends at, and M comes from A's second set.
// Under mpirun every rank may assemble its own elements of S and M
// (voluna::detail::DistributedNewtonSteps; prisms and hexahedra among B-H
// tetrahedra too): rank 0 then holds only the
// right-hand sides, and the kept factors are the distributed system's.
#include "fem3d_MagnetoDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_FacetList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_MumpsSequence.h"

#include "assembly/detail/unavailable.h"
#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/transient_steps.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolvingMagnetoDynamicTransientNonlinear = "Solving matrix equation ...";
constexpr const char* kPassLimit = "Warning: the Newton iterations of time step %d stopped after "
                                   "%d passes at error %e (tolerance %e)\n";
constexpr const char* kDiverged =
    "Error: the Newton iterations of time step %d diverged at pass %d (error %e); the run stops.\n";
constexpr const char* kAnalyses = " Nonlinear stepping: %d symbolic analyses of the matrix\n";
constexpr int kTangentKind = 1;
constexpr int kAssemblyKindMagnetoDynamicTransientNonlinear = 3;
constexpr double kStepToleranceMagnetoDynamicTransientNonlinear = 1e-7;
constexpr double kStaticToleranceMagnetoDynamicTransientNonlinear = 1e-8;
constexpr int kStaticPasses = 30;
// The secant line search runs while |s(eta) / s(0)| exceeds this ratio. At
// the knee of a B-H curve a Newton increment from below the knee lands far
// up the curve and one from above falls 20 to 35 % short (the tangent is
// steeper than the secant to the solution): with the ratio 0.5 those passes
// went unsearched and the C-core's steps towards a current peak took 6 to
// 7 passes; at 0.05 at most 5.
constexpr double kSearchRatio = 0.05;
// A pass whose error is below this window tries the kept factors'
// correction: the passes converge fast there (in the last ones err_(k+1)
// is about 140 err_k^2 on the C-core's 22 016 tetrahedra, slower on the
// 143 035), so the next increment is within reach of substitutions in the
// factors of the pass that has just been solved.
constexpr double kCorrectionWindow = 1e-3;
// The chord converges linearly, by q^2 = e / err a pass (e its error, err
// the pass's), so it leaves about e q^2 = e^2 / err behind: a correction
// below the tolerance ends the step when that is also below this (a relative
// 1e-6 of x, a three-hundredth of what the tolerance lets an increment be).
// The knee test's fluxes then stay with those of the passes.
constexpr double kCorrectionLeft = 1e-12;
// Chord increments a pass may be followed by (each after the first an
// assembly at the x the last one reached, none a factorisation).
constexpr int kCorrections = 3;
constexpr const char* kPredictor = " predictor (kept factors), error = %e\n";
constexpr const char* kCorrection = " correction after iteration %d (kept factors), error = %e\n";

double dot(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// err = sum dx^2 / sum x^2 (0 when both vanish) and its two report lines.
double pass_error(int k, const double* dx, const double* x, int n)
{
    double dd = 0.0, xx = 0.0, worst = -1.0;
    int at = 0;
    for (int i = 0; i < n; ++i) {
        dd += dx[i] * dx[i];
        xx += x[i] * x[i];
        if (dx[i] * dx[i] > worst) {
            worst = dx[i] * dx[i];
            at = i;
        }
    }
    const double err = xx > 0.0 ? dd / xx : 0.0;
    std::printf("iteration %d, error = %e\n", k, err);
    std::printf("i_max = %d, dx_max = %e, x_max = %e\n", at, n > 0 ? worst : 0.0,
                n > 0 ? x[at] * x[at] : 0.0);
    return err;
}

void size_single(Fem_Matrix& s, int n, int nz, bool symmetric)
{
    if (symmetric)
        s.initiation(n, nz);
    else
        s.initiation_COO(n, nz);
    s.symmetric = symmetric;
}

// S = theta S + M / dt on A's pattern, M being A's second set: the step's
// Jacobian keeps the tangent the walk assembled in S. (Taking theta K + M / dt
// from A's first set, the linear stiffness, left a chord iteration whose
// matrix is stiffer than the saturated iron's tangent by the ratio of the
// reluctivities: steps near the peak of the drive diverged.)
void add_step_mass(const Fem_Matrix& a, Fem_Matrix& s, double theta, double dt)
{
    for (int i = 0; i < a.dim; ++i)
        s.diagonal[i] = theta * s.diagonal[i] + a.diagonal2[i] / dt;
    for (int k = 0; k < a.size; ++k)
        s.terms[k] = theta * s.terms[k] + a.terms2[k] / dt;
}

// The curve the nonlinear walk of the transient (problem type 4) reads.
void prepare_curves(Fem3d_Mesh* mesh)
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_nonlinear() && d->material && d->material->BH_spline(0) == nullptr)
            d->material->build_spline_BH_interpolation_function(0);
}

} // namespace

void fem3d_MagnetoDynamicTransient::e_oriented_update_nl_equation(Fem_Matrix* a, Fem_Matrix* s,
                                                                  double* v, fem3d_DofList& dofs,
                                                                  int iteration, bool is_static)
{
    const int n = num_dofs;
    if (spread_steps_) {
        // The ranks' blocks form S; rank 0 holds its right-hand side alone.
        s->initiation_COO(n, 0);
        spread_steps_->prepare(iteration, nl_type, solution, theta, is_static ? 0.0 : time_step);
        spread_steps_->residual(v, s->rhs);
        return;
    }
    size_single(*s, n, num_nonzeros, fem3d_sys->sys_option != 0);
    {
        fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, s, dofs, kTangentKind);
        equation.set_nl_step(iteration);
        equation.set_nl_type(nl_type);
        equation.edge_element_non_linear_matrix_assembly(-1);
        if (iteration >= 2)
            capture_circuit_sources(equation, *s, dofs);
    }
    if (!is_static)
        add_step_mass(*a, *s, theta, time_step);
    // The assembled right-hand side holds the fixed loads (magnets) at every
    // pass, also the first (x = 0), where the described form replaced it by
    // v and a magnet-only problem stopped at x = 0.
    for (int i = 0; i < n; ++i)
        s->rhs[i] += v[i];
    if (!is_static) {
        vd::conductivity_product(*a, solution, previous);
        for (int i = 0; i < n; ++i)
            s->rhs[i] -= previous[i] / time_step;
    }
    circuit_residual(a, s, v, dofs, iteration, is_static);
}

// The circuit rows' source values at the step's time (what the tangent
// assembly writes into them at the first pass) for a pass of a later
// iteration: the rows cleared, the sources added, the rows restored.
void fem3d_MagnetoDynamicTransient::capture_circuit_sources(fem3d_matrix_equation& equation,
                                                            Fem_Matrix& s,
                                                            const fem3d_DofList& dofs)
{
    const int n = num_dofs;
    const int circuits = dofs.num_circuit;
    if (circuits <= 0 || circuits > n)
        return;
    const int first = n - circuits;
    const std::vector<double> kept(s.rhs + first, s.rhs + n);
    std::vector<double> kept2;
    if (s.rhs2)
        kept2.assign(s.rhs2 + first, s.rhs2 + n);
    std::fill(s.rhs + first, s.rhs + n, 0.0);
    equation.fcc_coil_nl_element_matrix_assembly();
    circuit_rhs_.assign(s.rhs + first, s.rhs + n);
    std::copy(kept.begin(), kept.end(), s.rhs + first);
    if (s.rhs2)
        std::copy(kept2.begin(), kept2.end(), s.rhs2 + first);
}

// The tangent assembly writes the circuit rows and the field rows' circuit
// columns as in the linear system, with their source values only at the
// first pass; the element residuals cover the field terms alone. So every
// pass takes, in the circuit rows, the first pass's values (sources,
// constraints) plus v's part beyond the step's own right-hand side (the
// flux term of the previous step) less the rows' product with x (and their
// flux term M x / dt), and in the field rows less the circuit columns'
// product with x. (Without it a voltage-driven coil's Newton passes added
// the source again at the first pass and left R I out of later ones: the
// current settled 21 times V / R.)
void fem3d_MagnetoDynamicTransient::circuit_residual(Fem_Matrix* a, Fem_Matrix* s, const double* v,
                                                     const fem3d_DofList& dofs, int iteration,
                                                     bool is_static)
{
    const int n = num_dofs;
    const int circuits = dofs.num_circuit;
    if (circuits <= 0 || circuits > n)
        return;
    const int first = n - circuits;
    // At the first pass x = 0: the rows hold their assembled values and v
    // (later iterations took theirs from capture_circuit_sources).
    if (iteration <= 1) {
        circuit_rhs_.assign(s->rhs + first, s->rhs + n);
        for (int c = first; c < n; ++c)
            circuit_rhs_[static_cast<std::size_t>(c - first)] -= v[c];
    }
    std::vector<double> x_c(static_cast<std::size_t>(n), 0.0), y(x_c), z(x_c);
    std::copy(solution + first, solution + n, x_c.begin() + first);
    vd::stiffness_product(*a, x_c.data(), y.data());
    vd::stiffness_product(*a, solution, z.data());
    for (int i = 0; i < first; ++i)
        s->rhs[i] -= y[static_cast<std::size_t>(i)];
    for (int c = first; c < n; ++c) {
        const double flux = is_static ? 0.0 : previous[c] / time_step;
        s->rhs[c] = circuit_rhs_[static_cast<std::size_t>(c - first)] + v[c] - a->rhs[c] -
                    z[static_cast<std::size_t>(c)] - flux;
    }
}

int fem3d_MagnetoDynamicTransient::e_oriented_nl_equation_linesearch(double s0, double s1,
                                                                     double* step, Fem_Matrix* a,
                                                                     Fem_Matrix* s, double* v,
                                                                     fem3d_DofList& dofs,
                                                                     int iteration, bool is_static)
{
    if (s0 == 0.0)
        return 0;
    const double ratio0 = std::fabs(s1 / s0);
    if (ratio0 <= kSearchRatio || s1 == s0)
        return 0;
    std::printf(" Secant Line Search - initial:      eta(0) : %e, Ratio |s/s0| = %e \n", 1.0,
                ratio0);
    const int n = num_dofs;
    double eta = 1.0, eta_prev = 0.0, sj = s1, s_prev = s0, ratio = ratio0, eta_new = 1.0;
    for (int j = 1; j <= 10; ++j) {
        eta_new =
            ratio > ratio0 ? 1.0 : std::min(10.0, eta - (eta_prev - eta) * sj / (s_prev - sj));
        eta_new = std::max(0.1, eta_new);
        if (eta_new == eta)
            break;
        for (int i = 0; i < n; ++i)
            solution[i] += (eta_new - eta) * step[i];
        e_oriented_solution_map();
        s->matrix_clear();
        e_oriented_update_nl_equation(a, s, v, dofs, iteration, is_static);
        const double s_new = -dot(step, s->rhs, n);
        ratio = std::fabs(s_new / s0);
        std::printf(" Secant Line Search - iteration: %d, eta(j) : %e, Ratio |sj/s0| = %e \n", j,
                    eta_new, ratio);
        const bool stalled = s_new == sj;
        eta_prev = eta;
        eta = eta_new;
        s_prev = sj;
        sj = s_new;
        if (stalled || ratio <= kSearchRatio)
            break;
    }
    for (int i = 0; i < n; ++i)
        step[i] *= eta_new;
    return 0;
}

// s0 = -delta . s.rhs of the system solved; s's arrays freed, x moved by
// delta and mapped.
double fem3d_MagnetoDynamicTransient::take_increment(Fem_Matrix* s)
{
    const int n = num_dofs;
    const double s0 = -dot(delta, s->rhs, n);
    s->matrix_clear();
    for (int i = 0; i < n; ++i)
        solution[i] += delta[i];
    e_oriented_solution_map();
    return s0;
}

// One pass on the assembled S: delta solved, x += delta mapped, and with
// `search` the secant line search from the check system of iteration
// `check` (the static solve's search runs at 10 times it); S is then the
// system at the new x, which the next pass of a step reuses. False when
// the solve failed or was cancelled.
bool fem3d_MagnetoDynamicTransient::newton_pass(Fem_Matrix* a, Fem_Matrix* s, double* v,
                                                fem3d_DofList& dofs, int check, bool is_static,
                                                bool search)
{
    const int n = num_dofs;
    std::fill(delta, delta + n, 0.0);
    const int status = spread_steps_  ? spread_steps_->solve(v, delta, s->rhs)
                       : pass_solves_ ? vd::solve_linear(fem3d_sys, s, delta, *pass_solves_)
                                      : vd::solve_linear(fem3d_sys, s, delta);
    if (!solved(status))
        return false;
    const double s0 = take_increment(s);
    if (search) {
        e_oriented_update_nl_equation(a, s, v, dofs, check, is_static);
        const double s1 = -dot(delta, s->rhs, n);
        e_oriented_nl_equation_linesearch(s0, s1, delta, a, s, v, dofs,
                                          is_static ? 10 * check : check, is_static);
        if (is_static)
            s->matrix_clear();
    }
    return true;
}

bool fem3d_MagnetoDynamicTransient::chord_ready(const fem3d_DofList& dofs) const
{
    return step_factors_ && line_search && !voltage_driven && coupling == nullptr &&
           dofs.num_circuit == 0 && kept_factors();
}

bool fem3d_MagnetoDynamicTransient::kept_factors() const
{
    if (spread_steps_)
        return spread_steps_->factorised();
    return pass_solves_ && fem3d_sys->use_direct_solver && fem3d_sys->solver_method == 0 &&
           pass_solves_->factorised(num_dofs);
}

int fem3d_MagnetoDynamicTransient::kept_substitute(Fem_Matrix* s, double* x)
{
    return spread_steps_ ? spread_steps_->substitute(s->rhs, x) : pass_solves_->substitute(s, x);
}

// The residual of this step at x is the last one's (s's right-hand side)
// plus the change of r, the sources and the flux term of the last step:
// the predictor is the tangent of the step map, x + J^-1 (r - r_prev) when
// the last step ended converged, in the factors of its last pass. It takes
// the first pass's place (the same increment from a Jacobian one converged
// increment older) without its assembly and factorisation, and is
// line-searched as that pass was.
bool fem3d_MagnetoDynamicTransient::predict(Fem_Matrix* a, Fem_Matrix* s, double* r,
                                            fem3d_DofList& dofs)
{
    const int n = num_dofs;
    for (int i = 0; i < n; ++i)
        s->rhs[i] += r[i] - step_rhs_[static_cast<std::size_t>(i)];
    std::fill(delta, delta + n, 0.0);
    if (!solved(vd::checked_solution(kept_substitute(s, delta), n, delta)))
        return false;
    const double s0 = take_increment(s);
    e_oriented_update_nl_equation(a, s, r, dofs, 10, false);
    const double s1 = -dot(delta, s->rhs, n);
    if (s0 != 0.0 && (s0 > 0.0) != (s1 > 0.0))
        bracketed_search(s0, s1, a, s, r, dofs);
    else
        e_oriented_nl_equation_linesearch(s0, s1, delta, a, s, r, dofs, 10, false);
    double dd = 0.0, xx = 0.0;
    for (int i = 0; i < n; ++i) {
        dd += delta[i] * delta[i];
        xx += solution[i] * solution[i];
    }
    std::printf(kPredictor, xx > 0.0 ? dd / xx : 0.0);
    return true;
}

// The predictor's search when s(1) has the other sign than s(0): the
// energy along a line is convex for a monotone B-H curve, so s(eta) =
// -delta . r(x + eta delta) rises through one root in (0, 1), which the
// Illinois form of regula falsi keeps bracketed. (The secant iteration
// from eta = 1 went back and forth across it: ten assemblies at a zero
// crossing of the C-core's drive ended at |s / s0| = 0.64.) At most 10
// trials, each an assembly at its x, until |s / s0| is within the ratio;
// x and delta are left at the last trial, s assembled there.
void fem3d_MagnetoDynamicTransient::bracketed_search(double s0, double s1, Fem_Matrix* a,
                                                     Fem_Matrix* s, double* r, fem3d_DofList& dofs)
{
    const int n = num_dofs;
    double lo = 0.0, s_lo = s0, hi = 1.0, s_hi = s1, eta = 1.0;
    int side = 0;
    if (std::fabs(s1 / s0) <= kSearchRatio)
        return;
    std::printf(" Bracketed line search - initial:   eta(0) : %e, Ratio |s/s0| = %e \n", 1.0,
                std::fabs(s1 / s0));
    for (int j = 1; j <= 10; ++j) {
        const double next = hi - s_hi * (hi - lo) / (s_hi - s_lo);
        if (!(next > lo && next < hi))
            break;
        for (int i = 0; i < n; ++i)
            solution[i] += (next - eta) * delta[i];
        eta = next;
        e_oriented_solution_map();
        s->matrix_clear();
        e_oriented_update_nl_equation(a, s, r, dofs, 10, false);
        // delta is still the full increment: s is taken along it.
        const double g = -dot(delta, s->rhs, n);
        std::printf(" Bracketed line search - iteration: %d, eta(j) : %e, Ratio |sj/s0| = %e \n", j,
                    eta, std::fabs(g / s0));
        if ((g > 0.0) == (s_hi > 0.0)) {
            hi = eta;
            s_hi = g;
            if (side == -1)
                s_lo /= 2.0;
            side = -1;
        } else {
            lo = eta;
            s_lo = g;
            if (side == 1)
                s_hi /= 2.0;
            side = 1;
        }
        if (std::fabs(g / s0) <= kSearchRatio)
            break;
    }
    for (int i = 0; i < n; ++i)
        delta[i] *= eta;
}

// s holds the residual at x and the kept factors are the Jacobian of the
// pass that has just moved x: their solution of that residual is a chord
// increment. One whose error (sum dx^2 / sum x^2, as a pass's) is below the
// tolerance and leaves at most kCorrectionLeft behind ends the step: it is
// taken, and the residual left is the chord model's, zero. One below the
// tolerance that leaves more is taken too, s assembled at the new x and the
// next chord increment tried (at most kCorrections in all); the Newton
// passes go on from where the last one left x (s assembled there). One at
// or above the tolerance is not taken. Returns the error that ends the
// step, or err when the passes go on.
double fem3d_MagnetoDynamicTransient::correct(double err, int k, Fem_Matrix* a, Fem_Matrix* s,
                                              double* r, fem3d_DofList& dofs)
{
    const int n = num_dofs;
    std::vector<double> dx(static_cast<std::size_t>(n), 0.0);
    double before = err;
    for (int c = 1; c <= kCorrections; ++c) {
        if (kept_substitute(s, dx.data()) != 0 || vd::checked_solution(0, n, dx.data()) != 0)
            return err;
        double dd = 0.0, xx = 0.0;
        for (int i = 0; i < n; ++i) {
            const double v = solution[i] + dx[static_cast<std::size_t>(i)];
            dd += dx[static_cast<std::size_t>(i)] * dx[static_cast<std::size_t>(i)];
            xx += v * v;
        }
        const double e = xx > 0.0 ? dd / xx : 0.0;
        if (e >= kStepToleranceMagnetoDynamicTransientNonlinear)
            return err;
        for (int i = 0; i < n; ++i)
            solution[i] += dx[static_cast<std::size_t>(i)];
        std::copy(dx.begin(), dx.end(), delta);
        e_oriented_solution_map();
        std::printf(kCorrection, k, e);
        if (e * e / before < kCorrectionLeft) {
            std::fill(s->rhs, s->rhs + n, 0.0);
            return e;
        }
        s->matrix_clear();
        e_oriented_update_nl_equation(a, s, r, dofs, 10, false);
        before = e;
    }
    return err;
}

void fem3d_MagnetoDynamicTransient::e_oriented_solve_nl_equation(Fem_Matrix* a, Fem_Matrix* s,
                                                                 double* r, fem3d_DofList& dofs)
{
    const int n = num_dofs;
    // A step starts from the previous step's x, circuit unknowns included,
    // every pass a Newton pass (iteration 2 on): from x = 0 the first pass
    // is the linear solve, whose saturated parts land far beyond the curve
    // (a voltage-driven coil on a saturating core took 8 passes a step).
    // With the last step's factors kept, the predictor takes the first
    // pass's place and a correction in a pass's factors its last one.
    e_oriented_solution_map();
    line_search = 1;
    std::printf("nonlinear iteration=%d\n", 1);
    const bool chord =
        residual_at_x_ && step_rhs_.size() == static_cast<std::size_t>(n) && chord_ready(dofs);
    bool assembled = false; // S holds the system at x (a searched pass's check)
    if (chord) {
        if (!predict(a, s, r, dofs))
            return;
        assembled = true;
    }
    step_rhs_.assign(r, r + n);
    residual_at_x_ = false;
    double err = 1.0;
    int k = 1;
    for (int m = 10; err >= kStepToleranceMagnetoDynamicTransientNonlinear && m <= 200;
         m += 10, ++k) {
        if (!assembled) {
            s->matrix_clear();
            e_oriented_update_nl_equation(a, s, r, dofs, k + 1, false);
        }
        if (stage(kSolvingMagnetoDynamicTransientNonlinear))
            return;
        if (voltage_driven)
            fem3d_sys->solver_method = 0;
        assembled = line_search && !voltage_driven;
        if (!newton_pass(a, s, r, dofs, m, false, assembled))
            return;
        step_factors_ = fem3d_sys->use_direct_solver && fem3d_sys->solver_method == 0;
        err = pass_error(k, delta, solution, n);
        if (!std::isfinite(err)) {
            std::printf(kDiverged, step_count + 1, k, err);
            solved(1);
            return;
        }
        if (assembled && err >= kStepToleranceMagnetoDynamicTransientNonlinear &&
            err < kCorrectionWindow && chord_ready(dofs))
            err = correct(err, k, a, s, r, dofs);
    }
    residual_at_x_ = assembled;
    if (err >= kStepToleranceMagnetoDynamicTransientNonlinear)
        std::printf(kPassLimit, step_count + 1, k - 1, err,
                    kStepToleranceMagnetoDynamicTransientNonlinear);
}

void fem3d_MagnetoDynamicTransient::e_oriented_solve_first_step_nl_equation(Fem_Matrix* a,
                                                                            Fem_Matrix* s,
                                                                            fem3d_DofList& dofs)
{
    const int n = num_dofs;
    const int first_scalar = n - dofs.num_circuit - dofs.num_scalar;
    const int last_scalar = n - dofs.num_circuit;
    const auto scalar = [&](int r) { return r >= first_scalar && r < last_scalar; };
    const std::vector<double> b0(a->rhs, a->rhs + n);
    std::vector<double> v(b0);
    std::fill(solution, solution + n, 0.0);
    std::printf("nonlinear iteration=%d\n", 1);
    double err = 1.0;
    int k = 1;
    for (; err >= kStaticToleranceMagnetoDynamicTransientNonlinear && k <= kStaticPasses; ++k) {
        s->matrix_clear();
        e_oriented_update_nl_equation(a, s, v.data(), dofs, k, true);
        for (int r = 0; r < n && !spread_steps_; ++r) {
            if (scalar(r))
                s->diagonal[r] = s->diagonal[0];
            for (int p = s->row_start[r]; p < s->row_start[r + 1]; ++p)
                if (scalar(s->col_index[p]) || scalar(r))
                    s->terms[p] = s->coo && s->col_index[p] == r ? s->diagonal[0] : 0.0;
        }
        if (stage(kSolvingMagnetoDynamicTransientNonlinear))
            return;
        if (!newton_pass(a, s, v.data(), dofs, k, true, line_search != 0))
            return;
        err = pass_error(k, delta, solution, n);
        if (!std::isfinite(err)) {
            std::printf(kDiverged, 0, k, err);
            solved(1);
            return;
        }
    }
    if (err >= kStaticToleranceMagnetoDynamicTransientNonlinear)
        std::printf(kPassLimit, 0, k - 1, err, kStaticToleranceMagnetoDynamicTransientNonlinear);
}

void fem3d_MagnetoDynamicTransient::e_oriented_solve_nl_transient_equation(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    prepare_curves(mesh);
    const int n = num_dofs;
    const int points = sys->num_time_steps;
    vd::OwnedMatrix a_owner, s_owner;
    Fem_Matrix& A = *a_owner.get();
    Fem_Matrix& S = *s_owner.get();
    // Every pass's S has A's pattern: with MUMPS one analysis serves the
    // run's passes, each refactorised only. Spread over the ranks, every
    // rank's blocks form S (and M), rank 0 holding the right-hand sides.
    fem_MumpsSequence kept;
    std::unique_ptr<vd::DistributedNewtonSteps> spread;
    struct KeptSolves {
        fem_MumpsSequence*& at;
        vd::DistributedNewtonSteps*& spread;
        ~KeptSolves()
        {
            at = nullptr;
            spread = nullptr;
        }
    } kept_scope{pass_solves_, spread_steps_};
    bool fixed_loads = false;
    if (vd::distributes_transient_steps(*sys, *mesh, dofs, coupling != nullptr, true)) {
        A.initiation_COO(n, 0);
        fem3d_matrix_equation equation(sys, mesh, dofs, &A,
                                       kAssemblyKindMagnetoDynamicTransientNonlinear);
        spread = std::make_unique<vd::DistributedNewtonSteps>(sys, mesh, dofs, equation);
        spread_steps_ = spread.get();
        // The fixed loads: the first pass's right-hand side at x = 0.
        spread->prepare(1, nl_type, nullptr, theta, 0.0);
        spread->residual(nullptr, A.rhs);
        fixed_loads = vd::any_nonzero(A.rhs, n);
        std::fill(A.rhs, A.rhs + n, 0.0);
        equation.edge_element_rhs_update(0.0, nullptr);
        vd::add_impressed_sources(equation);
    } else {
        pass_solves_ = &kept;
        vd::size_two_sets(A, n, num_nonzeros, sys->sys_option == 0);
        fem3d_matrix_equation equation(sys, mesh, &A, dofs,
                                       kAssemblyKindMagnetoDynamicTransientNonlinear);
        equation.e_oriented_matrix_assembly(coupling);
        // The fixed loads come back through every pass's tangent assembly.
        fixed_loads = vd::any_nonzero(A.rhs, n);
        std::fill(A.rhs, A.rhs + n, 0.0);
        equation.edge_element_rhs_update(0.0, nullptr);
        vd::add_impressed_sources(equation);
    }
    if (delta == nullptr)
        delta = new double[n > 0 ? n : 1]();
    if (previous == nullptr)
        previous = new double[n > 0 ? n : 1]();
    std::fill(delta, delta + n, 0.0);
    std::fill(previous, previous + n, 0.0);
    std::fill(solution, solution + n, 0.0);
    std::vector<double> r(static_cast<std::size_t>(n), 0.0), w(r);
    theta = 1.0;
    time_step = sys->time_step;
    first_record_ = sol;
    start_circuit_values();
    const bool sources =
        fixed_loads || vd::any_nonzero(A.rhs, n) ||
        (mesh->edges->source && vd::any_nonzero(mesh->edges->source, mesh->edges->count));
    if (sources && !voltage_driven) {
        if (initial_message(points))
            return close_records();
        std::printf(" solve_first_step_nl_equation.\n");
        e_oriented_solve_first_step_nl_equation(&A, &S, dofs);
        if (status_ != 0 || cancelled_)
            return close_records();
        coupling_hook(dofs, false);
        if (status_ != 0)
            return close_records();
        std::copy(solution, solution + n, previous);
    }
    if (points > 1)
        append_record();
    step_rhs_.clear();
    step_factors_ = false;
    residual_at_x_ = false;
    const vd::StepTable table = vd::open_step_table(sys);
    write_table_head(table.get());
    std::printf(" Start time iteration.\n");
    fem3d_matrix_equation equation(sys, mesh, dofs, &A,
                                   kAssemblyKindMagnetoDynamicTransientNonlinear);
    step_count = 0;
    double t = 0.0;
    for (int k = 1; k < points; ++k) {
        const auto step_start = std::chrono::steady_clock::now();
        sol->set_id(k);
        time_step = sys->time_step;
        if (step_message(k, points))
            break;
        std::copy(previous, previous + n, w.begin());
        std::fill(r.begin(), r.end(), 0.0);
        mesh->points->reset_solution();
        mesh->edges->reset_solution();
        if (mesh->facets)
            mesh->facets->reset_solution();
        if (spread)
            spread->conductivity_product(w.data(), previous);
        else
            vd::conductivity_product(A, w.data(), previous);
        for (int i = 0; i < n; ++i)
            r[static_cast<std::size_t>(i)] += previous[i] / time_step;
        std::fill(A.rhs, A.rhs + n, 0.0);
        std::printf("mtxeqn0->edge_element_rhs_update(time)\n");
        t += time_step;
        equation.reset_solution_vectors();
        equation.edge_element_rhs_update(t, nullptr);
        vd::add_impressed_sources(equation);
        for (int i = 0; i < n; ++i)
            r[static_cast<std::size_t>(i)] += theta * A.rhs[i];
        vd::print_first_nonzero("rhs", A.rhs, n, t);
        e_oriented_solve_nl_equation(&A, &S, r.data(), dofs);
        if (status_ != 0 || cancelled_)
            break;
        e_oriented_solution_map();
        coupling_hook(dofs, true);
        if (status_ != 0)
            break;
        write_table_row(table.get(), t);
        vd::print_first_nonzero("x_", solution, n, t);
        ++step_count;
        std::copy(solution, solution + n, previous);
        if (k == points - 1)
            mesh->point_solution_array(sol);
        end_step_record(t, k, points);
        std::printf(
            " time step %d: %.4f s\n", k,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - step_start).count());
    }
    std::printf(kAnalyses, spread ? spread->analyses() : kept.analyses());
    close_records();
}
