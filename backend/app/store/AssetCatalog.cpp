// JSON forms of the catalog records, and the active generation that a
// catalog names (mesh: "active" or the first generation; geometry: the
// generation of the item named by "active_id").
#include "AssetCatalog.h"
#include "JsonText.h"
#include "detail/record_fields.h"

namespace kor::app {

namespace {

// Leaves the key out altogether for an empty string, so an unset optional text is absent from the
// record instead of appearing as "".
void set_if(json::Value& v, const char* key, const std::string& s)
{
    if (!s.empty())
        v.set(key, s);
}

// Gives an array even for an empty vector. Callers that want no key in that case test for
// emptiness before the call.
template <class T> json::Value list_of(const std::vector<T>& items)
{
    json::Value list = json::Value::array();
    for (const T& item : items)
        list.push_back(item.toJSON());
    return list;
}

json::Value integer_list(const std::vector<std::int64_t>& values)
{
    json::Value list = json::Value::array();
    // std::int64_t is long on some platforms and long long on others; the cast hands push_back the
    // same type on both.
    for (const std::int64_t n : values)
        list.push_back(static_cast<long long>(n));
    return list;
}

// Decodes every element of an array member with T::fromJSON.
template <class T> void read_list(detail::FieldReader& r, const char* key, std::vector<T>& out)
{
    // Clearing first means that a list with no array to read ends up empty, whatever the vector
    // held before.
    out.clear();
    const json::Value* list = r.array(key);
    if (list == nullptr)
        return;
    for (const json::Value& item : list->items()) {
        auto decoded = T::fromJSON(item);
        // Stops at the first bad element and passes its error to the reader. Elements decoded
        // before it stay in the vector, so callers must look at r.error() before using the list.
        if (decoded.err)
            return r.nested(decoded.err);
        out.push_back(std::move(decoded.value));
    }
}

// Returns an empty Error for an object. The callers test the result as a condition, which is true
// when there is an error to return.
Error need_object(const json::Value& v, const char* what)
{
    return v.is_object() ? Error() : Error::make(std::string("decode ") + what + ": not an object");
}

} // namespace

json::Value assetFileEntry::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("name", Name);
    v.set("sha256", SHA256);
    v.set("size", static_cast<long long>(Size));
    // Written for derived files alone; an ordinary file carries no such key.
    if (Derived)
        v.set("derived", true);
    return v;
}

// The shape shared by the fromJSON methods here: refuse a non-object, read every field through one
// FieldReader, then return the value together with the reader's error. The value may be partly
// filled when the error is set, so check the error first.
Result<assetFileEntry> assetFileEntry::fromJSON(const json::Value& v)
{
    if (Error e = need_object(v, "asset file entry"))
        return {{}, e};
    assetFileEntry f;
    detail::FieldReader r(v, "asset file entry");
    r.text("name", f.Name);
    r.text("sha256", f.SHA256);
    r.integer("size", f.Size);
    r.boolean("derived", f.Derived);
    return {std::move(f), r.error()};
}

json::Value SimulationGeometryReference::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("geometry_id", GeometryID);
    v.set("generation", Generation);
    v.set("source_name", SourceName);
    // An empty file list leaves the key out, and read_list turns the missing key back into an
    // empty vector.
    if (!Files.empty())
        v.set("files", list_of(Files));
    return v;
}

Result<SimulationGeometryReference> SimulationGeometryReference::fromJSON(const json::Value& v)
{
    if (Error e = need_object(v, "geometry reference"))
        return {{}, e};
    SimulationGeometryReference g;
    detail::FieldReader r(v, "geometry reference");
    r.text("geometry_id", g.GeometryID);
    r.text("generation", g.Generation);
    r.text("source_name", g.SourceName);
    read_list(r, "files", g.Files);
    return {std::move(g), r.error()};
}

json::Value meshNamedRegion::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("id", ID);
    v.set("name", Name);
    v.set("entity_level", EntityLevel);
    // Both tag lists are written even when empty, as [], unlike the optional lists of the other
    // records.
    v.set("region_tags", integer_list(RegionTags));
    v.set("missing_source_tags", integer_list(MissingSourceTags));
    v.set("status", Status);
    return v;
}

Result<meshNamedRegion> meshNamedRegion::fromJSON(const json::Value& v)
{
    if (Error e = need_object(v, "named region"))
        return {{}, e};
    meshNamedRegion n;
    detail::FieldReader r(v, "named region");
    r.text("id", n.ID);
    r.text("name", n.Name);
    r.text("entity_level", n.EntityLevel);
    r.integers("region_tags", n.RegionTags);
    r.integers("missing_source_tags", n.MissingSourceTags);
    r.text("status", n.Status);
    return {std::move(n), r.error()};
}

