// Inversion of H(B) = nu(B) B by Newton steps kept inside a bracket that
// bisection shrinks whenever a step would leave it: the spline is smooth
// and rising on real curves, where Newton converges in a few steps, while
// the bracket keeps a kinked or flat curve from diverging.
#include "detail/permeability_curve.h"

#include "Fem_Spline.h"
#include "yException2D.h"

#include <cmath>

namespace planix_detail {

namespace {

constexpr int kMaxDoublings = 200; // the bracket's upper end reaches 2^200 b0
constexpr int kMaxSteps = 200;     // Newton and bisection steps together
constexpr double kRelTolerance = 4e-16;
constexpr int kCurveType = 1;
constexpr int kCurveCode = 1;

struct CurveAt {
    double nu = 0.0;
    double dnu = 0.0;
    double h = 0.0; // nu(b) b
};

CurveAt curve_at(const Fem_Spline& spline, double b)
{
    CurveAt c;
    spline.interpolation(b, &c.nu, &c.dnu);
    c.h = c.nu * b;
    return c;
}

[[noreturn]] void unreachable(double h)
{
    throw yException2D(kCurveType, kCurveCode,
                       "B-H curve: no flux density gives the field strength %e A/m", h);
}

Permeability from_point(const CurveAt& c, double b)
{
    const double rise = c.nu + b * c.dnu; // dH/dB
    Permeability p;
    p.mu = 1.0 / c.nu;
    p.dmu_dh = rise > 0.0 ? -c.dnu / (c.nu * c.nu * rise) : 0.0;
    return p;
}

} // namespace

Permeability permeability_at(const Fem_Spline& nu_over_b, double h)
{
    h = std::fabs(h);
    if (!std::isfinite(h))
        unreachable(h);
    const CurveAt at_zero = curve_at(nu_over_b, 0.0);
    if (!(at_zero.nu > 0.0))
        throw yException2D(kCurveType, kCurveCode,
                           "B-H curve: the reluctivity at B = 0 is %e, not positive", at_zero.nu);
    if (h == 0.0)
        return from_point(at_zero, 0.0);
    double lo = 0.0, hi = h / at_zero.nu;
    for (int k = 0; curve_at(nu_over_b, hi).h < h; ++k) {
        if (k == kMaxDoublings)
            unreachable(h);
        lo = hi;
        hi *= 2.0;
    }
    double b = 0.5 * (lo + hi);
    for (int k = 0; k < kMaxSteps; ++k) {
        const CurveAt c = curve_at(nu_over_b, b);
        if (c.h == h)
            break;
        (c.h < h ? lo : hi) = b;
        const double rise = c.nu + b * c.dnu;
        const double next = rise > 0.0 ? b + (h - c.h) / rise : lo;
        const bool newton = next > lo && next < hi;
        const double moved = std::fabs((newton ? next : 0.5 * (lo + hi)) - b);
        b = newton ? next : 0.5 * (lo + hi);
        if (hi - lo <= kRelTolerance * hi || (newton && moved <= kRelTolerance * b))
            break;
    }
    return from_point(curve_at(nu_over_b, b), b);
}

} // namespace planix_detail
