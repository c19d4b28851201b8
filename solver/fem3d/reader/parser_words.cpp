// Word steps of the parser's mesh readers.
#include "reader/parser_words.h"

#include "yException3D.h"

#include <cstdio>

namespace voluna::detail {

namespace {

[[noreturn]] void fail_printed(int type, int code, const char* text)
{
    std::printf("%s\n", text);
    throw yException3D(type, code, "%s", text);
}

}  // namespace

int header_count(Words& words)
{
    std::string_view word;
    int value = 0;
    if (!words.next(word) || !leading_integer(word, value))
        fail_printed(3, 1050014, "GetInteger error! No input read.");
    return value;
}

int line_integer(Words& words)
{
    std::string_view word;
    int value = 0;
    if (!words.next(word) || !leading_integer(word, value))
        fail_printed(1, 1, "get_integer error! No input read.");
    return value;
}

double line_double(Words& words)
{
    std::string_view word;
    double value = 0.0;
    if (!words.next(word) || !leading_number(word, value))
        fail_printed(3, 1050018, "get_double error! No input read.");
    return value;
}

int element_kind(std::string_view word)
{
    if (word == "4" || word == "TETLIN")
        return 0;
    if (word == "6" || word == "PSMLIN")
        return 1;
    if (word == "8" || word == "HEXLIN")
        return 2;
    fail_printed(7, 1050013, "Error: Unknown element type");
}

}  // namespace voluna::detail
