// Edge-element assembly: the curl-curl stiffness of vector potentials on
// edges, scattered with each edge's matching factor and its link rows and
// columns, then the element's loads in a fixed order (wave source,
// impressed field, magnets, cut coupling, impedance panels, source field,
// current density, coil coupling, field sources, terminal voltages).
//
// A current density J enters through the facet fluxes of the element's own
// J (area x n . J on each facet, kept locally): the flux stored on a facet
// would carry a neighbouring domain's value or none at all. Densities are
// SI: facet areas are multiplied by L^2.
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
#include "fem3d_MatchingEdge.h"
#include "fem3d_Panel.h"
#include "fem3d_Point.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/domain_groups.h"
#include "assembly/detail/link_rows.h"
#include "assembly/detail/lorenz_velocity.h"
#include "assembly/detail/source_phasors.h"
#include "assembly/detail/unavailable.h"
#include "detail/whitney_tables.h"
#include "mesh/detail/solid_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using voluna::detail::link_row;

namespace {

namespace vd = voluna::detail;

constexpr int kMaxLocalEquationEdge = 20;
constexpr short kPermeabilityEquationEdge = 2;
constexpr double kMu0EquationEdge = 1.2566370614359e-6;
constexpr int kCurrentDensity = 4;
constexpr int kPermanentMagnet = 6;
constexpr int kFieldIntensity = 7;
constexpr int kFluxDensity = 8;
constexpr const char* kDroppedCurrentDensity =
    "Warning: domain %d is not a conductor: its current density is not loaded.\n";
constexpr const char* kOtherElements = "Error: The other type of elements are not supported!\n";

// Magnetostatics, time-harmonic eddy currents and transient magnetics take
// the current density of a domain without conductivity (a stranded coil)
// as they take a conductor's.
bool loads_stranded_density(int problem_type)
{
    return problem_type == 2 || problem_type == 3 || problem_type == 4;
}

double edge_factor(const fem3d_Edge* e)
{
    return e->master ? e->master->sign() : static_cast<double>(e->sign);
}

bool any_nonzero(const double* values, const fem3d_Element* el)
{
    if (values == nullptr)
        return false;
    for (int e = 0; e < el->n_edges; ++e)
        if (values[el->edges[e]->id] != 0.0)
            return true;
    return false;
}

// Local unknowns of an edge element: its edges, then its face unknowns.
struct EdgeLocal {
    int n = 0;
    int dof[kMaxLocalEquationEdge];
    double factor[kMaxLocalEquationEdge];
    const fem3d_EdgeLink* links[kMaxLocalEquationEdge];
};

double local_sign(const fem3d_Element* el, int e)
{
    return vd::local_edge_sign(*el, e);
}

EdgeLocal edge_local(const fem3d_Element* el, int n_face_fn, bool factors)
{
    EdgeLocal l;
    for (int e = 0; e < el->n_edges; ++e) {
        const fem3d_Edge* edge = el->edges[e];
        l.dof[l.n] = edge->dof_no;
        l.factor[l.n] = (factors ? edge_factor(edge) : 1.0) * local_sign(el, e);
        l.links[l.n++] = edge->links && edge->links->n > 0 ? edge->links : nullptr;
    }
    for (int k = 0; k < n_face_fn && l.n < kMaxLocalEquationEdge; ++k) {
        const fem3d_Facet* f = el->facets[k / 2];
        l.dof[l.n] = f->dof_no[k % 2];
        l.factor[l.n] = factors && f->surface_values ? f->surface_values[0] : 1.0;
        l.links[l.n++] = nullptr;
    }
    return l;
}

// J c_j: the reference curl of tetrahedron edge j carried by the element
// map; over det J it is the edge function's physical curl (mesh units).
void mapped_edge_curl(const fem_Jacobian3& J, int j, double out[3])
{
    for (int c = 0; c < 3; ++c)
        out[c] = J.jacobian[c][0] * vd::kEdgeCurl[j][0] + J.jacobian[c][1] * vd::kEdgeCurl[j][1] +
                 J.jacobian[c][2] * vd::kEdgeCurl[j][2];
}

// Facet fluxes area x (n . v) of a vector v over the element's facets (n
// the facet's unit normal along its point order, a prism's along its face
// function; areas in mesh units times area_scale).
void facet_fluxes(fem3d_Element* el, const double v[3], double area_scale, double* phi)
{
    for (int f = 0; f < el->n_facets; ++f) {
        if (el->kind == 1) {
            double a[3];
            vd::prism_facet_area_vector(*el, f, a);
            phi[f] = area_scale * (a[0] * v[0] + a[1] * v[1] + a[2] * v[2]);
            continue;
        }
        fem3d_Facet* facet = el->facets[f];
        phi[f] = facet->area() * area_scale *
                 (facet->normal(0) * v[0] + facet->normal(1) * v[1] + facet->normal(2) * v[2]);
    }
}

} // namespace

