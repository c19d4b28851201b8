// Two analyses of a stored solver mesh for its binding: the parents of every
// region below the domains ("bc:5" -> "domain:1", ...), and the terminal
// sides of a 3-D mesh (a boundary lying wholly on one domain's surface, with
// the centre and outward unit normal of its largest face). References are
// looked up in the mesh's face and edge maps, not in one cell's slots.
#pragma once

#include "Error.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kor::msh2prbmsh {

using RegionParents = std::map<std::string, std::vector<std::string>>;

struct TerminalSide {
    std::int64_t BoundaryID = 0;
    std::int64_t DomainID = 0;
    std::array<double, 3> Center{};
    std::array<double, 3> OutwardNormal{};
};

// dimension 2 reads a triangle mesh, anything else a tetrahedral one.
Result<RegionParents> ReadRegionParents(std::string_view text, std::int64_t dimension,
                                        const std::vector<std::int64_t>& pointNodes);
Result<std::vector<TerminalSide>> ReadTerminalSides(std::string_view text);

} // namespace kor::msh2prbmsh
