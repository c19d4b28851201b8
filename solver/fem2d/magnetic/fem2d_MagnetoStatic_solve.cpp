// Linear and nonlinear solves of the vector-potential road. Every Newton
// pass solves for an increment dx, adds it in full to x and maps x onto
// the mesh, so that the next set-up linearises around the new field; the
// error is sum dx^2 / sum x^2 (no square root). A zero field gives 0 / 0:
// the error prints as "nan" (the backend reads that line), the comparison
// with the tolerance is false and the loop ends.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Point.h"
#include "fem2d_PointList.h"
#include "fem2d_RgstSolution.h"
#include "fem2d_Solution.h"
#include "fem2d_TriangleList.h"
#include "fem_MSolver.h"
#include "fem_SolverOutput.h"
#include "yException2D.h"

#include "circuits/detail/step_ports.h"
#include "detail/entity_pool.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/magnetostatic_steps.h"
#include "magnetic/detail/newton_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace ms = planix::magnetic;

// The plan's choices. The plan, a member of the solver class, has linkage,
// and so must the types of its fields: they stay out of the anonymous
// namespace.
namespace planix::magnetic::newton {
enum class Linear { kFrontEnd, kMumps };
enum class Print { kNever, kWithMessages, kAlways };
} // namespace planix::magnetic::newton

namespace {

constexpr const char* kSolvingMagnetoStaticSolve = "Solving matrix equation ...";
constexpr const char* kSolvingNonlinearMagnetoStaticSolve = "Solving nonlinear matrix equation ...";
constexpr int kMaxPassesMagnetoStaticSolve = 100;

using planix::magnetic::newton::Linear;
using planix::magnetic::newton::Print;

} // namespace

// How one member of the nonlinear family differs from the others.
struct fem2d_MagnetoStatic::NewtonPlan {
    std::function<void(Fem_Matrix*, int)> setup; // set-up of pass i
    double tolerance = 1e-4;
    Linear linear = Linear::kFrontEnd;
    bool solver_verbose = true;          // the front end's print flag
    bool progress_before = true;         // positions 10 and 90 with the stage message
    bool progress_in_loop = false;       // "Solving matrix equation ..." each pass
    Print header = Print::kWithMessages; // "nonlinear iteration=1"
    Print iteration_lines = Print::kWithMessages;
    bool i_max_line = true;
    bool store_unknowns = true; // the matrix order into the record
    bool retain_x = false;      // motion steps keep x for the next step
    bool reuse_x = false;       // start from the retained x
    // The load of pass s as the set-up forms it: a set-up the distributed
    // kernels serve, whose passes may be assembled by every rank (empty: rank 0 alone).
    std::function<ms::PassSources(int)> sources;
};

namespace {

bool prints(Print rule, const Fem2d_Sys* sys)
{
    return rule == Print::kAlways || (rule == Print::kWithMessages && sys->verbose);
}

// With release, a one-shot MUMPS solve drops the matrix's arrays once MUMPS
// holds its own copy: the caller reads none of them afterwards.
void linear_solve(const Fem2d_Sys* sys, Fem_Matrix* matrix, double* out, Linear kind, bool verbose,
                  bool release = false)
{
    fem_MSolver solver;
    solver.release_matrix = release;
    if (kind == Linear::kMumps) {
        solver.Mumpsolver(matrix, out, 0, nullptr);
        return;
    }
    solver.solver(matrix, out, nullptr, sys->use_direct_solver, sys->solver_method, sys->progress,
                  sys->tolerance, sys->max_iterations, sys->krylov_dimension, 0, verbose);
}

// Whether the vector-potential set-up's passes are assembled by every rank.
bool spreads(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh, const fem2d_DofList& list, Linear kind)
{
    return planix::magnetic::DistributedPasses::applies(*sys, *mesh, list, kind == Linear::kMumps);
}

// The loads of the two set-ups: the plain one at the formulation's time,
// or (time-driven) the one with the element loads at t.
std::function<ms::PassSources(int)> plain_sources(const Fem2d_Sys* sys, const double& time)
{
    return [sys, &time](int s) { return ms::setup_sources(*sys, time, s); };
}

std::function<ms::PassSources(int)> sources_at(double t)
{
    return [t](int) { return ms::PassSources{false, t}; };
}

// The front-end solve of the linear members between the host's 10 and 90
// checkpoints (the last only with a context); false, with cancelled set,
// when the host cancelled.
bool checked_linear_solve(Fem2d_Sys* sys, Fem_Matrix* matrix, double* x, bool& cancelled,
                          bool release = false)
{
    if (ms::report(sys, kSolvingMagnetoStaticSolve, 10, true)) {
        cancelled = true;
        return false;
    }
    linear_solve(sys, matrix, x, Linear::kFrontEnd, true, release);
    if (sys->context && ms::report(sys, nullptr, 90, false)) {
        cancelled = true;
        return false;
    }
    return true;
}

} // namespace

