// CAD references of mesh generation requests: entities named by assembly
// occurrence, definition and entity number, turned into the prepared
// geometry's tags through a topology links document.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kor::app {

// True for a non-empty list of CAD entity references.
bool hasCADEntities(const json::Value& entities);

// The ascending, distinct tags that the exact links give the references of
// one dimension (3: the bodies' domains; 0 to 2: their points, curves or
// faces); "CAD target %s %d:%d cannot be mapped exactly; reselect it" for a
// reference no exact link maps.
Result<std::vector<std::int64_t>> resolveCADMeshRefs(std::string_view links, std::int64_t dimension,
                                                     const json::Value& references);

} // namespace kor::app
