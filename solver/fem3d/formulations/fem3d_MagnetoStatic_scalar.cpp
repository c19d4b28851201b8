// The nodal reduced magnetic scalar potential of the magnetostatic
// formulation: H = grad phi + h, with h the impressed field that the edges'
// source values carry (magnets, imposed H or B, the source field of
// current-driven coils). The numbering, the nodal assembly (linear first
// pass, secant passes of saturable domains), the plain solve with its
// relaxed fixed-point iteration, the nodal map with the edges' source field
// as their solution, the domain energies and the forces.
//
// Under mpirun the plain road's passes are assembled by every rank for its
// own tetrahedra where the distributed kernels serve the problem; otherwise,
// and on the boundary-element roads, the road is assembled and solved on
// rank 0, and it says so.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ISolverProgress.h"
#include "bem_Matrix.h"
#include "bem_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Energy.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Force.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Motion.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_MpiTeam.h"
#include "fem_MumpsSequence.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "bem/detail/boundary_numbering.h"
#include "detail/output_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/local_list.h"
#include "formulations/sources/held_source_field.h"
#include "formulations/sources/source_field.h"
#include "formulations/steps/turned_part.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <optional>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kStarting = "Starting run scalar_potential_solver";
constexpr const char* kVariablesMagnetoStaticScalar = "Variable management ...";
constexpr const char* kSetupMagnetoStaticScalar = "Matrix equation setup ...";
constexpr const char* kSolving = "Solving matrix equation ...";
constexpr const char* kRankNote =
    "Note: the magnetic scalar potential is assembled and solved on rank 0 alone (%d ranks).\n";
// These two values of bem_method steer the variable management to the boundary-element branch;
// with any other value the boundary conditions get the plain Dirichlet references.
constexpr int kFemBem = 2;
constexpr int kFemBemFmm = 4;
constexpr int kCurrentSourceMagnetoStaticScalar = 1;
constexpr double kMu0MagnetoStaticScalar = 1.2566370614359e-6;
constexpr int kFixedPoint = 1;
// Compared with a ratio of squared norms, so 1e-7 stands for a relative change of about sqrt(1e-7)
// = 3.2e-4 in the potential itself.
constexpr double kToleranceMagnetoStaticScalar = 1e-7;
constexpr int kMaxIterationsMagnetoStaticScalar = 30;
constexpr int kMaxFemBemIterations = 20;
constexpr const char* kFixedPointPassCount =
    " Fixed-point solve: %d passes, %d symbolic analyses of the matrix\n";

// Sum of squares without the root, so ratios of two results are squared ratios. It gives 0 for n =
// 0, which the callers test before they divide.
double scalar_squared_norm(const double* x, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += x[i] * x[i];
    return s;
}

double scalar_squared_distance(const double* a, const double* b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

} // namespace

// True for a problem whose first motion has steps and neither a slip boundary nor remeshing, the
// case the stepping loop below handles by rotating one mesh. Missing motions or an empty list give
// false.
bool fem3d_MagnetoStatic::fembem_motion_run() const
{
    const fem3d_Motion* m = fem3d_sys && fem3d_sys->motions ? fem3d_sys->motions->head : nullptr;
    return m && m->steps > 0 && !m->slip_boundary() && !m->remesh();
}

