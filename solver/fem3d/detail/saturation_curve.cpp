// The B-H curve continued at the vacuum slope beyond its table
// (saturation_curve.h). The continuation is the line through the table's
// last point; every reader below takes it from last_point and the two
// forms of that line.
#include "detail/saturation_curve.h"

#include "Fem_Spline.h"

#include <algorithm>
#include <cstddef>

namespace voluna::detail {

namespace {

struct LastPoint {
    double b = 0.0, h = 0.0;
    bool continues = false; // a table ending in the first quadrant
};

LastPoint last_point(const Fem_Spline& curve)
{
    const std::size_t n = std::min(curve.b_samples.size(), curve.h_samples.size());
    if (n < 2)
        return {};
    LastPoint p{curve.b_samples[n - 1], curve.h_samples[n - 1], false};
    p.continues = p.b > 0.0 && p.h > 0.0;
    return p;
}

double h_on_line(const LastPoint& p, double B)
{
    return p.h + (B - p.b) / kSaturationMu0;
}

double b_on_line(const LastPoint& p, double H)
{
    return p.b + kSaturationMu0 * (H - p.h);
}

} // namespace

void curve_reluctivity(const Fem_Spline& nu_over_b, double B, double* nu, double* dnu)
{
    const LastPoint p = last_point(nu_over_b);
    if (!p.continues || !(B > p.b)) {
        nu_over_b.interpolation(B, nu, dnu);
        return;
    }
    // nu = H / B, dnu/dB = (dH/dB B - H) / B^2 with dH/dB = 1 / mu0.
    const double h = h_on_line(p, B);
    if (nu)
        *nu = h / B;
    if (dnu)
        *dnu = (B / kSaturationMu0 - h) / (B * B);
}

void curve_flux_density(const Fem_Spline& b_over_h, double H, double* B, double* dB)
{
    const LastPoint p = last_point(b_over_h);
    if (!p.continues || !(H > p.h)) {
        b_over_h.interpolation(H, B, dB);
        return;
    }
    if (B)
        *B = b_on_line(p, H);
    if (dB)
        *dB = kSaturationMu0;
}

double curve_energy(const Fem_Spline& curve, double b)
{
    const LastPoint p = last_point(curve);
    if (!p.continues || !(b > p.b))
        return curve.BH_integration(b);
    // The continuation is straight: its integral is the trapezoid's.
    const double h0 = curve.h_samples.front();
    return curve.BH_integration(p.b) + 0.5 * (b - p.b) * ((p.h - h0) + (h_on_line(p, b) - h0));
}

double curve_coenergy(const Fem_Spline& curve, double h)
{
    const LastPoint p = last_point(curve);
    if (!p.continues || !(h > p.h))
        return curve.HB_integration(h);
    const double b0 = curve.b_samples.front();
    return curve.HB_integration(p.h) + 0.5 * (h - p.h) * ((p.b - b0) + (b_on_line(p, h) - b0));
}

} // namespace voluna::detail
