// The B-H curve beyond its table, as every 3-D reader takes it, against hand
// values on the table H 0, 200, 2000 A/m at B 0, 0.8, 1.6 T (its last
// segment rises at 4.4e-4 H/m, 350 times mu0): the vacuum line through the
// last point for B(H), H / B, the energy and the co-energy, the spline and
// the table's sums within the table.
#include "detail/saturation_curve.h"

#include "Fem_Spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using voluna::detail::curve_coenergy;
using voluna::detail::curve_energy;
using voluna::detail::curve_flux_density;
using voluna::detail::curve_reluctivity;

constexpr double kMu0 = voluna::detail::kSaturationMu0;
constexpr double kH[3] = {0.0, 200.0, 2000.0}, kB[3] = {0.0, 0.8, 1.6};

std::unique_ptr<Fem_Spline> table_curve(int kind)
{
    auto s = std::make_unique<Fem_Spline>();
    s->set_function(3, kH, kB, kind);
    s->compute_coefficient();
    return s;
}

// H on the continued curve beyond the table.
double saturated_h(double b)
{
    return 2000.0 + (b - 1.6) / kMu0;
}

// B(H) and H(B) go on at the vacuum slope through the last point (the
// spline's end slopes gave B(5000 A/m) = 2.9 T and H growing as B^2); within
// the table the spline answers.
TEST(SaturationCurve, FieldsBeyondTheTableFollowTheVacuumSlope)
{
    const auto b_over_h = table_curve(0);
    for (const double h : {2000.0 + 1e-9, 5000.0, 2e6}) {
        SCOPED_TRACE(h);
        double b = 0.0, db = 0.0;
        curve_flux_density(*b_over_h, h, &b, &db);
        EXPECT_NEAR(b, 1.6 + kMu0 * (h - 2000.0), 1e-14);
        EXPECT_DOUBLE_EQ(db, kMu0);
    }
    const auto nu_over_b = table_curve(1);
    for (const double b : {1.6 + 1e-9, 2.6, 5.0}) {
        SCOPED_TRACE(b);
        double nu = 0.0, dnu = 0.0;
        curve_reluctivity(*nu_over_b, b, &nu, &dnu);
        EXPECT_NEAR(nu * b, saturated_h(b), 1e-9 * saturated_h(b));
        const double d = 1e-6;
        double up = 0.0, down = 0.0;
        curve_reluctivity(*nu_over_b, b + d, &up, nullptr);
        curve_reluctivity(*nu_over_b, b - d, &down, nullptr);
        if (b - d > 1.6) {
            EXPECT_NEAR(dnu, (up - down) / (2.0 * d), 1e-6 * std::fabs(dnu));
        }
    }
    // Within the table, and the one output asked for.
    double b = 0.0, db = 0.0, spline_b = 0.0, spline_db = 0.0;
    curve_flux_density(*b_over_h, 700.0, &b, &db);
    b_over_h->interpolation(700.0, &spline_b, &spline_db);
    EXPECT_EQ(b, spline_b);
    EXPECT_EQ(db, spline_db);
    double nu = 0.0;
    curve_reluctivity(*nu_over_b, 3.0, &nu, nullptr);
    EXPECT_NEAR(nu * 3.0, saturated_h(3.0), 1e-6);
}

// The energy density is the table's upper-end sum up to B_n (200 x 0.8 +
// 2000 x 0.8 = 1760 J/m^3) and then the closed-form integral of H dB along
// the vacuum line; the co-energy likewise (0.8 x 200 + 1.6 x 1800 = 3040).
// Beyond the table energy + co-energy - B H stays the table's constant, the
// sum of its segments' dH dB (160 + 1440 = 1600): the rule's own excess.
TEST(SaturationCurve, EnergyAndCoenergyIntegrateTheContinuedCurve)
{
    for (const int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        const auto curve = table_curve(kind);
        EXPECT_DOUBLE_EQ(curve_energy(*curve, 1.6), 1760.0);
        EXPECT_DOUBLE_EQ(curve_energy(*curve, 1.2), curve->BH_integration(1.2));
        EXPECT_DOUBLE_EQ(curve_coenergy(*curve, 2000.0), 3040.0);
        EXPECT_DOUBLE_EQ(curve_coenergy(*curve, 700.0), curve->HB_integration(700.0));
        // 1 T beyond: 1760 + 2000 x 1 + 1^2 / (2 mu0).
        EXPECT_NEAR(curve_energy(*curve, 2.6), 1760.0 + 2000.0 + 0.5 / kMu0, 1e-9 * 4e5);
        // Between two points beyond: the integral of H along the line.
        EXPECT_NEAR(curve_energy(*curve, 3.1) - curve_energy(*curve, 2.6),
                    2000.0 * 0.5 + 0.5 * (1.5 * 1.5 - 1.0) / kMu0, 1e-9 * 5e5);
        for (const double b : {1.6, 1.7, 2.6, 5.0}) {
            SCOPED_TRACE(b);
            const double h = saturated_h(b);
            const double dh = h - 2000.0;
            EXPECT_NEAR(curve_coenergy(*curve, h), 3040.0 + 1.6 * dh + 0.5 * kMu0 * dh * dh,
                        1e-9 * b * h);
            EXPECT_NEAR(curve_energy(*curve, b) + curve_coenergy(*curve, h) - b * h, 1600.0,
                        1e-9 * b * h);
        }
    }
}

// A table that does not end in the first quadrant has no saturation to
// continue: the spline and the table's sums answer everywhere.
TEST(SaturationCurve, TableEndingOutsideTheFirstQuadrantIsReadAsIs)
{
    const double h[3] = {-900.0, -400.0, 0.0}, b[3] = {0.0, 0.6, 1.1};
    Fem_Spline curve;
    curve.set_function(3, h, b, 0);
    curve.compute_coefficient();
    double value = 0.0, slope = 0.0, spline = 0.0, spline_slope = 0.0;
    curve_flux_density(curve, 500.0, &value, &slope);
    curve.interpolation(500.0, &spline, &spline_slope);
    EXPECT_EQ(value, spline);
    EXPECT_EQ(slope, spline_slope);
    EXPECT_EQ(curve_energy(curve, 2.0), curve.BH_integration(2.0));
    EXPECT_EQ(curve_coenergy(curve, 500.0), curve.HB_integration(500.0));
}

} // namespace
