// The e-oriented (a-v) assembly of the time-harmonic eddy-current problem:
// every element's curl-curl term and loads (the edge-element assembly) in
// the first value set, and in conducting elements the conductivity terms
// in the second: the edge mass sigma w_i . w_j, the edge-node coupling
// sigma w_i . grad N_n in both orders and the nodal stiffness sigma grad
// N_m . grad N_n, so that the unknowns are a and the time integral of the
// electric scalar potential (E = -j omega (a + grad v)). The caller scales
// the second set by omega.
//
// Edge rows and columns take the same factors and link rows as the
// curl-curl scatter; a column without a DOF number moves its known value
// (edges: the edge solution, points: the point solution) to the
// right-hand side of its set.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_CircuitList.h"

#include "assembly/detail/unavailable.h"
#include "detail/solid_fields.h"

#include <vector>

namespace {

namespace vd = voluna::detail;

constexpr int kMaxLocal = 20;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr int kWave = 7;

int link_row(const fem3d_EdgeLink* links, int g)
{
    return links->dofs && links->dofs[g] ? links->dofs[g]->row : -1;
}

double edge_factor(const fem3d_Edge* e)
{
    return e->master ? e->master->sign() : static_cast<double>(e->sign);
}

// The unknowns an element edge stands for: its own DOF number (possibly
// negative, with its known value) with its factor, then its link rows
// with their coefficients.
struct EdgeTerms {
    int n = 0;
    int row[kMaxLocal];
    double coeff[kMaxLocal];
};

EdgeTerms edge_terms(const fem3d_Element* el, int e)
{
    const fem3d_Edge* edge = el->edges[e];
    EdgeTerms t;
    t.row[0] = edge->dof_no;
    t.coeff[0] = edge_factor(edge) * vd::local_edge_sign(*el, e);
    t.n = 1;
    if (const fem3d_EdgeLink* g = edge->links)
        for (int k = 0; k < g->n && t.n < kMaxLocal; ++k) {
            t.row[t.n] = link_row(g, k);
            t.coeff[t.n++] = g->coeffs[k];
        }
    return t;
}

} // namespace

void fem3d_matrix_equation::e_oriented_matrix_assembly(fem3d_Coupling* coupling)
{
    e_oriented = true;
    const int type = sys->problem_type;
    const bool refresh = coupling == nullptr && sys->is_coupled && (type == 1 || type == 3 || type == 4);
    if (refresh) {
        fem3d_PointList* points = mesh->points;
        if (points->coupling_value == nullptr) {
            e_oriented = false;
            return;
        }
        std::vector<double> t(static_cast<std::size_t>(points->count > 0 ? points->count : 1), 0.0);
        for (const fem3d_Point* p = points->head; p; p = p->next)
            if (p->id >= 0 && p->id < points->count)
                t[static_cast<std::size_t>(p->id)] = points->coupling_value[p->id];
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
            double sum = 0.0;
            for (int k = 0; k < 4 && k < el->n_vertices; ++k) {
                const int id = el->vertices[k] ? el->vertices[k]->id : -1;
                if (id >= 0 && id < points->count)
                    sum += t[static_cast<std::size_t>(id)];
            }
            el->temperature = 0.25 * sum;
        }
    }
    double values[kMaxLocal];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        if (el->domain && (el->domain->n_mid_edge_dof > 0 || el->domain->n_facet_dof > 0))
            vd::not_available("second-order unknowns of the e-oriented assembly");
        gather_edge_values(el, values);
        {
            fem3d_elementary_matrix em(kPermeability, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            edge_element_add_to_equation(el, em, values);
        }
        const bool conducting =
            el->domain && (refresh ? el->domain->is_eddycurrent() : el->domain->is_conductor());
        if (!conducting)
            continue;
        fem3d_elementary_matrix em(kConductivity, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        if (!sys->lorenz_gauge)
            e_oriented_tm_add_to_equation(el, em);
        else if (el->domain->lorenz())
            vd::not_available("e_oriented_lorenz_tm_add_to_equation");
    }
    if (!refresh && mesh->circuit_list && mesh->circuit_list->count > 0)
        vd::not_available("the coil assembly of the e-oriented formulation (field-circuit coupling)");
    e_oriented = false;
}

