// The transient magnetics inside the multiphysics chains: the one
// backward-Euler step a magneto-thermal chain takes per field step, and the
// magneto-mechanical hook that hands the magnetic forces of every time
// point to an elastostatic analysis.
//
// The single step assembles K, M and b afresh (a heat solve between two
// steps renumbers the shared mesh's unknowns), starts from the values the
// previous step stored by entity id, solves (M / dt + K) x = M x_prev / dt
// + b(t) and integrates the step's losses from E = -(x - x_prev) / dt:
// each element's loss accumulator receives 2 sigma E^2 (the energy
// integration's convention), the chain halves it.
#include "fem3d_MagnetoDynamicTransient.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Coupling.h"
#include "fem3d_DofList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_ElasticStationary.h"
#include "fem3d_ElementList.h"
#include "fem3d_Energy.h"
#include "fem3d_FacetList.h"
#include "fem3d_Force.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_matrix_equation.h"

#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/steps/multiphysics_steps.h"
#include "formulations/steps/transient_steps.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kSolving = "Solving matrix equation ...";
constexpr int kAssemblyKind = 3;
constexpr int kElastostatic = 15;

int edge_id_span(const fem3d_EdgeList* edges)
{
    int span = 0;
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        span = std::max(span, e->id + 1);
    return span;
}

int point_id_span(const fem3d_PointList* points)
{
    int span = 0;
    for (const fem3d_Point* p = points->head; p; p = p->next)
        span = std::max(span, p->id + 1);
    return span;
}

} // namespace

// Before a chain's step c is numbered: the step's own record behind the one
// of the time point before, and the mesh's arrays on it (the numbering
// writes the Dirichlet values into them); at the first step the time-0
// record, which takes the initial state first.
void fem3d_MagnetoDynamicTransient::start_coupled_step()
{
    if (fem3d_sys->current_step > 0)
        append_record();
    fem3d_mesh->point_solution_array(sol);
    fem3d_mesh->points->source = sol->nodal_source;
}

// x by entity id, for the next step's numbering.
void fem3d_MagnetoDynamicTransient::store_coupled_values()
{
    const fem3d_EdgeList* edges = fem3d_mesh->edges;
    const fem3d_PointList* points = fem3d_mesh->points;
    previous_edges_.assign(static_cast<std::size_t>(edge_id_span(edges)), 0.0);
    previous_points_.assign(static_cast<std::size_t>(point_id_span(points)), 0.0);
    for (const fem3d_Edge* e = edges->head; e; e = e->next)
        if (e->dof_no >= 0 && e->dof_no < num_dofs && e->id >= 0)
            previous_edges_[static_cast<std::size_t>(e->id)] = solution[e->dof_no];
    for (const fem3d_Point* p = points->head; p; p = p->next)
        if (p->dof_no[0] >= 0 && p->dof_no[0] < num_dofs && p->id >= 0)
            previous_points_[static_cast<std::size_t>(p->id)] = solution[p->dof_no[0]];
}

void fem3d_MagnetoDynamicTransient::load_coupled_values(double* x) const
{
    std::fill(x, x + num_dofs, 0.0);
    for (const fem3d_Edge* e = fem3d_mesh->edges->head; e; e = e->next)
        if (e->dof_no >= 0 && e->dof_no < num_dofs && e->id >= 0 &&
            static_cast<std::size_t>(e->id) < previous_edges_.size())
            x[e->dof_no] = previous_edges_[static_cast<std::size_t>(e->id)];
    for (const fem3d_Point* p = fem3d_mesh->points->head; p; p = p->next)
        if (p->dof_no[0] >= 0 && p->dof_no[0] < num_dofs && p->id >= 0 &&
            static_cast<std::size_t>(p->id) < previous_points_.size())
            x[p->dof_no[0]] = previous_points_[static_cast<std::size_t>(p->id)];
}

