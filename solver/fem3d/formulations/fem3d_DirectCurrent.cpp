// The steady-current driver and its scalar-potential solve: voltage sources
// as Dirichlet entries, point and edge references, the nodal numbering,
// P1 assembly of the conductivity, the linear solve, the nodal map and the
// domain energies and ohmic losses. A failed solve maps nothing and the
// driver returns kStatusSolveFailed; a host cancel at a stage ends the run.
// The edge (dual) formulation and the current-density source stage are in
// fem3d_DirectCurrent_dual.cpp.
#include "fem3d_DirectCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_LinEqn.h"
#include "Fem_Matrix.h"
#include "ILogger.h"
#include "ISolverProgress.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_DofList.h"
#include "fem3d_Domain.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_FacetList.h"
#include "fem3d_MapSolution.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_IterativeSettings.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/output_file.h"
#include "detail/run_status.h"
#include "formulations/distributed/distributed_solves.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/steps/nodal_energy.h"
#include "formulations/steps/scalar_potential_steps.h"

#include <cstdio>
#include <fstream>

namespace {

namespace vd = voluna::detail;

constexpr const char* kIncompatibleDirectCurrent =
    "Direct Current solver: problem definition incompatible";
constexpr const char* kStartingDirectCurrent = "Starting run scalar_potential_solver";
constexpr const char* kVariablesDirectCurrent = "Variable management ...";
constexpr const char* kSetupDirectCurrent = "Matrix equation setup ...";
constexpr const char* kSolvingDirectCurrent = "Solving matrix equation ...";

} // namespace

// Latches a cancel in cancelled_. The driver tests that flag between its two solves, since a
// cancelled solve does not have to leave a non-zero status.
bool fem3d_DirectCurrent::stage(const char* text)
{
    if (voluna::detail::report_stage(fem3d_sys, text))
        cancelled_ = true;
    return cancelled_;
}

// The equations are owned here through raw pointers. Clearing the list after the deletes makes a
// second call harmless and lets the next run start from an empty one.
void fem3d_DirectCurrent::delete_constraint_equations()
{
    for (Fem_LinEqn* e : constraint_equations)
        delete e;
    constraint_equations.clear();
}

int fem3d_DirectCurrent::fem3d_direct_current(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    // The extraction is a run of its own: it returns before the members below are set, so
    // fem3d_sys, status_ and cancelled_ keep what they held before the call.
    if (sys->port_extraction != 0) {
        vd::refuse_tensor_expressions(*mesh, "the resistance extraction", false,
                                      vd::ConductivityRead::every_domain);
        mesh->require_facets();
        mesh->require_edges();
        return fem3d_CircuitExtraction::extract_for(sys, mesh);
    }
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    // Type 1 is the steady-current problem; the same number is passed to the solution allocation
    // further down.
    if (sys->problem_type != 1) {
        std::printf("%s\n", kIncompatibleDirectCurrent);
        if (sys->logger)
            sys->logger->log("Direct Current solver: problem definition incompatible.");
        throw yException3D(voluna::detail::kProblemType, voluna::detail::kIncompatibleCode, "%s",
                           kIncompatibleDirectCurrent);
    }
    vd::refuse_tensor_expressions(*mesh, "the steady-current formulation", false,
                                  vd::ConductivityRead::every_domain);
    // A mesh read without its edge list and with only its referenced
    // facets keeps them so through the solve only on the road that uses
    // neither.
    if (!vd::nodal_solve_without_edges(*sys, *mesh)) {
        mesh->require_facets();
        mesh->require_edges();
    }
    // A chain hands its step's record to a coupled sub-problem.
    if (!in_sweep_ && !(sys->is_coupled && fem3d_solution != nullptr)) {
        // The system's first solution record is preferred. Without one, this object makes its own
        // and holds it through own_solution_, so the plain pointer stays valid after the call
        // returns, until a later run replaces the record.
        if (sys->solution_list != nullptr && sys->solution_list->head != nullptr) {
            fem3d_solution = sys->solution_list->head;
        } else {
            own_solution_ = std::make_shared<fem3d_Solution>();
            fem3d_solution = own_solution_.get();
        }
        // Both counts at zero mean a record that has no arrays yet; one that has been allocated
        // keeps them. Records handed in by a sweep or a coupled chain skip this block and must
        // come ready for use.
        if (fem3d_solution->n_nodes == 0 && fem3d_solution->n_edges == 0)
            fem3d_solution->solution_vector_allocation(mesh, 1);
    }
    // Saved because the solves may change the switch; the caller's choice is put back before the
    // return.
    const bool direct = sys->use_direct_solver;
    // Formulation 0 runs the nodal solve, 1 the edge solve and 2 both, nodal first. The end time
    // is recorded for a failed solve too, but not for a cancelled one.
    if (sys->formulation == 0 || sys->formulation == 2) {
        scalar_potential_solver();
        if (!cancelled_)
            sys->end_time();
    }
    // With formulation 2, a nodal solve that failed or was cancelled stops the run here, so its
    // status is not overwritten by the edge solve.
    if ((sys->formulation == 1 || sys->formulation == 2) && !cancelled_ && status_ == 0) {
        fem_switch_to_iterative(*sys);
        vector_potential_solver();
        if (!cancelled_)
            sys->end_time();
    }
    delete_constraint_equations();
    sys->use_direct_solver = direct;
    return status_;
}

