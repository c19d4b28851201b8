// A simulation's mesh generation files, with VTP previews of its legacy VTK
// views (?format=vtp) and their mesh information side files, and the VTP
// preview of the refinement preview of its fixed geometry generation. Both
// keep their conversions in the store's preview cache.
#include "JsonResponse.h"
#include "PreviewCache.h"
#include "ServeContent.h"
#include "Server.h"
#include "Simulation.h"

namespace kor::app {

namespace {

constexpr const char* kMeshInfoEnding = ".kor_mesh.json";
constexpr const char* kRefinementPreview = "refinement_preview.vtk";

// A produced VTP or side file saved as the cache entry of key; other
// outputs are skipped.
Result<bool> saveUnderKey(Store& store, const std::string& key, const std::string& name,
                          const std::string& bytes)
{
    // The bool is true on every path, also for a skipped output, so only the error part tells the
    // caller that something went wrong.
    if (name.ends_with(".vtp"))
        return {true, store.SaveCacheFile(kPreviewCacheKind, key, ".vtp", bytes)};
    if (name.ends_with(kMeshInfoEnding))
        return {true, store.SaveCacheFile(kMeshInfoCacheKind, key, kMeshInfoEnding, bytes)};
    return {true, Error()};
}

// The cache reader of a preview: the VTP entry for a name ending in ".vtp",
// the side file entry for any other.
Lookup<std::string> readUnderKey(Store& store, const std::string& key, const std::string& name)
{
    // Has to choose the same cache kind and ending as saveUnderKey, otherwise a saved entry would
    // not be found again.
    if (name.ends_with(".vtp"))
        return store.ReadCacheFile(kPreviewCacheKind, key, ".vtp");
    return store.ReadCacheFile(kMeshInfoCacheKind, key, kMeshInfoEnding);
}

void writeJSONBytes(HttpRequest& req, HttpResponse& res, const std::string& name, std::string bytes)
{
    res.set_header("Content-Type", "application/json");
    serveBytesContent(req, res, name, std::move(bytes));
}

} // namespace

// The URL's generation and file name are looked up in the simulation's mesh manifest, and the
// store is asked for a file only after a match. A side file comes from the cache, a VTK view with
// format=vtp is converted, and the rest is served as stored. Whatever finds no match falls through
// to the 404 at the end.
void Server::getSimulationMeshFile(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const std::string generationID = req.param("generationID"), fileName = req.param("fileName");
    // A side file is found through the source it describes: "view.vtk.kor_mesh.json" is cut to
    // "view.vtk", and that name is searched in the manifest.
    const bool sidecar = fileName.ends_with(kMeshInfoEnding);
    const std::string wanted =
        sidecar ? fileName.substr(0, fileName.size() - std::string(kMeshInfoEnding).size())
                : fileName;
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return writeSimulationReadError(res, state.err);
    if (state.found)
        for (const meshGeneration& g : state.value.Mesh.Generations) {
            if (g.ID != generationID)
                continue;
            for (const assetFileEntry& f : g.Files) {
                if (f.Name != wanted)
                    continue;
                if (sidecar) {
                    // The cache key is the hash recorded for the source file, so files with equal
                    // content share one entry. This branch only reads the cache; a side file
                    // exists there once a conversion has saved it.
                    auto cached =
                        store->ReadCacheFile(kMeshInfoCacheKind, f.SHA256, kMeshInfoEnding);
                    if (cached.err)
                        return writeError(res, 500, cached.err.text());
                    if (cached.found)
                        return writeJSONBytes(req, res, fileName, std::move(cached.value));
                    // An absent side file must not fall through to the code below, which would
                    // treat the request as one for the file itself.
                    continue;
                }
                // With format=vtp on a file that is not a VTK preview source, the parameter has no
                // effect and the stored bytes are served.
                if (req.query_value("format") == "vtp" && isVTKPreviewSource(fileName)) {
                    const std::string key = f.SHA256;
                    // The first callback reads the cache and the second fills it, both under the
                    // same key. The source file is read inside the second, so that read is made
                    // only if the callback runs.
                    return serveVtpPreview(
                        req, res, fileName,
                        [&](const std::string& name) { return readUnderKey(*store, key, name); },
                        [&]() -> Error {
                            // A listed file that the store does not have becomes
                            // errPreviewSourceNotFound, kept apart from a failed read, which
                            // passes on the store's own error.
                            const auto source = store->ReadGenerationFile(projectID, kAssetKindMesh,
                                                                          generationID, fileName);
                            if (source.err)
                                return source.err;
                            if (!source.found)
                                return errPreviewSourceNotFound();
                            return ensurePreviewCache(
                                fileName, "kor-simulation-preview-*", source.value,
                                [&](const std::string& name, const std::string& bytes) {
                                    return saveUnderKey(*store, key, name, bytes);
                                },
                                cfg.PreviewTimeout);
                        },
                        "read simulation preview failed", "private, max-age=3600");
                }
                // A file that is in the manifest but not in the store is no error here; the loop
                // goes on and ends in the 404.
                auto bytes =
                    store->ReadGenerationFile(projectID, kAssetKindMesh, generationID, fileName);
                if (bytes.err)
                    return writeError(res, 500, "read mesh file failed");
                if (bytes.found)
                    return serveBytesContent(req, res, fileName, std::move(bytes.value));
            }
        }
    writeError(res, 404, "simulation mesh file not found");
}

// Serves one fixed source, the refinement preview, and its side file. It is limited to the
// geometry generation the simulation uses now, so a link to an earlier generation gets 404 after
// the geometry is switched.
void Server::getSimulationGeometryPreview(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const std::string generationID = req.param("generationID"), fileName = req.param("fileName");
    // Gives "refinement_preview.vtk.kor_mesh.json", the one side file name this route accepts.
    const std::string sidecarName = std::string(kRefinementPreview) + kMeshInfoEnding;
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return writeSimulationMutationError(res, state.err);
    const auto& geometry = state.value.Simulation.Geometry;
    if (!state.found || !geometry || geometry->Generation != generationID ||
        (fileName != kRefinementPreview && fileName != sidecarName))
        return writePlainNotFound(res);
    // Both requests need the source bytes, even the side file's, because the cache key is computed
    // from them; the mesh route takes its key from the manifest instead.
    const auto source =
        store->ReadGenerationFile(projectID, kAssetKindGeometry, generationID, kRefinementPreview);
    if (source.err)
        return writeSimulationMutationError(res, source.err);
    if (!source.found)
        return writePlainNotFound(res);
    const std::string key = previewSourceSHA256(source.value);
    if (fileName == sidecarName) {
        // The side file is not produced on request. Until a conversion has saved one under this
        // key, the answer is 404.
        auto cached = store->ReadCacheFile(kMeshInfoCacheKind, key, kMeshInfoEnding);
        if (cached.err)
            return writeSimulationMutationError(res, cached.err);
        if (!cached.found)
            return writePlainNotFound(res);
        return writeJSONBytes(req, res, fileName, std::move(cached.value));
    }
    // The callbacks capture the local key and source by reference, so they may run only while this
    // call lasts. The bytes read above are converted directly, without a second read.
    serveVtpPreview(
        req, res, fileName,
        [&](const std::string& name) { return readUnderKey(*store, key, name); },
        [&] {
            return ensurePreviewCache(
                fileName, "kor-refinement-preview-*", source.value,
                [&](const std::string& name, const std::string& bytes) {
                    return saveUnderKey(*store, key, name, bytes);
                },
                cfg.PreviewTimeout);
        },
        "read simulation geometry preview failed", "private, max-age=3600");
}

} // namespace kor::app
