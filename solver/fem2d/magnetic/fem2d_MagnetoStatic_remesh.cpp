// The remesh driver of magnetostatic motion steps: a translating part in a
// domain that the geometry library remeshes at every step. The domain
// groups number and assemble their own blocks; after each remesh only the
// remeshed (band) group is rebuilt and renumbered. The two matrix solves
// of the driver live here; under mpirun a direct step (linear, or each
// Newton pass) is assembled by every rank for its own triangles
// (DistributedPasses). A cancel leaves the mesh as it was and frees the
// matrix.
#include "fem2d_MagnetoStatic.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainGroup.h"
#include "fem2d_DomainGroupList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_MSolver.h"
#include "yException2D.h"
#include "ySolveFailure.h"

#include "detail/local_bndcd_list.h"
#include "detail/matrix_equation_dofs.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "magnetic/detail/distributed_passes.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kStart = "Start sequential Solving process(motion) with %d steps ...";
constexpr const char* kStep = "Solving for the %d/%d moving step";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr double kRemeshTolerance = 1e-7;
constexpr int kIterations = 2000;
constexpr int kMaxPasses = 100;
constexpr double kNewtonTolerance = 1e-4;

bool step_progress(const Fem2d_Sys* sys, const char* format, int a, int b, int position)
{
    if (!sys->context || !sys->progress)
        return false;
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    sys->progress->setMessage(text);
    sys->progress->setPosition(position);
    return sys->progress->isCanceled();
}

// The direct setting holds as on the linear road.
planix::magnetic::GroupNewton newton_settings(double tolerance)
{
    return planix::magnetic::remeshed_group_newton(tolerance, kIterations, kMaxPasses,
                                                   kNewtonTolerance);
}

} // namespace

void fem2d_MagnetoStatic::vector_potential_solver_motion_remesh()
{
    fem2d_DofList list(fem2d_sys, fem2d_mesh);
    if (nonlinear_flag)
        vector_potential_solve_nl_equation_remesh(list);
    else
        vector_potential_solve_equation_remesh(list);
}

void fem2d_MagnetoStatic::vector_potential_solve_equation_remesh(fem2d_DofList& list)
{
    Fem2d_Sys* sys = fem2d_sys;
    Fem2d_Mesh* mesh = fem2d_mesh;
    if (!sys->motion_list || !sys->motion_list->head)
        return;
    fem2d_Motion& m = *sys->motion_list->head;
    const int N = m.steps_motion + 1;
    const planix::magnetic::RemeshPlan plan =
        planix::magnetic::remesh_plan(m, nonlinear_flag, "Magnetostatic solver");
    if (step_progress(sys, kStart, N, 0, 5)) {
        cancelled_ = true;
        return;
    }
    fem2d_DomainGroupList& groups = *m.domain_groups;
    groups.identify_eddy_current_group();
    mesh->prepare_remesh(sys, plan.region, plan.moving);

    solution = sys->solution_list->first;
    solution->sample = 0;
    solution->solution_vector_allocation(mesh, sys->problem_type, nullptr);
    planix_detail::OwnedMatrix matrix;
    assign_boundary_references();
    planix_detail::LocalBndcdList local;
    build_local_bndcdlist(local.list);
    groups.matrix_rhs_update_markers_identification();
    groups.initial_group_doflist_matrix(local.list, sys->formulation, -1.0, true);
    groups.build_global_dof(list, local.list);
    groups.fill_up_global_dof(list);
    groups.mark_global_dof(list);
    // A step that MUMPS solves directly (linear, or each Newton pass) is
    // assembled by every rank for its own triangles when the passes are
    // spread; rank 0 keeps the groups' numbering and right-hand sides. The
    // iterative steps run on rank 0 (their solver says so).
    const bool direct = sys->use_direct_solver && sys->sys_option != 0;
    bool spread = false;
    planix::magnetic::TriangleNumbers numbering;
    // Kept over the positions: the analysis of an unchanged pattern with it.
    std::unique_ptr<planix::magnetic::DistributedPasses> passes;
    const auto assemble = [&](int element_type) {
        numbering = {};
        spread = direct && planix::magnetic::DistributedPasses::applies(*sys, *mesh, list, true) &&
                 planix::magnetic::group_numbering(groups, mesh, list, numbering);
        if (spread)
            return;
        passes.reset();
        matrix.get()->initiation(list.num_dofs(), list.non_zero_entries() - list.num_dofs());
        groups.assemble_matrix_blocks(matrix.get(), list, element_type);
    };
    const auto solve = [&] {
        if (spread) {
            solve_spread(groups, list, numbering, passes);
        } else if (nonlinear_flag) {
            solve_mtxeqn_nonlinear(matrix.get(), &groups, list, kRemeshTolerance);
        } else {
            solve_mtxeqn(matrix.get(), list, kRemeshTolerance);
            groups.redirect_to_global_dof(list);
            vector_potential_solution_map();
        }
        matrix.clear();
    };
    assemble(sys->formulation);
    if (step_progress(sys, kStep, 0, N, 5)) {
        cancelled_ = true;
        return;
    }
    solve();

    const double dx = m.motion_vector[0] * m.motion_vector[3];
    const double dy = m.motion_vector[1] * m.motion_vector[3];
    double tx = 0.0, ty = 0.0;
    // A cancel between the steps puts the mesh back before it returns.
    const auto put_back = [&] {
        mesh->restore_mesh(plan.region, -tx, -ty, 0);
        mesh->recover_unimesh(sys, 0, 1);
    };
    for (int i = 1; i < N; ++i) {
        groups.global_dof_clear_before_remesh(list);
        try {
            mesh->try_remesh(sys, plan.region, plan.moving, dx, dy, i);
        } catch (const yException2D&) {
            put_back(); // a part that does not fit was taken back out
            release_x();
            throw;
        }
        tx += dx;
        ty += dy;
        solution = planix_detail::remeshed_step_record(*sys->solution_list, solution, i, mesh,
                                                       sys->problem_type);
        assign_boundary_references();
        groups.recover_dof_points_link_on_remesh_boundary(list);
        groups.get_grp_by_id(2)->build_dof_matrix(sys, mesh, local.list, sys->formulation, 0.0,
                                                  false);
        groups.redirect_to_global_dof(list);
        groups.global_dof_update(list);
        groups.fill_up_global_dof_remesh(list);
        assemble(1);
        std::printf("Solve for movement step: %d\n", i);
        if (step_progress(sys, kStep, i, N, 5 + i * 95 / N)) {
            cancelled_ = true;
            put_back();
            release_x();
            return;
        }
        solve();
    }
    put_back();
    release_x(); // the last step's unknowns; the records hold the solutions
}