// The nonlinear iteration shared by the family. Returns false when the
// host cancelled (nothing mapped after that point, x released unless kept).
bool fem2d_MagnetoStatic::newton_iteration(fem2d_DofList& list, const NewtonPlan& plan)
{
    Fem2d_Sys* sys = fem2d_sys;
    planix_detail::OwnedMatrix matrix;
    const int n = list.num_dofs();
    const auto size = static_cast<std::size_t>(n > 0 ? n : 1);
    std::vector<double> dx(size, 0.0);
    std::optional<planix::formulations::UnknownsOwner> owner;
    if (!plan.retain_x) {
        owner.emplace(x);
        owner->allocate(size);
    } else if (!plan.reuse_x || !x || num_dofs != n) {
        // A retained array of another size (a remeshed step) cannot be the start.
        renew_x(n);
        num_dofs = n;
    }

    if (prints(plan.header, sys))
        std::printf("nonlinear iteration=%d\n", 1);
    if (plan.progress_before && sys->context && sys->verbose) {
        ms::report(sys, nullptr, 10, true);
        if (ms::report(sys, kSolvingNonlinearMagnetoStaticSolve, 90, true))
            return false;
    }
    std::optional<ms::DistributedPasses> spread;
    if (plan.sources && spreads(sys, fem2d_mesh, list, plan.linear))
        spread.emplace(sys, fem2d_mesh, list, plan.solver_verbose);
    int i = 1;
    double e = 1.0;
    while (i <= kMaxPassesMagnetoStaticSolve && e >= plan.tolerance) {
        if (!spread)
            plan.setup(matrix.get(), i);
        if (plan.progress_in_loop && ms::report(sys, kSolvingMagnetoStaticSolve, 10, true))
            return false;
        std::fill(dx.begin(), dx.end(), 0.0);
        // A continued step's first pass is already a Newton pass, as its set-up has it.
        const int pass = plan.reuse_x ? i + 1 : i;
        if (spread)
            spread->solve(pass, plan.sources(pass), solution ? solution->sample : 0, dx.data());
        else
            linear_solve(sys, matrix.get(), dx.data(), plan.linear, plan.solver_verbose);
        matrix.clear();
        for (int k = 0; k < n; ++k)
            x[k] += dx[k];
        vector_potential_solution_map();
        const ms::NewtonError r = ms::newton_error(dx.data(), x, n);
        e = r.sum_dx / r.sum_x;
        if (std::isnan(e))
            e = std::numeric_limits<double>::quiet_NaN(); // prints "nan", never "-nan"
        if (prints(plan.iteration_lines, sys)) {
            if (plan.i_max_line)
                ms::print_newton_error(i, e, r, x, n);
            else
                std::printf("iteration %d, error = %e\n", i, e);
        }
        ++i;
    }
    if (plan.store_unknowns && solution)
        solution->num_dofs = n;
    vector_potential_solution_map();
    return true;
}

// --- linear solves -------------------------------------------------------------------------

