// Capacitance extraction: port i at 1 V, every other Dirichlet boundary at
// 0 V; the charge on every port's terminals is row i of the capacitance
// matrix (fF per metre of depth, primal value in slot 0, dual in slot 1).
// The external-port form assembles the primal matrix once per pass and only
// rebuilds the right-hand side of the prescribed potentials per port.
#include "fem2d_CircuitExtraction.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_DofList.h"
#include "fem2d_Edge.h"
#include "fem2d_EdgeList.h"
#include "fem2d_ElectroStatic.h"
#include "fem2d_Energy.h"
#include "fem2d_Flux.h"
#include "fem2d_Point.h"
#include "fem2d_PortList.h"
#include "fem2d_SenstvPrmtList.h"
#include "fem2d_SolutionList.h"
#include "fem2d_matrix_equation.h"
#include "fem_Circuit_Port.h"
#include "fem_IterativeSettings.h"
#include "yException2D.h"

#include "circuits/detail/port_solve.h"
#include "detail/error_codes.h"
#include "detail/owned_matrix.h"
#include "formulations/detail/formulation_steps.h"
#include "formulations/detail/spread_nodal.h"
#include "magnetic/detail/conductor_blocks.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace steps = planix::formulations;

namespace {

constexpr const char* kPortLine = " port name: %s, dirich name : %s\n";
constexpr const char* kExtractionLine = "\n extraction port: %s\n";

const char* printable(const char* s)
{
    return s ? s : "";
}

bool names_equal(const char* a, const char* b)
{
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

int sensitivity_count(const Fem2d_Sys* sys)
{
    return sys->senstv_prmt_list ? sys->senstv_prmt_list->count : 0;
}

// Terminal form: every Dirichlet entry whose name begins with the port's
// name at 1 V, the others at 0 V.
void excite_terminal(fem2d_BndcdList* bc, const fem_Circuit_Port* port)
{
    const char* name = printable(port->name);
    for (fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next) {
        std::printf(kPortLine, name, printable(d->name()));
        d->set_value(0.0);
        if (d->name() && std::strncmp(d->name(), name, std::strlen(name)) == 0) {
            d->set_value(1.0);
            std::printf(kExtractionLine, d->name());
        }
    }
}

// External-port form: the entries on the port's first panel, and those
// named like them, at 1 V. The primal pass then writes the values into the
// mesh points (fixing their unknowns); the dual set-up takes them from the
// entries onto the terminal edges, where the flux function stays free.
void excite_port(fem2d_BndcdList* bc, const fem_Circuit_Port* port)
{
    for (fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next)
        d->set_value(0.0);
    if (port->pid_0 != nullptr && port->count_0 > 0)
        for (fem2d_Dirichlet* d = bc->dirichlet_head; d; d = d->next) {
            if (d->panel_ref != port->pid_0[0])
                continue;
            d->set_value(1.0);
            for (fem2d_Dirichlet* e = bc->dirichlet_head; e; e = e->next)
                if (names_equal(e->name(), d->name()))
                    e->set_value(1.0);
        }
}

// The dual charges are the link totals on the terminals' cut edges: exact
// when psi is fixed where a terminal ends, on a free side between
// terminals. At a free point where two terminals meet psi carries flux from
// one to the other that the links do not see, so such a layout is refused.
void require_separated_terminals(const Fem2d_Sys* sys, const Fem2d_Mesh* mesh)
{
    std::unordered_map<int, const char*> terminals;
    for (const fem2d_Dirichlet* d = sys->bndcd_list->dirichlet_head; d; d = d->next)
        terminals.emplace(d->id, printable(d->name()));
    for (const fem2d_Floating* f = sys->bndcd_list->floating_head; f; f = f->next)
        terminals.emplace(f->id, printable(f->name()));
    std::unordered_map<const fem2d_Point*, int> terminal_of;
    for (const fem2d_Edge* e = mesh->edges->head; e; e = e->next) {
        if (!terminals.count(e->reference))
            continue;
        for (const fem2d_Point* p : {e->p1, e->p2}) {
            if (*p->current_dof_number < 0)
                continue;
            const auto [it, fresh] = terminal_of.emplace(p, e->reference);
            if (!fresh && it->second != e->reference)
                throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                                   "Capacitance extraction: terminals %s and %s meet at point %d, "
                                   "where the dual formulation cannot split their charges; leave "
                                   "a free side between them or use the primal formulation",
                                   terminals[it->second], terminals[e->reference], p->id);
        }
    }
}

// The sensitivity files of the ports solved so far, removed after a cancel
// so that no incomplete set is left beside the case.
void remove_sensitivity_files(const Fem2d_Sys* sys, int ports, int parameters)
{
    for (int port = 0; port < ports; ++port)
        for (int p = 0; p < parameters; ++p) {
            const std::string name = std::string(sys->primal_solution_name) + "_senstv_" +
                                     std::to_string(port) + "_" + std::to_string(p);
            std::remove(name.c_str());
        }
}

} // namespace

