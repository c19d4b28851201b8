// Type and code pairs that several files of the motion folder raise: input
// that a reduced-order model or a machine run cannot take (a value, row or
// size outside what it holds), a record, list or file that is missing, and
// a decomposition or reduced solve that failed.
#pragma once

namespace planix_motion {

inline constexpr int kInputType = 10;
inline constexpr int kBadInputCode = 2;
inline constexpr int kMissingInputCode = 4;
inline constexpr int kFailedType = 11;
inline constexpr int kFailedCode = 0;

}  // namespace planix_motion
