// Exception thrown by the core finite-element library (type 21 numerical
// failures, 11 the matrix sum, 3 a range error). The message is cut to
// 254 characters.
#pragma once

#include "detail/exception_format.h"
#include "yExceptionBase.h"

#include <cstdarg>

class yExceptionLib : public yExceptionBase {
public:
    [[gnu::format(printf, 4, 5)]] yExceptionLib(int type_, int code_, const char* format, ...)
        : yExceptionBase(type_, code_, std::string())
    {
        va_list args;
        va_start(args, format);
        message = ydetail::vformat_cut(kMessageBuffer, format, args);
        va_end(args);
    }

    void print() const override { ydetail::print_exception(type, code, message); }

private:
    static constexpr std::size_t kMessageBuffer = 255; // bytes, terminator included
};
