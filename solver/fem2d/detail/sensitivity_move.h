// The move of the sensitivity domains' points in the derivative solves of
// the nodal formulations: speed -1 along y for the points at or below the
// mean of the two split heights (model units of the split-rotor geometry),
// none above.
#pragma once

namespace planix_detail {

constexpr double kSensitivityUpperHeight = 3.9146;
constexpr double kSensitivityLowerHeight = 3.5084;

inline double sensitivity_speed(double y)
{
    if (y > 0.5 * (kSensitivityUpperHeight + kSensitivityLowerHeight))
        return 0.0;
    return y < 1.11 * kSensitivityLowerHeight ? -1.0 : 0.0;
}

} // namespace planix_detail
