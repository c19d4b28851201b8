// The electrostatic driver and its scalar-potential solve: conductors
// joined into one Dirichlet entry each, point references, the nodal
// numbering (floating conductors one unknown each), P1 assembly, the
// linear solve and the nodal map. A failed solve maps nothing and the
// driver returns kStatusSolveFailed; a host cancel at a stage (or inside
// an iterative solve) ends the run: no later step runs on half-built data.
#include "fem3d_ElectroStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "bem_ElectroStatic.h"
#include "bem_Mesh.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_IterativeSettings.h"
#include "fem_SolverOutput.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/run_status.h"
#include "detail/solution_file.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/nodal_energy.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace vd = voluna::detail;

// Drives an electrostatic run from one entry, which joins the Dirichlet entries of each conductor
// and then chooses boundary elements, port extraction or the finite-element solves. The scalar
// solve sets references, numbers the unknowns, assembles, solves and maps the result onto the
// mesh. A mesh may arrive without edges; they are then built after the solve, or left to a
// function stored in the system. The steps share cancelled_ and status_, which each call of the
// finite-element road resets. The sweep calls the same entry once per sample, with in_sweep_ set
// and the record already chosen.
constexpr const char* kIncompatible = "Electrostatic solver: problem definition incompatible";
constexpr const char* kStartingElectroStatic = "Starting run scalar_potential_solver";
constexpr const char* kVariables = "Variable management ...";
constexpr const char* kSetupElectroStatic = "Matrix equation setup ...";
constexpr const char* kSolvingElectroStatic = "Solving matrix equation ...";
constexpr int kPrintEveryElectroStatic = 100;

// A numbering's local boundary list, freed (entries, then the list) by
// release or when the owner goes.
struct LocalList {
    fem3d_BndcdList* list = nullptr;
    LocalList() = default;
    // Copying is barred because two owners would free the same list.
    LocalList(const LocalList&) = delete;
    LocalList& operator=(const LocalList&) = delete;
    ~LocalList() { release(); }
    void release()
    {
        // Makes a second call harmless, so the destructor may follow an explicit release.
        if (list == nullptr)
            return;
        list->delete_bndcd_list();
        delete list;
        list = nullptr;
    }
};

// Removes and frees the entries after `keep` whose conductor group equals
// keep's (groups of 0 or less are never joined); panels that pointed at a
// removed entry point at the kept one, so no panel keeps a freed entry.
void remove_later_of_group(fem3d_BndcdList* list, fem3d_PanelList* panels, fem3d_Dirichlet* keep)
{
    if (keep->conductor_group <= 0)
        return;
    // `before` trails the entry under test and moves only past entries that stay, so neighbouring
    // duplicates all go. With groups 2, 3, 2, 2 and the first kept, the 3 becomes `before`, both
    // later 2s are unlinked and the tail ends on the 3.
    fem3d_Dirichlet* before = keep;
    while (fem3d_Dirichlet* d = before->next) {
        if (d->conductor_group != keep->conductor_group) {
            before = d;
            continue;
        }
        before->next = d->next;
        if (list->dirichlet.tail == d)
            list->dirichlet.tail = before;
        --list->dirichlet.count;
        // Panels are redirected while the entry still exists; after the delete they would hold a
        // dangling pointer.
        for (fem3d_Panel* p = panels ? panels->head : nullptr; p != nullptr; p = p->next)
            if (p->dirichlet == d)
                p->dirichlet = keep;
        delete d;
    }
}

// The first conductor domain with either of the panel's side ids.
fem3d_Domain* conductor_beside(const fem3d_Panel* panel, fem3d_DomainList* domains)
{
    // The order of the domain list decides, not the order of the sides: with sides 4 and 7, both
    // conductors, and domain 7 listed first, 7 is returned. A panel with no conductor beside it
    // gives null.
    for (fem3d_Domain* d = domains ? domains->head : nullptr; d != nullptr; d = d->next)
        if ((d->id == panel->side_index[0] || d->id == panel->side_index[1]) && d->is_conductor())
            return d;
    return nullptr;
}

