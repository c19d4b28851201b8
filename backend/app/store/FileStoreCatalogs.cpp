// Catalogs, the flat project file view, cache files and storage usage of the
// file store. Cache names are joined from parts that may hold no separator,
// "..", or NUL, so a cache path never leaves its namespace folder.
#include "FileStore.h"
#include "JsonResponse.h"
#include "Logger.h"
#include "Paths.h"
#include "PreviewCache.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <filesystem>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Beside the domain surfaces made by a preview tool that writes a face two
// domains share once for each of them. Older ones kept it under one side
// only, which left holes where a domain is hidden.
constexpr const char* kClosedSurfacesMarker = ".domain-surfaces-closed";

// Adds every regular file under dir (0 when it is missing) but the cache's
// marker. Entries that disappear during the walk are skipped.
Error measureDirectoryStorage(const std::string& dir, StorageSection& section,
                              StorageSection* jobs = nullptr, const std::string& jobsPrefix = {})
{
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, ec), end;
    if (ec)
        return ec == std::errc::no_such_file_or_directory
                   ? Error()
                   : Error::make("walk " + dir + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec)
            return ec == std::errc::no_such_file_or_directory
                       ? Error()
                       : Error::make("walk " + dir + ": " + ec.message());
        std::error_code sec;
        const fs::file_status st = it->symlink_status(sec);
        // Describes the entry itself, so a symbolic link is not a regular file and neither it nor
        // its target is counted.
        if (sec == std::errc::no_such_file_or_directory)
            continue;
        if (sec)
            return Error::make("stat " + it->path().string() + ": " + sec.message());
        if (st.type() != fs::file_type::regular || it->path().filename() == kClosedSurfacesMarker)
            continue;
        const auto size = fs::file_size(it->path(), sec);
        if (sec == std::errc::no_such_file_or_directory)
            continue;
        if (sec)
            return Error::make("stat " + it->path().string() + ": " + sec.message());
        const std::string rel = it->path().lexically_relative(dir).string();
        // The slash keeps the match to whole folder names. With the prefix "jobs", the file
        // "jobs/7/log.txt" counts as a job file, while "jobs-old/log.txt" stays in the main
        // section. A file is added to one of the two, never to both.
        const bool inJobs = jobs && (rel == jobsPrefix || rel.rfind(jobsPrefix + "/", 0) == 0);
        StorageSection& into = inJobs ? *jobs : section;
        into.Bytes += static_cast<std::int64_t>(size);
        ++into.Files;
    }
    return Error();
}

} // namespace

std::string fileStore::cacheDir() const
{
    return root_ + "/cache";
}
std::string fileStore::catalogPath(const std::string& projectID, const std::string& kind) const
{
    return projectDir(projectID) + "/" + catalogFileName(kind);
}

Error fileStore::SaveProjectCatalog(const std::string& projectID, const std::string& kind,
                                    const std::string& bytes)
{
    StoreLock lock(mu);
    // Only the mesh catalog is tied to project-level authoring, so a project with WorkspaceVersion
    // 3 or above is refused here while catalogs of other kinds can still be written.
    if (kind == kAssetKindMesh)
        if (Error e = requireProjectAuthoringLocked(projectID))
            return e;
    if (!isSafeStoreID(projectID))
        return detail::invalidArgument("save project catalog");
    return writeFileAtomic(catalogPath(projectID, kind), bytes);
}

