// The e-oriented (a-v) assembly of the time-harmonic eddy-current problem:
// every element's curl-curl term and loads (the edge-element assembly) in
// the first value set, and in conducting elements the conductivity terms
// in the second: the edge mass sigma w_i . w_j, the edge-node coupling
// sigma w_i . grad N_n in both orders and the nodal stiffness sigma grad
// N_m . grad N_n, so that the unknowns are a and the time integral of the
// electric scalar potential (E = -j omega (a + grad v)). A conducting
// domain with mid-edge unknowns makes v second order (the nodal side then
// runs over the vertices and the domain's mid-edge potentials, known values
// edge_value); facet unknowns are not taken. The caller scales
// the second set by omega. The wave problem adds the same blocks of the
// permittivity to the third set (taken times -omega^2) and the absorbing
// boundary's facet terms to the second. Impedance panels of conductors add
// their facet terms to both sets.
//
// Edge rows and columns take the same factors and link rows as the
// curl-curl scatter; a column without a DOF number moves its known value
// (edges: the edge solution, points: the point solution) to the
// right-hand side of its set.
#include "fem3d_matrix_equation.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Bndcd.h"
#include "fem3d_BndcdList.h"
#include "fem3d_Dof.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_MatchingEdge.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_SenstvPrmtList.h"
#include "fem3d_Triangle.h"
#include "fem3d_elementary_matrix.h"
#include "fem_CircuitList.h"
#include "fem_Jacobian2.h"
#include "fem_Material.h"
#include "fem_Vector3.h"
#include "yException3D.h"

#include "assembly/detail/link_rows.h"
#include "assembly/detail/lorenz_velocity.h"
#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "mesh/detail/solid_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using voluna::detail::link_row;

namespace {

namespace vd = voluna::detail;

constexpr int kMaxLocal = 20;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr int kEddyCurrent = 3;
constexpr int kWave = 7;
constexpr short kPermittivity = 0;
constexpr int kTriangleEdges[3][2] = {{0, 1}, {0, 2}, {1, 2}};
// The free-space wave impedance sqrt(mu0 / eps0) (ohm) and the constants of
// the absorbing boundary's second-order term.
constexpr double kFreeSpaceImpedance = 376.9911184;
constexpr double kMu0EquationEoriented = 1.2566370614359e-06;
constexpr double kEps0 = 8.8541878176e-12;

double edge_factor(const fem3d_Edge* e)
{
    return e->master ? e->master->sign() : static_cast<double>(e->sign);
}

// The unknowns an element edge stands for: its own DOF number (possibly
// negative, with its known value) with its factor, then its link rows
// with their coefficients.
struct EdgeTerms {
    const fem3d_Edge* edge = nullptr;
    int n = 0;
    int row[kMaxLocal];
    double coeff[kMaxLocal];
};

EdgeTerms edge_terms(const fem3d_Edge* edge, double orientation)
{
    EdgeTerms t;
    t.edge = edge;
    t.row[0] = edge->dof_no;
    t.coeff[0] = edge_factor(edge) * orientation;
    t.n = 1;
    if (const fem3d_EdgeLink* g = edge->links)
        for (int k = 0; k < g->n && t.n < kMaxLocal; ++k) {
            t.row[t.n] = link_row(g, k);
            t.coeff[t.n++] = g->coeffs[k];
        }
    return t;
}

EdgeTerms edge_terms(const fem3d_Element* el, int e)
{
    return edge_terms(el->edges[e], vd::local_edge_sign(*el, e));
}

// The nodal unknowns of an element in the workspace's order: its vertices'
// potentials, then the mid-edge potentials of its domain's first
// n_mid_edge_dof edges, each with its row and known value.
struct NodalTerms {
    int n = 0;
    int row[kMaxLocal];
    double known[kMaxLocal];
};

NodalTerms nodal_terms(const fem3d_Element* el, const double* node_value,
                       const double* mid_edge_value)
{
    NodalTerms t;
    for (int i = 0; i < el->n_vertices && t.n < kMaxLocal; ++i) {
        const fem3d_Point* p = el->vertices[i];
        t.row[t.n] = p->dof_no[0];
        t.known[t.n++] = node_value ? node_value[p->id] : 0.0;
    }
    const int m =
        el->kind == 0 && el->domain ? std::min(el->domain->n_mid_edge_dof, el->n_edges) : 0;
    for (int k = 0; k < m && t.n < kMaxLocal; ++k) {
        const fem3d_Edge* e = el->edges[k];
        t.row[t.n] = e->dof2_no;
        t.known[t.n++] = mid_edge_value ? mid_edge_value[e->id] : 0.0;
    }
    return t;
}

// The facet's edge from its point a to its point b (the edge functions of
// the reference triangle run (0, 1), (0, 2), (1, 2)), signed against the
// edge's own direction; a facet without that edge is a broken mesh.
EdgeTerms facet_edge_terms(const fem3d_Facet* f, int a, int b)
{
    const fem3d_Point* pa = f->points[a];
    const fem3d_Point* pb = f->points[b];
    for (int k = 0; k < f->n_edges; ++k) {
        const fem3d_Edge* e = f->edges[k];
        if (e->p[0] == pa && e->p[1] == pb)
            return edge_terms(e, 1.0);
        if (e->p[0] == pb && e->p[1] == pa)
            return edge_terms(e, -1.0);
    }
    throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                       "facet %d has no edge between its points %d and %d", f->id, pa->id, pb->id);
}