void fem3d_matrix_equation::edge_element_matrix_assembly(fem3d_DomainGroup* group)
{
    double values[kMaxLocalEquationEdge];
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || !voluna::detail::in_group(group, el))
            continue;
        gather_edge_values(el, values);
        fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        edge_element_add_to_equation(el, em, values);
    }
}

int fem3d_matrix_equation::gather_edge_values(const fem3d_Element* el, double* values) const
{
    int n = 0;
    for (int e = 0; e < el->n_edges; ++e)
        values[n++] = edge_value_b ? edge_value_b[el->edges[e]->id] : 0.0;
    const int n_face = el->domain ? el->domain->n_facet_dof : 0;
    for (int k = 0; k < n_face && n < kMaxLocalEquationEdge; ++k) {
        const double* side = facet_value[k % 2];
        values[n++] = side ? side[el->facets[k / 2]->id] : 0.0;
    }
    return n;
}

void fem3d_matrix_equation::store_entry(int row, int column, double value, double known,
                                        const double* two_sets)
{
    if (two_sets == nullptr) {
        matrix->mat_store(row, column, value, known);
        return;
    }
    matrix->mat_store(row, column, two_sets[0] * value, known);
    matrix->mat2_store(row, column, two_sets[1] * value, known);
}

// The scatter of elm_mtx over the element's edge (and face) unknowns: own
// rows with their factors and, when link_rows is set, the link rows with
// their coefficients; columns of own unknowns and of link unknowns. With
// two_sets, each entry goes to the first value set times two_sets[0] and
// to the second times two_sets[1].
void fem3d_matrix_equation::scatter_edge_block(fem3d_Element* el, const double* values,
                                               bool factors, bool link_rows, const double* two_sets)
{
    const int n_face = el->domain ? el->domain->n_facet_dof : 0;
    const EdgeLocal l = edge_local(el, n_face, factors);
    auto store_columns = [&](int row, double row_factor, int i) {
        for (int j = 0; j < l.n; ++j) {
            const double K = elm_mtx[i][j];
            store_entry(row, l.dof[j], row_factor * K * l.factor[j], values[j], two_sets);
            if (const fem3d_EdgeLink* h = l.links[j])
                for (int k = 0; k < h->n; ++k)
                    store_entry(row, link_row(h, k),
                                row_factor * K * local_sign(el, j) * h->coeffs[k], h->value,
                                two_sets);
        }
    };
    for (int i = 0; i < l.n; ++i) {
        if (l.dof[i] >= 0)
            store_columns(l.dof[i], l.factor[i], i);
        if (!link_rows || l.links[i] == nullptr)
            continue;
        const fem3d_EdgeLink* g = l.links[i];
        for (int k = 0; k < g->n; ++k)
            if (link_row(g, k) >= 0)
                store_columns(link_row(g, k), local_sign(el, i) * g->coeffs[k], i);
    }
}

