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

#include "assembly/detail/source_phasors.h"
#include "detail/error_codes.h"
#include "detail/prefetch.h"
#include "detail/saturation_curve.h"
#include "postprocessing/detail/eddy_field.h"
#include "postprocessing/detail/element_forms.h"

#include <cmath>
#include <complex>
#include <cstdio>

namespace {

using voluna::detail::any_nonzero;
using voluna::detail::at;
using voluna::detail::at_phase;
using voluna::detail::attach_tables;
using voluna::detail::bh_spline;
using voluna::detail::element_curl;
using voluna::detail::element_one_form;
using voluna::detail::element_volume;
using voluna::detail::form;
using voluna::detail::gather_edges;
using voluna::detail::gather_facet_pairs;
using voluna::detail::gather_nodal;
using voluna::detail::one_form_quadratic;
using voluna::detail::phase_arrays;
using voluna::detail::PhaseArrays;
using voluna::detail::text_or_empty;

// Length of the local vectors x, y and f below, and so the ceiling on the unknowns one element may
// have per block; the gathers get only the pointer, not this length.
constexpr int kRowsEnergyForms = 20;
constexpr short kConductivity = 1;
constexpr short kPermeability = 2;
constexpr int kBoundaryElementEddy = 13; // "bemmd"

// With both set, the domain must be a conductor and carry eddy currents, as the one-form losses
// need; without it either flag is enough, as in the two-form losses. An element without a domain
// has no losses.
bool is_loss_region(const fem3d_Domain* d, bool both)
{
    if (d == nullptr)
        return false;
    return both ? d->is_conductor() && d->is_eddycurrent()
                : d->is_conductor() || d->is_eddycurrent();
}

// The coefficient of a first-order tetrahedron of an isotropic material
// with no facet-pair unknowns, whose two-form energy is the plain curl
// form; 0 sends it to the element matrices.
double isotropic_curl_coefficient(const fem3d_Element& el, short k)
{
    const fem3d_Domain* d = el.domain;
    // The closed formula knows nothing of higher-order elements or facet-pair unknowns, so these
    // go to the matrices, as does an element without a material.
    if (el.kind != 0 || d == nullptr || d->material == nullptr || d->n_facet_dof > 0)
        return 0.0;
    fem_Material& m = *d->material;
    // An anisotropic or expression-defined material has no single number to divide by.
    if (m.is_anisotropic() || m.is_expr())
        return 0.0;
    return m.get_material(k);
}

// |det J| |curl a|^2 / 6 of a first-order tetrahedron's edge values y (mesh
// units): with e_j = v_j - v_0, curl a = 2 (c_1 e_1 + c_2 e_2 + c_3 e_3) / det
// and c the circulations of y around the faces opposite the vertices 1..3.
// Returns -1 for a flat element.
double curl_energy_kernel(const fem3d_Element& el, const double* y)
{
    const fem3d_Point* const* v = el.vertices;
    // The signs fix the local edge order 01, 02, 03, 12, 13, 23, each running from the lower to
    // the higher local vertex. c3, for instance, goes round 0-1-2-0 as y[0] + y[3] - y[1]. Another
    // numbering or orientation would give a wrong curl without any error.
    const double c1 = y[1] - y[2] + y[5];
    const double c2 = y[2] - y[0] - y[4];
    const double c3 = y[0] - y[1] + y[3];
    double e[3][3], w[3];
    for (int j = 0; j < 3; ++j) {
        e[j][0] = v[j + 1]->x - v[0]->x;
        e[j][1] = v[j + 1]->y - v[0]->y;
        e[j][2] = v[j + 1]->z - v[0]->z;
    }
    // w is the curl without its factor 2 / det, which is put back in the return value.
    for (int i = 0; i < 3; ++i)
        w[i] = c1 * e[0][i] + c2 * e[1][i] + c3 * e[2][i];
    const double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                       e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                       e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    // Energies are never negative, so -1 cannot be mistaken for a result; the caller then falls
    // back to the element matrices.
    if (det == 0.0)
        return -1.0;
    // With curl a = 2 w / det, |det| |curl a|^2 / 6 becomes 2 |w|^2 / (3 |det|). On the unit
    // tetrahedron with y[3] = 1 and the rest 0, w = (0, 0, 1) and det = 1, giving 2/3: the curl is
    // (0, 0, 2), its square 4, the volume 1/6.
    return 2.0 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) / (3.0 * std::fabs(det));
}

