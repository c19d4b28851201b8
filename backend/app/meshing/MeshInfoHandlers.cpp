// A project's mesh once it exists: GET .../mesh-binding (the verified binding
// of the active mesh), GET .../mesh-info (the mesh information side file,
// normalised), GET .../facet-refs and DELETE .../mesh. The side files come
// from the preview conversion of the manifest's preview source.
#include "ConfigEnv.h"
#include "FileStore.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshInfo.h"
#include "PreviewCache.h"
#include "Server.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace kor::app {

namespace {

namespace fs = std::filesystem;

// Answers the mesh routes by working out which file the project's preview is drawn from and then
// reading the side files derived from it. findProjectPreviewSource names that source from the
// manifest, findMeshInfoCacheForSource and facetRefsMatchSource tell whether a stored side file
// belongs to it, and ensureProjectPreviewCache is called when none does. Helpers that are given
// the response write the error answer themselves, so a handler returns at once when they fail.
// Deletion goes from generation directories to the manifest catalog to the derived files.
constexpr const char* kFacetRefsFile = "facet_refs.json";
// Appended to the whole source name, extension included: "box.vtk" gives "box.vtk.kor_mesh.json".
constexpr const char* kMeshInfoEnding = ".kor_mesh.json";

bool listed(const std::vector<ProjectFile>& files, const std::string& name)
{
    return std::any_of(files.begin(), files.end(),
                       [&](const ProjectFile& f) { return f.Name == name; });
}

bool nonBlankText(const json::Value* v)
{
    return v && v->is_string() && !trimSpace(v->text()).empty();
}

// The pointer leads into v and holds only while v lives unchanged. A member of another type counts
// as missing.
const json::Value* objectMember(const json::Value& v, std::string_view key)
{
    const json::Value* m = v.find(key);
    return m && m->is_object() ? m : nullptr;
}

// The object in bytes (after a byte-order mark), else nullopt.
std::optional<json::Value> decodeObject(std::string_view bytes)
{
    auto doc = json::parse(dropUTF8BOM(bytes));
    if (doc.err || !doc.value.is_object())
        return std::nullopt;
    return std::move(doc.value);
}

} // namespace

// On false the error answer is already written, so the caller must return without writing another.
bool requireProject(Store& store, HttpResponse& res, const std::string& projectID)
{
    const Found project = store.ProjectExists(projectID);
    if (project.err)
        writeError(res, 500, "get project failed");
    else if (!project.found)
        writeError(res, 404, "project not found");
    return !project.err && project.found;
}

std::optional<std::vector<ProjectFile>> listProjectFilesOrAnswer(Store& store, HttpResponse& res,
                                                                 const std::string& projectID)
{
    auto files = store.ListProjectFiles(projectID);
    if (files.err)
        writeError(res, 500, "list project files failed");
    else if (!files.found)
        writeError(res, 404, "project not found");
    if (files.err || !files.found)
        return std::nullopt;
    return std::move(files.value);
}

std::string findMeshInfoCacheForSource(const std::vector<ProjectFile>& files,
                                       const std::string& source)
{
    // A blank source would otherwise look up the bare ending as a file name.
    if (trimSpace(source).empty())
        return "";
    // Both preview cache candidates of a side file are stored under this name.
    const std::string name = source + kMeshInfoEnding;
    return listed(files, name) ? name : "";
}

// The choice for a project without a preview source. Endings are compared in lower case, but the
// name is returned as stored, because it is then used to read the file. Names such as
// "box_preview.vtk.kor_mesh.json" are left out.
std::string findMeshInfoCache(const std::vector<ProjectFile>& files)
{
    const std::string previewEnding = std::string("_preview.vtk").append(kMeshInfoEnding);
    std::vector<std::string> names;
    for (const ProjectFile& f : files) {
        const std::string lower = toLowerASCII(f.Name);
        if ((lower == "mesh_info.json" || lower.ends_with(kMeshInfoEnding)) &&
            !lower.ends_with(previewEnding))
            names.push_back(f.Name);
    }
    // Sorting makes the choice independent of the listing order: of "b.kor_mesh.json" and
    // "a.kor_mesh.json" the second is taken, whichever is listed first.
    std::sort(names.begin(), names.end());
    return names.empty() ? "" : names.front();
}

