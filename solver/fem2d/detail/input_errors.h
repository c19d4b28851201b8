// The type and codes of an input that a Planix operation cannot take: a
// value, row or size outside what it holds, or a record, array, list or
// file that it needs and lacks.
#pragma once

namespace planix_detail {

inline constexpr int kInputErrorType = 10;
inline constexpr int kBadInputCode = 2;
inline constexpr int kMissingInputCode = 4;

}  // namespace planix_detail
