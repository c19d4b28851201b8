// The permeabilities of the nonlinear h-oriented passes (h_oriented_secants.h).
#include "assembly/detail/h_oriented_secants.h"

#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "assembly/detail/unavailable.h"
#include "detail/error_codes.h"
#include "detail/saturation_curve.h"

#include <cmath>
#include <cstdio>

namespace voluna::detail {

namespace {

constexpr int kStaticLines = 2;         // the static form's secants printed per pass
constexpr int kStaticCoefficients = 11; // the elements whose first-pass coefficient it prints
constexpr const char* kStaticSecantLine = "3ms mu= %e,dmu_dh=%e,h=%e,coeff =%e\n";
constexpr const char* kStaticCoefficientLine = "ms mtl_cnst=%e\n";

// An element without a domain counts as linear and so takes the material's own permeability.
bool saturable(const fem3d_Element* el)
{
    return el->domain && el->domain->is_nonlinear();
}

// The first pass's permeability at the element's stored field strength;
// 0 (the material's permeability) before any evaluation.
double first_pass_permeability(const fem3d_Element* el)
{
    const double h = el->field_intensity;
    // The negated comparison also catches a NaN field strength, so the division by h below sees
    // only positive values.
    if (!(h > 0.0))
        return 0.0;
    double B = 0.0, dB = 0.0;
    curve_flux_density(first_bh_curve(el), h, &B, &dB);
    const double mu = B / h;
    // A NaN fails the first test because it is negated, while an infinite mu passes it and is
    // caught by isfinite.
    if (!(mu > 0.0) || !std::isfinite(mu))
        throw yException3D(
            kNoTableType, kNoTableCode,
            "domain %d: the B-H curve of material %s gives the permeability %g at H = %g A/m",
            el->domain_id, el->domain->material->get_name(), mu, h);
    return mu;
}

} // namespace

double stored_field_permeability(const fem3d_Element* el)
{
    return saturable(el) ? first_pass_permeability(el) : 0.0;
}

fem3d_Tetra& saturable_tetra(const fem3d_Element* el)
{
    if (el->kind != 0 || el->tetra == nullptr)
        not_available("prisms and hexahedra in nonlinear h-oriented domains");
    return *el->tetra;
}

HOrientedSecants::HOrientedSecants(int step, bool static_form, const HOrientedField& field)
    : step_(step), static_form_(static_form), field_(field)
{
}

double HOrientedSecants::permeability(fem3d_Element* el)
{
    // Counted before the saturable test, so the limit in print_coefficient runs over linear
    // elements too.
    ++walked_;
    if (!saturable(el))
        return 0.0;
    // The first pass only reads field_intensity and leaves secant_ as it was; the later passes
    // overwrite both.
    if (step_ <= 1)
        return stored_field_permeability(el);
    // Called for its check alone: field_secant reads the tetra record, so any other shape has to
    // be refused first.
    saturable_tetra(el);
    // At (0.25, 0.25, 0.25) the four barycentric coordinates are all 1/4, the centroid; (0, 0, 0)
    // is the corner where the first of them is 1.
    const double at = static_form_ ? 0.0 : 0.25;
    secant_ = field_secant(el, field_.nodal, field_.edge_nodal, field_.edge, field_.L, at, at, at);
    el->field_intensity = secant_.h;
    if (static_form_ && printed_ < kStaticLines) {
        std::printf(kStaticSecantLine, secant_.mu, secant_.dmu, secant_.h, secant_.x);
        ++printed_;
    }
    return secant_.mu;
}

void HOrientedSecants::print_coefficient(const fem3d_Element* el, double coefficient) const
{
    // permeability(el) must have run before this, as it advances walked_: the 11th element walked
    // still prints, the 12th does not.
    if (static_form_ && step_ <= 1 && saturable(el) && walked_ <= kStaticCoefficients)
        std::printf(kStaticCoefficientLine, coefficient);
}

} // namespace voluna::detail