void fem3d_DirectCurrent::scalar_potential_variable_management(fem3d_DofList& dofs)
{
    vd::number_scalar_potential(fem3d_sys, fem3d_mesh, dofs, true);
}

void fem3d_DirectCurrent::scalar_potential_equation_setup(Fem_Matrix* matrix, fem3d_DofList& dofs)
{
    // The counted entries include the diagonal, which is stored apart: 5000 unknowns with 37000
    // entries ask for 32000 off-diagonal places.
    matrix->initiation(dofs.num_dofs, dofs.non_zero_entries - dofs.num_dofs);
    if (fem3d_sys->bndcd_list)
        fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    fem3d_matrix_equation equation(fem3d_sys, fem3d_mesh, matrix, dofs, fem3d_sys->formulation);
    equation.nodal_element_matrix_assembly(-1.0, true, nullptr);
    equation.elm_mtx_delete();
}

// True means that the mesh holds a potential, solved or fully prescribed, and the energies can be
// integrated. False means a cancel or a failed solve, with nothing mapped.
bool fem3d_DirectCurrent::scalar_potential_solve_equation(fem3d_DofList& dofs)
{
    if (stage(kSetupDirectCurrent))
        return false;
    const int n = dofs.num_dofs;
    if (n == 0) {
        // Every point prescribed: the marking has already written the values.
        return true;
    }
    // Under mpirun every rank may assemble its own tetrahedra.
    const bool spread = vd::distributes_steady_current(*fem3d_sys, *fem3d_mesh, dofs);
    vd::OwnedMatrix matrix;
    if (spread) {
        // This path bypasses scalar_potential_equation_setup, so the prescribed values that it
        // would write have to be written here.
        if (fem3d_sys->bndcd_list)
            fem3d_sys->bndcd_list->assign_dirichlet_values(fem3d_mesh);
    } else {
        scalar_potential_equation_setup(matrix.get(), dofs);
        // Once the matrix is filled the numbering has done its work and is released before the
        // solve, where memory counts most. The distributed path must keep it, as its solver still
        // takes dofs.
        vd::release_numbering(dofs);
    }
    vd::OwnedVector unknowns(solution_vector, n);
    if (stage(kSolvingDirectCurrent))
        return false;
    const int solved =
        spread ? vd::solve_steady_current_distributed(fem3d_sys, fem3d_mesh, dofs, solution_vector)
               : vd::solve_linear_releasing(fem3d_sys, matrix.get(), solution_vector);
    matrix.reset();
    if (!vd::solve_succeeded(solved, cancelled_, status_))
        return false;
    // Mapping comes last and only after success, while solution_vector is still held by its owner
    // above.
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    map.map_nodal_solution(solution_vector);
    return true;
}

void fem3d_DirectCurrent::scalar_potential_solver()
{
    if (fem3d_sys->context && fem3d_sys->progress) {
        fem3d_sys->progress->setMessage(kStartingDirectCurrent);
        fem3d_sys->progress->setMessage(kVariablesDirectCurrent);
        fem3d_sys->progress->step();
        // A cancel at this point comes before any numbering, so the deferred edges are built with
        // no numbering passed; the mesh still gets them although nothing was solved.
        if (fem3d_sys->progress->isCanceled()) {
            cancelled_ = true;
            vd::build_deferred_edges(fem3d_sys, fem3d_mesh, nullptr, fem3d_solution, true);
            return;
        }
    }
    fem3d_DofList dofs(fem3d_sys, fem3d_mesh);
    dofs.log_file = log_file;
    scalar_potential_variable_management(dofs);
    const bool solved = scalar_potential_solve_equation(dofs);
    // Called before the result is tested, so that a failed or cancelled solve also completes the
    // deferred edges. The solved flag tells the helper which case it has.
    vd::finish_deferred_edges(fem3d_sys, fem3d_mesh, dofs, fem3d_solution, true, solved);
    if (!solved)
        return;
    // In a coupled run the elements can carry energies from an earlier solve; they are zeroed
    // before the new integration.
    if (fem3d_sys->is_coupled)
        for (fem3d_Element* el = fem3d_mesh->elements->head; el != nullptr; el = el->next)
            el->energy = 0.0;
    scalar_potential_energy_integration();
}

