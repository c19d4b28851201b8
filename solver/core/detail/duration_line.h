// The "Total duration" line that Fem_Sys::end_time writes.
#pragma once

#include <cstdio>
#include <ctime>

namespace corvex_detail {

// "Total duration: \t<seconds, two decimals> seconds\n" for processor time
// ticks (std::clock units); an unavailable clock ((clock_t)-1) gives 0.00.
void write_duration_line(std::FILE* file, std::clock_t ticks);

} // namespace corvex_detail
