// The progress and clock lines shared by the run entries: messages cut to
// 254 characters, processor-time stamps and the calendar time of the
// C library's 24-character form.
#pragma once

#include <ctime>
#include <string>

class ISolverProgress;

namespace planix_detail {

// Seconds of processor time since start (clock ticks / CLOCKS_PER_SEC).
double seconds_since(std::clock_t start);
// The local time as "Www Mmm dd hh:mm:ss yyyy" followed by a line end.
std::string calendar_time();
// Formats into a 256-byte buffer keeping at most 254 characters.
[[gnu::format(printf, 1, 2)]] std::string format_cut(const char* format, ...);
// Sends "Timestamp %.3f" and "Date and Time: \t%s" to progress.
void send_time_messages(ISolverProgress* progress, std::clock_t start);
// Prints the same two lines to standard output.
void print_time_lines(std::clock_t start);

} // namespace planix_detail
