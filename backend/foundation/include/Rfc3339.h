// Points in time as RFC 3339 text in UTC: "2026-01-02T03:04:05.5Z", with up
// to nine fractional digits and trailing zeros dropped.
#pragma once

#include "Error.h"

#include <chrono>
#include <string>
#include <string_view>

namespace kor {

using SysTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// Whole seconds and their fraction, wide enough for years 0000 to 9999.
struct WideInstant {
    std::chrono::sys_seconds seconds;
    long long nanos = 0;
};

std::string format_rfc3339(SysTime t);
// Reads RFC 3339 text with "Z" or a numeric offset and any fraction.
// Times a SysTime cannot hold (before 1678 or after 2261) are refused.
Result<SysTime> parse_rfc3339(std::string_view text);
Result<WideInstant> parse_rfc3339_wide(std::string_view text);

} // namespace kor
