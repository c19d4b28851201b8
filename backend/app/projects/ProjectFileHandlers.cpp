// Project files, the asset catalogs and the preview image. An upload is
// spooled to a temporary file by the form reader and streamed to the store
// from there; a mesh file becomes a new generation of the project's mesh
// (legacy layout only), published as the active mesh. Downloads are served
// from an open file with byte ranges, never read whole.
#include "ConfigEnv.h"
#include "DomainIDs.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshBinding.h"
#include "MeshViews.h"
#include "MultipartUpload.h"
#include "ProjectMeshInput.h"
#include "Read.h"
#include "ServeContent.h"
#include "Server.h"

namespace kor::app {

namespace {

// Handles the HTTP side of project files, assets and previews: each handler validates the request,
// calls the store and turns its result into a status and a body. The mesh upload is the one long
// path: the spooled file is converted, stored as a new generation, joined by preview and binding
// files, and published last. Until that publication succeeds, a guard object undoes the generation
// on each early return. The helpers above the handlers report failure through their return values,
// so the handlers choose the answer.
constexpr std::int64_t kPreviewLimit = 4194304; // 4 MiB
// The bound is 64 * 1048576 = 67108864 bytes. It applies only to the fallback that loads the spool
// file into memory when conversion has failed.
constexpr std::size_t kDomainIDsReadLimit = std::size_t(64) << 20;
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

constexpr const char* kGetProjectFailed = "get project failed";
constexpr const char* kListFailed = "list project files failed";
constexpr const char* kParamsUpload =
    "project parameters must be saved through the authoring endpoint";
constexpr const char* kUnsafeName = "unsafe file name";
constexpr const char* kSaveFileFailed = "save project file failed";
constexpr const char* kSaveMeshFailed = "save mesh failed";
constexpr const char* kSaveConvertedFailed = "save converted mesh failed";
constexpr const char* kSaveRegionsFailed = "save mesh regions failed";
constexpr const char* kSaveManifestFailed = "save mesh manifest failed";
constexpr const char* kReadFileFailed = "read project file failed";
constexpr const char* kReadGeometryFailed = "read geometry catalog failed";
constexpr const char* kReadMeshFailed = "read mesh catalog failed";
constexpr const char* kPreviewTooLarge = "project preview is too large";
constexpr const char* kPreviewNotPNG = "project preview must be a PNG image";
constexpr const char* kSavePreviewFailed = "save project preview failed";
constexpr const char* kGetPreviewFailed = "get project preview failed";
constexpr const char* kMeshManifestName = "mesh_manifest.json";
constexpr const char* kBindingFile = "mesh_binding.json";

// Only the name is lowered, so the suffix must be passed in lower case: "Part.PRBMSH" matches
// ".prbmsh". The length test comes first because the subtraction would wrap around for a name
// shorter than the suffix.
bool endsWithFold(const std::string& name, std::string_view suffix)
{
    return name.size() >= suffix.size() &&
           toLowerASCII(name.substr(name.size() - suffix.size())) == suffix;
}

// Reads a raw body up to limit bytes; false when it is longer or breaks off.
bool readRawBody(HttpRequest& req, std::int64_t limit, std::string& out)
{
    // The declared length gives an early refusal before a byte is read; the callback below still
    // counts what really arrives.
    if (req.body_length > limit)
        return false;
    bool over = false;
    // A request without a body reader counts as complete and leaves out empty. The over flag is
    // kept apart from the reader's result, so an oversized body is refused whatever read_body
    // returns once the callback has stopped it.
    const bool complete = !req.read_body || req.read_body([&](const char* data, std::size_t n) {
        // The test precedes the append, so out never grows past limit. With limit 10 and 8 bytes
        // held, a chunk of 2 is taken and a chunk of 3 is refused whole.
        if (static_cast<std::int64_t>(out.size() + n) > limit) {
            over = true;
            return false;
        }
        out.append(data, n);
        return true;
    });
    return complete && !over;
}

// The domain ids document of a mesh upload ("domain_ids.json"), tied to the
// uploaded file by name and content hash.
// The conversion of an uploaded ".prbmsh", read from its spool file.
struct UploadConversion {
    bool done = false;
    std::string error;
    msh2prbmsh::ConversionResult mesh;
};

// A failed conversion is returned as text in the result, not as an error to stop on, because the
// uploaded mesh is still stored and published without its derived files.
UploadConversion convertUpload(const UploadedFile& file)
{
    auto mesh = msh2prbmsh::ReadFile(file.Path);
    if (mesh.err)
        return {false, trimSpace(mesh.err.text()), {}};
    return {true, "", std::move(mesh.value)};
}

// The domain ids of a mesh upload: those of the converted mesh, else those
// the lenient reader finds in a spool file small enough to read whole.
std::optional<std::vector<std::int64_t>> uploadDomainIDs(const UploadConversion& conversion,
                                                         const UploadedFile& file)
{
    if (conversion.done)
        return conversion.mesh.DomainIDs;
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one.
    if (file.Size < 0 || static_cast<std::size_t>(file.Size) > kDomainIDsReadLimit)
        return std::nullopt;
    // Each step runs only if the one before succeeded and otherwise hands its error on. A failure
    // to open, read or parse therefore ends as nullopt, which makes the upload skip the domain ids
    // document.
    auto reader = FdReader::open(file.Path);
    const auto bytes = reader.err ? Result<std::string>{{}, reader.err} : readAll(*reader.value);
    const auto ids = bytes.err ? Result<std::vector<std::int64_t>>{{}, bytes.err}
                               : preprocess::ExtractDomainIDsFromPrbmsh(bytes.value);
    if (ids.err)
        return std::nullopt;
    return ids.value;
}

} // namespace

void Server::listProjectFiles(HttpRequest& req, HttpResponse& res)
{
    const auto list = store->ListProjectFiles(req.param("projectID"));
    if (list.err) {
        logger.error("list project files", {{"error", list.err.text()}});
        return writeError(res, 500, kListFailed);
    }
    if (!list.found)
        return writeError(res, 404, kProjectNotFound);
    json::Value answer = json::Value::array();
    // The mesh manifest is stored among the project files but is kept out of the listing.
    for (const ProjectFile& f : list.value)
        if (f.Name != kMeshManifestName)
            answer.push_back(f.toJSON());
    writeJSON(res, 200, answer);
}

// Checks run from the project to the form to the name, so nothing is stored for an unknown project
// or a refused name. Files that are not mesh input are saved directly and answered at once. Mesh
// input goes on to a new generation, whose files must all be saved before the manifest is
// published.
void Server::uploadProjectFile(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const auto project = store->GetProject(projectID);
    if (project.err)
        return writeError(res, 500, kGetProjectFailed);
    if (!project.found)
        return writeError(res, 404, kProjectNotFound);
    // An empty result returns without writing an answer here, so the form parser has to have
    // filled res itself.
    const auto file = parseMultipartUploadFile(res, req, maxUploadBytes(cfg));
    if (!file)
        return;
    const std::string name = file->Filename;
    // The comparison is on the lowered name, so "Params.JSON" is refused as well. It comes before
    // the general name check to give the more specific message.
    if (toLowerASCII(name) == "params.json")
        return writeError(res, 400, kParamsUpload);
    if (!isSafeUploadName(name))
        return writeError(res, 400, kUnsafeName);
    ProjectFile entry;
    entry.Name = name;
    if (!preprocess::IsProjectMeshInputFile(name)) {
        auto stream = FdReader::open(file->Path);
        const auto written = stream.err
                                 ? Result<std::int64_t>{0, stream.err}
                                 : store->SaveProjectFileReader(projectID, *stream.value, entry);
        if (written.err) {
            logger.error("save project file",
                         {{"project_id", projectID}, {"error", written.err.text()}});
            return writeError(res, 500, kSaveFileFailed);
        }
        // The size reported is the count the store wrote, not the size the form reader recorded.
        entry.Size = written.value;
        return writeJSON(res, 200, entry.toJSON());
    }
    // A project in the simulations layout keeps its meshes per simulation:
    // refuse before anything is stored.
    if (project.value.WorkspaceVersion >= 3)
        return writeError(res, 409, errSelectSimulation().text());

    const bool prbmsh = endsWithFold(name, ".prbmsh");
    UploadConversion conversion;
    if (prbmsh) {
        // The outcome only fills the entry's status and error. With "conversion_failed" the
        // request still goes on and can answer 200, so a client has to look at the status field.
        conversion = convertUpload(*file);
        entry.ConversionStatus = conversion.done ? "done" : "conversion_failed";
        entry.ConversionError = conversion.error;
    } else {
        entry.ConversionStatus = "not_applicable";
    }
    auto stream = FdReader::open(file->Path);
    const auto saved = stream.err ? Result<GenerationSave>{{}, stream.err}
                                  : store->SaveNextGenerationAssetReader(
                                        projectID, kAssetKindMesh, name, *stream.value, false);
    if (saved.err) {
        logger.error("save mesh", {{"project_id", projectID}, {"error", saved.err.text()}});
        return writeError(res, 500, kSaveMeshFailed);
    }
    bool kept = false;
    // The destructor runs on every return below and removes the generation while kept is false, so
    // the error branches need no cleanup of their own. It holds references, which is sound because
    // saved and kept are declared earlier and are therefore destroyed later.
    struct Rollback {
        Server& server;
        const std::string& projectID;
        const std::string& generationID;
        const bool& kept;
        ~Rollback()
        {
            if (!kept)
                server.rollbackGeneration(projectID, kAssetKindMesh, generationID);
        }
    } rollback{*this, projectID, saved.value.GenerationID, kept};
    const std::string& generationID = saved.value.GenerationID;
    entry.Size = saved.value.Bytes;

    meshGeneration g;
    g.ID = generationID;
    g.CreatedAt = wholeSecondsNow();
    g.SourceKind = "upload";
    g.GeneratedFrom = name;
    g.Files.push_back({name, saved.value.BlobID, saved.value.Bytes, false});
    // The generation record and the manifest carry the same preview and binding fields. Both are
    // filled side by side from here on, and a field added to one usually belongs in the other.
    meshManifest manifest = newMeshManifestFromSHA(name, "upload", "", saved.value.BlobID);
    if (conversion.done) {
        // Each derived file is saved under the new generation and then listed in g.Files with the
        // hash the store returned. One failed save abandons the whole generation through the
        // guard.
        for (const auto& [output, bytes] : previewFiles(conversion.mesh)) {
            const auto sha = store->SaveGenerationFile(projectID, kAssetKindMesh, generationID,
                                                       output, bytes, false);
            if (sha.err)
                return writeError(res, 500, kSaveConvertedFailed);
            g.Files.push_back({output, sha.value, static_cast<std::int64_t>(bytes.size()), false});
        }
        g.PreviewResultFile = manifest.PreviewResultFile = "mesh_result.vtk";
        // The boundary file is named only if the mesh has boundary cells; with a count of 0 both
        // fields keep their initial value. The edge file below follows the same rule.
        if (conversion.mesh.BoundaryCellCount > 0)
            g.PreviewBoundaryFile = manifest.PreviewBoundaryFile = "mesh_boundary.vtk";
    }
    // Domain ids can be found even after a failed conversion, through the lenient reader. The
    // document is optional: if saving it fails, that is only logged and the upload continues.
    if (prbmsh)
        if (const auto ids = uploadDomainIDs(conversion, *file)) {
            ProjectFile doc{kDomainIDsFile, 0, "", "", ""};
            const std::string bytes = domainIDsDocument(name, saved.value.BlobID, *ids);
            doc.Size = static_cast<std::int64_t>(bytes.size());
            if (Error e = store->SaveProjectFile(projectID, bytes, doc))
                logger.info("domain ids not saved",
                            {{"project_id", projectID}, {"error", e.text()}});
        }
    if (conversion.done) {
        // The binding records the generation id and the blob id next to the mesh's dimension,
        // domain ids and facet references, so it can only be built after the upload has been
        // saved. Its own hash goes into both the generation and the manifest.
        const std::string binding = solverinput::encodeMeshBinding(solverinput::importedMeshBinding(
            generationID, saved.value.BlobID, conversion.mesh.Dimension, conversion.mesh.DomainIDs,
            conversion.mesh.FacetRefs));
        const auto sha = store->SaveGenerationFile(projectID, kAssetKindMesh, generationID,
                                                   kBindingFile, binding, false);
        if (sha.err)
            return writeError(res, 500, kSaveRegionsFailed);
        g.Files.push_back(
            {kBindingFile, sha.value, static_cast<std::int64_t>(binding.size()), false});
        g.MeshBindingFile = manifest.MeshBindingFile = kBindingFile;
        g.MeshBindingSHA256 = manifest.MeshBindingSHA256 = sha.value;
        if (conversion.mesh.EdgeCellCount > 0)
            g.PreviewEdgeFile = manifest.PreviewEdgeFile = "mesh_edge.vtk";
    }
    // Publication comes last, so the manifest never names a generation whose files are still being
    // written.
    if (Error e = publishMeshGeneration(projectID, generationID, manifest, g)) {
        logger.error("publish mesh", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kSaveManifestFailed);
    }
    // Set only after publication succeeded; set earlier, a failed publication would leave the
    // generation behind.
    kept = true;
    writeJSON(res, 200, entry.toJSON());
}

void Server::downloadProjectFile(HttpRequest& req, HttpResponse& res)
{
    const std::string name = req.param("fileName");
    const std::string projectID = req.param("projectID");
    // Asking for "vtp" has an effect only for names that count as VTK preview sources; for other
    // names the parameter is ignored and the stored file is sent.
    if (req.query_value("format") == "vtp" && isVTKPreviewSource(name))
        return serveVtpPreview(
            req, res, name,
            [&](const std::string& file) { return store->ReadProjectFile(projectID, file); },
            [&] { return ensureProjectPreviewCache(projectID, name); }, "read project file failed",
            "public, max-age=3600");
    const auto opened = store->OpenProjectFile(projectID, name);
    if (opened.err) {
        logger.error("read project file", {{"error", opened.err.text()}});
        return writeError(res, 500, kReadFileFailed);
    }
    if (!opened.found)
        return writePlainNotFound(res);
    serveFileContent(req, res, name, opened.value);
}

void Server::getProjectAssets(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, kGetProjectFailed);
    if (!project.found)
        return writeError(res, 404, kProjectNotFound);
    const auto geometry = readGeometryLibrary(projectID);
    if (geometry.err)
        return writeError(res, 500, kReadGeometryFailed);
    const auto mesh = readMeshManifest(projectID);
    if (mesh.err)
        return writeError(res, 500, kReadMeshFailed);
    // Both catalogs are read before the answer is built, so a failure in either gives a 500 and
    // never half an answer.
    json::Value answer = json::Value::record();
    answer.set("geometry", geometry.value);
    answer.set("mesh", mesh.value.toJSON());
    writeJSON(res, 200, answer);
}

