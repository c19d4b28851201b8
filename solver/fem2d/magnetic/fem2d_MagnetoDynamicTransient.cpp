// Entry of the magnetodynamic transient formulation and its linear
// e-oriented steps: backward Euler on a fixed mesh, one solution record per
// time level. In a run of several processes the entry runs on rank 0 and
// the other ranks serve its MUMPS solves.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_DirectCurrent.h"
#include "fem2d_TriangleList.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_MapSolution.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_MSolver.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "formulations/detail/formulation_steps.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTransientType = 4;
constexpr int kCurrent = 1, kCurrentDensity = 4;

[[noreturn]] void not_available(const char* what)
{
    throw yException2D(11, 0, "Magneto Dynamic Transient solver: %s not available in this build", what);
}

bool any_remesh(const Fem2d_Sys* sys)
{
    if (!sys->motion_list)
        return false;
    for (const fem2d_Motion* m = sys->motion_list->head; m; m = m->next)
        if (m->remesh())
            return true;
    return false;
}

// Step k of n: message, position (k - 1)·95/n + 5 and the cancel query.
bool step_checkpoint(const Fem2d_Sys* sys, int k, int n)
{
    char text[100];
    std::snprintf(text, sizeof text, "Solving for the %d/%d time step", k, n);
    return planix::formulations::checkpoint(sys, text, (k - 1) * 95 / n + 5);
}

// values = theta·first set + second set / dt on the step matrix's own arrays.
void step_values(Fem_Matrix* a, Fem_Matrix* s, double theta, double dt)
{
    for (int k = 0; k < a->size; ++k)
        s->terms[k] = theta * a->terms[k] + a->terms2[k] / dt;
    if (a->diagonal && a->diagonal2 && s->diagonal)
        for (int i = 0; i < a->dim; ++i)
            s->diagonal[i] = theta * a->diagonal[i] + a->diagonal2[i] / dt;
}

// S with A's pattern and its own first value set.
void size_like(Fem_Matrix* a, Fem_Matrix* s)
{
    if (a->coo) {
        s->initiation_COO(a->dim, a->size);
        std::copy_n(a->row_index, a->size, s->row_index);
        s->symmetric = false;
    } else {
        s->initiation(a->dim, a->size);
    }
    std::copy_n(a->row_start, a->dim + 1, s->row_start);
    std::copy_n(a->col_index, a->size, s->col_index);
}

void second_set_product(Fem_Matrix* a, const double* x, double* y)
{
    if (a->coo)
        a->mat2_vec_COO(a->size, x, y);
    else
        a->mat2_vec(a->dim, x, y);
}

}  // namespace

void fem2d_MagnetoDynamicTransient::clear_data()
{
    delete[] unknowns;
    unknowns = nullptr;
}