// Solves one FEM-BEM problem per position on the same mesh, turned in place between solves.
// Problem checks run once before the loop, so their exceptions come before any rotation. A failed
// source calculation, a failed solve or a cancellation leaves the loop at that position.
void fem3d_MagnetoStatic::scalar_potential_solver_fembem_motion()
{
    check_fembem_problem();
    fem3d_Motion* motion = fem3d_sys->motions->head;
    vd::refuse_turning_the_open_boundary(fem3d_sys, fem3d_mesh, motion);
    fem3d_SolutionList* list = fem3d_sys->solution_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    // Every position starts from the edges' own sources (the coils'
    // field), before the impressed fields of the turned magnets.
    const std::vector<double> own(edges->source, edges->source + edges->count);
    const bool coils = vd::has_coil_sources(fem3d_sys);
    // The step angle is given in degrees and the rotation takes radians: 15 degrees becomes about
    // 0.2618.
    const double angle = motion->step_angle * std::numbers::pi / 180.0;
    // Constructed before the first rotation and told of each later one through turned(), so it has
    // to stay outside the loop.
    vd::TurnedPart rest(fem3d_sys, fem3d_mesh);
    sol->id = 0;
    for (int i = 0; i < motion->steps; ++i) {
        // Position 0 is solved as the mesh stands, so 4 steps make 4 solves and 3 rotations. The
        // mesh is turned before the next solution is allocated and before the coil field is
        // calculated, because both work on the new position.
        if (i > 0) {
            vd::require_rotation(motion);
            fem3d_mesh->update_mesh_rotation(motion, angle, fem3d_sys->source_list);
            rest.turned();
            list->allocate_next_solution(sol, fem3d_mesh, fem3d_sys->problem_type);
            sol->id = i;
            if (coils) {
                if (calculate_dc_source() != 0)
                    return;
            } else {
                // Without coils nothing recalculates the edge sources, so the saved ones are put
                // back. Otherwise the impressed fields added at this position would come on top of
                // those of the last one.
                std::copy(own.begin(), own.end(), edges->source);
            }
        }
        std::printf("\nmoving step: %d, nstep: %d\n\n", i, motion->steps);
        fembem_position();
        // fembem_position returns nothing; its outcome is left in status_ and cancelled_, which
        // must be read before the next rotation.
        if (status_ != 0 || cancelled_)
            return;
    }
    // The solution of the last position closes the list, so walking it ends there and the tail
    // matches.
    sol->next = nullptr;
    list->tail = sol;
}

// The secant passes after the first take every fixed value as 0 (the
// assembly's increments): held potentials other than 0 would drop out of
// the later passes.
void fem3d_MagnetoStatic::refuse_held_potentials() const
{
    // Needs the numbering to be done, since a negative dof_no[0] is what marks a point without an
    // unknown. A null solution array ends the loop at once, and held points at exactly 0 pass
    // because a fixed value of 0 loses nothing in the later passes.
    const fem3d_PointList* points = fem3d_mesh->points;
    for (const fem3d_Point* p = points->head; p && points->solution; p = p->next)
        if (p->dof_no[0] < 0 && points->solution[p->id] != 0.0)
            vd::not_available("saturable domains with held scalar potentials other than 0");
}

// Turns boundary conditions into references on points and edges, then numbers the nodal unknowns
// and counts the matrix entries. Old references and numbers are cleared first because the function
// runs again at each position of a motion. The caller adds the impressed fields to the edge
// sources afterwards, not before.
void fem3d_MagnetoStatic::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    if (bc)
        bc->remove_conductor_neumann(facets);
    edges->clear_reference();
    // The link and source information is gathered at motion step 0 and not again for later steps.
    if (motion_step == 0)
        get_link_src_info(fem3d_mesh);
    edges->reset_link();
    edges->reset_dof();
    points->clear_reference();
    points->reset_dof();
    const int method = fem3d_sys->bem_method;
    // The two branches differ in more than the extra references: the plain one hands the domains
    // to the Dirichlet assignment, the boundary-element one passes null. A boundary-element method
    // without a "bem" boundary enters neither, a case check_fembem_problem rejects beforehand.
    if (bc && method != kFemBem && method != kFemBemFmm) {
        points->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        edges->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
    } else if (bc && bc->bem.head != nullptr) {
        edges->assign_bem_reference(bc, facets);
        points->assign_neumann_reference(bc, facets);
        points->assign_bem_reference(bc, facets);
        edges->assign_neumann_reference(bc, facets);
        edges->assign_dirichlet_reference(bc, facets, nullptr);
        points->assign_dirichlet_reference(bc, facets, static_cast<fem3d_DomainList*>(nullptr));
        // Built on the first call and reused afterwards, so the positions of a motion share one
        // boundary mesh. The shared pointer owns it, and bem_mesh is the plain pointer the other
        // methods read.
        if (bem_mesh == nullptr) {
            owned_bem_mesh_ = std::make_shared<bem_Mesh>();
            bem_mesh = owned_bem_mesh_.get();
            bem_mesh->build_bem_mesh(bc->bem.head, fem3d_mesh);
        }
    }
    {
        // The numbering starts from a local list filled with the Dirichlet conditions, which lives
        // just for this block. Without boundary conditions the list stays empty and the call still
        // runs.
        vd::LocalList local;
        if (bc)
            bc->copy_dirichlet_to(local.list);
        dofs.nodal_element_dof_initiation(local.list, nullptr);
    }
    // Before the magnets' impressed fields join the edges' source values.
    vd::take_source_jump_off_held_points(*fem3d_mesh);
    dofs.build_nodal_element_dof();
    dofs.nodal_element_non_zero_entries(nullptr);
}

