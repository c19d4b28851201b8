// Entry of the magnetodynamic transient formulation, the choice of the
// e-oriented road and the frame its steps share: the numbering, the static
// level 0 and the chain of one solution record per time level. In a run of
// several processes the entry runs on rank 0 and the other ranks serve its
// MUMPS solves.
#include "fem2d_MagnetoDynamicTransient.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_RotatingMachinary.h"
#include "fem2d_Solution.h"
#include "fem2d_SolutionList.h"
#include "fem2d_TriangleList.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException2D.h"

#include "detail/formulation_support.h"
#include "detail/owned_matrix.h"
#include "detail/record_chain.h"
#include "detail/unsupported_input.h"
#include "formulations/detail/formulation_steps.h"
#include "magnetic/detail/transient_steps.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

namespace mag = planix::magnetic;

constexpr int kTransientType = 4;
constexpr int kIncompatibleType = 4;
constexpr int kIncompatibleCode = 4;
constexpr const char* kIncompatible =
    "Magneto Dynamic Transient solver: problem definition incompatible";
constexpr const char* kDualMortarLinear = "the dual mortar steps are linear";
constexpr const char* kHOrientedLinear = "the h-oriented steps are linear";
constexpr const char* kVelocityTermLinear =
    "the velocity term of a moving conductor enters the linear steps only";
constexpr int kUnavailableTypeMagnetoDynamicTransient = 11;
constexpr int kUnavailableCodeMagnetoDynamicTransient = 0;
constexpr const char* kUnavailable =
    "Magneto Dynamic Transient solver: %s not available in this build";
constexpr int kEmptyMeshType = 1;
constexpr int kEmptyMeshCode = 1;
constexpr const char* kEmptyMesh =
    "Magneto Dynamic Transient solver: the mesh has no domains or triangles";
constexpr int kMissingInputType = 10;
constexpr int kMissingInputCode = 4;
constexpr const char* kNoSolutionRecord =
    "Magneto Dynamic Transient solver: the system has no solution record";
constexpr const char* kNoBoundaryList =
    "Magneto Dynamic Transient solver: the h-oriented road needs a boundary list";
constexpr int kEdgeHType = 2;
constexpr int kEdgeHCode = 1053005;
constexpr const char* kEdgeH = "The h formulation solver with edge element is not implemented!";

[[noreturn]] void not_available(const char* what)
{
    throw yException2D(kUnavailableTypeMagnetoDynamicTransient,
                       kUnavailableCodeMagnetoDynamicTransient, kUnavailable, what);
}

// True when a domain whose conductor carries eddy currents is driven by a
// total current (kind 1) without the conductor unknown the reader makes for
// it (a stage of a coupled problem has none).
bool lumped_current_without_conductor(const Fem2d_Mesh& mesh)
{
    constexpr int kCurrent = 1;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        if (d->is_eddycurrent() && !d->circuit_)
            for (const fem_Source* s : d->sources)
                if (s && s->type() == kCurrent)
                    return true;
    return false;
}

// The conductor unknowns enter the e-oriented steps of a planar model
// (linear or Newton), on a fixed mesh or with a moving band: every other
// road refuses a current-driven conductor.
void refuse_conductors_outside_fixed_steps(const Fem2d_Sys* sys, bool remesh)
{
    if (!mag::has_driven_conductors(sys))
        return;
    const char* steps = nullptr;
    if (sys->bndcd_list && sys->bndcd_list->num_mortar != 0)
        steps = "the steps on a mortar interface";
    else if (sys->inplane_e || sys->formulation != 0)
        steps = "the h-oriented steps";
    else if (remesh)
        steps = "the remeshed motion steps";
    else if (sys->lorentz_motion)
        steps = "the steps with a velocity term";
    else if (sys->axisymmetric)
        steps = "an axisymmetric model";
    if (steps)
        mag::refuse_driven_conductors(sys, steps);
}

// A driven conductor without conductivity has no row to carry its current.
void require_conducting_conductors(const Fem2d_Sys* sys, const Fem2d_Mesh& mesh)
{
    if (!mag::has_driven_conductors(sys))
        return;
    for (const fem2d_Domain* d = mesh.domains->head; d; d = d->next)
        if (d->circuit_ && !(d->material && d->material->get_material(short{1}) > 0.0))
            throw yException2D(
                planix_detail::kUnsupportedInputType, planix_detail::kUnsupportedInputCode,
                "Magneto Dynamic Transient solver: the current of domain %d flows in a material "
                "without conductivity",
                d->id);
}

