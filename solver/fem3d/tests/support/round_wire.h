// The round wire of the eddy-current extraction cases: a wire of radius
// 1 m (1e6 S/m) on a polygonal section in a ring of air out to 1.5 m, its
// ends the two terminals of one port, and the closed form of its skin
// resistance.
#pragma once

#include "magnetic_ports.h"

#include <memory>
#include <vector>

namespace voluna_test {

inline constexpr double kWireRadius = 1.0; // m
inline constexpr double kWireSigma = 1e6;  // S/m

struct Wire {
    std::unique_ptr<MagneticPorts> ports;
    double kept_length; // the length the extraction integrates over (m)
    double area;        // the polygonal section's (m^2)
};

// The wire and its air ring of length `length` in `layers` cells, on the
// radial nodes r (the last one the air ring's outer radius, the one before
// it the wire's surface) and `sides` polygon sides; n x A = 0 on the outer
// surface and on both ends. The extraction excludes the layer at each
// terminal: the kept length is (layers - 2) / layers of it.
Wire round_wire(double length, int layers, double frequency, const std::vector<double>& r,
                int sides);

// The frequency (Hz) of skin depth delta (m) in the wire.
double wire_frequency(double delta);

// R_ac / R_dc of a round wire of radius a, skin depth delta (the Bessel
// ratio Re(ka I0(ka) / (2 I1(ka))), k = (1 + j) / delta).
double bessel_ratio(double a, double delta);

} // namespace voluna_test
