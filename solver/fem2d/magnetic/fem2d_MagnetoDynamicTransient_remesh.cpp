// The transient steps of a translating part whose neighbouring domain the
// geometry library remeshes at every step, linear or by the domain groups'
// Newton passes. The first motion's domain groups number and assemble
// their blocks; after each remesh only the remeshed group is rebuilt and
// renumbered behind the kept unknowns, so the conductivity of the first
// mesh and the previous level stay valid over the leading unknowns. The
// first mesh is current again on every way out of the step loop.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_EdgeList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_PointList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Param.h"
#include "yException2D.h"

#include "detail/local_bndcd_list.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr const char* kSolver = "Magneto Dynamic Transient solver";
constexpr const char* kSolveFor = "Solve for time: %e\n";
constexpr const char* kNewtonStart = "******Solve for time: %e\n";
constexpr const char* kNewtonStep = "*********Solve for time: %e\n";
constexpr double kRemeshTolerance = 1e-6;
constexpr int kOuterBoundary = -999;
constexpr int kMassAssemblyKind = 3; // the mass coefficients' assembly kind
constexpr int kRemeshedGroup = 2;
constexpr int kRemeshedStepType = 11;
constexpr int kRemeshedStepCode = 25;
constexpr const char* kRemeshedStepGroups =
    "Magneto Dynamic Transient solver: a triangle of remeshed step %d lies in no group with a "
    "block, or in several";

namespace mag = planix::magnetic;

// The step's text to the host, its position, and the cancel query.
bool time_progress(const Fem2d_Sys* sys, double t, int position)
{
    if (!sys->context || !sys->progress)
        return false;
    char text[128];
    std::snprintf(text, sizeof text, kSolveFor, t);
    sys->progress->setMessage(text);
    sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

// Puts the first mesh back once the steps have moved the part: put_back on
// the way out of the loop, the destructor after an exception (a failure
// of the restore itself is then dropped for the one in flight).
struct FirstMesh {
    Fem2d_Mesh* mesh;
    Fem2d_Sys* sys;
    int region;
    double tx = 0.0, ty = 0.0;
    bool moved = false;

    void put_back()
    {
        if (!moved)
            return;
        moved = false;
        mesh->restore_mesh(region, -tx, -ty, 0);
        mesh->recover_unimesh(sys, 0, 1);
    }
    ~FirstMesh()
    {
        try {
            put_back();
        } catch (...) {
        }
    }
};

// Whether every eddy-current triangle lies outside the remeshed group: its
// unknowns, kept by every remesh, are the ones the first mesh's time term
// holds.
bool conductors_kept(const fem2d_DomainGroupList& groups, const Fem2d_Mesh& mesh)
{
    const fem2d_DomainGroup* remeshed = groups.get_grp_by_id(kRemeshedGroup);
    for (const fem2d_Triangle* t = mesh.triangles->head; t; t = t->next)
        if (!t->excluded && t->domain && t->domain->is_eddycurrent() && remeshed &&
            remeshed->contains_domain(t->domain))
            return false;
    return true;
}

} // namespace

void fem2d_MagnetoDynamicTransient::assign_boundary_references()
{
    mesh->edges->assing_out_boundary_reference(kOuterBoundary);
    mesh->points->assign_master_slave_reference(mesh->edges, system->bndcd_list);
    mesh->points->assign_dirichlet_reference(mesh->edges, system->bndcd_list);
}

