// Field-strength (h-oriented) assembly. Local edge-side unknowns are the
// element's edges then its face unknowns (unknown j: side j mod 2 of facet
// j / 2); local nodal unknowns its vertices then its edge-borne unknowns.
// An edge with a link record stands also for its link unknowns: its
// columns repeat at each link's unknown times the coefficient (known value
// 0), its rows repeat at each link's row times the coefficient.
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
#include "fem3d_Point.h"
#include "fem3d_elementary_matrix.h"

#include "assembly/detail/link_rows.h"
#include "mesh/detail/solid_fields.h"

using voluna::detail::link_row;

namespace {

constexpr int kMaxLocalEquationH = 20;
constexpr short kConductivityEquationH = 1;
constexpr short kPermeabilityEquationH = 2;

// The edge-side unknowns of an element with their local signs, links and
// known values.
struct EdgeSide {
    int n = 0;
    int n_edges = 0;
    int dof[kMaxLocalEquationH];
    double sign[kMaxLocalEquationH];
    double known[kMaxLocalEquationH];
    const fem3d_EdgeLink* links[kMaxLocalEquationH];
};

EdgeSide edge_side(const fem3d_Element* el, const double* edge_known, double* const facet_known[2])
{
    EdgeSide s;
    for (int e = 0; e < el->n_edges && s.n < kMaxLocalEquationH; ++e) {
        const fem3d_Edge* edge = el->edges[e];
        s.dof[s.n] = edge->dof_no;
        s.sign[s.n] = voluna::detail::local_edge_sign(*el, e);
        s.known[s.n] = edge_known ? edge_known[edge->id] : 0.0;
        s.links[s.n++] = edge->links && edge->links->n > 0 ? edge->links : nullptr;
    }
    s.n_edges = s.n;
    const int n_face = el->domain ? el->domain->n_facet_dof : 0;
    for (int k = 0; k < n_face && s.n < kMaxLocalEquationH; ++k) {
        const fem3d_Facet* f = el->facets[k / 2];
        const double* side = facet_known[k % 2];
        s.dof[s.n] = f->dof_no[k % 2];
        s.sign[s.n] = 1.0;
        s.known[s.n] = side ? side[f->id] : 0.0;
        s.links[s.n++] = nullptr;
    }
    return s;
}

// The nodal unknowns: vertices, then the edge-borne ones, with known values.
struct NodalSide {
    int n = 0;
    int dof[kMaxLocalEquationH];
    double known[kMaxLocalEquationH];
};

NodalSide nodal_side(const fem3d_Element* el, const double* node_known, const double* edge_known)
{
    NodalSide s;
    for (int i = 0; i < el->n_vertices && s.n < kMaxLocalEquationH; ++i) {
        const fem3d_Point* p = el->vertices[i];
        s.dof[s.n] = p->dof_no ? p->dof_no[0] : -1;
        s.known[s.n++] = node_known ? node_known[p->id] : 0.0;
    }
    const int m = el->domain ? el->domain->n_mid_edge_dof : 0;
    for (int k = 0; k < m && k < el->n_edges && s.n < kMaxLocalEquationH; ++k) {
        const fem3d_Edge* e = el->edges[k];
        s.dof[s.n] = e->dof2_no;
        s.known[s.n++] = edge_known ? edge_known[e->id] : 0.0;
    }
    return s;
}

bool any_source(const fem3d_Element* el, const double* source)
{
    if (source == nullptr)
        return false;
    for (int e = 0; e < el->n_edges; ++e)
        if (source[el->edges[e]->id] != 0.0)
            return true;
    return false;
}

// One value set of the bound matrix: stores entries, a negative column
// moving value x known to that set's right-hand side.
class ValueSet {
public:
    ValueSet(Fem_Matrix& m, int set) : m_(m), set_(set) {}
    void store(int row, int column, double value, double known) const
    {
        if (set_ == 1)
            m_.mat_store(row, column, value, known);
        else
            m_.mat2_store(row, column, value, known);
    }
    void subtract(int row, double value) const { store(row, -1, value, 1.0); }

private:
    Fem_Matrix& m_;
    int set_;
};

// Row of the element matrix w (local row i) over the edge-side columns
// (at most n_columns), stored at `row` times row_factor; edge columns take
// edge_known (their own known values when null), link columns 0.
void store_edge_columns(const ValueSet& set, double** w, int i, int row, double row_factor,
                        const EdgeSide& s, int n_columns, const double* edge_known)
{
    for (int j = 0; j < s.n && j < n_columns; ++j) {
        const double v = row_factor * w[i][j] * s.sign[j];
        const bool edge_column = j < s.n_edges;
        set.store(row, s.dof[j], v, edge_column && edge_known ? *edge_known : s.known[j]);
        if (const fem3d_EdgeLink* h = s.links[j])
            for (int k = 0; k < h->n; ++k)
                set.store(row, link_row(h, k), v * h->coeffs[k], 0.0);
    }
}

// Calls row(dof, factor, i) for every edge-side row of the element: its own
// unknown when numbered, then each numbered link row with the coefficient.
template <class Row> void for_each_edge_row(const EdgeSide& s, int n_rows, Row row)
{
    for (int i = 0; i < s.n && i < n_rows; ++i) {
        if (s.dof[i] >= 0)
            row(s.dof[i], s.sign[i], i);
        if (const fem3d_EdgeLink* g = s.links[i])
            for (int k = 0; k < g->n; ++k)
                if (link_row(g, k) >= 0)
                    row(link_row(g, k), s.sign[i] * g->coeffs[k], i);
    }
}

// sum over the element's edges of source x w[i][e] in local orientation.
double source_product(double** w, int i, const EdgeSide& s, const fem3d_Element* el,
                      const double* source)
{
    double sum = 0.0;
    for (int e = 0; e < s.n_edges; ++e)
        sum += source[el->edges[e]->id] * s.sign[e] * w[i][e];
    return sum;
}

} // namespace

