// One- and two-form element energies and losses at a phase angle, and their
// loops. One form: the nodal block x (potential and mid-edge values) and the
// edge block y of the field H = grad x + sum y W (or E); two form: the edge
// block a and the facet block f of B = curl a + sum f F. The quadratic forms
// use the workspace's matrices, which carry the coefficient and the length
// scale, so with edge values in metres the results are in J or W.
#include "fem3d_Energy.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeLink.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "fem3d_Tetra.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "postprocessing/detail/element_forms.h"

#include <cmath>
#include <cstdio>

namespace {

using voluna::detail::any_nonzero;
using voluna::detail::at;
using voluna::detail::attach_tables;
using voluna::detail::bh_spline;
using voluna::detail::element_volume;
using voluna::detail::form;
using voluna::detail::tetrahedron_of;
using voluna::detail::text_or_empty;

constexpr int kRows = 20;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;

// Real and imaginary value arrays of one integral.
struct PhaseArrays {
    const double *nodal, *nodal_imag, *nodal_edge, *nodal_edge_imag, *edge, *edge_imag, *source, *source_imag,
        *facet, *facet_imag;
};

PhaseArrays phase_arrays(const fem3d_Solution* s, const Fem3d_Mesh& mesh)
{
    if (s)
        return {s->nodal, s->nodal_imag,  s->nodal_edge,  s->nodal_edge_imag, s->edge,
                s->edge_imag, s->edge_source, s->edge_source_imag, s->facet, s->facet_imag};
    const fem3d_PointList* p = mesh.points;
    const fem3d_EdgeList* e = mesh.edges;
    const fem3d_FacetList* f = mesh.facets;
    return {p ? p->solution : nullptr,  p ? p->solution2 : nullptr, e ? e->value0 : nullptr,
            e ? e->value2 : nullptr,    e ? e->solution : nullptr,  e ? e->solution2 : nullptr,
            e ? e->source : nullptr,    e ? e->source2 : nullptr,   f ? f->value0 : nullptr,
            f ? f->value1 : nullptr};
}

double at_phase(const double* re, const double* im, int i, double c, double s)
{
    return c * at(re, i) + (im ? s * im[i] : 0.0);
}

// Nodal block at phase: the vertices, then the domain's mid-edge values.
int gather_nodal(const fem3d_Element& el, const PhaseArrays& a, double c, double s, double* x)
{
    const int extra = el.kind == 0 && el.domain ? el.domain->n_mid_edge_dof : 0;
    for (int i = 0; i < el.n_vertices; ++i)
        x[i] = at_phase(a.nodal, a.nodal_imag, el.vertices[i]->id, c, s);
    for (int i = 0; i < extra && i < el.n_edges; ++i)
        x[el.n_vertices + i] = at_phase(a.nodal_edge, a.nodal_edge_imag, el.edges[i]->id, c, s);
    return el.n_vertices + extra;
}

// Edge block at phase, plus the source-edge values when with_source.
void gather_edges(const fem3d_Element& el, const PhaseArrays& a, double c, double s, bool with_source, double* y)
{
    for (int i = 0; i < el.n_edges; ++i) {
        const int e = el.edges[i]->id;
        y[i] = at_phase(a.edge, a.edge_imag, e, c, s);
        if (with_source)
            y[i] += at_phase(a.source, a.source_imag, e, c, s);
    }
}

bool is_loss_region(const fem3d_Domain* d, bool both)
{
    if (d == nullptr)
        return false;
    return both ? d->is_conductor() && d->is_eddycurrent() : d->is_conductor() || d->is_eddycurrent();
}

// x^T K x + 2 x^T C y + y^T M y of the workspace (nodal side).
double one_form_quadratic(fem3d_elementary_matrix& em, double** m, const double* x, int nb, const double* y,
                          int ne)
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

void refuse_facet_pairs(const fem3d_Element& el)
{
    if (el.kind == 0 && el.domain && el.domain->n_facet_dof > 0)
        throw yException3D(11, 0, "the two-form energy of facet-pair unknowns (element %d): not available in this build",
                           el.id);
}

} // namespace

