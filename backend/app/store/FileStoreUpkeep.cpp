// Upkeep of the file store's blobs and generations: the orphan-blob cleanup,
// the generation cleanup and the asset index rebuild. Writers that work
// without the store lock (the artifact store's blobs, registered after they
// are written; a generation whose files are saved before its catalog names
// it) are protected by age: nothing modified within the last hour is
// removed, and no uncatalogued mesh generation while a mesh task of the
// project runs. The rebuild reads and digests everything first and then
// replaces the index in one transaction, so a failure leaves the old index.
#include "ConfigEnv.h"
#include "FileStore.h"
#include "GeometryLibrary.h"
#include "JsonText.h"
#include "Logger.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr auto kMinimumAge = std::chrono::hours(1);

// Accepts exactly 64 lowercase hex digits, the form of a SHA-256 digest in hex. A name with
// uppercase letters, a suffix or another length fails, so the orphan cleanup leaves such a file
// where it is.
bool isBlobName(const std::string& name)
{
    return name.size() == 64 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// The geometry library's items that carry a generation, with the items of
// their CAD resources (one level).
std::vector<geometryItem> generationItems(const geometryLibrary& library)
{
    std::vector<geometryItem> out;
    for (const geometryItem& item : library.Items) {
        // An item without a generation is dropped together with its CAD resources, since the
        // resources are only looked at further down.
        if (item.Generation.empty())
            continue;
        out.push_back(item);
        if (!item.CADResources.is_array())
            continue;
        // A resource that does not decode is left out without an error. A decoded one is added
        // even when its own Generation is empty, which is why the callers test for that again.
        for (const json::Value& r : item.CADResources.items())
            if (auto resource = geometryItem::fromJSON(r); !resource.err)
                out.push_back(std::move(resource.value));
    }
    return out;
}

// The status is normalized first, so the comparison needs only three spellings. Any other status,
// an empty one included unless it normalizes to one of these, counts as not active.
bool activeStatus(const std::string& status)
{
    const std::string s = normalizeJobStatus(status);
    return s == "QUEUED" || s == "RUNNING" || s == "POSTPROCESS";
}

} // namespace

Result<std::string> hashFileContent(const std::string& path)
{
    return Sha256::hex_of_file(path);
}

// Uses lstat, so a symbolic link is judged by its own time and not by its target's. For a folder
// the time moves when entries are added, removed or renamed in it, not when an existing file
// inside is rewritten.
bool fileStore::tooYoungToClean(const std::string& path) const
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return true; // gone or unreadable: nothing to remove now
    const SysTime modified{std::chrono::seconds(st.st_mtim.tv_sec) +
                           std::chrono::nanoseconds(st.st_mtim.tv_nsec)};
    // The comparison is strict: at 12:00:00 a file from 11:00:00 may go, while one from 11:00:01
    // stays. A modification time in the future also counts as too young.
    return modified > clock_() - kMinimumAge;
}

// Walks the folders one level below the blobs folder and removes files whose name is a digest that
// the metadata does not reference. Returns the number of files removed.
Result<std::int64_t> fileStore::CleanupOrphanBlobs()
{
    StoreLock lock(mu);
    // The set of references is read before the first removal, and a failure here ends the call:
    // with an incomplete set, blobs still in use would look like orphans.
    const auto referenced = metadata_->ReferencedBlobShas();
    if (referenced.err)
        return {0, referenced.err};
    bool missing = false;
    const auto folders = detail::listFolders(blobsDir(), missing);
    if (missing || folders.err)
        return {0, folders.err};
    std::int64_t deleted = 0;
    for (const std::string& folder : folders.value) {
        std::error_code ec;
        fs::directory_iterator it(blobsDir() + "/" + folder, ec);
        // A folder that cannot be opened, or an iteration error, ends only this folder's loop; the
        // next folder is still visited.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code sec;
            // symlink_status does not follow links, so a link to a folder is not taken for a
            // folder. The reference check uses the file name alone, whatever folder the blob lies
            // in. The age test comes last because it needs another lstat.
            if (it->symlink_status(sec).type() == fs::file_type::directory || !isBlobName(name) ||
                referenced.value.count(name) || tooYoungToClean(it->path().string()))
                continue;
            // A file that cannot be removed is not counted and does not stop the run, so a later
            // run can try it again.
            if (fs::remove(it->path(), sec) && !sec)
                ++deleted;
        }
    }
    return {deleted, Error()};
}

