// The coils of the magnetostatic solver driven by "Current" and "Voltage"
// sources: a steady-current solve in the dual (edge) formulation carries
// their ampere-turns (J = curl T in the conductors), and T becomes the edge
// source values whose load, the integral of w_i . curl T over each
// conductor, the vector-potential assembly adds.
//
// A "Voltage" coil's solve carries one ampere per turn (its cut equation
// takes the bare turn count): its dissipated power 2 W is then the coil's
// resistance R, and its whole source field, its cuts' share outside the
// conductor too, is scaled to the current V / R.
#include "fem3d_MagnetoStatic.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_BndcdList.h"
#include "fem3d_DirectCurrent.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_SourceList.h"
#include "fem3d_Tetra.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "formulations/circuit_equations/panel_current.h"
#include "formulations/sources/source_field.h"
#include "mesh/detail/conductor_regions.h"
#include "mesh/detail/cut_terms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kSteadyCurrentMagnetoStaticCoils = 1;
constexpr int kMagnetostaticMagnetoStaticCoils = 2;
constexpr int kDualMagnetoStaticCoils = 1;
constexpr int kVoltageMagnetoStaticCoils = 2;
constexpr const char* kSolver = "Magnetostatic solver";
constexpr const char* kNoCoilCurrent =
    "Magnetostatic solver: the voltage source \"%s\" drives no current (its panel %d "
    "has no conductor with a resistance)";
constexpr const char* kResistanceLine = " voltage source %s: R = %e, I = %e\n";
constexpr const char* kUnreadCut =
    "Magnetostatic solver: cut %d links coils of different currents and no edge carries it "
    "alone, so its share of the voltage coils' source field is unknown";

// Puts the problem type and formulation back however the solve ends.
struct ProblemRestore {
    Fem3d_Sys* sys;
    int formulation;
    ~ProblemRestore()
    {
        sys->problem_type = kMagnetostaticMagnetoStaticCoils;
        sys->formulation = formulation;
    }
};

// The conducting region on a source's panel, or -1 when none touches it.
int coil_region(const Fem3d_Mesh* mesh, const std::vector<int>& region, const fem_Source& s)
{
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (f->terminal == nullptr || f->terminal->id != s.panel_id())
            continue;
        for (const fem3d_Element* el : f->elem)
            if (el && el->conductor)
                return region[static_cast<std::size_t>(el->id)];
    }
    return -1;
}

// The losses of the unit-current solution over the domains of a conducting
// region: the power (1 A per turn)^2 R, so R.
double region_resistance(const Fem3d_Mesh* mesh, const std::vector<int>& region, int r)
{
    std::vector<const fem3d_Domain*> domains;
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (el->domain && region[static_cast<std::size_t>(el->id)] == r &&
            std::find(domains.begin(), domains.end(), el->domain) == domains.end())
            domains.push_back(el->domain);
    double power = 0.0;
    for (const fem3d_Domain* d : domains)
        power += d->energy;
    return power;
}

const char* source_name(const fem_Source& s)
{
    return s.get_name() ? s.get_name() : "";
}

// The voltage sources of one conducting region and the current they drive.
struct VoltageCoil {
    int region;
    std::vector<const fem_Source*> terminals;
    double current;
};

// Whether the facet's panel carries s and one of its edges the cut links
// that the steady-current solve built its equation on.
bool carries_equation(const fem3d_Facet* f, const fem_Source* s)
{
    if (f->terminal == nullptr || f->terminal->source != s)
        return false;
    for (int i = 0; i < f->n_edges && i < 3; ++i) {
        const fem3d_EdgeLink* l = f->edges[i]->links;
        if (l && (l->n == 1 || l->n == 2) && f->edges[i]->ref != 0)
            return true;
    }
    return false;
}

// The voltage across a coil in the direction of its unit current: a closed
// coil's one source value (its cut carries the current as a "Current"
// source of that value would); between two terminals, the potential of
// the one where the current enters less the other's.
double coil_voltage(const Fem3d_Mesh* mesh, const std::vector<const fem_Source*>& terminals)
{
    if (terminals.size() == 1)
        return terminals[0]->value(terminals[0]->time);
    if (terminals.size() > 2)
        vd::not_available("a voltage coil of more than two terminals (field-circuit coupling)");
    const fem_Source* a = terminals[0];
    const fem_Source* b = terminals[1];
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (carries_equation(f, b))
            std::swap(a, b);
        if (carries_equation(f, a))
            break;
    }
    const double drop = a->value(a->time) - b->value(b->time);
    return vd::panel_outflow(mesh, a) > 0.0 ? -drop : drop;
}

// Whether the edge's value holds the total of its cut links.
bool carries_links(const fem3d_Edge& e)
{
    return e.links != nullptr && e.n_links > 0;
}

// The value of each cut in the unit solve, read off the edges that link
// that cut alone.
std::map<int, double> cut_values(const fem3d_EdgeList& edges)
{
    std::map<int, double> value;
    for (const fem3d_Edge* e = edges.head; e; e = e->next)
        if (carries_links(*e) && e->links->n == 1 && e->links->coeffs[0] != 0.0)
            value.emplace(e->links->ids[0], e->links->value / e->links->coeffs[0]);
    return value;
}