void fem3d_matrix_equation::edge_element_add_to_equation(fem3d_Element* el,
                                                         fem3d_elementary_matrix& em,
                                                         double* values)
{
    Fem_Matrix& m = *matrix;
    const int type = sys->problem_type;
    em.one_form_stiffness_matrix();
    scatter_edge_block(el, values, true, true);
    const int ne = el->n_edges;
    if (type == 7 && edge_source) {
        for (int i = 0; i < ne; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            for (int j = 0; j < ne; ++j)
                m.rhs[r] += local_sign(el, i) * elm_mtx[j][i] * local_sign(el, j) *
                            edge_source[el->edges[j]->id];
        }
    }
    const bool impressed = type != 4 && type != 7 && any_nonzero(edge_value_d, el);
    if (impressed && el->domain && el->domain->is_conductor()) {
        for (int i = 0; i < ne; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            for (int j = 0; j < ne; ++j)
                if (el->edges[j]->dof_no >= 0)
                    m.rhs[r] -= local_sign(el, i) * elm_mtx[i][j] * local_sign(el, j) *
                                edge_value_d[el->edges[j]->id];
        }
    }
    add_edge_boundary_terms(el, em, impressed);
    add_cut_coupling(el, em, values);
    if (type != 4 && el->domain && el->domain->marker < 0) {
        add_edge_sources(el, em, impressed);
        add_current_density(el, em, false);
    }
    if (sys->voltage_sources && (type == 3 || type == 4) && el->domain &&
        el->domain->is_conductor() && el->domain->marker >= 0 && any_nonzero(edge_source, el)) {
        double c[kMaxLocalEquationEdge];
        coil_flux_coupling(el, em, c);
        for (int i = 0; i < ne; ++i)
            if (const int r = el->edges[i]->dof_no; r >= 0)
                m.mat_store(r, el->domain->marker, -c[i], 1.0);
    }
}

// Magnet loads and the impressed field on boundary-element facets.
void fem3d_matrix_equation::add_edge_boundary_terms(fem3d_Element* el, fem3d_elementary_matrix& em,
                                                    bool impressed)
{
    if (el->domain == nullptr)
        return;
    if (el->kind != 0) {
        // Its load would be left out, and the energy has no formula for it.
        for (const fem_Source* s : el->domain->sources)
            if (s && s->type() == kPermanentMagnet)
                vd::not_available("a permanent magnet in a prism or hexahedron");
        return;
    }
    Fem_Matrix& m = *matrix;
    // The edge integrals follow the oriented normal, whose sign the cross
    // product v x n carries as well: the factor `orient` takes that sign out
    // once, as the tangential integral of an edge function has none.
    auto add_facet_cross = [&](fem3d_Facet* facet, const double v[3], double factor) {
        facet->get_outer_normal(el->tetra);
        em.facet_edge_integral_matrix(facet);
        double vxn[3];
        vd::cross3(v, facet->on, vxn);
        const double f = factor * facet->orient;
        for (int k = 0; k < 3; ++k) {
            const int d = facet->edges[k]->dof_no;
            if (d >= 0)
                m.rhs[d] +=
                    (vxn[0] * elm_mtx[k][0] + vxn[1] * elm_mtx[k][1] + vxn[2] * elm_mtx[k][2]) * f;
        }
    };
    // A magnet loads the integral of M . curl w_i over its elements. With M
    // uniform in an element this equals the sum of (M x n) . w_i over the
    // element's facets, so interfaces between domains and the magnet's
    // sides on the mesh boundary (natural, n x H = 0) both carry their
    // share. The curl of a Whitney edge function is constant, J c_i / det
    // in mesh units, over a volume |det| / 6; unit_scale takes the integral
    // to SI lengths. Rows take the edge's matching factor, as the stiffness.
    for (const fem_Source* s : el->domain->sources) {
        if (s == nullptr || s->type() != kPermanentMagnet)
            continue;
        const double M[3] = {s->value(0), s->value(1), s->value(2)};
        const fem_Jacobian3& J = em.jacobian;
        const double scale = unit_scale * std::fabs(J.det) / (6.0 * J.det);
        for (int i = 0; i < 6; ++i) {
            const int d = el->edges[i]->dof_no;
            if (d < 0)
                continue;
            double jc[3];
            mapped_edge_curl(J, i, jc);
            const double load = M[0] * jc[0] + M[1] * jc[1] + M[2] * jc[2];
            m.rhs[d] += edge_factor(el->edges[i]) * load * scale;
        }
    }
    const int type = sys->problem_type;
    if (!impressed || el->bem_adjacent != 1 || !(type == 13 || (type == 3 && sys->bem_method != 0)))
        return;
    double B[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < 6; ++j) {
        double jc[3];
        mapped_edge_curl(em.jacobian, j, jc);
        for (int c = 0; c < 3; ++c)
            B[c] += edge_value_d[el->edges[j]->id] * jc[c] * el->orientation / em.jacobian.det;
    }
    for (int f = 0; f < 4; ++f) {
        fem3d_Facet* facet = el->facets[f];
        const bool open = facet->elem[1] == nullptr ||
                          (facet->elem[0] && facet->elem[0]->excluded) || facet->elem[1]->excluded;
        if (open)
            add_facet_cross(facet, B, 1.0 / em.coefficient);
    }
}