Lookup<std::string> fileStore::ReadProjectCatalog(const std::string& projectID,
                                                  const std::string& kind)
{
    if (!isSafeStoreID(projectID))
        return {};
    StoreLock lock(mu);
    auto bytes = readFileBytes(catalogPath(projectID, kind));
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

// Deleting a catalog that does not exist succeeds, as fs::remove sets no error for a missing file.
// Only the catalog file is removed, not the generation folders it refers to.
Error fileStore::DeleteProjectCatalog(const std::string& projectID, const std::string& kind)
{
    if (!isSafeStoreID(projectID))
        return detail::invalidArgument("delete project catalog");
    StoreLock lock(mu);
    std::error_code ec;
    fs::remove(catalogPath(projectID, kind), ec);
    return ec ? Error::make("remove " + catalogPath(projectID, kind) + ": " + ec.message())
              : Error();
}

// Maps each file name of the active generation to its path. A missing catalog and a catalog
// without an active generation both give an empty map. The names come from the catalog and are not
// checked on disk, so users of the map must expect that a path may be missing.
Result<std::map<std::string, std::string>>
fileStore::activeGenerationFilesLocked(const std::string& projectID, const std::string& kind) const
{
    std::map<std::string, std::string> files;
    const auto bytes = readFileBytes(catalogPath(projectID, kind));
    if (bytes.err)
        return {std::move(files), bytes.err.is(errNotExist()) ? Error() : bytes.err};
    const auto active = activeGenerationOf(kind, bytes.value);
    if (!active)
        return {std::move(files), Error()};
    const std::string dir = generationDir(projectID, kind, active->generationID);
    for (const std::string& name : active->fileNames)
        files[name] = dir + "/" + name;
    return {std::move(files), Error()};
}

// Builds the view in layers, where a later one replaces an entry of the same name: geometry
// generation, mesh generation, plain files, cached previews. With "part.vtk" in both the mesh
// generation and the project folder, the one in the project folder wins. Listing, reading and
// opening all use this map, so the order decides which bytes a name stands for.
Result<std::map<std::string, std::string>>
fileStore::flatFilePathsLocked(const std::string& projectID) const
{
    auto files = activeGenerationFilesLocked(projectID, kAssetKindGeometry);
    if (files.err)
        return files;
    auto mesh = activeGenerationFilesLocked(projectID, kAssetKindMesh);
    if (mesh.err)
        return mesh;
    for (auto& [name, path] : mesh.value)
        files.value[name] = std::move(path);
    const std::string dir = projectDir(projectID);
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return {{}, Error::make("read dir " + dir + ": " + ec.message())};
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        // Folders are left out, and so are the project document, its preview image and names that
        // start with ".tmp-". Other entries appear under their own name, params.json and the
        // catalogs included.
        if (it->symlink_status(sec).type() == fs::file_type::directory || name == "project.json" ||
            name == ".project-preview.png" || name.rfind(".tmp-", 0) == 0)
            continue;
        files.value[name] = dir + "/" + name;
    }
    // Collected apart because the loop walks files.value itself: an added "a.vtk.vtp" could come
    // up later in the same walk and be taken for a source.
    std::vector<std::pair<std::string, std::string>> previews;
    for (const auto& [name, path] : files.value) {
        if (!isVTKPreviewSource(name))
            continue;
        // Previews are filed under the hash of the source's content, so a changed file no longer
        // finds its old preview, and equal files share one. A source that cannot be hashed stays
        // in the view without previews.
        const auto hash = Sha256::hex_of_file(path);
        if (hash.err)
            continue;
        const std::string vtp = cacheDir() + "/" + kPreviewCacheKind + "/" + hash.value + ".vtp";
        const std::string info =
            cacheDir() + "/" + kMeshInfoCacheKind + "/" + hash.value + ".kor_mesh.json";
        if (fileExists(vtp))
            previews.emplace_back(name + ".vtp", vtp);
        if (fileExists(info))
            previews.emplace_back(name + ".kor_mesh.json", info);
    }
    for (auto& [name, path] : previews)
        files.value[name] = std::move(path);
    return files;
}

// Without the marker there is no telling which tool wrote the cached surfaces, so both folders are
// dropped. The marker is not written here but by the next save into one of them. A folder that
// cannot be removed is logged, and the start goes on.
void fileStore::dropOlderDomainSurfacesAtStart()
{
    std::error_code ec;
    if (fs::exists(cacheDir() + "/" + kClosedSurfacesMarker, ec))
        return;
    for (const char* kind : {kPreviewCacheKind, kMeshInfoCacheKind}) {
        const std::string dir = cacheDir() + "/" + kind;
        if (!fs::exists(dir, ec))
            continue;
        fs::remove_all(dir, ec);
        if (ec)
            Logger::default_logger().warn("older domain surfaces not dropped",
                                          {{"path", dir}, {"err", ec.message()}});
        else
            Logger::default_logger().info("older domain surfaces dropped", {{"path", dir}});
    }
}

