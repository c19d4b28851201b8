// Project archives and copies: POST .../export writes the readable archive
// of a project, POST /api/projects/import makes a project of an archive
// (legacy or simulations layout, or restored as itself with its run
// history), POST .../copy duplicates a project's design.
#include "ArtifactStore.h"
#include "CasePackage.h"
#include "ConfigEnv.h"
#include "FileStore.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MultipartUpload.h"
#include "ProjectArchive.h"
#include "RegularFile.h"
#include "Repository.h"
#include "RequestBody.h"
#include "RuntimeArchive.h"
#include "Server.h"
#include "StoreFiles.h"
#include "detail/temp_folder.h"
#include "detail/zip_files.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// One limit for the JSON bodies of export, import and copy. They carry only a path, a name and a
// flag; the archives themselves are read and written at local paths and do not pass through the
// request.
constexpr std::int64_t kArchiveBodyLimit = 16384;
constexpr const char* kExportFailed = "export project failed";
constexpr const char* kImportFailed = "import project failed";
constexpr const char* kImportedProject = "Imported project";
// Used when an import as a copy brings no name: an archived "Wing" becomes "Wing - Copy".
constexpr const char* kCopySuffix = " - Copy";
constexpr const char* kRestoreNeedsFiles = "project archive requires filesystem store";
constexpr const char* kCopyNeedsFiles = "project copy requires filesystem store";
constexpr const char* kOwnershipMismatch = "archived simulation ownership mismatch";
// Recorded for projects restored in the simulations layout. importProjectPackage picks that
// restore for a WorkspaceVersion of 3 or more, so the two numbers belong together.
constexpr std::int64_t kSimulationsLayout = 3;

// The prefixes serve to make work folders and also to find abandoned ones, so a new one has to be
// added to the list in removeArchiveWorkFolders as well.
constexpr const char* kImportPrefix = "ombrelix-import-";
// Lies in a project folder while a restore fills it; a start that finds it
// removes the half-made project.
constexpr const char* kIncompleteMarker = ".import-incomplete";
constexpr const char* kCopyPrefix = "ombrelix-copy-";
constexpr const char* kExportPrefix = "ombrelix-export-";

// "<prefix><pid>-XXXXXX": the process id lets a later start tell the work
// folders of a process that died from those of one that still runs.
std::string workFolderPattern(const char* prefix)
{
    // For process 4321 an import gets "ombrelix-import-4321-*". The '-' behind the number is where
    // strtol stops when the id is read back.
    return prefix + std::to_string(::getpid()) + "-*";
}

// The name given (trimmed), else the archived one, else "Imported project".
std::string importedName(const std::string& given, const std::string& archived)
{
    // Only the given name is trimmed here. The archived one is taken as it stands, which is why
    // restoreLegacyArchive trims it before the call.
    const std::string trimmed = trimSpace(given);
    return !trimmed.empty() ? trimmed : !archived.empty() ? archived : kImportedProject;
}

// A new project record of an import: a new id, the name, created now.
Project importedRecord(const std::string& name)
{
    Project p;
    p.ProjectID = newID();
    p.Name = name;
    p.CreatedAt = nowUTC();
    return p;
}

// The text of a member, or nullopt when it is present but not text.
std::optional<std::string> textMember(const json::Value& body, const char* key)
{
    const json::Value* v = body.find(key);
    // A missing member and null both count as empty text, and the caller decides what that means:
    // an import falls back to the archived name, while an empty path is refused. A number or a
    // list gives nullopt, which the handlers answer with 400.
    if (v == nullptr || v->is_null())
        return std::string();
    if (!v->is_string())
        return std::nullopt;
    return v->text();
}

// Flushes a closed file's content to stable storage.
Error syncFile(const std::string& path)
{
    // A read-only descriptor is enough, since fsync flushes the file's data no matter which
    // descriptor wrote it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Error::make("open " + path + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    ::close(fd);
    return rc == 0 ? Error() : Error::make("fsync " + path + ": " + std::strerror(errno));
}