double fem3d_Energy::one_form_element_energy(short k, double theta, fem3d_Element* el)
{
    if (k == kConductivity && !is_loss_region(el->domain, true))
        return 0.0;
    const PhaseArrays a = phase_arrays(solution, *mesh);
    const double s = mesh->scaling_factor;
    double w = 0.0;
    if (el->domain && el->domain->is_nonlinear()) {
        double h[3];
        tetrahedron_of(*el, "the nonlinear one-form energy")
            .one_form_field(h, 0.0, 0.0, 0.0, a.nodal, a.nodal_edge, a.edge);
        const double magnitude = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) / s;
        w = bh_spline(*el, 1).HB_integration(magnitude) * element_volume(*el) * s * s * s;
    } else {
        const double c = std::cos(theta), sn = std::sin(theta);
        double x[kRows] = {}, y[kRows] = {};
        const int nb = gather_nodal(*el, a, c, sn, x);
        gather_edges(*el, a, c, sn, sys->problem_type != 3 && sys->problem_type != 4, y);
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, s, 1);
        attach_tables(em, *el, *sys);
        const double p = one_form_quadratic(em, elm_mtx, x, nb, y, el->n_edges);
        w = k == kConductivity ? p : 0.5 * p;
    }
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

double fem3d_Energy::one_form_element_energy_transient(short k, double, fem3d_Element* el)
{
    if (k == kConductivity && !is_loss_region(el->domain, true))
        return 0.0;
    double w = 0.0;
    const fem3d_Solution* previous = solution ? solution->previous : nullptr;
    if (previous && sys->time_step != 0.0) {
        const PhaseArrays now = phase_arrays(solution, *mesh);
        const PhaseArrays before = phase_arrays(previous, *mesh);
        double x[kRows] = {}, x0[kRows] = {}, y[kRows] = {}, y0[kRows] = {};
        const bool with_source = sys->problem_type != 3 && sys->problem_type != 4;
        const int nb = gather_nodal(*el, now, 1.0, 0.0, x);
        gather_nodal(*el, before, 1.0, 0.0, x0);
        gather_edges(*el, now, 1.0, 0.0, with_source, y);
        gather_edges(*el, before, 1.0, 0.0, with_source, y0);
        for (int i = 0; i < kRows; ++i) {
            x[i] = (x[i] - x0[i]) / sys->time_step;
            y[i] = (y[i] - y0[i]) / sys->time_step;
        }
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, mesh->scaling_factor, 1);
        attach_tables(em, *el, *sys);
        w = one_form_quadratic(em, elm_mtx, x, nb, y, el->n_edges);
    }
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

double fem3d_Energy::two_form_element_energy(short k, double theta, fem3d_Element* el)
{
    if (k == kConductivity && !is_loss_region(el->domain, false))
        return 0.0;
    const PhaseArrays a = phase_arrays(solution, *mesh);
    const double s = mesh->scaling_factor;
    double w = 0.0;
    if (k == kPermeability && el->domain && el->domain->is_nonlinear()) {
        fem3d_Tetra& t = tetrahedron_of(*el, "the nonlinear two-form energy");
        double b[3], bi[3] = {0.0, 0.0, 0.0};
        t.curl_field(b, 0.0, 0.0, 0.0, a.edge, nullptr);
        double b2 = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
        const bool harmonic = sys->problem_type == 3;
        if (harmonic) {
            t.curl_field(bi, 0.0, 0.0, 0.0, a.edge_imag, nullptr);
            b2 = 0.5 * (b2 + bi[0] * bi[0] + bi[1] * bi[1] + bi[2] * bi[2]);
        }
        w = bh_spline(*el, harmonic ? 1 : 0).BH_integration(std::sqrt(b2) / (s * s)) * element_volume(*el) * s * s * s;
    } else {
        refuse_facet_pairs(*el);
        const double c = std::cos(theta), sn = std::sin(theta);
        double y[kRows] = {}, f[kRows] = {};
        gather_edges(*el, a, c, sn, false, y);
        for (int i = 0; i < el->n_facets; ++i)
            f[i] = el->facets[i]->links ? c * el->facets[i]->links->value : 0.0;
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, s, 2);
        attach_tables(em, *el, *sys);
        em.one_form_stiffness_matrix();
        double p = form(elm_mtx, y, el->n_edges, y, el->n_edges);
        if (any_nonzero(f, el->n_facets)) {
            em.one_form_curl_two_form_matrix();
            p += 2.0 * form(elm_mtx, y, el->n_edges, f, el->n_facets);
            em.two_form_mass_matrix();
            p += form(elm_mtx, f, el->n_facets, f, el->n_facets);
        }
        w = k == kConductivity ? p : 0.5 * p;
    }
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

