// Magnetisation pair of a source on a triangle; see magnetisation.h.
#include "magnetisation.h"

#include "fem2d_Point.h"
#include "fem2d_Triangle.h"
#include "fem_Source.h"
#include "yException2D.h"

#include <cmath>
#include <numbers>

namespace planix::detail {

namespace {
constexpr int kCoordinateSystemType = 11;
constexpr int kCoordinateSystemCode = 21;
} // namespace

MagnetisationPair magnetisation_pair(const fem_Source& source, const fem2d_Triangle& triangle)
{
    switch (source.coord_sys()) {
    case 0:
        return {-source.value(1), source.value(0)};
    case 1: {
        double xc = 0.0, yc = 0.0;
        // The centroid is the mean of the three corners, each adding a third of its coordinates.
        for (const fem2d_Point* p : triangle.points) {
            xc += p->x / 3.0;
            yc += p->y / 3.0;
        }
        // atan2 returns radians in the correct quadrant, so only the source's angle needs
        // converting from degrees. A centroid at (0, 2) gives pi / 2; with an angle of 90 degrees
        // and magnitude 5 the sum is pi and the pair is (-5, 0) up to rounding.
        const double angle = std::atan2(yc, xc) + source.value(1) * std::numbers::pi / 180.0;
        const double magnitude = source.value(0);
        return {magnitude * std::cos(angle), magnitude * std::sin(angle)};
    }
    default:
        throw yException2D(
            kCoordinateSystemType, kCoordinateSystemCode,
            "magnetisation source in coordinate system %d on triangle %d: only systems 0 "
            "(Cartesian) and 1 (polar) are defined",
            source.coord_sys(), triangle.id);
    }
}

} // namespace planix::detail
