// The warning of a mesh whose size does not fit its problem's "Unit": the
// mesh files hold millimetres whatever the "Unit" (or the "Unit" itself with
// "mode" 2), and a file written in another unit reads a thousand times too
// small or too large without any other sign. Header-only: Planix and Voluna
// both print it.
#pragma once

#include <cstdio>

namespace ydetail {

// The plausible extent (bounding-box diagonal) of a model, in its own
// length unit: people choose the unit of their model's size, so a model
// spans from a fraction of a unit to some thousands of them. One unit
// mix-up (metres read as millimetres) moves an extent by a factor 1000,
// which puts a model smaller than about half a metre written in metres
// under "Unit" "m" below the lower bound, and one larger than about 60 um
// written in micrometres under "um" above the upper; a model of the other
// units' ordinary sizes stays inside (the examples in "m" span 0.0125 to
// 0.22 m, those in "mm" up to 104 mm).
inline constexpr double kSmallestPlausibleExtent = 1e-3;
inline constexpr double kLargestPlausibleExtent = 1e5;

inline constexpr const char* kImplausibleExtent =
    "Warning: the %s spans %g %s%s, implausible for a model in \"%s\": the mesh file's "
    "coordinates are read as %s.\n";

// Prints the warning when extent (in the unit unit_name, metres_per_unit
// metres long) lies outside the plausible range; in_millimetres tells
// whether the file was read in millimetres or in the unit.
inline void warn_implausible_extent(const char* what, double extent, const char* unit_name,
                                    double metres_per_unit, bool in_millimetres)
{
    if (extent >= kSmallestPlausibleExtent && extent <= kLargestPlausibleExtent)
        return;
    char metres[48] = "";
    if (metres_per_unit != 1.0)
        std::snprintf(metres, sizeof metres, " (%g m)", extent * metres_per_unit);
    std::printf(kImplausibleExtent, what, extent, unit_name, metres, unit_name,
                in_millimetres ? "millimetres whatever the \"Unit\"" : "the \"Unit\" (\"mode\" 2)");
}

} // namespace ydetail