// Text that does not decode, or that has no generated_from string, is a mismatch and not an error,
// so getProjectFacetRefs tries a conversion before it gives up on the file.
bool facetRefsMatchSource(std::string_view bytes, const std::string& source)
{
    // A byte-order mark makes the file undecodable here.
    if (dropUTF8BOM(bytes).size() != bytes.size())
        return false;
    const auto parsed = json::parse(bytes);
    if (parsed.err || !parsed.value.is_object())
        return false;
    const json::Value* from = parsed.value.find("generated_from");
    return from && from->is_string() && trimSpace(from->text()) == source;
}

json::Value normalizeMeshCellTypes(const json::Value& mesh)
{
    // The set drops repeats and sorts: cells of type "triangle", "tetra", "triangle" give
    // ["tetra", "triangle"].
    std::set<std::string> kept;
    if (const json::Value* cells = mesh.find("cells"); cells && cells->is_array())
        for (const json::Value& c : cells->items())
            if (const json::Value* type = c.is_object() ? c.find("type") : nullptr;
                nonBlankText(type))
                kept.insert(type->text());
    json::Value list = json::Value::array();
    for (const std::string& t : kept)
        list.push_back(t);
    return list;
}

// Adds missing members and leaves present ones as they are, so a value the caller set beforehand
// wins over a computed one.
json::Value normalizeMeshInfo(json::Value info)
{
    static const json::Value kNoObject = json::Value::record();
    const json::Value* meshPtr = objectMember(info, "mesh");
    const json::Value* metaPtr = objectMember(info, "metadata");
    // Copies, not references: fill adds members to info, which could move the objects that meshPtr
    // and metaPtr point to.
    const json::Value mesh = meshPtr ? *meshPtr : kNoObject;
    const json::Value meta = metaPtr ? *metaPtr : kNoObject;
    const auto fill = [&](const char* key, auto compute) {
        if (!info.find(key))
            info.set(key, compute());
    };
    fill("source_kind", [] { return json::Value(""); });
    fill("file_name", [&] {
        for (const char* key : {"sourceFile", "source_file"})
            if (const json::Value* v = meta.find(key); nonBlankText(v))
                return *v;
        return json::Value("");
    });
    fill("file_size", [] { return json::Value(0); });
    fill("n_points", [&] {
        // The array is counted as a flat list of coordinates, three to a point: 12 numbers give 4
        // points. Without it the metadata count is passed on as it stands.
        if (const json::Value* points = mesh.find("points"); points && points->is_array())
            return json::Value(static_cast<long long>(points->items().size() / 3));
        const json::Value* count = meta.find("pointCount");
        return count ? *count : json::Value(0);
    });
    fill("n_cells", [&] {
        if (const json::Value* cells = mesh.find("cells"); cells && cells->is_array())
            return json::Value(static_cast<long long>(cells->items().size()));
        for (const char* key : {"surfaceCellCount", "volumeCellCount"})
            if (const json::Value* v = meta.find(key))
                return *v;
        return json::Value(0);
    });
    fill("available_fields", [&] {
        const json::Value* fields = info.find("fields");
        return fields && fields->is_array() ? *fields : json::Value::array();
    });
    fill("cell_types", [&] { return normalizeMeshCellTypes(mesh); });
    // Reads available_fields, not fields, so it must run after the step that fills that member.
    // Only object entries are looked at: {"name": "facet_refs"} gives true, a plain string
    // "facet_refs" does not.
    fill("has_boundary_markers", [&] {
        const json::Value* fields = info.find("available_fields");
        if (fields && fields->is_array())
            for (const json::Value& f : fields->items())
                for (const char* key : {"name", "array_name"})
                    if (const json::Value* v = f.is_object() ? f.find(key) : nullptr;
                        v && v->is_string() && v->text() == "facet_refs")
                        return json::Value(true);
        return json::Value(false);
    });
    fill("n_surface_faces", [&] {
        // Null says that the count is unknown, which 0 would hide.
        const json::Value* v = meta.find("surfaceCellCount");
        return v ? *v : json::Value(nullptr);
    });
    return info;
}

