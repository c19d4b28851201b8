// The mesh's own text readers: the line and word readers of the mesh text
// form and the element connectivity taken back from the mesh file
// (.prbmsh or UNV) for result registration and energy integration. Lines
// are read whole; every row written is checked against the row table.
#include "Fem3d_Mesh.h"

#include "Fem3d_Sys.h"
#include "fem3d_ElementList.h"
#include "fem3d_PointList.h"
#include "yException3D.h"

#include "detail/mesh_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using voluna::detail::read_whole_line;

using voluna::detail::Words;

// Every buffer handed to get_string must have this size, because it clears the whole length.
constexpr std::size_t kLineBuffer = 256;
constexpr const char* kNoInteger = "get_integer error! No input read.";
constexpr int kNoIntegerType = 3;
constexpr int kNoIntegerCode = 1050014;
constexpr const char* kNoDouble = "get_double error! No input read.";
constexpr const char* kUnknownElement = "Error: Unknown element type";
constexpr int kUnknownElementType = 7;
constexpr int kUnknownElementCode = 1050013;
constexpr const char* kPointOutOfRange = "Build_tetra_list error! Point out of range.";
constexpr int kOpenFailType = 1;
constexpr int kOpenFailCode = 1050023;
constexpr int kUnvPointType = 3;
constexpr int kUnvPointCode = 1010002;
constexpr int kUnvTetrahedron = 111;

struct FileCloser {
    // Closes the file on every way out, exceptions included. unique_ptr does not call it for a
    // null pointer, so a failed fopen is no special case.
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The text is passed as an argument of "%s" and not as the format, so a percent sign in it stays
// plain text. It never returns, which lets the callers use the parsed value right after the check.
[[noreturn]] void fail_printed(int type, int code, const char* text)
{
    std::printf("%s\n", text);
    throw yException3D(type, code, "%s", text);
}

// Vertex count of an element word, 0 when the word is none.
int element_vertices(std::string_view word)
{
    if (word == "4" || word == "TETLIN")
        return 4;
    if (word == "6" || word == "PSMLIN")
        return 6;
    if (word == "8" || word == "HEXLIN")
        return 8;
    return 0;
}

File open_mesh_file(const char* path)
{
    File file(std::fopen(path, "r"));
    if (!file)
        voluna::detail::mesh_fail(kOpenFailType, kOpenFailCode, "Unable to open the mesh file %s",
                                  path);
    return file;
}

bool is_delimiter(const std::string& line)
{
    return line.find("    -1") != std::string::npos;
}

} // namespace

