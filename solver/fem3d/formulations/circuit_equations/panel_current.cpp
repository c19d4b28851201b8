/*
 * Measures the current that an edge solution drives through a source's panel, and uses it to
 * orient voltage terminals and to refuse a solve that lost its ampere-turns. Both uses rest on
 * panel_outflow, which walks the mesh's facets and returns twice the signed flux: the orientation
 * reads only the sign, the check halves the magnitude. They read mesh->edges->solution, so the
 * solve's values must be stored there first. Separating the sub-groups needs no solution; it only
 * marks panels as excluded.
 */
#include "formulations/circuit_equations/panel_current.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem_Source.h"
#include "fem_SourceList.h"
#include "yException3D.h"

#include "assembly/detail/facet_weights.h"
#include "assembly/detail/unavailable.h"
#include "boundary/detail/source_panels.h"
#include "detail/error_codes.h"

#include <cmath>
#include <vector>

namespace voluna::detail {

namespace {

constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;
constexpr const char* kCurrentMissing =
    "%s: the current solve carries %g A through panel %d of the source \"%s\", not its %g "
    "ampere-turns (the cuts of its conductor do not carry it)";
// The current through a source panel is its cut's value by construction:
// only the solve's rounding separates them.
constexpr double kCurrentTolerance = 1e-6;

// The circulation of the edge values T round the facet along its points'
// cyclic order: by Stokes, the flux of curl T through it, on any element.
double facet_circulation(const fem3d_Facet& f, const double* T)
{
    const FacetCycle cycle = facet_cycle(f);
    double sum = 0.0;
    // Each edge value counts along the edge's own direction, so cycle_sense turns it to the
    // facet's cycle before summing. Empty edge slots add nothing.
    for (int k = 0; k < f.n_edges; ++k)
        if (const fem3d_Edge* e = f.edges[k])
            sum += cycle_sense(f, cycle, *e) * T[e->id];
    return sum;
}

} // namespace

double panel_outflow(const Fem3d_Mesh* mesh, const fem_Source* s, int panel)
{
    const double* T = mesh->edges->solution;
    double flux = 0.0;
    const fem3d_Domain* side = nullptr; // of an interior panel: one side throughout
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        // A negative panel id takes in every facet of the source.
        if (f->terminal == nullptr || f->terminal->source != s ||
            (panel >= 0 && f->terminal->id != panel))
            continue;
        const fem3d_Element* el = f->elem[0] && f->elem[0]->conductor ? f->elem[0] : f->elem[1];
        // Once a side is known, the element in that domain wins over the first choice. If
        // neighbouring facets of an interior panel list their two elements in opposite order,
        // their fluxes would otherwise get opposite signs and cancel.
        if (side && f->elem[1] && f->elem[1]->domain == side)
            el = f->elem[1];
        else if (side && f->elem[0] && f->elem[0]->domain == side)
            el = f->elem[0];
        // Facets without a conductor on the chosen side add nothing and leave the remembered side
        // as it was.
        if (el == nullptr || !el->conductor)
            continue;
        side = el->domain;
        const FacetCycle cycle = facet_cycle(*f);
        const fem3d_Point* p[3] = {f->points[cycle.point[0]], f->points[cycle.point[1]],
                                   f->points[cycle.point[2]]};
        const double u[3] = {p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z};
        const double w[3] = {p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z};
        // Cross product of two facet edges: its length is twice the triangle's area, which is
        // where the factor two in the result comes from.
        const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                             u[0] * w[1] - u[1] * w[0]};
        double out[3] = {p[0]->x, p[0]->y, p[0]->z}; // from the element's centre to the facet
        for (int k = 0; k < el->n_vertices; ++k) {
            out[0] -= el->vertices[k]->x / el->n_vertices;
            out[1] -= el->vertices[k]->y / el->n_vertices;
            out[2] -= el->vertices[k]->z / el->n_vertices;
        }
        // The normal follows the point cycle and may point either way. A positive product with the
        // vector from the element's centre means it already points outward.
        const double sign = n[0] * out[0] + n[1] * out[1] + n[2] * out[2] > 0.0 ? 1.0 : -1.0;
        // Here n only gives the sign, so three of a quadrilateral's points are enough; the
        // circulation supplies the size.
        if (el->kind != 0 || el->tetra == nullptr || f->n_points != 3) {
            // Twice the flux, as the triangle's |n| is twice its area.
            flux += sign * 2.0 * facet_circulation(*f, T);
            continue;
        }
        double J[3] = {0.0, 0.0, 0.0};
        el->tetra->two_form_field(J, 0.0, 0.0, 0.0, T, nullptr, nullptr);
        // With J = (0, 0, 3) on the triangle (0,0,0), (1,0,0), (0,1,0), n is (0, 0, 1) and the
        // term is 3, twice the flux of 1.5 through the area of 1/2.
        flux += sign * (J[0] * n[0] + J[1] * n[1] + J[2] * n[2]);
    }
    return flux;
}

