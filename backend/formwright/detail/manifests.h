// The parts of formwright's manifests and result file that the client
// reads, their typed decoding, and readJSON: a whole file read without
// following a link, refused above 64 MiB, decoded as JSON.
#pragma once

#include "Error.h"
#include "FormwrightRecords.h"
#include "JsonValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::formwright::detail {

// The largest manifest, result or snapshot file read.
inline constexpr std::uint64_t kMaxManifestBytes = 64ull << 20;

struct assemblySource {
    std::string projectId, geometryItemId, generationId, sourceSha256;
};

struct assemblyOccurrence {
    std::string occurrenceId;
    std::string definitionId;
    std::vector<double> localMatrix3x4;
    bool hasStyleOverride = false;
    std::vector<std::uint64_t> colorRgb; // each 0 to 255
};

struct assemblyBody {
    std::uint64_t bodyId = 0;
    std::string kind;
    std::vector<std::uint64_t> faceIds;
    std::vector<double> localBounds;
    std::vector<double> centroidMm;
};

struct assemblyFace {
    std::uint64_t faceId = 0;
};

struct assemblyDefinition {
    std::string definitionId;
    std::vector<assemblyOccurrence> children;
    std::vector<assemblyBody> bodies;
    std::vector<assemblyFace> faces;
};

struct assemblyExpected {
    std::uint64_t definitions = 0, definitionEdges = 0, expandedNodes = 0, bodies = 0, faces = 0;
};

struct assemblyDocument {
    std::string format;
    std::string assemblyArtifactId;
    assemblySource source;
    std::string rootDefinitionId;
    std::map<std::string, assemblyDefinition> definitions;
    assemblyExpected expected;
};

struct arrayDescriptor {
    std::uint64_t byteOffset = 0;
    std::uint64_t count = 0;
};

struct bodyRange {
    std::uint64_t bodyId = 0, firstTriangle = 0, triangleCount = 0;
};

struct faceRange {
    std::uint64_t bodyId = 0, faceId = 0, firstTriangle = 0, triangleCount = 0;
};

struct displayMesh {
    std::string uri;
    std::uint64_t byteLength = 0;
    arrayDescriptor positions, normals, indices, colors;
    std::uint64_t vertexCount = 0;
    std::uint64_t triangleCount = 0;
    std::vector<double> localBounds;
    std::vector<bodyRange> bodyRanges;
    std::vector<faceRange> faceRanges;
};

struct displayDefinition {
    std::string definitionId;
    std::optional<displayMesh> mesh;
};

struct displayExpected {
    std::uint64_t definitions = 0, drawableDefinitions = 0, meshVertices = 0, meshTriangles = 0;
};

struct displayDocument {
    std::string format;
    std::string assemblyArtifactId;
    std::string displayArtifactId;
    std::string generationId; // "source"."generationId"
    std::string sourceSha256; // "source"."sourceSha256"
    std::map<std::string, displayDefinition> definitions;
    displayExpected expected;
};

// The "artifacts" object of the result file.
struct resultArtifacts {
    std::string assembly_artifact_id, assembly_manifest, display_artifact_id, display_manifest;
};

struct resultError {
    std::string stage, message;
};

struct resultDocument {
    std::string protocol_version;
    std::string outcome;
    std::string project_id, geometry_item_id, generation_id, source_sha256; // "source"
    std::optional<resultArtifacts> artifacts;
    Statistics statistics;
    std::map<std::string, double> timing_ms;
    std::optional<resultError> error;
};

// Reads path whole, without following a link, refusing more than
// kMaxManifestBytes.
Result<std::string> readBounded(const std::string& path);
// readBounded, then parsed as one JSON value; the read or parse error as it is.
Result<json::Value> readJSON(const std::string& path);

Result<assemblyDocument> decodeAssembly(const json::Value& v);
Result<displayDocument> decodeDisplay(const json::Value& v);
Result<resultDocument> decodeResult(const json::Value& v);

} // namespace kor::formwright::detail
