// The preset result of a case: the package document preset/preset-result.json
// with its canonical result, series frames and value files and calculation
// supports, read and checked against the result rules before a project
// made from the case shows it as a published result.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "ProjectRevision.h"
#include "ResultManifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

inline constexpr const char* kPresetResultFile = "preset/preset-result.json";
inline constexpr std::int64_t kPresetSchemaVersion = 2;

// "invalid case candidate", recognised through any wrapping.
const Error& errInvalidCaseCandidate();

struct presetResultArtifact {
    std::string Role;
    std::string Path;
    std::string SHA256;
    std::int64_t Size = 0;
};

struct presetResultFrame {
    std::int64_t Index = 0;
    std::int64_t SampleID = 0;
    double ParameterValue = 0;
    std::string TopologyHash;
    std::vector<double> FieldRange;
    presetResultArtifact Artifact;
};

struct presetResultSupport {
    std::string Kind;
    std::int64_t Dimension = 0;
    std::string Marker;
    std::vector<std::int64_t> IDs;
    presetResultArtifact Artifact;
};

struct presetResultSeries {
    std::string ID;
    std::string Label;
    std::string Kind;
    std::string Quantity;
    std::vector<std::string> Components;
    std::string FieldName;
    std::string FieldAssociation;
    std::int64_t FieldComponents = 0;
    std::vector<double> FieldRange;
    std::string FieldUnit;
    std::string TopologyPolicy;
    resultpublisher::SeriesParameter Parameter;
    std::vector<presetResultFrame> Frames;
    std::vector<resultpublisher::ManifestValue> Values;
    std::optional<presetResultArtifact> ValueArtifact;
};

struct presetResultPackage {
    std::int64_t SchemaVersion = 0;
    std::string InputFingerprint;
    std::string ToolIdentity;
    std::int64_t Dimension = 0;
    std::string CoordinateUnit;
    std::vector<std::int64_t> DomainIDs;
    std::vector<presetResultSupport> Supports;
    std::optional<std::vector<resultpublisher::ManifestField>>
        Fields; // null or missing: not a package
    std::vector<resultpublisher::ManifestGlobal> Globals;
    std::optional<presetResultArtifact> Canonical;
    std::vector<presetResultSeries> Series;
};

struct PresetRead {
    bool found = false;
    presetResultPackage package;
    Error err;
};
// Not found without error when the folder has no package document.
PresetRead readPresetResultPackage(const std::string& caseDir);

// The package document in its written form (keys in order, empty ones left
// out, "fields" always a list).
json::Value presetPackageJSON(const presetResultPackage& package);
// SHA-256 (hex) of the revision manifest's compact JSON with its project id
// emptied: the same inputs solved in two projects give the same text.
std::string caseInputFingerprint(const projectrevision::Manifest& manifest);

} // namespace kor::app