// Gives the next line that does not start with ';', without a trailing carriage return. At the end
// of the file the buffer stays all zero, which looks the same as a blank line; a caller that must
// tell them apart also asks feof.
void Fem3d_Mesh::get_string(FILE* file, char* line)
{
    // The zeros also end the string, as the memcpy below brings no terminator.
    std::memset(line, 0, kLineBuffer);
    std::string text;
    while (read_whole_line(file, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (!text.empty() && text.front() == ';')
            continue;
        // A line over the limit is refused instead of cut, since a cut row could still parse with
        // wrong numbers.
        if (text.size() > voluna::detail::kMaxLineChars)
            voluna::detail::mesh_fail(voluna::detail::kTextErrorType,
                                      voluna::detail::kLineTooLongCode,
                                      "line \"%.40s...\" longer than %zu characters", text.c_str(),
                                      voluna::detail::kMaxLineChars);
        std::memcpy(line, text.data(), text.size());
        return;
    }
}

// Reads the first word at or after position and sets next to the place behind it, so that calls
// can be chained along a line. A position past the end is brought back to the line's length, finds
// no word and throws like any other missing number.
int Fem3d_Mesh::get_integer(const char* line, int position, int* next)
{
    Words words(std::string_view(line).substr(std::min<std::size_t>(position, std::strlen(line))));
    std::string_view word;
    int value = 0;
    if (!words.next(word) || !voluna::detail::leading_integer(word, value))
        fail_printed(kNoIntegerType, kNoIntegerCode, kNoInteger);
    *next = position + static_cast<int>(words.position());
    return value;
}

// Works as get_integer does, with its own message and error numbers.
double Fem3d_Mesh::get_double(const char* line, int position, int* next)
{
    Words words(std::string_view(line).substr(std::min<std::size_t>(position, std::strlen(line))));
    std::string_view word;
    double value = 0.0;
    if (!words.next(word) || !voluna::detail::leading_number(word, value))
        fail_printed(1, 1, kNoDouble);
    *next = position + static_cast<int>(words.position());
    return value;
}

// Takes the table to have exactly as many rows as the section has elements.
void Fem3d_Mesh::read_elements(FILE* file, int count, int** vertices)
{
    read_element_rows(file, count, count, vertices);
}

// Fills vertices[row] with the first four point ids of each element line. The row is the id
// written in the line and not the loop counter, so the lines may come in any order. The caller
// provides n_rows rows of at least four ints.
void Fem3d_Mesh::read_element_rows(FILE* file, int count, int n_rows, int** vertices)
{
    // Without a point list the count is 0, and every vertex id is refused.
    const int n_points = points ? points->count : 0;
    char line[kLineBuffer];
    for (int i = 0; i < count; ++i) {
        // If the section ends early the line comes back empty, and the missing row number below
        // throws.
        get_string(file, line);
        Words words(line);
        words.skip_first_char();
        words.skip_lone_brace();
        std::string_view word;
        int row = 0;
        if (!words.next(word) || !voluna::detail::leading_integer(word, row))
            fail_printed(kNoIntegerType, kNoIntegerCode, kNoInteger);
        // The id comes from the file and is used as an index, so it is checked before anything is
        // written.
        if (row < 0 || row >= n_rows)
            voluna::detail::mesh_fail(
                voluna::detail::kTextErrorType, voluna::detail::kMeshStructureCode,
                "element %d outside the %d rows of the element table", row, n_rows);
        words.next(word);
        const int n = element_vertices(word);
        if (n == 0)
            fail_printed(kUnknownElementType, kUnknownElementCode, kUnknownElement);
        // The domain is read only to step over it; a line without one is refused.
        int domain = 0;
        if (!words.next(word) || !voluna::detail::leading_integer(word, domain))
            fail_printed(kNoIntegerType, kNoIntegerCode, kNoInteger);
        // All n ids are read and checked although four are stored. A line of type "8" puts its
        // first four ids in the row, while the other four must still name existing points.
        for (int k = 0; k < n; ++k) {
            int v = 0;
            if (!words.next(word) || !voluna::detail::leading_integer(word, v))
                fail_printed(kNoIntegerType, kNoIntegerCode, kNoInteger);
            if (v < 0 || v >= n_points)
                fail_printed(1, 1, kPointOutOfRange);
            // A row holds the first four ids; prisms and hexahedra list more.
            if (k < 4)
                vertices[row][k] = v;
        }
    }
}

// Looks for the first section whose heading starts with "Element", reads it and returns. Without a
// system, or when the file has no such section, vertices is left as it was.
void Fem3d_Mesh::read_original_mesh(int** vertices)
{
    if (sys == nullptr)
        return;
    File file = open_mesh_file(sys->mesh_file);
    char line[kLineBuffer];
    for (;;) {
        get_string(file.get(), line);
        // Both tests are needed. A blank line in the middle of the file is empty without feof, and
        // a last line without a newline sets feof but still has text to look at.
        if (line[0] == '\0' && std::feof(file.get()))
            return;
        Words words(line);
        std::string_view word;
        if (!words.next(word) || word.substr(0, 7) != "Element")
            continue;
        int next = 0;
        const int count = get_integer(line, static_cast<int>(words.position()), &next);
        std::printf(" n_elements =%d\n", count);
        // The element list, when there is one, sets the number of rows, so a file with a higher id
        // is refused instead of written past the table.
        const int n_rows = elements && elements->count > 0 ? elements->count : count;
        read_element_rows(file.get(), count, n_rows, vertices);
        return;
    }
}

// Turns node labels into positions in two passes. The first collects the labels in file order, the
// second writes each tetrahedron's nodes as such positions. A path without ".unv" returns at once
// and leaves vertices untouched.
void Fem3d_Mesh::read_original_mesh_unv(int** vertices)
{
    if (sys == nullptr || std::strstr(sys->mesh_file, ".unv") == nullptr)
        return;
    File file = open_mesh_file(sys->mesh_file);
    std::string line;
    // First pass: the node labels, for the size of the label table.
    std::vector<int> labels;
    bool in_nodes = false;
    while (read_whole_line(file.get(), line)) {
        if (!in_nodes) {
            // The section number starts the nodes; the line itself is not a node, so reading goes
            // on with the next one.
            in_nodes = line.find("  2411") != std::string::npos && !is_delimiter(line);
            continue;
        }
        if (is_delimiter(line))
            break;
        int label = 0, a = 0, b = 0, c = 0;
        if (std::sscanf(line.c_str(), "%d %d %d %d", &label, &a, &b, &c) != 4)
            throw yException3D(kUnvPointType, kUnvPointCode, "unv format error: point");
        // Labels index the position table below, so a negative one cannot be taken.
        if (label < 0)
            throw yException3D(kUnvPointType, kUnvPointCode,
                               "unv format error: node label %d below 0", label);
        labels.push_back(label);
        read_whole_line(file.get(), line); // the coordinate record
    }
    int largest = -1;
    for (int label : labels)
        largest = std::max(largest, label);
    // Labels 10, 20 and 30 give a table of 31 entries with position[20] = 1 and -1 wherever no
    // node has that label. Without nodes largest is -1 and the table is empty. If a label occurs
    // twice, the later node counts.
    std::vector<int> position(static_cast<std::size_t>(largest + 1), -1);
    for (std::size_t k = 0; k < labels.size(); ++k)
        position[labels[k]] = static_cast<int>(k);
    // Second pass: the 4-node tetrahedra, rows in file order.
    std::rewind(file.get());
    // -1 stands for no known row count, and then the row check below is skipped.
    const int n_rows = elements && elements->count > 0 ? elements->count : -1;
    int row = 0;
    bool in_elements = false;
    while (read_whole_line(file.get(), line)) {
        if (!in_elements) {
            in_elements = line.find("  2412") != std::string::npos && !is_delimiter(line);
            continue;
        }
        int label, type, physical, material, colour, n_nodes;
        // The closing delimiter has fewer than six numbers, so it ends the loop here.
        if (std::sscanf(line.c_str(), "%d %d %d %d %d %d", &label, &type, &physical, &material,
                        &colour, &n_nodes) != 6)
            break;
        // These types carry one record more than the others. Left unread, it would be taken for
        // the node record, and every later element would be out of step.
        if (type == 11 || (type >= 21 && type <= 24) || type == 31 || type == 32)
            read_whole_line(file.get(), line); // beam orientation record
        // The node record is read before the type is tested, so that a skipped element does not
        // leave it behind as the next header.
        read_whole_line(file.get(), line);
        if (type != kUnvTetrahedron || n_nodes != 4)
            continue;
        int node[4];
        if (std::sscanf(line.c_str(), "%d %d %d %d", &node[0], &node[1], &node[2], &node[3]) != 4)
            throw yException3D(kUnvPointType, kUnvPointCode, "unv format error: element %d nodes",
                               label);
        // Checked before the write, because the table has no row for a further tetrahedron.
        if (n_rows >= 0 && row >= n_rows)
            throw yException3D(kUnvPointType, kUnvPointCode,
                               "unv format error: more than %d tetrahedra", n_rows);
        for (int k = 0; k < 4; ++k) {
            // The range tests come first, as they keep the lookup in position within its bounds.
            if (node[k] < 0 || node[k] > largest || position[node[k]] < 0)
                throw yException3D(
                    kUnvPointType, kUnvPointCode,
                    "unv format error: element %d names node %d, which is not in the file", label,
                    node[k]);
            vertices[row][k] = position[node[k]];
        }
        // Only tetrahedra move the row on. After three triangles with labels 1 to 3, a tetrahedron
        // with label 4 fills row 0.
        ++row;
    }
}