int fem2d_CircuitExtraction::fem2d_circuit_parameter_extraction(Fem2d_Sys* sys, Fem2d_Mesh* mesh)
{
    fem2d_sys = sys;
    fem2d_mesh = mesh;
    log_file = sys->log_file;
    capacitance_extraction();
    return 0;
}

void fem2d_CircuitExtraction::capacitance_extraction()
{
    fem2d_ElectroStatic es;
    es.sys = fem2d_sys;
    es.mesh = fem2d_mesh;
    es.solution_array_allocation();
    log_file = fem2d_sys->log_file;
    circuit_param_initiation();
    const int formulation = fem2d_sys->formulation;
    const int passes = formulation == 2 ? 2 : 1;
    for (int pass = 1; pass <= passes; ++pass) {
        const bool primal = pass == 1 && formulation != 1;
        fem2d_DofList dofs(fem2d_sys, fem2d_mesh);
        if (primal) {
            es.scalar_potential_variable_management(dofs);
        } else {
            fem_switch_to_iterative(*fem2d_sys); // the dual system is solved iteratively
            es.vector_potential_variable_management(dofs);
            require_separated_terminals(fem2d_sys, fem2d_mesh);
        }
        for (fem_Circuit_Port* port = ports()->head; port; port = port->next) {
            excite_terminal(fem2d_sys->bndcd_list, port);
            fem2d_Flux flux(fem2d_sys, fem2d_mesh);
            if (primal) {
                es.scalar_potential_solve_equation(dofs, 0, 0);
                flux.nodal_element_flux_integration(port);
            } else {
                es.vector_potential_solve_equation(dofs);
                flux.edge_element_flux_register(port);
            }
            if (es.cancelled_)
                return;
            fem2d_Energy energy(fem2d_sys, fem2d_mesh, primal ? 0 : 1, 0.0, false, nullptr);
        }
    }
}

void fem2d_CircuitExtraction::capacitance_extraction_with_external_port()
{
    cancelled_ = false;
    log_file = fem2d_sys->log_file;
    circuit_param_initiation_with_external_port();
    const int formulation = fem2d_sys->formulation;
    if (formulation == 0 || formulation == 2)
        capacitance_primal_pass();
    // "both" keeps the last port's primal solution in the record.
    const steps::KeptNodalValues primal(
        formulation == 2 && fem2d_sys->solution_list ? fem2d_sys->solution_list->first : nullptr);
    if (!cancelled_ && (formulation == 1 || formulation == 2))
        capacitance_dual_pass();
    if (cancelled_ || (formulation != 0 && formulation != 2))
        return;
    lumped_solution_map(formulation, 0, -1, -1);
    if (sensitivity_count(fem2d_sys) > 0) {
        fem2d_ElectroStatic es;
        es.sys = fem2d_sys;
        es.mesh = fem2d_mesh;
        es.scalar_potential_solve_sensitivity_adjoint_method(ports() ? ports()->count : 0);
    }
}

