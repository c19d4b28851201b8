// A material's B-H curve as every 3-D reader takes it: within its table the
// material's spline and the spline's energy integrals; beyond the table's last
// point (B_n, H_n) the iron is saturated and goes on at the vacuum slope,
//   H = H_n + (B - B_n) / mu0,   B = B_n + mu0 (H - H_n).
// (The spline's straight continuation of nu = H / B made H grow as B^2, and
// a curve ending on a falling nu reached nu <= 0; the table sums went on
// along the last segment's line with the upper-end value of one open
// segment, counting the vacuum part twice.) The last point is the table's
// (the spline's input samples); a spline without samples is read as is.
#pragma once

class Fem_Spline;

namespace voluna::detail {

// mu0 of the continuation (H/m).
inline constexpr double kSaturationMu0 = 1.25663706212e-6;

// nu and dnu/dB at B of a reluctivity curve (kind 1: nu = H / B over B).
// Beyond the table nu = H / B stays below 1 / mu0. Either output may be
// null.
void curve_reluctivity(const Fem_Spline& nu_over_b, double B, double* nu, double* dnu);

// B and dB/dH at H of a B-over-H curve (kind 0); beyond the table dB/dH is
// mu0. Either output may be null.
void curve_flux_density(const Fem_Spline& b_over_h, double H, double* B, double* dB);

// Energy density up to b (J/m^3): the spline's integral
// (Fem_Spline::BH_integration) up to min(b, B_n), beyond B_n the integral of (H - H_0) dB along the
// continuation, (H_n - H_0)(b - B_n) + (b - B_n)^2 / (2 mu0). Either kind.
double curve_energy(const Fem_Spline& curve, double b);

// Co-energy density up to h: the spline's integral (Fem_Spline::HB_integration)
// up to min(h, H_n), beyond H_n the integral of (B - B_0) dH along the
// continuation, (B_n - B_0)(h - H_n) + mu0 (h - H_n)^2 / 2. Either kind.
double curve_coenergy(const Fem_Spline& curve, double h);

} // namespace voluna::detail
