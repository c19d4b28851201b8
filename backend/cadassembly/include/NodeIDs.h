// The node ids of the assembly projection, shared with the CAD inspector
// that names body instances in its links: occurrence and definition ids are
// percent-encoded as URL path segments and joined by "/".
#pragma once

#include "Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::cadassembly {

inline constexpr const char* kDocumentNodeID = "document:@root";

// Letters, digits and - _ . ~ $ & + : = @ stay; every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string encodeSegment(std::string_view segment);
// "occurrence:" + path + "/definition:" + definition.
std::string occurrenceNodeID(const std::vector<std::string>& path, std::string_view definitionID);
// "body-instance:" + path (or "@root") + "/definition:" + definition + "/body:" + id.
std::string bodyInstanceID(const std::vector<std::string>& path, std::string_view definitionID,
                           std::uint64_t bodyID);
// The body instance id + "/face:" + face id.
std::string faceNodeID(const std::string& bodyInstance, std::uint64_t faceID);

// One body of an assembly manifest as placed by one occurrence path.
struct BodyInstance {
    std::string ID; // bodyInstanceID of the path, definition and body
    std::vector<std::string> OccurrencePath;
    std::string DefinitionID;
    std::uint64_t BodyID = 0;
    std::string Kind; // "solid", "sheet" or "unknown"
};

// Every body instance of an assembly manifest, in the projection's order:
// a definition's bodies, then its occurrences depth first. A manifest that
// does not decode or names a missing definition fails with that error.
Result<std::vector<BodyInstance>> listBodyInstances(std::string_view manifest);

} // namespace kor::cadassembly
