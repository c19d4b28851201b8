// Progress and clock lines of the 3-D run entries.
#include "driver/detail/run_messages.h"

#include "ISolverProgress.h"

#include <cstdarg>
#include <cstdio>

namespace voluna::detail {

double seconds_since(std::clock_t start)
{
    // The cast precedes the division, so fractions of a second survive where CLOCKS_PER_SEC is an
    // integer.
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// progress is used unchecked, so callers test it for null first. The text lives in a local buffer
// that ends with the call.
void send(ISolverProgress* progress, const char* format, ...)
{
    char buffer[256] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    progress->setMessage(buffer);
}

void send_time(ISolverProgress* progress, std::clock_t start)
{
    send(progress, "Timestamp %.3f", seconds_since(start));
    const std::time_t now = std::time(nullptr);
    // ctime ends its text with a newline, so this message carries a line break.
    send(progress, "Date and Time: \t%s", std::ctime(&now));
}

void send_start(ISolverProgress* progress, const char* entry, const char* problem,
                std::clock_t start)
{
    // Passing the name through "%s" keeps a percent sign in it from being read as a conversion.
    send(progress, "%s", entry);
    progress->setRangeMinimum(0);
    progress->setRangeMaximum(100);
    progress->setPosition(0);
    send_time(progress, start);
    send(progress, "Starting %s", problem);
}

} // namespace voluna::detail
