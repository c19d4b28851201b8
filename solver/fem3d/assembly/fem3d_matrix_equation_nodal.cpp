// Nodal-element assembly: the stiffness of scalar potentials on points
// (and edge-borne second-order unknowns) with the matching factors of
// periodic points, heat-transfer facet terms, volume and panel loads, and
// the heat-capacity mass term of transient heat conduction; the nonlinear
// walk of the magnetic scalar potential (secant permeability at the
// centroid, Newton term x G G^T / V, residual -K phi).
//
// Loads are SI: coefficients carry the length scale L once (metric kind
// 1), so a density is multiplied by the measure of its support in m (L^3
// for a volume, L^2 for a facet), and a total (charge, current) is divided
// by the measure of its support in mesh units. A facet load is the exact
// integral of the linear nodal functions, A/3 per point, shared between the
// kept elements on the facet's sides.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Bndcd.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_MatchingPoint.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Source.h"

#include "assembly/detail/domain_groups.h"
#include "assembly/detail/facet_weights.h"
#include "assembly/detail/field_secant.h"
#include "assembly/detail/potential_newton.h"
#include "assembly/detail/unavailable.h"
#include "mesh/detail/solid_fields.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace vd = voluna::detail;

namespace {

constexpr int kMaxLocalEquationNodal = 20;
// Source kinds.
constexpr int kCurrentEquationNodal = 1;
constexpr int kCharge = 3;
constexpr int kCurrentDensity = 4;
constexpr int kChargeDensity = 5;
constexpr int kHeatSource = 13;
constexpr int kHeatFlux = 14;
// The Newton term is damped tenfold where the permeability changes faster.
constexpr double kSteepPermeability = 1e-6;

// DOF numbers and matching factors of an element's local nodal unknowns:
// vertices, then the edge-borne unknowns of its first edges.
struct NodalLocal {
    int n = 0;
    int dof[kMaxLocalEquationNodal];
    double factor[kMaxLocalEquationNodal];
};

NodalLocal nodal_local(const fem3d_Element* el, int n_nodal)
{
    NodalLocal l;
    l.n = n_nodal;
    for (int r = 0; r < n_nodal; ++r) {
        if (r < el->n_vertices) {
            const fem3d_Point* p = el->vertices[r];
            l.dof[r] = p->dof_no[0];
            l.factor[r] = p->master ? p->master->sign() : 1.0;
        } else {
            const fem3d_Edge* e = el->edges[r - el->n_vertices];
            l.dof[r] = e->dof2_no;
            l.factor[r] = e->master ? e->master->sign() : 1.0;
        }
    }
    return l;
}

// The kept elements on the sides of a facet (1 on the boundary).
int kept_sides(const fem3d_Facet* f)
{
    int n = 0;
    for (const fem3d_Element* el : f->elem)
        n += el != nullptr && !el->excluded;
    return n > 0 ? n : 1;
}

// Adds load to the right-hand side of every free point of the facet (a
// quadrilateral's four).
void add_to_facet_points(double* rhs, const fem3d_Facet* f, double load)
{
    for (int k = 0; k < f->n_points; ++k) {
        const int d = f->points[k]->dof_no[0];
        if (d >= 0)
            rhs[d] += load;
    }
}

double known_at(const double* values, const fem3d_Point* p)
{
    return values ? values[p->id] : 0.0;
}

} // namespace

bool fem3d_matrix_equation::refresh_temperatures()
{
    const int type = sys->problem_type;
    fem3d_PointList* points = mesh->points;
    if (!sys->is_coupled || !(type == 1 || type == 3 || type == 4) ||
        points->coupling_value == nullptr)
        return false;
    std::vector<double> temperature(points->count, 0.0);
    for (fem3d_Point* p = points->head; p; p = p->next)
        if (p->id >= 0 && p->id < points->count)
            temperature[p->id] = points->coupling_value[p->id];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        double sum = 0.0;
        for (int k = 0; k < 4 && k < el->n_vertices; ++k)
            if (el->vertices[k]->id >= 0)
                sum += temperature[el->vertices[k]->id];
        el->temperature = sum / 4.0;
    }
    return true;
}

