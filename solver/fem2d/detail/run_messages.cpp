// Progress and clock lines of the run entries. Processor time is read with
// std::clock and scaled by CLOCKS_PER_SEC, so the stamps are seconds on
// every platform.
#include "detail/run_messages.h"

#include "ISolverProgress.h"

#include <cstdarg>
#include <cstdio>

namespace planix_detail {

namespace {
constexpr std::size_t kMessageBuffer = 256; // bytes; 254 characters are kept
constexpr std::size_t kMessageLimit = 254;
constexpr const char* kTimestamp = "Timestamp %.3f";
constexpr const char* kDateAndTime = "Date and Time: \t%s";
} // namespace

double seconds_since(std::clock_t start)
{
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

std::string calendar_time()
{
    const std::time_t now = std::time(nullptr);
    char text[64] = {};
    std::tm local{};
    if (!localtime_r(&now, &local) ||
        std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) == 0)
        return "\n";
    return text;
}

std::string format_cut(const char* format, ...)
{
    char buffer[kMessageBuffer] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, kMessageLimit + 1, format, args);
    va_end(args);
    return buffer;
}

void send_time_messages(ISolverProgress* progress, std::clock_t start)
{
    progress->setMessage(format_cut(kTimestamp, seconds_since(start)).c_str());
    progress->setMessage(format_cut(kDateAndTime, calendar_time().c_str()).c_str());
}

void print_time_lines(std::clock_t start)
{
    std::printf(kTimestamp, seconds_since(start));
    std::printf("\n");
    std::printf(kDateAndTime, calendar_time().c_str());
    std::printf("\n");
}

} // namespace planix_detail
