// Exception of the 3-D solver library. The run entries print it and throw
// the same object on to the host. The message is cut to 254 characters
// (formatting limit of 255 bytes, terminator included).
#pragma once

#include "detail/exception_format.h"
#include "yExceptionBase.h"

#include <cstdarg>
#include <string>

class yException3D final : public yExceptionBase {
public:
    [[gnu::format(printf, 4, 5)]] yException3D(int type_, int code_, const char* format, ...)
        : yExceptionBase(type_, code_, std::string())
    {
        va_list args;
        va_start(args, format);
        message = ydetail::vformat_cut(kFormatLimit, format, args);
        va_end(args);
    }

    void print() const override { ydetail::print_exception(type, code, message); }

private:
    static constexpr std::size_t kFormatLimit = 255; // bytes, terminator included
};
