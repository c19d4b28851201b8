// Magnetostatic inductance extraction by current sources. Every port gets
// "Current" sources on its panels (1 A in, -1 A out); per port the
// steady-current dual of those sources gives the edge potential T of its
// unit current (J = curl T in the conductors, and curl T = J everywhere
// once a scalar pass carries the cuts through the air), kept per port on
// the mesh (port_edge_values). Then the field solves of each pass, per
// port j with T_j as the edge source:
// - the vector potential A_j: entry (j, m) = the integral of A_j . J_m;
// - the reduced scalar potential, H_j = grad phi_j + T_j: entry (j, m) =
//   the integral of mu H_j . T_m (the cut flux), T_m with the cut's jump
//   taken off the held points as T_j's solve took it off its own.
// "dual" runs the scalar pass, "both" the scalar and then the vector pass
// into the two values of the records.
//
// The older inductance_extraction takes its ports from the conductor
// domains that touch a source panel and the source field of the problem's
// own coils.
//
// The sources the extraction adds stay in the problem's source list (a
// later run finds them and adds none); the edge source array is put back.
#include "fem3d_CircuitExtraction.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Flux.h"
#include "fem3d_MagnetoStatic.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem3d_SourceList.h"
#include "fem_Circuit_Port.h"
#include "fem_Material.h"
#include "fem_PortParam.h"
#include "fem_Source.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "circuits/detail/extraction_common.h"
#include "circuits/detail/inductance_steps.h"
#include "detail/error_codes.h"
#include "formulations/circuit_equations/panel_current.h"
#include "formulations/sources/held_source_field.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace vd = voluna::detail;
using vd::first_port;
using vd::kReinitiation;
using vd::kReinitiationFormulation;
using vd::kScaling;
using vd::kSourceField;
using vd::kSourceFormulation;

constexpr const char* kPortSource = " port name: %s, src name : %s\n";
constexpr const char* kTwiceEnergy = "2*sum_energy=%e\n";
constexpr int kCurrent = 1;
constexpr int kVoltage = 2;
constexpr int kSteadyCurrent = 1;
constexpr int kScalarPotential = 0;
constexpr int kVectorPotential = 1;
constexpr int kDual = 1;
constexpr int kBoth = 2;
constexpr const char* kPortCurrentMissing =
    "Inductance extraction: the current solve of port \"%s\" carries %g A through its panel %d, "
    "not "
    "its %g ampere-turns (the cuts of its conductor do not carry it)";
constexpr double kCurrentTolerance = 1e-6;

const char* text(const char* s)
{
    return s ? s : "";
}

bool has_source_on(const fem_SourceList* list, int panel)
{
    for (const fem_Source* s : list->sources)
        if (s && s->panel_id() == panel)
            return true;
    return false;
}

// A "Current" source of the port on a panel, read as the problem reader
// reads a source item (so it owns its name).
void add_current(Fem3d_Sys* sys, const fem_Circuit_Port& port, int panel, double value)
{
    auto source = std::make_unique<fem_Source>(3);
    source->set_string_type("Current");
    const nlohmann::json item = {{"name", text(port.name)},
                                 {"value", value},
                                 {"v_type", "scalar const"},
                                 {"geo_type", "p"},
                                 {"geo_id", panel}};
    if (source->parsefromJsonSolver(item, 1.0) != 0)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "Inductance extraction: the source of port \"%s\" on panel %d: %s",
                           text(port.name), panel, source->error_message().c_str());
    sys->source_list->sources.push_back(source.release());
}

// The port's first panel carries its 1 A: a conductor whose cut the
// current solve leaves without it would give the matrix of no current.
// The panel's current is its cut's value by construction, up to the
// solve's rounding.
void check_port_current(const Fem3d_Mesh* mesh, const fem_SourceList* sources,
                        const fem_Circuit_Port& port)
{
    for (const fem_Source* s : sources->sources) {
        if (s == nullptr || s->type() != kCurrent || s->panel_id() != port.pid_0[0] ||
            !vd::panel_touches_conductor(mesh, *s))
            continue;
        const double wanted = s->num_turns();
        const double carried = std::fabs(vd::panel_outflow(mesh, s)) / 2.0;
        if (std::fabs(carried - wanted) > kCurrentTolerance * wanted)
            throw yException3D(vd::kProblemType, vd::kIncompatibleCode, kPortCurrentMissing,
                               text(port.name), carried, port.pid_0[0], wanted);
        return;
    }
}

