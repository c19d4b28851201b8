// The eddy-current run entry: refusal of other problem types and of the
// roads this build does not solve, the skin depths of the conductors, the
// steady-current pre-solve of the "Current" and "Voltage" sources (their
// edge field is the eddy-current source, or the unit field of a circuit's
// current), the circuit sources' set-up, the phases of the sources, the
// frequency sweep and the solution loaders.
#include "fem3d_EddyCurrent.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BEM_Magnetodynamic.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_CircuitExtraction.h"
#include "fem3d_Da_Dt.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem3d_matrix_equation.h"
#include "fem_Material.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/source_phasors.h"
#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/circuit_equations/panel_current.h"
#include "formulations/solve/linear_solve.h"
#include "formulations/solve/parametric_sweep.h"
#include "formulations/solve/stage.h"
#include "formulations/sources/source_field.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr const char* kIncompatible = "Eddy Current solver: problem definition incompatible";
constexpr int kEddyCurrent = 3;
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;

const std::vector<fem_Source*>& sources_of(const Fem3d_Sys* sys)
{
    static const std::vector<fem_Source*> none;
    return sys->source_list ? sys->source_list->sources : none;
}

// The floating entries that update_floating_list derived (no name) on the
// panels of circuit sources are dropped: a conductor's circuit unknown is
// its whole current only while its eddy currents stay inside it. Held at
// one potential, its terminals let them leave beside the circuit's current
// (a round wire took 1.5 times its resistance and a fourteenth of its
// reactance). The terminals' potential then follows the field.
void insulate_circuit_terminals(fem3d_BndcdList& bc, const Fem3d_Mesh& mesh)
{
    const auto on_circuit_panel = [&mesh](const fem3d_Floating* f) {
        for (const fem3d_Panel* p = mesh.panels ? mesh.panels->head : nullptr; p; p = p->next)
            if (p->id == f->panel_id)
                return vd::drives_circuit(p->source);
        return false;
    };
    fem3d_BndcdChain<fem3d_Floating> kept;
    for (fem3d_Floating* f = bc.floating.head; f;) {
        fem3d_Floating* const next = f->next;
        if (f->name == nullptr && on_circuit_panel(f))
            delete f;
        else
            kept.append(f);
        f = next;
    }
    bc.floating = kept;
}

} // namespace

fem3d_EddyCurrent::~fem3d_EddyCurrent()
{
    delete[] cx_;
    delete[] solution;
}

bool fem3d_EddyCurrent::stage(const char* text)
{
    if (vd::report_stage(fem3d_sys, text))
        cancelled_ = true;
    return cancelled_;
}

// Roads of later builds, refused before anything is changed.
void fem3d_EddyCurrent::refuse_later_roads() const
{
    if (fem3d_sys->cln_mode)
        vd::not_available("the dA/dt field solver");
    // The h-oriented form has no circuit rows.
    if (fem3d_sys->formulation == 1 || fem3d_sys->formulation == 2)
        for (const fem_Source* s : sources_of(fem3d_sys))
            if (vd::drives_circuit(s))
                vd::not_available("h-oriented eddy currents with field-circuit coupling (voltage "
                                  "sources, coils of several groups in parallel)");
}

