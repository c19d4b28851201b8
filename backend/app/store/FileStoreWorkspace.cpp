// The file store's migration of a legacy project into the simulations
// layout. Before anything outside the project's own documents changes, the
// documents it reads are copied into the backup folder "authoring-v2-backup"
// with its record "migration.json": every file and the folder are synced,
// then the temporary folder is renamed in one step and the project folder
// synced, so a crash leaves either no backup or a whole one. A migration
// that finds the record reads from the backup and reuses its simulation id;
// the steps after the backup can be repeated.
#include "ConfigEnv.h"
#include "FdWrite.h"
#include "FileStore.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshBinding.h"
#include "MeshViews.h"
#include "ProjectAuthoring.h"
#include "Read.h"
#include "SimulationWorkspace.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kWorkspaceProjectFile = "project.json";
constexpr const char* kGeometryCatalog = "geometry_manifest.json";
constexpr const char* kMeshInfoFile = "mesh_info.json";
constexpr const char* kMeshTaskBlocks =
    "finish or cancel the project's mesh task before opening the simulation workspace";
constexpr const char* kBackupWithoutRecord = "migration backup exists without its record";

// Writes a new file with mode 0600 and syncs it.
Error writeSyncedFile(const std::string& path, std::string_view bytes)
{
    // O_EXCL makes the call fail if the path already exists, so an existing file is never
    // overwritten or followed through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::make("create " + path + ": " + std::strerror(errno));
    if (!write_all(fd, bytes.data(), bytes.size())) {
        // close may change errno, so the value of the failed write is saved for the message.
        const int saved = errno;
        ::close(fd);
        return Error::make("write " + path + ": " + std::strerror(saved));
    }
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        return Error::make("sync " + path + ": " + std::strerror(saved));
    }
    // The result of close is checked too, because some file systems report a write error only
    // there.
    if (::close(fd) != 0)
        return Error::make("close " + path + ": " + std::strerror(errno));
    return Error();
}

// The names the migration reads from its source folder, in order.
std::vector<std::string> migrationInputNames()
{
    // The catalog and the project file are added to the authoring files here. The same list serves
    // the first run, which reads the project folder, and a resumed run, which reads the backup.
    std::vector<std::string> names(projectAuthoringFileNames.begin(),
                                   projectAuthoringFileNames.end());
    names.push_back(kGeometryCatalog);
    names.push_back(kWorkspaceProjectFile);
    return names;
}

// Only tasks without a simulation id block the migration; a task that already belongs to a
// simulation does not.
bool isActiveMeshTask(const MeshTask& task)
{
    const std::string status = normalizeJobStatus(task.Status);
    return task.SimulationID.empty() &&
           (status == "QUEUED" || status == "RUNNING" || status == "POSTPROCESS");
}

// Looks at the text from the last dot on and ignores ASCII case: "part.v2.PRBMSH" matches, while
// "prbmsh" without a dot does not.
bool hasPrbmshExtension(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    return dot != std::string::npos && toLowerASCII(name.substr(dot)) == ".prbmsh";
}

} // namespace

// A file that is already gone is no error, so the removal can be repeated after it stopped
// halfway.
Error fileStore::removeLegacySimulationFilesLocked(const std::string& projectID)
{
    for (const char* name : projectAuthoringFileNames) {
        const std::string path = projectDir(projectID) + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return Error::make("remove " + path + ": " + std::strerror(errno));
    }
    return Error();
}

// Changes the authoring state in memory. The callback gives the rebinding access to the files of
// the project's mesh generations by generation id and name.
Error fileStore::migrateCADBoundLocked(const std::string& projectID,
                                       SimulationAuthoringState& state)
{
    return rebindLegacyCADAuthoring(
        state, [&](const std::string& generationID, const std::string& name) {
            return readGenerationFile(projectID, kAssetKindMesh, generationID, name);
        });
}