// The edge source of one field solve, field, and the lines before it; ms
// bound to the system, the mesh and the head record.
void prepare_field_solve(Fem3d_Sys* sys, Fem3d_Mesh* mesh, const double* field,
                         fem3d_MagnetoStatic& ms)
{
    std::copy(field, field + mesh->edges->count, mesh->edges->source);
    std::printf(kScaling, mesh->scaling_factor);
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf(kReinitiation, sys->problem_type);
    std::printf(kReinitiationFormulation, sys->formulation);
    ms.fem3d_sys = sys;
    ms.fem3d_mesh = mesh;
    ms.log_file = sys->log_file;
    ms.sol = sys->solution_list->head;
}

// The mesh's per-port edge arrays for the time of the extraction.
class PortEdgeArrays {
public:
    PortEdgeArrays(Fem3d_Mesh* mesh, int ports) : mesh_(mesh)
    {
        const std::size_t n = static_cast<std::size_t>(std::max(mesh->edges->count, 1));
        values_.assign(static_cast<std::size_t>(ports), std::vector<double>(n, 0.0));
        for (std::vector<double>& v : values_)
            rows_.push_back(v.data());
        mesh_->port_edge_values = rows_.data();
    }
    ~PortEdgeArrays() { mesh_->port_edge_values = nullptr; }
    PortEdgeArrays(const PortEdgeArrays&) = delete;
    PortEdgeArrays& operator=(const PortEdgeArrays&) = delete;
    double* operator[](int k) { return rows_[static_cast<std::size_t>(k)]; }
    double* const* rows() const { return rows_.data(); }

private:
    Fem3d_Mesh* mesh_;
    std::vector<std::vector<double>> values_;
    std::vector<double*> rows_;
};

// The edge source array put back when the scope ends.
class SavedEdgeSource {
public:
    explicit SavedEdgeSource(fem3d_EdgeList* edges)
        : edges_(edges), saved_(edges->source, edges->source + edges->count)
    {
    }
    ~SavedEdgeSource() { std::copy(saved_.begin(), saved_.end(), edges_->source); }
    SavedEdgeSource(const SavedEdgeSource&) = delete;
    SavedEdgeSource& operator=(const SavedEdgeSource&) = delete;

private:
    fem3d_EdgeList* edges_;
    std::vector<double> saved_;
};

} // namespace

int fem3d_CircuitExtraction::inductance_extraction_with_external_port()
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    vd::prepare_inductance_extraction(sys);
    if (first_port(sys) == nullptr)
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode,
                           "Inductance extraction: the problem has no port");
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next)
        vd::require_first_side(p);
    // A voltage source's solve carries one ampere per turn whatever its
    // value: every port's solve would carry it too.
    for (const fem_Source* s :
         sys->source_list ? sys->source_list->sources : std::vector<fem_Source*>())
        if (s && s->type() == kVoltage)
            vd::not_available("\"Voltage\" sources in an inductance extraction by current sources");
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->material && d->material->bh_count > 0)
            vd::not_available("inductance extraction with nonlinear B-H materials");
    sys->solution_list->head->solution_vector_allocation(mesh, sys->problem_type);
    ms_md_circuit_param_initiation_with_external_port();
    sys->end_time();
    const vd::ExtractionRankPhase ranks;
    if (sys->source_list == nullptr)
        sys->source_list = new fem3d_SourceList;
    add_port_current_sources();
    const int formulation = sys->formulation;
    const int P = vd::count_ports(sys), S = vd::solution_count(sys);
    PortEdgeArrays fields(mesh, P);
    const SavedEdgeSource saved(mesh->edges);
    // The unit currents once for both passes (the second would solve the
    // same currents again); a scalar pass needs their cuts through the air.
    const bool cuts_through_air = formulation != kVectorPotential;
    int k = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
        const int status = port_current_field(*p, fields[k], cuts_through_air);
        if (status != 0)
            return status < 0 ? 0 : status;
        if (vd::report(sys, 100 * (k + 1) / (S * P) / 2))
            return 0;
    }
    const int passes = formulation == kBoth ? 2 : 1;
    for (int pass = 1; pass <= passes; ++pass) {
        const bool scalar = formulation == kScalarPotential || (formulation == kBoth && pass == 1);
        const int status = vd::solve_and_integrate_ports(
            sys, mesh, 0, std::chrono::steady_clock::now(), false,
            [&](int j, fem_Circuit_Port& port) {
                return scalar ? port_cut_fluxes(port, j, j) : port_linked_fluxes(port, fields[j]);
            });
        if (status != 0)
            return status < 0 ? 0 : status;
    }
    lumped_solution_map(formulation, 0, -1, -1);
    return 0;
}

