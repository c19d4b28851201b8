// The Darwin-model assembly: vector potential A on the edges, electric
// scalar potential phi in the first point slot and the gauge multiplier psi
// in the second. With the second value set scaled by omega afterwards the
// system reads
//   A rows:   K A + j w M_s A + C_s phi + j w C_e phi - j w C_e psi = J
//   phi rows: C_s^T A + j w C_e^T A + (S_e - j S_s / w) phi
//   psi rows: -j w C_e^T A = 0 (div eps A = 0)
// with K the curl-curl (1/mu), M, C and S the edge mass, point-edge
// coupling and point stiffness weighted by conductivity (s) and
// permittivity (e). The displacement-current term -w^2 eps A is dropped.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_Point.h"
#include "fem3d_elementary_matrix.h"

#include "mesh/detail/solid_fields.h"

#include <cmath>
#include <numbers>

namespace {

constexpr int kMaxLocal = 20;
constexpr short kPermittivity = 0;
constexpr short kConductivityEquationDarwin = 1;
constexpr short kPermeabilityEquationDarwin = 2;

// Row index of point slot k (negative: none).
int point_row(const fem3d_Point* p, int k)
{
    return k < p->n_dof ? p->dof_no[k] : -1;
}

} // namespace

void fem3d_matrix_equation::e_oriented_matrix_assembly_darwin()
{
    double values[kMaxLocal];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        gather_edge_values(el, values);
        {
            fem3d_elementary_matrix em(kPermeabilityEquationDarwin, el, 0.0, elm_mtx, unit_scale,
                                       2);
            attach_table(em, el);
            edge_element_add_to_equation_darwin(el, em, values);
        }
        {
            fem3d_elementary_matrix em(kPermittivity, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            e_oriented_tm_add_to_equation_epsilon_darwin(el, em);
        }
        if (el->domain && el->domain->is_eddycurrent()) {
            fem3d_elementary_matrix em(kConductivityEquationDarwin, el, 0.0, elm_mtx, unit_scale,
                                       1);
            attach_table(em, el);
            e_oriented_tm_add_to_equation_sigma_darwin(el, em);
        }
    }
}

void fem3d_matrix_equation::e_oriented_rhs_darwin()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        fem3d_elementary_matrix em(kPermeabilityEquationDarwin, el, 0.0, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        darwin_loads(el, em);
    }
}

// Point-edge coupling W[N][E] into the A rows (set 2, or set 1 when real)
// against point slot `slot` times factor, with its transposed entries.
void fem3d_matrix_equation::darwin_coupling(fem3d_Element* el, int slot, double factor, bool real,
                                            bool known_values)
{
    Fem_Matrix& m = *matrix;
    auto store = [&](int row, int column, double v, double known) {
        if (real)
            m.mat_store(row, column, v, known);
        else
            m.mat2_store(row, column, v, known);
    };
    for (int e = 0; e < el->n_edges; ++e) {
        const fem3d_Edge* edge = el->edges[e];
        const double sign = voluna::detail::local_edge_sign(*el, e);
        const double edge_known = known_values && edge_value_b ? edge_value_b[edge->id] : 0.0;
        for (int n = 0; n < el->n_vertices; ++n) {
            const fem3d_Point* p = el->vertices[n];
            const double w = factor * sign * elm_mtx[n][e];
            const double node_known = known_values && node_value ? node_value[p->id] : 0.0;
            if (edge->dof_no >= 0)
                store(edge->dof_no, point_row(p, slot), w, node_known);
            if (point_row(p, slot) >= 0)
                store(point_row(p, slot), edge->dof_no, w, edge_known);
        }
    }
}

// Point stiffness of slot 0 times factor (set 1 or set 2).
void fem3d_matrix_equation::darwin_point_stiffness(fem3d_Element* el, double factor, bool real)
{
    Fem_Matrix& m = *matrix;
    for (int i = 0; i < el->n_vertices; ++i) {
        const int row = point_row(el->vertices[i], 0);
        if (row < 0)
            continue;
        for (int j = 0; j < el->n_vertices; ++j) {
            const fem3d_Point* q = el->vertices[j];
            const double v = factor * elm_mtx[i][j];
            const double known = node_value ? node_value[q->id] : 0.0;
            if (real)
                m.mat_store(row, point_row(q, 0), v, known);
            else
                m.mat2_store(row, point_row(q, 0), v, known);
        }
    }
}

void fem3d_matrix_equation::e_oriented_tm_add_to_equation_epsilon_darwin(
    fem3d_Element* el, fem3d_elementary_matrix& em)
{
    em.nodal_one_form_coupling_matrix();
    darwin_coupling(el, 0, 1.0, false, true);
    darwin_coupling(el, 1, -1.0, false, false);
    em.nodal_stiffness_matrix();
    darwin_point_stiffness(el, 1.0, true);
}

void fem3d_matrix_equation::e_oriented_tm_add_to_equation_sigma_darwin(fem3d_Element* el,
                                                                       fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    if (el->kind == 0)
        em.one_form_mass_matrix_extended();
    else
        em.one_form_mass_matrix();
    double values[kMaxLocal];
    const int n = gather_edge_values(el, values);
    int dof[kMaxLocal];
    double sign[kMaxLocal];
    for (int i = 0; i < n; ++i) {
        if (i < el->n_edges) {
            dof[i] = el->edges[i]->dof_no;
            sign[i] = voluna::detail::local_edge_sign(*el, i);
        } else {
            const int k = i - el->n_edges;
            dof[i] = el->facets[k / 2]->dof_no[k % 2];
            sign[i] = 1.0;
        }
    }
    // Edge rows over the edge and face columns.
    for (int i = 0; i < el->n_edges; ++i) {
        if (dof[i] < 0)
            continue;
        for (int j = 0; j < n && j < em.cols; ++j)
            m.mat2_store(dof[i], dof[j], sign[i] * sign[j] * elm_mtx[i][j], values[j]);
    }
    em.nodal_one_form_coupling_matrix();
    darwin_coupling(el, 0, 1.0, true, true);
    em.nodal_stiffness_matrix();
    const double omega = 2.0 * std::numbers::pi * sys->frequency;
    darwin_point_stiffness(el, -1.0 / (omega * omega), false);
}
