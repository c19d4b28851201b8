// The progress and clock lines shared by the 3-D run entries and the run
// wrapper: formatted progress messages, the processor seconds since a
// start, and the "Timestamp" and "Date and Time" pair.
#pragma once

#include <ctime>

class ISolverProgress;

namespace voluna::detail {

// Processor seconds since start.
double seconds_since(std::clock_t start);
// A formatted message (at most 255 characters) to the progress object.
[[gnu::format(printf, 2, 3)]] void send(ISolverProgress* progress, const char* format, ...);
// "Timestamp %.3f" with the seconds since start, then "Date and Time: \t<ctime>".
void send_time(ISolverProgress* progress, std::clock_t start);
// The opening of a run: the entry's name, the range 0 .. 100 at 0, the
// clock lines and "Starting <problem>".
void send_start(ISolverProgress* progress, const char* entry, const char* problem,
                std::clock_t start);

} // namespace voluna::detail
