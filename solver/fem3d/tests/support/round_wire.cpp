/*
 * Sets up a meshed magnetic problem for a straight wire in a ring of air, along with the
 * closed-form resistance ratio it can be compared with. round_wire has the mesh written, relabels
 * the wire's end facets and then adds the port that names the new labels, so that order matters.
 * bessel_ratio needs no mesh and rests on the series in bessel_i.
 */
#include "round_wire.h"

#include "cylinder_mesh.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace voluna_test {

namespace {

constexpr double kMu0 = 1.2566370614359e-6;
constexpr int kBottom = 7, kTop = 8;

// I0 and I1 of a complex argument by their power series.
std::complex<double> bessel_i(int order, std::complex<double> x)
{
    // This start value is right for orders 0 and 1 only. The terms grow until m is near |x| / 2
    // and shrink after that, so the fixed count of terms suits moderate |x|.
    std::complex<double> term = order == 0 ? 1.0 : x / 2.0, sum = term;
    const std::complex<double> q = x * x / 4.0;
    for (int m = 1; m < 60; ++m) {
        term *= q / (static_cast<double>(m) * (m + order));
        sum += term;
    }
    return sum;
}

} // namespace

Wire round_wire(double length, int layers, double frequency, const std::vector<double>& r,
                int sides)
{
    // Five radial nodes make four cells: n_wire = 3, so cells 0 to 2 are wire (domain 1) and cell
    // 3 is air.
    const int n_wire = static_cast<int>(r.size()) - 2;
    std::vector<double> phi, z;
    for (int j = 0; j < sides; ++j)
        phi.push_back(2.0 * std::numbers::pi * j / sides);
    for (int k = 0; k <= layers; ++k)
        z.push_back(length * k / layers);
    auto ports = std::make_unique<MagneticPorts>(
        [&](const std::string& path) {
            write_cylinder_prbmsh(
                path, r, phi, z, [&](int i, int, int) { return i < n_wire ? 1 : 2; },
                [](int, int, int, int) { return 0; });
        },
        std::vector<double>{kWireSigma, 0.0}, std::vector<int>{1, 2, 3});
    // References 2 and 3 cover wire and air alike on the two ends, so the facet's centroid decides
    // which part becomes a terminal.
    for (fem3d_Facet* f = ports->mesh->facets->head; f; f = f->next) {
        if (f->ref != 2 && f->ref != 3)
            continue;
        const double x = (f->points[0]->x + f->points[1]->x + f->points[2]->x) / 3.0;
        const double y = (f->points[0]->y + f->points[1]->y + f->points[2]->y) / 3.0;
        if (std::hypot(x, y) < kWireRadius)
            f->ref = f->ref == 2 ? kBottom : kTop;
    }
    ports->add_port("wire", {kBottom}, {kTop});
    ports->sys.problem_type = 3;
    ports->sys.frequency = frequency;
    for (fem3d_Domain* d = ports->mesh->domains->head; d; d = d->next)
        if (d->is_conductor())
            d->set_eddycurrent();
    // Area of the inscribed polygon, not of the circle: 24 sides give 12 sin(15 deg) = 3.106 m^2
    // against 3.142.
    const double area =
        0.5 * sides * kWireRadius * kWireRadius * std::sin(2.0 * std::numbers::pi / sides);
    return {std::move(ports), length * (layers - 2) / layers, area};
}

double wire_frequency(double delta)
{
    return 2.0 / (delta * delta * kMu0 * kWireSigma) / (2.0 * std::numbers::pi);
}

double bessel_ratio(double a, double delta)
{
    const std::complex<double> ka = std::complex<double>(1.0, 1.0) * (a / delta);
    return (ka / 2.0 * bessel_i(0, ka) / bessel_i(1, ka)).real();
}

} // namespace voluna_test
