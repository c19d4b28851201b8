// The mesh binding document's JSON form.
#include "MeshBinding.h"

#include "JsonDecode.h"
#include "JsonText.h"

namespace kor::solverinput {

namespace {

using json::RecordReader;
using json::Value;

// Converts a mesh binding to JSON and back, and builds the binding of an imported mesh. Decoding
// carries a single error along: each read runs only while there is none, so the first failure is
// the one reported. Lists go through readList() with a decoder per element, and points and normals
// are arrays of exactly three numbers. Encoder and decoder name the same keys, so a new field has
// to be added to both.
Value triple(const std::array<double, 3>& a)
{
    Value v = Value::array();
    for (const double x : a)
        v.push_back(x);
    return v;
}

Error readTriple(RecordReader& r, std::string_view key, std::array<double, 3>& out)
{
    const Value* v = r.raw(key);
    // When the reader has no value for the key, out keeps what it held and this is no error.
    if (!v)
        return Error();
    if (!v->is_array() || v->items().size() != 3)
        return Error::make("json: cannot unmarshal " + std::string(json::kind_name(*v)) +
                           " into field \"" + std::string(key) + "\" of type [3]float64");
    for (std::size_t i = 0; i < 3; ++i) {
        const auto x = v->items()[i].as_double();
        if (!v->items()[i].is_number() || !x)
            return Error::make("json: cannot unmarshal " +
                               std::string(json::kind_name(v->items()[i])) + " into field \"" +
                               std::string(key) + "\" of type float64");
        // Components are stored as they are read, so after an error out may be partly filled and
        // must not be used.
        out[i] = *x;
    }
    return Error();
}

Result<MeshBindingEntry> decodeEntry(const Value& v)
{
    auto r = RecordReader::open(v, "MeshBindingEntry");
    MeshBindingEntry e;
    Error err = r.err;
    if (!err)
        err = r.value.text("entity_level", e.EntityLevel);
    if (!err)
        err = r.value.integer("source_tag", e.SourceTag);
    if (!err)
        err = r.value.integer("physical_tag", e.PhysicalTag);
    if (!err)
        err = r.value.integer("solver_tag", e.SolverTag);
    // The entry is returned even when err is set; readList() looks at the error first and drops
    // the entry.
    return {e, err};
}

Result<TerminalSide> decodeSide(const Value& v)
{
    auto r = RecordReader::open(v, "TerminalSide");
    TerminalSide s;
    Error err = r.err;
    if (!err)
        err = r.value.integer("boundary_id", s.BoundaryID);
    if (!err)
        err = r.value.integer("domain_id", s.DomainID);
    if (!err)
        err = readTriple(r.value, "center", s.Center);
    if (!err)
        err = readTriple(r.value, "outward_normal", s.OutwardNormal);
    return {s, err};
}

// Reads an optional array through decode, which must return a result with value and err. Without a
// value for the key, out is left as it is.
template <class T, class Decode>
Error readList(RecordReader& r, std::string_view key, std::vector<T>& out, const Decode& decode)
{
    const Value* v = r.raw(key);
    if (!v)
        return Error();
    if (!v->is_array())
        return Error::make("json: cannot unmarshal " + std::string(json::kind_name(*v)) +
                           " into field \"" + std::string(key) + "\" of type array");
    // Built aside and moved at the end, so a failing element leaves out unchanged instead of half
    // filled.
    std::vector<T> list;
    for (const Value& item : v->items()) {
        // A null element becomes a default one and is not dropped, so the positions and the count
        // of the list are kept: null followed by one object gives two elements.
        if (item.is_null()) {
            list.emplace_back();
            continue;
        }
        auto d = decode(item);
        if (d.err)
            return d.err;
        list.push_back(std::move(d.value));
    }
    out = std::move(list);
    return Error();
}

} // namespace

Value meshBindingJSON(const MeshBinding& b)
{
    Value v = Value::record();
    v.set("schema_version", b.SchemaVersion);
    v.set("mode", b.Mode);
    v.set("geometry_generation_id", b.GeometryGenerationID);
    v.set("mesh_generation_id", b.MeshGenerationID);
    v.set("model_dimension", b.ModelDimension);
    v.set("topology_hash", b.TopologyHash);
    v.set("mesh_hash", b.MeshHash);
    v.set("driver", b.Driver);
    Value entries = Value::array();
    for (const MeshBindingEntry& e : b.Entries) {
        Value item = Value::record();
        item.set("entity_level", e.EntityLevel);
        item.set("source_tag", e.SourceTag);
        item.set("physical_tag", e.PhysicalTag);
        item.set("solver_tag", e.SolverTag);
        entries.push_back(std::move(item));
    }
    // A nil list is written as null, as the document's encoder does.
    v.set("entries", b.Entries.empty() ? Value() : std::move(entries));
    // Unlike entries, this key is left out altogether when the list is empty.
    if (!b.TerminalSides.empty()) {
        Value sides = Value::array();
        for (const TerminalSide& s : b.TerminalSides) {
            Value item = Value::record();
            item.set("boundary_id", s.BoundaryID);
            item.set("domain_id", s.DomainID);
            item.set("center", triple(s.Center));
            item.set("outward_normal", triple(s.OutwardNormal));
            sides.push_back(std::move(item));
        }
        v.set("terminal_sides", std::move(sides));
    }
    return v;
}

std::string encodeMeshBinding(const MeshBinding& binding)
{
    return json::to_string(meshBindingJSON(binding));
}

// On any error the result holds an empty binding, not the fields read so far.
Result<MeshBinding> decodeMeshBinding(const Value& v)
{
    auto r = RecordReader::open(v, "MeshBinding");
    if (r.err)
        return {{}, r.err};
    MeshBinding b;
    RecordReader& rd = r.value;
    Error err = rd.integer("schema_version", b.SchemaVersion);
    if (!err)
        err = rd.text("mode", b.Mode);
    if (!err)
        err = rd.text("geometry_generation_id", b.GeometryGenerationID);
    if (!err)
        err = rd.text("mesh_generation_id", b.MeshGenerationID);
    if (!err)
        err = rd.integer("model_dimension", b.ModelDimension);
    if (!err)
        err = rd.text("topology_hash", b.TopologyHash);
    if (!err)
        err = rd.text("mesh_hash", b.MeshHash);
    if (!err)
        err = rd.text("driver", b.Driver);
    if (!err)
        err = readList(rd, "entries", b.Entries, decodeEntry);
    if (!err)
        err = readList(rd, "terminal_sides", b.TerminalSides, decodeSide);
    if (err)
        return {{}, err};
    return {std::move(b), Error()};
}

Result<MeshBinding> decodeMeshBindingText(std::string_view text)
{
    // Skips a leading UTF-8 byte order mark, which is not part of the JSON text. The size is
    // tested first, so shorter text goes to the parser unchanged.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const auto parsed = json::parse(text);
    if (parsed.err)
        return {{}, parsed.err};
    return decodeMeshBinding(parsed.value);
}

// Builds a binding without CAD data: the geometry generation, the topology hash and the terminal
// sides keep their defaults. The order of the two ID lists matters, because positions are assigned
// from it.
MeshBinding importedMeshBinding(const std::string& meshGenerationID, const std::string& meshHash,
                                std::int64_t modelDimension,
                                const std::vector<std::int64_t>& domainIDs,
                                const std::vector<std::int64_t>& boundaryRefs)
{
    MeshBinding b;
    b.SchemaVersion = 1;
    b.Mode = kModeImported;
    b.MeshGenerationID = meshGenerationID;
    b.ModelDimension = modelDimension;
    b.MeshHash = meshHash;
    b.Driver = kImportDriver;
    // Positions count from 1 within each level, beside the mesh's own ID. Domain IDs 5 and 9 give
    // the positions 1 and 2, and a boundary reference 3 gives position 1 again.
    std::int64_t position = 0;
    for (const std::int64_t id : domainIDs)
        b.Entries.push_back({"domain", 0, ++position, id});
    // Without this reset the boundaries would go on counting where the domains ended.
    position = 0;
    for (const std::int64_t ref : boundaryRefs)
        b.Entries.push_back({"boundary", 0, ++position, ref});
    return b;
}

} // namespace kor::solverinput