// A facet laid into its own plane for the boundary-facet kernels: em
// becomes a boundary triangle with the facet's inverted 2-D map.
class FacetPlane {
public:
    FacetPlane()
    {
        for (int k = 0; k < 3; ++k)
            plane_.points[k] = &corner_[k];
    }
    FacetPlane(const FacetPlane&) = delete;
    FacetPlane& operator=(const FacetPlane&) = delete;

    void bind(fem3d_elementary_matrix& em, fem3d_Facet* f, fem3d_Triangle_Basis* table)
    {
        f->normal_coordinate_transform(&plane_);
        fem_Jacobian2 map(corner_[0].x, corner_[0].y, corner_[1].x, corner_[1].y, corner_[2].x,
                          corner_[2].y);
        map.inv_product_inv();
        em.element_kind = 3;
        em.triangle_basis = table;
        em.facet_jacobian = map;
        em.facet_det_abs = map.abs_det;
        em.n_nodal = 3;
        em.n_second = 0;
    }

private:
    fem3d_Point corner_[3];
    fem3d_Triangle plane_;
};

// The mid-edge (second-order) potentials this assembly takes: those of the
// time-harmonic eddy currents (problem type 3) in tetrahedra, at most one
// per edge, without the Lorentz terms and away from impedance panels (whose
// facet blocks hold the potential's linear trace only).
void check_mid_edge_unknowns(const fem3d_Element* el, int type, bool lorenz_gauge)
{
    const fem3d_Domain* d = el->domain;
    if (d->n_mid_edge_dof < 0 || d->n_mid_edge_dof > el->n_edges)
        throw yException3D(
            vd::kInputErrorType, vd::kBadInputCode,
            "domain %d: %d mid-edge unknowns per element, but element %d has %d edges", d->id,
            d->n_mid_edge_dof, el->id, el->n_edges);
    if (el->kind != 0)
        vd::not_available("mid-edge unknowns of a prism or hexahedron in the e-oriented assembly");
    if (type != kEddyCurrent)
        vd::not_available(
            "mid-edge unknowns of the e-oriented assembly outside time-harmonic eddy currents");
    if (lorenz_gauge)
        vd::not_available("mid-edge unknowns of the e-oriented assembly with the Lorenz gauge");
    for (int k = 0; k < el->n_facets; ++k) {
        const fem3d_Panel* panel = el->facets[k]->terminal;
        if (panel && panel->impedance)
            vd::not_available(
                "mid-edge unknowns of the e-oriented assembly beside a surface impedance");
    }
}

} // namespace

