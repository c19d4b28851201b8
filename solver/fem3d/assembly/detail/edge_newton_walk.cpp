// EdgeNewtonWalk: the flux density, the curve's reluctivity and the trace.
#include "assembly/detail/edge_newton_walk.h"

#include "Fem_Spline.h"
#include "fem3d_Domain.h"
#include "fem3d_Element.h"
#include "fem3d_Tetra.h"
#include "fem_Material.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "detail/saturation_curve.h"

#include <cmath>
#include <cstdio>

namespace voluna::detail {

namespace {

constexpr const char* kFirstPoints = "h=%e,B=%e, nu=%e,dnu_db=%e\n";
constexpr const char* kElementZero = " %f %e %e %e \n";
constexpr const char* kLargest = "---h=%e,maxB=%e,dm_id=%d, el_id = %d, el quanlity = %e\n";
constexpr const char* kBadReluctivity =
    "domain %d: the B-H curve of material %s gives the reluctivity %g at B = %g T";

double curl_norm(fem3d_Element* el, const double* values)
{
    double b[3];
    el->tetra->curl_field(b, 0.25, 0.25, 0.25, values, nullptr);
    return std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
}

} // namespace

EdgeNewtonPoint EdgeNewtonWalk::point(fem3d_Element* el, const double* b, const double* x)
{
    const double s = scale_;
    // The edge values belong to the mesh's scaled lengths; dividing the curl by s squared gives B
    // in tesla, the unit the curve and the error text use.
    double B = curl_norm(el, b) / (s * s);
    if (x) {
        const double Bi = curl_norm(el, x) / (s * s);
        // With parts of 3 and 4 this gives 5 / sqrt(2), about 3.54.
        B = std::sqrt(B * B + Bi * Bi) / std::sqrt(2.0);
    }
    el->flux_density = B;
    double nu = 0.0, dnu = 0.0;
    curve_reluctivity(*el->domain->material->BH_spline(curve_), B, &nu, &dnu);
    // Written as a negated comparison so that a NaN fails too; an infinite value passes the
    // comparison and needs the second test. Throwing here also keeps the division by nu squared
    // below from meeting a zero.
    if (!(nu > 0.0) || !std::isfinite(nu))
        throw yException3D(kNoTableType, kNoTableCode, kBadReluctivity, el->domain_id,
                           el->domain->material->get_name(), nu, B);
    // Only the first three elements of a walk are traced, which is why the count advances after
    // this test.
    if (evaluated_ < 3)
        std::printf(kFirstPoints, nu * B, B, nu, dnu);
    // The comparison is strict, so the first of several equal maxima is kept, and a field that is
    // zero everywhere leaves the summary at its initial zeros.
    if (B > max_b_) {
        max_domain_ = el->domain_id;
        max_id_ = el->id;
        max_quality_ = el->tetra->quality();
        max_h_ = nu * B;
        max_b_ = B;
    }
    ++evaluated_;
    // K a vanishes with B, and so does the Newton term: none at B = 0.
    const double c2 = B > 0.0 ? dnu / (nu * nu) / B / (s * s * s) : 0.0;
    if (el->id == 0)
        std::printf(kElementZero, B, nu, dnu, c2);
    return {nu, c2};
}

void EdgeNewtonWalk::print_summary() const
{
    std::printf(kLargest, max_h_, max_b_, max_domain_, max_id_, max_quality_);
}

} // namespace voluna::detail
