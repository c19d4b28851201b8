// Geometry library records: the lenient store readers, the legacy form (a
// catalog-wide "cad_document" with its "cad_resources") moved onto the
// active item, and the compact version-3 form written on every save.
#include "GeometryLibrary.h"

#include "JsonText.h"
#include "Store.h"
#include "detail/record_fields.h"

namespace kor::app {

namespace {

// Reads a project's geometry catalog from the store, brings older layouts to the version-3 form in
// memory and writes that form back. On the way in, readGeometryLibrary fetches the bytes and
// parseGeometryLibrary decodes them, handing catalogs below version 3 to migrateLegacy. On the way
// out, saveGeometryLibrary encodes the same records through their toJSON methods. Reading does not
// store the migrated form; it reaches the store when a caller saves.
std::string_view withoutBOM(std::string_view s)
{
    if (s.size() > 2 && s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    return s;
}

// Migrates a catalog below version 3 from its legacy members.
Error migrateLegacy(const json::Value& v, geometryLibrary& lib)
{
    const json::Value* doc = v.find("cad_document");
    const json::Value* resources = v.find("cad_resources");
    // Checked before the document, so a cad_resources of the wrong kind fails the catalog even
    // when there is no cad_document. An explicit null counts as absent.
    if (resources && !resources->is_null() && !resources->is_array())
        return Error::make("decode geometry library: cad_resources: expected array");
    if (!doc || doc->is_null())
        return Error();
    if (!doc->is_object())
        return Error::make("decode geometry library: cad_document: expected object");
    // A copy, because v is const and geometry_id is overwritten below.
    json::Value document = *doc;
    // With no items to attach the document to, one is made. Its ID is the document's geometry_id,
    // else the id of the first resource, else "geometry-empty": an empty document with resources
    // [{"id":"g7"}] gives an item "g7".
    if (lib.Items.empty()) {
        std::string id;
        if (const json::Value* g = document.find("geometry_id"); g && g->is_string())
            id = g->text();
        if (id.empty() && resources && resources->is_array() && !resources->items().empty())
            if (const json::Value* rid = resources->items()[0].find("id"); rid && rid->is_string())
                id = rid->text();
        if (id.empty())
            id = "geometry-empty";
        geometryItem item;
        item.ID = id;
        item.Name = "CAD";
        item.Status = "empty";
        lib.Items.push_back(std::move(item));
        // Replaces an active_id read from the catalog, which could match no item here.
        lib.ActiveID = id;
    }
    // Items cannot be empty at this point, so front() is valid.
    if (lib.ActiveID.empty())
        lib.ActiveID = lib.Items.front().ID;
    // The document must name the item that will hold it, whatever ID it carried before.
    document.set("geometry_id", lib.ActiveID);
    for (geometryItem& item : lib.Items)
        if (item.ID == lib.ActiveID) {
            item.CADDocument = document;
            item.CADResources = resources ? *resources : json::Value();
        }
    return Error();
}

} // namespace

// Optional members are left out when empty, while status, source_name, original_name, size and
// updated_at are written regardless. An empty cad_resources array is dropped too, so it reads back
// as null.
json::Value geometryItem::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("id", ID);
    if (!Name.empty())
        v.set("name", Name);
    if (!CADDocument.is_null())
        v.set("cad_document", CADDocument);
    if (CADResources.is_array() && !CADResources.items().empty())
        v.set("cad_resources", CADResources);
    v.set("status", Status);
    v.set("source_name", SourceName);
    v.set("original_name", OriginalName);
    if (!PreviewFile.empty())
        v.set("preview_file", PreviewFile);
    v.set("size", static_cast<long long>(Size));
    v.set("updated_at", UpdatedAt);
    if (!Generation.empty())
        v.set("generation", Generation);
    if (!Files.empty()) {
        json::Value files = json::Value::array();
        for (const assetFileEntry& f : Files)
            files.push_back(f.toJSON());
        v.set("files", std::move(files));
    }
    return v;
}

// Field errors gather in the reader and come back at the end beside the partly filled item, so
// callers must test the error before using the value.
Result<geometryItem> geometryItem::fromJSON(const json::Value& v)
{
    if (!v.is_object())
        return {{}, Error::make("decode geometry item: not an object")};
    geometryItem item;
    detail::FieldReader r(v, "geometry item");
    r.text("id", item.ID);
    r.text("name", item.Name);
    r.raw("cad_document", item.CADDocument, true);
    r.raw("cad_resources", item.CADResources);
    r.text("status", item.Status);
    r.text("source_name", item.SourceName);
    r.text("original_name", item.OriginalName);
    r.text("preview_file", item.PreviewFile);
    r.integer("size", item.Size);
    r.text("updated_at", item.UpdatedAt);
    r.text("generation", item.Generation);
    if (const json::Value* files = r.array("files"))
        for (const json::Value& f : files->items()) {
            auto entry = assetFileEntry::fromJSON(f);
            // The entry is appended even when it failed; its error goes to the reader, which
            // reports it through r.error().
            r.nested(entry.err);
            item.Files.push_back(std::move(entry.value));
        }
    if (!item.CADResources.is_null() && !item.CADResources.is_array())
        return {{}, Error::make("decode geometry item: cad_resources: expected array")};
    return {std::move(item), r.error()};
}

// Without a break, the last file named SourceName decides when names repeat. The result is empty
// when none matches.
std::string geometryItem::sourceSHA256() const
{
    std::string sha;
    for (const assetFileEntry& f : Files)
        if (f.Name == SourceName)
            sha = f.SHA256;
    return sha;
}

json::Value geometryLibrary::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("version", 3);
    v.set("active_id", ActiveID);
    json::Value items = json::Value::array();
    for (const geometryItem& item : Items)
        items.push_back(item.toJSON());
    v.set("items", std::move(items));
    return v;
}