void fem3d_matrix_equation::nodal_element_matrix_assembly(double, bool, fem3d_DomainGroup* group)
{
    refresh_temperatures();
    double known[kMaxLocalEquationNodal];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || !voluna::detail::in_group(group, el))
            continue;
        for (double& v : known)
            v = 0.0;
        for (int k = 0; k < el->n_vertices; ++k)
            known[k] = known_at(node_value, el->vertices[k]);
        fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        nodal_element_add_to_equation(el, em, known);
    }
}

void fem3d_matrix_equation::nodal_element_add_to_equation(fem3d_Element* el,
                                                          fem3d_elementary_matrix& em,
                                                          double* known)
{
    Fem_Matrix& m = *matrix;
    em.nodal_stiffness_matrix();
    const NodalLocal l = nodal_local(el, em.n_nodal);
    for (int r = 0; r < l.n; ++r) {
        if (l.dof[r] < 0)
            continue;
        for (int c = 0; c < l.n; ++c)
            m.mat_store(l.dof[r], l.dof[c], l.factor[r] * elm_mtx[r][c] * l.factor[c], known[c]);
    }
    const int type = sys->problem_type;
    if (type == 11 || type == 12)
        add_nodal_facet_terms(el, em);
    add_nodal_impressed_load(el, em);
    add_nodal_volume_sources(el, em);
    add_nodal_panels(el, em);
}

void fem3d_matrix_equation::add_nodal_impressed_load(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    bool impressed = false;
    for (int e = 0; e < el->n_edges && edge_source; ++e)
        impressed = impressed || edge_source[el->edges[e]->id] != 0.0;
    if (!impressed)
        return;
    const NodalLocal l = nodal_local(el, em.n_nodal);
    em.nodal_one_form_coupling_matrix();
    for (int r = 0; r < l.n; ++r) {
        if (l.dof[r] < 0)
            continue;
        // A prism's local edge may run against its global edge.
        double s = 0.0;
        for (int e = 0; e < el->n_edges; ++e)
            s += vd::local_edge_sign(*el, e) * edge_source[el->edges[e]->id] * elm_mtx[r][e];
        matrix->rhs[l.dof[r]] -= s;
    }
}

void fem3d_matrix_equation::nodal_impressed_source_rhs(const std::vector<fem3d_Element*>* elements,
                                                       const double* coefficients)
{
    const auto add = [&](fem3d_Element* el, double coefficient) {
        fem3d_elementary_matrix em(material_code, el, coefficient, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        add_nodal_impressed_load(el, em);
    };
    if (elements) {
        for (std::size_t i = 0; i < elements->size(); ++i)
            add((*elements)[i], coefficients ? coefficients[i] : 0.0);
        return;
    }
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded)
            add(el, 0.0);
}

// Convection (first set) and radiation (third set) matrices and loads of
// the element's facets in heat problems: a triangle's three points, a
// quadrilateral's four corners (facet_weights.h), on every facet.
void fem3d_matrix_equation::add_nodal_facet_terms(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const double L2 = unit_scale * unit_scale;
    for (int f = 0; f < el->n_facets; ++f) {
        fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        if (panel == nullptr || (!panel->mixed && !panel->radiation))
            continue;
        const double area = f < 4 ? em.facet_area[f] : facet->area();
        const vd::FacetCycle cycle = vd::facet_cycle(*facet);
        const int n = cycle.n;
        for (int a = 0; a < n; ++a) {
            const int ra = facet->points[cycle.point[a]]->dof_no[0];
            if (ra < 0)
                continue;
            for (int b = 0; b < n; ++b) {
                const fem3d_Point* pb = facet->points[cycle.point[b]];
                if (panel->mixed) {
                    const double w = vd::convection_weight(n, a, b) * area;
                    m.mat_store(ra, pb->dof_no[0], L2 * panel->mixed->neumann_coefficient * w,
                                known_at(node_value, pb));
                }
                if (panel->radiation) {
                    const double w = (a == b ? 1.0 / 2.0 : 1.0 / 12.0) * area;
                    // Known value 0: the third right-hand side keeps the pure radiation
                    // coefficient.
                    m.mat3_store(ra, pb->dof_no[0], L2 * panel->radiation->neumann_coefficient * w,
                                 0.0);
                }
            }
            if (panel->mixed)
                m.rhs[ra] += L2 * panel->mixed->neumann_coefficient * area / n *
                             panel->mixed->dirichlet_coefficient;
            if (panel->radiation && m.rhs3)
                m.rhs3[ra] += L2 * panel->radiation->neumann_coefficient * area / n;
        }
    }
}

