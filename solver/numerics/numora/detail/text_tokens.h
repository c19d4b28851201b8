// Token splitting and number conversion shared by the text-table reader and
// the token helpers. Tokens are separated by runs of blanks and tabs; a
// carriage return also separates, so files with CRLF line ends read alike.
#pragma once

#include <string>
#include <string_view>

namespace numora_detail {

inline bool is_token_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// Calls emit(token) for each token of `line`, in order.
template <class Emit> void for_each_token(std::string_view line, Emit emit)
{
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_token_separator(line[pos]))
            ++pos;
        const std::size_t begin = pos;
        while (pos < line.size() && !is_token_separator(line[pos]))
            ++pos;
        if (pos > begin)
            emit(line.substr(begin, pos - begin));
    }
}

// The token read as far as it forms a number; 0 when it does not begin
// with one. Integers out of range are clamped to the int range.
int token_to_int(const std::string& token);
double token_to_double(const std::string& token);

} // namespace numora_detail
