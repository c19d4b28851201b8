// The coils of the magnetostatic solver driven by "Current" and "Voltage"
// sources: a steady-current solve in the dual (edge) formulation carries
// their ampere-turns (J = curl T in the conductors), and T becomes the edge
// source values whose load, the integral of w_i . curl T over each
// conductor, the vector-potential assembly adds.
//
// A "Voltage" coil's solve carries one ampere per turn (its cut equation
// takes the bare turn count): its dissipated power 2 W is then the coil's
// resistance R, and its source values are scaled to the current V / R.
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
#include "formulations/detail/panel_current.h"
#include "formulations/detail/source_field.h"
#include "mesh/detail/conductor_regions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    // A coil's T lives on the edges of its conductor's elements, which no
    // other conductor touches (it would belong to the same region).
    fem3d_EdgeList* edges = mesh->edges;
    std::vector<double> scale(static_cast<std::size_t>(edges->count), 1.0);
    for (const fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (!el->conductor)
            continue;
        for (const VoltageCoil& c : coils)
            if (region[static_cast<std::size_t>(el->id)] == c.region)
                for (int i = 0; i < el->n_edges; ++i)
                    scale[static_cast<std::size_t>(el->edges[i]->id)] = c.current;
    }
    for (fem3d_Edge* e = edges->head; e; e = e->next)
        edges->solution[e->id] *= scale[static_cast<std::size_t>(e->id)];
}

int fem3d_MagnetoStatic::calculate_dc_source()
{
    vd::print_source_field_lines(fem3d_sys);
    const bool solved = dc_source_solve(false);
    // The steady-current solve leaves its own element marks behind.
    fem3d_mesh->elements->element_domain_identification(fem3d_sys, fem3d_mesh);
    return solved ? 0 : 1;
}