void fem3d_matrix_equation::e_oriented_matrix_assembly(fem3d_Coupling* coupling)
{
    e_oriented = true;
    const int type = sys->problem_type;
    const bool refresh =
        coupling == nullptr && sys->is_coupled && (type == 1 || type == 3 || type == 4);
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
        if (el->domain && el->domain->n_facet_dof > 0)
            vd::not_available("facet unknowns of the e-oriented assembly");
        if (el->domain && el->domain->n_mid_edge_dof != 0)
            check_mid_edge_unknowns(el, type, sys->lorenz_gauge);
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
        else if (el->domain->lorenz()) {
            double v[3];
            e_oriented_lorenz_tm_add_to_equation(
                el, em, voluna::detail::lorenz_velocity(*el, unit_scale, v));
        }
    }
    if (mesh->circuit_list && mesh->circuit_list->count > 0)
        fcc_coil_element_matrix_assembly();
    e_oriented = false;
}

// The edge mass (when edge_mass), the edge-node coupling in both orders
// (when coupling) and the nodal stiffness of the workspace's coefficient
// into value set 2 or 3.
void fem3d_matrix_equation::add_material_blocks(fem3d_Element* el, fem3d_elementary_matrix& em,
                                                int set, bool edge_mass, bool coupling)
{
    Fem_Matrix& m = *matrix;
    const auto store = set == 3 ? &Fem_Matrix::mat3_store : &Fem_Matrix::mat2_store;
    const int ne = el->n_edges;
    const NodalTerms nodes = nodal_terms(el, node_value, edge_value);
    EdgeTerms terms[kMaxLocal];
    for (int e = 0; e < ne; ++e)
        terms[e] = edge_terms(el, e);
    auto edge_known = [&](int e) { return edge_value_b ? edge_value_b[el->edges[e]->id] : 0.0; };
    if (edge_mass) {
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
                        (m.*store)(terms[i].row[a], terms[j].row[b],
                                   terms[i].coeff[a] * elm_mtx[i][j] * terms[j].coeff[b],
                                   b == 0 ? edge_known(j) : 0.0);
            }
    }
    if (coupling) {
        em.nodal_one_form_coupling_matrix();
        for (int i = 0; i < ne; ++i)
            for (int a = 0; a < terms[i].n; ++a)
                for (int n = 0; n < nodes.n; ++n) {
                    const int node = nodes.row[n];
                    const double w = terms[i].coeff[a] * elm_mtx[n][i];
                    if (terms[i].row[a] >= 0)
                        (m.*store)(terms[i].row[a], node, w, nodes.known[n]);
                    if (node >= 0)
                        (m.*store)(node, terms[i].row[a], w, a == 0 ? edge_known(i) : 0.0);
                }
    }
    em.nodal_stiffness_matrix();
    for (int n = 0; n < nodes.n; ++n) {
        const int row = nodes.row[n];
        if (row < 0)
            continue;
        for (int k = 0; k < nodes.n; ++k)
            (m.*store)(row, nodes.row[k], elm_mtx[n][k], nodes.known[k]);
    }
}

void fem3d_matrix_equation::e_oriented_tm_add_to_equation(fem3d_Element* el,
                                                          fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const int type = sys->problem_type;
    const int ne = el->n_edges;
    EdgeTerms terms[kMaxLocal];
    for (int e = 0; e < ne; ++e)
        terms[e] = edge_terms(el, e);
    add_material_blocks(el, em, 2, el->domain->is_eddycurrent(), type != kWave);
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
        const NodalTerms nodes = nodal_terms(el, node_value, edge_value);
        for (int n = 0; n < nodes.n; ++n) {
            const int r = nodes.row[n];
            if (r < 0)
                continue;
            for (int j = 0; j < ne; ++j)
                if (el->edges[j]->dof_no >= 0)
                    m.rhs2[r] -= elm_mtx[n][j] * terms[j].coeff[0] * edge_value_d[el->edges[j]->id];
        }
    }
    add_surface_impedance(el, true);
}

