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
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Table.h"
#include "yException2D.h"

#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace mag = planix::magnetic;

namespace {

constexpr double kTolerance = 1e-4;  // on sum dx^2 / sum x^2
constexpr int kStepCap = 20;
constexpr int kStaticCap = 100;
constexpr int kJacobianKind = 1;     // first value set only
constexpr const char* kSolving = "Solving matrix equation ...";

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
    double sum_dx = 0.0, sum_x = 0.0, dx_max = 0.0;
    int k_max = 0;
    for (int k = 0; k < n; ++k) {
        const double d2 = dx[k] * dx[k];
        sum_dx += d2;
        sum_x += x[k] * x[k];
        if (d2 > dx_max) {
            dx_max = d2;
            k_max = k;
        }
    }
    double e = sum_dx / sum_x;
    if (std::isnan(e))
        e = sum_dx == 0.0 ? 0.0 : std::numeric_limits<double>::quiet_NaN();  // 0/0: nothing moved
    std::printf("iteration %d, error = %e\n", pass, e);
    std::printf("i_max = %d, dx_max = %e, x_max = %e\n", k_max, dx_max, n > 0 ? x[k_max] * x[k_max] : 0.0);
    return e;
}

// On the shared pattern: B = theta J + M/dt and
// rhs = theta (-K(x) x) + history - M x/dt, with M the second set of a;
// work holds n doubles and is zeroed after.
void add_time_term(Fem_Matrix* a, Fem_Matrix* b, const double* history, const double* x, double theta, double dt,
                   double* work)
{
    for (int k = 0; k < b->size; ++k)
        b->terms[k] = theta * b->terms[k] + a->terms2[k] / dt;
    if (b->diagonal && a->diagonal2)
        for (int i = 0; i < b->dim; ++i)
            b->diagonal[i] = theta * b->diagonal[i] + a->diagonal2[i] / dt;
    mag::conductivity_product(a, x, work);
    for (int i = 0; i < b->dim; ++i) {
        b->rhs[i] = theta * b->rhs[i] + history[i] - work[i] / dt;
        work[i] = 0.0;
    }
}

}  // namespace

void fem2d_MagnetoDynamicTransient::e_oriented_solve_nl_transient_equation(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    theta = 1.0;
    const int steps = std::max(sys->num_time_steps, 0);
    if (steps > 0 && !(time_step > 0.0))
        throw yException2D(4, 5, "Magneto Dynamic Transient solver: the time step must be positive (%e)", time_step);
    // A motion that neither turns nor translates leaves the mesh fixed.
    fem2d_Motion* m = mag::band_motion(sys);
    if (m && !m->is_rotation() && !m->is_translation())
        m = nullptr;
    std::optional<mag::BandSetup> band;
    if (m)
        band.emplace(sys, mesh, m);
    size_reluctivity_tables(mesh, steps + 1, time_step);
    number_unknowns(list);
    const int n = num_dofs;
    std::vector<double> history(static_cast<std::size_t>(n > 0 ? n : 1), 0.0), lift, none;
    planix_detail::OwnedMatrix a;
    std::unique_ptr<fem2d_matrix_equation> equation;
    double position = 0.0;

    for (int step = 0; step <= steps; ++step) {
        if (step > 0) {
            if (mag::step_checkpoint(sys, step, steps))
                break;
            append_level(true);
        }
        if (m)
            move_band(m, list, step == 0 ? mag::start_move(*m) : mag::band_step(*m, time_step), position);
        struct Undo {
            fem2d_MagnetoDynamicTransient& f;
            fem2d_Motion* m;
            ~Undo()
            {
                if (m)
                    f.restore_band(m);
            }
        } undo{*this, m};
        // The conductivity follows the band; on a fixed mesh it is assembled once.
        if (m || step == 0) {
            equation.reset();
            a.clear();
            equation = mag::assemble_step_sets(sys, mesh, a.get(), list, lift);
            none.assign(lift.size(), 0.0);
        }
        const double t = step * time_step;
        if (step == 0) {
            mag::sources_at(*equation, a.get(), lift, t);
            if (std::any_of(a->rhs, a->rhs + n, [](double v) { return v != 0.0; }))
                newton_loop(list, nullptr, nullptr, t, 0, kStaticCap, true);
        } else {
            fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);  // the start x_prev
            std::printf("time=%f\n", t);
            // history = M x_prev/dt + theta f(t); the Dirichlet values enter
            // through the mapped field of the residual.
            mag::conductivity_product(a.get(), unknowns, history.data());
            mag::sources_at(*equation, a.get(), none, t);
            for (int i = 0; i < n; ++i)
                history[i] = history[i] / time_step + theta * a->rhs[i];
            newton_loop(list, a.get(), history.data(), t, step, kStepCap, false);
        }
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
        solution->sample = step;
    }
    end_levels();
}

int fem2d_MagnetoDynamicTransient::newton_loop(fem2d_DofList& list, Fem_Matrix* a, const double* history, double t,
                                               int step, int cap, bool fresh)
{
    return mag::newton_iterations(
        system, [&](int pass) { return newton_pass(list, a, history, t, step, pass, fresh); }, step, cap, kTolerance);
}

double fem2d_MagnetoDynamicTransient::newton_pass(fem2d_DofList& list, Fem_Matrix* a, const double* history,
                                                  double t, int sample, int pass, bool fresh)
{
    Fem2d_Sys* sys = system;
    const int n = num_dofs;
    planix_detail::OwnedMatrix b;
    planix::formulations::size_matrix(b.get(), list, sys);
    {
        fem2d_matrix_equation equation(sys, mesh, b.get(), &list, kJacobianKind, true);
        // A fresh start's first pass is the linear solve; every other one
        // linearises at the mapped field.
        equation.set_nl_step(fresh ? pass : pass + 1);
        equation.source_terms = a == nullptr;
        equation.vector_potential_non_linear_matrix_assembly(t, sample, nullptr);
    }
    std::vector<double> dx(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    if (a)
        add_time_term(a, b.get(), history, unknowns, theta, time_step, dx.data());
    planix::formulations::stage_message(sys, kSolving);
    planix::formulations::solve_real(sys, b.get(), dx.data(), 0);
    for (int k = 0; k < n; ++k)
        unknowns[k] += dx[k];
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    return pass_error(dx.data(), unknowns, n, pass);
}
