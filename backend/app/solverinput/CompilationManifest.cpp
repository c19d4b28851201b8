// The compilation manifest: its JSON form, the digests of the authored
// input and of the mesh binding, and the small JSON helpers of the compile
// steps.
#include "Ids.h"
#include "JsonText.h"
#include "Sha256.h"
#include "detail/compile_steps.h"

namespace kor::solverinput {

namespace {

using json::Value;

// Leaves the key out altogether instead of writing an empty string, so a reader of the manifest
// must expect it to be absent.
void setIfNotEmpty(Value& v, const char* key, const std::string& text)
{
    if (!text.empty())
        v.set(key, text);
}

Value globalParameterJSON(const GlobalParameterSnapshot& g)
{
    Value v = Value::record();
    v.set("id", g.Parameter.ID);
    v.set("name", g.Parameter.Name);
    v.set("expression", g.Parameter.Expression);
    v.set("unit", g.Parameter.Unit);
    setIfNotEmpty(v, "description", g.Parameter.Description);
    v.set("value", g.Value);
    v.set("canonical_value", g.CanonicalValue);
    return v;
}

} // namespace

// Hashes exactly the bytes json::write produces, so the digest depends on key order and number
// formatting as well as on content. The result is 64 lower-case hex digits, or an empty string
// with the error if writing fails.
Result<std::string> canonicalJSONHash(const json::Value& value)
{
    std::string bytes;
    if (Error e = json::write(value, bytes))
        return {"", e};
    const auto digest = Sha256::of(bytes);
    return {hex_lower(digest.data(), digest.size()), Error()};
}

// Optional parts are omitted when empty, but schema_version, mode, kor_sha256 and
// postprocessing_projections are written in every case, the last as an empty array if there are
// none.
json::Value CompilationManifest::toJSON() const
{
    Value v = Value::record();
    if (ScanPoint)
        v.set("scan_point", *ScanPoint);
    if (!GlobalParameters.empty()) {
        Value list = Value::array();
        for (const GlobalParameterSnapshot& g : GlobalParameters)
            list.push_back(globalParameterJSON(g));
        v.set("global_parameters", std::move(list));
    }
    v.set("schema_version", static_cast<long long>(SchemaVersion));
    v.set("mode", Mode);
    v.set("kor_sha256", KorSHA256);
    setIfNotEmpty(v, "authored_input_sha256", AuthoredInputSHA256);
    setIfNotEmpty(v, "mesh_binding_sha256", MeshBindingSHA256);
    setIfNotEmpty(v, "geometry_generation_id", GeometryGenerationID);
    setIfNotEmpty(v, "mesh_generation_id", MeshGenerationID);
    setIfNotEmpty(v, "topology_hash", TopologyHash);
    setIfNotEmpty(v, "mesh_hash", MeshHash);
    setIfNotEmpty(v, "postprocessing_sha256", PostprocessingSHA256);
    Value projections = Value::array();
    for (const PostprocessingProjection& p : PostprocessingProjections)
        projections.push_back(p.toJSON());
    v.set("postprocessing_projections", std::move(projections));
    if (!Trace.empty()) {
        Value trace = Value::array();
        for (const CompilationTrace& t : Trace)
            trace.push_back(t.toJSON());
        v.set("trace", std::move(trace));
    }
    return v;
}

} // namespace kor::solverinput

namespace kor::solverinput::detail {

// Returns an empty string for blank input before any arithmetic on npos. For " ab " the first kept
// index is 1 and the last is 2, giving a length of 2 - 1 + 1 = 2.
std::string trimmed(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos)
        return "";
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1));
}

// Has the same items and num pair that writeSection maintains; passedThroughDomain does not count
// such a section as authored content.
json::Value emptySection()
{
    Value v = Value::map();
    v.set("items", Value::array());
    v.set("num", 0);
    return v;
}

// Order and duplicates are kept as given, so a caller that needs sorted or unique tags must
// prepare them first.
json::Value tagList(const std::vector<std::int64_t>& tags)
{
    Value list = Value::array();
    for (std::int64_t t : tags)
        list.push_back(static_cast<long long>(t));
    return list;
}

// Replaces only "items" and "num", so other keys of an existing section survive. A section that is
// missing or not an object is replaced by a fresh map.
void writeSection(json::Value& parent, const std::string& key, std::vector<json::Value> items)
{
    Value* section = parent.find(key);
    if (!section || !section->is_object())
        section = &parent.set(key, Value::map());
    // The count is taken before the items are moved away, which keeps num equal to the length of
    // the list.
    const auto n = static_cast<long long>(items.size());
    Value list = Value::array();
    list.items() = std::move(items);
    section->set("items", std::move(list));
    section->set("num", n);
}

json::Value propertyCopy(const json::Value& properties)
{
    // Anything other than an object yields an empty map, as does a failed parse below, so callers
    // always receive an object and no error.
    if (!properties.is_object())
        return Value::map();
    // Reading the copy back as a map sorts its keys like every other object.
    auto copy = json::parse(json::to_string(properties));
    return copy.err ? Value::map() : std::move(copy.value);
}

Error populateCADBoundManifestIdentity(CompilationManifest& manifest,
                                       const AuthoringProjection& projection)
{
    auto authored = canonicalJSONHash(authoredInputJSON(projection));
    if (authored.err)
        return authored.err;
    // Already set if the binding digest then fails, so after an error the manifest may be partly
    // filled.
    manifest.AuthoredInputSHA256 = authored.value;
    // Without a binding this is still a success; the mesh fields stay as they were, and toJSON
    // omits those that are empty.
    if (!projection.Binding)
        return Error();
    const MeshBinding& b = *projection.Binding;
    auto binding = canonicalJSONHash(meshBindingJSON(b));
    if (binding.err)
        return binding.err;
    manifest.MeshBindingSHA256 = binding.value;
    manifest.GeometryGenerationID = b.GeometryGenerationID;
    manifest.MeshGenerationID = b.MeshGenerationID;
    manifest.TopologyHash = b.TopologyHash;
    manifest.MeshHash = b.MeshHash;
    return Error();
}

} // namespace kor::solverinput::detail
