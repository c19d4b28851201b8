// The solver mesh text format ".prbmsh": its records, the writers of
// tetrahedral (3-D) and triangular (2-D) meshes and their parsers. The
// parsers accept only what every solver reads the same way: node numbers
// 0, 1, 2, ... and element numbers consecutive in file order, no empty line
// inside a block, a count written as one field, lines shorter than 256
// bytes, and triangle lines with their three edge references.
#pragma once

#include "Error.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh {

namespace detail {
class LineReader;
}

struct node {
    std::int64_t ID = 0; // in parsed meshes: the node's 0-based position
    double X = 0, Y = 0, Z = 0;
};

struct tetElem {
    std::int64_t Domain = 0;
    std::array<std::int64_t, 4> Nodes{};
    std::array<std::int64_t, 4> FacetRefs{}; // faces 123, 124, 134, 234
    std::array<std::int64_t, 6> EdgeRefs{};  // edges 12, 13, 23, 14, 24, 34
};

struct triElem {
    std::int64_t Domain = 0;
    std::array<std::int64_t, 3> Nodes{};
    std::array<std::int64_t, 3> EdgeRefs{}; // edges 12, 13, 23
};

template <class Cell> struct PrbmshMesh {
    std::vector<node> Nodes;
    std::vector<Cell> Cells;
};

// Version 2 texts with one kind of cell; they cannot fail.
std::string writePrbmsh(const std::vector<node>& nodes, const std::vector<tetElem>& cells);
std::string writePrbmsh2D(const std::vector<node>& nodes, const std::vector<triElem>& cells);

// Parse a whole text; the first fault ends the parse ("line %d: ..." for a
// fault of one line). Node ids of the result are node indexes and cells
// refer to nodes by index.
Result<PrbmshMesh<tetElem>> parsePrbmsh(std::string_view text);
Result<PrbmshMesh<triElem>> parsePrbmsh2D(std::string_view text);
// The same over any line source (a spooled upload read from its file).
Result<PrbmshMesh<tetElem>> parsePrbmsh(detail::LineReader& lines);
Result<PrbmshMesh<triElem>> parsePrbmsh2D(detail::LineReader& lines);

// The line parsers, on the fields of one line.
Result<std::int64_t> parseBraceCount(const std::vector<std::string_view>& fields,
                                     std::string_view keyword);
Error parseNodeLine(const std::vector<std::string_view>& fields, node& out);
Error parseTetLine(const std::vector<std::string_view>& fields, std::int64_t version, tetElem& out);
Error parseTriLine(const std::vector<std::string_view>& fields, std::int64_t version, triElem& out);

} // namespace kor::msh2prbmsh
