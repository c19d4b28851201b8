// The geometry library routes: list, upload, activate, delete, the models
// made, copied and renamed by name, and the CAD geometry check through the
// CAD assembly module. The changing routes hold the server's CAD edit lock
// from start to end.
#include "CadAssembly.h"
#include "CadAssemblyAdapters.h"
#include "CadEditDocument.h"
#include "ConfigEnv.h"
#include "GeometryLibrary.h"
#include "JsonDecode.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshViews.h"
#include "MultipartUpload.h"
#include "Reader.h"
#include "RequestBody.h"
#include "Server.h"

#include <algorithm>
#include <optional>

namespace kor::app {

namespace {

constexpr const char* kReadGeometryFailed = "read geometry failed";
constexpr const char* kGeometryNotAvailable = "geometry not available";
constexpr const char* kGetProjectFailed = "get project failed";
constexpr const char* kUnsupportedFile = "unsupported geometry file";
constexpr const char* kSaveGeometryFailed = "save geometry failed";
constexpr const char* kSaveManifestFailed = "save geometry manifest failed";
constexpr const char* kItemNotFound = "geometry item not found";
constexpr const char* kIDRequired = "id is required";
constexpr const char* kGeometryIDRequired = "geometry id is required";
constexpr const char* kReadReferencesFailed = "read geometry references failed";
constexpr const char* kReferenced =
    "geometry is used by simulations; change their model source before deleting";
constexpr const char* kDeleteFilesFailed = "delete geometry files failed";
constexpr std::int64_t kActiveBodyLimit = 1 << 20;
constexpr std::size_t kMaxNameBytes = 255;

// An uploaded name reaches scripts and archives later: no control
// characters, at most 255 bytes.
bool isAcceptableUploadName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // The cast is needed where char is signed: the byte 0xC3, which begins "é" in UTF-8, would be
    // negative, hence below 0x20, and the name would be refused. 0x7f is the delete character.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

std::string lowerExtension(const std::string& base)
{
    // "Part.STEP" gives ".step" and "a.b.stp" gives ".stp"; a name without a dot gives an empty
    // text.
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? "" : toLowerASCII(base.substr(dot));
}

// Drops stored data that was derived from the geometry, so that it does not outlive a change of
// geometry. The results are ignored, so a failure here does not change the answer of the route.
void dropDerivedGeometry(Store& store, const std::string& projectID)
{
    (void)store.DeleteProjectGeometryInfo(projectID);
    (void)store.DeleteProjectCadStructure(projectID);
}

} // namespace

// Removes the generations of a removed item that no remaining item uses.
Error deleteGeometryItemFiles(Store& store, const std::string& projectID,
                              const geometryItem& removed)
{
    // The library must have been saved without the removed item before this call. If the item were
    // still in it, its own generations would count as in use and none of them would be removed.
    const auto current = readGeometryLibrary(store, projectID);
    if (current.err)
        return current.err;
    // Generations can be shared: a copy made by writeGeometryModel keeps the Generation of its
    // source, so deleting one of the two must leave the files for the other.
    std::vector<std::string> inUse;
    for (const geometryItem& item : current.library.Items) {
        if (!item.Generation.empty())
            inUse.push_back(item.Generation);
        if (item.CADResources.is_array())
            for (const json::Value& r : item.CADResources.items())
                if (const json::Value* g = r.find("generation"); g && g->is_string())
                    inUse.push_back(g->text());
    }
    const auto removeUnused = [&](const std::string& generation) -> Error {
        // An item without stored files, such as a model created empty, has no generation to
        // remove, and that counts as success.
        if (trimSpace(generation).empty() ||
            std::find(inUse.begin(), inUse.end(), generation) != inUse.end())
            return Error();
        return store.RemoveGenerationDir(projectID, kAssetKindGeometry, generation);
    };
    if (Error e = removeUnused(removed.Generation))
        return e;
    // Resources can name generations other than the item's own, so each goes through the same
    // test. A value that is not an array is treated as having no resources.
    if (removed.CADResources.is_array())
        for (const json::Value& r : removed.CADResources.items())
            if (const json::Value* g = r.find("generation"); g && g->is_string())
                if (Error e = removeUnused(g->text()))
                    return e;
    (void)store.DeleteProjectFile(projectID, "face_volumes.json");
    (void)store.DeleteProjectFile(projectID, "cad_topology.json");
    dropDerivedGeometry(store, projectID);
    return Error();
}

namespace {

// The item of the id in a library that was read, or none after answering
// the read error, the missing library or the missing item.
std::optional<std::vector<geometryItem>::iterator>
findItemOrAnswer(geometryLibraryRead& read, const std::string& id, HttpResponse& res)
{
    // A failed read is answered with 500; an absent or empty library and an unknown id are both
    // 404, with different texts. An empty return means res is already filled and the caller must
    // only return.
    if (read.err) {
        writeError(res, 500, kReadGeometryFailed);
        return std::nullopt;
    }
    auto& items = read.library.Items;
    if (!read.found || items.empty()) {
        writeError(res, 404, kGeometryNotAvailable);
        return std::nullopt;
    }
    const auto it =
        std::find_if(items.begin(), items.end(), [&](const geometryItem& i) { return i.ID == id; });
    if (it == items.end()) {
        writeError(res, 404, kItemNotFound);
        return std::nullopt;
    }
    // The iterator points into read.library.Items, so it holds only while read lives and no item
    // is added or removed.
    return it;
}

} // namespace

void Server::getProjectGeometry(HttpRequest& req, HttpResponse& res)
{
    const auto read = app::readGeometryLibrary(*store, req.param("projectID"));
    if (read.err)
        return writeError(res, 500, kReadGeometryFailed);
    // A library whose last item was deleted answers like one that was never made.
    if (!read.found || read.library.Items.empty())
        return writeError(res, 404, kGeometryNotAvailable);
    writeJSON(res, 200, read.library.toJSON());
}

void Server::uploadProjectGeometry(HttpRequest& req, HttpResponse& res)
{
    // The library is read, changed and written back as a whole. Without this lock two uploads at
    // once could both start from the same list, and the later save would drop the other's item.
    std::lock_guard cadEdit(cadEditMu);
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, kGetProjectFailed);
    if (!project.found)
        return writeError(res, 404, kProjectNotFound);
    const auto file = parseMultipartUploadFile(res, req, maxUploadBytes(cfg));
    if (!file)
        return;
    const std::string base = uploadBaseName(file->Filename);
    const std::string ext = lowerExtension(base);
    if (!isAcceptableUploadName(base) || !isGeometryUploadExtension(ext))
        return writeError(res, 400, kUnsupportedFile);
    auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, kReadGeometryFailed);
    const std::string id = newID().substr(0, 12);
    // The stored name is built from the new id, for example "geo_", 12 characters and ".step". The
    // uploaded name is kept only as Name and OriginalName, so two uploads of the same name do not
    // collide.
    const std::string storedName = "geo_" + id + ext;
    auto stream = FdReader::open(file->Path);
    const auto saved = stream.err
                           ? Result<GenerationSave>{{}, stream.err}
                           : store->SaveNextGenerationAssetReader(projectID, kAssetKindGeometry,
                                                                  storedName, *stream.value, false);
    if (saved.err) {
        logger.error("save geometry", {{"project_id", projectID}, {"error", saved.err.text()}});
        return writeError(res, 500, kSaveGeometryFailed);
    }
    geometryItem item;
    item.ID = id;
    item.Name = base;
    item.OriginalName = base;
    item.Status = "uploaded";
    item.SourceName = storedName;
    item.Size = saved.value.Bytes;
    item.UpdatedAt = wholeSecondsNow();
    item.Generation = saved.value.GenerationID;
    item.Files.push_back({storedName, saved.value.BlobID, saved.value.Bytes, false});
    geometryLibrary& library = read.library;
    library.Items.push_back(std::move(item));
    library.ActiveID = id;
    if (Error e = saveGeometryLibrary(*store, projectID, library)) {
        logger.error("save geometry manifest", {{"project_id", projectID}, {"error", e.text()}});
        // Without a saved manifest no item names the new generation, so it is taken back out.
        rollbackGeneration(projectID, kAssetKindGeometry, saved.value.GenerationID);
        return writeError(res, 500, kSaveManifestFailed);
    }
    // Done after the save: if saving fails, the previous active geometry stands and the data
    // derived from it still belong to it.
    dropDerivedGeometry(*store, projectID);
    writeJSON(res, 200, library.toJSON());
}

