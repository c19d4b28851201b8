// Nonlinear edge-element assembly: the curl-curl system with each
// nonlinear element's reluctivity taken from its B-H curve at its current
// flux density; from the second step on the unknowns are increments, so the
// walk adds the Newton term (dnu/dB) (K a)(K a)^T / (nu^2 B V) of the
// nonlinear tetrahedra and the residual -K a of every element.
//
// An element with B = 0 takes the curve's reluctivity at B -> 0 and no
// Newton term (K a vanishes with B): an unexcited iron part is a valid
// state. A nonlinear domain whose material lacks the curve is refused
// before anything is assembled, naming the material.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "Fem_Spline.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_CircuitList.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "assembly/detail/edge_newton_walk.h"
#include "assembly/detail/link_rows.h"
#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "mesh/detail/solid_fields.h"

#include <cmath>
#include <cstdio>

using voluna::detail::link_row;

namespace {

namespace vd = voluna::detail;

constexpr int kMaxLocalEdgeNl = 20;
constexpr int kEddyCurrent = 3;

int curve_index(const Fem3d_Sys* sys)
{
    return sys->problem_type == kEddyCurrent ? 1 : 0;
}

// The row factor of the stiffness scatter: matching sign, then the
// element's local edge sign.
double row_factor(const fem3d_Element* el, int e)
{
    const fem3d_Edge* edge = el->edges[e];
    const double f = edge->master ? edge->master->sign() : static_cast<double>(edge->sign);
    return f * vd::local_edge_sign(*el, e);
}

// rhs[row] -= r_i on the edge's own row and on its link rows, as the
// stiffness rows are scattered.
void subtract_rows(const fem3d_Element* el, const double* r, double* rhs)
{
    if (rhs == nullptr)
        return;
    for (int i = 0; i < el->n_edges; ++i) {
        const fem3d_Edge* edge = el->edges[i];
        if (edge->dof_no >= 0)
            rhs[edge->dof_no] -= row_factor(el, i) * r[i];
        if (const fem3d_EdgeLink* g = edge->links)
            for (int k = 0; k < g->n; ++k)
                if (link_row(g, k) >= 0)
                    rhs[link_row(g, k)] -= g->coeffs[k] * r[i];
    }
}

} // namespace

void fem3d_matrix_equation::check_nonlinear_curves(const Fem3d_Sys* sys, const Fem3d_Mesh* mesh)
{
    const int curve = curve_index(sys);
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        if (!d->is_nonlinear())
            continue;
        if (d->material == nullptr || d->material->BH_spline(curve) == nullptr)
            throw yException3D(
                vd::kInputErrorType, vd::kMissingInputCode,
                "domain %d: material %s has no B-H curve %d for its nonlinear solve", d->id,
                d->material && d->material->get_name() ? d->material->get_name() : "(none)", curve);
    }
}

void fem3d_matrix_equation::edge_element_non_linear_matrix_assembly(int)
{
    check_nonlinear_curves(sys, mesh);
    const int curve = curve_index(sys);
    const bool harmonic = sys->problem_type == kEddyCurrent && edge_value_x != nullptr;
    vd::EdgeNewtonWalk walk(curve, unit_scale);
    double values[kMaxLocalEdgeNl];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        gather_edge_values(el, values);
        const int n_face = el->domain ? el->domain->n_facet_dof : 0;
        if (nl_step <= 1) {
            fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            edge_element_add_to_equation(el, em, values);
            continue;
        }
        for (int e = 0; e < el->n_edges; ++e)
            if (el->edges[e]->dof_no >= 0)
                values[e] = 0.0;
        for (int k = 0; k < n_face && el->n_edges + k < kMaxLocalEdgeNl; ++k)
            if (el->facets[k / 2]->dof_no[k % 2] >= 0)
                values[el->n_edges + k] = 0.0;
        if (el->domain == nullptr || !el->domain->is_nonlinear()) {
            fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            edge_element_add_to_equation(el, em, values);
            if (nl_type == 0)
                edge_element_nl_add_to_equation(el, em, 0.0);
            continue;
        }
        if (el->kind != 0 || n_face > 0)
            vd::not_available(el->kind != 0 ? "prisms and hexahedra in nonlinear domains"
                                            : "face unknowns in nonlinear domains");
        const vd::EdgeNewtonPoint point =
            walk.point(el, edge_value_b, harmonic ? edge_value_x : nullptr);
        fem3d_elementary_matrix em(material_code, el, 1.0 / point.nu, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        edge_element_add_to_equation(el, em, values);
        if (nl_type == 0)
            edge_element_nl_add_to_equation(el, em, point.c2);
    }
    nl_count = walk.evaluated();
    e_oriented = false;
    if (mesh->circuit_list && mesh->circuit_list->count > 0)
        fcc_coil_element_matrix_assembly();
    walk.print_summary();
}

// The Newton term of one element and its residual. The local edge values
// are the mapped edge values in the element's own edge directions, so
// r = K a is the element's share of the stiffness times the current
// solution; its rows and the Newton block go where the stiffness goes.
void fem3d_matrix_equation::edge_element_nl_add_to_equation(fem3d_Element* el,
                                                            fem3d_elementary_matrix& em, double c2)
{
    Fem_Matrix& m = *matrix;
    const int ne = el->n_edges;
    const bool harmonic = sys->problem_type == kEddyCurrent && edge_value_x != nullptr;
    double a[kMaxLocalEdgeNl], q_values[kMaxLocalEdgeNl];
    for (int j = 0; j < ne; ++j) {
        const double sign = vd::local_edge_sign(*el, j);
        a[j] = edge_value_b ? sign * edge_value_b[el->edges[j]->id] : 0.0;
        q_values[j] = harmonic ? sign * edge_value_x[el->edges[j]->id] : 0.0;
    }
    em.one_form_stiffness_matrix();
    double r[kMaxLocalEdgeNl] = {}, q[kMaxLocalEdgeNl] = {};
    for (int i = 0; i < ne; ++i)
        for (int j = 0; j < ne; ++j) {
            r[i] += elm_mtx[i][j] * a[j];
            q[i] += elm_mtx[i][j] * q_values[j];
        }
    subtract_rows(el, r, m.rhs);
    if (harmonic)
        subtract_rows(el, q, m.rhs2);
    if (c2 == 0.0 || el->kind != 0)
        return;
    const double V = em.det_abs / 6.0; // mesh units, as c2 expects
    for (int i = 0; i < ne; ++i)
        for (int j = 0; j < ne; ++j)
            elm_mtx[i][j] = (r[i] * r[j] + (harmonic ? q[i] * q[j] : 0.0)) * c2 / V;
    const double zeros[kMaxLocalEdgeNl] = {};
    scatter_edge_block(el, zeros, true, true);
}
