// Word scanning shared by the solver libraries' text readers (.prbmsh, UNV,
// keyword files): blanks, the next word of a line and the readers' integer
// form, in which a leading "{" reads as the digit 0.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ydetail {

inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

// The word of line that starts at or after pos (false when none); pos moves
// behind it.
inline bool next_word(std::string_view line, std::size_t& pos, std::string_view& word)
{
    const char* const data = line.data();
    const std::size_t n = line.size();
    std::size_t i = pos;
    while (i < n && is_blank(data[i]))
        ++i;
    const std::size_t start = i;
    while (i < n && !is_blank(data[i]))
        ++i;
    pos = i;
    word = std::string_view(data + start, i - start);
    return i > start;
}

// The leading integer of a word ("{" at its front reads as 0), or false
// when it has none or it does not fit an int.
inline bool leading_integer(std::string_view word, int& value)
{
    const char* p = word.data();
    const char* const end = p + word.size();
    bool digits = false;
    if (p < end && *p == '{') {
        // "{12" reads as "012".
        ++p;
        digits = true;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-') && !digits) {
        negative = *p == '-';
        ++p;
    }
    long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        v = 10 * v + (*p - '0');
        if (v > 2147483648LL)
            return false;
        digits = true;
    }
    if (!digits || (!negative && v > 2147483647LL))
        return false;
    value = static_cast<int>(negative ? -v : v);
    return true;
}

// One whole line of an open file (any length) without its "\n"; false at
// the end of the file.
inline bool read_whole_line(FILE* file, std::string& line)
{
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    return any;
}

} // namespace ydetail
