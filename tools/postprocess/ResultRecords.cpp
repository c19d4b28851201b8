// Field statistics in one pass over each array, and the report's JSON with
// its keys in the documented order (nlohmann's ordered_json keeps insertion
// order).
#include "ResultRecords.h"

#include <vtkDataArray.h>
#include <vtkType.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pyvista_tool {

namespace {

using ordered = nlohmann::ordered_json;

// Turns VTK arrays into field records, and finished records into JSON text. describeArray measures
// one array, and its record reaches encodeFinalizationReport later inside a FinalizedResult. The
// two encoders share seriesHead and valuesJSON, so a key added there appears in both the report
// and the values file. Keys come out in the order of their assignments, so moving an assignment
// changes the text. No state is kept between calls and nothing is written to disk here.
constexpr const char* kCanonical = "output/result.vtu";

// The width of long depends on the platform: 8 bytes on 64-bit Linux gives int64, 4 bytes on
// Windows gives int32. A type without a case, such as VTK_BIT, yields "unknown" and not an error.
std::string numpyTypeName(int vtkType)
{
    switch (vtkType) {
    case VTK_FLOAT:
        return "float32";
    case VTK_DOUBLE:
        return "float64";
    case VTK_CHAR:
    case VTK_SIGNED_CHAR:
        return "int8";
    case VTK_UNSIGNED_CHAR:
        return "uint8";
    case VTK_SHORT:
        return "int16";
    case VTK_UNSIGNED_SHORT:
        return "uint16";
    case VTK_INT:
        return "int32";
    case VTK_UNSIGNED_INT:
        return "uint32";
    case VTK_LONG:
        return sizeof(long) == 8 ? "int64" : "int32";
    case VTK_UNSIGNED_LONG:
        return sizeof(long) == 8 ? "uint64" : "uint32";
    case VTK_LONG_LONG:
    case VTK_ID_TYPE:
        return "int64";
    case VTK_UNSIGNED_LONG_LONG:
        return "uint64";
    default:
        return "unknown";
    }
}

ordered fieldJSON(const FieldRecord& f)
{
    ordered j;
    j["name"] = f.Name;
    j["association"] = f.Association;
    j["components"] = f.Components;
    j["dtype"] = f.Dtype;
    j["tuple_count"] = f.TupleCount;
    j["finite_value_count"] = f.FiniteValueCount;
    j["value_count"] = f.ValueCount;
    // describeArray leaves Range empty when no tuple was usable; the key is then absent, so a
    // reader has to test for it.
    if (!f.Range.empty())
        j["range"] = f.Range;
    if (!f.Unit.empty())
        j["unit"] = f.Unit;
    j["role"] = f.Role;
    j["renderable"] = f.Renderable;
    return j;
}

ordered supportJSON(const SupportRecord& s)
{
    ordered j;
    j["kind"] = s.Kind;
    j["dimension"] = s.Dimension;
    j["marker"] = s.Marker;
    j["ids"] = s.IDs;
    j["path"] = s.Path;
    return j;
}

// A value of one number is written as that number, others as a list.
ordered quantityValue(const std::vector<double>& value)
{
    // {2.5} becomes 2.5, {1, 2, 3} becomes [1, 2, 3] and an empty vector becomes [].
    return value.size() == 1 ? ordered(value[0]) : ordered(value);
}

ordered globalJSON(const GlobalRecord& g)
{
    ordered j;
    j["id"] = g.ID;
    j["label"] = g.Label;
    j["quantity"] = g.Quantity;
    j["value"] = quantityValue(g.Value);
    if (!g.Components.empty())
        j["components"] = g.Components;
    return j;
}

ordered parameterJSON(const SeriesParameterRecord& p)
{
    ordered j;
    j["id"] = p.ID;
    j["name"] = p.Name;
    if (!p.Unit.empty())
        j["unit"] = p.Unit;
    j["sampling_type"] = p.SamplingType;
    j["num_samples"] = p.NumSamples;
    j["range"] = p.Range;
    return j;
}

ordered valuesJSON(const std::vector<SeriesValueRecord>& values)
{
    // Starting from an array makes an empty input print as []; an untouched json value would print
    // as null.
    ordered list = ordered::array();
    for (const SeriesValueRecord& v : values) {
        ordered j;
        j["index"] = v.Index;
        j["sample_id"] = v.SampleID;
        j["parameter_value"] = v.ParameterValue;
        j["value"] = quantityValue(v.Value);
        list.push_back(std::move(j));
    }
    return list;
}

ordered framesJSON(const std::vector<FrameRecord>& frames)
{
    ordered list = ordered::array();
    for (const FrameRecord& f : frames) {
        ordered j;
        j["path"] = f.Path;
        j["index"] = f.Index;
        j["sample_id"] = f.SampleID;
        j["parameter_value"] = f.ParameterValue;
        j["topology_hash"] = f.TopologyHash;
        if (!f.FieldRange.empty())
            j["field_range"] = f.FieldRange;
        list.push_back(std::move(j));
    }
    return list;
}

// The series header common to the report and the values file.
ordered seriesHead(const SeriesRecord& s)
{
    ordered j;
    j["id"] = s.ID;
    j["label"] = s.Label;
    j["kind"] = s.Kind;
    j["quantity"] = s.Quantity;
    if (!s.Components.empty())
        j["components"] = s.Components;
    // FieldName decides whether the series has field keys at all: with an empty name, the
    // association, range, unit and topology policy are dropped even if they are filled.
    if (!s.FieldName.empty()) {
        j["field_name"] = s.FieldName;
        j["field_association"] = s.FieldAssociation;
        j["field_components"] = s.FieldComponents;
        if (!s.FieldRange.empty())
            j["field_range"] = s.FieldRange;
        if (!s.FieldUnit.empty())
            j["field_unit"] = s.FieldUnit;
        j["topology_policy"] = s.TopologyPolicy;
    }
    j["parameter"] = parameterJSON(s.Parameter);
    return j;
}

ordered seriesJSON(const SeriesRecord& s)
{
    ordered j = seriesHead(s);
    if (!s.Frames.empty())
        j["frames"] = framesJSON(s.Frames);
    // The path is tied to the values, so a ValuePath set on a series without values does not reach
    // the report.
    if (!s.Values.empty()) {
        j["values"] = valuesJSON(s.Values);
        j["value_path"] = s.ValuePath;
    }
    return j;
}

} // namespace