// Creates mesh_info.json for each generation that has a .prbmsh file and enters it in the state's
// file list. It must run before the state is published, so that the published state names the new
// file with its digest and size.
Error fileStore::addMigratedMeshInfoLocked(const std::string& projectID,
                                           SimulationAuthoringState& state)
{
    for (meshGeneration& g : state.Mesh.Generations) {
        // The first .prbmsh entry is the source; a generation without one is left as it is.
        const auto source =
            std::find_if(g.Files.begin(), g.Files.end(),
                         [](const assetFileEntry& f) { return hasPrbmshExtension(f.Name); });
        if (source == g.Files.end())
            continue;
        // The id and the file name come from the legacy documents and become parts of a path, so
        // both are checked before the read.
        if (!isSafeStoreID(g.ID) || !isSafeFileName(source->Name))
            return detail::invalidArgument("read legacy mesh " + g.ID);
        const std::string fileName = source->Name;
        const auto bytes = readGenerationFile(projectID, kAssetKindMesh, g.ID, fileName);
        if (bytes.err)
            return bytes.err;
        // An absent file is reported through found and not through err, so it needs its own check.
        if (!bytes.found)
            return Error::make("mesh " + g.ID + " source is missing");
        const auto parsed = msh2prbmsh::Read(bytes.value);
        if (parsed.err)
            return Error::wrap("mesh " + g.ID, parsed.err);
        const std::string info = simulationMeshInfo(fileName, g.SourceKind, g.ID, parsed.value,
                                                    static_cast<std::int64_t>(bytes.value.size()));
        const auto sha =
            saveGenerationFile(projectID, kAssetKindMesh, g.ID, kMeshInfoFile, info, true);
        if (sha.err)
            return sha.err;
        const assetFileEntry entry{kMeshInfoFile, sha.value, static_cast<std::int64_t>(info.size()),
                                   true};
        const auto same = std::find_if(g.Files.begin(), g.Files.end(), [](const assetFileEntry& f) {
            return f.Name == kMeshInfoFile;
        });
        // An entry left from an earlier try is replaced. Appending it again would list
        // mesh_info.json twice.
        if (same != g.Files.end())
            *same = entry;
        else
            g.Files.push_back(entry);
    }
    return Error();
}

// Publishes the simulation first and then attaches the existing revisions and jobs to it, so that
// they do not point to a simulation that is not there yet.
Error fileStore::publishMigratedSimulationLocked(const std::string& projectID,
                                                 const SimulationAuthoringState& state)
{
    const std::string& simulationID = state.Simulation.SimulationID;
    // A resumed migration replaces the revision that an earlier try published.
    const auto earlier = readSimulationLocked(projectID, simulationID);
    if (Error e = publishSimulationLocked(state))
        return e;
    // Makes the new folder entry durable before the metadata and the job files refer to it.
    if (Error e = artifactstore::syncDir(projectDir(projectID) + "/simulations"))
        return e;
    // The old revision folder goes only after the new one is published. If both have the same
    // revision, the folder is the one just published and must stay. A failed removal is ignored,
    // as the leftover folder does not hinder the migration.
    if (earlier.found && earlier.value.AuthoringRevision != state.Simulation.AuthoringRevision) {
        std::error_code ec;
        fs::remove_all(simulationDir(projectID, simulationID) + "/authoring/" +
                           earlier.value.AuthoringRevision,
                       ec);
    }
    if (Error e = metadata_->AssignSimulationRevisions(projectID, simulationID))
        return e;
    const auto jobs = listProjectJobsLocked(projectID);
    if (jobs.err)
        return jobs.err;
    for (Job job : jobs.value) {
        // Jobs that already have a simulation keep it, so a repeated run only handles those that
        // an earlier try did not reach.
        if (!job.SimulationID.empty())
            continue;
        job.SimulationID = simulationID;
        const std::string path = jobPath(projectID, job.JobID);
        if (Error e = metadata_->UpsertJob(job, [&] { return writeJSONFile(path, job.toJSON()); }))
            return e;
    }
    return Error();
}