void fem3d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_cp(fem3d_DofList& dofs)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const int c = sys->current_step;
    num_dofs = dofs.num_dofs;
    const int n = num_dofs;
    num_nonzeros = sys->sys_option != 0 ? dofs.non_zero_entries - n : dofs.non_zero_entries;
    delete[] solution;
    solution = new double[n > 0 ? n : 1]();
    fem3d_Energy losses(sys, mesh, 7), energies(sys, mesh, 8);
    losses.elm_mtx_allocation();
    energies.elm_mtx_allocation();
    mesh->point_solution_array(sol);
    mesh->points->source = sol->nodal_source;
    mesh->edges->reset_solution();
    mesh->points->reset_solution();
    mesh->points->reset_source();
    vd::OwnedMatrix a_owner, s_owner;
    Fem_Matrix& A = *a_owner.get();
    Fem_Matrix& S = *s_owner.get();
    // Spread over the ranks, rank 0 holds the right-hand sides only; the
    // ranks' blocks take the chain's temperatures.
    std::unique_ptr<vd::DistributedTransientSteps> spread;
    std::unique_ptr<fem3d_matrix_equation> own;
    if (vd::distributes_chained_transient_step(*sys, *mesh, dofs)) {
        A.initiation_COO(n, 0);
        own = std::make_unique<fem3d_matrix_equation>(sys, mesh, dofs, &A, kAssemblyKind);
        own->refresh_temperatures();
        spread = std::make_unique<vd::DistributedTransientSteps>(sys, mesh, dofs, *own);
        spread->lift(A.rhs);
    } else {
        vd::size_two_sets(A, n, num_nonzeros, sys->sys_option == 0);
        own = std::make_unique<fem3d_matrix_equation>(sys, mesh, &A, dofs, kAssemblyKind);
        own->e_oriented_matrix_assembly(nullptr);
    }
    fem3d_matrix_equation& equation = *own;
    const std::vector<double> fixed(A.rhs, A.rhs + n);
    std::vector<double> x_prev(static_cast<std::size_t>(n), 0.0);
    theta = 1.0;
    time_step = sys->time_step;
    if (c == 0) {
        first_record_ = sol;
        equation.edge_element_rhs_update(0.0, nullptr);
        vd::add_impressed_sources(equation);
        const bool edge_sources =
            mesh->edges->source && vd::any_nonzero(mesh->edges->source, mesh->edges->count);
        if (vd::any_nonzero(A.rhs, n) || edge_sources) {
            std::printf(" solve_first_step_nl_equation.\n");
            if (!spread)
                e_oriented_solve_first_step_equation(&A, &S, dofs);
            else if (!stage(kSolving))
                solved(spread->solve_static(A.rhs, solution));
            if (status_ != 0 || cancelled_)
                return;
            e_oriented_solution_map();
            std::copy(solution, solution + n, x_prev.begin());
            std::fill(solution, solution + n, 0.0);
        }
    } else {
        load_coupled_values(x_prev.data());
    }
    if (c == 0)
        append_record();
    update_e_src_to_save_solution(sys, mesh, c * time_step, sol, sol->previous, false);
    sol->set_id(c + 1);
    std::printf(" Start time iteration.\n");
    step_count = 0;
    const double t = (c + 1) * time_step;
    std::vector<double> w(static_cast<std::size_t>(n), 0.0), rhs(w);
    if (spread)
        spread->conductivity_product(x_prev.data(), w.data());
    else
        vd::conductivity_product(A, x_prev.data(), w.data());
    std::copy(fixed.begin(), fixed.end(), A.rhs);
    equation.reset_solution_vectors();
    equation.edge_element_rhs_update(t, nullptr);
    vd::add_impressed_sources(equation);
    for (int r = 0; r < n; ++r)
        rhs[static_cast<std::size_t>(r)] =
            w[static_cast<std::size_t>(r)] / time_step + theta * A.rhs[r];
    vd::print_first_nonzero("rhs", rhs.data(), n, t);
    if (stage(kSolving))
        return;
    if (spread) {
        if (!solved(spread->solve_step(theta, time_step, rhs.data(), solution)))
            return;
    } else {
        vd::size_like(A, S);
        std::copy(rhs.begin(), rhs.end(), S.rhs);
        vd::step_values(A, S, theta, time_step);
        if (!solved(vd::solve_linear(sys, &S, solution)))
            return;
    }
    vd::print_first_nonzero("x_", solution, n, t);
    ++step_count;
    std::printf(" step = %d\n", step_count);
    e_oriented_solution_map();
    energies.two_form_element_energy_integration(short{2}, 0.0, step_count, t - time_step);
    store_coupled_values();
    // E = -(x - x_prev) / dt on the mesh for the loss integration, then x.
    const std::vector<double> a(solution, solution + n);
    for (int r = 0; r < n; ++r)
        solution[r] =
            -(a[static_cast<std::size_t>(r)] - x_prev[static_cast<std::size_t>(r)]) / time_step;
    e_oriented_solution_map();
    losses.one_form_element_energy_integration(short{1}, 0.0, step_count, t - time_step);
    std::copy(a.begin(), a.end(), solution);
    e_oriented_solution_map();
    current_time = t;
}

// The last record keeps its own sources scaled to its time, the first ones
// its sources at time 0, as in the stand-alone stepping.
void fem3d_MagnetoDynamicTransient::finish_coupled_records()
{
    if (sol == nullptr)
        return;
    close_records();
    if (first_record_ && first_record_ != sol)
        scale_first_record_sources();
    update_e_src_to_save_solution(fem3d_sys, fem3d_mesh, current_time, sol, sol->previous, true);
}

// The magnetic forces of the present time point into the chain's elastic
// analysis, a record of its list per time point. The elastic analysis's
// supports and loads are bound to the shared mesh for its solve, the
// magnetic ones again after it, and the magnetic unknowns' links restored.
void fem3d_MagnetoDynamicTransient::coupling_hook(fem3d_DofList& dofs, bool new_record)
{
    if (coupling == nullptr || coupling->sub_systems.size() < 2 ||
        coupling->sub_systems[1] == nullptr ||
        coupling->sub_systems[1]->problem_type != kElastostatic)
        return;
    Fem3d_Sys* elastic = coupling->sub_systems[1];
    Fem3d_Mesh* mesh = coupling->mesh;
    fem3d_Force force(fem3d_sys, mesh);
    force.determine_force_domain();
    force.derivative_of_energy();
    if (new_record && partner_cursor_ != nullptr)
        elastic->solution_list->allocate_next_solution(partner_cursor_, mesh, kElastostatic);
    else
        partner_cursor_ = elastic->solution_list->head;
    fem3d_Solution* record = partner_cursor_;
    vd::bind_analysis(elastic, mesh);
    mesh->elements->exclude_elements_no_force_computation();
    {
        fem3d_ElasticStationary elastostatics;
        elastostatics.sol = record;
        elastostatics.output_index = record->id;
        elastic->is_coupled = true;
        const int status = elastostatics.fem3d_elastic_stationary(elastic, mesh);
        if (status != 0)
            status_ = status;
    }
    mesh->elements->recover_elements_no_force_computation();
    vd::bind_analysis(fem3d_sys, mesh);
    dofs.redirect_dof_to_entities(mesh);
    if (sol) {
        mesh->point_solution_array(sol);
        mesh->points->source = sol->nodal_source;
    }
}
