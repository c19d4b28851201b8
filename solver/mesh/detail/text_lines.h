// Line and word scanning of the mesh text readers: whole lines of any
// length (the caller checks its limit), blank-separated words, and checked
// integer and real conversions.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace gridova_detail {

// Reads the next line without its line feed; false at end of file. A last
// line without a line feed is returned whole.
bool read_line(FILE* file, std::string& line);

// Blank-separated words of one line.
class Words {
public:
    explicit Words(std::string_view text) : rest_(text) {}
    // The next word, empty when none is left.
    std::string_view next();
    bool next_int(long long& out);
    bool next_double(double& out);

private:
    std::string_view rest_;
};

// A decimal integer of the whole word.
bool parse_int(std::string_view word, long long& out);

} // namespace gridova_detail
