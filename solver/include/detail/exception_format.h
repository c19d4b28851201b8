// printf-style message formatting shared by the exception classes: the text
// goes into a zero-filled buffer of a fixed size and is cut to fit, so a
// long message can never overrun.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace ydetail {

// Formats into buffer_size bytes including the terminator; keeps at most
// buffer_size - 1 characters.
[[gnu::format(printf, 2, 0)]] inline std::string vformat_cut(std::size_t buffer_size,
                                                             const char* format, va_list args)
{
    std::vector<char> buffer(buffer_size, '\0');
    if (format != nullptr)
        std::vsnprintf(buffer.data(), buffer_size, format, args);
    return std::string(buffer.data());
}

// The printed form shared by every concrete exception class.
inline constexpr const char* kExceptionLine = "Exception type %d code %d msg %s\n";

inline void print_exception(int type, int code, const std::string& message)
{
    std::printf(kExceptionLine, type, code, message.c_str());
}

} // namespace ydetail