// A nonlinear material in steps that cannot take one (why: the reason).
[[noreturn]] void refuse_nonlinear(const Fem2d_Mesh* mesh, const char* why)
{
    const fem2d_Domain* d = mesh->domains->head;
    while (d && !d->is_nonlinear())
        d = d->next;
    const char* material =
        d && d->material && d->material->get_name() ? d->material->get_name() : "";
    throw yException2D(
        planix_detail::kUnsupportedInputType, planix_detail::kUnsupportedInputCode,
        "Magneto Dynamic Transient solver: %s; domain %d has the nonlinear material \"%s\"", why,
        d ? d->id : -1, material);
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

// A machine on a mortar interface: the rotating-machine solvers, the
// primal transient with the Newton iteration when a material is nonlinear;
// the dual transient is linear and refuses a nonlinear material.
int run_mortar_machine(Fem2d_Sys* sys, Fem2d_Mesh* mesh, bool nonlinear)
{
    fem2d_RotatingMachinary machine;
    machine.sys = sys;
    machine.mesh = mesh;
    if (!sys->inplane_e) {
        machine.set_non_linear(nonlinear);
        machine.e_oriented_solver_mortar_test(0);
        return 0;
    }
    // The dual steps are linear: a saturating part would be stepped with
    // its initial permeability.
    if (nonlinear)
        refuse_nonlinear(mesh, kDualMortarLinear);
    sys->formulation = 1;
    machine.fem2d_rotatingMachine_magneto_dynamic(sys, mesh, 0);
    return 0;
}

} // namespace

void fem2d_MagnetoDynamicTransient::clear_data()
{
    delete[] unknowns;
    unknowns = nullptr;
    release_reduced_record();
}

void fem2d_MagnetoDynamicTransient::renew_unknowns(int n)
{
    delete[] unknowns;
    unknowns = new double[n > 0 ? n : 1]();
}

int fem2d_MagnetoDynamicTransient::fem2d_transient_magneto_dynamic(Fem2d_Sys* sys, Fem2d_Mesh* m)
{
    system = sys;
    mesh = m;
    log_file = sys->log_file;
    if (sys->problem_type != kTransientType) {
        std::printf("Magneto Dynamic Transient solver: problem definition incompatible\n");
        std::printf("fem2d_sys->problem_type = %d\n", sys->problem_type);
        throw yException2D(kIncompatibleType, kIncompatibleCode, kIncompatible);
    }
    // The roads below switch the storage, problem type and formulation for
    // their steps; the caller gets its system back as it gave it.
    const mag::SystemSettings settings(sys);
    planix_detail::refuse_circuits_section(*sys, "Magneto Dynamic Transient solver", "qmst");
    if (!mesh || !mesh->domains || !mesh->triangles)
        throw yException2D(kEmptyMeshType, kEmptyMeshCode, "%s", kEmptyMesh);
    time_step = sys->time_step;
    std::printf(" Time step: %e\n", time_step);
    frequency = sys->frequency;
    if (frequency > 0.0)
        planix_detail::report_penetration_depths(mesh, frequency);
    std::printf("\n Inititation for MagnetoDynamicTransient, fem2d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem2d_sys->forumlation=%d\n", sys->formulation);
    nonlinear = false;
    for (const fem2d_Domain* d = mesh->domains->head; d; d = d->next)
        if (d->is_nonlinear())
            nonlinear = true;
    const bool remesh = any_remesh(sys);
    // The remeshed steps are the e-oriented ones without a velocity term
    // or a mortar interface.
    if (remesh && (sys->inplane_e || sys->formulation == 1 || sys->lorentz_motion ||
                   (sys->bndcd_list && sys->bndcd_list->num_mortar != 0)))
        not_available("the remeshed motion steps of this problem are");
    if (lumped_current_without_conductor(*mesh))
        not_available("the total current of a Current or coil source on an eddy-current domain is");
    refuse_conductors_outside_fixed_steps(sys, remesh);
    require_conducting_conductors(sys, *mesh);
    fem2d_SolutionList* list = sys->solution_list;
    if (!list || !list->first)
        throw yException2D(kMissingInputType, kMissingInputCode, "%s", kNoSolutionRecord);
    // The remeshed steps allocate the first record once the remesh is set up.
    if (!remesh) {
        list->allocate_labels(std::vector<fem_Param*>(sys->parameters));
        solution = list->first;
        planix_detail::release_records_after(solution);
        solution->sample = 0;
        solution->solution_vector_allocation(mesh, sys->problem_type, conductor_circuits());
    }
    if (sys->inplane_e)
        sys->formulation = 1;
    if (sys->bndcd_list && sys->bndcd_list->num_mortar != 0) {
        if (!sys->inplane_e || !sys->launcher)
            return run_mortar_machine(sys, mesh, nonlinear);
        // A launcher: its projectile slides on the interface.
        if (nonlinear)
            refuse_nonlinear(mesh, kHOrientedLinear);
        mesh->triangles->triangle_domain_identification(mesh->domains, kTransientType);
        const fem2d_Motion* first = sys->motion_list ? sys->motion_list->head : nullptr;
        if (first && first->is_fixed_step)
            h_oriented_solver_lagrange_test();
        else
            h_oriented_solver_lagrange_fixed_timestep();
        return 0;
    }

    if (sys->formulation == 0 || sys->formulation == 2)
        e_oriented_solver(remesh);
    if (sys->formulation != 1 && sys->formulation != 2)
        return 0;
    if (!sys->inplane_e) {
        std::printf("Error: the h formulation solver with edge element is not implemented!");
        throw yException2D(kEdgeHType, kEdgeHCode, "%s", kEdgeH);
    }
    // The h-oriented steps are linear: a saturating core would be stepped
    // with its initial permeability.
    if (nonlinear)
        refuse_nonlinear(mesh, kHOrientedLinear);
    if (!sys->bndcd_list)
        throw yException2D(kMissingInputType, kMissingInputCode, "%s", kNoBoundaryList);
    has_current_source = planix::formulations::has_current_sources(sys);
    has_time_dirichlet = false;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        if (d->is_expression())
            has_time_dirichlet = true;
    // The steady in-plane current of the sources: its edge values are the
    // distribution the steps scale in time.
    if (has_current_source)
        planix::formulations::steady_source_solve(sys, mesh, solution);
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
        sys->sys_option = 0; // the velocity term is unsymmetric: coordinate storage
        h_oriented_solver_lorenz_test();
    } else {
        h_oriented_solver();
    }
    return 0;
}