// Copies the package root into dir: every file but the manifest and the
// project record at the top, and nothing of "runtime" and "artifacts".
Error copyPackageFiles(const std::string& root, const std::string& dir)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    // The iterator yields a folder before its content, so the target folder exists when its files
    // are copied. Links are not followed and are neither folder nor regular file here, so they are
    // not copied.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), root, ec).generic_string();
        if (ec)
            break;
        // A path without '/' lies directly in root, and only there do the special names count:
        // "simulations/s1/project.json" is copied like any other file.
        const bool top = rel.find('/') == std::string::npos;
        const fs::file_status st = it->symlink_status(ec);
        if (top && fs::is_directory(st) && (rel == "runtime" || rel == "artifacts")) {
            // continue alone would skip the folder but still walk into it; this call makes the
            // next increment pass over its content.
            it.disable_recursion_pending();
            continue;
        }
        if (top && (rel == kProjectPackageFile || rel == "project.json"))
            continue;
        if (fs::is_directory(st)) {
            fs::create_directories(dir + "/" + rel, ec);
        } else if (fs::is_regular_file(st)) {
            if (Error e = copyRegularFile(it->path().string(), dir + "/" + rel))
                return e;
        }
    }
    return ec ? Error::make("copy package " + root + ": " + ec.message()) : Error();
}

// The most bytes an archive may inflate to: MaxArchiveInflateRatio times its
// size, never more than the upload limit (the extraction also keeps it
// within the free disk).
Result<std::int64_t> inflateLimit(const Config& cfg, const std::string& archivePath)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(archivePath, ec);
    if (ec)
        return {0, Error::make("stat " + archivePath + ": " + ec.message())};
    const std::int64_t upload = maxUploadBytes(cfg);
    // A configured ratio of 0 or less is replaced by that of a default Config.
    const auto ratio = static_cast<std::uintmax_t>(cfg.MaxArchiveInflateRatio > 0
                                                       ? cfg.MaxArchiveInflateRatio
                                                       : Config().MaxArchiveInflateRatio);
    // Divides instead of multiplying, so the product below cannot overflow. With an upload limit
    // of 1000 and a ratio of 10, an archive of 60 bytes may inflate to 600, and one of more than
    // 100 bytes gets the full 1000.
    if (size > static_cast<std::uintmax_t>(upload) / ratio)
        return {upload, Error()};
    return {static_cast<std::int64_t>(size * ratio), Error()};
}

// Removes a project a restore created unless disarmed.
struct creationRollback {
    Server* server;
    // Refers to the id inside the caller's Project. The guard must therefore be declared after
    // that project, and armed must be cleared before the project is moved into the result, or the
    // destructor could work with an emptied id.
    const std::string& id;
    bool armed = true;
    // Covers every early return after CreateProject, so the steps of a restore can simply return
    // their error. A process that dies does not get here; for that case there is the marker file.
    ~creationRollback()
    {
        if (armed)
            server->rollbackProjectCreation(id);
    }
};

} // namespace