// The primal solution file name with its suffix.
std::string primal_name(const Fem3d_Sys* sys, const std::string& suffix)
{
    return std::string(sys->primal_solution_name) + suffix;
}

const char* sensitivity_suffix(int kind)
{
    // Kind numbers and suffix numbers part after 1: kind 3 gives _senstv_2 and kind 4 gives
    // _senstv_3.
    switch (kind) {
    case 0:
        return "_senstv_0";
    case 1:
        return "_senstv_1";
    case 3:
        return "_senstv_2";
    case 4:
        return "_senstv_3";
    default:
        return "";
    }
}

// Whether the solve uses no edge of the mesh: the primal finite-element
// solve of first-order nodal domains (no boundary elements, ports or edge
// and facet unknowns).
bool runs_without_edges(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh)
{
    if (sys.bem_method != 0 || sys.formulation != 0 || sys.port_extraction != 0 ||
        sys.problem_type != 0 || sys.edge_order != 1)
        return false;
    // One domain with mid-edge or facet unknowns is enough to need the edges. Without a domain
    // list the settings above decide alone.
    for (const fem3d_Domain* d = mesh.domains ? mesh.domains->head : nullptr; d != nullptr;
         d = d->next)
        if (d->n_mid_edge_dof != 0 || d->n_facet_dof != 0)
            return false;
    return true;
}

} // namespace

// Being const, this only reports; each caller has to set cancelled_ itself before it returns.
bool fem3d_ElectroStatic::stage(const char* text) const
{
    return voluna::detail::report_stage(fem3d_sys, text);
}

int fem3d_ElectroStatic::fem3d_electrostatic(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // A mesh read without its edge list and with only its referenced
    // facets keeps them so until after the solve only on the road that uses
    // neither.
    if (!runs_without_edges(*sys, *mesh)) {
        mesh->require_facets();
        mesh->require_edges();
    }
    // The pure boundary-element run works in its own class and returns before this object's
    // members are set, so they say nothing about that run.
    if (sys->bem_method == 1) {
        bem_ElectroStatic boundary_elements;
        boundary_elements.bem_electrostatic(sys, mesh);
        return 0;
    }
    if (sys->bem_method == 2 && sys->formulation != 0)
        vd::not_available("the electrostatic FEM-BEM coupling of the dual formulation");
    // Must come before the joining below, which reads each domain's group number from aux_int_a.
    if (mesh->domains)
        mesh->domains->conductor_group_identification(mesh);
    unite_dirichelet_on_conductor_surface(mesh->panels, mesh->domains, sys->bndcd_list,
                                          static_cast<fem_CircuitList*>(sys->port_list));

    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    // Reset on every call, so the outcome of one sweep sample does not carry over into the next.
    status_ = 0;
    cancelled_ = false;
    if (sys->problem_type != 0) {
        std::printf(" %s\n", kIncompatible);
        if (sys->logger)
            sys->logger->log("Electrostatic solver: problem definition incompatible.");
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode, "%s.",
                           kIncompatible);
    }
    // Extraction starts after the joining, when the ports already hold their conductor groups in
    // did_0.
    if (sys->port_extraction != 0)
        return fem3d_CircuitExtraction::extract_for(sys, mesh);
    // Formulation 0 runs the scalar solve, 1 the vector solve and 2 both in that order; other
    // numbers are refused before a record is touched.
    if (sys->formulation < 0 || sys->formulation > 2)
        vd::not_available("the electrostatic formulation of this number");
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(voluna::detail::kInputErrorType, voluna::detail::kMissingInputCode,
                           "Electrostatic solver: the system has no solution record");
    // A sweep sample solves into the record its loop made current.
    if (!in_sweep_) {
        fem3d_solution = sys->solution_list->head;
        fem3d_solution->solution_vector_allocation(mesh, 0);
    }
    if (sys->formulation == 0 || sys->formulation == 2)
        scalar_potential_solver();
    // With formulation 2 a cancelled or failed primal solve also keeps the dual from starting.
    if (cancelled_ || status_ != 0)
        return status_;
    if (sys->formulation == 1 || sys->formulation == 2) {
        // The dual always runs the iterative solver; the flag stays cleared.
        fem_switch_to_iterative(*sys);
        vector_potential_solver();
    }
    return status_;
}

