// The source-panel constraint equations: the walk over the excited facets,
// the two duplicate tests, the orientation sign and the right-hand side.
#include "formulations/circuit_equations/coil_equations.h"

#include "Fem3d_Mesh.h"
#include "Fem_LinEqn.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem_Source.h"

#include "assembly/detail/facet_weights.h"

#include <cstdio>
#include <set>

namespace {

constexpr int kCurrentSource = 1;
constexpr int kVoltageSource = 2;
constexpr int kMagneticFlux = 20;

// A null source excites nothing. An expression counts whatever its type, and a magnetic flux
// source only when the caller asks for it.
bool excites(const fem_Source* s, bool flux_sources)
{
    return s && (s->is_expr() || s->type() == kCurrentSource || s->type() == kVoltageSource ||
                 (flux_sources && s->type() == kMagneticFlux));
}

// A slot without a dof yields -1, the value that both duplicate tests compare and the equation
// stores.
int cut_dof(const fem3d_EdgeLink* l, int j)
{
    return l->dofs && l->dofs[j] ? l->dofs[j]->row : -1;
}

// The sign of a source-panel facet against the current's reference side.
double orientation(const fem_Source& s, const fem3d_Facet& f, int panel_id, bool side_by_conductor)
{
    // r is the matched terminal's domain counted from 0, or -1 while no pair names this panel. The
    // loop does not stop at a match: a later pair replaces an earlier one, and within one pair the
    // output face replaces the input face.
    int r = -1;
    bool input = false;
    for (int j = 0; j < s.num_input_output_pair(); ++j) {
        if (s.input_face(j) == panel_id) {
            r = s.input_domain(j) - 1;
            input = true;
        }
        if (s.output_face(j) == panel_id) {
            r = s.output_domain(j) - 1;
            input = false;
        }
    }
    const int own = s.panel_related_dom_id();
    if (own == -1 && r == -1)
        return 1.0;
    // The first element is the reference side unless the second exists and passes the chosen test:
    // being a conductor, or not being excluded.
    const fem3d_Element* side = f.elem[0];
    if (f.elem[1] && (side_by_conductor ? f.elem[1]->conductor != 0 : f.elem[1]->excluded == 0))
        side = f.elem[1];
    const int d = side && side->domain ? side->domain->id : -1;
    if (r != -1) {
        // r counts the terminal's domain from 0: the domain of id r + 1.
        const double h = d == r + 1 ? 1.0 : -1.0;
        // With input_domain 3, r is 2; a facet whose side lies in domain 3 gets h = 1, hence -1 as
        // input, while the same match on an output face gives +1.
        return input ? -h : h;
    }
    return own == -1 || own == d ? 1.0 : -1.0;
}

// The sign of edge e in the circulation round f that the normal of f's
// first three points orients: +1 along, -1 against, 0 off the facet. A
// quadrilateral's record need not hold its corners in cyclic order.
double circulation_sign(const fem3d_Facet& f, const fem3d_Edge& e)
{
    const voluna::detail::FacetCycle cycle = voluna::detail::facet_cycle(f);
    const auto normal = [](const fem3d_Point* a, const fem3d_Point* b, const fem3d_Point* c,
                           double n[3]) {
        const double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
        const double w[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
        n[0] = u[1] * w[2] - u[2] * w[1];
        n[1] = u[2] * w[0] - u[0] * w[2];
        n[2] = u[0] * w[1] - u[1] * w[0];
    };
    double record[3], round[3];
    normal(f.points[0], f.points[1], f.points[2], record);
    normal(f.points[cycle.point[0]], f.points[cycle.point[1]], f.points[cycle.point[2]], round);
    // The cycle may run round the facet opposite to its first three points, and then the two
    // normals have a negative product. For a unit square recorded as (0,0), (1,0), (1,1), a cycle
    // starting (0,0), (0,1), (1,1) has normals +1 and -1 along z, so the sense is flipped.
    const double turn =
        record[0] * round[0] + record[1] * round[1] + record[2] * round[2] < 0.0 ? -1.0 : 1.0;
    return turn * voluna::detail::cycle_sense(f, cycle, e);
}

} // namespace

namespace voluna::detail {

// Each facet yields at most one equation, from the first of its edges that passes the tests.
// Equations already in the vector take part in the duplicate tests, so what earlier calls left
// there matters. New ones are allocated here and not freed here.
void build_coil_equations(Fem3d_Mesh* mesh, const CoilEquationRules& rules,
                          std::vector<Fem_LinEqn*>& equations)
{
    std::set<int> carrying; // panels whose first equation carries the current
    for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        fem3d_Panel* panel = f->terminal;
        if (panel == nullptr || !excites(panel->source, rules.flux_sources) ||
            (rules.current_sources_only &&
             (panel->source->is_expr() || panel->source->type() != kCurrentSource)))
            continue;
        fem_Source& s = *panel->source;
        for (int i = 0; i < f->n_edges; ++i) {
            fem3d_Edge* e = f->edges[i];
            const fem3d_EdgeLink* l = e->links;
            // Only an edge with a link of one or two entries and a nonzero reference can carry an
            // equation.
            if (l == nullptr || (l->n != 1 && l->n != 2) || e->ref == 0)
                continue;
            std::printf(" n_link = %d \n", l->n);
            std::printf("canditate panel with source: %s\n", s.get_name() ? s.get_name() : "");
            for (int j = 0; j < l->n; ++j)
                std::printf("--- panel_id=%d, link_obj->link_id= %d \n", panel->id, l->ids[j]);
            bool same = false;
            for (const Fem_LinEqn* q : equations) {
                // Same length and same dofs in the same order mean this link already has its
                // equation, and the whole facet is then left, not just the edge.
                bool all = q->ndof == l->n;
                for (int j = 0; all && j < l->n; ++j)
                    all = q->dof[j] == cut_dof(l, j);
                same = same || all;
            }
            if (same) {
                std::printf("denied 1 because a eqn created to this link_id\n\n");
                break;
            }
            bool leads = false;
            // The weaker test looks for any dof of the link in first place of an earlier equation
            // and skips only this edge. With an equation on dofs 7, 9, the link 7, 9 ends the
            // facet, 9, 7 moves on to the next edge, and 9, 12 passes both tests.
            for (const Fem_LinEqn* q : equations)
                for (int j = 0; j < l->n; ++j)
                    leads = leads || q->dof[0] == cut_dof(l, j);
            if (leads) {
                std::printf("denied 2 because a eqn created to this link_id\n\n");
                continue;
            }
            // An edge off its facet's circulation (a broken record) carries no equation.
            const double sense = circulation_sign(*f, *e);
            // sense becomes a factor of the divisor h below, so a zero must not get past here.
            if (sense == 0.0)
                continue;
            std::printf(
                "target_facet: *facet id=%d, ref=%d, boundary_type=%d, panel=%d, source_type=%d\n",
                f->id, f->ref, f->boundary_type, panel->id, s.type());
            std::printf(
                "target_edge: *edge id=%d, ref=%d, dof_id=%d, link_dof=%d, boundary_test=%d\n",
                e->id, e->ref, e->dof_no, l->marker, e->label);
            auto* eq = new Fem_LinEqn(l->n);
            equations.push_back(eq);
            std::printf("new eqn_size = %d \n", static_cast<int>(equations.size()));
            for (int j = 0; j < l->n; ++j) {
                eq->dof[j] = cut_dof(l, j);
                eq->coeff[j] = l->coeffs[j];
                std::printf("equation %d target_link_id: = %d dof_id: = %d\n",
                            static_cast<int>(equations.size()), l->ids[j], eq->dof[j]);
            }
            // f->orient is read only after this call; keep that order.
            f->get_outer_normal();
            double h = orientation(s, *f, panel->id, rules.side_by_conductor);
            // h gathers the signs of terminal side, edge direction and facet orientation with the
            // link's first coefficient, and the right-hand side is divided by it.
            h *= sense * eq->coeff[0] * f->orient;
            const double turns = s.num_turns();
            std::printf(" coil num_turns =%d \n", s.num_turns());
            // With 100 turns, a source value of 2 and h = -1 this gives -200, or -100 under
            // unit_sources.
            double b = rules.unit_sources ? turns / h : turns * s.value() / h;
            // insert reports false once the panel is in the set, so a later equation of the same
            // panel starts from 0. The branches below assign b afresh and replace whatever was set
            // here.
            if (!carrying.insert(panel->id).second)
                b = 0.0;
            // The expression is evaluated for the requested time before value() is read; with
            // unit_expressions the value stays out and only turns / h remains.
            if (s.is_expr()) {
                s.update_time_space(rules.expression_time, nullptr);
                b = rules.unit_expressions ? turns / h : s.value() * turns / h;
                std::printf(" is_expression, source value =%e \n", b);
            }
            // These cases come last and override the expression result as well: the right-hand
            // side keeps just turns / h, without the source value. A current source gets here only
            // with more than one terminal pair and a positive number of parallel paths.
            if (s.type() == kVoltageSource) {
                std::printf("voltage source,and field-circuit coupled needed!!! \n");
                b = turns / h;
                std::printf(" source value =%e \n", b);
            } else if (s.type() == kCurrentSource && s.num_input_output_pair() > 1 &&
                       s.num_parallel_paths() > 0) {
                std::printf("Current source with coil parallel connected,and field-circuit coupled "
                            "needed!!! \n");
                b = turns / h;
                std::printf(" source value =%e \n", b);
            }
            eq->rhs = b;
            std::printf("assigned source value =%e \n\n", b);
            // One equation per facet is enough, so its remaining edges are not examined.
            break;
        }
    }
    std::printf(" eqn_size = %d \n", static_cast<int>(equations.size()));
}

} // namespace voluna::detail
