// The type and code of a decomposition or reduced solve that failed in the
// reduced-order model and the reduced projection.
#pragma once

namespace planix_motion {

inline constexpr int kFailedType = 11;
inline constexpr int kFailedCode = 0;

} // namespace planix_motion