json::Value meshGeneration::toJSON() const
{
    json::Value v = json::Value::record();
    // Named regions appear when there are some, whereas "files" further down is written in every
    // case, if need be as [].
    if (!NamedRegions.empty())
        v.set("named_regions", list_of(NamedRegions));
    v.set("id", ID);
    set_if(v, "name", Name);
    v.set("created_at", CreatedAt);
    v.set("source_kind", SourceKind);
    set_if(v, "source_case_id", SourceCaseID);
    v.set("generated_from", GeneratedFrom);
    set_if(v, "parent_geometry", ParentGeometry);
    // The geometry reference is optional; without one the key is absent, and fromJSON then leaves
    // the field unset.
    if (Geometry)
        v.set("geometry", Geometry->toJSON());
    set_if(v, "preview_result_file", PreviewResultFile);
    set_if(v, "preview_boundary_file", PreviewBoundaryFile);
    set_if(v, "preview_edge_file", PreviewEdgeFile);
    set_if(v, "preview_point_file", PreviewPointFile);
    set_if(v, "mesh_binding_file", MeshBindingFile);
    set_if(v, "mesh_binding_sha256", MeshBindingSHA256);
    v.set("files", list_of(Files));
    // Attributes are written back if they are an object with at least one member; an empty object
    // or another kind of value is dropped.
    if (Attrs.is_object() && !Attrs.members().empty())
        v.set("attrs", Attrs);
    return v;
}

Result<meshGeneration> meshGeneration::fromJSON(const json::Value& v)
{
    if (Error e = need_object(v, "mesh generation"))
        return {{}, e};
    meshGeneration g;
    detail::FieldReader r(v, "mesh generation");
    read_list(r, "named_regions", g.NamedRegions);
    r.text("id", g.ID);
    r.text("name", g.Name);
    r.text("created_at", g.CreatedAt);
    r.text("source_kind", g.SourceKind);
    r.text("source_case_id", g.SourceCaseID);
    r.text("generated_from", g.GeneratedFrom);
    r.text("parent_geometry", g.ParentGeometry);
    if (const json::Value* geometry = r.object("geometry")) {
        auto ref = SimulationGeometryReference::fromJSON(*geometry);
        // The reference is stored whether or not it decoded, so a failure inside it shows up
        // through r.error() at the end and not through a missing geometry.
        r.nested(ref.err);
        g.Geometry = std::move(ref.value);
    }
    r.text("preview_result_file", g.PreviewResultFile);
    r.text("preview_boundary_file", g.PreviewBoundaryFile);
    r.text("preview_edge_file", g.PreviewEdgeFile);
    r.text("preview_point_file", g.PreviewPointFile);
    r.text("mesh_binding_file", g.MeshBindingFile);
    r.text("mesh_binding_sha256", g.MeshBindingSHA256);
    read_list(r, "files", g.Files);
    r.raw("attrs", g.Attrs, true);
    return {std::move(g), r.error()};
}

json::Value meshManifest::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("version", static_cast<long long>(Version));
    v.set("active_mesh_file", ActiveMeshFile);
    v.set("source_kind", SourceKind);
    set_if(v, "source_case_id", SourceCaseID);
    set_if(v, "preview_result_file", PreviewResultFile);
    set_if(v, "preview_boundary_file", PreviewBoundaryFile);
    set_if(v, "preview_edge_file", PreviewEdgeFile);
    set_if(v, "preview_point_file", PreviewPointFile);
    v.set("generated_from", GeneratedFrom);
    set_if(v, "source_sha256", SourceSHA256);
    set_if(v, "mesh_binding_file", MeshBindingFile);
    set_if(v, "mesh_binding_sha256", MeshBindingSHA256);
    v.set("updated_at", UpdatedAt);
    set_if(v, "active", Active);
    // Leaving out an empty "active" or "generations" is fine for activeGenerationOf, which falls
    // back to the first generation and, without one, reports no active generation.
    if (!Generations.empty())
        v.set("generations", list_of(Generations));
    return v;
}

Result<meshManifest> meshManifest::fromJSON(const json::Value& v)
{
    meshManifest m;
    // A null document counts as an empty manifest and not as an error. This has to come before
    // need_object, which would refuse null.
    if (v.is_null())
        return {std::move(m), Error()};
    if (Error e = need_object(v, "mesh manifest"))
        return {{}, e};
    detail::FieldReader r(v, "mesh manifest");
    r.integer("version", m.Version);
    r.text("active_mesh_file", m.ActiveMeshFile);
    r.text("source_kind", m.SourceKind);
    r.text("source_case_id", m.SourceCaseID);
    r.text("preview_result_file", m.PreviewResultFile);
    r.text("preview_boundary_file", m.PreviewBoundaryFile);
    r.text("preview_edge_file", m.PreviewEdgeFile);
    r.text("preview_point_file", m.PreviewPointFile);
    r.text("generated_from", m.GeneratedFrom);
    r.text("source_sha256", m.SourceSHA256);
    r.text("mesh_binding_file", m.MeshBindingFile);
    r.text("mesh_binding_sha256", m.MeshBindingSHA256);
    r.text("updated_at", m.UpdatedAt);
    r.text("active", m.Active);
    read_list(r, "generations", m.Generations);
    return {std::move(m), r.error()};
}