void Server::setProjectActiveGeometry(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const auto body = readJSONBody(req, kActiveBodyLimit);
    if (body.status != BodyRead::Ok || !body.value.is_object())
        return writeError(res, 400, "invalid json");
    const json::Value* idValue = body.value.find("id");
    // An absent or null id passes this test and is answered as a required id below; a number or an
    // object is answered as invalid json.
    if (idValue && !idValue->is_null() && !idValue->is_string())
        return writeError(res, 400, "invalid json");
    const std::string id = idValue && idValue->is_string() ? trimSpace(idValue->text()) : "";
    if (id.empty())
        return writeError(res, 400, kIDRequired);
    const std::string projectID = req.param("projectID");
    auto read = app::readGeometryLibrary(*store, projectID);
    const auto it = findItemOrAnswer(read, id, res);
    if (!it)
        return;
    geometryLibrary& library = read.library;
    // Compared before the assignment below. Choosing the item that is already active keeps its
    // derived data, though the manifest is saved again.
    const bool changed = library.ActiveID != id;
    library.ActiveID = id;
    if (Error e = saveGeometryLibrary(*store, projectID, library))
        return writeError(res, 500, kSaveManifestFailed);
    if (changed)
        dropDerivedGeometry(*store, projectID);
    writeJSON(res, 200, library.toJSON());
}