// Checks the project and its tasks, builds the new state in memory, makes the backup, publishes
// the simulation, and then marks the project as migrated. The legacy files are removed last. This
// order lets a call that was interrupted be repeated.
Error fileStore::MigrateSimulationWorkspace(const std::string& projectID)
{
    StoreLock lock(mu);
    auto project = readProject(projectID);
    if (project.err)
        return project.err;
    // The project is already marked as migrated. A run may have stopped between the mark and the
    // removal of the legacy files, so only that removal is repeated.
    if (project.value.WorkspaceVersion >= kSimulationWorkspaceVersion)
        return removeLegacySimulationFilesLocked(projectID);
    const std::string dir = projectDir(projectID);

    const auto tasks = listProjectMeshTasksLocked(projectID);
    if (tasks.err)
        return tasks.err;
    // Checked before anything is written, so a refused migration leaves the project as it was.
    for (const MeshTask& task : tasks.value)
        if (isActiveMeshTask(task))
            return Error::make(kMeshTaskBlocks);

    const std::string backup = dir + "/" + kMigrationBackupDir;
    const auto record = readJSONFile(backup + "/" + kMigrationRecordFile);
    // Only a missing record means a first run. With another error it is unknown whether a backup
    // exists, so the migration stops.
    if (record.err && !record.err.is(errNotExist()))
        return record.err;
    std::string simulationID;
    std::string source = dir;
    if (record.err) {
        struct stat st {};
        // lstat succeeds for anything at that path, even a dangling link. A backup without its
        // record has no simulation id to resume with, and the call stops without touching it.
        if (::lstat(backup.c_str(), &st) == 0)
            return Error::make(kBackupWithoutRecord);
        if (errno != ENOENT)
            return Error::make("stat " + backup + ": " + std::strerror(errno));
        simulationID = newID();
    } else {
        const json::Value* id =
            record.value.is_object() ? record.value.find("simulation_id") : nullptr;
        // The recorded id is used in folder paths later, so it must be a string and a safe id.
        if (id == nullptr || !id->is_string() || !isSafeStoreID(id->text()))
            return Error::make("decode " + backup + "/" + kMigrationRecordFile +
                               ": no valid \"simulation_id\"");
        simulationID = id->text();
        source = backup;
    }

    // These bytes feed both the new state and the backup, so the backup holds exactly what the
    // state was built from. Files that do not exist are left out of both.
    std::map<std::string, std::string> files;
    for (const std::string& name : migrationInputNames()) {
        auto bytes = readFileBytes(source + "/" + name);
        if (bytes.err && bytes.err.is(errNotExist()))
            continue;
        if (bytes.err)
            return bytes.err;
        files[name] = std::move(bytes.value);
    }
    auto state = legacySimulationState(simulationID, files, project.value);
    if (state.err)
        return state.err;
    // Runs before the backup is made, so an error in the rebinding leaves the disk unchanged.
    if (Error e = migrateCADBoundLocked(projectID, state.value))
        return e;

    // True only when no record was found. A resumed run has the backup as its source and must not
    // make another.
    if (source == dir) {
        // mkdtemp replaces the six X characters in the string itself. The folder lies beside its
        // final place, so the rename stays within one directory.
        std::string temp = dir + "/" + kMigrationBackupTempPrefix + "XXXXXX";
        if (::mkdtemp(temp.data()) == nullptr)
            return Error::make("create backup folder in " + dir + ": " + std::strerror(errno));
        json::Value rec = json::Value::record();
        rec.set("simulation_id", simulationID);
        std::string recText;
        Error err = json::write(rec, recText);
        // The first error skips the remaining steps through the tests of err, and all failures
        // meet at one place that removes the temporary folder.
        for (auto it = files.begin(); !err && it != files.end(); ++it)
            err = writeSyncedFile(temp + "/" + it->first, it->second);
        if (!err)
            err = writeSyncedFile(temp + "/" + kMigrationRecordFile, recText + "\n");
        if (!err)
            err = artifactstore::syncDir(temp);
        if (!err && ::rename(temp.c_str(), backup.c_str()) != 0)
            err = Error::make("rename " + temp + " to " + backup + ": " + std::strerror(errno));
        if (err) {
            std::error_code ec;
            fs::remove_all(temp, ec);
            return err;
        }
        // The rename must be durable before the steps below change the project. Otherwise a crash
        // could lose the backup but keep the changes.
        if (Error e = artifactstore::syncDir(dir))
            return e;
    }

    // An empty id means that the legacy files gave no simulation. Nothing is published then, but
    // the project still gets the new version.
    if (!state.value.Simulation.SimulationID.empty()) {
        if (Error e = addMigratedMeshInfoLocked(projectID, state.value))
            return e;
        if (Error e = publishMigratedSimulationLocked(projectID, state.value))
            return e;
    }
    // The geometry catalog is parsed and written back in the form that toJSON gives. A missing
    // catalog, or one that is empty apart from a byte order mark, is not rewritten.
    if (const auto geometry = files.find(kGeometryCatalog);
        geometry != files.end() && !dropUTF8BOM(geometry->second).empty()) {
        const auto library = parseGeometryLibrary(dropUTF8BOM(geometry->second));
        if (library.err)
            return library.err;
        if (Error e = writeJSONFile(dir + "/" + kGeometryCatalog, library.value.toJSON()))
            return e;
    }
    // The version is the mark that the early return above tests, so it is written only after the
    // simulation, jobs and catalog are done. If a run stops before this, the next one starts again
    // from the backup.
    project.value.WorkspaceVersion = kSimulationWorkspaceVersion;
    if (Error e = writeJSONFile(dir + "/" + kWorkspaceProjectFile, project.value.toJSON()))
        return e;
    if (Error e = metadata_->UpsertProject(project.value))
        return e;
    // The originals go last: by now project.json carries the new version, and a later call no
    // longer reads them.
    return removeLegacySimulationFilesLocked(projectID);
}

} // namespace kor::app