// Any kind other than geometry gets the mesh name, the same two-way split that activeGenerationOf
// makes.
std::string catalogFileName(const std::string& kind)
{
    return kind == kAssetKindGeometry ? "geometry_manifest.json" : "mesh_manifest.json";
}

namespace {

// The common view of both catalogs: what the active files are read from.
struct CatalogItem {
    // Serves both lists, with different meanings: an entry of "items" has its own id and names its
    // generation separately, while in "generations" the id itself is the generation's.
    std::string id, generation, sourceName, previewFile;
    std::vector<assetFileEntry> files;
};

// Returns the error of the whole reader, not just that of the list. Call it after the other fields
// of the entry, so that the one check on its result covers them too.
Result<std::vector<assetFileEntry>> view_files(detail::FieldReader& r)
{
    std::vector<assetFileEntry> files;
    read_list(r, "files", files);
    return {std::move(files), r.error()};
}

} // namespace

// Gives no value if the text does not parse, the document or a list entry is not an object, a
// field is reported as bad, or no generation ID can be found. A value may still have no file
// names, so callers must allow for an empty list.
std::optional<ActiveGeneration> activeGenerationOf(const std::string& kind,
                                                   const std::string& catalogBytes)
{
    std::string_view text = catalogBytes;
    // Drops the three bytes of a UTF-8 byte-order mark before parsing; the view moves its start
    // and the caller's string stays as it is.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const auto doc = json::parse(text);
    if (doc.err || !doc.value.is_object())
        return std::nullopt;
    detail::FieldReader r(doc.value, "catalog");
    std::int64_t version = 0;
    std::string activeID, activeMeshFile, active;
    // The version takes no part in the choice below; reading it lets an error in that field reach
    // the r.error() check.
    r.integer("version", version);
    r.text("active_id", activeID);
    r.text("active_mesh_file", activeMeshFile);
    r.text("active", active);
    std::vector<CatalogItem> items, generations;
    // Both lists are read for either kind, so a bad entry in one makes the catalog unreadable even
    // when the choice of generation rests on the other.
    for (const char* key : {"items", "generations"}) {
        const json::Value* list = r.array(key);
        // The null test in the loop condition makes a missing list run zero times.
        for (std::size_t i = 0; list != nullptr && i < list->items().size(); ++i) {
            const json::Value& e = list->items()[i];
            if (!e.is_object())
                return std::nullopt;
            detail::FieldReader er(e, "catalog entry");
            CatalogItem item;
            er.text("id", item.id);
            er.text("generation", item.generation);
            er.text("source_name", item.sourceName);
            er.text("preview_file", item.previewFile);
            auto files = view_files(er);
            if (files.err)
                return std::nullopt;
            item.files = std::move(files.value);
            (key[0] == 'i' ? items : generations).push_back(std::move(item));
        }
    }
    // Checked after the loop because the calls to r.array also go through this reader.
    if (r.error())
        return std::nullopt;
    ActiveGeneration out;
    if (kind == kAssetKindGeometry) {
        // The first item with the active ID decides. If it names no generation, the search still
        // ends there and the result is no value.
        for (const CatalogItem& item : items)
            if (item.id == activeID) {
                out.generationID = item.generation;
                break;
            }
    } else {
        // A non-empty "active" is taken as it stands, without checking that such a generation is
        // listed. With active "m2" and a single generation "m1", the result names m2 and has no
        // files from the list; with active empty it would be m1.
        out.generationID =
            !active.empty() ? active : (generations.empty() ? "" : generations.front().id);
    }
    if (out.generationID.empty())
        return std::nullopt;
    // True for an empty string as well, since there is then no character outside the set to find.
    const auto blank = [](const std::string& s) {
        return s.find_first_not_of(" \t\r\n") == std::string::npos;
    };
    // There is no break after a match: if two generations share the ID, the files of both are
    // added, in catalog order.
    for (const CatalogItem& g : generations)
        if (g.id == out.generationID)
            for (const assetFileEntry& f : g.files)
                out.fileNames.push_back(f.Name);
    for (const CatalogItem& item : items) {
        // Both ID and generation must match. With two items "a" of generations g1 and g2, the
        // first sets g1 as active and the second is skipped, so files of different generations do
        // not mix.
        if (item.id != activeID || item.generation != out.generationID)
            continue;
        for (const assetFileEntry& f : item.files)
            out.fileNames.push_back(f.Name);
        // The source and preview names come after the listed files and are not compared with them,
        // so a name can occur twice in the result.
        if (!blank(item.sourceName))
            out.fileNames.push_back(item.sourceName);
        if (!blank(item.previewFile))
            out.fileNames.push_back(item.previewFile);
    }
    return out;
}

} // namespace kor::app