void orient_voltage_terminals(const Fem3d_Mesh* mesh, const std::vector<fem_Source*>& sources)
{
    constexpr int kVoltage = 2;
    std::vector<fem_Source*> voltage;
    for (fem_Source* s : sources)
        if (s != nullptr && s->type() == kVoltage)
            voltage.push_back(s);
    for (fem_Source* s : voltage) {
        int terminals = 0;
        // A source always counts itself. A negative domain id matches no other source, so such a
        // terminal stays alone.
        for (const fem_Source* o : voltage)
            if (o == s || (s->panel_related_dom_id() >= 0 &&
                           o->panel_related_dom_id() == s->panel_related_dom_id()))
                ++terminals;
        if (terminals > 2)
            not_available("a voltage coil of more than two terminals (field-circuit coupling)");
        // panel_outflow is positive where current leaves the conductor, hence -1. A lone terminal
        // skips the measurement, and an outflow of exactly 0 gives +1.
        s->set_direction(terminals == 2 && panel_outflow(mesh, s) > 0.0 ? -1.0 : 1.0);
    }
}

void separate_sub_groups(Fem3d_Mesh* mesh, const std::vector<fem_Source*>& sources)
{
    for (fem_Source* s : sources) {
        if (s == nullptr || s->sub_group_count < 1)
            continue;
        // Runs for a single sub-group too; the g > 1 test below then skips the panel walk.
        s->sub_group_id_initial();
        const int g = s->sub_group_count;
        for (fem3d_Panel* p = mesh->panels ? mesh->panels->head : nullptr; g > 1 && p;
             p = p->next) {
            // Domain ids count from 1, the panel's sides from 0.
            const auto between = [p](int a, int b) {
                // Domains 3 and 5 match a panel whose sides are 2 and 4, in either order, so the
                // loops below need each pair only once.
                return (p->side_index[0] == a - 1 && p->side_index[1] == b - 1) ||
                       (p->side_index[0] == b - 1 && p->side_index[1] == a - 1);
            };
            // Inputs are compared with inputs and outputs with outputs. A panel between one
            // group's input and another's output is not marked here.
            for (int i = 0; i < g; ++i)
                for (int j = i + 1; j < g; ++j)
                    if (between(s->input_domain(i), s->input_domain(j)) ||
                        between(s->output_domain(i), s->output_domain(j)))
                        p->excluded = 1;
        }
    }
}

// Looks at both sides of each facet and stops at the first conductor. The current check uses it to
// pass over sources whose panels touch none, since those would measure 0 and be refused.
bool panel_touches_conductor(const Fem3d_Mesh* mesh, const fem_Source& s)
{
    for (const fem3d_Facet* f = mesh->facets->head; f; f = f->next)
        if (f->terminal && f->terminal->source == &s)
            for (const fem3d_Element* el : f->elem)
                if (el && el->conductor)
                    return true;
    return false;
}

void check_coil_currents(const Fem3d_Mesh* mesh, const fem_SourceList* sources, const char* solver,
                         bool unit_currents)
{
    // A null source list is treated as an empty one, so nothing is checked.
    for (const fem_Source* s : sources ? sources->sources : std::vector<fem_Source*>()) {
        if (s == nullptr || (s->type() != kCurrentSource && s->type() != kVoltageSource))
            continue;
        // A voltage source's solve, and that of a current source whose
        // parallel sub-groups share its current by circuit rows, is of one
        // ampere per turn.
        const bool parallel_groups = s->type() == kCurrentSource &&
                                     s->num_input_output_pair() > 1 && s->connection_type() == 1;
        const bool unit = unit_currents || s->type() == kVoltageSource || parallel_groups;
        // 100 turns at -2 A ask for 200 ampere-turns, or 100 when the solve is of unit current.
        // The sign is dropped because only the magnitude is compared.
        const double wanted = s->num_turns() * (unit ? 1.0 : std::fabs(s->value()));
        // A zero target would make the relative tolerance zero and turn plain rounding into a
        // refusal.
        if (wanted == 0.0 || !panel_touches_conductor(mesh, *s))
            continue;
        // Unless the sub-groups are driven apart, the whole source is measured and the panel id
        // only serves the message.
        const bool each = drives_sub_groups(*s);
        for (const int panel : source_panels(*s)) {
            const double carried = std::fabs(panel_outflow(mesh, s, each ? panel : -1)) / 2.0;
            // For 200 ampere-turns the permitted difference is 0.0002.
            if (std::fabs(carried - wanted) > kCurrentTolerance * wanted)
                throw yException3D(kProblemType, kIncompatibleCode, kCurrentMissing, solver,
                                   carried, panel, s->get_name() ? s->get_name() : "", wanted);
        }
    }
}

} // namespace voluna::detail
