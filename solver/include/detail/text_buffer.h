// Fast text output for the large result files of the solver libraries:
// printf-identical "%f", "%e", "%15.8e" and "%d" forms through
// std::to_chars into a local buffer handed to the FILE in large pieces.
#pragma once

#include <charconv>
#include <cstdio>
#include <cstring>

namespace ydetail {

class TextBuffer {
public:
    explicit TextBuffer(FILE* f) : f_(f) {}
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    ~TextBuffer() { flush(); }

    void text(const char* s)
    {
        const std::size_t n = std::strlen(s);
        reserve(n);
        std::memcpy(buf_ + used_, s, n);
        used_ += n;
    }
    void integer(long v)
    {
        reserve(24);
        used_ = std::to_chars(buf_ + used_, buf_ + kSize, v).ptr - buf_;
    }
    // printf "%f": fixed notation, six decimals.
    void fixed(double v) { number(v, std::chars_format::fixed, 6); }
    // printf "%e": exponent notation, six decimals, at least two exponent digits.
    void scientific(double v) { number(v, std::chars_format::scientific, 6); }
    // printf "%15.8e": eight decimals, padded on the left to 15 characters.
    void scientific_15_8(double v)
    {
        reserve(400);
        char* start = buf_ + used_;
        number(v, std::chars_format::scientific, 8);
        const std::size_t n = static_cast<std::size_t>(buf_ + used_ - start);
        if (n < 15) {
            std::memmove(start + (15 - n), start, n);
            std::memset(start, ' ', 15 - n);
            used_ += 15 - n;
        }
    }
    void flush()
    {
        if (used_)
            std::fwrite(buf_, 1, used_, f_);
        used_ = 0;
    }

private:
    static constexpr std::size_t kSize = 1 << 16;
    void reserve(std::size_t n)
    {
        if (used_ + n > kSize)
            flush();
    }
    void number(double v, std::chars_format form, int precision)
    {
        reserve(400); // a fixed form of a huge double runs to 300+ characters
        const auto r = std::to_chars(buf_ + used_, buf_ + kSize, v, form, precision);
        if (r.ec == std::errc()) {
            used_ = r.ptr - buf_;
            return;
        }
        const char* spec = form == std::chars_format::fixed ? "%.*f" : "%.*e";
        used_ += std::snprintf(buf_ + used_, kSize - used_, spec, precision, v);
    }

    FILE* f_;
    std::size_t used_ = 0;
    char buf_[kSize];
};

}  // namespace ydetail