// Cut (facet-link) unknowns against the edges, among themselves, and their
// impedance panels.
void fem3d_matrix_equation::add_cut_coupling(fem3d_Element* el, fem3d_elementary_matrix& em,
                                             const double* values)
{
    add_cut_blocks(el, em, values, nullptr);
    add_impedance_panels(el);
}

// The curl-facet coupling of the cut unknowns with the edges and their
// facet mass block (two_sets as in scatter_edge_block).
void fem3d_matrix_equation::add_cut_blocks(fem3d_Element* el, fem3d_elementary_matrix& em,
                                           const double* values, const double* two_sets)
{
    const int nf = el->n_facets;
    bool any_cut = false;
    for (int f = 0; f < nf; ++f)
        any_cut = any_cut || (el->facets[f]->links && el->facets[f]->links->n > 0);
    if (any_cut) {
        em.one_form_curl_two_form_matrix();
        for (int f = 0; f < nf; ++f) {
            const fem3d_EdgeLink* L = el->facets[f]->links;
            for (int g = 0; L && g < L->n; ++g) {
                const double sg = L->ids[g] < 0 ? -1.0 : 1.0;
                const int cg = link_row(L, g);
                for (int i = 0; i < el->n_edges; ++i) {
                    const int r = el->edges[i]->dof_no;
                    if (r >= 0)
                        store_entry(r, cg, sg * elm_mtx[i][f], 0.0, two_sets);
                    if (cg >= 0)
                        store_entry(cg, r, sg * elm_mtx[i][f], values[i], two_sets);
                }
            }
        }
        em.two_form_mass_matrix();
        for (int f = 0; f < nf; ++f) {
            const fem3d_EdgeLink* L = el->facets[f]->links;
            for (int g = 0; L && g < L->n; ++g) {
                const int cg = link_row(L, g);
                if (cg < 0)
                    continue;
                const double sg = L->ids[g] < 0 ? -1.0 : 1.0;
                for (int f2 = 0; f2 < nf; ++f2) {
                    const fem3d_EdgeLink* H = el->facets[f2]->links;
                    for (int h = 0; H && h < H->n; ++h)
                        store_entry(cg, link_row(H, h),
                                    sg * (H->ids[h] < 0 ? -1.0 : 1.0) * elm_mtx[f][f2], 0.0,
                                    two_sets);
                }
            }
        }
    }
}

void fem3d_matrix_equation::add_impedance_panels(fem3d_Element* el)
{
    Fem_Matrix& m = *matrix;
    const int nf = el->n_facets;
    for (int f = 0; f < nf; ++f) {
        const fem3d_Facet* facet = el->facets[f];
        const fem3d_Panel* panel = facet->terminal;
        if (panel == nullptr || panel->impedance == nullptr)
            continue;
        std::printf(" %d, %d, %d\n", f, panel->id, facet->ref);
        const double z = panel->impedance->value;
        const double A = panel->area;
        for (int i = 0; i < el->n_edges; ++i) {
            const fem3d_EdgeLink* g = el->edges[i]->links;
            for (int a = 0; g && a < g->n; ++a) {
                if (link_row(g, a) < 0)
                    continue;
                for (int j = 0; j < el->n_edges; ++j) {
                    const fem3d_EdgeLink* h = el->edges[j]->links;
                    for (int b = 0; h && b < h->n; ++b)
                        m.mat_store(link_row(g, a), link_row(h, b),
                                    z * g->coeffs[a] * h->coeffs[b] / A, h->value);
                }
            }
        }
        for (int f1 = 0; f1 < nf; ++f1) {
            const fem3d_EdgeLink* G = el->facets[f1]->links;
            for (int a = 0; G && a < G->n; ++a) {
                if (link_row(G, a) < 0)
                    continue;
                for (int f2 = 0; f2 < nf; ++f2) {
                    const fem3d_EdgeLink* H = el->facets[f2]->links;
                    for (int b = 0; H && b < H->n; ++b)
                        m.mat_store(link_row(G, a), link_row(H, b),
                                    (G->ids[a] < 0 ? -1.0 : 1.0) * z *
                                        (H->ids[b] < 0 ? -1.0 : 1.0) / A,
                                    0.0);
                }
            }
        }
    }
}