// Runs two passes for each project: first it trims the generations listed in the mesh catalog,
// then it removes folders that no catalog lists. Catalogued geometry generations are not trimmed
// by age or number. On an error the result still carries the count reached so far.
Result<std::int64_t> fileStore::CleanupOldGenerations(int keep)
{
    StoreLock lock(mu);
    const auto projects = listProjectsLocked();
    if (projects.err)
        return {0, projects.err};
    // Zero and negative values are raised to 1. This also keeps the later casts to size_t from
    // turning a negative number into a huge one.
    if (keep <= 0)
        keep = 1;
    std::int64_t deleted = 0;
    for (const Project& p : projects.value) {
        // The id becomes part of the paths that are deleted below, so a project with an unsafe id
        // is passed over.
        if (!isSafeStoreID(p.ProjectID))
            continue;
        const auto mesh = cleanupMeshGenerationsLocked(p.ProjectID, keep);
        deleted += mesh.value;
        if (mesh.err)
            return {deleted, mesh.err};
        for (const char* kind : {kAssetKindMesh, kAssetKindGeometry}) {
            const auto loose = cleanupUncataloguedGenerationsLocked(p.ProjectID, kind);
            deleted += loose.value;
            if (loose.err)
                return {deleted, loose.err};
        }
    }
    return {deleted, Error()};
}

// Keeps the active generation, up to keep others with the highest ids, and those that simulations
// use. The folders of the rest are removed and the catalog is written again without them.
Result<std::int64_t> fileStore::cleanupMeshGenerationsLocked(const std::string& projectID, int keep)
{
    const std::string path = catalogPath(projectID, kAssetKindMesh);
    const auto doc = readJSONFile(path);
    // A missing catalog, or one whose error text starts with "decode ", means there is nothing to
    // trim and is no error. Other read errors are returned. The test depends on the wording of the
    // error made by readJSONFile.
    if (doc.err)
        return {0, doc.err.is(errNotExist()) || doc.err.text().rfind("decode ", 0) == 0 ? Error()
                                                                                        : doc.err};
    auto manifest = meshManifest::fromJSON(doc.value);
    // With keep = 2, up to three generations can stay, the active one and two more, so a catalog
    // of three or fewer needs no work.
    if (manifest.err || manifest.value.Generations.size() <= static_cast<std::size_t>(keep) + 1)
        return {0, Error()};
    // The active id is put in first and takes one place of the keep + 1, so it survives however
    // old it is.
    std::set<std::string> kept = {manifest.value.Active};
    std::vector<std::string> ids;
    for (const meshGeneration& g : manifest.value.Generations)
        ids.push_back(g.ID);
    // Sorts in descending text order, so the choice depends on the ids and not on the order in the
    // catalog. With ids d, c, b, a, keep = 2 and b active, the set grows from b to b, d, c, and a
    // is left to be removed. Inserting the active id again does not use up a place.
    std::sort(ids.rbegin(), ids.rend());
    for (const std::string& id : ids) {
        if (kept.size() >= static_cast<std::size_t>(keep) + 1)
            break;
        kept.insert(id);
    }
    const auto inUse = simulationGenerationIDsLocked(projectID, kAssetKindMesh);
    if (inUse.err)
        return {0, inUse.err};
    // Ids used by simulations are added after the limit was applied, so they come on top of the
    // keep + 1 and push out none of the others.
    kept.insert(inUse.value.begin(), inUse.value.end());
    std::int64_t removed = 0;
    std::vector<meshGeneration> remaining;
    for (meshGeneration& g : manifest.value.Generations) {
        // An entry with an unsafe id stays in the catalog, because removing it would mean building
        // a folder path from that id.
        if (kept.count(g.ID) || !isSafeStoreID(g.ID)) {
            remaining.push_back(std::move(g));
            continue;
        }
        if (Error e = removeGenerationDirLocked(projectID, kAssetKindMesh, g.ID))
            return {removed, e};
        ++removed;
    }
    // Without a removal the catalog is not rewritten.
    if (removed == 0)
        return {0, Error()};
    manifest.value.Generations = std::move(remaining);
    return {removed, writeFileAtomic(path, json::to_string(manifest.value.toJSON()))};
}