void removeArchiveWorkFolders()
{
    std::error_code ec;
    for (fs::directory_iterator it(fs::temp_directory_path(ec), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        for (const char* prefix :
             {kImportPrefix, kCopyPrefix, kExportPrefix, "ombrelix-case-candidate-"}) {
            if (!name.starts_with(prefix))
                continue;
            // A name without digits behind the prefix gives 0. The test pid > 0 skips it, because
            // kill with 0 or a negative number addresses process groups.
            const long pid = std::strtol(name.c_str() + std::strlen(prefix), nullptr, 10);
            // Kept apart from ec, so that a folder that cannot be removed does not end the scan.
            std::error_code rm;
            // Signal 0 delivers nothing and only tests for the process. Only ESRCH means that it
            // is gone; EPERM means that it runs under another user, and its folder stays.
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                fs::remove_all(it->path(), rm);
        }
    }
}

// A store that is not a fileStore has no folder to mark, so both directions succeed there without
// doing anything. restoreLegacyArchive, which does not ask for a fileStore, relies on this.
Error Server::markRestoreIncomplete(const std::string& projectID, bool incomplete)
{
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (files == nullptr)
        return Error();
    const std::string marker = files->projectDir(projectID) + "/" + kIncompleteMarker;
    if (incomplete)
        return writeFileAtomic(marker, "");
    // A failed removal counts as an error, because a marker left behind would make the next
    // removeIncompleteRestores delete a finished project.
    return ::unlink(marker.c_str()) == 0
               ? Error()
               : Error::make("unlink " + marker + ": " + std::strerror(errno));
}

// Has to run while no restore is active: a restore at work carries the same marker, and its
// project would be deleted.
void Server::removeIncompleteRestores()
{
    auto* files = dynamic_cast<fileStore*>(store.get());
    std::error_code ec;
    if (files == nullptr)
        return;
    for (fs::directory_iterator it(files->root(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string id = it->path().filename().string();
        std::error_code st;
        if (!fs::exists(fs::symlink_status(it->path() / kIncompleteMarker, st)))
            continue;
        // The folder's name serves as the project id. The outcome is only logged and the scan goes
        // on, so one project that cannot be deleted does not hold up the others.
        const Found removed = store->DeleteProject(id);
        logger.info("removed incomplete imported project",
                    {{"project_id", id}, {"error", removed.err ? removed.err.text() : ""}});
    }
}

void Server::exportProject(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kArchiveBodyLimit);
    // An unreadable body, a body that is not an object and a path that is not text all end as
    // nullopt and share one answer.
    const auto path = body.status == BodyRead::Ok && body.value.is_object()
                          ? textMember(body.value, "path")
                          : std::nullopt;
    if (!path)
        return writeError(res, 400, "invalid json");
    if (Error e = validateArchivePath(*path))
        return writeError(res, 400, e.text());
    const std::string projectID = req.param("projectID");
    const Found exists = store->ProjectExists(projectID);
    if (exists.err)
        return writeError(res, 500, "get project failed");
    if (!exists.found)
        return writeError(res, 404, kProjectNotFound);
    // The error's text goes to the log, while the client gets a fixed message.
    if (Error e = exportProjectArchive(backgroundCtx, projectID, *path)) {
        logger.error("export project", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kExportFailed);
    }
    json::Value v = json::Value::map();
    v.set("path", *path);
    writeJSON(res, 200, v);
}

// Gathers the run history and the folder plan first, then holds the store lock from listing the
// files until the finished archive is in place, so that what is listed is also what is packed.
// cadEditMu is held throughout and is not recursive, so a caller must not hold it already.
Error Server::exportProjectArchive(const Context& ctx, const std::string& projectID,
                                   const std::string& destination)
{
    std::lock_guard<std::mutex> cadLock(cadEditMu);
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (files == nullptr)
        return Error::make("project export requires filesystem store");
    const auto project = store->GetProject(projectID);
    if (project.err || !project.found)
        return project.err ? project.err : Error::wrap(projectID, errNotExist());
    detail::TempFolder staging;
    if (Error e = staging.make(workFolderPattern(kExportPrefix)))
        return e;
    auto runtime = buildRuntimeArchive(ctx, *files, projectID, staging.path());
    if (runtime.err)
        return runtime.err;
    // Points into runtime, which therefore has to live until the function ends. Null means that
    // there is no run history; the manifest then has no Runtime part, and an import gives the
    // project a new id.
    const runtimeArchive* history = runtime.value ? &*runtime.value : nullptr;
    ombrelixProjectPackage manifest;
    if (history) {
        // restoreRuntimeArchive accepts exactly these two member names and refuses a manifest with
        // others.
        manifest.Runtime = ombrelixRuntimePackage{kRuntimeDatabaseMember, kRuntimeProjectMember};
        ensureRunModules();
        // The history's artifacts are read from this store, so the export ends here if it is
        // missing, before anything is written at the destination.
        if (runModulesErr || !artifacts)
            return Error::wrap("runtime unavailable",
                               runModulesErr ? runModulesErr : Error::make("no artifact store"));
    }
    const auto runtimeJobs = readableArchiveJobs(ctx, history);
    if (runtimeJobs.err)
        return runtimeJobs.err;
    manifest.WorkspaceVersion = project.value.WorkspaceVersion;
    manifest.Format = kProjectPackageFormat;
    manifest.Version = kProjectPackageVersion;
    manifest.OriginalProjectID = projectID;
    manifest.Name = trimSpace(project.value.Name.value_or(""));
    auto layout = newReadableProjectArchive(*store, runtimeJobs.value, project.value);
    if (layout.err)
        return layout.err;
    return files->withStoreLock([&]() -> Error {
        readableProjectArchive& a = layout.value;
        // The order is fixed: captureFiles lists the project's files, the runtime adds its
        // members, the guides describe both, and fileMap checks the complete list for clashes. An
        // entry added after fileMap would be packed without being checked or named in the
        // manifest.
        if (Error e = a.captureFiles(files->projectDir(projectID)))
            return e;
        if (history)
            if (Error e = captureReadableRuntime(ctx, a, history, *artifacts))
                return e;
        a.addDocumentation(project.value);
        auto fileMap = a.fileMap();
        if (fileMap.err)
            return fileMap.err;
        manifest.Files = std::move(fileMap.value);
        std::string manifestText;
        if (Error e = json::write_indented(manifest.toJSON(), manifestText))
            return e;
        const std::string parent = fs::path(destination).parent_path().string();
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec)
            return Error::make("mkdir " + parent + ": " + ec.message());
        // Lies in the destination's own folder, because a rename replaces a file in one step only
        // within one file system.
        detail::TempFile temp(parent, ".tmp-ombrelix-export-", ".zip");
        detail::ZipWriter zip;
        if (Error e = zip.open(temp.path()))
            return e;
        if (Error e = zip.addBytes(a.Root + "/" + kProjectPackageFile, manifestText, 0, 0644))
            return e;
        for (const projectArchiveEntry& entry : a.Entries) {
            // Cancellation takes effect between entries; a file that has been started is packed to
            // its end.
            if (ctx.done())
                return Error::make("export canceled");
            const std::string name = a.Root + "/" + entry.Path;
            Error e;
            // An entry is filled from the first source it has: a file on disk, an artifact, or
            // else the text it carries, as the guides do.
            if (!entry.Source.empty()) {
                e = detail::zipAddFile(zip, entry.Source, name);
            } else if (!entry.ArtifactID.empty()) {
                // A checked copy (or link) of the blob beside the staged records.
                const std::string placed = staging.path() + "/artifact";
                // Each artifact uses the same path and is removed after packing, so the work
                // folder holds at most one at a time. The removal also runs when a step failed.
                e = artifacts->Materialize(ctx, entry.ArtifactID, placed);
                if (!e)
                    e = detail::zipAddFile(zip, placed, name);
                ::unlink(placed.c_str());
            } else {
                e = zip.addBytes(name, entry.Content, 0, 0644);
            }
            if (e)
                return e;
        }
        // The order of the last steps matters: close completes the ZIP, syncFile brings it to the
        // disk, and only then does the rename show it under its final name. Renamed earlier, a
        // power loss could leave a damaged archive at the destination.
        if (Error e = zip.close())
            return e;
        if (Error e = syncFile(temp.path()))
            return e;
        if (Error e = renameFileRetry(temp.path(), destination))
            return e;
        // Reached only after the rename has worked; on every earlier return temp still owns its
        // file.
        temp.keep();
        return Error();
    });
}

void Server::importProject(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kArchiveBodyLimit);
    const bool object = body.status == BodyRead::Ok && body.value.is_object();
    const auto path = object ? textMember(body.value, "path") : std::nullopt;
    const auto name = object ? textMember(body.value, "name") : std::nullopt;
    const json::Value* asCopy = object ? body.value.find("as_copy") : nullptr;
    // as_copy may be missing, null or a boolean. Null counts as false, while a text such as "true"
    // is answered with 400.
    if (!path || !name || (asCopy && !asCopy->is_null() && !asCopy->is_bool()))
        return writeError(res, 400, "invalid json");
    if (Error e = validateArchivePath(*path))
        return writeError(res, 400, e.text());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*path, ec)))
        return writeError(res, 400, "archive not found");
    const auto imported = importProjectPackage(backgroundCtx, *path, *name,
                                               asCopy && asCopy->is_bool() && asCopy->as_bool());
    if (imported.err) {
        logger.error("import project", {{"path", *path}, {"error", imported.err.text()}});
        // The two errors a user can act on get their own status: 400 for a file that is not a
        // project archive and 409 for a project that is already there. For the rest the details
        // are only in the log.
        if (imported.err.is(errNotProjectArchive()))
            return writeError(res, 400, imported.err.text());
        if (imported.err.is(errProjectIdentityExists()))
            return writeError(res, 409, imported.err.text());
        return writeError(res, 500, kImportFailed);
    }
    json::Value v = json::Value::map();
    v.set("projectId", imported.value.ProjectID);
    v.set("name", imported.value.Name.value_or(""));
    writeJSON(res, 200, v);
}