// Takes the first listed file of the manifest's preview result, its preview boundary, and the
// active mesh itself if that can serve as a VTK source. An empty result also covers a missing or
// unreadable manifest, so callers cannot tell these cases apart.
std::string Server::findProjectPreviewSource(const std::string& projectID,
                                             const std::vector<ProjectFile>& files)
{
    const auto manifest = readMeshManifest(projectID);
    if (manifest.err || !manifest.found)
        return "";
    const meshManifest& m = manifest.value;
    // The active mesh check: a blank or missing active mesh counts as none.
    if (trimSpace(m.ActiveMeshFile).empty())
        return "";
    // Only the outcome of the read matters, not the bytes: without a readable active mesh the
    // preview files are not used, even if they are still listed.
    const auto active = store->ReadProjectFile(projectID, m.ActiveMeshFile);
    if (active.err || !active.found)
        return "";
    for (const std::string& name : {m.PreviewResultFile, m.PreviewBoundaryFile})
        if (!name.empty() && listed(files, name))
            return name;
    if (isVTKPreviewSource(m.ActiveMeshFile) && listed(files, m.ActiveMeshFile))
        return m.ActiveMeshFile;
    return "";
}

// Collects ids from the manifest and, when the store is a fileStore, from the directories on disk,
// so a generation that was stored but never published is removed too. The set keeps an id named in
// several places from being removed twice.
Error Server::removeAllMeshGenerationDirs(const std::string& projectID,
                                          const meshManifest& manifest)
{
    std::set<std::string> ids;
    if (const std::string active = trimSpace(manifest.Active); !active.empty())
        ids.insert(active);
    for (const meshGeneration& g : manifest.Generations)
        if (const std::string id = trimSpace(g.ID); !id.empty())
            ids.insert(id);
    if (auto* files = dynamic_cast<fileStore*>(store.get())) {
        std::error_code ec;
        fs::directory_iterator it(files->assetsKindDir(projectID, kAssetKindMesh), ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return Error::make("list mesh generations: " + ec.message());
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->is_directory(ec))
                ids.insert(it->path().filename().string());
        if (ec)
            return Error::make("list mesh generations: " + ec.message());
    }
    // The first failure ends the loop, and the ids sorted after it keep their directories.
    for (const std::string& id : ids)
        if (Error e = store->RemoveGenerationDir(projectID, kAssetKindMesh, id))
            return e;
    return Error();
}

// 404 means there is no active mesh; 409 means there is one, but its binding is missing or cannot
// be read as valid. The detailed reason goes to the log only.
void Server::getProjectMeshBinding(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const auto manifest = readMeshManifest(projectID);
    if (manifest.err)
        return writeError(res, 500, "read mesh manifest failed");
    if (!manifest.found || trimSpace(manifest.value.ActiveMeshFile).empty())
        return writeError(res, 404, "mesh not available");
    if (trimSpace(manifest.value.MeshBindingFile).empty())
        return writeError(res, 409, "active mesh has no mesh region binding");
    const auto active = readActiveMeshBinding(projectID);
    if (active.err || !active.found) {
        logger.info("active mesh binding is invalid",
                    {{"project_id", projectID},
                     {"error", active.err ? active.err.text() : "no binding file"}});
        return writeError(res, 409, "active mesh binding is invalid");
    }
    json::Value answer = json::Value::record();
    answer.set("status", "ready");
    answer.set("mode", active.binding.Mode);
    answer.set("binding", solverinput::meshBindingJSON(active.binding));
    writeJSON(res, 200, answer);
}

void Server::getProjectMeshInfo(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    auto files = listProjectFilesOrAnswer(*store, res, projectID);
    if (!files)
        return;
    const std::string source = findProjectPreviewSource(projectID, *files);
    std::string side = findMeshInfoCacheForSource(*files, source);
    if (side.empty() && !source.empty()) {
        // An unconfigured preview command does not fail the request here; it goes on and ends in
        // 404 if the side file is still not listed.
        if (Error e = ensureProjectPreviewCache(projectID, source);
            e && !e.is(errPreviewCommandNotConfigured())) {
            logger.warn("mesh info preview conversion failed",
                        {{"project_id", projectID}, {"error", e.text()}});
            return writeError(res, 503, "preview conversion failed");
        }
        // The first listing was taken before the conversion and cannot show a file written by it.
        files = listProjectFilesOrAnswer(*store, res, projectID);
        if (!files)
            return;
        side = findMeshInfoCacheForSource(*files, source);
    }
    // The search by name alone is kept for projects without a source; with one, it could answer
    // the information of a different mesh.
    if (side.empty() && source.empty())
        side = findMeshInfoCache(*files);
    if (side.empty())
        return writeError(res, 404, "mesh info not available");
    const auto bytes = store->ReadProjectFile(projectID, side);
    if (bytes.err)
        return writeError(res, 500, "read mesh info failed");
    if (!bytes.found)
        return writeError(res, 404, "mesh info not available");
    auto info = decodeObject(bytes.value);
    if (!info)
        return writeError(res, 500, "decode mesh info failed");
    // These values go in before normalizeMeshInfo, which keeps members already present, so the
    // manifest overrides the side file on kind and name. Without a readable manifest the kind
    // becomes empty and the side file's own name stays.
    const auto manifest = readMeshManifest(projectID);
    if (manifest.found) {
        info->set("source_kind", manifest.value.SourceKind);
        if (!trimSpace(manifest.value.ActiveMeshFile).empty())
            info->set("file_name", manifest.value.ActiveMeshFile);
    } else {
        info->set("source_kind", "");
    }
    writeJSON(res, 200, normalizeMeshInfo(std::move(*info)));
}