int fem3d_EddyCurrent::fem3d_eddy_current(Fem3d_Sys* sys, Fem3d_Mesh* mesh, int sample)
{
    if (sys->bem_method != 0) {
        // The open boundary's exterior by boundary elements.
        fem3d_BEM_Magnetodynamic open_space;
        return open_space.fem3d_bem_magnetodynamic(sys, mesh);
    }
    if (sys->port_extraction != 0) {
        // The ports' resistance and inductance at this sample's frequency.
        vd::refuse_tensor_expressions(*mesh, "the impedance extraction", true,
                                      vd::ConductivityRead::eddy_current_domains);
        fem3d_CircuitExtraction extraction;
        extraction.fem3d_sys = sys;
        extraction.fem3d_mesh = mesh;
        extraction.log_file = sys->log_file;
        return extraction.resistance_inductance_extraction_with_external_port_by_voltage_bcd(
            sample);
    }
    if (sys->circle_coils) {
        // Circular coils: the induced field of their closed-form potential.
        fem3d_Da_Dt coils;
        return coils.fem3d_humanbrain(sys, mesh);
    }
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    log_file = sys->log_file;
    status_ = 0;
    cancelled_ = false;
    refuse_later_roads();
    if (sys->problem_type != kEddyCurrent) {
        std::printf("%s\n", kIncompatible);
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode, "%s", kIncompatible);
    }
    frequence_ = sys->frequency;
    std::printf(" Frequency: %e\n", frequence_);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (!d->is_conductor() || d->material == nullptr)
            continue;
        const double sigma = d->material->get_material("SIGMA");
        const double mu = d->material->get_material("MU");
        std::printf(" Domain %s: penetration depth: %e m\n", d->name() ? d->name() : "",
                    std::sqrt(2.0 / (mu * sigma * 2.0 * std::numbers::pi * frequence_)));
    }
    if (sys->solution_list == nullptr || sys->solution_list->head == nullptr)
        throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                           "Eddy Current solver: the system has no solution record");
    // A chain hands its step's record to a coupled sub-problem.
    if ((!in_sweep_ && !sys->is_coupled) || sol == nullptr) {
        sol = sys->solution_list->head;
        sol->solution_vector_allocation(mesh, sys->problem_type);
    }
    // Before the sources' steady-current solve, which reads the same tensors.
    vd::refuse_tensor_expressions(*mesh,
                                  sys->formulation == 1 || sys->formulation == 2
                                      ? "the h-oriented formulation"
                                      : "the e-oriented formulation",
                                  true, vd::ConductivityRead::eddy_current_domains);
    if (sys->formulation == 1 || sys->formulation == 2)
        vd::refuse_permanent_magnets(*mesh, "the h-oriented formulation");
    mark_source_groups();
    mesh->domains->conductor_group_identification(mesh);
    bool driven = false;
    for (const fem_Source* s : sources_of(sys))
        driven = driven || (s && (s->type() == kCurrent || s->type() == kVoltage));
    if (driven) {
        if (!source_field_solve())
            return status_;
    } else {
        sol->solution_vector_allocation(mesh, sys->problem_type);
    }
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf("\n Reinititation for EddyCurrent, fem3d_sys->problem_type=%d\n",
                sys->problem_type);
    std::printf(" fem3d_sys->forumlation=%d\n", sys->formulation);
    nonlinear_test();
    if (nonlinear)
        fem3d_matrix_equation::check_nonlinear_curves(sys, mesh);
    const bool e_oriented = sys->formulation == 0 || sys->formulation == 2;
    const bool h_oriented = sys->formulation == 1 || sys->formulation == 2;
    if (h_oriented && nonlinear)
        refuse_nonlinear_h_oriented();
    if (e_oriented && sys->lorenz_gauge) {
        // The moving conductors' system is unsymmetric: direct MUMPS on
        // coordinate storage, whatever the problem's solver settings.
        sys->use_direct_solver = true;
        sys->solver_method = 0;
        sys->sys_option = 0;
        e_oriented_lorenz_solver();
    } else if (e_oriented) {
        if (sys->bndcd_list)
            sys->bndcd_list->update_floating_list(mesh);
        if (sys->voltage_sources) {
            if (sys->bndcd_list)
                insulate_circuit_terminals(*sys->bndcd_list, *mesh);
            // The circuit rows make the system unsymmetric.
            sys->use_direct_solver = true;
            sys->solver_method = 0;
            sys->sys_option = 0;
        }
        e_oriented_solver();
    }
    if (h_oriented && status_ == 0 && !cancelled_)
        h_oriented_solver();
    return status_;
}

// The h-oriented form is linear: a domain with a B-H curve is refused,
// naming it.
void fem3d_EddyCurrent::refuse_nonlinear_h_oriented() const
{
    for (const fem3d_Domain* d = fem3d_mesh->domains->head; d; d = d->next)
        if (d->material && d->material->bh_count > 0)
            throw yException3D(vd::kInputErrorType, vd::kMissingInputCode,
                               "Eddy Current solver: the h-oriented formulation is linear; domain "
                               "%s has a B-H curve",
                               d->name() ? d->name() : "?");
}

// Every source's sub-group ids start unset and its sub-groups apart; a
// circuit source needs the circuit rows of the field-circuit coupling.
void fem3d_EddyCurrent::mark_source_groups()
{
    vd::separate_sub_groups(fem3d_mesh, sources_of(fem3d_sys));
    for (const fem_Source* s : sources_of(fem3d_sys))
        if (vd::drives_circuit(s))
            fem3d_sys->voltage_sources = true;
}