void fem2d_MagnetoStatic::vector_potential_solve_equation(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    planix_detail::OwnedMatrix matrix;
    planix::formulations::UnknownsOwner unknowns(x);
    num_dofs = list.num_dofs();
    if (spreads(sys, fem2d_mesh, list, Linear::kFrontEnd)) {
        unknowns.allocate(static_cast<std::size_t>(num_dofs));
        if (ms::report(sys, kSolvingMagnetoStaticSolve, 10, true)) {
            cancelled_ = true;
            return;
        }
        ms::DistributedPasses(sys, fem2d_mesh, list, true)
            .solve(1, ms::setup_sources(*sys, time, 1), 0, x);
        if (sys->context && ms::report(sys, nullptr, 90, false)) {
            cancelled_ = true;
            return;
        }
    } else {
        if (list.non_zero_entries() == 0) // numbered for the ranks' assembly (solve_and_integrate)
            list.vector_potential_non_zero_entries(nullptr);
        vector_potential_equation_setup(matrix.get(), list, 1, true);
        fem_phase_done("assembly");
        // The mapping reads the points' dof numbers, not the list's records;
        // the entities' links to the records go with them.
        if (release_numbering_) {
            for (fem2d_Point* p = fem2d_mesh->points->head; p; p = p->next)
                std::fill(std::begin(p->dofs), std::end(p->dofs), nullptr);
            for (fem2d_Edge* e = fem2d_mesh->edges->head; e; e = e->next)
                std::fill(std::begin(e->dofs), std::end(e->dofs), nullptr);
            list.delete_dof_list();
            planix::detail::dof_pool().give_back_pages();
            planix::detail::dof_row_pool().give_back_pages();
        }
        unknowns.allocate(static_cast<std::size_t>(num_dofs));
        if (!checked_linear_solve(sys, matrix.get(), x, cancelled_, release_numbering_))
            return;
    }
    matrix.clear();
    if (solution)
        solution->num_dofs = num_dofs;
    vector_potential_solution_map();
}

void fem2d_MagnetoStatic::vector_potential_solve_equation(fem2d_DofList& list, int step,
                                                          bool extract, fem_Table_Multicol* table)
{
    Fem2d_Sys* sys = fem2d_sys;
    planix_detail::OwnedMatrix matrix;
    const double source_time = sys->time_step > 0.0 ? step * sys->time_step : -1.0;
    const bool spread = spreads(sys, fem2d_mesh, list, Linear::kFrontEnd);
    if (!spread && sys->time_step > 0.0)
        vector_potential_equation_setup_rhsupdate(matrix.get(), list, 1, source_time, true);
    else if (!spread)
        vector_potential_equation_setup(matrix.get(), list, 1, true);
    num_dofs = list.num_dofs();
    if (!x)
        renew_x(num_dofs);
    if (spread) {
        if (ms::report(sys, kSolvingMagnetoStaticSolve, 10, true)) {
            cancelled_ = true;
            return;
        }
        const ms::PassSources load = sys->time_step > 0.0 ? ms::PassSources{false, source_time}
                                                          : ms::setup_sources(*sys, time, 1);
        ms::DistributedPasses(sys, fem2d_mesh, list, true).solve(1, load, 0, x);
        if (sys->context && ms::report(sys, nullptr, 90, false)) {
            cancelled_ = true;
            return;
        }
    } else if (!checked_linear_solve(sys, matrix.get(), x, cancelled_)) {
        return;
    }
    matrix.clear();
    vector_potential_solution_map();
    if (extract)
        planix_circuits::tabulate_step_ports(sys, fem2d_mesh, list, step, table);
}

