// The permeability over |H| read from a reluctivity spline over B: the B it
// returns lies on the curve, and its slope matches finite differences.
#include "detail/permeability_curve.h"

#include "Fem_Spline.h"
#include "yException2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double kMu0 = 4e-7 * std::numbers::pi;

// nu over B through the samples of B = mu0 H + 1.5 T (1 - exp(-H / 300)).
Fem_Spline saturating_curve()
{
    std::vector<double> h{0.0}, b{0.0};
    for (int k = 0; k <= 48; ++k) {
        h.push_back(std::pow(10.0, k / 8.0));
        b.push_back(kMu0 * h.back() + 1.5 * (1.0 - std::exp(-h.back() / 300.0)));
    }
    Fem_Spline s;
    s.set_function(int(h.size()), h.data(), b.data(), 1);
    s.compute_coefficient();
    return s;
}

double h_on_curve(const Fem_Spline& s, double b)
{
    double nu = 0.0, slope = 0.0;
    s.interpolation(b, &nu, &slope);
    return nu * b;
}

} // namespace

TEST(PermeabilityCurve, LiesOnTheCurveWithTheSlopeOfFiniteDifferences)
{
    const Fem_Spline s = saturating_curve();
    // From the linear start through the knee into the vacuum-slope tail,
    // and beyond the last sample where the spline continues straight.
    for (const double h : {0.5, 40.0, 300.0, 1200.0, 5e4, 8e5, 3e7}) {
        SCOPED_TRACE(h);
        const planix_detail::Permeability p = planix_detail::permeability_at(s, h);
        EXPECT_NEAR(h_on_curve(s, p.mu * h), h, 1e-12 * h);
        EXPECT_EQ(planix_detail::permeability_at(s, -h).mu, p.mu);
        // Central differences: truncation O(d^2) and rounding about 1e-16 mu / d.
        const double d = 1e-4 * h;
        const double fd = (planix_detail::permeability_at(s, h + d).mu -
                           planix_detail::permeability_at(s, h - d).mu) /
                          (2 * d);
        EXPECT_NEAR(p.dmu_dh, fd, 1e-6 * std::fabs(fd) + 1e-9 * p.mu / h);
    }
    // At H = 0 the initial permeability and the slope's limit.
    double nu0 = 0.0, dnu0 = 0.0;
    s.interpolation(0.0, &nu0, &dnu0);
    const planix_detail::Permeability zero = planix_detail::permeability_at(s, 0.0);
    EXPECT_DOUBLE_EQ(zero.mu, 1.0 / nu0);
    EXPECT_DOUBLE_EQ(zero.dmu_dh, -dnu0 / (nu0 * nu0 * nu0));
}

TEST(PermeabilityCurve, NonFiniteFieldIsAnError)
{
    const Fem_Spline s = saturating_curve();
    for (const double h :
         {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(planix_detail::permeability_at(s, h), yException2D);
}
