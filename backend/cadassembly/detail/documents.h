// The published documents as the module reads them: the assembly manifest
// (the fields the projection and the geometry expansion use), the topology
// links document and the display manifest's mesh uris. Decoding is typed:
// a member of the wrong type fails the read; unknown members are ignored.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::cadassembly::detail {

struct manifestOccurrence {
    std::string occurrenceId, definitionId, name;
    std::vector<double> localMatrix3x4;
};

struct manifestBody {
    std::uint64_t bodyId = 0;
    std::string kind;
    std::vector<std::uint64_t> faceIds;
    std::vector<double> localBounds, centroidMm;
    double volumeMm3 = 0;
};

struct manifestFace {
    std::uint64_t faceId = 0;
    std::vector<std::uint64_t> curveIds;
    std::vector<double> localBounds, centroidMm;
    double areaMm2 = 0;
};

struct manifestCurve {
    std::uint64_t curveId = 0;
    std::vector<std::uint64_t> pointIds;
    std::vector<double> localBounds, centroidMm;
    double lengthMm = 0;
};

struct manifestPoint {
    std::uint64_t pointId = 0;
    std::vector<double> position;
};

struct manifestDefinition {
    std::string name;
    std::vector<manifestOccurrence> children;
    std::vector<manifestBody> bodies;
    std::vector<manifestFace> faces;
    std::vector<manifestCurve> curves;
    std::vector<manifestPoint> points;
};

struct assemblyManifest {
    std::string lengthUnit; // "units"."length"
    std::string rootDefinitionId;
    std::map<std::string, manifestDefinition> definitions;
};

Result<assemblyManifest> decodeManifest(const json::Value& v);

struct faceLink {
    std::int64_t face_id = 0;
    std::string status;
    std::vector<std::int64_t> source_tags;
};

struct bodyLink {
    std::string id;            // "body_instance"."id"
    std::string definition_id; // "body_instance"."definition_id"
    std::string status;
    std::vector<std::int64_t> target_source_tags;
    std::vector<std::int64_t> boundary_source_tags;
    std::vector<faceLink> faces;
};

struct linksStatistics {
    std::int64_t body_instances = 0, topology_entities = 0, exact = 0, unmapped = 0, ambiguous = 0,
                 non_separable = 0;
    std::vector<std::int64_t> orphan_target_source_tags;
};

struct linksDocument {
    std::string format;
    std::string generation_id, source_sha256, assembly_artifact_id, topology_hash; // "identity"
    linksStatistics statistics;
    std::vector<bodyLink> links;
    std::int64_t model_dimension = 0;
};

Result<linksDocument> decodeLinks(const json::Value& v);

// The mesh uris of a display manifest's definitions ("mesh" present and not
// null; an absent uri reads as "").
Result<std::vector<std::string>> decodeMeshURIs(const json::Value& v);

// Reads and parses a whole file; the read or parse error as it is.
Result<json::Value> readJSON(const std::string& path);

} // namespace kor::cadassembly::detail
