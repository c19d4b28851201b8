/*
 * Evaluates an element's solution arrays at its centre and scales the results by L: a potential or
 * gradient is divided by it once, a curl twice, and a volume is multiplied by it three times. Both
 * loss functions take their field from eddy_electric_field, where sys.lorenz_gauge selects the
 * moving-conductor form or the harmonic one. For circuits, refuse_unsolved_circuits stops a
 * request that has no solved currents, and circuit_current looks up the value that
 * circuit_current_loss takes as an argument. Nothing is kept between calls.
 */
#include "postprocessing/detail/eddy_field.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Solution.h"
#include "fem3d_SourceList.h"
#include "fem3d_elementary_matrix.h"
#include "fem_CircuitList.h"
#include "fem_Material.h"
#include "fem_Source.h"

#include "assembly/detail/lorenz_velocity.h"
#include "assembly/detail/unavailable.h"
#include "detail/whitney_tables.h"
#include "mesh/detail/solid_fields.h"
#include "postprocessing/detail/element_forms.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace voluna::detail {

namespace {

constexpr short kConductivity = 1;
constexpr int kHarmonic = 3;

} // namespace

VectorPhasor eddy_electric_field(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys,
                                 double L)
{
    VectorPhasor E;
    if (!sys.lorenz_gauge) {
        const double omega = 2.0 * std::numbers::pi * sys.frequency;
        double x_re[3], x_im[3];
        centre_one_form(el, a.nodal, a.nodal_edge, a.edge, x_re);
        centre_one_form(el, a.nodal_imag, a.nodal_edge_imag, a.edge_imag, x_im);
        for (int k = 0; k < 3; ++k) {
            // Multiplying by -j omega swaps the parts: -j w (x + j y) = w y - j w x. At 50 Hz
            // omega is about 314, so a real 0.01 with L = 1 gives an imaginary part of about
            // -3.14.
            E.re[k] = omega * x_im[k] / L;
            E.im[k] = -omega * x_re[k] / L;
        }
        return E;
    }
    if (el.domain == nullptr || !el.domain->lorenz())
        return E;
    double at_centre[3];
    const double* u = lorenz_velocity(el, L, at_centre);
    double curl[3], grad[3];
    centre_two_form(el, a.edge, a.facet, curl);
    // The null edge arrays leave only the nodal part, grad psi.
    centre_one_form(el, a.nodal, nullptr, nullptr, grad);
    const double B[3] = {curl[0] / (L * L), curl[1] / (L * L), curl[2] / (L * L)};
    // Without a velocity the cross product drops out and the gradient alone makes up the field.
    if (u)
        cross3(u, B, E.re);
    for (int k = 0; k < 3; ++k)
        E.re[k] += grad[k] / L;
    return E;
}

VectorPhasor transient_electric_field(fem3d_Element& el, const PhaseArrays& now,
                                      const PhaseArrays* before, double dt, double L)
{
    VectorPhasor E;
    if (before == nullptr || dt == 0.0)
        return E;
    // The centre field is linear in the arrays: the rate of the fields is
    // the field of the rates.
    double x_now[3], x_before[3];
    centre_one_form(el, now.nodal, now.nodal_edge, now.edge, x_now);
    centre_one_form(el, before->nodal, before->nodal_edge, before->edge, x_before);
    // The minus sign of -d/dt is in the order of the difference: a fall from 0.002 to 0.001 over
    // dt = 0.01 with L = 1 gives +0.1.
    for (int k = 0; k < 3; ++k)
        E.re[k] = (x_before[k] - x_now[k]) / (dt * L);
    return E;
}