// Falls back to the first item when ActiveID matches none, and returns null only for an empty
// library. The pointer refers into Items, so it ends with the library or with a change to that
// vector.
const geometryItem* geometryLibrary::activeItem() const
{
    for (const geometryItem& item : Items)
        if (item.ID == ActiveID)
            return &item;
    return Items.empty() ? nullptr : &Items.front();
}

Result<geometryLibrary> parseGeometryLibrary(std::string_view bytes)
{
    auto decoded = json::parse(withoutBOM(bytes));
    if (decoded.err)
        return {{}, decoded.err};
    const json::Value& v = decoded.value;
    if (!v.is_object())
        return {{}, Error::make("decode geometry library: not an object")};
    geometryLibrary lib;
    // A catalog without a version member keeps this 0 and is therefore treated as legacy.
    lib.Version = 0;
    detail::FieldReader r(v, "geometry library");
    r.integer("version", lib.Version);
    r.text("active_id", lib.ActiveID);
    if (const json::Value* items = r.array("items"))
        for (const json::Value& i : items->items()) {
            auto item = geometryItem::fromJSON(i);
            r.nested(item.err);
            lib.Items.push_back(std::move(item.value));
        }
    // One bad item rejects the whole catalog, and does so before migration touches it.
    if (r.error())
        return {{}, r.error()};
    if (lib.Version < 3)
        if (Error e = migrateLegacy(v, lib))
            return {{}, e};
    lib.Version = 3;
    // Still needed after migration, which returns early without a cad_document and is skipped for
    // version 3.
    if (!lib.Items.empty() && lib.ActiveID.empty())
        lib.ActiveID = lib.Items.front().ID;
    return {std::move(lib), Error()};
}

// Has three outcomes: err set, no err with found false when the project has no catalog, or found
// true with the library filled.
geometryLibraryRead readGeometryLibrary(Store& store, const std::string& projectID)
{
    geometryLibraryRead out;
    const auto bytes = store.ReadProjectCatalog(projectID, kAssetKindGeometry);
    if (bytes.err || !bytes.found) {
        out.err = bytes.err;
        return out;
    }
    auto parsed = parseGeometryLibrary(bytes.value);
    if (parsed.err) {
        out.err = parsed.err;
        return out;
    }
    out.library = std::move(parsed.value);
    out.found = true;
    return out;
}

Error saveGeometryLibrary(Store& store, const std::string& projectID,
                          const geometryLibrary& library)
{
    std::string text;
    // Encoding comes first, so a failure here leaves the stored catalog as it was.
    if (Error e = json::write(library.toJSON(), text))
        return e;
    return store.SaveProjectCatalog(projectID, kAssetKindGeometry, text);
}

// The match is exact and includes the dot: ".step" passes, while "step" and ".STEP" do not.
bool isGeometryUploadExtension(std::string_view ext)
{
    return ext == ".step" || ext == ".stp" || ext == ".iges" || ext == ".igs" || ext == ".brep";
}

} // namespace kor::app