void fem3d_matrix_equation::add_nodal_volume_sources(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    fem3d_Domain* domain = el->domain;
    const int type = sys->problem_type;
    // A chain's loss density heats the element whatever sources its domain has.
    const bool losses = (type == 11 || type == 12) && sys->is_coupled && el->energy != 0.0;
    if (domain == nullptr || (domain->sources.empty() && !losses))
        return;
    Fem_Matrix& m = *matrix;
    const NodalLocal l = nodal_local(el, em.n_nodal);
    bool integrals = false;
    auto add = [&](double q, int n_rows) {
        if (!integrals) {
            em.nodal_integral_vector();
            integrals = true;
        }
        for (int r = 0; r < n_rows; ++r)
            if (l.dof[r] >= 0)
                m.rhs[l.dof[r]] += q * elm_mtx[r][0];
    };
    const double L3 = unit_scale * unit_scale * unit_scale;
    for (const fem_Source* s : domain->sources) {
        if (s == nullptr)
            continue;
        if (s->type() == kCharge) {
            // A volume not yet computed is computed here, never divided by as 0.
            const double volume = domain->volume != 0.0 ? domain->volume : domain->calc_volume();
            add(s->value() / volume, l.n);
        } else if (s->type() == kChargeDensity) {
            add(s->value() * L3, l.n);
        } else if (s->type() == kHeatSource) {
            add(s->value() * L3, el->n_vertices);
        }
    }
    if (losses)
        add(std::fabs(el->energy) * L3, el->n_vertices);
}

void fem3d_matrix_equation::add_nodal_panel_loads(int type, double unit_scale, fem3d_Element* el,
                                                  double* rhs)
{
    const double L2 = unit_scale * unit_scale;
    for (int f = 0; f < el->n_facets; ++f) {
        fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        if (panel == nullptr)
            continue;
        // A corner's share of the facet: a triangle's third, a
        // parallelogram's quarter (the integral of its bilinear function).
        const double area = facet->area();
        const double corner = area / facet->n_points;
        const double share = corner / kept_sides(facet);
        const fem_Source* s = panel->source;
        if (s && (s->type() == kCharge || s->type() == kChargeDensity)) {
            const double sigma =
                s->type() == kCharge ? s->value() / (panel->area * L2) : s->value();
            add_to_facet_points(rhs, facet, share * L2 * sigma);
        }
        if (panel->neumann) {
            std::printf(" %d, %d, %d ", 3, panel->id, facet->ref);
            std::printf(" %d, ", facet->elem[0] ? facet->elem[0]->domain_id : -1);
            if (facet->elem[1])
                std::printf(" %d \n", facet->elem[1]->domain_id);
            else
                std::printf(" \n");
            add_to_facet_points(rhs, facet, share * panel->neumann->value * L2);
        }
        if (type == 1 && s &&
            (s->type() == kCurrentEquationNodal || s->type() == kCurrentDensity)) {
            const double J =
                s->type() == kCurrentEquationNodal ? s->value() / (panel->area * L2) : s->value();
            add_to_facet_points(rhs, facet, share * L2 * J);
        }
        // A heat flux (W/m^2 times m^2) on each side's facet whole (on a
        // prism's or hexahedron's fifth and sixth facets too).
        if ((type == 11 || type == 12) && s && s->type() == kHeatFlux)
            add_to_facet_points(rhs, facet, L2 * s->value() * corner);
    }
}

