// The reader of gmsh's MSH 2 text output: the nodes and elements in file
// order. It checks the syntax of each line only; the conversion judges the
// element types, tags and node references.
#pragma once

#include "Error.h"
#include "PrbmshFormat.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh {

namespace detail {
class LineReader;
}

struct element {
    std::int64_t ID = 0;
    std::int64_t Type = 0;
    std::int64_t PhysicalTag = 0;   // first tag, 0 without tags
    std::int64_t ElementaryID = 0;  // second tag, 0 with fewer than two
    std::vector<std::int64_t> Nodes;
};

struct msh2Mesh {
    std::vector<node> Nodes;  // ID: the gmsh node number
    std::vector<element> Elements;
};

// Nodes required by gmsh element types 1 (line), 2 (triangle) and 4
// (tetrahedron); 0 for every other type.
int gmshNodeCount(std::int64_t type);

Result<msh2Mesh> parseMSH2(std::string_view text);
Result<msh2Mesh> parseMSH2(detail::LineReader& lines);

}  // namespace kor::msh2prbmsh