void fem3d_CircuitExtraction::add_port_current_sources()
{
    Fem3d_Sys* sys = fem3d_sys;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next) {
        if (!has_source_on(sys->source_list, p->pid_0[0]))
            add_current(sys, *p, p->pid_0[0], 1.0);
        if (vd::has_second_side(p) && !has_source_on(sys->source_list, p->pid_1[0]))
            add_current(sys, *p, p->pid_1[0], -1.0);
    }
    if (fem3d_mesh->panels)
        sys->source_list->assign_source_to_panel(fem3d_mesh->panels, fem3d_mesh->scaling_factor);
    if (sys->bndcd_list == nullptr)
        sys->bndcd_list = new fem3d_BndcdList;
    sys->bndcd_list->build_terminal_list(sys, fem3d_mesh);
}

int fem3d_CircuitExtraction::port_current_field(const fem_Circuit_Port& port, double* field,
                                                bool cuts_through_air)
{
    int printed = 0;
    for (fem_Source* s : fem3d_sys->source_list->sources) {
        if (s == nullptr || (s->type() != kCurrent && s->type() != kVoltage))
            continue;
        const int panel = s->panel_id();
        const bool first = panel == port.pid_0[0];
        const bool second = vd::has_second_side(&port) && panel == port.pid_1[0];
        s->set_value(first ? 1.0 : second ? -1.0 : 0.0);
        if ((first || second) && printed++ < 2)
            std::printf(kPortSource, text(port.name), text(s->get_name()));
    }
    const int status = current_field(field, cuts_through_air);
    if (status == 0)
        check_port_current(fem3d_mesh, fem3d_sys->source_list, port);
    return status;
}

int fem3d_CircuitExtraction::current_field(double* field, bool cuts_through_air)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const vd::KeptSetting kept(sys);
    sys->problem_type = kSteadyCurrent;
    sys->formulation = kDual;
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf(kSourceField, sys->problem_type);
    std::printf(kSourceFormulation, sys->formulation);
    // The map adds the cuts' values to what the edges without unknowns hold
    // (their fixed values): the previous solve's would stay in the air.
    fem3d_EdgeList* edges = mesh->edges;
    std::fill(edges->solution, edges->solution + edges->count, 0.0);
    fem3d_DirectCurrent dc;
    dc.cuts_per_conductor = cuts_through_air;
    dc.set_solution(sys->solution_list->head);
    const int status = dc.fem3d_direct_current(sys, mesh);
    if (dc.cancelled())
        return -1;
    if (status != 0)
        return status;
    if (sys->bndcd_list)
        sys->bndcd_list->remove_source_terminals(sys->source_list);
    const double* T = edges->solution;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        for (int i = 0; i < el->n_edges; ++i)
            field[el->edges[i]->id] = T[el->edges[i]->id];
    return 0;
}

