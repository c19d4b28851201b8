// Backward-Euler steps of a nonlinear problem with Newton iterations per
// step. A step solves r(x) = theta (f(t) - K(x) x) + M (x_prev - x)/dt = 0
// from x = x_prev: each pass assembles the reluctivity Jacobian J at the
// mapped field, solves (theta J + M/dt) dx = r through the solver front end
// with the system's settings and adds dx in full. The error is
// sum dx^2 / sum x^2 (no square root); a pass whose error falls below 1e-4
// ends the step. Level 0 is the static nonlinear field of the sources at
// t = 0, its first pass the linear solve with the initial reluctivities.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Table.h"
#include "yException2D.h"

#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/distributed_steps.h"
#include "magnetic/detail/newton_error.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace mag = planix::magnetic;

namespace {

constexpr double kTolerance = 1e-4; // on sum dx^2 / sum x^2
constexpr int kStepCap = 20;
constexpr int kStaticCap = 100;
constexpr int kLinearIterations = 10000;
constexpr int kJacobianKind = 1; // first value set only
constexpr const char* kSolvingMagnetoDynamicTransientNewton = "Solving matrix equation ...";

// The domain groups' Newton passes of the remeshed steps (the direct
// setting holds as on the linear remeshed steps).
planix::magnetic::GroupNewton remeshed_newton(double tolerance)
{
    return planix::magnetic::remeshed_group_newton(tolerance, kLinearIterations, kStaticCap,
                                                   kTolerance);
}

// The per-triangle reluctivity tables of the nonlinear domains, one point
// per time level (abscissa its time).
void size_reluctivity_tables(Fem2d_Mesh* mesh, int levels, double dt)
{
    mesh->triangles->init_nu_table_nonlinear_domain(levels);
    for (fem2d_Triangle* t = mesh->triangles->head; t; t = t->next)
        if (t->nu_table)
            for (int i = 0; i < levels; ++i)
                t->nu_table->x_set_value(i, i * dt);
}

// sum dx^2 / sum x^2 and the unknown of the largest dx^2, printed.
double pass_error(const double* dx, const double* x, int n, int pass)
{
    const mag::NewtonError r = mag::newton_error(dx, x, n);
    double e = r.sum_dx / r.sum_x;
    if (std::isnan(e))
        e = r.sum_dx == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN(); // 0/0: nothing moved
    mag::print_newton_error(pass, e, r, x, n);
    return e;
}

} // namespace

void fem2d_MagnetoDynamicTransient::e_oriented_solve_nl_transient_equation(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    theta = 1.0;
    const int steps = std::max(sys->num_time_steps, 0);
    mag::require_time_step(steps, time_step);
    // A motion that neither turns nor translates leaves the mesh fixed.
    fem2d_Motion* m = mag::band_motion(sys);
    if (m && !m->is_rotation() && !m->is_translation())
        m = nullptr;
    std::optional<mag::BandSetup> band;
    if (m)
        band.emplace(sys, mesh, m);
    size_reluctivity_tables(mesh, steps + 1, time_step);
    number_unknowns(list);
    // The Newton passes' kernel forms no velocity term; it takes conductor
    // unknowns, packed anew with their triangles on a moving band.
    if (list.side == 0 && !sys->lorentz_motion &&
        mag::DistributedSteps::applies(*sys, *mesh, list, true))
        return distributed_newton_steps(list, m);
    const int n = num_dofs;
    std::vector<double> history(static_cast<std::size_t>(n > 0 ? n : 1), 0.0), lift, none;
    planix_detail::OwnedMatrix a;
    std::unique_ptr<fem2d_matrix_equation> equation;
    planix_detail::OwnedMatrix b; // every Newton system

    band_levels(m, list, steps, [&](int step, double t) {
        // The conductivity follows the band; on a fixed mesh it is assembled once.
        if (m || step == 0) {
            equation.reset();
            a.clear();
            equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
            none.assign(lift.size(), 0.0);
        }
        if (step == 0) {
            mag::sources_at(*equation, a.get(), lift, t);
            if (std::any_of(a->rhs, a->rhs + n, [](double v) { return v != 0.0; }))
                e_oriented_solve_first_step_nl_equation(a.get(), b.get(), list);
            return;
        }
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution); // the start x_prev
        std::printf("time=%f\n", t);
        // history = M x_prev/dt + theta f(t); the Dirichlet values enter
        // through the mapped field of the residual.
        mag::conductivity_product(a.get(), unknowns, history.data());
        mag::sources_at(*equation, a.get(), none, t);
        for (int i = 0; i < n; ++i)
            history[i] = history[i] / time_step + theta * a->rhs[i];
        e_oriented_solve_nl_equation(a.get(), b.get(), history.data(), list, t, step);
    });
}

