// Fast text output for the large result files of the solver libraries:
// printf-identical "%f", "%e", "%15.8e" and "%d" forms into a local buffer
// handed to the FILE in large pieces. A number whose rounding one double
// operation decides is formatted from integers; any other (near a tie,
// zero in exponent form, outside the exact powers of ten, not finite) by
// std::to_chars.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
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
        if (form == std::chars_format::fixed ? fast_fixed(v, precision)
                                             : fast_scientific(v, precision))
            return;
        const auto r = std::to_chars(buf_ + used_, buf_ + kSize, v, form, precision);
        if (r.ec == std::errc()) {
            used_ = r.ptr - buf_;
            return;
        }
        const char* spec = form == std::chars_format::fixed ? "%.*f" : "%.*e";
        used_ += std::snprintf(buf_ + used_, kSize - used_, spec, precision, v);
    }

    // 10^k for 0 <= k <= 22, each exact in a double.
    static double power_of_ten(int k)
    {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        return kPowers[k];
    }
    // |v| 10^k (k in -22..22): its integer part in *whole and, when the one
    // rounded operation that scales it (relative error at most 2^-53) cannot
    // have moved it across a half, rounded to the nearest in *digits; false
    // otherwise.
    static bool scaled_digits(double magnitude, int k, std::uint64_t* whole, std::uint64_t* digits)
    {
        if (k < -22 || k > 22)
            return false;
        const double scaled = k >= 0 ? magnitude * power_of_ten(k) : magnitude / power_of_ten(-k);
        if (!(scaled < 0x1p52))
            return false;
        *whole = static_cast<std::uint64_t>(scaled);
        const double fraction = scaled - static_cast<double>(*whole);
        if (std::fabs(fraction - 0.5) <= scaled * 0x1p-50 + 0x1p-60)
            return false;
        *digits = *whole + (fraction > 0.5 ? 1 : 0);
        return true;
    }
    // digits as exactly `width` decimal characters at p (leading zeros).
    static void put_digits(char* p, std::uint64_t digits, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            p[i] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        }
    }
    bool fast_fixed(double v, int precision)
    {
        const double magnitude = std::fabs(v);
        if (!(magnitude < 1e9) || precision < 1 || precision > 9)
            return false;
        std::uint64_t whole = 0, digits = 0;
        if (!scaled_digits(magnitude, precision, &whole, &digits))
            return false;
        const auto unit = static_cast<std::uint64_t>(power_of_ten(precision));
        char* p = buf_ + used_;
        if (std::signbit(v))
            *p++ = '-';
        p = std::to_chars(p, p + 24, digits / unit).ptr;
        *p++ = '.';
        put_digits(p, digits % unit, precision);
        used_ = p + precision - buf_;
        return true;
    }
    bool fast_scientific(double v, int precision)
    {
        const double magnitude = std::fabs(v);
        if (!(magnitude > 0.0) || !std::isfinite(magnitude) || precision < 1 || precision > 15)
            return false;
        // The decade holds |v| when its leading digits, 10^precision up to
        // 10^(precision + 1), take their integer part. From the binary
        // exponent, 2^(b - 1) <= |v| < 2^b, floor((b - 1) log10 2) is the
        // decade or the one below it.
        int binary = 0;
        std::frexp(magnitude, &binary);
        int exponent = ((binary - 1) * 78913) >> 18;
        const auto low = static_cast<std::uint64_t>(power_of_ten(precision));
        const std::uint64_t high = 10 * low;
        std::uint64_t whole = 0, digits = 0;
        if (!scaled_digits(magnitude, precision - exponent, &whole, &digits))
            return false;
        if (whole < low || whole >= high) {
            exponent += whole < low ? -1 : 1;
            if (!scaled_digits(magnitude, precision - exponent, &whole, &digits) || whole < low ||
                whole >= high)
                return false;
        }
        if (digits == high) { // rounded up into the next decade
            digits = low;
            ++exponent;
        }
        char* p = buf_ + used_;
        if (std::signbit(v))
            *p++ = '-';
        *p++ = static_cast<char>('0' + digits / low);
        *p++ = '.';
        put_digits(p, digits % low, precision);
        p += precision;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int e = exponent < 0 ? -exponent : exponent;
        if (e < 10)
            *p++ = '0';
        p = std::to_chars(p, p + 4, e).ptr;
        used_ = p - buf_;
        return true;
    }

    FILE* f_;
    std::size_t used_ = 0;
    char buf_[kSize];
};

} // namespace ydetail
