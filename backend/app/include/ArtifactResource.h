// The artifact resource record that the job views embed for every file they
// list, and the rules that fill it: the format word of a role, the
// presentation of an attempt output, the roles offered with a surface
// representation, and the reading of text values from a metadata map.
#pragma once

#include "JsonValue.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kor::app {

// The fields of one record before the representation is decided; "metadata"
// is an object (written as given) or null for none.
struct artifactResourceFields {
    std::string ResourceID;
    std::string ArtifactID;
    std::string Role;
    std::string Kind;
    std::string Label;
    std::int64_t Size = 0;
    std::string Version;
    bool Representation = false;
    json::Value Metadata;
};

// The identity and render URL of an artifact's domain-surface representation.
struct surfaceReference {
    std::string Identity;
    std::string RenderURL;
    std::string RequiredCellArray; // "edge_refs", "facet_refs" or empty
};

// The format word of a role: its extension lower-cased without the dot
// ("result.VTU" -> "vtu"); empty without one, except "canonical" -> "vtu".
std::string artifactFormat(std::string_view role);
// The kind and label of an attempt output ("korres", "sol", "table" or
// "evidence"; the label is the role's last path element).
std::pair<std::string, std::string> attemptArtifactPresentation(std::string_view role);
// True for roles ending ".vtu" or ".vtk" (any case) and for "canonical".
bool representationNeeded(std::string_view role);
// The first of keys whose value in metadata (an object, or null) is a text
// with non-blank content, untrimmed; else empty.
std::string stringMetadata(const json::Value& metadata, std::initializer_list<const char*> keys);
// Only "edge_refs" and "facet_refs" (blank-trimmed) name a cell array.
std::string normalizeRequiredCellArray(std::string_view text);
// A query value percent-encoded as a form value (space as "+").
std::string queryEscape(std::string_view text);

} // namespace kor::app