int fem3d_ElectroStatic::unite_dirichelet_on_conductor_surface(fem3d_PanelList* panels,
                                                               fem3d_DomainList* domains,
                                                               fem3d_BndcdList* boundaries,
                                                               fem_CircuitList* ports)
{
    if (boundaries == nullptr)
        return 0;
    // First pass: entries take the domain id and group of the conductor beside their panel. An
    // entry shared by several panels ends with the values of the last one that has a conductor;
    // one without a conductor keeps its group.
    for (fem3d_Panel* p = panels ? panels->head : nullptr; p != nullptr; p = p->next)
        if (p->dirichlet != nullptr)
            if (const fem3d_Domain* d = conductor_beside(p, domains)) {
                p->dirichlet->domain_id = d->id;
                p->dirichlet->conductor_group = d->aux_int_a;
            }
    // The argument is read as the first port of a chain, not as a list object with a head, so
    // callers have to pass the first port itself.
    auto* port = static_cast<fem_Circuit_Port*>(static_cast<void*>(ports));
    for (; port != nullptr; port = port->next) {
        if (port->count_0 < 1 || port->pid_0 == nullptr)
            continue;
        // Ports find their entry by panel id, which works only before the joining. If panels 3 and
        // 8 share group 2, the entry of panel 8 is about to be deleted; a port on panel 8 has to
        // copy the 2 now.
        for (const fem3d_Dirichlet* d = boundaries->dirichlet.head; d != nullptr; d = d->next)
            if (d->panel_id == port->pid_0[0]) {
                port->did_0 = d->conductor_group;
                break;
            }
    }
    // The entry kept is never the one deleted, so d->next stays valid. The first entry of a group
    // survives with its own value, and the values of the later ones are dropped.
    for (fem3d_Dirichlet* d = boundaries->dirichlet.head; d != nullptr; d = d->next)
        remove_later_of_group(boundaries, panels, d);
    return 0;
}

void fem3d_ElectroStatic::assign_fem_bem_references()
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    if (bc == nullptr || bc->dirichlet.head == nullptr)
        return;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    // owned_bem_mesh_ holds the mesh and bem_mesh is a bare view of it. Both have to change
    // together, or the view could point at a freed mesh.
    owned_bem_mesh_ = std::make_shared<bem_Mesh>();
    bem_mesh = owned_bem_mesh_.get();
    points->clear_reference();
    edges->clear_reference();
    edges->assign_bem_reference(bc, facets);
    points->assign_neumann_reference(bc, facets);
    points->assign_bem_reference(bc, facets);
    edges->assign_neumann_reference(bc, facets);
    edges->assign_dirichlet_reference(bc, facets, nullptr);
    points->assign_dirichlet_reference(bc, facets, static_cast<fem3d_DomainList*>(nullptr));
    edges->assign_floatingp_reference(bc, facets);
    points->assign_floatingp_reference(bc, facets);
    // Built last, once points and edges carry their references, from the boundary-element entries
    // of the condition list.
    bem_mesh->build_bem_mesh(bc->bem.head, fem3d_mesh);
}