// Unpacks into a work folder, brings a newer archive back to the project's own layout and hands it
// to one of three restores. These copy what they need, so nothing may refer to the work folder
// once this returns.
Result<Project> Server::importProjectPackage(const Context&, const std::string& archivePath,
                                             const std::string& name, bool asCopy)
{
    detail::TempFolder temp;
    if (Error e = temp.make(workFolderPattern(kImportPrefix)))
        return {{}, e};
    const auto limit = inflateLimit(cfg, archivePath);
    if (limit.err)
        return {{}, limit.err};
    if (Error e = unzipProjectPackage(archivePath, temp.path(), limit.value))
        return {{}, e};
    auto root = locateProjectPackageRoot(temp.path());
    if (root.err)
        return {{}, root.err};
    auto manifest = readProjectPackage(root.value);
    if (manifest.err)
        return {{}, manifest.err};
    std::string packageRoot = root.value;
    // From version 3 on the files lie at their readable paths and are moved back by the manifest's
    // list. Older packages are used as they were unpacked.
    if (manifest.value.Version >= 3) {
        // Inside the work folder, so it goes with it.
        std::string restored = temp.file(".restored-XXXXXX");
        // mkdtemp writes the chosen name over the XXXXXX in place, so restored must be writable
        // and names the new folder afterwards.
        if (::mkdtemp(restored.data()) == nullptr)
            return {{}, Error::make("mkdtemp " + restored + ": " + std::strerror(errno))};
        if (Error e = restoreReadableProjectArchive(packageRoot, restored, *manifest.value.Files))
            return {{}, e};
        packageRoot = restored;
    }
    std::string wanted = name;
    if (asCopy) {
        // These are paths of the project layout, so the loop has to come after the move back
        // above. remove_all does not treat a missing item as an error.
        for (const char* drop : {"jobs", "mesh-tasks", "geometry-assembly-tasks",
                                 "authoring-v2-backup", ".project-preview.png"}) {
            std::error_code ec;
            fs::remove_all(packageRoot + "/" + drop, ec);
            if (ec)
                return {{}, Error::make("remove " + std::string(drop) + ": " + ec.message())};
        }
        // Without Runtime the choice below falls on a restore that makes a new id. With it, the
        // copy would claim the id of the original project.
        manifest.value.Runtime.reset();
        if (trimSpace(wanted).empty())
            wanted = trimSpace(manifest.value.Name) + kCopySuffix;
    }
    // Tested first, because an exported manifest can carry both a Runtime part and a
    // WorkspaceVersion of 3, and only this restore brings back the run history.
    if (manifest.value.Runtime)
        return restoreRuntimeArchive(packageRoot, wanted, manifest.value);
    if (manifest.value.WorkspaceVersion >= 3)
        return restoreSimulationWorkspaceArchive(packageRoot, wanted, manifest.value);
    return restoreLegacyArchive(packageRoot, wanted, manifest.value);
}