double moving_conductor_loss(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys,
                             double L)
{
    const fem3d_Domain* d = el.domain;
    if (!sys.lorenz_gauge || d == nullptr || !d->lorenz() || !d->is_eddycurrent() ||
        d->material == nullptr)
        return 0.0;
    const VectorPhasor E = eddy_electric_field(el, a, sys, L);
    fem_Material& m = *d->material;
    double loss = 0.0;
    // A tensor needs the full double sum: E = (1, 2, 0) with diagonal entries 3 and 5, and zeros
    // off the diagonal, gives 3 + 20 = 23. A conductivity given as an expression takes the scalar
    // branch even in an anisotropic material.
    if (m.is_anisotropic() && !m.is_expr_sigma()) {
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k)
                loss += E.re[i] * m.get_material(kConductivity, i, k) * E.re[k];
    } else {
        loss = fem3d_elementary_matrix::conductivity(&el) *
               (E.re[0] * E.re[0] + E.re[1] * E.re[1] + E.re[2] * E.re[2]);
    }
    return loss * element_volume(el) * L * L * L;
}

bool circuit_current(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const fem3d_Solution* s,
                     const fem3d_Element& el, std::complex<double>& current)
{
    const fem_CircuitList* circuits = mesh.circuit_list;
    const fem3d_Domain* d = el.domain;
    if (sys.problem_type != kHarmonic || !sys.voltage_sources || circuits == nullptr ||
        d == nullptr || !d->is_conductor() || d->aux_int_a <= 0)
        return false;
    // Real and imaginary parts fall back to the mesh's values separately, so a record may supply
    // just one of them.
    const double* re = s && s->circuit ? s->circuit : circuits->values;
    const double* im = s && s->circuit_imag ? s->circuit_imag : circuits->values_imag;
    // The first node of the domain's group with a row wins. The upper bound is at least 1, so
    // index 0 is accepted even when count is 0; when nothing matches, current is left unchanged.
    for (const fem_CircuitNode* c = circuits->head; c; c = c->next)
        if (c->group == d->aux_int_a && c->row >= 0 && c->index >= 0 &&
            c->index < std::max(circuits->count, 1) && re) {
            current = {re[c->index], im ? im[c->index] : 0.0};
            return true;
        }
    return false;
}

void refuse_unsolved_circuits(const Fem3d_Sys& sys, const Fem3d_Mesh& mesh, const char* what)
{
    if (sys.problem_type != kHarmonic || sys.source_list == nullptr)
        return;
    const std::vector<fem_Source*>& sources = sys.source_list->sources;
    // Without a source that drives a circuit there is nothing to refuse.
    if (std::none_of(sources.begin(), sources.end(), drives_circuit))
        return;
    bool solved = false;
    // One node with a row is enough to count the circuits as solved.
    for (const fem_CircuitNode* c = mesh.circuit_list ? mesh.circuit_list->head : nullptr; c;
         c = c->next)
        solved = solved || c->row >= 0;
    if (!sys.voltage_sources || !solved) {
        const std::string refused =
            std::string(what) + " of conductors driven by a circuit, without its solved currents";
        not_available(refused.c_str());
    }
}

double circuit_current_loss(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys, double L,
                            std::complex<double> current, double angle, bool eddy)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double i = c * current.real() + s * current.imag();
    double j[3];
    centre_two_form(el, a.source, nullptr, j);
    for (double& v : j)
        v /= L * L;
    const double volume = element_volume(el) * L * L * L;
    // The element must have a domain with a material of non-zero conductivity, since the loss
    // divides by it.
    const double sigma = el.domain->material->get_material(kConductivity);
    double loss = i * i * (j[0] * j[0] + j[1] * j[1] + j[2] * j[2]) * volume / sigma;
    if (eddy) {
        const VectorPhasor E = eddy_electric_field(el, a, sys, L);
        // The total density is sigma E + i j, whose loss expands to sigma E^2 + 2 i E . j + i^2
        // j^2 / sigma. Only the last two terms are summed here; the first does not depend on the
        // current. The cross term can be negative, so the result can be too.
        for (int k = 0; k < 3; ++k)
            loss += 2.0 * i * (c * E.re[k] + s * E.im[k]) * j[k] * volume;
    }
    return loss;
}

} // namespace voluna::detail