// The source field of a conductor's edges, real and imaginary parts,
// through the reference matrix.
void fem3d_matrix_equation::add_conductor_edge_sources(fem3d_Element* el,
                                                       fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const int ne = el->n_edges;
    em.one_form_reference_matrix();
    for (int i = 0; i < ne; ++i) {
        const int r = el->edges[i]->dof_no;
        if (r < 0)
            continue;
        for (int j = 0; j < ne; ++j) {
            const int e = el->edges[j]->id;
            const double sign = local_sign(el, i) * local_sign(el, j);
            if (edge_source)
                m.rhs[r] += sign * elm_mtx[j][i] * edge_source[e] * el->orientation;
            if (m.rhs2 && edge_value_e)
                m.rhs2[r] += sign * elm_mtx[j][i] * edge_value_e[e] * el->orientation;
        }
    }
}

void fem3d_matrix_equation::conductor_edge_source_rhs()
{
    if (sys->problem_type == 4 || mesh->elements->scalar_only != 0)
        return;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        const fem3d_Domain* d = el->domain;
        if (el->excluded || d == nullptr || d->marker >= 0 || !d->is_conductor() ||
            !(any_nonzero(edge_source, el) || any_nonzero(edge_value_e, el)))
            continue;
        fem3d_elementary_matrix em(kPermeabilityEquationEdge, el, 0.0, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        add_conductor_edge_sources(el, em);
    }
}

double fem3d_matrix_equation::impressed_curl_facet_block(fem3d_Element* el,
                                                         fem3d_elementary_matrix& em)
{
    const fem_Material* material = el->domain ? el->domain->material : nullptr;
    if (material == nullptr || !material->is_anisotropic()) {
        em.one_form_curl_two_form_matrix();
        return em.coefficient;
    }
    // An anisotropic element's workspace weighs its metric by the
    // reluctivity, which H0 . curl w_i does not take.
    fem3d_elementary_matrix plain(em.material_code, el, 1.0, elm_mtx, unit_scale, 2);
    attach_table(plain, el);
    plain.one_form_curl_two_form_matrix();
    return plain.coefficient;
}

// Source field in conductors (real and imaginary parts, or the dA/dt form),
// field-intensity and flux-density sources, terminal voltages.
void fem3d_matrix_equation::add_edge_sources(fem3d_Element* el, fem3d_elementary_matrix& em,
                                             bool impressed)
{
    Fem_Matrix& m = *matrix;
    fem3d_Domain* domain = el->domain;
    const int ne = el->n_edges;
    const int type = sys->problem_type;
    const bool scalar_only = mesh->elements->scalar_only != 0;
    const bool carrying = any_nonzero(edge_source, el) || any_nonzero(edge_value_e, el);
    if (carrying && domain->is_conductor() && !scalar_only)
        add_conductor_edge_sources(el, em);
    fem_Material* material = domain->material;
    if (carrying && type == 2 && scalar_only && material &&
        material->get_material(short{1}) > 0.0 && edge_source) {
        const double sigma = material->get_material(short{1});
        const double mu = material->get_material(short{2});
        em.one_form_mass_matrix_extended();
        for (int i = 0; i < ne; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            for (int j = 0; j < ne; ++j)
                m.rhs[r] += local_sign(el, i) * local_sign(el, j) * edge_source[el->edges[j]->id] *
                            elm_mtx[j][i] * sigma / mu;
        }
    }
    if (impressed)
        return;
    add_impressed_field_sources(el, em);
    const double* vb = node_value_b;
    if (vb == nullptr)
        return;
    if (domain->sources.empty()) {
        for (int i = 0; i < ne; ++i) {
            const fem3d_Edge* e = el->edges[i];
            const double va = vb[e->p[0]->id];
            if (e->links == nullptr || va != vb[e->p[1]->id] || va == 0.0)
                continue;
            for (int k = 0; k < e->links->n; ++k) {
                const int d = link_row(e->links, k);
                if (d < 0)
                    continue;
                m.rhs[d] = -(va * e->links->coeffs[k]);
                std::printf("edge%d, v1=%e, rhs[%d]=%e\n", e->id, va, d, m.rhs[d]);
            }
        }
    }
    const fem3d_Terminal* first_terminal =
        sys->bndcd_list ? sys->bndcd_list->terminal.head : nullptr;
    for (int f = 0; f < el->n_facets; ++f) {
        const fem3d_Facet* facet = el->facets[f];
        const double v = vb[facet->points[0]->id];
        if (facet->links == nullptr || v == 0.0 || vb[facet->points[1]->id] != v ||
            vb[facet->points[2]->id] != v)
            continue;
        const double value = first_terminal && facet->ref == first_terminal->id ? -v : v;
        for (int g = 0; g < facet->links->n; ++g)
            if (link_row(facet->links, g) >= 0)
                m.rhs[link_row(facet->links, g)] = value;
    }
}