Result<Project> Server::restoreLegacyArchive(const std::string& packageRoot,
                                             const std::string& name,
                                             const ombrelixProjectPackage& manifest)
{
    const std::string chosen = importedName(name, trimSpace(manifest.Name));
    Project p = importedRecord(chosen);
    p.SupportsRun = true;
    if (Error e = store->CreateProject(p))
        return {{}, e};
    // Each step runs only if the one before succeeded, and any error ends in the single rollback
    // below. The marker goes away only after the copy is complete.
    Error e = markRestoreIncomplete(p.ProjectID, true);
    if (!e)
        e = copyCaseTemplateToProject(packageRoot, p.ProjectID, chosen);
    if (!e)
        e = markRestoreIncomplete(p.ProjectID, false);
    if (e) {
        rollbackProjectCreation(p.ProjectID);
        return {{}, e};
    }
    return {std::move(p), Error()};
}

// Serves imports and also the second half of copyProjectAuthoring, which passes a nearly empty
// manifest. Only its Name and OriginalProjectID are used here.
Result<Project> Server::restoreSimulationWorkspaceArchive(const std::string& packageRoot,
                                                          const std::string& name,
                                                          const ombrelixProjectPackage& manifest)
{
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (files == nullptr)
        return {{}, Error::make(kRestoreNeedsFiles)};
    Project p = importedRecord(importedName(name, manifest.Name));
    p.WorkspaceVersion = kSimulationsLayout;
    if (Error e = store->CreateProject(p))
        return {{}, e};
    creationRollback rollback{this, p.ProjectID};
    const std::string dir = files->projectDir(p.ProjectID);
    // Set before the first file is copied and cleared as the last step. If the process dies in
    // between, the marker lets removeIncompleteRestores delete the half-filled project, which the
    // rollback object can no longer do.
    if (Error e = markRestoreIncomplete(p.ProjectID, true))
        return {{}, e};
    if (Error e = copyPackageFiles(packageRoot, dir))
        return {{}, e};
    // The copied simulations still name the source project, so they get the new id before the
    // indexes are rebuilt under it.
    if (Error e = repointArchivedSimulations(dir, manifest.OriginalProjectID, p.ProjectID))
        return {{}, e};
    if (Error e = files->rebuildImportedProjectIndexes(p.ProjectID))
        return {{}, e};
    if (Error e = markRestoreIncomplete(p.ProjectID, false))
        return {{}, e};
    rollback.armed = false;
    return {std::move(p), Error()};
}

