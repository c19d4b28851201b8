// The project's mesh manifest: reading and saving it through the store's
// "mesh" catalog, publishing a new generation into it, undoing a generation
// that was stored but not published, and the project's geometry library as
// far as this build reads it. A publication reads, merges and saves in three
// store calls, so the publications of one project hold a lock of their own.
#include "ConfigEnv.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshViews.h"
#include "Server.h"
#include "Sha256.h"

namespace kor::app {

namespace {

// Keeps the manifest as JSON text in the store and turns it into a meshManifest and back, dropping
// a leading byte-order mark on reading. A caller builds a manifest with newMeshManifest, and
// publishMeshGeneration then fills in the active id and the generation list from what is stored.
// That merge runs under a lock for the project, while plain reads and saves take none.
// rollbackGeneration removes a generation's directory and does not touch the manifest.
std::string_view manifestWithoutBOM(std::string_view text)
{
    return text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

} // namespace

std::string wholeSecondsNow()
{
    // Fractions are cut off, not rounded: 12:00:05.9 is written as 12:00:05.
    return formatStoreTime(std::chrono::floor<std::chrono::seconds>(nowUTC()));
}

// For callers that already have the hash. Active and Generations stay unset here.
meshManifest newMeshManifestFromSHA(const std::string& activeMeshFile,
                                    const std::string& sourceKind, const std::string& sourceCaseID,
                                    const std::string& sha256)
{
    meshManifest m;
    m.Version = 1;
    m.ActiveMeshFile = activeMeshFile;
    m.GeneratedFrom = activeMeshFile;
    m.SourceKind = sourceKind;
    m.SourceCaseID = sourceCaseID;
    m.SourceSHA256 = sha256;
    m.UpdatedAt = wholeSecondsNow();
    return m;
}

meshManifest newMeshManifest(const std::string& activeMeshFile, const std::string& sourceKind,
                             const std::string& sourceCaseID, std::string_view meshBytes)
{
    return newMeshManifestFromSHA(activeMeshFile, sourceKind, sourceCaseID,
                                  Sha256::hex_of(meshBytes));
}

// A missing manifest gives found false without an error; an unreadable one gives found false with
// it. A caller that tests only found treats both alike.
Lookup<meshManifest> Server::readMeshManifest(const std::string& projectID)
{
    const auto bytes = store->ReadProjectCatalog(projectID, kAssetKindMesh);
    if (bytes.err || !bytes.found)
        return {{}, false, bytes.err};
    const auto doc = json::parse(manifestWithoutBOM(bytes.value));
    if (doc.err)
        return {{}, false, doc.err};
    auto manifest = meshManifest::fromJSON(doc.value);
    if (manifest.err)
        return {{}, false, manifest.err};
    return {std::move(manifest.value), true, Error()};
}

Error Server::saveMeshManifest(const std::string& projectID, const meshManifest& manifest)
{
    return store->SaveProjectCatalog(projectID, kAssetKindMesh, json::to_string(manifest.toJSON()));
}

// publishLocksMu guards just the map lookup. The returned mutex is not locked yet; that is left to
// the caller.
std::shared_ptr<std::mutex> Server::publishLock(const std::string& projectID)
{
    std::lock_guard lock(publishLocksMu);
    auto& slot = publishLocks[projectID];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    return slot;
}

Error Server::publishMeshGeneration(const std::string& projectID, const std::string& generationID,
                                    meshManifest manifest, const meshGeneration& generation)
{
    const auto lock = publishLock(projectID);
    std::lock_guard publishing(*lock);
    // Read under the lock: two publications that started from the same stored list would otherwise
    // each save it without the other's generation.
    const auto stored = readMeshManifest(projectID);
    // Going on after a failed read would save a list without the earlier generations.
    if (stored.err)
        return stored.err;
    manifest.Active = generationID;
    manifest.Generations.clear();
    // An entry with the same id is replaced and moves to the end: stored g1, g2 and a new g1 give
    // g2, g1.
    for (const meshGeneration& g : stored.value.Generations)
        if (g.ID != generation.ID)
            manifest.Generations.push_back(g);
    manifest.Generations.push_back(generation);
    if (Error e = saveMeshManifest(projectID, manifest))
        return e;
    // The manifest is already saved, so a failed cleanup is logged and the publication still
    // counts as done.
    if (const auto cleaned = store->CleanupOldGenerations(cfg.AssetGenerationKeep); cleaned.err)
        logger.warn("generation cleanup after mesh publish failed",
                    {{"project_id", projectID}, {"error", cleaned.err.text()}});
    return Error();
}

void Server::rollbackGeneration(const std::string& projectID, const std::string& kind,
                                const std::string& generationID)
{
    if (trimSpace(generationID).empty())
        return;
    if (Error e = store->RemoveGenerationDir(projectID, kind, generationID))
        logger.warn("rollback generation failed", {{"project_id", projectID},
                                                   {"kind", kind},
                                                   {"generation", generationID},
                                                   {"error", e.text()}});
}

Result<json::Value> Server::readGeometryLibrary(const std::string& projectID)
{
    // The qualifier is needed because the member function of the same name hides the free one.
    const auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return {{}, read.err};
    return {read.library.toJSON(), Error()};
}

} // namespace kor::app
