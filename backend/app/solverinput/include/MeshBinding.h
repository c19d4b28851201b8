// The mesh binding document of one mesh generation: every physical group
// of the mesh with its CAD source tag and the tag under which the solver
// knows the region. Mode "cad_bound" for meshes generated from the CAD
// model, "imported" for uploaded solver meshes.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kor::solverinput {

using EntityLevel = std::string;
using MeshBindingMode = std::string;

inline constexpr const char* kModeCADBound = "cad_bound";
inline constexpr const char* kModeImported = "imported";
inline constexpr const char* kImportDriver = "prbmsh-import";

struct MeshBindingEntry {
    std::string EntityLevel;
    std::int64_t SourceTag = 0;
    std::int64_t PhysicalTag = 0;
    std::int64_t SolverTag = 0;
    bool operator==(const MeshBindingEntry&) const = default;
};

struct TerminalSide {
    std::int64_t BoundaryID = 0;
    std::int64_t DomainID = 0;
    std::array<double, 3> Center{};
    std::array<double, 3> OutwardNormal{};
    bool operator==(const TerminalSide&) const = default;
};

struct MeshBinding {
    std::int64_t SchemaVersion = 0;
    std::string Mode;
    std::string GeometryGenerationID;
    std::string MeshGenerationID;
    std::int64_t ModelDimension = 0;
    std::string TopologyHash;
    std::string MeshHash;
    std::string Driver;
    std::vector<MeshBindingEntry> Entries;
    std::vector<TerminalSide> TerminalSides; // left out when empty
    bool operator==(const MeshBinding&) const = default;
};

// The document in its member order; "terminal_sides" only when not empty.
json::Value meshBindingJSON(const MeshBinding& binding);
// Compact JSON text of the document.
std::string encodeMeshBinding(const MeshBinding& binding);
// Decodes a document: unknown members are ignored, null reads as unset, a
// member of another JSON type (or an integer member holding a fraction) is
// an error.
Result<MeshBinding> decodeMeshBinding(const json::Value& v);
// The same from text, after a leading UTF-8 byte-order mark.
Result<MeshBinding> decodeMeshBindingText(std::string_view text);

// The "imported" binding of an uploaded solver mesh: one "domain" entry per
// domain number, then one "boundary" entry per boundary reference, each
// level numbering its physical tags from 1; source tags 0.
MeshBinding importedMeshBinding(const std::string& meshGenerationID, const std::string& meshHash,
                                std::int64_t modelDimension,
                                const std::vector<std::int64_t>& domainIDs,
                                const std::vector<std::int64_t>& boundaryRefs);

} // namespace kor::solverinput