// Brings a project back under its old id, with run history and artifacts. The archive's records
// and the id are checked first, then the artifacts are stored, and only then is the project
// created, so a missing or altered artifact ends the restore before there is a project to remove.
Result<Project> Server::restoreRuntimeArchive(const std::string& packageRoot,
                                              const std::string& name,
                                              const ombrelixProjectPackage& manifest)
{
    const Context& ctx = backgroundCtx;
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (files == nullptr)
        return {{}, Error::make("runtime archive requires filesystem store")};
    if (!manifest.Runtime || manifest.Runtime->Database != kRuntimeDatabaseMember ||
        manifest.Runtime->Project != kRuntimeProjectMember)
        return {{}, errNotProjectArchive()};
    const std::string database = packageRoot + "/" + kRuntimeDatabaseMember;
    auto listed = validateRuntimeArchive(ctx, database, manifest.OriginalProjectID);
    if (listed.err)
        return {{}, Error::wrap("validate runtime archive", listed.err)};
    auto doc = readJSONFile(packageRoot + "/" + kRuntimeProjectMember);
    auto record = doc.err ? Result<Project>{{}, doc.err} : Project::fromJSON(doc.value);
    // The id goes into the store as it is, so it must equal the one in the manifest and also pass
    // isSafeStoreID.
    if (record.err || record.value.ProjectID != manifest.OriginalProjectID ||
        !isSafeStoreID(record.value.ProjectID))
        return {{}, errNotProjectArchive()};
    Project p = std::move(record.value);
    // Only the display name can be changed by the caller; a blank one keeps the archived name.
    if (const std::string trimmed = trimSpace(name); !trimmed.empty())
        p.Name = trimmed;
    const Found exists = store->ProjectExists(p.ProjectID);
    if (exists.err)
        return {{}, exists.err};
    const auto indexed = files->metadata().ProjectIndexed(p.ProjectID);
    if (indexed.err)
        return {{}, indexed.err};
    // Either place knowing the id is enough to refuse, since the restore would otherwise mix its
    // files and rows with those of the existing project.
    if (exists.found || indexed.value)
        return {{}, errProjectIdentityExists()};
    ensureRunModules();
    if (runModulesErr || !artifacts)
        return {{},
                Error::wrap("runtime unavailable",
                            runModulesErr ? runModulesErr : Error::make("no artifact store"))};
    for (const runtimeArchiveArtifact& listedArtifact : listed.value) {
        const std::string& id = listedArtifact.ID;
        // Checked before the id becomes part of a path. An id that starts with "ab" is looked up
        // in the folder "artifacts/ab".
        if (artifactstore::validateID(id))
            return {{}, artifactstore::ErrArtifactIntegrity()};
        auto file = open_regular_file(packageRoot, "artifacts/" + id.substr(0, 2) + "/" + id);
        if (file.err)
            return {{}, Error::wrap("open archived artifact " + id, file.err)};
        // At most one byte past the listed size: a longer file shows as a
        // size mismatch rather than being read to its end.
        struct boundedReader final : Reader {
            Reader& inner;
            std::int64_t left;
            boundedReader(Reader& r, std::int64_t n) : inner(r), left(n) {}
            Result<std::size_t> read(char* buf, std::size_t n) override
            {
                // Reading 0 bytes means the end of the data. For a listed size of 10, left starts
                // at 11, so a file of 50 bytes ends after 11 and fails the size comparison below.
                if (left <= 0)
                    return {0, Error()};
                auto got =
                    inner.read(buf, std::min<std::size_t>(n, static_cast<std::size_t>(left)));
                left -= static_cast<std::int64_t>(got.value);
                return got;
            }
        } bounded(*file.value, listedArtifact.Size + 1);
        auto put = artifacts->Put(ctx, bounded);
        file.value.reset();
        if (put.err)
            return {{}, put.err};
        // Put reports the id and size of what it stored. Both must equal the listed values, which
        // shows that the content is the one the archive's records refer to.
        if (put.value.ID != id || put.value.Size != listedArtifact.Size)
            return {{}, artifactstore::ErrArtifactIntegrity()};
    }
    if (Error e = store->CreateProject(p))
        return {{}, e};
    creationRollback rollback{this, p.ProjectID};
    if (Error e = markRestoreIncomplete(p.ProjectID, true))
        return {{}, e};
    // Leaves out the package's "artifacts" folder, whose content the loop above has already put
    // into the artifact store.
    if (Error e = copyPackageFiles(packageRoot, files->projectDir(p.ProjectID)))
        return {{}, e};
    auto db = files->metadata().database();
    if (db.err)
        return {{}, db.err};
    if (Error e = importRuntimeRows(ctx, *db.value, database, p.ProjectID))
        return {{}, e};
    // p may carry the name given for this import instead of the archived one, and this call passes
    // that record to the metadata.
    if (Error e = files->metadata().UpsertProject(p))
        return {{}, e};
    if (Error e = files->rebuildImportedProjectIndexes(p.ProjectID))
        return {{}, e};
    if (Error e = markRestoreIncomplete(p.ProjectID, false))
        return {{}, e};
    rollback.armed = false;
    return {std::move(p), Error()};
}