void fem3d_DirectCurrent::scalar_potential_energy_integration()
{
    vd::integrate_nodal_energy(fem3d_sys, fem3d_mesh, log_file, true);
}

// With write at 0 the nodal values go to the mesh; otherwise they are dumped to the primal
// solution file. Both read solution_vector, so this belongs within the lifetime of a solve's
// unknowns.
void fem3d_DirectCurrent::scalar_potential_solution_map(int write)
{
    fem3d_MapSolution map{fem3d_sys, fem3d_mesh, {}, nullptr};
    if (write == 0) {
        map.map_nodal_solution(solution_vector);
        return;
    }
    std::ofstream out = voluna::detail::open_output_file(fem3d_sys->primal_solution_name);
    map.map_nodal_solution_dump(out, solution_vector);
}

// Looks for a driven panel on the surface between conducting and other regions. Such a panel has a
// non-zero fixed value, a source of type 1 or 2, or a place in a port's terminal lists. The result
// steers the choice of cut builder in the dual solve.
void fem3d_DirectCurrent::test_if_src_on_bcd()
{
    const fem3d_PanelList* panels = fem3d_mesh->panels;
    // A missing side counts as not conducting, so a conductor's face on the outside of the mesh
    // separates as well.
    const auto conducting = [](const fem3d_Domain* d) { return d != nullptr && d->is_conductor(); };
    const auto separates = [&](const fem3d_Panel& p) {
        return conducting(p.side_domain[0]) != conducting(p.side_domain[1]);
    };
    // Goes on after a matching id that does not separate, because another panel may carry the same
    // id.
    const auto separates_id = [&](int id) {
        for (const fem3d_Panel* p = panels ? panels->head : nullptr; p != nullptr; p = p->next)
            if (p->id == id && separates(*p))
                return true;
        return false;
    };
    bool on = false;
    for (const fem3d_Panel* p = panels ? panels->head : nullptr; p != nullptr; p = p->next) {
        // A NaN compares unequal to 0: it counts as non-zero.
        const bool fixed = p->dirichlet != nullptr && !(p->dirichlet->value == 0.0);
        const int kind = p->source ? p->source->type() : 0;
        on = on || (separates(*p) && (fixed || kind == 1 || kind == 2));
    }
    for (const auto* port = static_cast<const fem_Circuit_Port*>(fem3d_sys->port_list);
         port != nullptr; port = port->next) {
        // The count alone is not relied on: a port with a null id array is passed over, for this
        // terminal and for the next.
        for (int i = 0; i < port->count_0 && port->pid_0; ++i)
            on = on || separates_id(port->pid_0[i]);
        for (int i = 0; i < port->count_1 && port->pid_1; ++i)
            on = on || separates_id(port->pid_1[i]);
    }
    // The flag is only ever raised here. One that is already set stays set when no such panel is
    // found.
    if (on)
        fem3d_sys->source_on_bcd = true;
}

void fem3d_DirectCurrent::load_primal_solution()
{
    vd::load_primal_file(fem3d_sys, fem3d_mesh, fem3d_solution);
}

void fem3d_DirectCurrent::load_dual_solution()
{
    vd::load_dual_file(fem3d_sys, fem3d_mesh, fem3d_solution);
}

void fem3d_DirectCurrent::set_solution(fem3d_Solution* solution)
{
    fem3d_solution = solution;
}

void fem3d_DirectCurrent::set_solution()
{
    // Takes the first record of the system, so fem3d_sys must be set and its solution_list must
    // exist.
    fem3d_solution = fem3d_sys->solution_list->head;
}

int fem3d_DirectCurrent::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    mesh->require_edges(); // every sample's record takes edge arrays
    // While this is set, the driver leaves the choice and allocation of the solution record to the
    // sweep, which supplies one per sample through the callback.
    in_sweep_ = true;
    const int status =
        vd::run_parametric_sweep(sys, mesh, vd::kSharedSweep, [&](fem3d_Solution* record) {
            fem3d_solution = record;
            const int s = fem3d_direct_current(sys, mesh);
            // The cancel travels beside the status, since a cancelled sample may still return 0
            // and would otherwise look like a finished one.
            return vd::SampleOutcome{s, cancelled_};
        });
    in_sweep_ = false;
    return status;
}