// Scales the unit solve's T by the current of its coil, everywhere it
// lives: the part of an edge of a conductor's elements that its own
// unknown carries by that conductor's current, and the part that each cut
// carries (its value times the edge's link coefficient, also on the edges
// outside the conductors, where the scalar potential takes it as the
// coil's source field) by the current of the conductor the cut belongs to.
void scale_coil_fields(const Fem3d_Mesh* mesh, const std::vector<int>& region,
                       const std::vector<double>& region_current)
{
    fem3d_EdgeList* edges = mesh->edges;
    std::vector<double> own(static_cast<std::size_t>(edges->count), 1.0);
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (el->conductor)
            for (int i = 0; i < el->n_edges; ++i)
                own[static_cast<std::size_t>(el->edges[i]->id)] =
                    region_current[static_cast<std::size_t>(
                        region[static_cast<std::size_t>(el->id)])];
    std::map<int, double> cut_current;
    for (const auto& [cut, r] : vd::cut_regions(*mesh, region))
        cut_current[cut] = region_current[static_cast<std::size_t>(r)];
    const auto current_of = [&](int cut) {
        const auto it = cut_current.find(cut);
        return it == cut_current.end() ? 1.0 : it->second;
    };
    std::map<int, double> values; // read when an edge links cuts of several currents
    for (fem3d_Edge* e = edges->head; e; e = e->next) {
        double& v = edges->solution[e->id];
        const vd::CutTerms terms = carries_links(*e) ? vd::terms_of(*e) : vd::CutTerms();
        if (terms.empty()) {
            v *= own[static_cast<std::size_t>(e->id)];
            continue;
        }
        const double first = current_of(terms.front().id);
        double linked = first * e->links->value;
        if (std::any_of(terms.begin(), terms.end(),
                        [&](const vd::CutTerm& t) { return current_of(t.id) != first; })) {
            if (values.empty())
                values = cut_values(*edges);
            linked = 0.0;
            for (const vd::CutTerm& t : terms) {
                const auto x = values.find(t.id);
                if (x == values.end())
                    throw yException3D(vd::kProblemType, vd::kIncompatibleCode, kUnreadCut, t.id);
                linked += current_of(t.id) * t.coeff * x->second;
            }
        }
        v = own[static_cast<std::size_t>(e->id)] * (v - e->links->value) + linked;
        e->links->value = linked;
    }
}

} // namespace

bool fem3d_MagnetoStatic::dc_source_solve(bool announce)
{
    Fem3d_Sys* sys = fem3d_sys;
    Fem3d_Mesh* mesh = fem3d_mesh;
    const ProblemRestore restore{sys, sys->formulation};
    sys->problem_type = kSteadyCurrentMagnetoStaticCoils;
    sys->formulation = kDualMagnetoStaticCoils;
    mesh->elements->element_domain_identification(sys, mesh);
    if (announce)
        vd::print_source_field_lines(sys);
    fem3d_DirectCurrent dc;
    dc.cuts_per_conductor = restore.formulation == 0 || restore.formulation == 2;
    dc.no_constraint_equations = false;
    dc.third_flag = true;
    dc.set_solution(sol);
    // The port flag would hand the solve to the resistance extraction.
    const int ports = sys->port_extraction;
    sys->port_extraction = 0;
    const auto solved = voluna::detail::solve_source_field(dc, sys, mesh, status_);
    sys->port_extraction = ports;
    if (solved == voluna::detail::SourceField::Cancelled)
        cancelled_ = true;
    if (solved != voluna::detail::SourceField::Solved)
        return false;
    vd::check_coil_currents(mesh, sys->source_list, kSolver, sys->unit_coil_sources);
    scale_voltage_coils();
    mesh->edges->assign_solution_to_source();
    return true;
}

void fem3d_MagnetoStatic::scale_voltage_coils() const
{
    const Fem3d_Mesh* mesh = fem3d_mesh;
    std::vector<VoltageCoil> coils;
    std::vector<int> region;
    for (const fem_Source* s :
         fem3d_sys->source_list ? fem3d_sys->source_list->sources : std::vector<fem_Source*>()) {
        if (s == nullptr || s->type() != kVoltageMagnetoStaticCoils)
            continue;
        if (region.empty())
            region = vd::conductor_regions(*mesh);
        const int r = coil_region(mesh, region, *s);
        if (r < 0)
            throw yException3D(vd::kProblemType, vd::kIncompatibleCode, kNoCoilCurrent,
                               source_name(*s), s->panel_id());
        VoltageCoil* coil = nullptr;
        for (VoltageCoil& c : coils)
            if (c.region == r)
                coil = &c;
        if (coil == nullptr)
            coil = &coils.emplace_back(VoltageCoil{r, {}, 0.0});
        coil->terminals.push_back(s);
    }
    for (VoltageCoil& c : coils) {
        const double R = region_resistance(mesh, region, c.region);
        if (!(R > 0.0) || !std::isfinite(R))
            throw yException3D(vd::kProblemType, vd::kIncompatibleCode, kNoCoilCurrent,
                               source_name(*c.terminals[0]), c.terminals[0]->panel_id());
        c.current = coil_voltage(mesh, c.terminals) / R;
        // Printed as the current into the conductor at the first source's
        // panel (a closed coil's: in the sense of a "Current" source).
        const fem_Source& first = *c.terminals[0];
        const double drop =
            c.terminals.size() == 1
                ? first.value(first.time)
                : first.value(first.time) - c.terminals[1]->value(c.terminals[1]->time);
        std::printf(kResistanceLine, source_name(first), R, drop / R);
    }
    if (coils.empty())
        return;
    std::vector<double> region_current(
        static_cast<std::size_t>(*std::max_element(region.begin(), region.end()) + 1), 1.0);
    for (const VoltageCoil& c : coils)
        region_current[static_cast<std::size_t>(c.region)] = c.current;
    scale_coil_fields(mesh, region, region_current);
}

int fem3d_MagnetoStatic::calculate_dc_source()
{
    vd::print_source_field_lines(fem3d_sys);
    const bool solved = dc_source_solve(false);
    // The steady-current solve leaves its own element marks behind.
    fem3d_mesh->elements->element_domain_identification(fem3d_sys, fem3d_mesh);
    return solved ? 0 : 1;
}