// As the road above, rank 0 keeping only the right-hand sides: the ranks
// assemble every pass of the static level and the steps, and the products
// M x for the histories and the steps' time terms; a moving band's blocks
// are packed anew at every position. A driven conductor's current loads its
// row from rank 0's sources; the static level spreads it as direct current
// from the conductor's column of M, once for all its passes (the load
// stays).
void fem2d_MagnetoDynamicTransient::distributed_newton_steps(fem2d_DofList& list, fem2d_Motion* m)
{
    Fem2d_Sys* sys = system;
    const int n = num_dofs;
    const int steps = std::max(sys->num_time_steps, 0);
    planix_detail::OwnedMatrix a; // the right-hand sides only: no pattern
    std::unique_ptr<fem2d_matrix_equation> sources;
    std::unique_ptr<mag::DistributedPasses> spread;
    const std::vector<double> none(static_cast<std::size_t>(n), 0.0);
    std::vector<double> history(static_cast<std::size_t>(n > 0 ? n : 1), 0.0),
        dx(history.size(), 0.0);
    const auto advance = [&](int pass) {
        for (int k = 0; k < n; ++k)
            unknowns[k] += dx[static_cast<std::size_t>(k)];
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
        return pass_error(dx.data(), unknowns, n, pass);
    };
    band_levels(m, list, steps, [&](int step, double t) {
        // The mass follows the band; on a fixed mesh it is packed once.
        if (m || step == 0) {
            sources.reset();
            a.clear();
            sources = mag::spread_step_sources(sys, mesh, a.get(), list);
            if (spread)
                spread->respread(*sources, sys->verbose);
            else
                spread = std::make_unique<mag::DistributedPasses>(sys, mesh, list, *sources,
                                                                  sys->verbose);
        }
        fem2d_matrix_equation& equation = *sources;
        if (step == 0) {
            if (!unknowns)
                renew_unknowns(n);
            std::fill_n(unknowns, n, 0.0);
            // b(0) = 0 and no fixed value other than 0 (rank 0's road asks
            // for the sum with the fixed values' lift): the field starts at
            // rest.
            mag::sources_at(equation, a.get(), none, t);
            const double* fixed = mesh->points->solution;
            if (std::all_of(a->rhs, a->rhs + n, [](double v) { return v == 0.0; }) &&
                (!fixed || std::all_of(fixed, fixed + mesh->points->count,
                                       [](double v) { return v == 0.0; })))
                return;
            std::vector<double> load(a->rhs, a->rhs + n);
            spread->conductors_at_rest(load.data());
            mag::newton_iterations(
                sys,
                [&](int pass) {
                    planix::formulations::stage_message(sys, kSolvingMagnetoDynamicTransientNewton);
                    spread->solve_step(pass, 1.0, 0.0, load.data(), unknowns, 0, dx.data());
                    return advance(pass);
                },
                0, kStaticCap, kTolerance);
            return;
        }
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution); // the start x_prev
        std::printf("time=%f\n", t);
        spread->conductivity_product(unknowns, history.data());
        mag::sources_at(equation, a.get(), none, t);
        for (int i = 0; i < n; ++i)
            history[static_cast<std::size_t>(i)] =
                history[static_cast<std::size_t>(i)] / time_step + theta * a->rhs[i];
        mag::newton_iterations(
            sys,
            [&](int pass) {
                planix::formulations::stage_message(sys, kSolvingMagnetoDynamicTransientNewton);
                spread->solve_step(pass + 1, theta, 1.0 / time_step, history.data(), unknowns, step,
                                   dx.data());
                return advance(pass);
            },
            step, kStepCap, kTolerance);
    });
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_first_step_nl_equation(Fem_Matrix* a,
                                                                            Fem_Matrix* work,
                                                                            fem2d_DofList& list)
{
    if (!unknowns)
        renew_unknowns(num_dofs);
    std::fill_n(unknowns, num_dofs, 0.0);
    conductor_sets_ = a;
    struct Reset {
        Fem_Matrix*& sets;
        ~Reset() { sets = nullptr; }
    } reset{conductor_sets_};
    newton_loop(list, nullptr, work, nullptr, 0.0, 0, kStaticCap, true);
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_nl_equation(Fem_Matrix* a, Fem_Matrix* work,
                                                                 double* s, fem2d_DofList& list,
                                                                 double t, int step)
{
    newton_loop(list, a, work, s, t, step, kStepCap, false);
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_nl_equation_remesh(
    Fem_Matrix* a, Fem_Matrix* work, double* s, fem2d_DofList& list, double time, int step, int nm)
{
    num_dofs = list.num_dofs();
    num_entries = list.non_zero_entries() - num_dofs;
    renew_unknowns(num_dofs);
    newton_pass(list, a, work, s, time, step, 1, true, nm);
}

void fem2d_MagnetoDynamicTransient::add_time_domain_matrix_nonlinear(Fem_Matrix* j, Fem_Matrix* a,
                                                                     int nm)
{
    const int n = j->dim;
    nm = std::clamp(nm, 0, std::min(n, a->dim));
    std::vector<double> mx(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    const bool shared = mag::same_pattern(a, j);
    if (shared && nm == n)
        mag::conductivity_product(a, unknowns, mx.data());
    else
        mag::leading_conductivity_product(a, unknowns, nm, mx.data());
    if (shared && nm == n) {
        for (int e = 0; e < j->size; ++e)
            j->terms[e] += a->terms2[e] / time_step;
    } else {
        for (int e = 0; e < j->size; ++e) {
            const int r = j->coo ? j->row_index[e] : -1;
            if (j->coo && r < nm)
                j->terms[e] += mag::conductivity_at(a, r, j->col_index[e]) / time_step;
        }
        if (!j->coo)
            for (int r = 0; r < nm; ++r)
                for (int e = j->row_start[r]; e < j->row_start[r + 1]; ++e)
                    j->terms[e] +=
                        (shared ? a->terms2[e] : mag::conductivity_at(a, r, j->col_index[e])) /
                        time_step;
    }
    if (!j->coo && j->diagonal && a->diagonal2) // coordinate storage keeps it among the entries
        for (int i = 0; i < nm; ++i)
            j->diagonal[i] += a->diagonal2[i] / time_step;
    for (int i = 0; i < nm; ++i)
        j->rhs[i] -= theta * mx[static_cast<std::size_t>(i)] / time_step;
}

void fem2d_MagnetoDynamicTransient::solve_mtxeqn(Fem_Matrix* matrix, fem2d_DofList& list,
                                                 double tolerance)
{
    num_dofs = list.num_dofs();
    renew_unknowns(num_dofs);
    mag::solve_remeshed_step(system, matrix, unknowns, tolerance, kLinearIterations,
                             kSolvingMagnetoDynamicTransientNewton);
}

void fem2d_MagnetoDynamicTransient::solve_mtxeqn_nonlinear(Fem_Matrix* matrix,
                                                           fem2d_DomainGroupList* groups,
                                                           fem2d_DofList& list, double tolerance)
{
    group_newton_solve(matrix, nullptr, groups, list, 0, tolerance);
}

void fem2d_MagnetoDynamicTransient::solve_mtxeqn_nonlinear_tm(Fem_Matrix* matrix, Fem_Matrix* a,
                                                              fem2d_DomainGroupList* groups,
                                                              fem2d_DofList& list, int nm,
                                                              double tolerance)
{
    group_newton_solve(matrix, a, groups, list, nm, tolerance);
}

void fem2d_MagnetoDynamicTransient::group_newton_solve(Fem_Matrix* matrix, Fem_Matrix* a,
                                                       fem2d_DomainGroupList* groups,
                                                       fem2d_DofList& list, int nm,
                                                       double tolerance)
{
    num_dofs = list.num_dofs();
    renew_unknowns(num_dofs);
    std::function<void(Fem_Matrix*)> time_term;
    if (a)
        time_term = [this, a, nm](Fem_Matrix* j) { add_time_domain_matrix_nonlinear(j, a, nm); };
    mag::group_newton(
        system, matrix, groups, list, unknowns, remeshed_newton(tolerance),
        [this] { e_oriented_solution_map(); }, time_term);
}

void fem2d_MagnetoDynamicTransient::group_newton_passes(
    fem2d_DomainGroupList* groups, fem2d_DofList& list, double tolerance,
    const std::function<void(int, double*)>& increment)
{
    num_dofs = list.num_dofs();
    renew_unknowns(num_dofs);
    mag::newton_passes(system, groups, list, unknowns, remeshed_newton(tolerance), increment,
                       [this] { e_oriented_solution_map(); });
}

int fem2d_MagnetoDynamicTransient::newton_loop(fem2d_DofList& list, Fem_Matrix* a, Fem_Matrix* work,
                                               const double* history, double t, int step, int cap,
                                               bool fresh)
{
    return mag::newton_iterations(
        system,
        [&](int pass) {
            return newton_pass(list, a, work, history, t, step, pass, fresh, num_dofs);
        },
        step, cap, kTolerance);
}

double fem2d_MagnetoDynamicTransient::newton_pass(fem2d_DofList& list, Fem_Matrix* a,
                                                  Fem_Matrix* work, const double* history, double t,
                                                  int sample, int pass, bool fresh, int nm)
{
    Fem2d_Sys* sys = system;
    const int n = num_dofs;
    struct Release {
        Fem_Matrix* m;
        ~Release()
        {
            m->matrix_clear();
            m->matrix2_clear();
            m->matrix3_clear();
        }
    } release{work};
    Fem_Matrix* b = work;
    planix::formulations::size_matrix(b, list, sys);
    {
        fem2d_matrix_equation equation(sys, mesh, b, &list, kJacobianKind, true);
        // A fresh start's first pass is the linear solve; every other one
        // linearises at the mapped field.
        equation.set_nl_step(fresh ? pass : pass + 1);
        equation.source_terms = a == nullptr;
        equation.vector_potential_non_linear_matrix_assembly(t, sample, nullptr);
    }
    if (!a && conductor_sets_)
        mag::conductors_at_rest(sys, conductor_sets_, b);
    std::vector<double> dx(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    if (a) {
        // theta (J, -K(x) x) + history, then the time term of the rows below nm
        for (int k = 0; k < b->size; ++k)
            b->terms[k] *= theta;
        if (b->diagonal && a->diagonal2)
            for (int i = 0; i < b->dim; ++i)
                b->diagonal[i] *= theta;
        for (int i = 0; i < b->dim; ++i)
            b->rhs[i] = theta * b->rhs[i] + history[i];
        add_time_domain_matrix_nonlinear(b, a, nm);
    }
    planix::formulations::stage_message(sys, kSolvingMagnetoDynamicTransientNewton);
    planix::formulations::solve_real(sys, b, dx.data(), 0);
    for (int k = 0; k < n; ++k)
        unknowns[k] += dx[k];
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    return pass_error(dx.data(), unknowns, n, pass);
}
