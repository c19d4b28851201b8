// Shared steps of the post-processing integrals.
#include "postprocessing/detail/element_forms.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "mesh/detail/solid_fields.h"

#include <cmath>

namespace voluna::detail {

namespace {
constexpr int kMaxRows = 20; // the element-matrix rows
}

double form(double** a, const double* x, int n, const double* y, int m)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double row = 0.0;
        for (int j = 0; j < m; ++j)
            row += a[i][j] * y[j];
        sum += x[i] * row;
    }
    return sum;
}

bool any_nonzero(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (v[i] != 0.0)
            return true;
    return false;
}

// The Jacobian determinant from the corner differences.
double element_volume(fem3d_Element& el)
{
    if (el.volume == 0.0 && (el.kind == 1 || el.kind == 2)) {
        el.volume = solid_volume(el);
    } else if (el.volume == 0.0 && el.n_vertices >= 4) {
        const fem3d_Point* const* v = el.vertices;
        const double a[3] = {v[1]->x - v[0]->x, v[1]->y - v[0]->y, v[1]->z - v[0]->z};
        const double b[3] = {v[2]->x - v[0]->x, v[2]->y - v[0]->y, v[2]->z - v[0]->z};
        const double c[3] = {v[3]->x - v[0]->x, v[3]->y - v[0]->y, v[3]->z - v[0]->z};
        const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                           a[2] * (b[0] * c[1] - b[1] * c[0]);
        el.volume = std::fabs(det) / 6.0;
    }
    return el.volume;
}

const Fem_Spline& bh_spline(const fem3d_Element& el, int index)
{
    const fem_Material* m = el.domain ? el.domain->material : nullptr;
    if (m == nullptr || static_cast<int>(m->bh_splines.size()) <= index ||
        m->bh_splines[index] == nullptr)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "nonlinear energy of domain %s: no B-H curve %d",
                           el.domain && el.domain->name() ? el.domain->name() : "?", index);
    return *m->bh_splines[index];
}

fem3d_Tetra& tetrahedron_of(const fem3d_Element& el, const char* what)
{
    if (el.kind != 0 || el.tetra == nullptr)
        throw yException3D(voluna::detail::kLaterBuildType, voluna::detail::kLaterBuildCode,
                           "%s of a prism or hexahedron element %d: not available in this build",
                           what, el.id);
    return *el.tetra;
}

void element_curl(fem3d_Element& el, const double* edge, double out[3])
{
    if (el.kind == 0 && el.tetra)
        el.tetra->curl_field(out, 0.0, 0.0, 0.0, edge, nullptr);
    else
        solid_curl_field(el, reference_centre(el.kind), edge, out);
}

void element_one_form(fem3d_Element& el, const double* nodal, const double* nodal_edge,
                      const double* edge, double out[3])
{
    if (el.kind == 0 && el.tetra)
        el.tetra->one_form_field(out, 0.0, 0.0, 0.0, nodal, nodal_edge, edge);
    else
        solid_one_form_field(el, reference_centre(el.kind), nodal, edge, out);
}

void attach_tables(fem3d_elementary_matrix& em, const fem3d_Element& el, Fem3d_Sys& sys)
{
    const bool present = el.kind == 0   ? sys.tetra_table != nullptr
                         : el.kind == 1 ? sys.prism_table != nullptr
                                        : sys.hexa_table != nullptr;
    if (!present)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "element %d: the system holds no reference table of element kind %d",
                           el.id, el.kind);
    em.element_kind = el.kind;
    if (el.kind == 0)
        em.tetra_basis = sys.tetra_table;
    else if (el.kind == 1)
        em.prism_basis = sys.prism_table;
    else
        em.hexa_basis = sys.hexa_table;
}

void require_tables(const Fem3d_Sys& sys, const char* what)
{
    if (sys.tetra_table == nullptr || sys.prism_table == nullptr || sys.hexa_table == nullptr)
        throw yException3D(voluna::detail::kNoTableType, voluna::detail::kNoTableCode,
                           "%s: the system holds no reference integral tables", what);
}