double fem3d_Energy::two_form_element_energy_src(short k, double theta, fem3d_Element* el, double* values)
{
    if (k == kConductivity && !is_loss_region(el->domain, false))
        return 0.0;
    const PhaseArrays a = phase_arrays(solution, *mesh);
    const double c = std::cos(theta), sn = std::sin(theta);
    double y[kRows] = {};
    for (int i = 0; i < el->n_edges; ++i) {
        const int e = el->edges[i]->id;
        y[i] = values ? values[e] : at_phase(a.source, a.source_imag, e, c, sn);
    }
    fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, mesh->scaling_factor, 2);
    attach_tables(em, *el, *sys);
    em.one_form_stiffness_matrix();
    return form(elm_mtx, y, el->n_edges, y, el->n_edges);
}

double fem3d_Energy::loss_omega(short k) const
{
    return k == kConductivity && sys->problem_type == 3 ? 2.0 * M_PI * sys->frequency : 1.0;
}

void fem3d_Energy::start_domain_totals(bool one_form_curves)
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        d->energy = 0.0;
        // The one-form energy reads the second curve: build it once, not on
        // every call.
        if (one_form_curves && d->is_nonlinear() && d->material && d->material->bh_splines.size() < 2)
            d->material->build_spline_BH_interpolation_function(0);
    }
}

void fem3d_Energy::print_domain_totals(const char* word, const char* unit) const
{
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        const char* material = d->material ? d->material->get_name() : nullptr;
        std::printf("   %s %s: %s = %e %s\n", text_or_empty(d->name()), text_or_empty(material), word, d->energy, unit);
    }
}

void fem3d_Energy::one_form_element_energy_integration(short k, double theta, bool transient, double)
{
    delete[] element_energy;
    element_energy = new double[element_span() + 1]();
    const double omega = loss_omega(k);
    const double s = mesh->scaling_factor;
    start_domain_totals(true);
    int counted = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        element_energy[el->id] = 0.0;
        if (el->excluded)
            continue;
        ++counted;
        const bool eddy = el->domain && el->domain->is_eddycurrent();
        double v = 0.0;
        if (k != kConductivity)
            v = one_form_element_energy(k, theta, el);
        else if (eddy)
            v = transient ? one_form_element_energy_transient(k, 0.0, el) : one_form_element_energy(k, theta, el);
        else
            v = two_form_element_energy_src(k, theta, el, nullptr);
        if (el->domain)
            el->domain->energy += v;
        if (k == kConductivity && element_volume(*el) != 0.0)
            el->energy += 2.0 * v / el->volume * (eddy ? omega * omega : 1.0) / (s * s * s);
    }
    std::printf(" number of elements integrated = %d\n", counted);
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next)
        if (d->is_eddycurrent())
            d->energy *= omega * omega;
    print_domain_totals(k == kConductivity ? "losses" : "energy", k == kConductivity ? "W" : "J");
    if (type > 0) {
        for (fem3d_Element* el = mesh->elements->head; el; el = el->next)
            if (!el->excluded)
                element_energy[el->id] *= omega * omega;
        register_energy_density();
    }
    delete[] element_energy;
    element_energy = nullptr;
}

void fem3d_Energy::one_form_element_energy_integration(short k, double theta, int step_, double unused)
{
    step = step_;
    one_form_element_energy_integration(k, theta, false, unused);
}

void fem3d_Energy::two_form_element_energy_integration(short k, double theta)
{
    if (element_energy == nullptr)
        element_energy = new double[element_span() + 1]();
    const double s = mesh->scaling_factor;
    start_domain_totals(false);
    int counted = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        element_energy[el->id] = 0.0;
        if (el->excluded)
            continue;
        ++counted;
        double v = 0.0;
        if (k != kConductivity || (el->domain && el->domain->is_eddycurrent()))
            v = two_form_element_energy(k, theta, el);
        else
            v = two_form_element_energy_src(k, theta, el, nullptr);
        if (el->domain)
            el->domain->energy += v;
        if (k == kConductivity && element_volume(*el) != 0.0)
            el->energy += 2.0 * v / el->volume / (s * s * s);
    }
    std::printf(" number of elements integrated = %d\n", counted);
    print_domain_totals(k == kConductivity ? "esloss" : "energy", k == kConductivity ? "W" : "J");
    if (type > 0)
        register_energy_density();
    delete[] element_energy;
    element_energy = nullptr;
}

void fem3d_Energy::two_form_element_energy_integration(short k, double theta, int step_, double)
{
    step = step_;
    two_form_element_energy_integration(k, theta);
}