// The domain's impressed field intensity and flux density (and, in the
// eddy currents, current density) through the facet fluxes of their
// facet functions, a tetrahedron's field intensity exactly.
void fem3d_matrix_equation::add_impressed_field_sources(fem3d_Element* el,
                                                        fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    const fem3d_Domain* domain = el->domain;
    const int ne = el->n_edges;
    const int type = sys->problem_type;
    double phi[6];
    for (const fem_Source* s : domain->sources) {
        if (s == nullptr)
            continue;
        const int kind = s->type();
        if (kind != kFieldIntensity && kind != kFluxDensity &&
            !(kind == kCurrentDensity && type == 1))
            continue;
        double v[3] = {s->value(0), s->value(1), s->value(2)};
        // A uniform H in a tetrahedron loads H . curl w_i times the volume
        // in SI lengths (as a magnet does); the other kinds go through the
        // facet fluxes of their facet functions.
        const bool exact = kind == kFieldIntensity && el->kind == 0;
        // The curl-facet block an impressed field's fluxes take (mesh
        // units, 1 / coefficient), and that coefficient.
        double coefficient = em.coefficient;
        if (kind == kCurrentDensity)
            em.one_form_curl_two_form_matrix();
        else if (!exact)
            coefficient = impressed_curl_facet_block(el, em);
        if (kind == kCurrentDensity) {
            if (s->local_x && s->local_y && s->local_z) {
                v[0] = s->local_x[el->id];
                v[1] = s->local_y[el->id];
                v[2] = s->local_z[el->id];
            }
        } else {
            // v = coefficient H0, H0 = B0 / mu0 for a flux density.
            const double factor =
                kind == kFieldIntensity ? coefficient : coefficient / kMu0EquationEdge;
            for (double& c : v)
                c *= factor;
        }
        if (!exact) {
            // A current density is in A/m2: its facet fluxes take the facet
            // areas in square metres. Over the curl-facet block an impressed
            // field's fluxes load s times the mesh integral of H0 . curl
            // w_i, the SI integral.
            facet_fluxes(el, v, kind == kCurrentDensity ? unit_scale * unit_scale : unit_scale,
                         phi);
        }
        const double volume_scale =
            unit_scale * std::fabs(em.jacobian.det) / (6.0 * em.jacobian.det);
        for (int i = 0; i < ne; ++i) {
            double s_i = 0.0;
            if (exact) {
                double jc[3];
                mapped_edge_curl(em.jacobian, i, jc);
                s_i = (v[0] * jc[0] + v[1] * jc[1] + v[2] * jc[2]) / em.coefficient * volume_scale;
            }
            for (int f = 0; !exact && f < el->n_facets; ++f)
                s_i += elm_mtx[i][f] * phi[f];
            s_i *= local_sign(el, i);
            if (el->edges[i]->dof_no >= 0)
                m.rhs[el->edges[i]->dof_no] += s_i;
            if (const fem3d_EdgeLink* g = el->edges[i]->links)
                for (int k = 0; k < g->n; ++k)
                    if (link_row(g, k) >= 0)
                        m.rhs[link_row(g, k)] += g->coeffs[k] * s_i;
        }
    }
}