// Tells through found whether the catalog could be read and understood. A missing or undecodable
// catalog, or another kind, gives found = false without an error. The cleanup must then remove
// nothing, since an empty id set would make every generation look uncatalogued.
Result<fileStore::CataloguedIDs>
fileStore::cataloguedGenerationIDsLocked(const std::string& projectID,
                                         const std::string& kind) const
{
    if (kind != kAssetKindMesh && kind != kAssetKindGeometry)
        return {};
    const auto bytes = readFileBytes(catalogPath(projectID, kind));
    if (bytes.err)
        return {{}, bytes.err.is(errNotExist()) ? Error() : bytes.err};
    CataloguedIDs out;
    if (kind == kAssetKindMesh) {
        const auto doc = json::parse(bytes.value);
        auto manifest =
            doc.err ? Result<meshManifest>{{}, doc.err} : meshManifest::fromJSON(doc.value);
        if (manifest.err)
            return {};
        // The active id is added separately, so its folder is protected even when the list of
        // generations does not contain it.
        if (!trimSpace(manifest.value.Active).empty())
            out.ids.insert(manifest.value.Active);
        for (const meshGeneration& g : manifest.value.Generations)
            if (!trimSpace(g.ID).empty())
                out.ids.insert(g.ID);
    } else {
        const auto library = parseGeometryLibrary(bytes.value);
        if (library.err)
            return {};
        for (const geometryItem& item : generationItems(library.value))
            if (!trimSpace(item.Generation).empty())
                out.ids.insert(item.Generation);
    }
    // Reached only after a successful decode. From here an empty id set is a real answer: the
    // catalog lists nothing.
    out.found = true;
    return {std::move(out), Error()};
}

Result<bool> fileStore::meshTaskActiveLocked(const std::string& projectID) const
{
    const std::string dir = meshTasksDir(projectID);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A project without a mesh task folder has no active task. Other failures to open the folder
    // are errors, so the caller does not go on to delete.
    if (ec)
        return {false, ec == std::errc::no_such_file_or_directory
                           ? Error()
                           : Error::make("read dir " + dir + ": " + ec.message())};
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only names ending in ".json" with something before it are records; a file called just
        // ".json" has five characters and is skipped.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0)
            continue;
        const auto doc = readJSONFile(it->path().string());
        const auto task = doc.err ? Result<MeshTask>{{}, doc.err} : MeshTask::fromJSON(doc.value);
        // A record that cannot be read may be a task in flight.
        if (task.err || activeStatus(task.value.Status))
            return {true, Error()};
    }
    return {false, Error()};
}

// Removes generation folders that are in neither the catalog nor a simulation. Each check that
// could protect a folder comes before the first removal, and an error in one of them ends the call
// with nothing removed.
Result<std::int64_t> fileStore::cleanupUncataloguedGenerationsLocked(const std::string& projectID,
                                                                     const std::string& kind)
{
    auto catalogued = cataloguedGenerationIDsLocked(projectID, kind);
    if (catalogued.err || !catalogued.value.found)
        return {0, catalogued.err};
    if (kind == kAssetKindMesh) {
        const auto active = meshTaskActiveLocked(projectID);
        if (active.err || active.value)
            return {0, active.err};
    }
    const auto inUse = simulationGenerationIDsLocked(projectID, kind);
    if (inUse.err)
        return {0, inUse.err};
    // This is a reference into the catalog result, so the ids in use are merged into the same set
    // and the loop below needs one lookup.
    std::set<std::string>& kept = catalogued.value.ids;
    kept.insert(inUse.value.begin(), inUse.value.end());
    bool missing = false;
    const auto folders = detail::listFolders(assetsKindDir(projectID, kind), missing);
    if (missing || folders.err)
        return {0, folders.err};
    std::int64_t removed = 0;
    for (const std::string& name : folders.value) {
        // The first letter of the kind is passed to the id parser, and a result of 0 means the
        // folder name is no generation id of this kind. Such folders are left alone, as are kept
        // and recently modified ones.
        if (parseGenerationID(kind[0], name) == 0 || kept.count(name) ||
            tooYoungToClean(generationDir(projectID, kind, name)))
            continue;
        if (Error e = removeGenerationDirLocked(projectID, kind, name))
            return {removed, e};
        ++removed;
    }
    return {removed, Error()};
}