void Server::deleteProjectGeometry(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const std::string id = trimSpace(req.param("geometryID"));
    if (id.empty())
        return writeError(res, 400, kGeometryIDRequired);
    const std::string projectID = req.param("projectID");
    auto read = app::readGeometryLibrary(*store, projectID);
    const auto found = findItemOrAnswer(read, id, res);
    if (!found)
        return;
    // A reference and not a copy, because the iterator points into read.library.Items and erasing
    // it from another vector would be undefined.
    geometryLibrary& library = read.library;
    const auto it = *found;
    const auto sims = store->ListSimulations(projectID);
    if (sims.err)
        return writeError(res, 500, kReadReferencesFailed);
    json::Value users = json::Value::array();
    // The loop does not stop at the first match, so the 409 names every simulation that has to
    // change before the item can go.
    for (const Simulation& s : sims.value)
        if (s.Geometry && s.Geometry->GeometryID == id) {
            json::Value u = json::Value::record();
            u.set("simulation_id", s.SimulationID);
            u.set("name", s.Name);
            users.push_back(std::move(u));
        }
    if (!users.items().empty()) {
        json::Value answer = json::Value::record();
        answer.set("error", kReferenced);
        answer.set("code", "GEOMETRY_REFERENCED");
        answer.set("simulations", std::move(users));
        return writeJSON(res, 409, answer);
    }
    // Copied before the erase, which invalidates the iterator; the generations it names are needed
    // afterwards to remove the files.
    const geometryItem removed = *it;
    const bool wasActive = library.ActiveID == id;
    library.Items.erase(it);
    // With items A, B, C and B active, deleting B makes A active, while deleting C leaves B
    // active. Deleting the last item clears ActiveID, so it does not go on naming an item that is
    // gone.
    if (library.Items.empty())
        library.ActiveID.clear();
    else if (wasActive)
        library.ActiveID = library.Items.front().ID;
    if (Error e = saveGeometryLibrary(*store, projectID, library))
        return writeError(res, 500, kSaveManifestFailed);
    // Comes after the save, because the function reads the library from the store again. When it
    // fails, the item has already left the library although the answer is 500.
    if (Error e = deleteGeometryItemFiles(*store, projectID, removed)) {
        logger.error("delete geometry files", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kDeleteFilesFailed);
    }
    writeJSON(res, 200, library.toJSON());
}

void Server::generateProjectGeometryPreview(HttpRequest& req, HttpResponse& res)
{
    const auto read = app::readGeometryLibrary(*store, req.param("projectID"));
    if (read.err)
        return writeError(res, 500, kReadGeometryFailed);
    const geometryItem* item = read.found ? read.library.activeItem() : nullptr;
    if (!item)
        return writeError(res, 404, kGeometryNotAvailable);
    if (cadAssemblyMissing(res))
        return;
    // Only the error of this call is used; the reply is the library as it was read above. The
    // background context means the work does not end with a context of the request.
    const auto geometry = cadAssembly->Geometry(
        Context::background(), {"", req.param("projectID"), item->ID, item->Generation});
    if (geometry.err)
        return writeCadAssemblyError(res, geometry.err);
    writeJSON(res, 200, read.library.toJSON());
}