// --- the nonlinear family ------------------------------------------------------------------

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation(fem2d_DofList& list)
{
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        vector_potential_equation_setup(matrix, list, i, true);
    };
    plan.sources = plain_sources(fem2d_sys, time);
    if (!newton_iteration(list, plan))
        cancelled_ = true;
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation(fem2d_DofList& list, int step,
                                                             double offset)
{
    const Fem2d_Sys* sys = fem2d_sys;
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        if (sys->sys_flags[0])
            vector_potential_equation_setup_rhsupdate(matrix, list, i,
                                                      step * sys->time_step + offset, true);
        else
            vector_potential_equation_setup(matrix, list, i, true);
    };
    plan.sources =
        sys->sys_flags[0] ? sources_at(step * sys->time_step + offset) : plain_sources(sys, time);
    plan.tolerance = 1e-7;
    plan.solver_verbose = sys->verbose;
    plan.progress_in_loop = true;
    plan.iteration_lines = Print::kAlways;
    if (!newton_iteration(list, plan))
        cancelled_ = true;
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation(fem2d_DofList& list, double t)
{
    const Fem2d_Sys* sys = fem2d_sys;
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        if (sys->sys_flags[0])
            vector_potential_equation_setup_rhsupdate(matrix, list, i, t, true);
        else
            vector_potential_equation_setup(matrix, list, i, true);
    };
    plan.sources = sys->sys_flags[0] ? sources_at(t) : plain_sources(sys, time);
    plan.tolerance = 1e-7;
    plan.progress_in_loop = true;
    plan.header = Print::kAlways;
    plan.iteration_lines = Print::kAlways;
    if (!newton_iteration(list, plan))
        cancelled_ = true;
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation_MTPA(fem2d_DofList& list, int step,
                                                                  double dt)
{
    const Fem2d_Sys* sys = fem2d_sys;
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        if (sys->sys_flags[0])
            vector_potential_equation_setup_rhsupdate(matrix, list, i, step * dt, true);
        else
            vector_potential_equation_setup(matrix, list, i, true);
    };
    plan.sources = sys->sys_flags[0] ? sources_at(step * dt) : plain_sources(sys, time);
    plan.tolerance = 1e-7;
    plan.solver_verbose = sys->verbose;
    plan.progress_in_loop = true;
    if (!newton_iteration(list, plan))
        cancelled_ = true;
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation(fem2d_DofList& list, int step,
                                                             bool extract,
                                                             fem_Table_Multicol* table)
{
    Fem2d_Sys* sys = fem2d_sys;
    const bool fresh = step == 0;
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        if (sys->sys_flags[0])
            vector_potential_equation_setup_rhsupdate(matrix, list, i, step * sys->time_step,
                                                      fresh);
        else
            vector_potential_equation_setup(matrix, list, i, fresh);
    };
    plan.solver_verbose = sys->verbose;
    plan.progress_in_loop = true;
    plan.iteration_lines = Print::kAlways;
    plan.retain_x = true;
    plan.reuse_x = !fresh;
    plan.sources = sys->sys_flags[0] ? sources_at(step * sys->time_step) : plain_sources(sys, time);
    if (!newton_iteration(list, plan)) {
        cancelled_ = true;
        return;
    }
    if (extract) {
        // The ports see the reluctivity of this step's working point.
        fem2d_mesh->triangles->set_temp_permeability(step, -1.0);
        planix_circuits::tabulate_step_ports(sys, fem2d_mesh, list, step, table);
        fem2d_mesh->triangles->set_temp_permeability(step, 0.0);
    }
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation_rhsupdate(fem2d_DofList& list,
                                                                       int step)
{
    const Fem2d_Sys* sys = fem2d_sys;
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        if (sys->time_step != 0.0)
            vector_potential_equation_setup_rhsupdate(matrix, list, i, step * sys->time_step, true);
        else
            vector_potential_equation_setup(matrix, list, i, true);
    };
    plan.sources =
        sys->time_step != 0.0 ? sources_at(step * sys->time_step) : plain_sources(sys, time);
    plan.tolerance = 1e-5;
    plan.linear = Linear::kMumps;
    plan.progress_before = sys->context != nullptr;
    plan.iteration_lines = Print::kAlways;
    plan.store_unknowns = false;
    if (!newton_iteration(list, plan))
        cancelled_ = true;
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation_fixed_point(fem2d_DofList& list)
{
    NewtonPlan plan;
    plan.setup = [&](Fem_Matrix* matrix, int i) {
        vector_potential_equation_setup_fixed_point(matrix, list, i);
    };
    plan.tolerance = 1e-8;
    plan.linear = Linear::kMumps;
    plan.progress_before = false;
    plan.header = Print::kAlways;
    plan.iteration_lines = Print::kAlways;
    plan.i_max_line = false;
    plan.store_unknowns = false;
    if (!newton_iteration(list, plan)) {
        cancelled_ = true;
        return;
    }
    Fem2d_Sys* sys = fem2d_sys;
    fem2d_RgstSolution text(sys->case_name(), 2);
    text.sys = sys;
    text.mesh = fem2d_mesh;
    text.open_field_file();
    text.close_field_file();
    fem2d_RgstSolution vtk(sys->case_name(), 2);
    vtk.sys = sys;
    vtk.mesh = fem2d_mesh;
    vtk.open_field_file_vtk(0, false);
    vtk.register_mesh_vtk();
    vtk.register_two_form_field_vtk(-1, 1.0);
    vtk.close_field_file();
}