int fem3d_CircuitExtraction::port_linked_fluxes(fem_Circuit_Port& port, const double* field)
{
    fem3d_MagnetoStatic ms;
    prepare_field_solve(fem3d_sys, fem3d_mesh, field, ms);
    ms.vector_potential_solver(false, false);
    if (ms.cancelled_)
        return -1;
    if (ms.status_ != 0)
        return ms.status_;
    fem3d_Flux flux;
    flux.fem3d_sys_ = fem3d_sys;
    flux.fem3d_mesh_ = fem3d_mesh;
    flux.domain_flux_integration(&port);
    return 0;
}

int fem3d_CircuitExtraction::port_cut_fluxes(fem_Circuit_Port& port, int j, int resistance)
{
    Fem3d_Mesh* mesh = fem3d_mesh;
    fem3d_EdgeList* edges = mesh->edges;
    double* const* fields = mesh->port_edge_values;
    fem3d_MagnetoStatic ms;
    prepare_field_solve(fem3d_sys, mesh, fields[j], ms);
    ms.scalar_potential_solver();
    if (ms.cancelled_)
        return -1;
    if (ms.status_ != 0)
        return ms.status_;
    double energy = 0.0;
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        energy += d->energy;
    std::printf(kTwiceEnergy, 2.0 * energy);
    fem3d_Flux flux;
    flux.fem3d_sys_ = fem3d_sys;
    flux.fem3d_mesh_ = mesh;
    int m = 0;
    for (const fem_Circuit_Port* q = first_port(fem3d_sys); q; q = q->next, ++m) {
        std::copy(fields[m], fields[m] + edges->count, edges->source);
        // The held points keep their numbering from the solve.
        vd::take_source_jump_off_held_points(*mesh);
        const char* name = text(q->name);
        flux.cut_flux_integration_cpe(&port, name, static_cast<int>(std::strlen(name)), resistance);
    }
    return 0;
}

void fem3d_CircuitExtraction::ms_md_circuit_param_initiation()
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    for (auto* p = first_port(sys); p;) {
        fem_Circuit_Port* next = p->next;
        p->delete_param_list();
        delete p;
        p = next;
    }
    sys->port_list = nullptr;
    sys->last_port = nullptr;
    sys->num_ports = 0;
    const auto touches_source_panel = [&](const fem3d_Domain* d) {
        for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
            if (f->terminal && f->terminal->source)
                for (const fem3d_Element* el : f->elem)
                    if (el && el->domain == d)
                        return true;
        return false;
    };
    const fem3d_Domain* head = mesh->domains ? mesh->domains->head : nullptr;
    for (const fem3d_Domain* d = head; d; d = d->next) {
        if (!d->is_conductor() || !touches_source_panel(d))
            continue;
        auto* port = new fem_Circuit_Port;
        port->set_name(text(d->name()));
        if (sys->last_port)
            sys->last_port->next = port;
        else
            sys->port_list = port;
        sys->last_port = port;
        ++sys->num_ports;
        fem_PortParam* tail = nullptr;
        for (const fem3d_Domain* c = head; c; c = c->next) {
            if (!c->is_conductor())
                continue;
            auto* r = new fem_PortParam;
            r->name = vd::copy_text(c->name());
            r->did_0 = r->did_1 = c->id;
            (tail ? tail->next : port->param_list) = r;
            tail = r;
            ++port->port_aux;
            std::printf(" cnt = %d, port = %s, dm = %s\n", sys->num_ports, text(port->name),
                        text(c->name()));
        }
    }
}