void fem2d_MagnetoStatic::vector_potential_solve_nl_equation_remesh(fem2d_DofList& list)
{
    // The Newton solve of each step is chosen by nonlinear_flag.
    vector_potential_solve_equation_remesh(list);
}

void fem2d_MagnetoStatic::solve_spread(fem2d_DomainGroupList& groups, fem2d_DofList& list,
                                       const planix::magnetic::TriangleNumbers& numbering,
                                       std::unique_ptr<planix::magnetic::DistributedPasses>& passes)
{
    Fem2d_Sys* sys = fem2d_sys;
    const int n = list.num_dofs();
    num_dofs = n;
    std::vector<double> rhs(static_cast<std::size_t>(n), 0.0);
    groups.add_rhs_blocks(rhs.data());
    renew_x(n);
    if (passes)
        passes->respread(numbering, sys->verbose);
    else
        passes = std::make_unique<planix::magnetic::DistributedPasses>(sys, fem2d_mesh, list,
                                                                       numbering, sys->verbose);
    if (!nonlinear_flag) {
        passes->solve_linear(rhs.data(), x);
        vector_potential_solution_map();
        return;
    }
    // The passes of group_newton: the linear one from the groups' blocks,
    // then Newton passes about the mapped solution on the groups' sources.
    std::vector<double> sources(static_cast<std::size_t>(n), 0.0);
    groups.add_source_blocks(list, sources.data());
    const auto increment = [&](int k, double* dx) {
        if (k == 1)
            passes->solve_linear(rhs.data(), dx);
        else
            passes->solve_newton(k, sources.data(), x, 0, dx);
    };
    planix::magnetic::newton_passes(sys, &groups, list, x, newton_settings(kRemeshTolerance),
                                    increment, [this] { vector_potential_solution_map(); });
}

void fem2d_MagnetoStatic::solve_mtxeqn(Fem_Matrix* matrix, fem2d_DofList& list, double tolerance)
{
    num_dofs = list.num_dofs();
    renew_x(num_dofs);
    planix::magnetic::solve_remeshed_step(fem2d_sys, matrix, x, tolerance, kIterations, kSolving);
}

void fem2d_MagnetoStatic::solve_mtxeqn_nonlinear(Fem_Matrix* matrix, fem2d_DomainGroupList* groups,
                                                 fem2d_DofList& list, double tolerance)
{
    const int n = list.num_dofs();
    num_dofs = n;
    renew_x(n);
    planix::magnetic::group_newton(fem2d_sys, matrix, groups, list, x, newton_settings(tolerance),
                                   [this] { vector_potential_solution_map(); }, {});
}