// Expects the simulations as they were copied, still naming the original project. A failure midway
// leaves some files changed, which is acceptable because the caller's rollback then removes the
// whole project.
Error Server::repointArchivedSimulations(const std::string& dir, const std::string& originalID,
                                         const std::string& projectID)
{
    std::error_code ec;
    std::vector<std::string> folders;
    fs::directory_iterator it(dir + "/simulations", ec);
    // A project without simulations is valid and has nothing to change.
    if (ec == std::errc::no_such_file_or_directory)
        return Error();
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path().filename().string());
    if (ec)
        return Error::make("read simulations of " + dir + ": " + ec.message());
    std::sort(folders.begin(), folders.end());
    for (const std::string& folder : folders) {
        const std::string path = dir + "/simulations/" + folder + "/simulation.json";
        auto doc = readJSONFile(path);
        if (doc.err)
            return doc.err;
        const auto sim = Simulation::fromJSON(doc.value);
        if (sim.err)
            return sim.err;
        // The project named in the file and the folder's name must both fit before the file is
        // rewritten; otherwise a simulation of some other project would be taken over under the
        // new id.
        if (sim.value.ProjectID != originalID || sim.value.SimulationID != folder)
            return Error::make(kOwnershipMismatch);
        // Changes the document as it was read, not the parsed Simulation, so members that
        // Simulation does not know are kept.
        doc.value.set("project_id", projectID);
        if (Error e = writeJSONFile(path, doc.value))
            return e;
    }
    return Error();
}

