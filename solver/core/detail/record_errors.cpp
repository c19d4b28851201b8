// Error reports of the model records.
#include "detail/record_errors.h"

#include "detail/record_text.h"
#include "yExceptionLib.h"

#include <cstdarg>
#include <cstdio>

namespace corvex_detail {

namespace {
// Formats an error message once, prints it and throws the same text as yExceptionLib; a failed
// index check takes this path too, so it does not return.
constexpr std::size_t kMessageBuffer = 255; // bytes, as yExceptionLib keeps them
constexpr const char* kErrorLine = "Error: %s\n";
constexpr const char* kIndexOutsideRange = "Index %d of %s%s%s lies outside 0 to %d.";
} // namespace

void report_error(int type, int code, const char* format, ...)
{
    // Longer text is cut to 254 characters plus the terminator.
    char message[kMessageBuffer] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::printf(kErrorLine, message);
    // Going through "%s" keeps a percent sign in the finished message from being read as a format
    // again.
    throw yExceptionLib(type, code, "%s", message);
}

void check_index(int index, int count, const char* what, const char* owner)
{
    // With count 0 every index fails, and the message ends in "0 to -1".
    if (index < 0 || index >= count)
        report_error(kRangeErrorType, kRangeErrorCode, kIndexOutsideRange, index, what,
                     owner != nullptr && *owner != '\0' ? " " : "", printable(owner), count - 1);
}

} // namespace corvex_detail