int fem2d_MagnetoDynamicTransient::fem2d_transient_magneto_dynamic(Fem2d_Sys* sys, Fem2d_Mesh* m)
{
    system = sys;
    mesh = m;
    log_file = sys->log_file;
    if (sys->problem_type != kTransientType) {
        std::printf("Magneto Dynamic Transient solver: problem definition incompatible\n");
        std::printf("fem2d_sys->problem_type = %d\n", sys->problem_type);
        throw yException2D(4, 4, "Eddy Current Transient solver: problem definition incompatible");
    }
    if (!mesh || !mesh->domains || !mesh->triangles)
        throw yException2D(1, 1, "Magneto Dynamic Transient solver: the mesh has no domains or triangles");
    time_step = sys->time_step;
    std::printf(" Time step: %e\n", time_step);
    frequency = sys->frequency;
    if (frequency > 0.0)
        planix_detail::report_penetration_depths(mesh, frequency);
    std::printf("\n Inititation for MagnetoDynamicTransient, fem2d_sys->problem_type=%d\n", sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    nonlinear = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_nonlinear())
            nonlinear = true;
    if (any_remesh(sys))
        not_available("the remeshed motion steps are");
    fem2d_SolutionList* list = sys->solution_list;
    if (!list || !list->first)
        throw yException2D(10, 4, "Magneto Dynamic Transient solver: the system has no solution record");
    list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    solution = list->first;
    planix_detail::release_records_after(solution);
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    if (sys->inplane_e)
        sys->formulation = 1;
    if (sys->bndcd_list && sys->bndcd_list->num_mortar != 0)
        not_available("the rotating-machine and launcher solvers with a mortar interface are");

    if (sys->formulation == 0 || sys->formulation == 2) {
        if (nonlinear)
            not_available("the Newton steps of nonlinear materials are");
        if (sys->motion_list && sys->motion_list->enabled && !sys->lorentz_motion)
            not_available("the moving-band steps are");
        if (sys->lorentz_motion)
            not_available("the velocity term of a moving conductor is");
        struct Release {
            fem2d_MagnetoDynamicTransient& f;
            ~Release() { f.clear_data(); }
        } release{*this};
        fem2d_DofList dofs(sys, mesh);
        e_oriented_solve_transient_equation_test(dofs);
    }
    if (sys->formulation != 1 && sys->formulation != 2)
        return 0;
    if (!sys->inplane_e) {
        std::printf("Error: the h formulation solver with edge element is not implemented!");
        throw yException2D(2, 1053005, "The h formulation solver with edge element is not implemented!");
    }
    if (!sys->bndcd_list)
        throw yException2D(10, 4, "Magneto Dynamic Transient solver: the h-oriented road needs a boundary list");
    has_current_source = false;
    if (sys->source_list)
        for (const fem_Source* s : sys->source_list->sources)
            if (s && (s->type() == kCurrent || s->type() == kCurrentDensity))
                has_current_source = true;
    has_time_dirichlet = false;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        if (d->is_expression())
            has_time_dirichlet = true;
    if (has_current_source) {
        // The steady in-plane current of the sources: its edge values are
        // the distribution the steps scale in time.
        sys->problem_type = 1;
        sys->formulation = 1;
        for (fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
            d->set_active(false);
        mesh->triangles->triangle_domain_identification(mesh->domains, 1);
        fem2d_DirectCurrent dc;
        dc.set_solution(solution);
        dc.fem2d_direct_current(sys, mesh);
    }
    if (sys->num_time_steps <= 0)
        return 0;
    sys->problem_type = kTransientType;
    sys->formulation = 1;
    mesh->triangles->triangle_domain_identification(mesh->domains, kTransientType);
    struct Release {
        fem2d_MagnetoDynamicTransient& f;
        ~Release() { f.clear_data(); }
    } release{*this};
    if (sys->lorentz_motion) {
        sys->sys_option = 0;  // the velocity term is unsymmetric: coordinate storage
        h_oriented_solver_lorenz_test();
    } else {
        h_oriented_solver();
    }
    return 0;
}

void fem2d_MagnetoDynamicTransient::append_level()
{
    auto* next = new fem2d_Solution();
    next->linked = solution;
    solution->next = next;
    solution = next;
    solution->solution_vector_allocation(mesh, system->problem_type, nullptr);
}

void fem2d_MagnetoDynamicTransient::e_oriented_equation_setup(Fem_Matrix* matrix, fem2d_DofList& list, double t)
{
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    system->bndcd_list->assign_dirichlet_values(*mesh->points, *mesh->edges);
    const int n = list.num_dofs();
    const int nnz = list.non_zero_entries();
    if (system->sys_option != 0) {
        num_entries = nnz - n;
        matrix->initiation(n, num_entries);
        matrix->initiation2(n, num_entries);
    } else {
        num_entries = nnz;
        matrix->initiation_COO(n, nnz);
        matrix->initiation2_COO(n, nnz);
        matrix->symmetric = false;
    }
    fem2d_matrix_equation equation(system, mesh, matrix, &list, 3, true);
    equation.vector_potential_matrix_assembly(-1.0, true, nullptr);
    equation.eddy_current_time_term_matrix_assembly();
    matrix->set_rhs_zero();
    equation.rhs_update(t, nullptr);
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_test(fem2d_DofList& list)
{
    Fem2d_Sys* sys = system;
    std::printf(" start solve linear equation.\n");
    theta = 1.0;
    const int steps = sys->num_time_steps;
    if (steps > 0 && !(time_step > 0.0))
        throw yException2D(4, 5, "Magneto Dynamic Transient solver: the time step must be positive (%e)", time_step);
    planix_detail::edge_potential_dofs(sys, mesh, list);
    num_dofs = list.num_dofs();
    const int n = num_dofs;
    fem2d_SolutionList* chain = sys->solution_list;

    clear_data();
    unknowns = new double[n > 0 ? n : 1]();
    std::vector<double> previous(static_cast<std::size_t>(n), 0.0), product(previous);
    fem_MSolver solver;

    double t = 0.0;
    {
        planix_detail::OwnedMatrix a, k;
        e_oriented_equation_setup(a.get(), list, t);
        std::printf("need to solve a magnetostatic field if matrix0->rhs !=0.\n");
        if (std::any_of(a->rhs, a->rhs + n, [](double v) { return v != 0.0; })) {
            size_like(a.get(), k.get());
            std::copy_n(a->terms, a->size, k->terms);
            if (a->diagonal && k->diagonal)
                std::copy_n(a->diagonal, n, k->diagonal);
            std::copy_n(a->rhs, n, k->rhs);
            planix::formulations::solve_real(sys, k.get(), unknowns, 0);
        }
    }
    fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
    solution->sample = 0;
    std::printf("Start time iteration\n");

    for (int step = 1; step <= steps; ++step) {
        if (step_checkpoint(sys, step, steps))
            break;
        append_level();
        planix_detail::OwnedMatrix a, s;
        e_oriented_equation_setup(a.get(), list, t + time_step);
        size_like(a.get(), s.get());
        std::copy_n(unknowns, n, previous.data());
        t += time_step;
        std::printf("time=%f\n", t);
        second_set_product(a.get(), previous.data(), product.data());
        for (int i = 0; i < n; ++i)
            s->rhs[i] = product[i] / time_step + theta * a->rhs[i];
        step_values(a.get(), s.get(), theta, time_step);
        planix::formulations::stage_message(sys, "Solving matrix equation ...");
        if (s->coo)
            solver.Mumpsolver(s.get(), unknowns, 0, nullptr);
        else
            planix::formulations::solve_real(sys, s.get(), unknowns, 0);
        std::printf(" step = %d\n", step);
        fem2d_MapSolution(sys, mesh).map_vector_potential(unknowns, solution);
        solution->sample = step;
    }
    solution->next = nullptr;
    planix_detail::end_chain_at(*chain, solution);
}
