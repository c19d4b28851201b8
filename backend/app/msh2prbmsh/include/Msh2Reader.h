// The readers of gmsh's MSH 2 and MSH 4.1 text output: the nodes and
// elements in file order. They check the syntax of each line only; the
// conversion judges the element types, tags and node references.
#pragma once

#include "Error.h"
#include "PrbmshFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh {

namespace detail {
class LineReader;
}

// The node ids of one element: the first four are kept in place (all that
// the conversion reads of points, lines, triangles and tetrahedra), the rest
// are only counted, so a million elements make no million allocations.
class ElementNodes {
public:
    static constexpr std::size_t kKept = 4;
    void push_back(std::int64_t id)
    {
        if (count_ < kKept)
            ids_[count_] = id;
        ++count_;
    }
    std::size_t size() const { return count_; }
    // k < min(size(), kKept).
    std::int64_t operator[](std::size_t k) const { return ids_[k]; }
    std::vector<std::int64_t> kept() const
    {
        return {ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(std::min(count_, kKept))};
    }

private:
    std::array<std::int64_t, kKept> ids_{};
    std::size_t count_ = 0;
};

struct element {
    std::int64_t ID = 0;
    std::int64_t Type = 0;
    std::int64_t PhysicalTag = 0;  // first tag, 0 without tags
    std::int64_t ElementaryID = 0; // second tag, 0 with fewer than two
    ElementNodes Nodes;
};

struct msh2Mesh {
    std::vector<node> Nodes; // ID: the gmsh node number
    // A deque grows without copying what it holds (no doubling peak).
    std::deque<element> Elements;
};

// Nodes required by gmsh element types 1 (line), 2 (triangle) and 4
// (tetrahedron); 0 for every other type.
int gmshNodeCount(std::int64_t type);

Result<msh2Mesh> parseMSH2(std::string_view text);
Result<msh2Mesh> parseMSH2(detail::LineReader& lines);
// gmsh MSH 4.1 text: elements take the first physical tag of their entity.
Result<msh2Mesh> parseMSH4(std::string_view text);
// Either reader by the $MeshFormat version (MSH 2 without one); binary files
// and versions other than 2.x and 4.1 are refused.
Result<msh2Mesh> parseMSH(std::string_view text);

} // namespace kor::msh2prbmsh