void Server::getProjectFacetRefs(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    if (!requireProject(*store, res, projectID))
        return;
    const auto files = listProjectFilesOrAnswer(*store, res, projectID);
    if (!files)
        return;
    const std::string source = findProjectPreviewSource(projectID, *files);
    auto stored = store->ReadProjectFile(projectID, kFacetRefsFile);
    if (stored.err)
        return writeError(res, 500, "read facet refs failed");
    const auto answerStored = [&](std::string_view bytes) {
        // The file is answered as it decodes; a byte-order mark makes it fail.
        const auto doc = json::parse(bytes);
        if (doc.err || !doc.value.is_object() || dropUTF8BOM(bytes).size() != bytes.size())
            return writeError(res, 500, "decode facet refs failed");
        writeJSON(res, 200, doc.value);
    };
    // Without a source there is nothing to compare, so the stored file is answered whatever it was
    // made from. With one, a file generated from "old.vtk" is not answered for "new.vtk".
    if (stored.found && (source.empty() || facetRefsMatchSource(stored.value, source)))
        return answerStored(stored.value);
    if (source.empty())
        return writeError(res, 404, "facet refs not available");
    if (Error e = ensureProjectPreviewCache(projectID, source);
        e && !e.is(errPreviewCommandNotConfigured())) {
        logger.warn("facet refs preview conversion failed",
                    {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 503, "preview conversion failed");
    }
    // The conversion may have replaced the file. The source is compared again because an
    // unconfigured command can leave the old file in place.
    stored = store->ReadProjectFile(projectID, kFacetRefsFile);
    if (stored.err)
        return writeError(res, 500, "read facet refs failed");
    if (stored.found && facetRefsMatchSource(stored.value, source))
        return answerStored(stored.value);
    // Having no facet references for the source is a normal result: the answer is 200 with an
    // empty list, not 404.
    json::Value empty = json::Value::record();
    empty.set("version", 1);
    empty.set("generated_from", source);
    empty.set("facet_refs", json::Value::array());
    empty.set("n_surface_faces", 0);
    writeJSON(res, 200, empty);
}

void Server::deleteProjectMesh(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    if (!requireProject(*store, res, projectID))
        return;
    // An unreadable manifest counts as an empty one.
    const auto manifest = readMeshManifest(projectID);
    // The directories go before the manifest, because the manifest names their ids. If a removal
    // fails, the manifest is still there for another attempt.
    if (Error e = removeAllMeshGenerationDirs(projectID,
                                              manifest.found ? manifest.value : meshManifest{})) {
        logger.error("delete mesh generation", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, "delete mesh generation failed");
    }
    if (Error e = store->DeleteProjectCatalog(projectID, kAssetKindMesh)) {
        logger.error("delete mesh manifest", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, "delete mesh manifest failed");
    }
    bool failed = false;
    // facet_refs.json has to go as well: without a manifest there is no preview source, and
    // getProjectFacetRefs would then answer any stored file. A failure does not end the loop, so
    // the remaining names are still tried before the 500.
    for (const char* name :
         {"mesh_manifest.json", "domain_ids.json", "generated_mesh.settings.json", kFacetRefsFile})
        if (Error e = store->DeleteProjectFile(projectID, name)) {
            logger.error("delete mesh derived file",
                         {{"project_id", projectID}, {"error", e.text()}});
            failed = true;
        }
    if (failed)
        return writeError(res, 500, "delete mesh derived files failed");
    json::Value answer = json::Value::record();
    answer.set("deleted", true);
    writeJSON(res, 200, answer);
}

} // namespace kor::app