void Server::saveProjectPreview(HttpRequest& req, HttpResponse& res)
{
    std::string image;
    if (!readRawBody(req, kPreviewLimit, image)) {
        // The body may be only partly read at this point. Closing the connection keeps the
        // leftover bytes from being taken for the next request.
        res.set_header("Connection", "close");
        return writeError(res, 413, kPreviewTooLarge);
    }
    // Only the eight signature bytes are checked; the rest of the image is not decoded. A body
    // shorter than that, including an empty one, answers 400.
    if (image.size() < kPngSignature.size() ||
        image.compare(0, kPngSignature.size(), kPngSignature) != 0)
        return writeError(res, 400, kPreviewNotPNG);
    const std::string projectID = req.param("projectID");
    if (Error e = store->SaveProjectPreview(projectID, image)) {
        // The project is looked up only after a failed save, to tell a missing project (404) from
        // a storage failure (500). If the lookup itself fails, the answer stays 500.
        const Found project = store->ProjectExists(projectID);
        if (!project.err && !project.found)
            return writeError(res, 404, kProjectNotFound);
        logger.error("save project preview", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kSavePreviewFailed);
    }
    json::Value answer = json::Value::record();
    answer.set("saved", true);
    writeJSON(res, 200, answer);
}

void Server::getProjectPreview(HttpRequest& req, HttpResponse& res)
{
    const auto image = store->ReadProjectPreview(req.param("projectID"));
    if (image.err) {
        logger.error("get project preview", {{"error", image.err.text()}});
        return writeError(res, 500, kGetPreviewFailed);
    }
    if (!image.found)
        return writePlainNotFound(res);
    res.write_status(200);
    res.set_header("Content-Type", "image/png");
    // The address stays the same when a new preview replaces the old one, so a cached copy could
    // show an outdated image.
    res.set_header("Cache-Control", "no-store");
    res.body = std::move(image.value);
}

} // namespace kor::app
