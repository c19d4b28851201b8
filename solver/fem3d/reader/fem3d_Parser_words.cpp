// The parser's line and word readers.
#include "fem3d_Parser.h"

#include "Fem3d_Mesh.h"
#include "yException3D.h"

#include "detail/mesh_text.h"
#include "reader/parser_words.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vd = voluna::detail;

namespace {

// Reads single numbers and words out of a C string from a given offset and reports where the
// reading stopped, so that a caller can step through a line. The public getters differ mainly in
// their error numbers and texts and in how they treat braces; next_integer and next_double do the
// work on a Words view cut by words_from. A missing number is printed and thrown, whereas get_char
// returns quietly.
[[noreturn]] void fail_printed(int type, int code, const char* line, const char* message)
{
    std::printf("%s\n", line);
    throw yException3D(type, code, "%s", message);
}

// The words of text from position on.
vd::Words words_from(const char* text, int position)
{
    const std::string_view all(text);
    // Clamps the offset to the text: a negative one reads from the start, and one past the end
    // gives an empty view, which the number readers report as missing input.
    return vd::Words(all.substr(std::min<std::size_t>(std::max(position, 0), all.size())));
}

int next_integer(const char* text, int position, int* next, int type, int code, const char* message)
{
    vd::Words words = words_from(text, position);
    std::string_view word;
    int value = 0;
    if (!words.next(word) || !vd::leading_integer(word, value))
        fail_printed(type, code, message, message);
    // words counts from the cut, so the start is added back: a start of 5 and a position of 3 give
    // 8.
    if (next)
        *next = std::max(position, 0) + static_cast<int>(words.position());
    return value;
}

// A number word; with_brace reads a leading "{" as the digit 0.
double next_double(const char* text, int position, int* next, bool with_brace, const char* message)
{
    vd::Words words = words_from(text, position);
    std::string_view word;
    double value = 0.0;
    bool ok = words.next(word);
    if (ok && with_brace && word.front() == '{') {
        // The brace's place is taken by a 0, so "{2.5}" becomes "02.5}" and strtod stops at the
        // closing brace with 2.5. A lone "{" reads as 0.
        char digits[64] = "0";
        // At most 62 characters follow the 0, which leaves the last of the 64 bytes as the
        // terminator.
        const std::size_t n = std::min<std::size_t>(word.size() - 1, sizeof digits - 2);
        std::memcpy(digits + 1, word.data() + 1, n);
        char* end = nullptr;
        value = std::strtod(digits, &end);
    } else if (ok) {
        ok = vd::leading_number(word, value);
    }
    if (!ok)
        fail_printed(vd::kNoDoubleType, vd::kNoDoubleCode, message, message);
    if (next)
        *next = std::max(position, 0) + static_cast<int>(words.position());
    return value;
}

} // namespace

void fem3d_Parser::get_string(FILE* file, char* line)
{
    Fem3d_Mesh::get_string(file, line);
}

int fem3d_Parser::get_integer(const char* text, int position)
{
    return next_integer(text, position, nullptr, vd::kNoIntegerType, vd::kNoIntegerCode,
                        "GetInteger error! No input read.");
}

int fem3d_Parser::get_integer(const char* text, int position, int* next)
{
    return next_integer(text, position, next, vd::kNoLineIntegerType, vd::kNoLineIntegerCode,
                        "get_integer error! No input read.");
}

long fem3d_Parser::get_linteger(const char* text, int position, int* next)
{
    return next_integer(text, position, next, vd::kNoLineIntegerType, vd::kNoLineIntegerCode,
                        "get_integer error! No input read.");
}

double fem3d_Parser::get_double(const char* text, int position)
{
    // This overload accepts a leading "{"; the one that reports the next offset passes the word to
    // leading_number as it is.
    return next_double(text, position, nullptr, true, "Get_double error! No input read.");
}

double fem3d_Parser::get_double(const char* text, int position, int* next)
{
    return next_double(text, position, next, false, "get_double error! No input read.");
}

void fem3d_Parser::get_char(const char* text, int position, char* out)
{
    get_char(text, position, nullptr, out);
}

void fem3d_Parser::get_char(const char* text, int position, int* next, char* out)
{
    vd::Words words = words_from(text, position);
    std::string_view word;
    // Without a word both out and next stay untouched, so a caller who needs a known value must
    // set it beforehand.
    if (!words.next(word))
        return;
    // Both "{ steel }" and "{steel}" give "steel": a brace standing alone is passed over, an
    // attached one is cut off below.
    if (word == "{" && !words.next(word))
        return;
    if (!word.empty() && word.front() == '{')
        word.remove_prefix(1);
    // Tested again because cutting the opening brace may have emptied the word.
    if (!word.empty() && word.back() == '}')
        word.remove_suffix(1);
    std::memcpy(out, word.data(), word.size()); // a word of a line fits the line buffer
    out[word.size()] = '\0';
    if (next)
        *next = std::max(position, 0) + static_cast<int>(words.position());
}

void fem3d_Parser::string_initial(char* buffer, int length)
{
    // A negative length would turn into a huge size_t in memset.
    if (length > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(length));
}
