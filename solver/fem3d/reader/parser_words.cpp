// Word steps of the parser's mesh readers.
#include "reader/parser_words.h"

#include "Fem3d_Mesh.h"
#include "yException3D.h"

#include <algorithm>
#include <cstdio>

namespace voluna::detail {

namespace {

// Takes numbers off a line's Words one at a time, so the order of calls is the order of the
// fields. integer_word serves both header_count and line_integer, which differ in the error they
// raise; a failure is printed before it is thrown.
[[noreturn]] void fail_printed(int type, int code, const char* text)
{
    std::printf("%s\n", text);
    throw yException3D(type, code, "%s", text);
}

// The next integer word; none throws the given error.
int integer_word(Words& words, int type, int code, const char* text)
{
    std::string_view word;
    int value = 0;
    // Covers both a line that has run out of words and a word that does not begin with an integer.
    if (!words.next(word) || !leading_integer(word, value))
        fail_printed(type, code, text);
    return value;
}

} // namespace

int header_count(Words& words)
{
    return integer_word(words, kNoIntegerType, kNoIntegerCode, "GetInteger error! No input read.");
}

int line_integer(Words& words)
{
    return integer_word(words, kNoLineIntegerType, kNoLineIntegerCode,
                        "get_integer error! No input read.");
}

double line_double(Words& words)
{
    std::string_view word;
    double value = 0.0;
    if (!words.next(word) || !leading_number(word, value))
        fail_printed(kNoDoubleType, kNoDoubleCode, "get_double error! No input read.");
    return value;
}

void grow_bounding_box(Fem3d_Mesh* mesh, double x, double y, double z, bool first)
{
    // The first point sets both ends of each axis, so no limits of an earlier mesh enter the box:
    // after x = 2 and then x = 5 it spans 2 to 5.
    if (first) {
        mesh->set_xmin(x), mesh->set_xmax(x), mesh->set_ymin(y), mesh->set_ymax(y),
            mesh->set_zmin(z), mesh->set_zmax(z);
        return;
    }
    mesh->set_xmin(std::min(mesh->xmin(), x)), mesh->set_xmax(std::max(mesh->xmax(), x));
    mesh->set_ymin(std::min(mesh->ymin(), y)), mesh->set_ymax(std::max(mesh->ymax(), y));
    mesh->set_zmin(std::min(mesh->zmin(), z)), mesh->set_zmax(std::max(mesh->zmax(), z));
}

int element_kind(std::string_view word)
{
    // The digits are compared as text, so "04" is not taken for 4.
    if (word == "4" || word == "TETLIN")
        return 0;
    if (word == "6" || word == "PSMLIN")
        return 1;
    if (word == "8" || word == "HEXLIN")
        return 2;
    // Does not return, so no value is needed after it.
    fail_printed(kUnknownElementType, kUnknownElementCode, "Error: Unknown element type");
}

} // namespace voluna::detail
