#include "postprocessing/detail/eddy_field.h"

#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_elementary_matrix.h"
#include "fem_Material.h"

#include "assembly/detail/lorenz_velocity.h"
#include "detail/solid_fields.h"
#include "detail/whitney_tables.h"
#include "postprocessing/detail/element_forms.h"

#include <numbers>

namespace voluna::detail {

namespace {

constexpr short kConductivity = 1;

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
    centre_one_form(el, a.nodal, nullptr, nullptr, grad);
    const double B[3] = {curl[0] / (L * L), curl[1] / (L * L), curl[2] / (L * L)};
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

} // namespace voluna::detail