void Server::copyProject(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kArchiveBodyLimit);
    const auto name = body.status == BodyRead::Ok && body.value.is_object()
                          ? textMember(body.value, "name")
                          : std::nullopt;
    if (!name)
        return writeError(res, 400, "invalid json");
    const std::string trimmed = trimSpace(*name);
    // A missing name arrives here as empty text, so it gets this message and not "invalid json".
    if (trimmed.empty())
        return writeError(res, 400, "project name is required");
    const auto copied = copyProjectAuthoring(backgroundCtx, req.param("projectID"), trimmed);
    if (copied.err) {
        if (copied.err.is(errNotExist()))
            return writeError(res, 404, kProjectNotFound);
        return writeError(res, 500, "copy project failed: " + copied.err.text());
    }
    json::Value v = json::Value::map();
    v.set("projectId", copied.value.ProjectID);
    v.set("name", copied.value.Name.value_or(""));
    writeJSON(res, 201, v);
}

// Stages the design files of the source and sends them through the same restore as an import,
// which makes the new id and changes the simulations to it. Like the export it takes cadEditMu for
// its whole run, so the two exclude each other.
Result<Project> Server::copyProjectAuthoring(const Context& ctx, const std::string& sourceID,
                                             const std::string& name)
{
    std::lock_guard<std::mutex> cadLock(cadEditMu);
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (files == nullptr)
        return {{}, Error::make(kCopyNeedsFiles)};
    // The restore at the end works on the simulations layout, so the source project itself is
    // migrated first.
    if (Error e = store->MigrateSimulationWorkspace(sourceID))
        return {{}, e};
    detail::TempFolder staging;
    if (Error e = staging.make(workFolderPattern(kCopyPrefix)))
        return {{}, e};
    const std::string source = files->projectDir(sourceID);
    // The store lock covers only the copy into the work folder, so the source cannot change
    // halfway under that lock. The restore runs after its release and reads the staged files
    // alone.
    Error staged = files->withStoreLock([&]() -> Error {
        // Whatever is not listed stays out of the copy, among it the jobs and the preview image.
        for (const char* kept :
             {"assets", "simulations", "geometry-info", "geometry_manifest.json"}) {
            if (ctx.done())
                return Error::make("copy canceled");
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(source + "/" + kept, ec);
            // A missing item is neither folder nor regular file and is passed over, so a project
            // without simulations or geometry can be copied too.
            if (fs::is_directory(st)) {
                if (Error e = copyPackageFiles(source + "/" + kept, staging.path() + "/" + kept))
                    return e;
            } else if (fs::is_regular_file(st)) {
                if (Error e = copyRegularFile(source + "/" + kept, staging.path() + "/" + kept))
                    return e;
            }
        }
        return Error();
    });
    if (staged)
        return {{}, staged};
    ombrelixProjectPackage manifest;
    // repointArchivedSimulations compares the staged simulations with this id and would refuse
    // them without it. The name comes from the caller, so the manifest needs nothing else.
    manifest.OriginalProjectID = sourceID;
    return restoreSimulationWorkspaceArchive(staging.path(), name, manifest);
}

} // namespace kor::app