void fem2d_CircuitExtraction::capacitance_primal_pass()
{
    fem2d_ElectroStatic es;
    es.sys = fem2d_sys;
    es.mesh = fem2d_mesh;
    es.solution_array_allocation();
    fem2d_DofList dofs(fem2d_sys, fem2d_mesh);
    es.scalar_potential_variable_management(dofs);
    const int parameters = sensitivity_count(fem2d_sys);
    // Under mpirun every rank may assemble its own triangles' stiffness,
    // factorised at the first port and substituted for the others and for
    // the sensitivities' derivative solves (matrix then holds their
    // right-hand side alone).
    const std::unique_ptr<steps::SpreadNodal> spread =
        steps::SpreadNodal::make(fem2d_sys, fem2d_mesh, dofs);
    planix_detail::OwnedMatrix matrix;
    steps::UnknownsOwner unknowns(es.x);
    es.num_dofs = dofs.num_dofs();
    unknowns.allocate(static_cast<std::size_t>(es.num_dofs));
    std::optional<fem2d_matrix_equation> equation;
    std::optional<planix_circuits::PortSolve> solve;
    if (spread) {
        planix::magnetic::size_rhs_only(matrix.get(), dofs, fem2d_sys);
    } else {
        steps::size_matrix(matrix.get(), dofs, fem2d_sys);
        fem2d_sys->bndcd_list->assign_dirichlet_values(*fem2d_mesh->points, *fem2d_mesh->edges);
        equation.emplace(fem2d_sys, fem2d_mesh, matrix.get(), &dofs, fem2d_sys->formulation, true);
        equation->nodal_element_matrix_assembly(0);
        solve.emplace(fem2d_sys, matrix.get(), false);
    }
    int i = 0;
    for (fem_Circuit_Port* port = ports() ? ports()->head : nullptr; port; port = port->next, ++i) {
        excite_port(fem2d_sys->bndcd_list, port);
        fem2d_sys->bndcd_list->assign_dirichlet_values(*fem2d_mesh->points, *fem2d_mesh->edges);
        if (spread) {
            spread->solve(spread->lift().data(), es.x);
        } else {
            solve->restore();
            matrix->set_rhs_zero();
            equation->nodal_element_matrix_assembly_external_port(0);
            solve->solve(es.x);
        }
        es.scalar_potential_solution_map();
        fem2d_Flux flux(fem2d_sys, fem2d_mesh);
        flux.nodal_element_flux_integration(port);
        if (parameters == 0)
            continue;
        if (spread) {
            es.scalar_potential_solve_sensitivity(matrix.get(), dofs, i, *spread);
        } else {
            solve->restore(); // the sensitivity solves need the assembled values
            es.scalar_potential_solve_sensitivity(matrix.get(), dofs, i);
        }
        if (es.cancelled_) {
            cancelled_ = true;
            remove_sensitivity_files(fem2d_sys, i + 1, parameters);
            return;
        }
    }
}

void fem2d_CircuitExtraction::capacitance_dual_pass()
{
    fem2d_ElectroStatic es;
    es.sys = fem2d_sys;
    es.mesh = fem2d_mesh;
    es.solution_array_allocation();
    fem_switch_to_iterative(*fem2d_sys); // the dual system is solved iteratively
    fem2d_DofList dofs(fem2d_sys, fem2d_mesh);
    es.vector_potential_variable_management(dofs);
    require_separated_terminals(fem2d_sys, fem2d_mesh);
    for (fem_Circuit_Port* port = ports() ? ports()->head : nullptr; port; port = port->next) {
        excite_port(fem2d_sys->bndcd_list, port);
        es.vector_potential_solve_equation(dofs);
        if (es.cancelled_) {
            cancelled_ = true;
            return;
        }
        fem2d_Flux flux(fem2d_sys, fem2d_mesh);
        flux.edge_element_flux_register(port);
        fem2d_Energy energy(fem2d_sys, fem2d_mesh, 1, 0.0, false, nullptr);
    }
}
