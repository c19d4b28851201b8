// Geometry entity info: the KORE / KORBB / KOREBB marker lines and the
// payload with tag-keyed objects (keys as decimal texts, sorted as texts).
#include "GeometryEntityInfo.h"

#include "GmshScript.h"
#include "MeshViews.h"

#include <algorithm>
#include <charconv>

namespace kor::app {

namespace {

std::vector<std::string> fieldsOf(std::string_view l)
{
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (true) {
        const auto start = l.find_first_not_of(" \t\v\f", i);
        if (start == std::string_view::npos)
            return fields;
        // After the last field no blank follows and find_first_of gives npos; min turns that into
        // the end of the line.
        const auto end = std::min(l.find_first_of(" \t\v\f", start), l.size());
        fields.emplace_back(l.substr(start, end - start));
        i = end;
    }
}

std::optional<std::int64_t> decimal(std::string_view t)
{
    // from_chars takes no plus sign, so "+7" is read as "7". "+-7" keeps its plus and therefore
    // fails.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-')
        t.remove_prefix(1);
    std::int64_t v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be used up: "12x" stops at the x and is refused, as is a number that
    // does not fit 64 bits.
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
        return std::nullopt;
    return v;
}

// Picks the map for a dimension, from 0 for points to 3 for volumes. Any other number gives null,
// which readEntityBoxLine takes as a line to skip.
std::map<std::int64_t, entityBox>* boxesOf(geometryBounds& b, std::int64_t dim)
{
    switch (dim) {
    case 0:
        return &b.Points;
    case 1:
        return &b.Curves;
    case 2:
        return &b.Faces;
    case 3:
        return &b.Volumes;
    default:
        return nullptr;
    }
}

std::vector<std::int64_t>* tagsOf(geometryEntities& e, std::int64_t dim)
{
    switch (dim) {
    case 0:
        return &e.Points;
    case 1:
        return &e.Curves;
    case 2:
        return &e.Faces;
    case 3:
        return &e.Volumes;
    default:
        return nullptr;
    }
}

// "KORE 2 7" adds tag 7 to Faces. A line with another field count, a field that is no number or a
// dimension outside 0 to 3 is dropped without an error.
void readEntityLine(const std::vector<std::string>& f, geometryEntityExtract& x)
{
    const auto dim = f.size() == 3 ? decimal(f[1]) : std::nullopt;
    const auto tag = f.size() == 3 ? decimal(f[2]) : std::nullopt;
    if (dim && tag)
        if (auto* tags = tagsOf(x.Entities, *dim))
            tags->push_back(*tag);
}

void readEntityBoxLine(const std::vector<std::string>& f, geometryEntityExtract& x)
{
    if (f.size() != 9)
        return;
    const auto dim = decimal(f[1]);
    const auto tag = decimal(f[2]);
    // The nine fields are the marker, the dimension, the tag and six box numbers, so the box
    // starts at index 3.
    const auto box = parseSixFloats({f.begin() + 3, f.end()});
    // All three must parse before a map is touched. A second line for the same tag replaces the
    // first box.
    if (dim && tag && box)
        if (auto* boxes = boxesOf(x.Bounds, *dim))
            (*boxes)[*tag] = *box;
}

json::Value numbers(const entityBox& b)
{
    json::Value a = json::Value::array();
    for (const double x : b)
        a.push_back(json::Value(x));
    return a;
}

json::Value tags(const std::vector<std::int64_t>& ids)
{
    json::Value a = json::Value::array();
    for (const std::int64_t id : ids)
        a.push_back(json::Value(static_cast<long long>(id)));
    return a;
}

// JSON object keys must be strings, so tag 12 becomes "12".
json::Value boxMap(const std::map<std::int64_t, entityBox>& boxes)
{
    json::Value m = json::Value::map();
    for (const auto& [tag, box] : boxes)
        m.set(std::to_string(tag), numbers(box));
    return m;
}

json::Value relationMap(const entityRelationMap& relations)
{
    json::Value m = json::Value::map();
    for (const auto& [tag, ids] : relations)
        m.set(std::to_string(tag), tags(ids));
    return m;
}

} // namespace

// Gives a box only when all six fields are numbers to their last character, so a caller never gets
// one that is half filled.
std::optional<entityBox> parseSixFloats(const std::vector<std::string>& fields)
{
    if (fields.size() != 6)
        return std::nullopt;
    entityBox box{};
    for (std::size_t i = 0; i < 6; ++i) {
        std::string_view t = fields[i];
        if (t.size() > 1 && t[0] == '+' && t[1] != '-')
            t.remove_prefix(1);
        const auto res = std::from_chars(t.data(), t.data() + t.size(), box[i]);
        if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size())
            return std::nullopt;
    }
    return box;
}