void fem3d_matrix_equation::domain_source_rhs()
{
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->excluded || el->domain == nullptr || el->domain->marker >= 0 ||
            el->domain->sources.empty())
            continue;
        fem3d_elementary_matrix em(material_code, el, 0.0, elm_mtx, unit_scale, 2);
        attach_table(em, el);
        em.one_form_stiffness_matrix();
        add_impressed_field_sources(el, em);
        add_current_density(el, em, false);
    }
}

void fem3d_matrix_equation::add_current_density(fem3d_Element* el, fem3d_elementary_matrix& em,
                                                bool)
{
    fem3d_Domain* domain = el->domain;
    Fem_Matrix& m = *matrix;
    double phi[6];
    const double area_scale = unit_scale * unit_scale;
    for (const fem_Source* s : domain->sources) {
        if (s == nullptr || s->type() != kCurrentDensity)
            continue;
        const double J[3] = {s->value(0), s->value(1), s->value(2)};
        if (!domain->is_conductor() && !loads_stranded_density(sys->problem_type)) {
            if (std::find(warned_domains_.begin(), warned_domains_.end(), domain->id) ==
                warned_domains_.end()) {
                warned_domains_.push_back(domain->id);
                std::printf(kDroppedCurrentDensity, domain->id);
            }
            continue;
        }
        facet_fluxes(el, J, area_scale, phi);
        em.two_form_one_form_reference_matrix();
        // A harmonic density of phase p loads its phasor J e^(j p) into
        // both right-hand sides; a static or real solve takes J.
        const bool phasor = sys->problem_type == 3 && m.rhs2 != nullptr;
        const double p = phasor ? vd::source_phase(*s) : 0.0;
        const double in_phase = std::cos(p), quadrature = std::sin(p);
        for (int i = 0; i < el->n_edges; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            double load = 0.0;
            for (int f = 0; f < el->n_facets; ++f)
                load += local_sign(el, i) * elm_mtx[f][i] * phi[f] * el->orientation;
            m.rhs[r] += in_phase * load;
            if (phasor)
                m.rhs2[r] += quadrature * load;
        }
    }
}

void fem3d_matrix_equation::edge_element_add_to_equation_darwin(fem3d_Element* el,
                                                                fem3d_elementary_matrix& em,
                                                                double* values)
{
    em.one_form_stiffness_matrix();
    scatter_edge_block(el, values, false, false);
    darwin_loads(el, em);
}

void fem3d_matrix_equation::darwin_loads(fem3d_Element* el, fem3d_elementary_matrix& em)
{
    Fem_Matrix& m = *matrix;
    if (sys->problem_type == 4 || el->domain == nullptr)
        return;
    if (el->domain->is_conductor() && mesh->elements->scalar_only == 0 &&
        any_nonzero(edge_source, el)) {
        em.one_form_reference_matrix();
        for (int i = 0; i < el->n_edges; ++i) {
            const int r = el->edges[i]->dof_no;
            if (r < 0)
                continue;
            for (int j = 0; j < el->n_edges; ++j)
                m.rhs[r] += local_sign(el, i) * local_sign(el, j) * elm_mtx[j][i] *
                            edge_source[el->edges[j]->id] * el->orientation;
        }
    }
    add_current_density(el, em, true);
}

void fem3d_matrix_equation::edge_element_lorenz_matrix_assembly()
{
    if (!sys->lorenz_gauge)
        return;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        if (el->domain == nullptr || !el->domain->is_eddycurrent())
            continue;
        if (el->kind != 0) {
            std::printf("%s", kOtherElements);
            continue;
        }
        fem3d_elementary_matrix em(1, el, 0.0, elm_mtx, unit_scale, 1);
        attach_table(em, el);
        if (el->domain->lorenz()) {
            double v[3];
            e_oriented_lorenz_tm_add_to_equation(
                el, em, voluna::detail::lorenz_velocity(*el, unit_scale, v));
        }
    }
}