// The surface impedance Zs = (1 + j) / (sigma delta) of the conductor beyond
// an impedance panel: n x H = -E_t / Zs with E = -j omega (a + grad v) puts
// (j omega / Zs) (a + grad v)_t . w on the facet, j omega / Zs = c (1 + j)
// with c = sqrt(omega sigma / (2 mu)) of the element's material. The facet
// edge mass, edge-node (both orders) and nodal blocks of the facet's own
// edges and points take c in the first set and c / omega in the second (the
// caller scales it by omega). A facet between two conducting elements is
// taken by its first.
void fem3d_matrix_equation::add_surface_impedance(fem3d_Element* el, bool both_sets)
{
    for (int k = 0; k < el->n_facets; ++k) {
        fem3d_Facet* f = el->facets[k];
        const fem3d_Panel* panel = f->terminal;
        if (panel == nullptr || panel->impedance == nullptr)
            continue;
        const fem3d_Element* first = f->elem[0];
        if (first != el && first && !first->excluded && first->domain &&
            first->domain->is_conductor() && f->elem[1] == el)
            continue;
        const int type = sys->problem_type;
        const double omega = 2.0 * std::numbers::pi * sys->frequency;
        if (type == 4 || !(omega > 0.0))
            throw yException3D(
                vd::kProblemType, vd::kIncompatibleCode,
                "the surface impedance of panel %d needs a time-harmonic problem at a frequency "
                "above 0",
                panel->id);
        if (f->n_points != 3)
            vd::not_available("the surface impedance of a quadrilateral facet");
        fem_Material* material = el->domain ? el->domain->material : nullptr;
        const double sigma = material ? material->get_material(kConductivity) : 0.0;
        const double mu = material ? material->get_material(kPermeability) : 0.0;
        if (!(sigma > 0.0) || !(mu > 0.0))
            throw yException3D(
                vd::kInputErrorType, vd::kBadInputCode,
                "the surface impedance of panel %d needs a conductivity and a permeability above 0 "
                "in domain %d",
                panel->id, el->domain_id);
        const double c = std::sqrt(omega * sigma / (2.0 * mu));
        FacetPlane plane;
        fem3d_elementary_matrix em(kPermittivity, el, 0.0, elm_mtx, unit_scale, 1);
        plane.bind(em, f, &triangle_table);
        add_facet_blocks(f, em, c, both_sets ? c / omega : 0.0);
    }
}

// The facet edge mass, edge-node blocks in both orders and nodal stiffness
// on the facet's own three edges and points, times real in the first value
// set and imaginary in the second, with the known values of the columns.
void fem3d_matrix_equation::add_facet_blocks(fem3d_Facet* f, fem3d_elementary_matrix& em,
                                             double real, double imaginary)
{
    Fem_Matrix& m = *matrix;
    EdgeTerms terms[3];
    for (int k = 0; k < 3; ++k)
        terms[k] = facet_edge_terms(f, kTriangleEdges[k][0], kTriangleEdges[k][1]);
    auto edge_known = [&](int k) { return edge_value_b ? edge_value_b[terms[k].edge->id] : 0.0; };
    auto node_known = [&](int n) { return node_value ? node_value[f->points[n]->id] : 0.0; };
    auto store = [&](int row, int column, double w, double known) {
        if (real != 0.0)
            m.mat_store(row, column, real * w, known);
        if (imaginary != 0.0)
            m.mat2_store(row, column, imaginary * w, known);
    };
    em.facet_one_form_mass_matrix();
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < terms[i].n; ++a) {
            if (terms[i].row[a] < 0)
                continue;
            for (int j = 0; j < 3; ++j)
                for (int b = 0; b < terms[j].n; ++b)
                    store(terms[i].row[a], terms[j].row[b],
                          terms[i].coeff[a] * elm_mtx[i][j] * terms[j].coeff[b],
                          b == 0 ? edge_known(j) : 0.0);
        }
    em.facet_nodal_one_form_matrix();
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < terms[i].n; ++a)
            for (int n = 0; n < 3; ++n) {
                const int node = f->points[n]->dof_no[0];
                const double w = terms[i].coeff[a] * elm_mtx[n][i];
                if (terms[i].row[a] >= 0)
                    store(terms[i].row[a], node, w, node_known(n));
                if (node >= 0)
                    store(node, terms[i].row[a], w, a == 0 ? edge_known(i) : 0.0);
            }
    em.facet_nodal_stiffness_matrix();
    for (int n = 0; n < 3; ++n) {
        const int row = f->points[n]->dof_no[0];
        if (row < 0)
            continue;
        for (int k = 0; k < 3; ++k)
            store(row, f->points[k]->dof_no[0], elm_mtx[n][k], node_known(k));
    }
}