void fem3d_ElectroStatic::assign_boundary_references()
{
    fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    fem3d_PointList* points = fem3d_mesh->points;
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    fem3d_FacetList* facets = fem3d_mesh->facets;
    // Cleared before the null test below, so a run without conditions does not inherit references
    // from an earlier one.
    points->clear_reference();
    if (edges)
        edges->clear_reference();
    if (bc == nullptr)
        return;
    points->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
    points->assign_master_slave_reference(bc, facets, nullptr);
    points->assign_floatingp_reference(bc, facets);
    // On the road without edges this is skipped, and build_deferred_edges later gives the edges
    // these same references.
    if (edges) {
        edges->assign_dirichlet_reference(bc, facets, fem3d_mesh->domains);
        edges->assign_floatingp_reference(bc, facets);
    }
}

void fem3d_ElectroStatic::build_deferred_edges(fem3d_DofList& dofs)
{
    // Makes repeated calls harmless: once the edges exist, or their building is stored in the
    // system, later calls do nothing.
    if (fem3d_mesh->edges != nullptr || fem3d_sys->edge_completion) // built, or kept for later
        return;
    fem3d_EdgeList* edges = fem3d_mesh->require_edges();
    if (edges == nullptr)
        return;
    // What the set-up would have given the edges: solution arrays, references and marks.
    fem3d_solution->edge_vector_allocation(fem3d_mesh);
    edges->clear_reference();
    if (fem3d_BndcdList* bc = fem3d_sys->bndcd_list) {
        edges->assign_dirichlet_reference(bc, fem3d_mesh->facets, fem3d_mesh->domains);
        edges->assign_floatingp_reference(bc, fem3d_mesh->facets);
    }
    LocalList local;
    // The numbering has already released its own local list, so the marks need a fresh one with
    // the same content.
    build_local_bndcdlist(local.list);
    dofs.nodal_element_edge_marks(local.list, nullptr);
    local.release();
}

void fem3d_ElectroStatic::keep_edge_completion()
{
    // The marks read only the mesh and the system, so a fresh list serves.
    fem3d_ElectroStatic later;
    // Only these three pointers are copied, so the stored function does not depend on this solver
    // object. The system, the mesh and the record must still be alive when it runs.
    later.fem3d_sys = fem3d_sys;
    later.fem3d_mesh = fem3d_mesh;
    later.fem3d_solution = fem3d_solution;
    // build_deferred_edges returns at once while edge_completion is set, so whoever calls this
    // function has to take it out of the system first. It is mutable because it changes its own
    // copy of the solver.
    fem3d_sys->edge_completion = [later]() mutable {
        fem3d_DofList none(later.fem3d_sys, later.fem3d_mesh);
        later.build_deferred_edges(none);
    };
}

void fem3d_ElectroStatic::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    // Voltage sources turn into Dirichlet entries first, so that both the references and the local
    // list copied below include them.
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->add_VI_soucre_to_dirichlet(fem3d_sys->source_list);
    if (fem3d_sys->bem_method == 2)
        assign_fem_bem_references();
    else
        assign_boundary_references();
    LocalList local;
    build_local_bndcdlist(local.list);
    dofs.nodal_element_dof_initiation(local.list, nullptr);
    local.release();
    dofs.build_nodal_element_dof();
    // A solve every rank assembles needs no pattern on rank 0.
    if (!vd::distributes_scalar_potential(*fem3d_sys, *fem3d_mesh, dofs))
        dofs.nodal_element_non_zero_entries(nullptr);
    fem_phase_done("numbering");
}

void fem3d_ElectroStatic::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    // The diagonal is stored apart from the other terms, hence the subtraction. It needs the count
    // of non-zero entries, which the numbering takes only for solves that are not distributed.
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, fem3d_sys->formulation);
    equation.nodal_element_matrix_assembly(-1.0, true, nullptr);
    equation.elm_mtx_delete();
}

