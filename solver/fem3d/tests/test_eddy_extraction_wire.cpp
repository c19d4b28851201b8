// The eddy-current extraction's resistance of a round wire against the
// closed form of the skin effect, and its direct-current limit. The field
// of the exact answer does not depend on the wire's length; a terminal face
// whose potential is free point by point lets grad v cancel the vector
// potential, which shrank the skin effect in short wires (R_ac / R_dc 1.05
// at 0.1 m) and added transverse losses in long ones (2.5 at 3 m).
#include "cylinder_mesh.h"
#include "magnetic_ports.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kSigma = 1e6;
constexpr double kRadius = 1.0;
constexpr int kSides = 16;
constexpr int kBottom = 7, kTop = 8;

// I0 and I1 of a complex argument by their power series.
std::complex<double> bessel_i(int order, std::complex<double> x)
{
    std::complex<double> term = order == 0 ? 1.0 : x / 2.0, sum = term;
    const std::complex<double> q = x * x / 4.0;
    for (int m = 1; m < 60; ++m) {
        term *= q / (static_cast<double>(m) * (m + order));
        sum += term;
    }
    return sum;
}

// R_ac / R_dc of a round wire of radius a, skin depth delta.
double bessel_ratio(double a, double delta)
{
    const std::complex<double> ka = std::complex<double>(1.0, 1.0) * (a / delta);
    return (ka / 2.0 * bessel_i(0, ka) / bessel_i(1, ka)).real();
}

struct Wire {
    std::unique_ptr<voluna_test::MagneticPorts> ports;
    double kept_length;
    double area;
};

// A wire (radius 1 m, sigma 1e6, 16 sides) in a ring of air out to
// 1.5 m, both of length `length` in `layers` cells; n x A = 0 on the
// outer surface and on both ends, the wire's ends its two terminals. The
// extraction excludes the layer at each terminal: the kept length is
// (layers - 2) / layers of it.
Wire wire(double length, int layers, double frequency)
{
    // Radial nodes closing in on the surface (steps of delta / 8 there for
    // delta = a / 3), one cell of air.
    const std::vector<double> r = {0.0, 0.4, 0.6, 0.72, 0.82, 0.9, 0.96, 1.0, 1.5};
    const int n_wire = 7;
    std::vector<double> phi, z;
    for (int j = 0; j < kSides; ++j)
        phi.push_back(2.0 * std::numbers::pi * j / kSides);
    for (int k = 0; k <= layers; ++k)
        z.push_back(length * k / layers);
    auto ports = std::make_unique<voluna_test::MagneticPorts>(
        [&](const std::string& path) {
            voluna_test::write_cylinder_prbmsh(
                path, r, phi, z, [&](int i, int, int) { return i < n_wire ? 1 : 2; },
                [](int, int, int, int) { return 0; });
        },
        std::vector<double>{kSigma, 0.0}, std::vector<int>{1, 2, 3});
    for (fem3d_Facet* f = ports->mesh->facets->head; f; f = f->next) {
        if (f->ref != 2 && f->ref != 3)
            continue;
        const double x = (f->points[0]->x + f->points[1]->x + f->points[2]->x) / 3.0;
        const double y = (f->points[0]->y + f->points[1]->y + f->points[2]->y) / 3.0;
        if (std::hypot(x, y) < kRadius)
            f->ref = f->ref == 2 ? kBottom : kTop;
    }
    ports->add_port("wire", {kBottom}, {kTop});
    ports->sys.problem_type = 3;
    ports->sys.frequency = frequency;
    for (fem3d_Domain* d = ports->mesh->domains->head; d; d = d->next)
        if (d->is_conductor())
            d->set_eddycurrent();
    const double area = 0.5 * kSides * kRadius * kRadius * std::sin(2.0 * std::numbers::pi / kSides);
    return {std::move(ports), length * (layers - 2) / layers, area};
}

double frequency_of(double delta)
{
    return 2.0 / (delta * delta * kMu0 * kSigma) / (2.0 * std::numbers::pi);
}

// delta = a / 3 (2.28 Hz), Bessel ratio 1.76813. R_dc is the extraction's
// own at 1e-4 Hz, where (omega L / R)^2 is 1e-9. The lowest-order edge
// elements need axial cells well below delta: with cells of delta / 13
// and delta / 7 the ratio comes out 1.6 % and 0.8 % low, falling towards
// the closed form as the cells shrink (it was 28 % off at delta / 2), so
// 3 %; the two lengths agree within 1 % where the fault gave 1.05 and 1.16.
TEST(EddyWire, SkinResistanceOfARoundWireIsTheBesselRatioWhateverItsLength)
{
    const double delta = kRadius / 3.0;
    const double expected = bessel_ratio(kRadius, delta);
    double ratio[2] = {};
    const double lengths[2] = {0.15, 0.3};
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(testing::Message() << lengths[c] << " m");
        double r[2] = {};
        const double frequencies[2] = {1e-4, frequency_of(delta)};
        for (int k = 0; k < 2; ++k) {
            Wire w = wire(lengths[c], 6, frequencies[k]);
            std::string printed;
            ASSERT_EQ(voluna_test::run_extraction(*w.ports, &printed), 0) << printed;
            r[k] = w.ports->complex_entry(0, 0).imag();
            if (k == 0) {
                // The direct-current limit: the kept length's l / (sigma A)
                // of the 16-sided section, within the 0.4 % it comes out low
                // (A is the mesh's own section; the shortfall is the
                // azimuthal discretisation's: 0.2 % with 32 sides).
                const double rdc = w.kept_length / (kSigma * w.area);
                EXPECT_NEAR(r[0], rdc, 1e-2 * rdc);
            }
        }
        ratio[c] = r[1] / r[0];
        EXPECT_NEAR(ratio[c], expected, 0.03 * expected);
    }
    EXPECT_NEAR(ratio[0], ratio[1], 0.01 * expected);
}

} // namespace