void fem2d_MagnetoDynamicTransient::e_oriented_solver(bool remesh)
{
    Fem2d_Sys* sys = system;
    if (sys->lorentz_motion) {
        // The Newton steps assemble the magnetic and conductivity terms alone.
        if (nonlinear)
            refuse_nonlinear(mesh, kVelocityTermLinear);
        sys->sys_option = 0; // the velocity term is unsymmetric: coordinate storage
    }
    struct Release {
        fem2d_MagnetoDynamicTransient& f;
        ~Release() { f.clear_data(); }
    } release{*this};
    fem2d_DofList dofs(sys, mesh);
    std::printf("newton_raphson=%d\n", nonlinear ? 1 : 0);
    if (nonlinear && remesh)
        e_oriented_solve_nl_transient_equation_remesh(dofs);
    else if (nonlinear)
        e_oriented_solve_nl_transient_equation(dofs);
    else if (remesh)
        e_oriented_solve_transient_equation_remesh(dofs);
    else
        e_oriented_solve_transient_equation_test(dofs);
    clear_data();
    // of the level the mesh reads: the last one (the remeshed steps
    // integrate it on the last step's mesh, before the first is back)
    if (!remesh)
        e_oriented_energy_integration();
}

void fem2d_MagnetoDynamicTransient::number_unknowns(fem2d_DofList& list)
{
    planix_detail::edge_potential_dofs(system, mesh, list);
    num_dofs = list.num_dofs();
    num_entries =
        system->sys_option != 0 ? list.non_zero_entries() - num_dofs : list.non_zero_entries();
    clear_data();
    renew_unknowns(num_dofs);
}

void fem2d_MagnetoDynamicTransient::append_level(bool share_sources)
{
    if (share_sources) {
        solution = planix_detail::append_time_level(solution, mesh, system->problem_type,
                                                    conductor_circuits());
        return;
    }
    auto* next = new fem2d_Solution();
    next->linked = solution;
    solution->next = next;
    solution = next;
    solution->solution_vector_allocation(mesh, system->problem_type, nullptr);
}

void fem2d_MagnetoDynamicTransient::end_levels()
{
    solution->next = nullptr;
    planix_detail::end_chain_at(*system->solution_list, solution);
}

void fem2d_MagnetoDynamicTransient::first_step(Fem_Matrix* a)
{
    const int n = num_dofs;
    std::printf("need to solve a magnetostatic field if matrix0->rhs !=0.\n");
    // A NaN counts as a source: the solve then reports it.
    if (std::all_of(a->rhs, a->rhs + n, [](double v) { return v == 0.0; }))
        return;
    planix_detail::OwnedMatrix k;
    e_oriented_solve_first_step_equation(a, k.get());
}

fem2d_CircuitList* fem2d_MagnetoDynamicTransient::conductor_circuits() const
{
    return mag::has_driven_conductors(system) ? system->circuit_list : nullptr;
}

// The static level: a driven conductor carries its current at t = 0 as
// direct current, with w = 0.
void fem2d_MagnetoDynamicTransient::e_oriented_solve_first_step_equation(Fem_Matrix* a,
                                                                         Fem_Matrix* work)
{
    const int n = a->dim;
    planix::magnetic::size_like(a, work);
    std::copy_n(a->terms, a->size, work->terms);
    if (a->diagonal && work->diagonal)
        std::copy_n(a->diagonal, n, work->diagonal);
    std::copy_n(a->rhs, n, work->rhs);
    mag::conductors_at_rest(system, a, work);
    planix::formulations::stage_message(system, "Solving matrix equation ...");
    planix::formulations::solve_real(system, work, unknowns, 0);
}