void fem3d_ElectroStatic::scalar_potential_solve_equation(fem3d_DofList& dofs)
{
    // A cancel here may leave the edges unbuilt; scalar_potential_solver builds them after this
    // method returns.
    if (stage(kSetupElectroStatic)) {
        cancelled_ = true;
        return;
    }
    num_dofs = dofs.num_dofs;
    // Every point prescribed: the marking has already written the values.
    if (num_dofs == 0) {
        build_deferred_edges(dofs);
        return;
    }
    // Has to give the same answer as in the numbering step, since a distributed run has no
    // non-zero count to set a matrix up with.
    const bool spread = vd::distributes_scalar_potential(*fem3d_sys, *fem3d_mesh, dofs);
    vd::OwnedMatrix matrix;
    if (spread) {
        // The prescribed values still have to reach the mesh, although the set-up step that
        // normally writes them is skipped.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    } else {
        scalar_potential_equation_setup(matrix.get(), dofs);
        // Allowed only after the assembly and only on this road, as the distributed solve still
        // takes the numbering. num_dofs was copied beforehand.
        vd::release_numbering(dofs);
        fem_phase_done("assembly");
    }
    vd::OwnedVector unknowns(solution_vector, num_dofs);
    if (stage(kSolvingElectroStatic)) {
        cancelled_ = true;
        return;
    }
    const int solved =
        spread
            ? vd::solve_scalar_potential_distributed(fem3d_sys, fem3d_mesh, dofs, solution_vector)
            : vd::solve_linear_releasing(fem3d_sys, matrix.get(), solution_vector);
    // Released before the edges may be built, so that the matrix and the edge data need not be in
    // memory together.
    matrix.reset();
    // Only a successful solve may put the edges off, and only if the system does not want them at
    // once. A failed or cancelled solve builds them here; if they exist already, the call does
    // nothing.
    if (solved == 0 && !fem3d_sys->complete_edges_after_solve && fem3d_mesh->edges == nullptr)
        keep_edge_completion();
    else
        build_deferred_edges(dofs);
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return;
    // Prints every hundredth unknown as a sample: 250 unknowns give rows 0, 100 and 200.
    for (int i = 0; i < num_dofs; i += kPrintEveryElectroStatic)
        std::printf(" %e \n", solution_vector[i]);
    // Called here and not by the solver, because the owner of solution_vector goes at the end of
    // this method.
    scalar_potential_solution_map();
}

void fem3d_ElectroStatic::scalar_potential_solver()
{
    // Opened for appending, so successive runs and sweep samples add to one log. The file belongs
    // to this scope, which is why log_file is nulled before each return.
    vd::OwnedFile log(std::fopen(fem3d_sys->log_path, "a+"));
    log_file = log.get();
    if (fem3d_sys->context && fem3d_sys->progress)
        fem3d_sys->progress->setMessage(kStartingElectroStatic);
    if (stage(kVariables)) {
        cancelled_ = true;
        // Nothing is numbered yet, but building the edges needs a numbering object for the marks,
        // so an empty one serves.
        fem3d_DofList none(fem3d_sys, fem3d_mesh);
        build_deferred_edges(none);
        log_file = nullptr;
        return;
    }
    if (fem3d_sys->bem_method == 2) {
        scalar_potential_solver_fembem();
        log_file = nullptr;
        return;
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    scalar_potential_solve_equation(dofs);
    // Catches the early returns of the solve step; after a normal solve it finds the work done or
    // stored.
    build_deferred_edges(dofs);
    log_file = nullptr;
}

void fem3d_ElectroStatic::scalar_potential_solution_map()
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution(solution_vector);
}

void fem3d_ElectroStatic::scalar_potential_solution_map(int kind)
{
    // Unlike the overload without arguments, which maps onto the mesh, this one dumps the solution
    // to a file of its own beside the primal one.
    const std::string name = primal_name(fem3d_sys, sensitivity_suffix(kind));
    std::ofstream out = voluna::detail::open_output_file(name.c_str());
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution_dump(out, solution_vector);
}

