// One colour component in [0, 1] as a byte: clamped, times 255, rounded
// half away from zero (0.5 gives 128).
#pragma once

#include <cmath>
#include <cstdint>

namespace formwright::detail {

inline std::uint8_t unitToByte(double component)
{
    const double clamped = component > 1.0 ? 1.0 : (component > 0.0 ? component : 0.0); // NaN: 0
    return static_cast<std::uint8_t>(std::round(clamped * 255.0));
}

} // namespace formwright::detail
