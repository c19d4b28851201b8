// The analysis capabilities offered for a result set: which derived values
// the front end may ask for, from which sources and over which supports,
// from a fixed table of eight filtered by the result set manifest.
#pragma once

#include "JsonValue.h"

#include <string>
#include <vector>

namespace kor::derivation {

// The capabilities offered for the manifest (its JSON), in table order, as
// the list the result set resource carries ([] when none).
json::Value AnalysisCapabilities(const json::Value& manifest);
// The geometry supports of the manifest: "surface" (2-D) or "volume" (3-D)
// first, then "line"/"surface" brought by its boundary and edge supports.
std::vector<std::string> availableGeometrySupports(const json::Value& manifest);

} // namespace kor::derivation
