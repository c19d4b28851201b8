#include "postprocessing/detail/eddy_field.h"

#include "Fem3d_Sys.h"
#include "fem3d_Element.h"

#include "detail/solid_fields.h"
#include "postprocessing/detail/element_forms.h"

#include <numbers>

namespace voluna::detail {

VectorPhasor eddy_electric_field(fem3d_Element& el, const PhaseArrays& a, const Fem3d_Sys& sys,
                                 double L)
{
    VectorPhasor E;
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

} // namespace voluna::detail