void fem3d_ElectroStatic::scalar_potential_solution_map(int sample, int parameter)
{
    // A parameter of -1 means a plain sample: sample 2 gives _2, while sample 2 with parameter 1
    // gives _senstv_2_1.
    const std::string suffix =
        parameter != -1 ? "_senstv_" + std::to_string(sample) + "_" + std::to_string(parameter)
                        : "_" + std::to_string(sample);
    const std::string name = primal_name(fem3d_sys, suffix);
    std::ofstream out = voluna::detail::open_output_file(name.c_str());
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution_dump(out, solution_vector);
}

void fem3d_ElectroStatic::scalar_potential_energy_integration()
{
    vd::integrate_nodal_energy(fem3d_sys, fem3d_mesh, log_file, false);
}

void fem3d_ElectroStatic::load_primal_solution()
{
    vd::load_primal_file(fem3d_sys, fem3d_mesh, fem3d_solution);
}

void fem3d_ElectroStatic::load_dual_solution()
{
    vd::load_dual_file(fem3d_sys, fem3d_mesh, fem3d_solution);
}

void fem3d_ElectroStatic::set_solution(fem3d_Solution* solution)
{
    fem3d_solution = solution;
}

void fem3d_ElectroStatic::set_solution()
{
    // Takes the first record of the system; fem3d_sys and its solution list must both be set, as
    // neither is tested.
    fem3d_solution = fem3d_sys->solution_list->head;
}

void fem3d_ElectroStatic::assign_dirich_value_to_conductor_surface()
{
    const fem3d_BndcdList* bc = fem3d_sys->bndcd_list;
    if (fem3d_sys->problem_type != 0 || bc == nullptr || bc->dirichlet.count == 0)
        return;
    fem3d_PointList* points = fem3d_mesh->points;
    for (const fem3d_Dirichlet* d = bc->dirichlet.head; d != nullptr; d = d->next) {
        // Looks for the first conducting element with a facet on this entry's terminal. If there
        // is none, start stays null and the loop below writes nothing.
        const fem3d_Element* start = nullptr;
        for (const fem3d_Element* el = fem3d_mesh->elements->head; el && !start; el = el->next)
            if (el->conductor)
                for (int k = 0; k < el->n_facets && !start; ++k)
                    if (el->facets[k] && el->facets[k]->terminal &&
                        el->facets[k]->terminal->id == d->id)
                        start = el;
        // Walks on from start until the domain id changes: with ids 1, 1, 2, 2, 3 and start at the
        // third element, the third and fourth are visited. Only vertices with reference -2 receive
        // the value.
        for (const fem3d_Element* el = start; el != nullptr && el->domain_id == start->domain_id;
             el = el->next)
            for (int i = 0; i < el->n_vertices; ++i)
                if (el->vertices[i]->ref == -2)
                    points->solution[el->vertices[i]->id] = d->value;
    }
}

void fem3d_ElectroStatic::build_local_bndcdlist(fem3d_BndcdList*& list)
{
    // A list passed in is added to; otherwise a new one is made, which the caller has to free.
    // Without boundary conditions the result is an empty list, not null.
    if (list == nullptr)
        list = new fem3d_BndcdList;
    if (const fem3d_BndcdList* bc = fem3d_sys->bndcd_list) {
        bc->copy_dirichlet_to(list);
        bc->copy_matching_to(list);
    }
}

int fem3d_ElectroStatic::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    mesh->require_edges(); // every sample's record takes edge arrays
    // Tells the entry to keep the record set below; otherwise every sample would be solved into
    // the first record of the list.
    in_sweep_ = true;
    const int status =
        vd::run_parametric_sweep(sys, mesh, vd::kSharedSweep, [&](fem3d_Solution* record) {
            fem3d_solution = record;
            const int s = fem3d_electrostatic(sys, mesh);
            // cancelled_ is read after the run, because the entry clears it at its start. It goes
            // along with the status so the sweep gets both.
            return vd::SampleOutcome{s, cancelled_};
        });
    in_sweep_ = false;
    return status;
}
