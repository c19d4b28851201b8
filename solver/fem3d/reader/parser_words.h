// The parser's word and line steps shared by its mesh readers: counts of
// section headers and the numbers of node and element lines, each failure
// thrown with the reader's own type, code and text.
#pragma once

#include "detail/mesh_text.h"

#include <string_view>

class Fem3d_Mesh;

namespace voluna::detail {

// The (type, code) pairs of the words the readers miss: the integer after a
// section keyword, the integer of a data line, the number of a node line,
// and an element word of no known kind.
inline constexpr int kNoIntegerType = 3;
inline constexpr int kNoIntegerCode = 1050014;
inline constexpr int kNoLineIntegerType = 1;
inline constexpr int kNoLineIntegerCode = 1;
inline constexpr int kNoDoubleType = 3;
inline constexpr int kNoDoubleCode = 1050018;
inline constexpr int kUnknownElementType = 7;
inline constexpr int kUnknownElementCode = 1050013;

// The integer word after a section keyword ("{12}" reads as 12); none
// throws (3, 1050014, "GetInteger error! No input read.").
int header_count(Words& words);
// The next integer word of a data line; none throws (1, 1, "get_integer
// error! No input read.").
int line_integer(Words& words);
// The next number of a node line; none throws (3, 1050018, "get_double
// error! No input read.").
double line_double(Words& words);
// Starts (first) or grows the mesh's bounding box with the point (x, y, z).
void grow_bounding_box(Fem3d_Mesh* mesh, double x, double y, double z, bool first);
// The element kind (0, 1, 2) of an element word; another word throws
// (7, 1050013, "Error: Unknown element type").
int element_kind(std::string_view word);

} // namespace voluna::detail