// Has to run before the cache file is written. In the other order, a stop between the two writes
// would leave new surfaces without a marker, and the next start would delete them.
Error fileStore::markDomainSurfacesLocked()
{
    const std::string marker = cacheDir() + "/" + kClosedSurfacesMarker;
    std::error_code ec;
    if (fs::exists(marker, ec))
        return {};
    return writeFileAtomic(marker, "");
}

// The namespace is a folder; key and suffix are joined without a separator. Key "ab12" with suffix
// ".vtp" becomes "ab12.vtp", the form in which flatFilePathsLocked looks for a preview by its
// hash.
Error fileStore::SaveCacheFile(const std::string& ns, const std::string& key,
                               const std::string& suffix, const std::string& bytes)
{
    if (!detail::isSafeCachePart(ns) || !detail::isSafeCachePart(key) ||
        !detail::isSafeCachePart(suffix))
        return detail::invalidArgument("save cache file");
    StoreLock lock(mu);
    if (ns == kPreviewCacheKind || ns == kMeshInfoCacheKind) {
        if (Error e = markDomainSurfacesLocked())
            return e;
    }
    return writeFileAtomic(cacheDir() + "/" + ns + "/" + key + suffix, bytes);
}

// An unsafe part is an error, unlike an unsafe project ID in ReadProjectCatalog. A missing file is
// just not found.
Lookup<std::string> fileStore::ReadCacheFile(const std::string& ns, const std::string& key,
                                             const std::string& suffix)
{
    if (!detail::isSafeCachePart(ns) || !detail::isSafeCachePart(key) ||
        !detail::isSafeCachePart(suffix))
        return {{}, false, detail::invalidArgument("read cache file")};
    StoreLock lock(mu);
    auto bytes = readFileBytes(cacheDir() + "/" + ns + "/" + key + suffix);
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

// One walk per project splits its files: those under "jobs" go to Jobs and the rest to Projects,
// so the two sections do not overlap. JobCount comes from the job list and not from the files. An
// error returned for one project ends the whole calculation.
Result<app::StorageUsage> fileStore::storageUsageLocked() const
{
    app::StorageUsage usage;
    usage.RootPath = root_;
    const auto projects = listProjectsLocked();
    if (projects.err)
        return {{}, projects.err};
    usage.ProjectCount = static_cast<std::int64_t>(projects.value.size());
    for (const Project& p : projects.value) {
        if (Error e = measureDirectoryStorage(projectDir(p.ProjectID), usage.Projects, &usage.Jobs,
                                              "jobs"))
            return {{}, e};
        const auto jobs = listProjectJobsLocked(p.ProjectID);
        if (jobs.err)
            return {{}, jobs.err};
        usage.JobCount += static_cast<std::int64_t>(jobs.value.size());
    }
    if (Error e = measureDirectoryStorage(blobsDir(), usage.Blobs))
        return {{}, e};
    if (Error e = measureDirectoryStorage(cacheDir(), usage.Cache))
        return {{}, e};
    return {std::move(usage), Error()};
}

// The counting is a method of its own so that ClearCache can use it while it already holds the
// lock.
Result<app::StorageUsage> fileStore::StorageUsage()
{
    StoreLock lock(mu);
    return storageUsageLocked();
}

Result<CacheClearResult> fileStore::ClearCache()
{
    StoreLock lock(mu);
    StorageSection cleared;
    // Measured before the removal, because afterwards there is nothing left to count.
    if (Error e = measureDirectoryStorage(cacheDir(), cleared))
        return {{}, e};
    std::error_code ec;
    // This takes the marker along with the preview folders it speaks for. The next save into one
    // of them writes it again first.
    fs::remove_all(cacheDir(), ec);
    if (ec)
        return {{}, Error::make("remove " + cacheDir() + ": " + ec.message())};
    if (const auto made = artifactstore::makeFolder(cacheDir()); made.err)
        return {{}, made.err};
    auto usage = storageUsageLocked();
    if (usage.err)
        return {{}, usage.err};
    return {{cleared.Bytes, cleared.Files, std::move(usage.value)}, Error()};
}

} // namespace kor::app
