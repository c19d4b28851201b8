// Asset generations, catalogs, cache files and storage usage of the
// in-memory store. Generation numbers come from a counter per project and
// kind that never gives a number twice while the project exists.
#include "JsonText.h"
#include "MemoryStore.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

namespace kor::app {

namespace {

// Stores asset bytes under project, kind and generation, and mirrors each saved file into the
// project's ordinary file list, where the latest save of a name wins. Methods ending in Locked,
// and readGenerationFile, take no lock and need the caller to hold mu; the public methods take it
// once and then call them. Removing a generation first gathers the ids still referred to by
// unfinished mesh tasks and by simulations. Cache files live in a map of their own, and usage is
// summed afresh from the maps on each request.
std::string quotedAsset(const std::string& s)
{
    std::string out;
    json::write_string(s, out);
    return out;
}

// Project "p1", kind "k" and generation "g" give "p1/k/g". The project id has to come first, since
// DeleteProject finds a project's generations by the leading "p1/".
std::string generationKey(const std::string& projectID, const std::string& kind,
                          const std::string& generationID)
{
    return projectID + "/" + kind + "/" + generationID;
}

} // namespace

// Needs mu held. The bytes are stored twice: in the generation, where they stay beside those of
// other generations, and in fileData, where they replace the former file of that name. Returns the
// SHA-256 of the bytes as hex text.
Result<std::string> memoryStore::saveGenerationFileLocked(const std::string& projectID,
                                                          const std::string& kind,
                                                          const std::string& generationID,
                                                          const std::string& name,
                                                          const std::string& bytes)
{
    // The name is checked before the first write, so a refused name leaves neither an empty
    // generation nor a list entry behind.
    if (!isSafeFileName(name))
        return {{}, Error::make("unsafe asset file name " + quotedAsset(name))};
    generationFiles[generationKey(projectID, kind, generationID)][name] = bytes;
    ProjectFile entry;
    entry.Name = name;
    entry.Size = static_cast<std::int64_t>(bytes.size());
    putFileEntryLocked(projectID, entry);
    fileData[projectID][name] = bytes;
    return {Sha256::hex_of(bytes), Error()};
}

Result<GenerationSave> memoryStore::SaveNextGenerationAsset(const std::string& projectID,
                                                            const std::string& kind,
                                                            const std::string& name, bool,
                                                            const std::string& bytes)
{
    StoreLock lock(mu);
    // The counter starts at 0 and is raised before use, so the first generation is number 1. It is
    // raised under the same lock as the save, so parallel saves get different ids. A save refused
    // afterwards has still used its number: after 3, a refused 4 is followed by 5.
    const std::string id = generationID(kind, ++genSeq[projectID + "/" + kind]);
    const auto blob = saveGenerationFileLocked(projectID, kind, id, name, bytes);
    if (blob.err)
        return {{}, blob.err};
    return {{id, blob.value, static_cast<std::int64_t>(bytes.size())}, Error()};
}

Result<GenerationSave> memoryStore::SaveNextGenerationAssetReader(const std::string& projectID,
                                                                  const std::string& kind,
                                                                  const std::string& name,
                                                                  Reader& stream, bool derived)
{
    // The stream is read to its end before any lock is taken, so a slow sender does not hold up
    // the store, and a failed read uses no generation number.
    const auto bytes = readAll(stream);
    if (bytes.err)
        return {{}, bytes.err};
    // SaveNextGenerationAsset takes mu itself, so this method must not hold it here.
    return SaveNextGenerationAsset(projectID, kind, name, derived, bytes.value);
}

// Adds a file to the generation the caller names, or replaces it there, without moving the
// counter. A generation that is not stored yet comes into being with its first file.
Result<std::string> memoryStore::SaveGenerationFile(const std::string& projectID,
                                                    const std::string& kind,
                                                    const std::string& generationID,
                                                    const std::string& name,
                                                    const std::string& bytes, bool)
{
    StoreLock lock(mu);
    return saveGenerationFileLocked(projectID, kind, generationID, name, bytes);
}

Lookup<std::string> memoryStore::ReadGenerationFile(const std::string& projectID,
                                                    const std::string& kind,
                                                    const std::string& generationID,
                                                    const std::string& name)
{
    // Only the arguments are looked at, so this runs before the lock. A malformed id or name, or a
    // kind other than mesh and geometry, is an error, while a well-formed request for something
    // absent is merely not found.
    if (!isSafeStoreID(projectID) || !isSafeStoreID(generationID) || !isSafeFileName(name) ||
        (kind != kAssetKindMesh && kind != kAssetKindGeometry))
        return {{}, false, detail::invalidArgument("read generation file")};
    StoreLock lock(mu);
    return readGenerationFile(projectID, kind, generationID, name);
}

// Needs mu held. A missing generation and a missing file within one give the same answer, found
// false without an error.
Lookup<std::string> memoryStore::readGenerationFile(const std::string& projectID,
                                                    const std::string& kind,
                                                    const std::string& generationID,
                                                    const std::string& name) const
{
    const auto gen = generationFiles.find(generationKey(projectID, kind, generationID));
    if (gen == generationFiles.end())
        return {};
    const auto file = gen->second.find(name);
    if (file == gen->second.end())
        return {};
    return {file->second, true, Error()};
}

// Needs mu held. Collects the generation ids of one kind that must not be removed; a kind other
// than mesh or geometry yields an empty set.
std::set<std::string> memoryStore::generationsInUseLocked(const std::string& projectID,
                                                          const std::string& kind) const
{
    std::set<std::string> ids;
    if (kind == kAssetKindGeometry)
        for (const auto& [id, task] : meshTasks) {
            // A mesh task holds on to its input geometry only while it is queued, running or in
            // postprocessing. Once it has any other status, only simulations can keep that
            // geometry.
            const std::string status = normalizeJobStatus(task.Status);
            if (task.ProjectID != projectID || !task.Geometry.is_object() ||
                (status != "QUEUED" && status != "RUNNING" && status != "POSTPROCESS"))
                continue;
            if (const auto ref = SimulationGeometryReference::fromJSON(task.Geometry); !ref.err)
                ids.insert(ref.value.Generation);
        }
    for (const auto& [key, state] : simulations) {
        if (state.Simulation.ProjectID != projectID)
            continue;
        // A mesh generation "m2" with parent geometry "g1" yields "m2" when asked for meshes and
        // "g1" when asked for geometry. A geometry thus stays as long as a listed mesh names it as
        // parent, even after the simulation itself has moved to another one.
        for (const meshGeneration& g : state.Mesh.Generations) {
            if (kind == kAssetKindMesh)
                ids.insert(g.ID);
            else if (kind == kAssetKindGeometry && !g.ParentGeometry.empty())
                ids.insert(g.ParentGeometry);
        }
        // The simulation's current geometry counts as well, as there may be no mesh yet that names
        // it.
        if (kind == kAssetKindGeometry && state.Simulation.Geometry)
            ids.insert(state.Simulation.Geometry->Generation);
    }
    return ids;
}

Error memoryStore::RemoveGenerationDir(const std::string& projectID, const std::string& kind,
                                       const std::string& generationID)
{
    StoreLock lock(mu);
    // Check and removal share one lock, so no new reference can appear between them. A generation
    // in use is kept without an error, so success does not mean that it is gone. The copy in
    // fileData stays in either case.
    if (!generationsInUseLocked(projectID, kind).count(generationID))
        generationFiles.erase(generationKey(projectID, kind, generationID));
    return Error();
}

Error memoryStore::SaveProjectCatalog(const std::string& projectID, const std::string& kind,
                                      const std::string& bytes)
{
    StoreLock lock(mu);
    // From workspace version 3 on, a mesh catalog is refused at project level; other kinds are
    // still accepted. An id without a project counts as version 0 and passes.
    if (kind == kAssetKindMesh && workspaceVersionLocked(projectID) > 2)
        return errSelectSimulation();
    catalogs[projectID][kind] = bytes;
    return Error();
}

Lookup<std::string> memoryStore::ReadProjectCatalog(const std::string& projectID,
                                                    const std::string& kind)
{
    StoreLock lock(mu);
    const auto project = catalogs.find(projectID);
    if (project == catalogs.end())
        return {};
    const auto it = project->second.find(kind);
    return it == project->second.end() ? Lookup<std::string>{}
                                       : Lookup<std::string>{it->second, true, Error()};
}

Error memoryStore::DeleteProjectCatalog(const std::string& projectID, const std::string& kind)
{
    StoreLock lock(mu);
    // Using find keeps a delete for an unknown project from creating an empty catalog map.
    // Deleting what is absent succeeds.
    if (const auto project = catalogs.find(projectID); project != catalogs.end())
        project->second.erase(kind);
    return Error();
}

Error memoryStore::SaveCacheFile(const std::string& ns, const std::string& key,
                                 const std::string& suffix, const std::string& bytes)
{
    // ReadCacheFile applies the same checks to the three parts, so whatever can be saved can also
    // be asked for.
    if (!detail::isSafeCachePart(ns) || !detail::isSafeCachePart(key) ||
        !detail::isSafeCachePart(suffix))
        return detail::invalidArgument("save cache file");
    StoreLock lock(mu);
    cacheFiles[ns + "/" + key + suffix] = bytes;
    return Error();
}

Lookup<std::string> memoryStore::ReadCacheFile(const std::string& ns, const std::string& key,
                                               const std::string& suffix)
{
    if (!detail::isSafeCachePart(ns) || !detail::isSafeCachePart(key) ||
        !detail::isSafeCachePart(suffix))
        return {{}, false, detail::invalidArgument("read cache file")};
    StoreLock lock(mu);
    const auto it = cacheFiles.find(ns + "/" + key + suffix);
    return it == cacheFiles.end() ? Lookup<std::string>{}
                                  : Lookup<std::string>{it->second, true, Error()};
}

// Needs mu held. Project bytes come from fileData alone, not from the generations. When a file is
// saved with 10 bytes and then under the same name with 20 in the next generation, it counts as
// one file of 20 bytes.
app::StorageUsage memoryStore::storageUsageLocked() const
{
    app::StorageUsage usage;
    usage.ProjectCount = static_cast<std::int64_t>(projects.size());
    usage.JobCount = static_cast<std::int64_t>(jobs.size());
    for (const auto& [id, data] : fileData)
        for (const auto& [name, bytes] : data) {
            usage.Projects.Bytes += static_cast<std::int64_t>(bytes.size());
            ++usage.Projects.Files;
        }
    for (const auto& [key, bytes] : cacheFiles) {
        usage.Cache.Bytes += static_cast<std::int64_t>(bytes.size());
        ++usage.Cache.Files;
    }
    return usage;
}

Result<app::StorageUsage> memoryStore::StorageUsage()
{
    StoreLock lock(mu);
    return {storageUsageLocked(), Error()};
}

Result<CacheClearResult> memoryStore::ClearCache()
{
    StoreLock lock(mu);
    CacheClearResult result;
    // The sizes are added up before the map is cleared, because they cannot be known afterwards.
    for (const auto& [key, bytes] : cacheFiles) {
        result.ClearedBytes += static_cast<std::int64_t>(bytes.size());
        ++result.ClearedFiles;
    }
    cacheFiles.clear();
    // Taken after the clearing and under the same lock, so the usage returned shows the cache as
    // empty. StorageUsage() would lock mu again, hence the Locked form.
    result.Usage = storageUsageLocked();
    return {std::move(result), Error()};
}

} // namespace kor::app