void fem3d_matrix_equation::add_nodal_panels(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    add_nodal_panel_loads(sys->problem_type, unit_scale, el, m.rhs);
    for (int f = 0; f < el->n_facets; ++f) {
        fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet ? facet->terminal : nullptr;
        if (panel == nullptr || panel->impedance == nullptr)
            continue;
        const double area = f < 4 ? em.facet_area[f] : facet->area();
        std::printf(" %d, %d, %d\n", 3, panel->id, facet->ref);
        const double z = panel->impedance->value;
        const vd::FacetCycle cycle = vd::facet_cycle(*facet);
        // Every ordered pair of corners whose row is free: a fixed corner is
        // lifted into each free one's row, whichever comes first.
        for (int k = 0; k < cycle.n; ++k) {
            const int dk = facet->points[cycle.point[k]]->dof_no[0];
            if (dk < 0)
                continue;
            for (int j = 0; j < cycle.n; ++j) {
                const fem3d_Point* pl = facet->points[cycle.point[j]];
                const int dl = pl->dof_no[0];
                const double v = (area / vd::surface_mass_parts(cycle.n)) / z *
                                 vd::surface_mass_count(cycle.n, k, j, dk == dl);
                if (j >= k)
                    std::printf(" val=%e, area=%f\n", v, area);
                m.mat_store(dk, dl, v, known_at(node_value, pl));
            }
        }
    }
}

void fem3d_matrix_equation::nodal_element_time_term_matrix_assembly()
{
    double known[kMaxLocalEquationNodal];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        for (double& v : known)
            v = 0.0;
        for (int k = 0; k < el->n_vertices; ++k)
            known[k] = known_at(node_value, el->vertices[k]);
        fem3d_elementary_matrix em(4, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        nodal_element_tm_add_to_equation(el, em, known);
    }
}

void fem3d_matrix_equation::nodal_element_tm_add_to_equation(fem3d_Element* el,
                                                             fem3d_elementary_matrix& em,
                                                             double* known)
{
    em.nodal_mass_matrix();
    const int n = el->n_vertices;
    for (int i = 0; i < n; ++i) {
        const int r = el->vertices[i]->dof_no[0];
        if (r < 0)
            continue;
        for (int j = 0; j < n; ++j)
            matrix->mat2_store(r, el->vertices[j]->dof_no[0], elm_mtx[i][j], known[j]);
    }
}

void fem3d_matrix_equation::attach_table(fem3d_elementary_matrix& em, const fem3d_Element* el)
{
    em.element_kind = el->kind;
    if (el->kind == 0)
        em.tetra_basis = &tetra_table;
    else if (el->kind == 1)
        em.prism_basis = &prism_table;
    else
        em.hexa_basis = &hexa_table;
}

void fem3d_matrix_equation::nodal_element_non_linear_matrix_assembly()
{
    check_nonlinear_curves(sys, mesh);
    double known[kMaxLocalEquationNodal];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        for (double& v : known)
            v = 0.0;
        if (nl_step <= 1) {
            for (int k = 0; k < el->n_vertices; ++k)
                known[k] = known_at(node_value, el->vertices[k]);
            fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 1);
            attach_table(em, el);
            nodal_element_add_to_equation(el, em, known);
            continue;
        }
        double coefficient = 0.0, x = 0.0;
        if (el->domain && el->domain->is_nonlinear()) {
            if (el->kind != 0 || el->tetra == nullptr)
                voluna::detail::not_available(
                    "prisms and hexahedra in nonlinear scalar-potential domains");
            const voluna::detail::FieldSecant s = voluna::detail::field_secant(
                el, node_value, edge_value, edge_value_b, unit_scale, 0.25, 0.25, 0.25);
            coefficient = s.mu;
            x = std::fabs(s.dmu) > kSteepPermeability ? s.x / 10.0 : s.x;
        }
        fem3d_elementary_matrix em(material_code, el, coefficient, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        nodal_element_add_to_equation(el, em, known);
        if (nl_type != 1)
            nodal_element_nl_add_to_equation(el, em, x);
    }
}

void fem3d_matrix_equation::nodal_element_nl_add_to_equation(fem3d_Element* el,
                                                             fem3d_elementary_matrix& em, double x)
{
    const NodalLocal l = nodal_local(el, em.n_nodal);
    vd::PotentialUnknowns u;
    u.n = l.n;
    for (int c = 0; c < l.n; ++c) {
        const bool vertex = c < el->n_vertices;
        const double* values = vertex ? node_value : edge_value;
        const int index = vertex ? el->vertices[c]->id : el->edges[c - el->n_vertices]->id;
        u.dof[c] = l.dof[c];
        u.factor[c] = l.factor[c];
        u.value[c] = values ? values[index] : 0.0;
    }
    vd::add_potential_newton_term(*el, em, u, edge_source, x, 1, *matrix);
}