void fem3d_matrix_equation::h_oriented_matrix_assembly()
{
    refresh_temperatures();
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        {
            fem3d_elementary_matrix em(kPermeabilityEquationH, el, 0.0, elm_mtx, unit_scale, 1);
            attach_table(em, el);
            h_oriented_tm_add_to_equation(el, em);
        }
        if (el->domain && el->domain->is_eddycurrent()) {
            fem3d_elementary_matrix em(kConductivityEquationH, el, 0.0, elm_mtx, unit_scale, 2);
            attach_table(em, el);
            h_oriented_add_to_equation(el, em);
        }
    }
}

void fem3d_matrix_equation::h_oriented_tm_add_to_equation(fem3d_Element* el,
                                                          fem3d_elementary_matrix& em)
{
    const ValueSet set(*matrix, 2);
    const bool source = any_source(el, edge_source);
    const EdgeSide s = edge_side(el, edge_value_b, facet_value);
    const NodalSide nodes = nodal_side(el, node_value, edge_value);

    // Edge mass: edge, face and link rows over every edge-side column.
    if (el->kind == 0)
        em.one_form_mass_matrix_extended();
    else
        em.one_form_mass_matrix();
    const int n_mass = em.cols;
    for_each_edge_row(s, em.rows, [&](int row, double factor, int i) {
        store_edge_columns(set, elm_mtx, i, row, factor, s, n_mass, nullptr);
        if (source)
            set.subtract(row, factor * source_product(elm_mtx, i, s, el, edge_source));
    });

    // Point-edge coupling, kept in the nodal rows only (point unknowns come
    // first, so the symmetric storage holds it). A prescribed point has no
    // row to hold it: its known value moves to the edge rows' right-hand
    // side here.
    em.nodal_one_form_coupling_matrix();
    for (int i = 0; i < nodes.n && i < em.rows; ++i) {
        if (nodes.dof[i] < 0) {
            if (nodes.known[i] != 0.0)
                for_each_edge_row(s, em.cols, [&](int row, double factor, int e) {
                    set.subtract(row, factor * elm_mtx[i][e] * nodes.known[i]);
                });
            continue;
        }
        store_edge_columns(set, elm_mtx, i, nodes.dof[i], 1.0, s, em.cols, nullptr);
        if (source)
            set.subtract(nodes.dof[i], source_product(elm_mtx, i, s, el, edge_source));
    }

    // Point stiffness.
    em.nodal_stiffness_matrix();
    for (int i = 0; i < nodes.n && i < em.rows; ++i) {
        if (nodes.dof[i] < 0)
            continue;
        for (int j = 0; j < nodes.n && j < em.cols; ++j)
            set.store(nodes.dof[i], nodes.dof[j], elm_mtx[i][j], nodes.known[j]);
    }
}

void fem3d_matrix_equation::h_oriented_add_to_equation(fem3d_Element* el,
                                                       fem3d_elementary_matrix& em)
{
    const ValueSet set(*matrix, 1);
    const EdgeSide s = edge_side(el, edge_value_b, facet_value);
    em.one_form_stiffness_matrix();
    const double zero = 0.0;
    for_each_edge_row(s, em.rows, [&](int row, double factor, int i) {
        // Edge rows (and their links) take no known edge values; face rows do.
        const bool edge_row = i < s.n_edges;
        store_edge_columns(set, elm_mtx, i, row, factor, s, em.cols, edge_row ? &zero : nullptr);
        if (edge_source)
            set.subtract(row, factor * source_product(elm_mtx, i, s, el, edge_source));
    });
}
