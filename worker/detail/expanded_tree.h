// The occurrence tree expanded from a root definition, counted without
// recursion: a definition placed many times is counted once (memo), and a
// definition reached again while it is still open is a cycle.
#pragma once

#include <cstdint>
#include <string>

#include "ImportModel.h"

namespace formwright::detail {

struct TreeCount {
    std::uint64_t nodes = 0;
    std::uint64_t leaves = 0;
};

// Nodes (the root included) and leaves of the expanded tree; sums saturate
// at the largest 64-bit value. Fails with "ProductDefinition graph has a
// cycle", or with an internal error naming an id that is not in the table.
TreeCount countExpandedTree(const DefinitionTable& definitions, const std::string& rootId);

} // namespace formwright::detail
