// The routes under /api/materials: the listing of both libraries, one
// material's detail, create, update and delete in the user's library, and
// import from and export to files on this machine. Every request reads the
// folders afresh; no lock guards them (each write replaces a whole file).
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MaterialLibrary.h"
#include "RequestBody.h"
#include "Server.h"
#include "StoreFiles.h"

#include <algorithm>
#include <unistd.h>

namespace kor::app {

namespace {

// Applies to create and update bodies only; import and export read theirs with the limit below.
constexpr std::int64_t kMaterialBodyLimit = 1048576; // 1 MiB
// 2^62 bytes, far above any real body, so in practice the length of the path and id lists is not
// bounded here.
constexpr std::int64_t kUnlimitedBody = std::int64_t(1) << 62;
constexpr const char* kGetFailed = "get material failed";
constexpr const char* kNotFound = "material not found";
constexpr const char* kReadOnly = "built-in materials are read-only";

// The detail of the id: the user's library first, then the built-in one.
MaterialRead lookUpMaterial(const Config& cfg, const std::string& id)
{
    // An id present in both libraries resolves to the user's copy. A read error also ends the
    // lookup here, so a failed user read is reported and not masked by a built-in material of the
    // same id.
    MaterialRead user =
        readMaterialDetailFrom(cfg.UserMaterialsLibraryDir, id, kMaterialSourceUser);
    if (user.err || user.found)
        return user;
    return readMaterialDetailFrom(cfg.MaterialsLibraryDir, id, kMaterialSourceBuiltin);
}

// The properties and category of a create or update body; nullopt after
// answering 400 "invalid json".
struct MaterialMutation {
    json::Value props;
    std::string category;
};
std::optional<MaterialMutation> decodeMaterialMutation(HttpResponse& res, HttpRequest& req)
{
    const auto body = readJSONBody(req, kMaterialBodyLimit);
    // Null stands for a failed read, a body that is not an object and a missing member alike, so
    // the one test below covers all three. The pointer refers into body and is valid only while
    // body lives.
    const json::Value* props =
        body.status == BodyRead::Ok && body.value.is_object() ? body.value.find("props") : nullptr;
    // The category is optional: missing or null ends up as an empty string, while any other
    // non-string, such as 5, is refused with 400.
    const json::Value* category = props ? body.value.find("category") : nullptr;
    if (!props || props->is_null() || !props->is_object() ||
        (category && !category->is_null() && !category->is_string())) {
        writeError(res, 400, "invalid json");
        return std::nullopt;
    }
    // Copies both values out, since props and category point into the local body.
    return MaterialMutation{*props, category && category->is_string() ? category->text() : ""};
}

// The strings of an array member, or nullopt when it is not one.
std::optional<std::vector<std::string>> stringList(const json::Value& body, const char* key)
{
    const json::Value* list = body.is_object() ? body.find(key) : nullptr;
    // A missing or null member counts as an empty list, not as a wrong type. Both callers
    // therefore test for empty as well as for nullopt.
    if (list == nullptr || list->is_null())
        return std::vector<std::string>{};
    if (!list->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    // One wrong element rejects the whole list: ["a", 1] gives nullopt, not ["a"].
    for (const json::Value& v : list->items()) {
        if (!v.is_string())
            return std::nullopt;
        out.push_back(v.text());
    }
    return out;
}

// Answers for an id that the user's library does not have.
void answerNotUserMaterial(HttpResponse& res, const Config& cfg, const std::string& id)
{
    // Called by update and delete after the user's library had no such id. A second look in the
    // built-in library separates a material that exists but may not be changed (403) from an
    // unknown id (404).
    const MaterialRead builtin =
        readMaterialDetailFrom(cfg.MaterialsLibraryDir, id, kMaterialSourceBuiltin);
    if (builtin.err)
        return writeError(res, 500, kGetFailed);
    writeError(res, builtin.found ? 403 : 404, builtin.found ? kReadOnly : kNotFound);
}

// With full set each entry is the complete detail, as import answers; otherwise the summary, as
// the listing answers. An empty list gives an empty array.
json::Value detailsJSON(const std::vector<MaterialDetail>& list, bool full)
{
    json::Value out = json::Value::array();
    for (const MaterialDetail& d : list)
        out.push_back(full ? d.detailJSON() : d.summaryJSON());
    return out;
}

} // namespace

void Server::listMaterials(HttpRequest&, HttpResponse& res)
{
    // Both libraries must be readable: an error in either answers 500, and no partial list is
    // sent.
    auto builtin = listMaterialSummariesFrom(cfg.MaterialsLibraryDir, kMaterialSourceBuiltin);
    if (builtin.err)
        return writeError(res, 500, "list materials failed");
    auto user = listMaterialSummariesFrom(cfg.UserMaterialsLibraryDir, kMaterialSourceUser);
    if (user.err)
        return writeError(res, 500, "list user materials failed");
    std::vector<MaterialDetail> all = std::move(builtin.value);
    all.insert(all.end(), std::make_move_iterator(user.value.begin()),
               std::make_move_iterator(user.value.end()));
    // Groups by source, then orders by name. The sort is stable, so materials of one source with
    // the same name keep the order in which their library listed them.
    std::stable_sort(all.begin(), all.end(), [](const MaterialDetail& a, const MaterialDetail& b) {
        return a.Source != b.Source ? a.Source < b.Source : a.Name < b.Name;
    });
    writeJSON(res, 200, detailsJSON(all, false));
}

void Server::createMaterial(HttpRequest& req, HttpResponse& res)
{
    // An empty result means the 400 has already been written, so the handler must return without
    // answering again.
    const auto input = decodeMaterialMutation(res, req);
    if (!input)
        return;
    // The id comes from newID, not from the body.
    auto saved =
        saveUserMaterial(cfg.UserMaterialsLibraryDir, newID(), input->props, input->category);
    if (saved.err)
        return writeError(res, 400, saved.err.text());
    writeJSON(res, 201, saved.value.detailJSON());
}

void Server::getMaterial(HttpRequest& req, HttpResponse& res)
{
    const MaterialRead read = lookUpMaterial(cfg, req.param("materialID"));
    if (read.err)
        return writeError(res, 500, kGetFailed);
    if (!read.found)
        return writeError(res, 404, kNotFound);
    writeJSON(res, 200, read.detail.detailJSON());
}

void Server::updateMaterial(HttpRequest& req, HttpResponse& res)
{
    const std::string id = req.param("materialID");
    // The id is checked before the body is decoded, so an unknown id answers 404 even when the
    // body is invalid, and an update does not create a material.
    const MaterialRead user =
        readMaterialDetailFrom(cfg.UserMaterialsLibraryDir, id, kMaterialSourceUser);
    if (user.err)
        return writeError(res, 500, kGetFailed);
    if (!user.found)
        return answerNotUserMaterial(res, cfg, id);
    const auto input = decodeMaterialMutation(res, req);
    if (!input)
        return;
    // Only the body's values are passed on; nothing from the record read above is merged in here.
    // Leaving out the category passes an empty one.
    auto saved = saveUserMaterial(cfg.UserMaterialsLibraryDir, id, input->props, input->category);
    if (saved.err)
        return writeError(res, 400, saved.err.text());
    writeJSON(res, 200, saved.value.detailJSON());
}

void Server::deleteMaterial(HttpRequest& req, HttpResponse& res)
{
    // The trimmed id serves both the lookup and the path below, so the material found and the file
    // removed go by the same name.
    const std::string id = trimSpace(req.param("materialID"));
    const MaterialRead user =
        readMaterialDetailFrom(cfg.UserMaterialsLibraryDir, id, kMaterialSourceUser);
    if (user.err)
        return writeError(res, 500, kGetFailed);
    if (!user.found)
        return answerNotUserMaterial(res, cfg, id);
    const std::string path = cfg.UserMaterialsLibraryDir + "/" + id + ".json";
    // A file that vanished after the lookup also makes unlink fail, which answers 500 and not 404.
    if (::unlink(path.c_str()) != 0)
        return writeError(res, 500, "delete material failed");
    json::Value answer = json::Value::record();
    answer.set("deleted", true);
    writeJSON(res, 200, answer);
}

void Server::importMaterials(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kUnlimitedBody);
    const auto paths = body.status == BodyRead::Ok ? stringList(body.value, "paths") : std::nullopt;
    if (!paths || paths->empty())
        return writeError(res, 400, "material file paths are required");
    // Failures of single files come back in errors beside the imported materials, and the status
    // stays 200 even when errors is not empty. Clients must look at that list.
    const MaterialImportResult result = importMaterialFiles(cfg.UserMaterialsLibraryDir, *paths);
    json::Value errors = json::Value::array();
    for (const MaterialFileError& e : result.errors) {
        json::Value entry = json::Value::record();
        entry.set("file", e.file);
        entry.set("message", e.message);
        errors.push_back(std::move(entry));
    }
    json::Value answer = json::Value::record();
    answer.set("materials", detailsJSON(result.materials, true));
    answer.set("errors", std::move(errors));
    writeJSON(res, 200, answer);
}

void Server::exportMaterials(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kUnlimitedBody);
    const json::Value* path =
        body.status == BodyRead::Ok && body.value.is_object() ? body.value.find("path") : nullptr;
    const auto ids =
        body.status == BodyRead::Ok ? stringList(body.value, "material_ids") : std::nullopt;
    if (!ids || ids->empty() || (path && !path->is_null() && !path->is_string()))
        return writeError(res, 400, "select materials to export");
    // A missing or null path passed the type test above; it becomes an empty target and is left to
    // the extension check.
    const std::string target = path && path->is_string() ? path->text() : "";
    // The extension also selects the encoding further down, so it is checked before any material
    // is read.
    const std::string ext = materialPathExtension(target);
    if (ext != ".json" && ext != ".zip")
        return writeError(res, 400, "choose a JSON or ZIP file");
    std::vector<json::Value> materials;
    // Export is all or nothing: the first id that fails or is missing ends the request before
    // anything is written. Order and repeats follow the request, so the ids a, b, a give three
    // entries and a count of 3.
    for (const std::string& id : *ids) {
        const MaterialRead read = lookUpMaterial(cfg, id);
        if (read.err)
            return writeError(res, 500, read.err.text());
        if (!read.found)
            return writeError(res, 404, std::string(kNotFound) + ": " + id);
        // Works on a copy of the properties, from which the two library members are removed so
        // that the export does not carry them.
        json::Value m = read.detail.Props;
        m.erase("library_id");
        m.erase("library_source");
        // The category is held beside Props, so it has to be added to the exported record
        // separately; an empty one adds no _meta.
        if (!read.detail.Category.empty()) {
            json::Value meta = json::Value::map();
            meta.set("category", read.detail.Category);
            m.set("_meta", std::move(meta));
        }
        materials.push_back(std::move(m));
    }
    // The whole export is built in memory first, so an encoding error leaves an existing target
    // file untouched.
    const auto bytes = encodeMaterialExport(materials, ext);
    if (bytes.err)
        return writeError(res, 500, bytes.err.text());
    // Replaces a file already at target in one step; when the write fails, the error's text goes
    // out with a 500.
    if (Error e = writeFileAtomic(target, bytes.value))
        return writeError(res, 500, e.text());
    json::Value answer = json::Value::record();
    answer.set("count", static_cast<long long>(materials.size()));
    answer.set("path", target);
    writeJSON(res, 200, answer);
}

} // namespace kor::app