PhaseArrays phase_arrays(const fem3d_Solution* s, const Fem3d_Mesh& mesh)
{
    if (s)
        return {s->nodal,
                s->nodal_imag,
                s->nodal_edge,
                s->nodal_edge_imag,
                s->edge,
                s->edge_imag,
                s->edge_source,
                s->edge_source_imag,
                s->facet,
                s->facet_imag,
                s->edge_facet[0] ? s->edge_facet : nullptr,
                s->edge_facet_imag[0] ? s->edge_facet_imag : nullptr};
    const fem3d_PointList* p = mesh.points;
    const fem3d_EdgeList* e = mesh.edges;
    const fem3d_FacetList* f = mesh.facets;
    return {p ? p->solution : nullptr, p ? p->solution2 : nullptr, e ? e->value0 : nullptr,
            e ? e->value2 : nullptr,   e ? e->solution : nullptr,  e ? e->solution2 : nullptr,
            e ? e->source : nullptr,   e ? e->source2 : nullptr,   f ? f->value0 : nullptr,
            f ? f->value1 : nullptr,   f ? f->solution : nullptr,  f ? f->solution2 : nullptr};
}

PhaseArrays imaginary_part(const PhaseArrays& a)
{
    return {a.nodal_imag,  nullptr, a.nodal_edge_imag, nullptr, a.edge_imag, nullptr,
            a.source_imag, nullptr, a.facet_imag,      nullptr, a.pair_imag, nullptr};
}

int gather_nodal(const fem3d_Element& el, const PhaseArrays& a, double c, double s, double* x)
{
    const int extra = el.kind == 0 && el.domain ? el.domain->n_mid_edge_dof : 0;
    for (int i = 0; i < el.n_vertices; ++i)
        x[i] = at_phase(a.nodal, a.nodal_imag, el.vertices[i]->id, c, s);
    for (int i = 0; i < extra && i < el.n_edges; ++i)
        x[el.n_vertices + i] = at_phase(a.nodal_edge, a.nodal_edge_imag, el.edges[i]->id, c, s);
    return el.n_vertices + extra;
}

void gather_edges(const fem3d_Element& el, const PhaseArrays& a, double c, double s,
                  bool with_source, double* y)
{
    for (int i = 0; i < el.n_edges; ++i) {
        const int e = el.edges[i]->id;
        y[i] = at_phase(a.edge, a.edge_imag, e, c, s);
        if (with_source)
            y[i] += at_phase(a.source, a.source_imag, e, c, s);
    }
}

int gather_facet_pairs(const fem3d_Element& el, const PhaseArrays& a, double c, double s, double* y)
{
    const int nfp = el.kind == 0 && el.domain ? el.domain->n_facet_dof : 0;
    if (nfp < 0 || nfp > 2 * el.n_facets || el.n_edges + nfp > kMaxRows)
        throw yException3D(voluna::detail::kModelRecordType, voluna::detail::kModelRecordCode,
                           "element %d: %d facet-pair unknowns", el.id, nfp);
    for (int m = 0; m < nfp; ++m) {
        const int f = el.facets[m / 2]->id, which = m % 2;
        const double re = a.pair && a.pair[which] ? a.pair[which][f] : 0.0;
        const double im = a.pair_imag && a.pair_imag[which] ? a.pair_imag[which][f] : 0.0;
        y[el.n_edges + m] = c * re + s * im;
    }
    return nfp;
}

double one_form_quadratic(fem3d_elementary_matrix& em, double** m, const double* x, int nb,
                          const double* y, int ne)
{
    em.nodal_stiffness_matrix();
    double p = form(m, x, nb, x, nb);
    if (any_nonzero(y, ne)) {
        em.nodal_one_form_coupling_matrix();
        p += 2.0 * form(m, x, nb, y, ne);
        em.one_form_mass_matrix();
        p += form(m, y, ne, y, ne);
    }
    return p;
}

} // namespace voluna::detail
