// RFC 3339: civil dates through <chrono>'s calendar types, so no time-zone
// database and no locale are involved.
#include "Rfc3339.h"

#include <cstdio>
#include <cstring>

namespace kor {

namespace {

// Converts between instants and RFC 3339 text. Formatting writes UTC with as few fraction digits
// as the value needs. Parsing moves one index through the text by way of the small readers here,
// each of which fails without reading past the end, and then applies the offset. The wide form
// keeps seconds and nanoseconds apart to cover years that a nanosecond count cannot hold;
// parse_rfc3339 narrows it after a range check.
bool read_digits(std::string_view s, size_t& i, int n, int& out)
{
    out = 0;
    for (int k = 0; k < n; ++k, ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool expect(std::string_view s, size_t& i, char c)
{
    // A lower-case t is accepted as the date separator; other separators must match exactly.
    if (i >= s.size() || (s[i] != c && !(c == 'T' && s[i] == 't')))
        return false;
    ++i;
    return true;
}

} // namespace

std::string format_rfc3339(SysTime t)
{
    using namespace std::chrono;
    // floor, unlike a plain cast, rounds towards the past, so an instant before 1970 still gets a
    // time of day that is not negative.
    const auto day = floor<days>(t);
    const year_month_day ymd(day);
    const hh_mm_ss<nanoseconds> hms(t - day);
    // Digits written by hand: the listings format several times per record.
    char buf[32];
    char* p = buf;
    const auto digits = [&p](long long v, int width) {
        // Filled from the right, which pads with leading zeros: 7 at width 2 gives 07.
        for (int k = width - 1; k >= 0; --k) {
            p[k] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += width;
    };
    const int year = static_cast<int>(ymd.year());
    if (year < 0 || year > 9999) {
        std::snprintf(buf, sizeof buf, "%04d", year);
        p = buf + std::strlen(buf);
    } else {
        digits(year, 4);
    }
    *p++ = '-';
    digits(static_cast<unsigned>(ymd.month()), 2);
    *p++ = '-';
    digits(static_cast<unsigned>(ymd.day()), 2);
    *p++ = 'T';
    digits(hms.hours().count(), 2);
    *p++ = ':';
    digits(hms.minutes().count(), 2);
    *p++ = ':';
    digits(hms.seconds().count(), 2);
    long long frac = hms.subseconds().count();
    // Trailing zeros are cut and the width shrinks with them: 5000000 ns becomes 5 at width 3,
    // written .005. A whole second gets no fraction at all.
    if (frac != 0) {
        int width = 9;
        while (frac % 10 == 0) {
            frac /= 10;
            --width;
        }
        *p++ = '.';
        digits(frac, width);
    }
    *p++ = 'Z';
    return std::string(buf, p);
}

Result<WideInstant> parse_rfc3339_wide(std::string_view s)
{
    using namespace std::chrono;
    // The error is made only on failure: a stored time is parsed on every read.
    const auto bad = [s] {
        const std::string text = "parse time \"" + std::string(s) + "\": not RFC 3339";
        return Result<WideInstant>{WideInstant(), Error::make(text)};
    };
    size_t i = 0;
    int y, mo, d, h, mi, sec;
    if (!read_digits(s, i, 4, y) || !expect(s, i, '-') || !read_digits(s, i, 2, mo) ||
        !expect(s, i, '-') || !read_digits(s, i, 2, d) || !expect(s, i, 'T') ||
        !read_digits(s, i, 2, h) || !expect(s, i, ':') || !read_digits(s, i, 2, mi) ||
        !expect(s, i, ':') || !read_digits(s, i, 2, sec))
        return bad();
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                             day(static_cast<unsigned>(d))};
    // ok() refuses dates such as 30 February before they are turned into a day count. A leap
    // second, written as 60, is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 59)
        return bad();
    long long nanos = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        int n = 0;
        // Digits after the ninth are read but dropped, not rounded. Shorter fractions are scaled
        // up below: .25 gives 25 and then 250000000.
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++n)
            if (n < 9)
                nanos = nanos * 10 + (s[i] - '0');
        if (n == 0)
            return bad();
        for (; n < 9; ++n)
            nanos *= 10;
    }
    int offset_min = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh, om;
        if (!read_digits(s, i, 2, oh) || !expect(s, i, ':') || !read_digits(s, i, 2, om) ||
            oh > 23 || om > 59)
            return bad();
        offset_min = sign * (oh * 60 + om);
    } else {
        return bad();
    }
    // Text left after the zone makes the whole input invalid.
    if (i != s.size())
        return bad();
    // The offset is subtracted to reach UTC: 01:30 at +02:00 is 23:30 of the day before. nanos is
    // not negative and counts forward from whole, also before 1970.
    const sys_seconds whole =
        sys_days(ymd) + hours(h) + minutes(mi) + seconds(sec) - minutes(offset_min);
    return {WideInstant{whole, nanos}, Error()};
}

Result<SysTime> parse_rfc3339(std::string_view s)
{
    using namespace std::chrono;
    const auto wide = parse_rfc3339_wide(s);
    if (wide.err)
        return {SysTime(), wide.err};
    // A nanosecond count reaches about 292 years either side of 1970.
    const auto lo = floor<seconds>(SysTime::min()) + seconds(1);
    // One second is held back at each end so that adding up to 999999999 ns cannot overflow. The
    // comparison is made in whole seconds, before anything is narrowed.
    const auto hi = floor<seconds>(SysTime::max()) - seconds(1);
    if (wide.value.seconds < lo || wide.value.seconds > hi)
        return {SysTime(), Error::make("parse time \"" + std::string(s) + "\": out of range")};
    return {SysTime(wide.value.seconds) + nanoseconds(wide.value.nanos), Error()};
}

} // namespace kor
