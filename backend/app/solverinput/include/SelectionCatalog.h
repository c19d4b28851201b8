// The selection catalog ("selections.json"): named groups of geometry
// entities, each listing entities of one level by their source tags in one
// geometry generation. Nothing of the content is validated; keys the record
// does not have are dropped on reading. Copies are deep (the records hold
// values only).
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::solverinput {

struct SelectionMember {
    std::int64_t SourceTag = 0;
};

struct NamedSelection {
    std::int64_t UnresolvedMembers = 0; // "unresolved_members", left out when 0
    std::string ID;
    std::string Name;
    std::string EntityLevel;
    std::vector<SelectionMember> Members; // written as null when empty
};

struct SelectionCatalog {
    std::int64_t SchemaVersion = 0;
    std::string GeometryGenerationID;
    std::int64_t ModelDimension = 0;
    std::vector<NamedSelection> Items; // always written as a list

    json::Value toJSON() const;
    // Members of the wrong type fail; absent or null members stay zero.
    static Result<SelectionCatalog> fromJSON(const json::Value& v);
};

// The catalog of a project that has none: schema version 1, no items.
SelectionCatalog defaultSelectionCatalog();
// The written form: indented by two spaces, no newline at the end.
std::string encodeSelectionCatalog(const SelectionCatalog& catalog);
// Reads a document (a leading byte-order mark is skipped); errors begin
// "decode selections: ".
Result<SelectionCatalog> decodeSelectionCatalog(std::string_view bytes);

} // namespace kor::solverinput