void fem3d_matrix_equation::e_oriented_impedance_matrix_assembly()
{
    if (sys->lorenz_gauge)
        return;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
        if (!el->excluded && el->domain && el->domain->is_conductor())
            add_surface_impedance(el, false);
}

// The moving conductor's terms of the steady (real) solve, J = sigma (v x
// curl a - grad phi) in a conductor moving at v: the edge-node coupling,
// the nodal stiffness and the velocity-curl blocks w . (u x curl w') and
// grad N . (u x curl w), whose kernels carry the element's orientation s.
// With the blocks' signs as laid out (-grad N . w, +w . (u x curl w'),
// +grad N . grad N, -grad N . (u x curl w)) the system is that of a
// conductor moving at -u with the potential -phi, so u = -v (taken at v,
// a bar's field was carried upstream). The kernels' coefficient holds the
// length scale of a metric, so u is in mesh units per second.
void fem3d_matrix_equation::e_oriented_lorenz_tm_add_to_equation(fem3d_Element* el,
                                                                 fem3d_elementary_matrix& em,
                                                                 double* velocity)
{
    if (velocity == nullptr)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "domain %d moves with the Lorentz term but has no velocity",
                           el->domain_id);
    Fem_Matrix& m = *matrix;
    const int ne = el->n_edges;
    const int nv = el->n_vertices;
    const double s = el->orientation;
    const fem_Vector3 v(-velocity[0] / unit_scale, -velocity[1] / unit_scale,
                        -velocity[2] / unit_scale);
    EdgeTerms terms[kMaxLocal];
    for (int e = 0; e < ne; ++e)
        terms[e] = edge_terms(el, e);
    auto edge_known = [&](int e) { return edge_value_b ? edge_value_b[el->edges[e]->id] : 0.0; };
    auto node_known = [&](int n) { return node_value ? node_value[el->vertices[n]->id] : 0.0; };
    auto node_row = [&](int n) { return el->vertices[n]->dof_no[0]; };
    if (sys->problem_type != 2) {
        em.nodal_one_form_coupling_matrix();
        for (int i = 0; i < ne; ++i)
            for (int a = 0; a < terms[i].n; ++a)
                if (terms[i].row[a] >= 0)
                    for (int n = 0; n < nv; ++n)
                        m.mat_store(terms[i].row[a], node_row(n),
                                    -terms[i].coeff[a] * elm_mtx[n][i], node_known(n));
        em.nodal_stiffness_matrix();
        for (int n = 0; n < nv; ++n)
            if (node_row(n) >= 0)
                for (int k = 0; k < nv; ++k)
                    m.mat_store(node_row(n), node_row(k), elm_mtx[n][k], node_known(k));
        em.nodal_velocity_curl_matrix(v);
        for (int n = 0; n < nv; ++n)
            if (node_row(n) >= 0)
                for (int j = 0; j < ne; ++j)
                    for (int b = 0; b < terms[j].n; ++b)
                        m.mat_store(node_row(n), terms[j].row[b],
                                    -s * elm_mtx[n][j] * terms[j].coeff[b],
                                    b == 0 ? edge_known(j) : 0.0);
    }
    em.one_form_velocity_curl_matrix(v);
    for (int i = 0; i < ne; ++i)
        for (int a = 0; a < terms[i].n; ++a)
            if (terms[i].row[a] >= 0)
                for (int j = 0; j < ne; ++j)
                    for (int b = 0; b < terms[j].n; ++b)
                        m.mat_store(terms[i].row[a], terms[j].row[b],
                                    s * terms[i].coeff[a] * elm_mtx[i][j] * terms[j].coeff[b],
                                    b == 0 ? edge_known(j) : 0.0);
    if (sys->lorenz_point_dofs != 1)
        return;
    em.nodal_one_form_coupling_matrix_plain();
    for (int i = 0; i < ne; ++i)
        for (int n = 0; n < nv; ++n) {
            const double w = terms[i].coeff[0] * elm_mtx[n][i];
            if (terms[i].row[0] >= 0)
                m.mat_store(terms[i].row[0], node_row(n), w, node_known(n));
            if (node_row(n) >= 0)
                m.mat_store(node_row(n), terms[i].row[0], w, edge_known(i));
        }
}

