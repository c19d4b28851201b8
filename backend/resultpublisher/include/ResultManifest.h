// The documents of a result publication: the finalization report that the
// post-processing tool writes (output/result_finalize.json), read strictly
// into a Finalization, and the result set manifest that the publication
// seals. Paths in the report are relative to the publication's work folder
// with forward slashes; the manifest keeps artifact records instead.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "RuntimeRecords.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::resultpublisher {

// One scalar, or the components of a vector value. Written as a bare
// number when it holds exactly one value, else as an array.
using QuantityValue = std::vector<double>;

struct FinalizedSupport {
    std::string Kind; // "boundary" or "edge"
    std::int64_t Dimension = 0;
    std::string Marker; // "facet_refs" or "edge_refs"
    std::vector<std::int64_t> IDs;
    std::string Path; // under input/solve/calculation/
};

struct ManifestField {
    std::string Name;
    std::string Association; // "point" or "cell"
    std::int64_t Components = 0;
    std::string Dtype;
    std::int64_t TupleCount = 0;
    std::int64_t FiniteValueCount = 0;
    std::int64_t ValueCount = 0;
    std::vector<double> Range; // [low, high] or empty
    std::string Unit;
    std::string Role; // "physical" or "internal"
    bool Renderable = false;
};

struct ManifestGlobal {
    std::string ID;
    std::string Label;
    std::string Quantity;
    QuantityValue Value;
    std::vector<std::string> Components;
    std::string Unit;
};

struct SeriesParameter {
    std::int64_t ID = 0;
    std::string Name;
    std::string Unit;
    std::string SamplingType; // "uniform" or "equal-spaced"
    std::int64_t NumSamples = 0;
    std::vector<double> Range; // first and last parameter value
};

struct FinalizedFrame {
    std::string Path; // under output/series/
    std::int64_t Index = 0;
    std::int64_t SampleID = 0;
    double ParameterValue = 0;
    std::string TopologyHash;
    std::vector<double> FieldRange;
};

struct ManifestValue {
    std::int64_t Index = 0;
    std::int64_t SampleID = 0;
    double ParameterValue = 0;
    QuantityValue Value;
    std::string Unit;
};

struct FinalizedSeries {
    std::string ID;
    std::string Label;
    std::string Kind; // "global_values" or "field_frames"
    std::string Quantity;
    std::vector<std::string> Components;
    std::string FieldName;
    std::string FieldAssociation;
    std::int64_t FieldComponents = 0;
    std::vector<double> FieldRange;
    std::string FieldUnit;
    std::string TopologyPolicy; // "fixed" or "per_frame"
    SeriesParameter Parameter;
    std::vector<FinalizedFrame> Frames;
    std::vector<ManifestValue> Values;
    std::string ValuePath; // under output/series/
};

// The report in memory; its "canonical" path is checked and dropped.
struct Finalization {
    std::map<std::string, double> TimingsMS;
    std::int64_t Dimension = 0;
    std::string CoordinateUnit;
    std::vector<std::int64_t> DomainIDs;
    std::vector<FinalizedSupport> Supports;
    std::vector<ManifestField> Fields;
    std::vector<ManifestGlobal> Globals;
    std::vector<FinalizedSeries> Series;
};

struct ManifestArtifact {
    std::string Role;
    std::string ArtifactID;
    std::int64_t Size = 0;
};

struct ManifestSupport {
    std::string Kind;
    std::int64_t Dimension = 0;
    std::string Marker;
    std::vector<std::int64_t> IDs;
    ManifestArtifact Artifact;
};

struct ManifestFrame {
    std::int64_t Index = 0;
    std::int64_t SampleID = 0;
    double ParameterValue = 0;
    std::string TopologyHash;
    std::vector<double> FieldRange;
    std::string ArtifactID;
    std::int64_t Size = 0;
    std::string Role;
};

struct ManifestSeries {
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
    SeriesParameter Parameter;
    std::vector<ManifestFrame> Frames;
    std::vector<ManifestValue> Values;
    std::optional<ManifestArtifact> ValueArtifact;
};

struct Manifest {
    std::int64_t SchemaVersion = 0;
    std::string JobID;
    std::string SourceAttemptID;
    std::string ToolIdentity;
    std::int64_t Dimension = 0;
    std::string CoordinateUnit;
    std::vector<std::int64_t> DomainIDs;
    std::vector<ManifestSupport> Supports;
    ManifestArtifact Canonical;
    std::vector<ManifestGlobal> Globals;
    std::vector<ManifestSeries> Series;
    std::vector<ManifestField> Fields;
    std::vector<runtime::AttemptArtifact> RawEvidence;
};

inline constexpr std::int64_t kManifestSchemaVersion = 5;
inline constexpr const char* kCanonicalPath = "output/result.vtu";
// The largest finalization report read; a longer one is refused unread.
inline constexpr std::int64_t kMaxReportBytes = std::int64_t{64} << 20;

// Reads the report strictly: one object, no unknown key at any level, the
// declared JSON types, white space only after it, "canonical" exactly
// "output/result.vtu" and the five arrays present and not null. Errors
// read "decode result finalization report: ...", "invalid canonical result
// path \"...\"" or the missing-arrays text.
Result<Finalization> decodeFinalizationReport(std::string_view text);

// One record of the manifest's forms read from JSON (a quantity value must
// not be null); strict refuses unknown keys, otherwise they are ignored.
Error decodeManifestField(const json::Value& v, ManifestField& f, bool strict);
Error decodeManifestGlobal(const json::Value& v, ManifestGlobal& g, bool strict);
Error decodeSeriesParameter(const json::Value& v, SeriesParameter& p, bool strict);
Error decodeManifestValue(const json::Value& v, ManifestValue& m, bool strict);

// The JSON forms of the manifest's records, as the manifest writes them
// (other documents that carry these records use the same keys).
json::Value manifestFieldJSON(const ManifestField& f);
json::Value manifestGlobalJSON(const ManifestGlobal& g);
json::Value seriesParameterJSON(const SeriesParameter& p);
json::Value manifestValueJSON(const ManifestValue& v);

// The manifest as compact JSON, keys in the manifest's order.
Result<std::string> encodeManifest(const Manifest& m);
// A manifest read back from its JSON; unknown keys are ignored, a member of
// the wrong type fails ("decode result manifest: ...").
Result<Manifest> decodeManifest(std::string_view text);
// The JSON forms of a quantity value (bare number for one value).
json::Value quantityValueJSON(const QuantityValue& v);
// Reads a quantity value from JSON text; null or empty text fails with
// "missing global quantity value".
Result<QuantityValue> parseQuantityValue(std::string_view text);

} // namespace kor::resultpublisher
