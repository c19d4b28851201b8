// The eddy-current extraction's resistance of a round wire against the
// closed form of the skin effect, for a skin depth of a third and of a
// tenth of its radius, and its direct-current limit. The field
// of the exact answer does not depend on the wire's length; a terminal face
// whose potential is free point by point lets grad v cancel the vector
// potential, which shrank the skin effect in short wires (R_ac / R_dc 1.05
// at 0.1 m) and added transverse losses in long ones (2.5 at 3 m).
#include "round_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voluna_test::bessel_ratio;
using voluna_test::kWireRadius;
using voluna_test::kWireSigma;
using voluna_test::Wire;

constexpr int kSides = 16;
// Radial nodes closing in on the surface (steps of delta / 8 there for
// delta = a / 3), one cell of air.
const std::vector<double> kRadialNodes = {0.0, 0.4, 0.6, 0.72, 0.82, 0.9, 0.96, 1.0, 1.5};

// delta = a / 3 (2.28 Hz), Bessel ratio 1.76813. R_dc is the extraction's
// own at 1e-4 Hz, where (omega L / R)^2 is 1e-9. The lowest-order edge
// elements need axial cells well below delta (it was 28 % off at delta /
// 2): with cells of delta / 13 and delta / 7 the ratio comes out 1.5 % low,
// so 3 %; the two lengths agree within 1 % where the fault gave 1.05 and
// 1.16.
TEST(EddyWire, SkinResistanceOfARoundWireIsTheBesselRatioWhateverItsLength)
{
    const double delta = kWireRadius / 3.0;
    const double expected = bessel_ratio(kWireRadius, delta);
    double ratio[2] = {};
    const double lengths[2] = {0.15, 0.3};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(testing::Message() << lengths[c] << " m");
        double r[2] = {};
        const double frequencies[2] = {1e-4, voluna_test::wire_frequency(delta)};
        for (int k = 0; k < 2; ++k) {
            Wire w = voluna_test::round_wire(lengths[c], 6, frequencies[k], kRadialNodes, kSides);
            std::string printed;
            ASSERT_EQ(voluna_test::run_extraction(*w.ports, &printed), 0) << printed;
            r[k] = w.ports->complex_entry(0, 0).imag();
            if (k == 0) {
                // The direct-current limit: the kept length's l / (sigma A)
                // of the 16-sided section (measured within 2e-6; 0.4 % low
                // while the elements beside the terminal links were cut
                // out of the conductor).
                const double rdc = w.kept_length / (kWireSigma * w.area);
                EXPECT_NEAR(r[0], rdc, 1e-4 * rdc);
            }
        }
        ratio[c] = r[1] / r[0];
        EXPECT_NEAR(ratio[c], expected, 0.03 * expected);
    }
    EXPECT_NEAR(ratio[0], ratio[1], 0.01 * expected);
}

// delta = a / 10 (25.3 Hz): the Bessel ratio 5.2593, whose leading terms
// are a / (2 delta) + 1 / 4. A skin layer graded from steps of delta / 8 at
// the surface to delta / 2.5 four skin depths in, 24 sides, axial cells of
// delta / 7: measured 0.6 % low (0.1 % with 48 sides), so 2 %.
TEST(EddyWire, SkinResistanceOfAThinSkinIsTheBesselRatio)
{
    const double delta = kWireRadius / 10.0;
    const double expected = bessel_ratio(kWireRadius, delta);
    EXPECT_NEAR(expected, kWireRadius / (2.0 * delta) + 0.25, 0.01);
    const std::vector<double> r = {0.0,  0.3,  0.5,  0.6,  0.67,  0.73,   0.78, 0.82, 0.86,
                                   0.89, 0.92, 0.94, 0.96, 0.975, 0.9875, 1.0,  1.5};
    double resistance[2] = {};
    const double frequencies[2] = {1e-4, voluna_test::wire_frequency(delta)};
    for (int k = 0; k < 2; ++k) {
        Wire w = voluna_test::round_wire(6.0 * delta / 7.0, 6, frequencies[k], r, 24);
        std::string printed;
        ASSERT_EQ(voluna_test::run_extraction(*w.ports, &printed), 0) << printed;
        resistance[k] = w.ports->complex_entry(0, 0).imag();
    }
    EXPECT_NEAR(resistance[1] / resistance[0], expected, 0.02 * expected);
}

} // namespace
