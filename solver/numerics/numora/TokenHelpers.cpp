// Token readers over a zero-terminated text buffer, and the line reader of
// hand-written input files, where lines beginning with ";" are comments.
#include "TokenHelpers.h"

#include "detail/text_tokens.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kIntegerNoInput = "get_integer error! No input read.\n";
constexpr const char* kDoubleNoInput = "get_double error! No input read.\n";
constexpr int kLineBuffer = 256; // chars of get_string's destination, terminator included

// Finds the next token of text at or after pos: skips blanks and tabs and
// returns the token; `consumed` counts the skipped separators and the token,
// and stays 0 when no token is left (or pos lies outside the text).
std::string next_token(const char* text, int pos, int& consumed)
{
    consumed = 0;
    if (text == nullptr || pos < 0 || static_cast<std::size_t>(pos) > std::strlen(text))
        return std::string();
    const char* const start = text + pos;
    const char* p = start;
    while (*p != '\0' && (numora_detail::is_token_separator(*p) || *p == '\n'))
        ++p;
    const char* const begin = p;
    while (*p != '\0' && !numora_detail::is_token_separator(*p) && *p != '\n')
        ++p;
    if (p == begin)
        return std::string();
    consumed = static_cast<int>(p - start);
    return std::string(begin, p);
}

void set_out_position(int* out_pos, int pos, int consumed)
{
    if (out_pos != nullptr)
        *out_pos = pos + consumed;
}

} // namespace

int get_integer(char* text, int pos, int* out_pos)
{
    int consumed = 0;
    std::string token = next_token(text, pos, consumed);
    if (consumed == 0)
        std::fputs(kIntegerNoInput, stdout);
    set_out_position(out_pos, pos, consumed);
    if (!token.empty() && token[0] == '{')
        token[0] = '0';
    return token.empty() ? 0 : numora_detail::token_to_int(token);
}

double get_double(char* text, int pos, int* out_pos)
{
    int consumed = 0;
    const std::string token = next_token(text, pos, consumed);
    if (consumed == 0)
        std::fputs(kDoubleNoInput, stdout);
    set_out_position(out_pos, pos, consumed);
    return token.empty() ? 0.0 : numora_detail::token_to_double(token);
}

void get_string(FILE* file, char* dst)
{
    if (dst == nullptr)
        return;
    while (true) {
        string_initial(dst, kLineBuffer);
        if (file == nullptr || std::fgets(dst, kLineBuffer, file) == nullptr) {
            string_initial(dst, kLineBuffer);
            return;
        }
        if (dst[0] != ';')
            break;
    }
    dst[std::strcspn(dst, "\r\n")] = '\0';
    dst[kLineBuffer - 1] = '\0';
}

void string_initial(char* buffer, int length)
{
    if (buffer != nullptr && length > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(length));
}