int fem3d_CircuitExtraction::inductance_extraction()
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    vd::prepare_inductance_extraction(sys);
    sys->solution_list->head->solution_vector_allocation(mesh, sys->problem_type);
    ms_md_circuit_param_initiation();
    if (first_port(sys) == nullptr)
        throw yException3D(vd::kProblemType, vd::kIncompatibleCode,
                           "Inductance extraction: no conductor domain touches a source panel");
    const vd::ExtractionRankPhase ranks;
    // One array per port (the flux integrals index them by port).
    const int P = vd::count_ports(sys);
    PortEdgeArrays fields(mesh, P);
    const int formulation = sys->formulation;
    if (formulation != kVectorPotential) {
        const SavedEdgeSource restore(mesh->edges);
        if (const int status = named_source_fields(fields.rows()); status != 0)
            return status < 0 ? 0 : status;
        int k = 0;
        for (fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
            // Each port's cut fluxes with the records named after the ports.
            if (const int status = port_cut_fluxes(*p, k, -1); status != 0)
                return status < 0 ? 0 : status;
            sys->end_time();
        }
    }
    if (formulation == kScalarPotential)
        return 0;
    const int solved = conductor_source_field();
    if (solved != 0)
        return solved < 0 ? 0 : solved;
    // The source field on the elements of the port's domain.
    const std::vector<double> saved(mesh->edges->source, mesh->edges->source + mesh->edges->count);
    const SavedEdgeSource restore(mesh->edges);
    int k = 0;
    for (const fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
        std::fill(fields[k], fields[k] + mesh->edges->count, 0.0);
        for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (el->domain && std::strcmp(text(el->domain->name()), text(p->name)) == 0)
                for (int i = 0; i < el->n_edges; ++i)
                    fields[k][el->edges[i]->id] = saved[static_cast<std::size_t>(el->edges[i]->id)];
    }
    k = 0;
    for (fem_Circuit_Port* p = first_port(sys); p; p = p->next, ++k) {
        const int status = port_linked_fluxes(*p, fields[k]);
        if (status != 0)
            return status < 0 ? 0 : status;
        sys->end_time();
    }
    return 0;
}

int fem3d_CircuitExtraction::named_source_fields(double* const* fields)
{
    std::vector<fem_Source*> coils;
    for (fem_Source* s :
         fem3d_sys->source_list ? fem3d_sys->source_list->sources : std::vector<fem_Source*>())
        if (s && (s->type() == kCurrent || s->type() == kVoltage))
            coils.push_back(s);
    std::vector<double> values;
    for (const fem_Source* s : coils)
        values.push_back(s->s_value());
    // A coil's return panel keeps its sign: 1 A leaves where it enters.
    int k = 0, status = 0;
    for (const fem_Circuit_Port* p = first_port(fem3d_sys); p && status == 0; p = p->next, ++k) {
        const std::size_t n = std::strlen(text(p->name));
        for (std::size_t i = 0; i < coils.size(); ++i) {
            fem_Source* s = coils[i];
            const bool own = std::strncmp(text(s->get_name()), text(p->name), n) == 0;
            s->set_value(own ? std::copysign(1.0, values[i]) : 0.0);
            if (own)
                std::printf(kPortSource, text(p->name), text(s->get_name()));
        }
        status = current_field(fields[k], true);
    }
    for (std::size_t i = 0; i < coils.size(); ++i)
        coils[i]->set_value(values[i]);
    return status;
}

int fem3d_CircuitExtraction::conductor_source_field()
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    bool driven = false;
    for (const fem_Source* s :
         sys->source_list ? sys->source_list->sources : std::vector<fem_Source*>())
        driven = driven || (s && (s->type() == kCurrent || s->type() == kVoltage));
    if (!driven)
        return 0;
    const vd::KeptSetting kept(sys);
    sys->problem_type = kSteadyCurrent;
    sys->formulation = kDual;
    mesh->elements->element_domain_identification(sys, mesh);
    std::printf(kSourceField, sys->problem_type);
    std::printf(kSourceFormulation, sys->formulation);
    fem3d_DirectCurrent dc;
    dc.set_solution(sys->solution_list->head);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            dc.uniforming_current_density();
        const int status = dc.fem3d_direct_current(sys, mesh);
        if (pass == 1)
            dc.delete_uniforming_current_density();
        if (dc.cancelled())
            return -1;
        if (status != 0)
            return status;
    }
    if (sys->bndcd_list)
        sys->bndcd_list->remove_source_terminals(sys->source_list);
    mesh->edges->assign_solution_to_source();
    return 0;
}