void fem2d_MagnetoDynamicTransient::build_local_bndcdlist(fem2d_BndcdList*& list)
{
    system->bndcd_list->copy_dirichlet_to(list);
    system->bndcd_list->copy_matching_to(list);
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_transient_equation_remesh(fem2d_DofList& list)
{
    remeshed_steps(list, false);
}

void fem2d_MagnetoDynamicTransient::e_oriented_solve_nl_transient_equation_remesh(
    fem2d_DofList& list)
{
    remeshed_steps(list, true);
}

void fem2d_MagnetoDynamicTransient::remeshed_steps(fem2d_DofList& list, bool newton)
{
    Fem2d_Sys* sys = system;
    if (!sys->motion_list || !sys->motion_list->head)
        return;
    theta = 1.0;
    fem2d_Motion& m = *sys->motion_list->head;
    const planix::magnetic::RemeshPlan plan = planix::magnetic::remesh_plan(m, false, kSolver);
    fem2d_DomainGroupList& groups = *m.domain_groups;
    groups.identify_eddy_current_group();
    mesh->prepare_remesh(sys, plan.region, plan.moving);

    fem2d_SolutionList* records = sys->solution_list;
    records->allocate_labels(std::vector<fem_Param*>(sys->parameters));
    solution = records->first;
    planix_detail::release_records_after(solution);
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    records->last = solution;

    // a: the first mesh's system, its conductivity (second set) the time
    // term of every step; k and s: a step's stiffness and step matrix.
    planix_detail::OwnedMatrix a, k, s;
    assign_boundary_references();
    planix_detail::LocalBndcdList local;
    build_local_bndcdlist(local.list);
    groups.matrix_rhs_update_markers_identification();
    groups.initial_group_doflist_matrix(local.list, 3, 0.0, true);
    groups.build_global_dof(list, local.list);
    groups.fill_up_global_dof(list);
    groups.mark_global_dof(list);
    const auto sized = [&](planix_detail::OwnedMatrix& matrix) {
        matrix.clear();
        matrix->initiation(list.num_dofs(), list.non_zero_entries() - list.num_dofs());
    };
    // The steps that MUMPS solves (linear, or each Newton pass) are
    // assembled by every rank for its own triangles of each step's mesh,
    // with the mass of its conductors (outside the remeshed group, so on
    // the unknowns that every remesh keeps, as the first mesh's time term
    // is); rank 0 keeps the groups' numbering, blocks and right-hand sides.
    mag::TriangleNumbers numbering;
    const bool spread = sys->use_direct_solver && sys->sys_option != 0 &&
                        mag::DistributedPasses::applies(*sys, *mesh, list, true, true) &&
                        conductors_kept(groups, *mesh) &&
                        mag::group_numbering(groups, mesh, list, numbering);
    std::unique_ptr<mag::DistributedPasses> passes;
    const int first_n = list.num_dofs();
    // The spread road's solve on the mesh as it stands: rate 0 the static
    // level, else a step whose history is theta M x(n) / dt over the first
    // nm unknowns. The Newton passes after the linear one solve about the
    // unknowns on the groups' sources (their right-hand sides less the
    // fixed values' lift, which the kernel's residual counts).
    const auto spread_solve = [&](double rate, int nm) {
        const int n = list.num_dofs();
        const double weight = rate != 0.0 ? theta : 1.0;
        std::vector<double> rhs(static_cast<std::size_t>(n), 0.0), history(rhs);
        groups.add_rhs_blocks(rhs.data());
        planix_detail::OwnedMatrix
            own; // rank 0's matrix equation for the mass coefficients: no pattern
        own->initiation_COO(n, 0);
        fem2d_matrix_equation conductivity(sys, mesh, own.get(), &list, kMassAssemblyKind, true);
        if (passes)
            passes->respread(numbering, conductivity, sys->verbose);
        else
            passes = std::make_unique<mag::DistributedPasses>(sys, mesh, list, numbering,
                                                              conductivity, sys->verbose);
        if (rate != 0.0) {
            std::vector<double> previous(static_cast<std::size_t>(n), 0.0);
            std::copy_n(unknowns, std::min(nm, n), previous.begin());
            passes->conductivity_product(previous.data(), history.data());
            for (double& h : history)
                h *= theta * rate;
        }
        for (int i = 0; i < n; ++i)
            rhs[i] = weight * rhs[i] + history[i];
        if (!newton) {
            num_dofs = n;
            renew_unknowns(n);
            passes->solve_linear_step(weight, rate, rhs.data(), unknowns);
            groups.redirect_to_global_dof(list);
            e_oriented_solution_map();
            return;
        }
        std::vector<double> sources(static_cast<std::size_t>(n), 0.0);
        groups.add_source_blocks(list, sources.data());
        for (int i = 0; i < n; ++i)
            sources[i] = weight * sources[i] + history[i];
        group_newton_passes(&groups, list, kRemeshTolerance, [&](int k, double* dx) {
            if (k == 1)
                passes->solve_linear_step(weight, rate, rhs.data(), dx);
            else
                passes->solve_step(k, weight, rate, sources.data(), unknowns, 0, dx);
        });
    };
    if (!spread) {
        sized(a);
        a->initiation2(a->dim, a->size);
        groups.assemble_matrix_blocks(a.get(), list, 3);
    }
    // Newton: the passes map every iterate; the time term of a over the
    // kept unknowns enters every Newton system of a step.
    const auto solve = [&](Fem_Matrix* matrix, int nm) {
        if (newton && nm < 0) {
            solve_mtxeqn_nonlinear(matrix, &groups, list, kRemeshTolerance);
        } else if (newton) {
            solve_mtxeqn_nonlinear_tm(matrix, a.get(), &groups, list, nm, kRemeshTolerance);
        } else {
            solve_mtxeqn(matrix, list, kRemeshTolerance);
            groups.redirect_to_global_dof(list);
            e_oriented_solution_map();
        }
    };

    std::printf(newton ? kNewtonStart : kSolveFor, 0.0);
    if (time_progress(sys, 0.0, 5))
        return;
    if (spread)
        spread_solve(0.0, 0);
    else
        solve(a.get(), -1); // the static field of the sources at t = 0

    const int steps = sys->num_time_steps;
    const double shift = m.motion_vector[3] * time_step;
    const double dx = shift * m.motion_vector[0];
    const double dy = shift * m.motion_vector[1];
    FirstMesh first{mesh, sys, plan.region};
    double t = 0.0;
    for (int i = 1; i <= steps; ++i) {
        groups.global_dof_clear_before_remesh(list);
        mesh->try_remesh(sys, plan.region, plan.moving, dx, dy, i);
        first.moved = true;
        first.tx += dx;
        first.ty += dy;
        solution =
            planix_detail::remeshed_step_record(*records, solution, i, mesh, sys->problem_type);
        assign_boundary_references();
        groups.recover_dof_points_link_on_remesh_boundary(list);
        groups.get_grp_by_id(2)->build_dof_matrix(sys, mesh, local.list, sys->formulation, 0.0,
                                                  false);
        groups.update_rhs(i);
        groups.redirect_to_global_dof(list);
        groups.global_dof_update(list);
        groups.fill_up_global_dof_remesh(list);
        // M and x(n) are the first mesh's and the last step's: only the
        // leading unknowns, kept by every remesh, index them.
        const int nm = std::min({list.remesh_marker(), num_dofs, spread ? first_n : a->dim});
        if (spread) {
            numbering = {};
            if (!mag::group_numbering(groups, mesh, list, numbering))
                throw yException2D(kRemeshedStepType, kRemeshedStepCode, kRemeshedStepGroups, i);
        } else {
            sized(k);
            groups.assemble_matrix_blocks(k.get(), list, 1);
            sized(s);
            Fem_Matrix* step = s.get();
            generate_time_domain_matrix(k.get(), a.get(), step, nm);
        }
        t = newton ? i * time_step : t + time_step;
        std::printf(newton ? kNewtonStep : kSolveFor, t);
        if (time_progress(sys, t, (i - 1) * 95 / steps + 5)) {
            first.put_back();
            return;
        }
        if (spread)
            spread_solve(1.0 / time_step, nm);
        else
            solve(s.get(), nm);
        k.clear();
        s.clear();
    }
    e_oriented_energy_integration(); // of the last level, on its own mesh
    first.put_back();
}