void Server::writeGeometryModel(HttpRequest& req, HttpResponse& res)
{
    constexpr std::int64_t kModelBodyLimit = 1 << 20;
    constexpr const char* kNameRequired = "model name is required";
    std::lock_guard cadEdit(cadEditMu);
    const std::string projectID = req.param("projectID");
    const std::string geometryID = req.param("geometryID");
    // POST without a geometry id creates a model, POST with one copies that item, and any other
    // method renames it.
    const bool creating = req.method == "POST" && geometryID.empty();
    const bool copying = req.method == "POST" && !geometryID.empty();
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, "read project failed");
    if (!project.found)
        return writeError(res, 404, kProjectNotFound);

    const auto body = readJSONBody(req, kModelBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeError(res, 400, kNameRequired);
    auto fields = json::RecordReader::open(body.value, "geometryModelRequest");
    if (fields.err)
        return writeError(res, 400, kNameRequired);
    std::string name;
    std::int64_t dimension = 0;
    std::optional<std::string> expectedGeneration;
    std::optional<std::int64_t> expectedVersion;
    for (Error e :
         {fields.value.text("name", name), fields.value.integer("model_dimension", dimension),
          fields.value.text("expected_generation", expectedGeneration),
          fields.value.integer("expected_document_version", expectedVersion)})
        if (e)
            return writeError(res, 400, kNameRequired);
    // A negative value must stop here, since the cast to std::uint64_t below would turn -1 into
    // 18446744073709551615.
    if (expectedVersion && *expectedVersion < 0)
        return writeError(res, 400, kNameRequired);
    name = trimSpace(name);
    if (name.empty())
        return writeError(res, 400, kNameRequired);
    // 0 stands for no dimension sent. A copy or rename that sends 2 is refused, a new model may
    // send 2 or 3, and a new model with 0 becomes 3 below.
    if (dimension != 0 && (!creating || (dimension != 2 && dimension != 3)))
        return writeError(res, 400, "model dimension is only set when creating a 2D or 3D model");

    auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, kReadGeometryFailed);
    geometryLibrary library = read.library;
    // When creating, this stays a blank item, and the tests of the expected values below compare
    // with that.
    geometryItem model;
    if (!creating) {
        const auto it = std::find_if(library.Items.begin(), library.Items.end(),
                                     [&](const geometryItem& g) { return g.ID == geometryID; });
        if (it == library.Items.end())
            return writeError(res, 404, "geometry model not found");
        model = *it;
    }
    if (expectedGeneration && *expectedGeneration != model.Generation)
        return writeError(res, 409, "geometry source changed; reload the scan definition");
    if (expectedVersion) {
        const auto doc = model.CADDocument.is_null()
                             ? Result<cadedit::Document>{{}, Error::make("no document")}
                             : cadedit::Document::fromJSON(model.CADDocument);
        // A model whose document is null or unreadable never matches, so any expected version gets
        // 409. The test and the save happen under one edit lock, so no other route that takes it
        // can change the document in between.
        if (doc.err || doc.value.Version != static_cast<std::uint64_t>(*expectedVersion))
            return writeError(res, 409, "CAD document changed; reload the scan definition");
    }
    if (creating || copying) {
        // The trip through text gives the new model a document of its own, so setting geometry_id
        // on it below cannot alter the source item. The generation is kept, so both items use the
        // same stored files.
        const auto copied = json::parse(json::to_string(model.toJSON()));
        auto fresh = copied.err ? Result<geometryItem>{{}, copied.err}
                                : geometryItem::fromJSON(copied.value);
        if (fresh.err)
            return writeError(res, 500, "copy geometry failed");
        model = std::move(fresh.value);
        model.ID = newID().substr(0, 12);
        if (creating) {
            model.CADDocument = cadedit::Document::fresh(model.ID, dimension == 2 ? 2 : 3).toJSON();
            model.Status = "empty";
        }
        // A copied document still names the id of its source until this line.
        if (model.CADDocument.is_object())
            model.CADDocument.set("geometry_id", model.ID);
    }
    model.Name = name;
    model.UpdatedAt = format_rfc3339(nowUTC());
    geometryLibrary next = library;
    next.Version = 3;
    // A new id is not found, so a created or copied model is appended and made active. A rename
    // finds its item and replaces it in place, leaving ActiveID alone.
    const auto it = std::find_if(next.Items.begin(), next.Items.end(),
                                 [&](const geometryItem& g) { return g.ID == model.ID; });
    if (it != next.Items.end()) {
        *it = model;
    } else {
        next.Items.push_back(model);
        next.ActiveID = model.ID;
    }
    if (Error e = saveGeometryLibrary(*store, projectID, next))
        return writeError(res, 500, "save geometry model failed");
    // A rename changes neither the stored geometry nor the active item, so it keeps the derived
    // data.
    if (creating || copying) {
        (void)store->DeleteProjectGeometryInfo(projectID);
        (void)store->DeleteProjectCadStructure(projectID);
    }
    writeJSON(res, creating || copying ? 201 : 200, next.toJSON());
}

} // namespace kor::app