void fem3d_matrix_equation::e_oriented_tm_add_to_equation(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const int type = sys->problem_type;
    const int ne = el->n_edges;
    const int nv = el->n_vertices;
    EdgeTerms terms[kMaxLocal];
    for (int e = 0; e < ne; ++e)
        terms[e] = edge_terms(el, e);
    auto edge_known = [&](int e) { return edge_value_b ? edge_value_b[el->edges[e]->id] : 0.0; };
    auto node_known = [&](int n) { return node_value ? node_value[el->vertices[n]->id] : 0.0; };
    // Edge rows against edge columns.
    if (el->domain->is_eddycurrent()) {
        if (el->kind == 0)
            em.one_form_mass_matrix_extended();
        else
            em.one_form_mass_matrix();
        for (int i = 0; i < ne; ++i)
            for (int a = 0; a < terms[i].n; ++a) {
                if (terms[i].row[a] < 0)
                    continue;
                for (int j = 0; j < ne; ++j)
                    for (int b = 0; b < terms[j].n; ++b)
                        m.mat2_store(terms[i].row[a], terms[j].row[b],
                                     terms[i].coeff[a] * elm_mtx[i][j] * terms[j].coeff[b],
                                     b == 0 ? edge_known(j) : 0.0);
            }
    }
    // Edge-node coupling, both orders.
    if (type != kWave) {
        em.nodal_one_form_coupling_matrix();
        for (int i = 0; i < ne; ++i)
            for (int a = 0; a < terms[i].n; ++a)
                for (int n = 0; n < nv; ++n) {
                    const int node = el->vertices[n]->dof_no[0];
                    const double w = terms[i].coeff[a] * elm_mtx[n][i];
                    if (terms[i].row[a] >= 0)
                        m.mat2_store(terms[i].row[a], node, w, node_known(n));
                    if (node >= 0)
                        m.mat2_store(node, terms[i].row[a], w, a == 0 ? edge_known(i) : 0.0);
                }
    }
    em.nodal_stiffness_matrix();
    for (int n = 0; n < nv; ++n) {
        const int row = el->vertices[n]->dof_no[0];
        if (row < 0)
            continue;
        for (int k = 0; k < nv; ++k)
            m.mat2_store(row, el->vertices[k]->dof_no[0], elm_mtx[n][k], node_known(k));
    }
    // An imposed edge field in the conductor: its conductivity terms load
    // the second right-hand side.
    bool imposed = false;
    for (int e = 0; e < ne && edge_value_d && type != 4 && type != kWave; ++e)
        imposed = imposed || edge_value_d[el->edges[e]->id] != 0.0;
    if (imposed && m.rhs2) {
        if (el->kind == 0)
            em.one_form_mass_matrix_extended();
        else
            em.one_form_mass_matrix();
        for (int i = 0; i < ne; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            for (int j = 0; j < ne; ++j)
                if (el->edges[j]->dof_no >= 0)
                    m.rhs2[r] -= terms[i].coeff[0] * elm_mtx[i][j] * terms[j].coeff[0] *
                                 edge_value_d[el->edges[j]->id];
        }
        em.nodal_one_form_coupling_matrix();
        for (int n = 0; n < nv; ++n) {
            const int r = el->vertices[n]->dof_no[0];
            if (r < 0)
                continue;
            for (int j = 0; j < ne; ++j)
                if (el->edges[j]->dof_no >= 0)
                    m.rhs2[r] -= elm_mtx[n][j] * terms[j].coeff[0] * edge_value_d[el->edges[j]->id];
        }
    }
    for (int f = 0; f < el->n_facets; ++f) {
        const fem3d_Panel* panel = el->facets[f]->terminal;
        if (panel && panel->impedance)
            vd::not_available("the surface impedance of the e-oriented assembly");
    }
}
