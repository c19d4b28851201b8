// The in-plane right-hand-side pair (m0, m1) of a magnetisation source on a
// triangle, shared by the vector-potential kernels: coordinate system 0 gives
// (-My, Mx) from the source's Cartesian components (value(0), value(1)),
// system 1 gives (M cos(theta + phi), M sin(theta + phi)) from the magnitude
// M = value(0), the angle phi = value(1) in degrees and the polar angle theta
// of the triangle's centroid. Other systems are not defined and throw
// yException2D(11, 21) naming the system.
#pragma once

class fem2d_Triangle;
class fem_Source;

namespace planix::detail {

struct MagnetisationPair {
    double m0;
    double m1;
};

MagnetisationPair magnetisation_pair(const fem_Source& source, const fem2d_Triangle& triangle);

} // namespace planix::detail