FieldRecord describeArray(const vtkDataArray& constArray, const std::string& association,
                          const std::string& role)
{
    // vtkDataArray's readers are not const-qualified.
    vtkDataArray& array = const_cast<vtkDataArray&>(constArray);
    const vtkIdType tuples = array.GetNumberOfTuples();
    const int components = array.GetNumberOfComponents();
    std::int64_t finite = 0;
    // The bounds start inverted, low at +infinity and high at -infinity, so the first usable value
    // replaces both and low > high afterwards means that there was none.
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (vtkIdType t = 0; t < tuples; ++t) {
        double squares = 0;
        bool allFinite = true;
        for (int c = 0; c < components; ++c) {
            const double v = array.GetComponent(t, c);
            // Finite components are counted one by one, even in a tuple that the range skips: (1,
            // NaN, 2) adds 2 to the count and nothing to the range.
            if (std::isfinite(v))
                ++finite;
            else
                allFinite = false;
            squares += v * v;
        }
        if (!allFinite)
            continue;
        // A scalar keeps its sign, so -2 can be the low end, while a tuple such as (3, 4, 0)
        // enters as its magnitude 5.
        const double value = components == 1 ? array.GetComponent(t, 0) : std::sqrt(squares);
        // Components of 1e200 are finite but their squares are not, so such a tuple is counted
        // above and still left out of the range.
        if (!std::isfinite(value))
            continue; // a magnitude that overflowed
        low = std::min(low, value);
        high = std::max(high, value);
    }
    FieldRecord f;
    f.Name = array.GetName() ? array.GetName() : "";
    f.Association = association;
    f.Components = components;
    f.Dtype = numpyTypeName(array.GetDataType());
    f.TupleCount = tuples;
    f.FiniteValueCount = finite;
    // The cast comes before the product, so the multiplication is done in 64 bits even where
    // vtkIdType is narrower.
    f.ValueCount = static_cast<std::int64_t>(tuples) * components;
    if (low <= high)
        f.Range = {low, high};
    f.Role = role;
    // A finite count above zero does not imply a range: a vector array whose tuples all hold a NaN
    // beside finite numbers has a count but no range, hence both tests.
    f.Renderable = role == "physical" && (components == 1 || components == 3) && finite > 0 &&
                   !f.Range.empty();
    return f;
}

std::string encodeFinalizationReport(const FinalizedResult& result)
{
    ordered report;
    // Made an object first so that a result without timings prints {} and not null; the lists
    // below are started as arrays for the same reason. TimingsMS is a std::map, so the phases come
    // out sorted by name, not in the order they ran.
    report["timings_ms"] = ordered::object();
    for (const auto& [phase, ms] : result.TimingsMS)
        report["timings_ms"][phase] = ms;
    report["canonical"] = kCanonical;
    report["dimension"] = result.Dimension;
    // Written even when empty, unlike a field's unit, whose key is left out.
    report["coordinate_unit"] = result.CoordinateUnit;
    report["domain_ids"] = result.DomainIDs;
    report["supports"] = ordered::array();
    for (const SupportRecord& s : result.Supports)
        report["supports"].push_back(supportJSON(s));
    report["fields"] = ordered::array();
    for (const FieldRecord& f : result.Fields)
        report["fields"].push_back(fieldJSON(f));
    report["globals"] = ordered::array();
    for (const GlobalRecord& g : result.Globals)
        report["globals"].push_back(globalJSON(g));
    report["series"] = ordered::array();
    for (const SeriesRecord& s : result.Series)
        report["series"].push_back(seriesJSON(s));
    return report.dump(2) + "\n";
}

std::string encodeSeriesValues(const SeriesRecord& series)
{
    // Unlike the report's entry for a series, this text has no frames and no value_path, and its
    // "values" key is present even when the list is empty.
    ordered j = seriesHead(series);
    j["values"] = valuesJSON(series.Values);
    return j.dump(2) + "\n";
}

} // namespace pyvista_tool
