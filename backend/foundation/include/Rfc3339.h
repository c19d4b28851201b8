// Points in time as RFC 3339 text in UTC: "2026-01-02T03:04:05.5Z", with up
// to nine fractional digits and trailing zeros dropped.
#pragma once

#include "Error.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kor {

using SysTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

std::string format_rfc3339(SysTime t);
// Reads RFC 3339 text with "Z" or a numeric offset and any fraction.
Result<SysTime> parse_rfc3339(std::string_view text);

}  // namespace kor
