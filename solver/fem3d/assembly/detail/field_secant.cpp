// The secant permeability of a saturable tetrahedron (field_secant.h).
#include "assembly/detail/field_secant.h"

#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/saturation_curve.h"

#include <cmath>

namespace voluna::detail {

const Fem_Spline& first_bh_curve(const fem3d_Element* el)
{
    // A missing domain, material or curve all end in the same exception. The message takes the id
    // from the element, as the domain itself may be null.
    const fem_Material* m = el->domain ? el->domain->material : nullptr;
    const Fem_Spline* s = m ? m->BH_spline(0) : nullptr;
    if (s == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode,
                           "domain %d: material %s has no B-H curve 0 for its nonlinear solve",
                           el->domain_id, m && m->get_name() ? m->get_name() : "(none)");
    return *s;
}

FieldSecant field_secant(const fem3d_Element* el, const double* nodal, const double* edge_nodal,
                         const double* edge, double L, double xi, double eta, double zeta)
{
    double H[3];
    el->tetra->one_form_field(H, xi, eta, zeta, nodal, edge_nodal, edge);
    FieldSecant s;
    s.h = std::sqrt(H[0] * H[0] + H[1] * H[1] + H[2] * H[2]) / L;
    double B = 0.0, dB = 0.0;
    curve_flux_density(first_bh_curve(el), s.h, &B, &dB);
    // B / H has no value at H = 0; the secant's limit there is the slope of the curve, so dB
    // serves as the permeability. The derivative terms, which divide by H, are left at their
    // initial values.
    if (s.h == 0.0) {
        s.mu = dB;
    } else {
        s.mu = B / s.h;
        // This is the derivative of B / H by H. With H = 100, B = 1 and dB = 0.004, mu is 0.01 and
        // dmu is (0.004 - 0.01) / 100 = -0.00006: negative, as the secant falls in saturation.
        s.dmu = (dB - s.mu) / s.h;
        s.x = s.dmu / (s.mu * s.mu) / s.h / (L * L * L);
    }
    // The negated comparison also catches a NaN. The message may use the domain and material
    // unchecked, because first_bh_curve has already thrown if either was null.
    if (!(s.mu > 0.0) || !std::isfinite(s.mu))
        throw yException3D(
            kNoTableType, kNoTableCode,
            "domain %d: the B-H curve of material %s gives the permeability %g at H = %g A/m",
            el->domain_id, el->domain->material->get_name(), s.mu, s.h);
    return s;
}

} // namespace voluna::detail