// Collects rows for one catalog and writes nothing to the metadata; the caller decides how the
// rows are stored. A catalog that is missing or does not decode adds no rows and lets the rebuild
// go on, while a read error or a failed registration stops it.
Error fileStore::rebuildKindAssetsLocked(const std::string& projectID, const std::string& kind,
                                         AssetIndexRows& rows)
{
    const auto bytes = readFileBytes(catalogPath(projectID, kind));
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Error() : bytes.err;
    if (kind == kAssetKindMesh) {
        const auto doc = json::parse(bytes.value);
        auto manifest =
            doc.err ? Result<meshManifest>{{}, doc.err} : meshManifest::fromJSON(doc.value);
        if (manifest.err)
            return Error();
        for (const meshGeneration& g : manifest.value.Generations)
            if (Error e = registerGenerationLocked(projectID, kind, g.ID, g.Files, rows))
                return e;
        return Error();
    }
    const auto library = parseGeometryLibrary(bytes.value);
    if (library.err)
        return Error();
    for (const geometryItem& item : generationItems(library.value))
        if (!item.Generation.empty())
            if (Error e =
                    registerGenerationLocked(projectID, kind, item.Generation, item.Files, rows))
                return e;
    return Error();
}

// Visits each folder under the root that holds a readable project and gathers its catalog assets,
// simulation assets and job input references in rows.
Error fileStore::rebuildAssetIndexLocked()
{
    bool missing = false;
    const auto folders = detail::listFolders(root_, missing);
    if (missing || folders.err)
        return folders.err;
    AssetIndexRows rows;
    for (const std::string& name : folders.value) {
        const auto project = readProject(name);
        if (project.err || !isSafeStoreID(project.value.ProjectID))
            continue;
        const std::string& pid = project.value.ProjectID;
        for (const char* kind : {kAssetKindGeometry, kAssetKindMesh})
            if (Error e = rebuildKindAssetsLocked(pid, kind, rows))
                return e;
        if (Error e = rebuildSimulationAssetsLocked(pid, rows))
            return e;
        const auto jobs = detail::listFolders(projectJobsDir(pid), missing);
        for (const std::string& job : jobs.value) {
            std::error_code ec;
            for (fs::directory_iterator it(jobInputDir(pid, job), ec);
                 !ec && it != fs::directory_iterator(); it.increment(ec)) {
                std::error_code sec;
                // Only regular files count as job inputs; links and subfolders are passed over.
                if (it->symlink_status(sec).type() != fs::file_type::regular)
                    continue;
                const auto digest = hashFileContent(it->path().string());
                if (!digest.err)
                    rows.refs.push_back({digest.value, "job_input", job});
            }
        }
    }
    return metadata_->ReplaceAssetIndex(rows.assets, rows.refs);
}

// Holds mu until fn has returned, so several steps can run as one unit with respect to the other
// methods that take the lock.
Error fileStore::withStoreLock(const std::function<Error()>& fn)
{
    StoreLock lock(mu);
    return fn();
}

// Adds the index entries of a single project and leaves those of other projects in place, unlike
// the full rebuild, which replaces the whole index. The catalogs and simulations are read
// completely before the first upsert, so an error in them leaves the metadata unchanged.
Error fileStore::rebuildImportedProjectIndexes(const std::string& projectID)
{
    StoreLock lock(mu);
    AssetIndexRows rows;
    if (Error e = rebuildSimulationAssetsLocked(projectID, rows))
        return e;
    for (const char* kind : {kAssetKindGeometry, kAssetKindMesh})
        if (Error e = rebuildKindAssetsLocked(projectID, kind, rows))
            return e;
    for (const auto& a : rows.assets)
        if (Error e =
                metadata_->UpsertAsset(a.projectID, a.kind, a.generation, a.name, a.sha256, a.size))
            return e;
    for (const auto& r : rows.refs)
        if (Error e = metadata_->AddBlobRef(r.sha256, r.refKind, r.refID))
            return e;
    bool missing = false;
    const auto jobs = detail::listFolders(projectJobsDir(projectID), missing);
    // A project without a jobs folder is complete at this point and gives no error.
    if (missing || jobs.err)
        return jobs.err;
    for (const std::string& job : jobs.value) {
        std::error_code ec;
        for (fs::directory_iterator it(jobInputDir(projectID, job), ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code sec;
            if (it->symlink_status(sec).type() != fs::file_type::regular)
                continue;
            // Each input file is hashed and its reference stored at once, under the job's folder
            // name. A file that cannot be hashed ends the call with an error.
            const auto digest = hashFileContent(it->path().string());
            if (digest.err)
                return digest.err;
            if (Error e = metadata_->AddBlobRef(digest.value, "job_input", job))
                return e;
        }
    }
    return Error();
}

} // namespace kor::app
