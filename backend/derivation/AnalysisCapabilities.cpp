// The analysis capability table and its filtering by a manifest. The table
// is constant; a row is offered only when it has sources and supports.
#include "AnalysisCapabilities.h"

#include "detail/manifest_json.h"

namespace kor::derivation {

using namespace detail;

namespace {

// Turns a result manifest into the list of analyses that can be offered on it.
// AnalysisCapabilities goes through the constant rows, works out each row's sources with
// sourceKinds and its supports with availableGeometrySupports or a fixed word, and leaves out a
// row when either list is empty. The two enums tell how those lists are found. A new enumerator
// needs its own branch, since an unhandled source class is treated like Field and an unhandled
// support class like Geometry.
enum class SourceClass { Field, Geometry, Canonical };
enum class SupportClass { Geometry, Point, Distance };

struct CapabilityRow {
    const char* id;
    const char* kind;
    const char* op; // empty: not written
    const char* input;
    SourceClass sources;
    SupportClass supports;
    const char* output;
    // Set for the reductions and for measurement.geometry, the same cases in which
    // validateValueResultAgainstRecipe demands a Measure on every row.
    bool measure;
};

constexpr const char* kFieldInput = "scalar_field_or_expression";
constexpr const char* kTableOutput = "scalar_or_series_table";

// Records are written in this order, so moving a row changes the output.
const CapabilityRow kCapabilities[] = {
    {"reduction.average", "reduction", "average", kFieldInput, SourceClass::Field,
     SupportClass::Geometry, kTableOutput, true},
    {"reduction.rms", "reduction", "rms", kFieldInput, SourceClass::Field, SupportClass::Geometry,
     kTableOutput, true},
    {"reduction.integral", "reduction", "integral", kFieldInput, SourceClass::Field,
     SupportClass::Geometry, kTableOutput, true},
    {"reduction.minimum", "reduction", "minimum", kFieldInput, SourceClass::Field,
     SupportClass::Geometry, kTableOutput, true},
    {"reduction.maximum", "reduction", "maximum", kFieldInput, SourceClass::Field,
     SupportClass::Geometry, kTableOutput, true},
    {"point.value", "point", "", kFieldInput, SourceClass::Field, SupportClass::Point, kTableOutput,
     false},
    {"measurement.geometry", "measurement", "measure", "geometry", SourceClass::Geometry,
     SupportClass::Geometry, kTableOutput, true},
    {"measurement.distance", "measurement", "measure", "two_points", SourceClass::Canonical,
     SupportClass::Distance, "scalar", false},
};

bool hasFieldFrames(const json::Value& manifest)
{
    for (const json::Value& s : itemsOf(manifest.find("series")))
        if (textOf(s.find("kind")) == "field_frames")
            return true;
    return false;
}

bool hasPhysicalField(const json::Value& manifest)
{
    for (const json::Value& f : itemsOf(manifest.find("fields")))
        if (textOf(f.find("role")) == "physical")
            return true;
    return false;
}

// Canonical ignores the manifest. Geometry has at least canonical_result. Field can end up empty,
// which drops the row: with no physical field but a field_frames series it gives just
// field_series, with neither it gives nothing.
std::vector<std::string> sourceKinds(SourceClass c, const json::Value& manifest)
{
    if (c == SourceClass::Canonical)
        return {"canonical_result"};
    std::vector<std::string> out;
    if (c == SourceClass::Geometry || hasPhysicalField(manifest))
        out.push_back("canonical_result");
    if (hasFieldFrames(manifest))
        out.push_back("field_series");
    return out;
}

json::Value texts(const std::vector<std::string>& list)
{
    json::Value out = json::Value::array();
    for (const std::string& t : list)
        out.push_back(t);
    return out;
}

// Keeps the first position of an item, so several boundary entries in a manifest yield one
// support.
void addOnce(std::vector<std::string>& list, const char* item)
{
    for (const std::string& t : list)
        if (t == item)
            return;
    list.emplace_back(item);
}

} // namespace

std::vector<std::string> availableGeometrySupports(const json::Value& manifest)
{
    const std::int64_t dimension = intOf(manifest.find("dimension"));
    // Any other dimension gives no geometry supports. Rows that need them vanish, while the point
    // and distance rows do not depend on this list.
    if (dimension != 2 && dimension != 3)
        return {};
    std::vector<std::string> out{dimension == 2 ? "surface" : "volume"};
    // The domain itself comes first, then what the manifest adds. In 3-D the kinds boundary, edge,
    // boundary give volume, surface, line; in 2-D a boundary is a line and an edge adds nothing.
    for (const json::Value& s : itemsOf(manifest.find("supports"))) {
        const std::string kind = textOf(s.find("kind"));
        if (kind == "boundary")
            addOnce(out, dimension == 2 ? "line" : "surface");
        else if (kind == "edge" && dimension == 3)
            addOnce(out, "line");
    }
    return out;
}

json::Value AnalysisCapabilities(const json::Value& manifest)
{
    json::Value out = json::Value::array();
    for (const CapabilityRow& row : kCapabilities) {
        const std::vector<std::string> sources = sourceKinds(row.sources, manifest);
        if (sources.empty())
            continue;
        std::vector<std::string> supports;
        if (row.supports == SupportClass::Point)
            supports = {"point"};
        else if (row.supports == SupportClass::Distance)
            supports = {"distance"};
        else
            supports = availableGeometrySupports(manifest);
        if (supports.empty())
            continue;
        json::Value rec = json::Value::record();
        rec.set("id", row.id);
        rec.set("kind", row.kind);
        // point.value has an empty op, so its record has no operator key at all instead of an
        // empty one.
        if (*row.op)
            rec.set("operator", row.op);
        rec.set("input", row.input);
        rec.set("source_kinds", texts(sources));
        rec.set("supports", texts(supports));
        rec.set("output", row.output);
        rec.set("requires_geometric_measure", row.measure);
        out.push_back(std::move(rec));
    }
    return out;
}

} // namespace kor::derivation