// Sizes and fills the matrix of one pass. The pattern comes from dofs, so any widening of dofs
// must come before this call, as the FEM-BEM road does.
void fem3d_MagnetoStatic::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs,
                                                          int iteration)
{
    std::printf(" dim=%d, size=%d\n", dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    // The size passed is the entry count less one per unknown: 4 unknowns with 10 entries give 10
    // - 4 = 6.
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    matrix->symmetric = true;
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, fem3d_sys->formulation);
    // The first pass leaves the nonlinear type unset and gives just step 1, which is also what a
    // linear problem uses. From pass 2 on nl_type matters, so the solvers set it before their
    // loops.
    if (iteration <= 1) {
        equation.set_nl_step(1);
    } else {
        equation.set_nl_type(nl_type);
        equation.set_nl_step(iteration);
    }
    equation.nodal_element_non_linear_matrix_assembly();
    equation.elm_mtx_delete();
}

// Flag 0 maps the nodal potential onto the mesh and writes no file. Any other flag goes through
// the dumping variants, which write the nodal part first and the edge part after it into the same
// file.
void fem3d_MagnetoStatic::scalar_potential_solution_map(int flag)
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    if (flag == 0) {
        map.map_nodal_solution(solution);
        return;
    }
    std::ofstream out = vd::open_output_file(fem3d_sys->dual_solution_name);
    map.map_nodal_solution_dump(out, solution);
    map.map_edge_solution_dump(out, solution);
}

void fem3d_MagnetoStatic::scalar_potential_energy_integration()
{
    fem3d_Energy energy(fem3d_sys, fem3d_mesh, 0);
    energy.log_file = log_file;
    energy.elm_mtx_allocation();
    energy.nodal_element_energy_integration(true);
    energy.elm_mtx_delete();
}