// The steady-current solve of the driven conductors; its edge field
// becomes the edge source of the eddy-current solve.
bool fem3d_EddyCurrent::source_field_solve()
{
    const int formulation = fem3d_sys->formulation;
    vd::SourceFieldSetup setup;
    setup.solver = "Eddy Current solver";
    setup.cuts_per_conductor = formulation == 1 || formulation == 2;
    setup.third_flag = true;
    setup.record = sol;
    setup.orient_terminals = fem3d_sys->voltage_sources;
    switch (vd::presolve_sources(fem3d_sys, fem3d_mesh, kEddyCurrent, setup, status_)) {
    case vd::SourceField::Cancelled:
        cancelled_ = true;
        return false;
    case vd::SourceField::Failed:
        return false;
    case vd::SourceField::Solved:
        break;
    }
    return true;
}

void fem3d_EddyCurrent::nonlinear_test()
{
    for (fem3d_Domain* d = fem3d_mesh->domains ? fem3d_mesh->domains->head : nullptr; d;
         d = d->next)
        if (d->material && d->material->bh_count > 0) {
            d->set_nonlinear();
            nonlinear = true;
        }
}

// A "Current" source of phase p drives its conductor by the phasor I
// e^(j p): the edge source of every domain of that conductor turns, cos p
// into the real part and sin p into the imaginary one.
void fem3d_EddyCurrent::allocate_source_with_phase()
{
    fem3d_EdgeList* edges = fem3d_mesh->edges;
    if (edges->source == nullptr)
        return;
    for (fem3d_Edge* e = edges->head; e; e = e->next)
        e->src_mark = 0;
    for (const fem_Source* s : sources_of(fem3d_sys)) {
        // A circuit's source takes its phase in its rows' values: its
        // conductors' unit field, which those rows read, stays real.
        if (s == nullptr || s->s_phase() == 0.0 || vd::drives_circuit(s))
            continue;
        const double phi = vd::source_phase(*s);
        const double c = std::cos(phi);
        const double sn = std::sin(phi);
        for (fem3d_Element* el = fem3d_mesh->elements->head; el; el = el->next) {
            if (el->excluded || el->domain == nullptr ||
                !vd::drives_domain(*s, *el->domain, *fem3d_mesh->domains))
                continue;
            for (int k = 0; k < el->n_edges; ++k) {
                fem3d_Edge* e = el->edges[k];
                if (e->src_mark)
                    continue;
                e->src_mark = 1;
                const double r = edges->source[e->id];
                edges->source[e->id] = r * c;
                if (edges->source2)
                    edges->source2[e->id] = r * sn;
            }
        }
    }
}

int fem3d_EddyCurrent::parametric_analysis(Fem3d_Sys* sys, Fem3d_Mesh* mesh)
{
    fem3d_sys = sys;
    fem3d_mesh = mesh;
    if (sys->bem_method == 0 && sys->port_extraction != 0) {
        // The whole sweep of the ports' resistance and inductance by the
        // ladder model: no field solve per frequency.
        sys->keep_solutions = false;
        fem3d_CircuitExtraction extraction;
        extraction.fem3d_sys = sys;
        extraction.fem3d_mesh = mesh;
        extraction.log_file = sys->log_file;
        return extraction.resistance_inductance_extraction_by_block_bilanczos();
    }
    in_sweep_ = true;
    int sample = 0;
    const int status =
        vd::run_parametric_sweep(sys, mesh, vd::kSharedSweep, [&](fem3d_Solution* record) {
            sol = record;
            const int s = fem3d_eddy_current(sys, mesh, sample++);
            return vd::SampleOutcome{s, cancelled_};
        });
    in_sweep_ = false;
    return status;
}

void fem3d_EddyCurrent::set_solution()
{
    sol = fem3d_sys->solution_list->head;
}

void fem3d_EddyCurrent::load_solution(const char* name, double angle)
{
    vd::read_solution_at_angle(name, angle, sol, fem3d_mesh);
}

void fem3d_EddyCurrent::load_dual_solution(double angle)
{
    load_solution(fem3d_sys->dual_solution_name, angle);
}

void fem3d_EddyCurrent::load_primal_solution(double angle)
{
    load_solution(fem3d_sys->primal_solution_name, angle);
}
