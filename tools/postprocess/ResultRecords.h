// The records of the finalization report that the tool fills: one per
// array of the canonical result and one per calculation support. Keys and
// meanings are those of result_finalize.json.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class vtkDataArray;

namespace pyvista_tool {

struct FieldRecord {
    std::string Name;
    std::string Association; // "point" or "cell"
    std::int64_t Components = 0;
    std::string Dtype; // numpy's names: "float64", "int32", ...
    std::int64_t TupleCount = 0;
    std::int64_t FiniteValueCount = 0;
    std::int64_t ValueCount = 0;
    std::vector<double> Range; // [low, high] over finite values; empty when none
    std::string Unit;          // empty when not known
    std::string Role;          // "physical" or "internal"
    bool Renderable = false;
};

struct SupportRecord {
    std::string Kind; // "boundary" or "edge"
    std::int64_t Dimension = 0;
    std::string Marker; // "facet_refs" or "edge_refs"
    std::vector<std::int64_t> IDs;
    std::string Path; // work-folder path under input/solve/calculation/
};

// A static global quantity: one value, or one per component.
struct GlobalRecord {
    std::string ID, Label, Quantity;
    std::vector<double> Value;
    std::vector<std::string> Components; // empty for a scalar; "x", "y"[, "z"] for a vector
};

// The parameter axis of a series, as the compilation manifest states it.
struct SeriesParameterRecord {
    std::int64_t ID = 0;
    std::string Name, Unit, SamplingType;
    std::int64_t NumSamples = 0;
    std::array<double, 2> Range{};
};

struct SeriesValueRecord {
    std::int64_t Index = 0;    // position in the series, from 0
    std::int64_t SampleID = 0; // sample number on the parameter grid, from 1
    double ParameterValue = 0;
    std::vector<double> Value;
};

// One frame of a field-frame series: its file (the solver's frame under
// input/solve until written, then its copy under output/series/).
struct FrameRecord {
    std::string Path;
    std::int64_t Index = 0;
    std::int64_t SampleID = 0;
    double ParameterValue = 0;
    std::string TopologyHash;
    std::vector<double> FieldRange;
};

// A series over one parameter: a global-value series (one value per
// selected sample, also written to the values file at ValuePath) or a
// field-frame series (one field file per selected sample).
struct SeriesRecord {
    std::string ID, Label, Quantity;
    std::string Kind = "global_values"; // or "field_frames"
    std::vector<std::string> Components;
    std::string FieldName, FieldAssociation; // field frames: the array and "point" or "cell"
    std::int64_t FieldComponents = 0;
    std::vector<double> FieldRange;
    std::string FieldUnit;      // field frames: empty when not known
    std::string TopologyPolicy; // field frames: "fixed" or "per_frame"
    SeriesParameterRecord Parameter;
    std::vector<FrameRecord> Frames;
    std::vector<SeriesValueRecord> Values;
    std::string ValuePath; // global values: work-folder path under output/series/
};

struct FinalizedResult {
    std::map<std::string, double> TimingsMS;
    std::int64_t Dimension = 0;
    std::string CoordinateUnit; // empty when not known
    std::vector<std::int64_t> DomainIDs;
    std::vector<SupportRecord> Supports;
    std::vector<FieldRecord> Fields;
    std::vector<GlobalRecord> Globals;
    std::vector<SeriesRecord> Series;
};

// Counts and range of one array. A scalar's range is that of its finite
// values, a vector's (or tensor's) that of the magnitudes of its tuples
// whose components are all finite. Internal arrays are never renderable;
// a physical one is when it has 1 or 3 components and a finite value.
FieldRecord describeArray(const vtkDataArray& array, const std::string& association,
                          const std::string& role);

// The report as JSON text, keys in the report's order.
std::string encodeFinalizationReport(const FinalizedResult& result);
// The values file of a series: its identity, axis and value records.
std::string encodeSeriesValues(const SeriesRecord& series);

} // namespace pyvista_tool
