// Element core loss against hand-evaluated loss formulas on the reference
// triangle, whose flux density is (0, -a) for nodal values (0, a, 0).
#include "support/mesh_fixtures.h"

#include "fem2d_Domain.h"
#include "fem2d_Triangle.h"
#include "fem2d_TriangleList.h"
#include "fem_Motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

using namespace mesh_fixtures;

namespace {

constexpr double kRounding = 1e-12; // relative: a few ulps of the loss terms
constexpr double kPi = std::numbers::pi;

std::unique_ptr<Fem2d_Mesh> reference_triangle()
{
    return make_mesh(MeshSpec{{{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, {}});
}

struct LossModel {
    double kh, ke, ka, dt, f;
};

// Bertotti's excess-loss constant for sinusoidal flux, sqrt(2 pi) times the
// integral of |cos t|^1.5 over a period: 2 sqrt(2) pi Gamma(5/4) / Gamma(7/4).
double bertotti_excess_constant()
{
    return 2.0 * std::sqrt(2.0) * kPi * std::tgamma(1.25) / std::tgamma(1.75);
}

} // namespace

TEST(TriangleLoss, SteadyStateSumsHysteresisEddyAndExcess)
{
    struct Case {
        const char* what;
        double a, length_scale;
        LossModel m;
        double expected;
    };
    const Case cases[] = {
        {"hysteresis only, |B| = 1", 1.0, 1.0, {1.0, 0.0, 0.0, 0.0, 50.0}, 50.0},
        {"all terms, |B| = 2", 2.0, 1.0, {1.0, 2.0, 3.0, 0.0, 50.0}, 200.0 + 20000.0 + 3000.0},
        {"length scale 2 quarters B", 2.0, 2.0, {1.0, 0.0, 0.0, 0.0, 50.0}, 12.5},
    };
    auto mesh = reference_triangle();
    fem2d_Triangle& t = *mesh->triangles->head;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double nodal[3] = {0.0, c.a, 0.0};
        t.evaluate_elementloss(0.2, 0.7, nodal, nullptr, nullptr, nullptr, false, c.length_scale,
                               c.m.kh, c.m.ke, c.m.ka, c.m.dt, c.m.f, false);
        EXPECT_NEAR(t.element_loss, c.expected, kRounding * c.expected);
        t.evaluate_elementloss_Br_Bt(0.2, 0.7, 0.3, 0.4, nodal, nullptr, nullptr, nullptr, false,
                                     c.length_scale, c.m.kh, c.m.ke, c.m.ka, c.m.dt, c.m.f, false);
        EXPECT_NEAR(t.element_loss, c.expected, kRounding * c.expected) << "radial-tangential form";
    }
}

// B = (0, -1) now, 0 before, dt = 0.5: dB/dt = (0, -2); stored extrema
// |Bx| 1, |By| 2.
TEST(TriangleLoss, TransientTermsFollowTheChangeOfB)
{
    auto mesh = reference_triangle();
    fem2d_Triangle& t = *mesh->triangles->head;
    t.aux_doubles[2] = 1.0;
    t.aux_doubles[3] = 2.0;
    const double nodal[3] = {0.0, 1.0, 0.0};
    const double before[3] = {0.0, 0.0, 0.0};
    const LossModel m{0.7, 1.3, 0.4, 0.5, 50.0};
    t.evaluate_elementloss(0, 0, nodal, nullptr, before, nullptr, true, 1.0, m.kh, m.ke, m.ka, m.dt,
                           m.f, false);
    // Evaluated apart: hysteresis |0.7 * 2 * sqrt(1 - 1/4) / pi * 2| =
    // 0.77186045359051, eddy 1.3 * 4 / (2 pi^2) = 0.26343507747008, excess
    // 0.4 * 2^1.5 / 8.763363 = 0.12910236057761.
    const double expected = 1.164397891638196;
    EXPECT_NEAR(t.element_loss, expected, kRounding * expected);

    // About the point (0, 1) the radial direction is y: Br = By, Bt = -Bx,
    // held against the stored |Br| 4 and |Bt| 0.5.
    t.aux_doubles[4] = 4.0;
    t.aux_doubles[5] = 0.5;
    t.evaluate_elementloss_Br_Bt(0, 0, 0.0, 1.0, nodal, nullptr, before, nullptr, true, 1.0, m.kh,
                                 m.ke, m.ka, m.dt, m.f, false);
    // Hysteresis against |Br| 4: |0.7 * 4 * sqrt(1 - 1/16) / pi * 2| =
    // 1.72593244337220; eddy and excess as above.
    const double polar = 2.1184698814198866;
    EXPECT_NEAR(t.element_loss, polar, kRounding * polar);
}

// Excess term alone with |dB/dt| = 1 T/s: ka over the loss model's divisor,
// which is Bertotti's constant 8.7633648... to the 7 digits the model keeps.
TEST(TriangleLoss, ExcessDivisorIsBertottisConstant)
{
    auto mesh = reference_triangle();
    fem2d_Triangle& t = *mesh->triangles->head;
    const double nodal[3] = {0.0, 1.0, 0.0};
    const double before[3] = {0.0, 0.0, 0.0};
    t.evaluate_elementloss(0, 0, nodal, nullptr, before, nullptr, true, 1.0, 0.0, 0.0, 1.0, 1.0,
                           50.0, false);
    // 3e-7 relative: the divisor 8.763363 is the constant cut to 7 digits.
    EXPECT_NEAR(t.element_loss * bertotti_excess_constant(), 1.0, 3e-7);
}

TEST(TriangleLoss, TransientEdgeCases)
{
    auto mesh = reference_triangle();
    fem2d_Triangle& t = *mesh->triangles->head;
    const double nodal[3] = {0.0, 1.0, 0.0};
    const double before[3] = {0.0, 0.5, 0.0};

    t.element_loss = 7.0;
    t.evaluate_elementloss(0, 0, nodal, nullptr, nullptr, nullptr, true, 1.0, 1.0, 1.0, 1.0, 1.0,
                           50.0, false);
    EXPECT_EQ(t.element_loss, 7.0) << "no previous step: nothing happens";

    // Zero stored extrema: the hysteresis term vanishes instead of turning NaN.
    const double ke = 2.0 * kPi * kPi; // eddy term = |dB / dt|^2
    t.evaluate_elementloss(0, 0, nodal, nullptr, before, nullptr, true, 1.0, 1.0, ke, 0.0, 1.0,
                           50.0, false);
    EXPECT_NEAR(t.element_loss, 0.25, kRounding);

    // A moving region with reverse_moving: the present B is negated first.
    fem_Motion motion;
    fem2d_Domain region;
    region.motion = &motion;
    t.domain = &region;
    t.evaluate_elementloss(0, 0, nodal, nullptr, before, nullptr, true, 1.0, 0.0, ke, 0.0, 1.0,
                           50.0, true);
    EXPECT_NEAR(t.element_loss, 2.25, kRounding);
    t.evaluate_elementloss(0, 0, nodal, nullptr, before, nullptr, true, 1.0, 0.0, ke, 0.0, 1.0,
                           50.0, false);
    EXPECT_NEAR(t.element_loss, 0.25, kRounding);
    t.domain = nullptr;
}