// Picks the marker lines out of mixed output. A malformed marker line is passed over like any
// other text, so it shows only as a gap in the result.
geometryEntityExtract parseGeometryEntityInfo(std::string_view output)
{
    geometryEntityExtract x;
    for (const std::string& raw : splitGmshLogLines(output)) {
        const auto first = raw.find_first_not_of(" \t\v\f");
        if (first == std::string::npos)
            continue;
        const std::string_view l =
            std::string_view(raw).substr(first, raw.find_last_not_of(" \t\v\f") - first + 1);
        const auto f = fieldsOf(l);
        // The blank in the prefix matters: without it this first branch would also take the
        // "KOREBB" lines.
        if (l.rfind("KORE ", 0) == 0) {
            readEntityLine(f, x);
        } else if (l.rfind("KORBB ", 0) == 0) {
            // Seven fields are the marker and six numbers. A line that does not parse leaves the
            // box as it was before.
            if (const auto box =
                    f.size() == 7 ? parseSixFloats({f.begin() + 1, f.end()}) : std::nullopt)
                x.Bounds.Global = *box;
        } else if (l.rfind("KOREBB ", 0) == 0) {
            readEntityBoxLine(f, x);
        }
    }
    // Ascending order makes the lists independent of the order in which the lines were printed.
    // Sorting does not remove repeated tags.
    for (auto* list :
         {&x.Entities.Points, &x.Entities.Curves, &x.Entities.Faces, &x.Entities.Volumes})
        std::sort(list->begin(), list->end());
    return x;
}

// Entities, counts and bounds come from the parsed output in x, while the three relations come
// from the caller, so both must describe the same geometry.
json::Value buildGeometryInfoPayload(const std::string& generatedFrom,
                                     const entityRelationMap& faceVolumes,
                                     const entityRelationMap& faceCurves,
                                     const entityRelationMap& curvePoints,
                                     const geometryEntityExtract& x)
{
    json::Value v = json::Value::record();
    v.set("version", 1);
    v.set("generated_from", generatedFrom);
    v.set("generated_at", wholeSecondsNow());
    json::Value entities = json::Value::record();
    json::Value counts = json::Value::record();
    const std::pair<const char*, const std::vector<std::int64_t>*> lists[] = {
        {"points", &x.Entities.Points},
        {"curves", &x.Entities.Curves},
        {"faces", &x.Entities.Faces},
        {"volumes", &x.Entities.Volumes}};
    // Taking the counts from the same lists as the entities keeps the two in agreement.
    for (const auto& [key, list] : lists) {
        entities.set(key, tags(*list));
        counts.set(key, static_cast<long long>(list->size()));
    }
    v.set("entities", std::move(entities));
    v.set("counts", std::move(counts));
    json::Value bounds = json::Value::record();
    bounds.set("global", numbers(x.Bounds.Global));
    bounds.set("volumes", boxMap(x.Bounds.Volumes));
    bounds.set("faces", boxMap(x.Bounds.Faces));
    bounds.set("curves", boxMap(x.Bounds.Curves));
    bounds.set("points", boxMap(x.Bounds.Points));
    v.set("bounds", std::move(bounds));
    json::Value topology = json::Value::record();
    topology.set("face_volumes", relationMap(faceVolumes));
    topology.set("face_curves", relationMap(faceCurves));
    topology.set("curve_points", relationMap(curvePoints));
    v.set("topology", std::move(topology));
    return v;
}

} // namespace kor::app