// The element walk is bound by memory latency (edge and facet records and
// the edge values are scattered): start loading the records of the element
// two ahead and the edge values of the next one while this one computes.
void prefetch_ahead(const fem3d_Element* el, const double* edge_values)
{
    const fem3d_Element* next = el->next;
    if (next == nullptr)
        return;
    // Only pointers held in the element record itself are followed here, apart from the address of
    // a facet's links member, which is computed without reading the facet.
    if (const fem3d_Element* after = next->next) {
        for (int k = 0; k < after->n_edges; ++k)
            voluna::detail::prefetch_line(after->edges[k]);
        for (int k = 0; k < after->n_facets; ++k)
            voluna::detail::prefetch_line(&after->facets[k]->links);
        for (int k = 0; k < after->n_vertices; ++k)
            voluna::detail::prefetch_line(after->vertices[k]);
    }
    // Finding the address of an edge value means reading the edge's id. That record was requested
    // one step earlier, when this element was two ahead, so the read should seldom stall. Without
    // edge values the loop does not run.
    for (int k = 0; edge_values && k < next->n_edges; ++k)
        voluna::detail::prefetch_line(edge_values + next->edges[k]->id);
}

} // namespace

// Gives the element's loss (k = 1) or energy (other k) at angle theta. For eddy-current losses the
// value still lacks the factor omega^2, which the integration loop applies; a caller using this
// method alone has to multiply by loss_omega(k) squared.
double fem3d_Energy::one_form_element_energy(short k, double theta, fem3d_Element* el)
{
    if (k == kConductivity && !is_loss_region(el->domain, true))
        return 0.0;
    const PhaseArrays a = phase_arrays(solution, *mesh);
    const double s = mesh->scaling_factor;
    double w = 0.0;
    // The curve is the magnetic energy's: a nonlinear conductor's losses
    // (k = 1) are its conductivity's quadratic form, as in a linear one.
    if (k == kPermeability && el->domain && el->domain->is_nonlinear()) {
        // This branch takes the field from the real arrays alone, so theta has no effect on a
        // nonlinear element's energy.
        double h[3];
        element_one_form(*el, a.nodal, a.nodal_edge, a.edge, h);
        // Gradients and edge functions are per mesh unit, so dividing by s gives the field per
        // metre. With a mesh in millimetres, s = 0.001 and a drop of 1 A over one unit is 1000
        // A/m. The volume takes s^3 for the same reason.
        const double magnitude = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]) / s;
        w = voluna::detail::curve_coenergy(bh_spline(*el, 1), magnitude) * element_volume(*el) * s *
            s * s;
    } else {
        // A circuit's conductor adds its current's part to the field of the
        // eddy currents, E = -j omega (a + grad v): their quadratic form is
        // taken at that field's own phase so that the sum is E's at theta.
        std::complex<double> current;
        const bool driven = k == kConductivity &&
                            voluna::detail::circuit_current(*sys, *mesh, solution, *el, current);
        // These are the cosine and sine of theta + 90 degrees, the turn that the factor j brings.
        // At theta = 0 the weights are 0 and 1. The overall sign does not matter in a quadratic
        // form.
        const double c = driven ? -std::sin(theta) : std::cos(theta);
        const double sn = driven ? std::cos(theta) : std::sin(theta);
        double x[kRowsEnergyForms] = {}, y[kRowsEnergyForms] = {};
        const int nb = gather_nodal(*el, a, c, sn, x);
        gather_edges(*el, a, c, sn, sys->problem_type != 3 && sys->problem_type != 4, y);
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, s, 1);
        attach_tables(em, *el, *sys);
        const double p = one_form_quadratic(em, elm_mtx, x, nb, y, el->n_edges);
        // A loss is the full quadratic form, a stored energy half of it.
        w = k == kConductivity ? p : 0.5 * p;
        // The integration loop multiplies the whole eddy-current domain by omega^2. The circuit's
        // part already has its physical size, so it is divided by omega^2 here to come out
        // unchanged.
        if (driven) {
            const double omega = loss_omega(k);
            w += voluna::detail::circuit_current_loss(*el, a, *sys, s, current, theta, true) /
                 (omega * omega);
        }
    }
    // The array exists only while an integration loop runs; a call from elsewhere just gets the
    // return value.
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