// The plain road: number the unknowns, add the impressed fields to the edge sources, then either
// one solve or relaxed fixed-point passes, and last the energies and forces. A cancellation or a
// failed solve returns before the energies, with the reason in cancelled_ or status_.
void fem3d_MagnetoStatic::scalar_potential_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress) {
        fem3d_sys->progress->setMessage(kVariablesMagnetoStaticScalar);
        fem3d_sys->progress->setMessage(kStarting);
    }
    if (stage(kVariablesMagnetoStaticScalar)) {
        cancelled_ = true;
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    h_oriented_imposed_source_update();
    // Read after the variable management, which is what sets the count; every vector below takes
    // its length from it.
    num_dofs = dofs.num_dofs;
    const int n = num_dofs;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    if (nonlinear)
        refuse_held_potentials();
    // Stays empty unless the distributed kernels serve this problem. Its presence then picks the
    // road in both lambdas below, so set-up and solve cannot disagree about who assembles.
    std::optional<vd::DistributedScalarPasses> spread;
    if (vd::distributes_magnetic_scalar_potential(*fem3d_sys, *fem3d_mesh, dofs))
        spread.emplace(fem3d_sys, fem3d_mesh, dofs);
    else if (const int ranks = fem_MpiTeam::world_size(); ranks > 1)
        std::printf(kRankNote, ranks);
    // Pass k's matrix on rank 0 (the spread passes only print its size),
    // then its solve into x.
    const auto set_up = [&](Fem_Matrix* matrix, int k) {
        if (spread)
            std::printf(" dim=%d, size=%d\n", dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
        else
            scalar_potential_equation_setup(matrix, dofs, k);
    };
    // Rank 0's passes keep MUMPS's analysis of their one pattern.
    fem_MumpsSequence kept;
    // On the spread road the matrix argument is ignored and may be empty; the pass number goes to
    // the solve instead. On rank 0 kept is shared by the passes, which works because dofs, and
    // with it the pattern, does not change between them.
    const auto solve_pass = [&](Fem_Matrix* matrix, int k, double* x) {
        return spread ? spread->solve(k, x) : vd::solve_linear(fem3d_sys, matrix, x, kept);
    };
    if (!nonlinear) {
        if (stage(kSetupMagnetoStaticScalar)) {
            cancelled_ = true;
            return;
        }
        vd::OwnedMatrix matrix;
        set_up(matrix.get(), 1);
        vd::OwnedVector unknowns(solution, n);
        if (stage(kSolving)) {
            cancelled_ = true;
            return;
        }
        if (n > 0) {
            const int solved = solve_pass(matrix.get(), 1, solution);
            if (!vd::solve_succeeded(solved, cancelled_, status_))
                return;
        }
        // The matrix is released before the post-processing, which no longer needs it.
        matrix.reset();
        // The energy integration reads the mesh, not the solution vector directly, so the nodal
        // potential is mapped and the source field added to the edges before it runs.
        scalar_potential_solution_map(0);
        edges->add_source_to_solution(false);
        scalar_potential_energy_integration();
    } else {
        std::printf("Here use fixed-point iteration for nonlinear equation.\n");
        nl_type = kFixedPoint;
        vd::OwnedVector unknowns(solution, n);
        // At least one entry is kept, so data() points at real storage even when there are no
        // unknowns.
        std::vector<double> previous(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
        std::vector<double> y(previous.size(), 0.0);
        // Starts with full updates and drops to 0.5 at most once; it never goes back up within a
        // solve.
        double relaxation = 1.0;
        // Against a previous of all zeros the first pass gives next = |y|^2 / |y|^2 = 1. With a
        // start of 2 the test below sees |(2 - 1) / 2| = 0.5, which is not under 0.5, so the first
        // pass keeps the full update.
        double error = 2.0;
        int passes = 0;
        for (int k = 1;
             error >= kToleranceMagnetoStaticScalar && k <= kMaxIterationsMagnetoStaticScalar;
             ++k) {
            passes = k;
            std::printf("fem nonlinear iteration=%d\n", k);
            // Inside a sweep the per-pass message and progress are left out, but the stage call
            // before the solve still lets the user cancel.
            if (fem3d_sys->context && !in_sweep_) {
                char text[256];
                std::snprintf(text, sizeof text, "Solving for nonlinear step %d ...", k);
                if (fem3d_sys->progress)
                    fem3d_sys->progress->setPosition((k + 1) * 100 / 30);
                if (stage(text)) {
                    cancelled_ = true;
                    return;
                }
            }
            vd::OwnedMatrix matrix;
            set_up(matrix.get(), k);
            if (stage(kSolving)) {
                cancelled_ = true;
                return;
            }
            // y is reused between passes, so the last pass's values are cleared before it is
            // handed to the solver.
            std::fill(y.begin(), y.end(), 0.0);
            if (n > 0) {
                const int solved = solve_pass(matrix.get(), k, y.data());
                if (!vd::solve_succeeded(solved, cancelled_, status_))
                    return;
            }
            matrix.reset();
            // The change is measured between the potential this pass was assembled with and the
            // raw solve y, before relaxation. Relaxing therefore does not make the error look
            // smaller than it is. A zero y gives next = 0, which ends the loop.
            const double yy = scalar_squared_norm(y.data(), n);
            const double next =
                yy > 0.0 ? scalar_squared_distance(previous.data(), y.data(), n) / yy : 0.0;
            // Halves the update once the error changes by less than half of itself between passes.
            // From 0.02 to 0.015 the ratio is 0.25 and relaxation becomes 0.5; from 0.02 to 0.005
            // it is 0.75 and the full update stays. A small growth, 0.02 to 0.025, also counts as
            // stalling. The division is sound because the loop condition keeps error at or above
            // the tolerance.
            if (relaxation == 1.0 && std::fabs((error - next) / error) < 0.5)
                relaxation = 0.5;
            // With relaxation 0.5, a previous value of 10 and a solve of 14 give 12; with 1.0 the
            // solve is taken as it is.
            for (int i = 0; i < n; ++i)
                solution[i] = (1.0 - relaxation) * previous[i] + relaxation * y[i];
            // Mapping belongs inside the loop: the next pass takes its secant permeabilities from
            // the field now on the mesh. Moved after the loop, later passes would be assembled
            // from an outdated field.
            scalar_potential_solution_map(0);
            edges->add_source_to_solution(false);
            std::copy(solution, solution + n, previous.begin());
            std::printf("nl_type: %d, fem nonlinear iteration %d, error = %e\n\n", nl_type, k,
                        next);
            error = next;
        }
        std::printf(kFixedPointPassCount, passes, spread ? spread->analyses() : kept.analyses());
        scalar_potential_energy_integration();
        if (fem3d_sys->context && !in_sweep_ && fem3d_sys->progress)
            fem3d_sys->progress->setPosition(100);
    }
    // Runs for linear and nonlinear problems alike, after the solution is on the mesh. The force
    // domains are determined before the energy derivative is taken over them.
    if (vd::any_force_domain(fem3d_mesh)) {
        fem3d_Force force(fem3d_sys, fem3d_mesh);
        force.determine_force_domain();
        force.derivative_of_energy_md(0.0, 0, 0.0, true);
        std::printf("force: %e, %e, %e\n", force.total_force[0], force.total_force[1],
                    force.total_force[2]);
    }
    std::printf("ms-end \n");
}

// Holds the preconditions of fembem_position, which reads the first source without testing for
// null. Both entry points call it once, so a motion prints the rank note a single time and not at
// each position.
void fem3d_MagnetoStatic::check_fembem_problem() const
{
    const fem3d_SourceList* sources = fem3d_sys->source_list;
    if (sources == nullptr || sources->sources.empty() || sources->sources.front() == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "Magnetostatic solver: the FEM-BEM scalar potential reads the problem's first source: "
            "the problem has none");
    if (fem3d_sys->bndcd_list == nullptr || fem3d_sys->bndcd_list->bem.head == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "Magnetostatic solver: the FEM-BEM scalar potential needs a \"bem\" boundary");
    if (const int ranks = fem_MpiTeam::world_size(); ranks > 1)
        std::printf(kRankNote, ranks);
}

void fem3d_MagnetoStatic::scalar_potential_solver_fembem()
{
    check_fembem_problem();
    fembem_position();
}

// Solves the mesh as it now stands, for a single run or for one position of a motion. The boundary
// operator is built once here and added to each pass's finite-element matrix. Expects
// check_fembem_problem to have passed.
void fem3d_MagnetoStatic::fembem_position()
{
    const fem3d_SourceList* sources = fem3d_sys->source_list;
    if (stage(kVariablesMagnetoStaticScalar)) {
        cancelled_ = true;
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    // Can be tested only now, since the variable management above is what builds the boundary
    // mesh.
    if (bem_mesh == nullptr || bem_mesh->n_facets == 0)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "Magnetostatic solver: the FEM-BEM scalar potential's \"bem\" boundary holds no facet");
    // The type of the first source alone decides: for a current source the edge values are left as
    // they are, for any other the impressed fields are added.
    if (sources->sources.front()->type() != kCurrentSourceMagnetoStaticScalar)
        h_oriented_imposed_source_update();
    if (nonlinear)
        refuse_held_potentials();
    if (stage(kSetupMagnetoStaticScalar)) {
        cancelled_ = true;
        return;
    }
    // The boundary operator does not depend on the permeabilities: one for
    // every pass.
    fem3d_DofList bem_dofs(fem3d_sys, fem3d_mesh);
    // A second numbering covers just the boundary nodes and stays separate from dofs. Its count is
    // what the operator's rows and columns are checked against.
    bem_dofs.set_bem_nodal_dof(bem_mesh, false);
    bem_Matrix coupling;
    {
        // This object is never read; its lifetime is the point. The block ends it as soon as the
        // operator is built, before the boundary mesh is used for the resize and the assembly.
        const vd::BoundaryNumbering numbering(bem_mesh);
        coupling.build_coupling_matrix(fem3d_sys, bem_mesh, fem3d_mesh, true);
    }
    if (coupling.rows != bem_dofs.num_dofs || coupling.columns != bem_dofs.num_dofs)
        throw yException3D(
            vd::kModelRecordType, vd::kModelRecordCode,
            "Magnetostatic FEM-BEM coupling: an operator of %d x %d on %d boundary unknowns",
            coupling.rows, coupling.columns, bem_dofs.num_dofs);
    // The finite-element matrix carries permeabilities, so the boundary block is given the factor
    // of the air outside before the two are added.
    coupling.scale(kMu0MagnetoStaticScalar);
    // Widens the pattern by the boundary block. It must come before num_dofs is read and before
    // any matrix is set up, as both take their sizes from dofs.
    dofs.nodal_resize_for_bemcoupling(bem_mesh);
    // The finite-element matrix of a pass and the coupled one, both on the
    // pattern widened by the boundary block.
    const auto coupled_matrix = [&](vd::OwnedMatrix& global, int iteration) {
        // The finite-element matrix lives only inside the lambda, so it is gone before the solve;
        // for a moment both matrices are in memory. The coupling operator is passed by address and
        // reused by the next pass.
        vd::OwnedMatrix fem;
        scalar_potential_equation_setup(fem.get(), dofs, iteration);
        global.get()->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
        global.get()->symmetric = true;
        fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, global.get(), dofs, 0);
        equation.nodal_assembly_fem_bem(&coupling, fem.get(), bem_mesh);
        equation.elm_mtx_delete();
    };
    num_dofs = dofs.num_dofs;
    const int n = num_dofs;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    if (!nonlinear) {
        vd::OwnedMatrix global;
        coupled_matrix(global, 1);
        vd::OwnedVector unknowns(solution, n);
        if (stage(kSolving)) {
            cancelled_ = true;
            return;
        }
        std::printf("Time cost before fembem ssorcg...\n");
        fem3d_sys->end_time();
        const int solved = vd::solve_linear(fem3d_sys, global.get(), solution);
        if (!vd::solve_succeeded(solved, cancelled_, status_))
            return;
        std::printf("Time cost after  fembem ssorcg...\n");
        fem3d_sys->end_time();
        global.reset();
        // Flag 1 writes the edges too, so the source field is put into their solution before the
        // map, not after it as on the plain road.
        edges->add_source_to_solution(false);
        scalar_potential_solution_map(1);
        return;
    }
    // Relaxed fixed-point passes: each pass solves for the whole potential
    // with the secant permeabilities of the last one (the boundary block's
    // product of the interface potentials is not taken off the right-hand
    // side: that belongs to increments, and here it would leave K x + 2 R x
    // = f at the fixed point).
    nl_type = kFixedPoint;
    vd::OwnedVector unknowns(solution, n);
    std::vector<double> previous(static_cast<std::size_t>(n > 0 ? n : 1), 0.0);
    std::vector<double> y(previous.size(), 0.0);
    double relaxation = 1.0;
    // With a start of 1 the first pass, whose next is also 1, gives |(1 - 1) / 1| = 0 and switches
    // relaxation to 0.5 at once. The first update is thus 0.5 y, unlike on the plain road, where
    // the start is 2.
    double error = 1.0;
    // Declared outside the loop because the warning needs it. The increment runs once more after
    // the last pass, so 20 passes leave k = 21 and k - 1 is the count.
    int k = 1;
    for (; error >= kToleranceMagnetoStaticScalar && k <= kMaxFemBemIterations; ++k) {
        std::printf("\nfem_bem nonlinear iteration=%d\n", k);
        vd::OwnedMatrix global;
        coupled_matrix(global, k);
        if (stage(kSolving)) {
            cancelled_ = true;
            return;
        }
        std::fill(y.begin(), y.end(), 0.0);
        if (n > 0) {
            const int solved = vd::solve_linear(fem3d_sys, global.get(), y.data());
            if (!vd::solve_succeeded(solved, cancelled_, status_))
                return;
        }
        global.reset();
        const double yy = scalar_squared_norm(y.data(), n);
        const double next =
            yy > 0.0 ? scalar_squared_distance(previous.data(), y.data(), n) / yy : 0.0;
        if (relaxation == 1.0 && std::fabs((error - next) / error) < 0.5)
            relaxation = 0.5;
        std::printf("coef: %f\n", relaxation);
        std::printf("nonlinear iteration %d, error = %e\n", k, next);
        for (int i = 0; i < n; ++i)
            solution[i] = (1.0 - relaxation) * previous[i] + relaxation * y[i];
        // Done in each pass, since the next coupled matrix takes its permeabilities from the mesh;
        // the output file is written in each pass as well.
        edges->add_source_to_solution(false);
        scalar_potential_solution_map(1);
        std::copy(solution, solution + n, previous.begin());
        error = next;
    }
    // Running out of passes is not a failure here: status_ stays untouched and the last relaxed
    // potential remains on the mesh.
    if (error >= kToleranceMagnetoStaticScalar)
        std::printf("Warning: the nonlinear FEM-BEM scalar potential stopped after %d passes at "
                    "the error %e "
                    "(tolerance %e).\n",
                    k - 1, error, kToleranceMagnetoStaticScalar);
}