void fem3d_matrix_equation::e_oriented_lorenz_blocks(fem3d_Element* el, double (&node_edge)[4][6],
                                                     double (&edge_edge)[6][6])
{
    double at_centre[3];
    const double* velocity = voluna::detail::lorenz_velocity(*el, unit_scale, at_centre);
    if (velocity == nullptr)
        throw yException3D(vd::kModelRecordType, vd::kModelRecordCode,
                           "domain %d moves with the Lorentz term but has no velocity",
                           el->domain_id);
    fem3d_elementary_matrix em(kConductivity, el, 0.0, elm_mtx, unit_scale, 1);
    attach_table(em, el);
    const fem_Vector3 v(-velocity[0] / unit_scale, -velocity[1] / unit_scale,
                        -velocity[2] / unit_scale);
    em.nodal_velocity_curl_matrix(v);
    for (int n = 0; n < 4; ++n)
        for (int j = 0; j < 6; ++j)
            node_edge[n][j] = elm_mtx[n][j];
    em.one_form_velocity_curl_matrix(v);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            edge_edge[i][j] = elm_mtx[i][j];
}

void fem3d_matrix_equation::e_oriented_dadt_matrix_assembly()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || el->domain == nullptr || !el->domain->is_eddycurrent())
            continue;
        fem3d_elementary_matrix em(kConductivity, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        e_oriented_dadt_add_to_equation(el, em);
    }
}

// div sigma (grad phi + a) = 0: the nodal stiffness, the node-edge block
// against the free edges and, in a conductor, the source field a (the
// imposed edge field of coils without an air region, else the edge
// source) moved to the right-hand side.
void fem3d_matrix_equation::e_oriented_dadt_add_to_equation(fem3d_Element* el,
                                                            fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const int ne = el->n_edges;
    const int nv = el->n_vertices;
    auto node_known = [&](int n) { return node_value ? node_value[el->vertices[n]->id] : 0.0; };
    em.nodal_one_form_coupling_matrix();
    for (int n = 0; n < nv; ++n) {
        const int row = el->vertices[n]->dof_no[0];
        if (row < 0)
            continue;
        for (int e = 0; e < ne; ++e)
            if (el->edges[e]->dof_no >= 0)
                m.mat_store(row, el->edges[e]->dof_no, elm_mtx[n][e] * edge_factor(el->edges[e]),
                            0.0);
    }
    em.nodal_stiffness_matrix();
    for (int n = 0; n < nv; ++n) {
        const int row = el->vertices[n]->dof_no[0];
        if (row < 0)
            continue;
        for (int k = 0; k < nv; ++k)
            m.mat_store(row, el->vertices[k]->dof_no[0], elm_mtx[n][k], node_known(k));
    }
    if (!el->domain->is_conductor())
        return;
    const bool coil_field = sys->coil_list && sys->coil_list->coil_type == 1;
    const double* a = coil_field ? edge_value_d : edge_source;
    if (a == nullptr)
        return;
    em.nodal_one_form_coupling_matrix();
    for (int n = 0; n < nv; ++n) {
        const int row = el->vertices[n]->dof_no[0];
        if (row < 0)
            continue;
        for (int e = 0; e < ne; ++e)
            m.rhs[row] -= elm_mtx[n][e] * a[el->edges[e]->id];
    }
}