// Takes the loss from the time derivative of the potentials, approximated by the backward
// difference between this solution and the previous one. The second parameter is ignored, since a
// transient solution has no phase angle.
double fem3d_Energy::one_form_element_energy_transient(short k, double, fem3d_Element* el)
{
    if (k == kConductivity && !is_loss_region(el->domain, true))
        return 0.0;
    double w = 0.0;
    const fem3d_Solution* previous = solution ? solution->previous : nullptr;
    // The first step has no predecessor and a zero step no rate, so the loss stays 0 in both
    // cases.
    if (previous && sys->time_step != 0.0) {
        const PhaseArrays now = phase_arrays(solution, *mesh);
        const PhaseArrays before = phase_arrays(previous, *mesh);
        double x[kRowsEnergyForms] = {}, x0[kRowsEnergyForms] = {}, y[kRowsEnergyForms] = {},
               y0[kRowsEnergyForms] = {};
        // Both time levels must be gathered with the same flag, otherwise the source part would
        // appear as a change in time.
        const bool with_source = sys->problem_type != 3 && sys->problem_type != 4;
        const int nb = gather_nodal(*el, now, 1.0, 0.0, x);
        gather_nodal(*el, before, 1.0, 0.0, x0);
        gather_edges(*el, now, 1.0, 0.0, with_source, y);
        gather_edges(*el, before, 1.0, 0.0, with_source, y0);
        // An edge value going from 2 to 5 in a step of 0.5 gives a rate of 6. The loop covers the
        // full arrays, which works only because all four start at zero and unfilled entries
        // therefore stay 0.
        for (int i = 0; i < kRowsEnergyForms; ++i) {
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

// Works through three routes: the saturation curve for the energy of nonlinear domains, a closed
// formula for plain first-order tetrahedra, and the element matrices for the rest. The order
// matters, because each route covers cases that the one before it cannot.
double fem3d_Energy::two_form_element_energy(short k, double theta, fem3d_Element* el)
{
    if (k == kConductivity && !is_loss_region(el->domain, false))
        return 0.0;
    const PhaseArrays a = phase_arrays(solution, *mesh);
    const double s = mesh->scaling_factor;
    double w = 0.0;
    if (k == kPermeability && el->domain && el->domain->is_nonlinear()) {
        double b[3], bi[3] = {0.0, 0.0, 0.0};
        element_curl(*el, a.edge, b);
        double b2 = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
        const bool harmonic = sys->problem_type == 3;
        if (harmonic) {
            element_curl(*el, a.edge_imag, bi);
            // The mean of |B|^2 over a period is half the sum of the squares of the real and
            // imaginary parts: Re B = (3, 0, 0) and Im B = (0, 4, 0) give 12.5. Theta therefore
            // plays no part in this branch.
            b2 = 0.5 * (b2 + bi[0] * bi[0] + bi[1] * bi[1] + bi[2] * bi[2]);
        }
        // A curl of edge values is per square mesh unit, hence the division by s^2 before the
        // curve is read; s^3 turns the volume into cubic metres. The harmonic case reads the
        // second curve, the others the first.
        w = voluna::detail::curve_energy(bh_spline(*el, harmonic ? 1 : 0),
                                         std::sqrt(b2) / (s * s)) *
            element_volume(*el) * s * s * s;
    } else {
        const double c = std::cos(theta), sn = std::sin(theta);
        double y[kRowsEnergyForms], f[kRowsEnergyForms];
        gather_edges(*el, a, c, sn, false, y);
        // y holds the edge values together with the facet-pair unknowns, and na counts both. It is
        // not zeroed beforehand, so only the first na entries may be read.
        const int na = el->n_edges + gather_facet_pairs(*el, a, c, sn, y);
        // While no_facet_links_ is set the facet records are not touched at all, which spares a
        // scattered read per facet. Outside the integration loop the flag is false and the links
        // are looked up.
        for (int i = 0; i < el->n_facets; ++i)
            f[i] = !no_facet_links_ && el->facets[i]->links ? c * el->facets[i]->links->value : 0.0;
        // The kernel covers curl a only; as soon as one facet value is non-zero the coefficient is
        // forced to 0, so that the matrices supply the mixed terms.
        const double coefficient =
            any_nonzero(f, el->n_facets) ? 0.0 : isotropic_curl_coefficient(*el, k);
        // The kernel's value scales as one over length, which leaves a single division by s. With
        // kernel 2/3, coefficient 2 and s = 0.001 the form is about 333.3, and half of that,
        // 166.7, is the energy.
        const double curl_form =
            coefficient != 0.0 ? curl_energy_kernel(*el, y) / (coefficient * s) : -1.0;
        // The marker for a flat element, or for one without a usable coefficient, is negative and
        // continues below; a zero field gives 0 and is finished here.
        if (curl_form >= 0.0) {
            w = k == kConductivity ? curl_form : 0.5 * curl_form;
            if (element_energy)
                element_energy[el->id] = w;
            return w;
        }
        fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, s, 2);
        attach_tables(em, *el, *sys);
        em.one_form_stiffness_matrix();
        // The square of curl a + sum f F is expanded into the curl term, twice the mixed term and
        // the facet term. All three matrices use the same elm_mtx, so each form has to be taken
        // before the next matrix is built.
        double p = form(elm_mtx, y, na, y, na);
        if (any_nonzero(f, el->n_facets)) {
            em.one_form_curl_two_form_matrix();
            p += 2.0 * form(elm_mtx, y, na, f, el->n_facets);
            em.two_form_mass_matrix();
            p += form(elm_mtx, f, el->n_facets, f, el->n_facets);
        }
        w = k == kConductivity ? p : 0.5 * p;
    }
    if (element_energy)
        element_energy[el->id] = w;
    return w;
}

// Evaluates the two-form quadratic form on given edge values, or on the stored source field if
// values is null. It returns the full form without the factor 1/2.
double fem3d_Energy::two_form_element_energy_src(short k, double theta, fem3d_Element* el,
                                                 double* values)
{
    if (k == kConductivity && !is_loss_region(el->domain, false))
        return 0.0;
    const PhaseArrays a = phase_arrays(solution, *mesh);
    std::complex<double> current;
    // Only the stored source field can be replaced by a circuit's current; values passed by the
    // caller are used as they are.
    if (values == nullptr && k == kConductivity &&
        voluna::detail::circuit_current(*sys, *mesh, solution, *el, current))
        return voluna::detail::circuit_current_loss(*el, a, *sys, mesh->scaling_factor, current,
                                                    theta, false);
    const double c = std::cos(theta), sn = std::sin(theta);
    double y[kRowsEnergyForms] = {};
    for (int i = 0; i < el->n_edges; ++i) {
        const int e = el->edges[i]->id;
        // values is indexed by global edge id, like the source arrays, not by local edge number.
        y[i] = values ? values[e] : at_phase(a.source, a.source_imag, e, c, sn);
    }
    fem3d_elementary_matrix em(k, el, 0.0, elm_mtx, mesh->scaling_factor, 2);
    attach_tables(em, *el, *sys);
    em.one_form_stiffness_matrix();
    return form(elm_mtx, y, el->n_edges, y, el->n_edges);
}

double fem3d_Energy::imposed_loss(short k, double theta, fem3d_Element& el)
{
    if (k != kConductivity)
        return 0.0;
    // The density is per cubic metre and the element's volume in cubic mesh units; for a mesh in
    // millimetres s^3 is 1e-9.
    const double s = mesh->scaling_factor;
    return voluna::detail::imposed_density_loss(el, theta, sys->problem_type == 3) *
           element_volume(el) * s * s * s;
}

// Gives the factor between the stored potentials and the electric field, about 314.16 at 50 Hz. In
// every other case it is 1, so callers can multiply by its square without asking which solve they
// have.
double fem3d_Energy::loss_omega(short k) const
{
    // "qms" and "bemmd" are time-harmonic; the Lorentz solve's conductors
    // move through a steady field.
    const bool harmonic = sys->problem_type == 3 || sys->problem_type == kBoundaryElementEddy;
    return k == kConductivity && harmonic && !sys->lorenz_gauge ? 2.0 * M_PI * sys->frequency : 1.0;
}

// Has to run before the element loop, which only adds to the domain energies: without the reset a
// second integration would include the first.
void fem3d_Energy::start_domain_totals(bool one_form_curves)
{
    for (fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        d->energy = 0.0;
        // The one-form energy reads the second curve: build it once, not on
        // every call.
        if (one_form_curves && d->is_nonlinear() && d->material &&
            d->material->bh_splines.size() < 2)
            d->material->build_spline_BH_interpolation_function(0);
    }
}

void fem3d_Energy::print_domain_totals(const char* word, const char* unit) const
{
    for (const fem3d_Domain* d = mesh->domains ? mesh->domains->head : nullptr; d; d = d->next) {
        const char* material = d->material ? d->material->get_name() : nullptr;
        std::printf("   %s %s: %s = %e %s\n", text_or_empty(d->name()), text_or_empty(material),
                    word, d->energy, unit);
    }
}

void fem3d_Energy::one_form_element_energy_integration(short k, double theta, bool transient,
                                                       double)
{
    voluna::detail::require_tables(*sys, "one-form energy integration");
    delete[] element_energy;
    // Indexed by element id rather than by position in the list, hence the length taken from
    // element_span() and one more entry.
    element_energy = new double[element_span() + 1]();
    const double omega = loss_omega(k);
    const double s = mesh->scaling_factor;
    start_domain_totals(true);
    int counted = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        // Cleared before the test for exclusion, so an excluded element has a defined 0 when the
        // densities are registered.
        element_energy[el->id] = 0.0;
        if (el->excluded)
            continue;
        ++counted;
        const bool eddy = el->domain && el->domain->is_eddycurrent();
        double v = 0.0;
        // Energies take one route for all elements. Losses split by domain: conductors in the
        // Lorentz solve, eddy-current domains by time step or phase angle, and the remaining ones
        // from the source field alone.
        if (k != kConductivity)
            v = one_form_element_energy(k, theta, el);
        else if (eddy && sys->lorenz_gauge)
            v = element_energy[el->id] =
                voluna::detail::moving_conductor_loss(*el, phase_arrays(solution, *mesh), *sys, s);
        else if (eddy)
            v = transient ? one_form_element_energy_transient(k, 0.0, el)
                          : one_form_element_energy(k, theta, el);
        else
            v = two_form_element_energy_src(k, theta, el, nullptr);
        if (el->domain)
            el->domain->energy += v + imposed_loss(k, theta, *el);
        // A flat element would divide by zero. el->energy is a density per cubic metre and is
        // added to, not set, so calls at several phase angles accumulate.
        if (k == kConductivity && element_volume(*el) != 0.0)
            el->energy += 2.0 * v / el->volume * (eddy ? omega * omega : 1.0) / (s * s * s);
    }
    std::printf(" number of elements integrated = %d\n", counted);
    // Eddy-current domains were summed without omega^2, which is applied once here; other domains
    // already hold their final value. At 50 Hz the factor is about 98696, and for energies it is
    // 1.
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
    // Must follow the registration of the densities, which are taken from this array. The null
    // pointer tells the element methods to stop storing.
    delete[] element_energy;
    element_energy = nullptr;
}

void fem3d_Energy::one_form_element_energy_integration(short k, double theta, int step_,
                                                       double unused)
{
    step = step_;
    // The literal false selects the overload with the bool parameter. An int such as 0 would match
    // this overload again and recurse without end.
    one_form_element_energy_integration(k, theta, false, unused);
}

void fem3d_Energy::two_form_element_energy_integration(short k, double theta)
{
    voluna::detail::require_tables(*sys, "two-form energy integration");
    if (element_energy == nullptr)
        element_energy = new double[element_span() + 1]();
    const double s = mesh->scaling_factor;
    start_domain_totals(false);
    const double* edge_values = phase_arrays(solution, *mesh).edge;
    no_facet_links_ = true;
    // One linked facet is enough to end the scan and clear the flag; a mesh without a facet list
    // keeps it set.
    for (const fem3d_Facet* f = mesh->facets ? mesh->facets->head : nullptr; f && no_facet_links_;
         f = f->next)
        no_facet_links_ = f->links == nullptr;
    // Clears the flag on every way out, exceptions included. If it stayed set, a later call of
    // two_form_element_energy on its own would ignore facet values.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{no_facet_links_};
    int counted = 0;
    for (fem3d_Element* el = mesh->elements->head; el; el = el->next) {
        prefetch_ahead(el, edge_values);
        element_energy[el->id] = 0.0;
        if (el->excluded)
            continue;
        ++counted;
        double v = 0.0;
        // Losses outside eddy-current domains come from the source field; energies and
        // eddy-current losses come from the solution.
        if (k != kConductivity || (el->domain && el->domain->is_eddycurrent()))
            v = two_form_element_energy(k, theta, el);
        else
            v = two_form_element_energy_src(k, theta, el, nullptr);
        if (el->domain)
            el->domain->energy += v + imposed_loss(k, theta, *el);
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
    // Stored first so that the run below already sees the new step number.
    step = step_;
    two_form_element_energy_integration(k, theta);
}
