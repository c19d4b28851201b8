// The records of the finalization report that the tool fills: one per
// array of the canonical result and one per calculation support. Keys and
// meanings are those of result_finalize.json.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class vtkDataArray;

namespace pyvista_tool {

struct FieldRecord {
    std::string Name;
    std::string Association;  // "point" or "cell"
    std::int64_t Components = 0;
    std::string Dtype;        // numpy's names: "float64", "int32", ...
    std::int64_t TupleCount = 0;
    std::int64_t FiniteValueCount = 0;
    std::int64_t ValueCount = 0;
    std::vector<double> Range;  // [low, high] over finite values; empty when none
    std::string Role;           // "physical" or "internal"
    bool Renderable = false;
};

struct SupportRecord {
    std::string Kind;  // "boundary" or "edge"
    std::int64_t Dimension = 0;
    std::string Marker;  // "facet_refs" or "edge_refs"
    std::vector<std::int64_t> IDs;
    std::string Path;  // work-folder path under input/solve/calculation/
};

struct FinalizedResult {
    std::map<std::string, double> TimingsMS;
    std::int64_t Dimension = 0;
    std::vector<std::int64_t> DomainIDs;
    std::vector<SupportRecord> Supports;
    std::vector<FieldRecord> Fields;
};

// Counts and range of one array. A scalar's range is that of its finite
// values, a vector's (or tensor's) that of the magnitudes of its tuples
// whose components are all finite. Internal arrays are never renderable;
// a physical one is when it has 1 or 3 components and a finite value.
FieldRecord describeArray(const vtkDataArray& array, const std::string& association, const std::string& role);

// The report as JSON text, keys in the report's order, globals and series
// empty.
std::string encodeFinalizationReport(const FinalizedResult& result);

}  // namespace pyvista_tool