void fem3d_matrix_equation::e_oriented_time2_term_matrix_assembly()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded)
            continue;
        fem3d_elementary_matrix em(kPermittivity, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        e_oriented_tm2_add_to_equation(el, em);
    }
}

void fem3d_matrix_equation::e_oriented_tm2_add_to_equation(fem3d_Element* el,
                                                           fem3d_elementary_matrix& em)
{
    add_material_blocks(el, em, 3, true, true);
}

// With this solver's time factor exp(+j omega t) an outgoing wave obeys
// n x curl E = j k E_t on the boundary, so the first-order term carries
// +1 / eta0 (times j omega with the second set): the sign that makes the
// boundary absorb. The second-order term b / (k0^2 eta0) is that of the
// expansion of the normal propagation constant, b = -1/2.
void fem3d_matrix_equation::e_oriented_abc_matrix_assembly(double omega)
{
    const fem3d_BndcdList* bc = sys->bndcd_list;
    if (bc == nullptr || mesh->elements->head == nullptr)
        return;
    FacetPlane plane;
    const double s = unit_scale;
    for (const fem3d_Absorbing* a = bc->absorbing.head; a; a = a->next) {
        const double p0 = a->coefficient_a / kFreeSpaceImpedance;
        const double p2 = a->coefficient_b / (omega * omega * kMu0EquationEoriented * kEps0 * s *
                                              s * kFreeSpaceImpedance);
        std::printf(" p0=%e, p2=%e\n", p0, p2);
        for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
            if (f->ref != a->id || f->n_points != 3)
                continue;
            fem3d_elementary_matrix em(kPermittivity, mesh->elements->head, 0.0, elm_mtx,
                                       unit_scale, 1);
            plane.bind(em, f, &triangle_table);
            e_oriented_abc_add_to_equation(f, em, p0, p2);
        }
    }
}

void fem3d_matrix_equation::e_oriented_abc_add_to_equation(fem3d_Facet* f,
                                                           fem3d_elementary_matrix& em, double p0,
                                                           double p2)
{
    Fem_Matrix& m = *matrix;
    EdgeTerms terms[3];
    for (int k = 0; k < 3; ++k)
        terms[k] = facet_edge_terms(f, kTriangleEdges[k][0], kTriangleEdges[k][1]);
    // Edge rows against edge columns of the workspace times factor.
    const auto edge_block = [&](double factor) {
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < terms[i].n; ++a) {
                if (terms[i].row[a] < 0)
                    continue;
                for (int j = 0; j < 3; ++j)
                    for (int b = 0; b < terms[j].n; ++b)
                        m.mat2_store(terms[i].row[a], terms[j].row[b],
                                     factor * terms[i].coeff[a] * elm_mtx[i][j] * terms[j].coeff[b],
                                     0.0);
            }
    };
    em.facet_one_form_mass_matrix();
    edge_block(p0);
    em.facet_nodal_one_form_matrix();
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < terms[i].n; ++a) {
            if (terms[i].row[a] < 0)
                continue;
            for (int n = 0; n < 3; ++n)
                m.mat2_store(terms[i].row[a], f->points[n]->dof_no[0],
                             p0 * terms[i].coeff[a] * elm_mtx[n][i], 0.0);
        }
    em.facet_nodal_stiffness_matrix();
    for (int n = 0; n < 3; ++n) {
        const int row = f->points[n]->dof_no[0];
        if (row < 0)
            continue;
        for (int k = 0; k < 3; ++k)
            m.mat2_store(row, f->points[k]->dof_no[0], p0 * elm_mtx[n][k], 0.0);
    }
    em.facet_curl_curl_matrix();
    edge_block(p2);
}
