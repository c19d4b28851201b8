// Simulations of the file store: simulations/<id>/simulation.json names the
// current authoring revision, simulations/<id>/authoring/<revision>/ holds
// its documents. A new version is a new revision folder, written and synced
// completely (files, the folder and its entry in "authoring") before
// simulation.json is replaced to name it; only then is the previous folder
// removed. A crash at any point leaves a record naming a whole revision.
#include "FileStore.h"
#include "RevisionErrors.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// These names are the on-disk layout: changing one makes data already stored under the old name
// unreachable. Selections and mesh settings may be absent from a revision; params, result control
// and mesh manifest must be there.
constexpr const char* kSimulationFile = "simulation.json";
constexpr const char* kAuthoringDir = "authoring";
constexpr const char* kSimulationParamsFile = "params.json";
constexpr const char* kSimulationResultControlFile = "result_control.json";
constexpr const char* kMeshManifestFile = "mesh_manifest.json";
constexpr const char* kSimulationSelectionsFile = "selections.json";
constexpr const char* kMeshSettingsFile = "generated_mesh.settings.json";
constexpr const char* kIdentityMismatch = "simulation identity does not match its directory";

Error notExist(const std::string& path)
{
    return Error::chain("stat " + path + ": " + errNotExist().text(), errNotExist());
}

// Stat of a path: missing gives the not-exist error, others their own.
Error statPath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return Error();
    if (errno == ENOENT || errno == ENOTDIR)
        return notExist(path);
    return Error::make("stat " + path + ": " + std::strerror(errno));
}

Result<json::Value> readParamsObject(const std::string& path)
{
    auto doc = readJSONFile(path);
    if (doc.err)
        return doc;
    if (!doc.value.is_object())
        return {{}, Error::make("decode " + path + ": not a JSON object")};
    return doc;
}

// Optional raw documents: missing gives empty bytes.
Result<std::string> readOptional(const std::string& path)
{
    // Only absence turns into empty bytes; any other read error is passed on.
    // publishSimulationLocked skips empty documents in turn, so a missing file and an empty one
    // mean the same.
    auto bytes = readFileBytes(path);
    if (bytes.err && bytes.err.is(errNotExist()))
        return {{}, Error()};
    return bytes;
}

Error removeTree(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec ? Error::make("remove " + path + ": " + ec.message()) : Error();
}

} // namespace

std::string fileStore::simulationDir(const std::string& p, const std::string& s) const
{
    return projectDir(p) + "/simulations/" + s;
}

Lookup<Simulation> fileStore::readSimulationLocked(const std::string& projectID,
                                                   const std::string& simulationID) const
{
    if (!isSafeStoreID(projectID) || !isSafeStoreID(simulationID))
        return {{}, false, Error::wrap("read simulation", errUnsafeSimulationID())};
    const std::string dir = simulationDir(projectID, simulationID);
    const auto doc = readJSONFile(dir + "/" + kSimulationFile);
    if (doc.err)
        return doc.err.is(errNotExist()) ? Lookup<Simulation>{}
                                         : Lookup<Simulation>{{}, false, doc.err};
    auto sim = Simulation::fromJSON(doc.value);
    if (sim.err)
        return {{}, false, sim.err};
    // The record has to agree with the folder it was found in: if folder s2 holds a record naming
    // s1, reading it fails instead of letting later writes go to s1. AuthoringRevision is checked
    // because it comes from the document and becomes a folder name.
    if (sim.value.ProjectID != projectID || sim.value.SimulationID != simulationID ||
        !isSafeStoreID(sim.value.AuthoringRevision))
        return {{}, false, Error::make(kIdentityMismatch)};
    // This problem type needs its params too, as the legacy rewrite works from both and may change
    // the record. The params read here are dropped afterwards, and nothing is written back to
    // disk.
    if (sim.value.ProblemType == "ms") {
        auto params = readParamsObject(dir + "/" + kAuthoringDir + "/" +
                                       sim.value.AuthoringRevision + "/" + kSimulationParamsFile);
        if (params.err)
            return {{}, false, params.err};
        applyLegacyCouplingRewrite(params.value, &sim.value);
    }
    if (sim.value.EditVersion.isZero())
        sim.value.EditVersion = sim.value.AuthoringVersion;
    return {std::move(sim.value), true, Error()};
}

Lookup<SimulationAuthoringState>
fileStore::readSimulationAuthoringLocked(const std::string& projectID,
                                         const std::string& simulationID) const
{
    auto sim = readSimulationLocked(projectID, simulationID);
    if (sim.err || !sim.found)
        return {{}, false, sim.err};
    const std::string rev = simulationDir(projectID, simulationID) + "/" + kAuthoringDir + "/" +
                            sim.value.AuthoringRevision + "/";
    SimulationAuthoringState state;
    state.Simulation = std::move(sim.value);
    auto params = readParamsObject(rev + kSimulationParamsFile);
    if (params.err)
        return {{}, false, params.err};
    state.Params = std::move(params.value);
    applyLegacyCouplingRewrite(state.Params, &state.Simulation);
    auto rc = readFileBytes(rev + kSimulationResultControlFile);
    if (rc.err)
        return {{}, false, rc.err};
    state.ResultControl = std::move(rc.value);
    const auto manifest = readJSONFile(rev + kMeshManifestFile);
    if (manifest.err)
        return {{}, false, manifest.err};
    auto mesh = meshManifest::fromJSON(manifest.value);
    if (mesh.err)
        return {{}, false, mesh.err};
    state.Mesh = std::move(mesh.value);
    auto selections = readOptional(rev + kSimulationSelectionsFile);
    if (selections.err)
        return {{}, false, selections.err};
    state.Selections = std::move(selections.value);
    auto settings = readOptional(rev + kMeshSettingsFile);
    if (settings.err)
        return {{}, false, settings.err};
    state.MeshSettings = std::move(settings.value);
    return {std::move(state), true, Error()};
}

// The first failure skips all later steps through err, so the record is replaced only when every
// document is written and synced. The revision must be one no record uses yet: its files are
// written in place, and on failure the whole folder is removed.
Error fileStore::publishSimulationLocked(const SimulationAuthoringState& state)
{
    const Simulation& sim = state.Simulation;
    const std::string simDir = simulationDir(sim.ProjectID, sim.SimulationID);
    const std::string authoring = simDir + "/" + kAuthoringDir;
    const std::string rev = authoring + "/" + sim.AuthoringRevision;
    const auto made = artifactstore::makeFolder(rev);
    Error err = made.err;
    if (!err)
        err = writeJSONFile(rev + "/" + kSimulationParamsFile, state.Params);
    if (!err)
        err = writeFileAtomic(rev + "/" + kSimulationResultControlFile, state.ResultControl);
    if (!err)
        err = writeJSONFile(rev + "/" + kMeshManifestFile, state.Mesh.toJSON());
    if (!err && !state.Selections.empty())
        err = writeFileAtomic(rev + "/" + kSimulationSelectionsFile, state.Selections);
    if (!err && !state.MeshSettings.empty())
        err = writeFileAtomic(rev + "/" + kMeshSettingsFile, state.MeshSettings);
    // Every document is synced with its write; the revision folder's own
    // entry must be durable too before the record names it.
    if (!err)
        err = artifactstore::syncDir(rev);
    if (!err)
        err = artifactstore::syncDir(authoring);
    if (!err)
        err = writeJSONFile(simDir + "/" + kSimulationFile, sim.toJSON());
    // When an earlier step failed the record still names the previous revision, so dropping the
    // new folder restores the old state. The removal's own result is ignored in favour of the
    // first error.
    if (err)
        removeTree(rev);
    return err;
}

Error fileStore::CreateSimulation(const Simulation& record, const json::Value& params,
                                  const std::string& resultControl,
                                  const std::vector<meshGeneration>& generations)
{
    StoreLock lock(mu);
    if (Error e = validateSimulation(params, resultControl, record))
        return e;
    if (Error e = statPath(projectDir(record.ProjectID) + "/project.json"))
        return e;
    const std::string dir = simulationDir(record.ProjectID, record.SimulationID);
    // The test is inverted: no error means the folder exists, so creating would overwrite a
    // simulation. Only a not-exist error lets the code go on; a failed stat, for example for lack
    // of permission, stops it, because it leaves open whether the folder is there.
    if (Error e = statPath(dir); !e)
        return Error::chain("create simulation " + record.SimulationID + ": " +
                                errAlreadyExists().text(),
                            errAlreadyExists());
    else if (!e.is(errNotExist()))
        return e;
    SimulationAuthoringState state;
    state.Simulation = nextSimulationVersion(record);
    state.Params = cloneParams(params);
    state.ResultControl = resultControl;
    for (const meshGeneration& g : generations)
        if (Error e = addSimulationMesh(state, g))
            return e;
    if (Error e = publishSimulationLocked(state)) {
        // publishSimulationLocked removes only its revision folder, but here the simulation folder
        // itself is new too, so all of it goes. If that also fails, both messages are reported and
        // the first error stays the cause.
        if (Error rm = removeTree(dir))
            return Error::chain(e.text() + "\n" + rm.text(), e);
        return e;
    }
    // The publish syncs folders inside the simulation; the new folder's own entry lives in
    // simulations and has to be synced separately to survive a power loss.
    if (Error e = artifactstore::syncDir(projectDir(record.ProjectID) + "/simulations"))
        return e;
    return Error();
}

Lookup<std::vector<Simulation>> fileStore::ListSimulations(const std::string& projectID)
{
    StoreLock lock(mu);
    if (!isSafeStoreID(projectID))
        return {{}, false, detail::invalidArgument("list simulations")};
    if (Error e = statPath(projectDir(projectID) + "/project.json"))
        return e.is(errNotExist()) ? Lookup<std::vector<Simulation>>{}
                                   : Lookup<std::vector<Simulation>>{{}, false, e};
    bool missing = false;
    const auto names = detail::listFolders(projectDir(projectID) + "/simulations", missing);
    if (names.err)
        return {{}, false, names.err};
    std::vector<Simulation> list;
    // Names come from the folders on disk. One that cannot be read fails the list, while a folder
    // without simulation.json, such as a create cut short before its record was written, is passed
    // over.
    for (const std::string& name : names.value) {
        auto sim = readSimulationLocked(projectID, name);
        if (sim.err)
            return {{}, false, sim.err};
        if (sim.found)
            list.push_back(std::move(sim.value));
    }
    sortSimulationsByCreation(list);
    return {std::move(list), true, Error()};
}

Lookup<SimulationAuthoringState> fileStore::GetSimulationAuthoring(const std::string& projectID,
                                                                   const std::string& simulationID)
{
    StoreLock lock(mu);
    return readSimulationAuthoringLocked(projectID, simulationID);
}

// Replaces params and result control in full, while the mesh, selections and settings carry over
// from the stored state unless extras change them. Load, version check and publish run under one
// lock, so of two saves that expect the same version the second is refused with a conflict.
Result<Simulation>
fileStore::SaveSimulationAuthoring(const std::string& projectID, const std::string& simulationID,
                                   const std::string& expected, const json::Value& params,
                                   const std::string& resultControl,
                                   const std::vector<SimulationAuthoringExtras>& extras)
{
    StoreLock lock(mu);
    auto state = readSimulationAuthoringLocked(projectID, simulationID);
    if (state.err)
        return {{}, state.err};
    if (!state.found)
        return {{}, errNotExist()};
    if (!matchesSimulationEditVersion(expected, state.value.Simulation))
        return {{}, errProjectAuthoringVersionConflict()};
    if (Error e = applySimulationAuthoringExtras(state.value, extras))
        return {{}, e};
    if (Error e = validateSimulation(params, resultControl, state.value.Simulation))
        return {{}, e};
    // Copied first, because the version step below gives the record a new revision. With r1 stored
    // and r2 new, publishing writes authoring/r2, points the record at it, and then authoring/r1
    // is removed.
    const std::string previous = state.value.Simulation.AuthoringRevision;
    state.value.Simulation = nextSimulationVersion(state.value.Simulation);
    state.value.Params = cloneParams(params);
    state.value.ResultControl = resultControl;
    if (Error e = publishSimulationLocked(state.value))
        return {{}, e};
    // The new version is already in force, so a failed removal is ignored: it leaves an unused
    // folder behind, not a wrong record.
    removeTree(simulationDir(projectID, simulationID) + "/" + kAuthoringDir + "/" + previous);
    return {std::move(state.value.Simulation), Error()};
}

// The action runs with the lock still held, so the version just checked cannot change under it as
// long as writers take the same lock. The check uses AuthoringVersion, which also moves on with
// updates that leave EditVersion alone. On a mismatch the action is not called.
Error fileStore::WithSimulationVersion(const std::string& projectID,
                                       const std::string& simulationID, const std::string& expected,
                                       const std::function<Error()>& action)
{
    StoreLock lock(mu);
    const auto sim = readSimulationLocked(projectID, simulationID);
    if (sim.err)
        return sim.err;
    if (!sim.found)
        return errSimulationNotFound();
    if (formatRecordTime(sim.value.AuthoringVersion) != expected)
        return projectrevision::ErrAuthoringVersionConflict();
    return action();
}

// With expected set, it has to match AuthoringVersion. Without it no version is checked and the
// edit version is carried over. The change works on the loaded state in memory, so if it fails
// nothing is written.
Result<SimulationAuthoringState>
fileStore::updateSimulation(const std::string& projectID, const std::string& simulationID,
                            const std::optional<std::string>& expected,
                            const SimulationChange& change)
{
    StoreLock lock(mu);
    auto state = readSimulationAuthoringLocked(projectID, simulationID);
    if (state.err)
        return {{}, state.err};
    if (!state.found)
        return {{}, errNotExist()};
    if (expected && *expected != formatRecordTime(state.value.Simulation.AuthoringVersion))
        return {{}, errProjectAuthoringVersionConflict()};
    if (Error e = change(state.value))
        return {{}, e};
    // before is a reference into state, so the edit version and revision are copied out now; after
    // the next version replaces the record it would show the new values.
    const Simulation& before = state.value.Simulation;
    const RecordTime edit =
        before.EditVersion.isZero() ? before.AuthoringVersion : before.EditVersion;
    const std::string previous = before.AuthoringRevision;
    state.value.Simulation = nextSimulationVersion(state.value.Simulation);
    // An update without an expected version must not look like an edit. With both versions at t1,
    // it leaves AuthoringVersion at t2 and EditVersion at t1, so a save started against edit
    // version t1 can still match.
    if (!expected)
        state.value.Simulation.EditVersion = edit;
    if (Error e = publishSimulationLocked(state.value))
        return {{}, e};
    removeTree(simulationDir(projectID, simulationID) + "/" + kAuthoringDir + "/" + previous);
    return {std::move(state.value), Error()};
}

// Only simulation.json is replaced; the name lives in the record, so the revision folder and its
// documents stay as they are. renamedSimulation receives the expected version and can refuse
// before anything is written.
Result<Simulation> fileStore::RenameSimulation(const std::string& projectID,
                                               const std::string& simulationID,
                                               const std::string& expected, const std::string& name)
{
    StoreLock lock(mu);
    auto sim = readSimulationLocked(projectID, simulationID);
    if (sim.err)
        return {{}, sim.err};
    if (!sim.found)
        return {{}, errNotExist()};
    if (Error e = renamedSimulation(sim.value, expected, name))
        return {{}, e};
    if (Error e = writeJSONFile(simulationDir(projectID, simulationID) + "/" + kSimulationFile,
                                sim.value.toJSON()))
        return {{}, e};
    return {std::move(sim.value), Error()};
}

Result<SimulationAuthoringState> fileStore::CopySimulation(const std::string& projectID,
                                                           const std::string& simulationID,
                                                           const std::string& expected,
                                                           const std::string& name)
{
    StoreLock lock(mu);
    const auto source = readSimulationAuthoringLocked(projectID, simulationID);
    if (source.err)
        return {{}, source.err};
    if (!source.found)
        return {{}, errNotExist()};
    if (expected != formatRecordTime(source.value.Simulation.AuthoringVersion))
        return {{}, errProjectAuthoringVersionConflict()};
    auto copy = copiedSimulation(source.value, name);
    if (copy.err)
        return copy;
    if (Error e = publishSimulationLocked(copy.value))
        return {{}, e};
    if (Error e = artifactstore::syncDir(projectDir(projectID) + "/simulations"))
        return {{}, e};
    return copy;
}

Error fileStore::DeleteSimulation(const std::string& projectID, const std::string& simulationID,
                                  const std::string& expected)
{
    StoreLock lock(mu);
    if (!isSafeStoreID(projectID) || !isSafeStoreID(simulationID))
        return Error::wrap("delete simulation", errUnsafeSimulationID());
    const auto sim = readSimulationLocked(projectID, simulationID);
    if (sim.err)
        return sim.err;
    if (!sim.found)
        return errNotExist();
    if (expected != formatRecordTime(sim.value.AuthoringVersion))
        return errProjectAuthoringVersionConflict();
    // paths collects everything to move aside: the simulation folder, its mesh task files and,
    // once the callback has their IDs, its job folders.
    std::vector<std::string> paths{simulationDir(projectID, simulationID)};
    const auto tasks = listProjectMeshTasksLocked(projectID);
    if (tasks.err)
        return tasks.err;
    for (const MeshTask& task : tasks.value) {
        if (task.SimulationID != simulationID)
            continue;
        const std::string status = normalizeJobStatus(task.Status);
        if (status == "QUEUED" || status == "RUNNING" || status == "POSTPROCESS")
            return errSimulationActiveTasks();
        if (!isSafeStoreID(task.TaskID))
            return detail::invalidArgument("delete simulation mesh task");
        paths.push_back(meshTaskPath(projectID, task.TaskID));
    }
    const auto jobs = listProjectJobsLocked(projectID);
    if (jobs.err)
        return jobs.err;
    std::vector<std::pair<std::string, std::string>> recordJobs;
    for (const Job& job : jobs.value)
        if (job.SimulationID == simulationID)
            recordJobs.emplace_back(job.JobID, job.Status);

    // Every check and the records come first; the files are moved aside
    // before the commit and removed only after it.
    struct Moved {
        std::string from, to;
    };
    std::vector<Moved> moved;
    // Stays empty until the temporary folder exists, and so tells the code after the call whether
    // files may have moved.
    std::string temp;
    const Error err = metadata_->DeleteSimulationRecords(
        projectID, simulationID, recordJobs, errSimulationActiveTasks(),
        [&](const std::vector<std::string>& ids) {
            for (const std::string& id : ids) {
                if (!isSafeStoreID(id))
                    return detail::invalidArgument("delete simulation job");
                paths.push_back(jobDir(projectID, id));
            }
            // The folder is made inside the project because rename works only within one file
            // system. mkdtemp replaces the six X characters in place, so temp holds the real name
            // afterwards.
            temp = projectDir(projectID) + "/.delete-simulation-XXXXXX";
            if (::mkdtemp(temp.data()) == nullptr) {
                const std::string failed = "create " + temp + ": " + std::strerror(errno);
                temp.clear();
                return Error::make(failed);
            }
            for (std::size_t i = 0; i < paths.size(); ++i) {
                struct stat st {};
                // lstat looks at a link itself, just as rename moves the link and not its target.
                // A path that is already gone is skipped, so a job without a folder does not block
                // the deletion.
                if (::lstat(paths[i].c_str(), &st) != 0) {
                    if (errno == ENOENT)
                        continue;
                    return Error::make("stat " + paths[i] + ": " + std::strerror(errno));
                }
                // The index keeps names apart in the shared folder: a simulation and a job both
                // called a become 0-a and, at position 2, 2-a.
                const std::string to =
                    temp + "/" + std::to_string(i) + "-" + fs::path(paths[i]).filename().string();
                if (::rename(paths[i].c_str(), to.c_str()) != 0)
                    return Error::make("rename " + paths[i] + ": " + std::strerror(errno));
                moved.push_back({paths[i], to});
            }
            return Error();
        });
    if (temp.empty())
        return err;
    if (!err) {
        // The records are gone by now, so the files are removed without a way back; a failure here
        // is reported though the simulation no longer exists.
        if (Error e = removeTree(temp))
            return e;
        return artifactstore::syncDir(projectDir(projectID));
    }
    std::string failures = err.text();
    bool stranded = false;
    // The deletion did not go through, so the files go back too, last moved first. Each failure is
    // collected and the loop goes on, to return as many as possible.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
        if (::rename(it->to.c_str(), it->from.c_str()) != 0) {
            failures += "\nmove back " + it->from + ": " + std::strerror(errno);
            stranded = true;
        }
    // A file that could not go back exists only in temp, so the folder is then kept.
    if (!stranded)
        if (Error e = removeTree(temp))
            failures += "\n" + e.text();
    // With nothing to add the original error is returned as it is; otherwise it stays the cause,
    // so callers can still test for it, for example with errSimulationActiveTasks.
    return failures == err.text() ? err : Error::chain(failures, err);
}

// Collects the generation IDs of one kind that are in use. Suppose a manifest has m1 with parent
// geometry g1 and m2 without, and the simulation's geometry is g2: the mesh kind gives m1 and m2,
// the geometry kind g1 and g2. A simulation or task that cannot be decoded fails the call, because
// a partial set would leave out IDs still in use.
Result<std::set<std::string>>
fileStore::simulationGenerationIDsLocked(const std::string& projectID,
                                         const std::string& kind) const
{
    std::set<std::string> ids;
    // An active mesh task uses its geometry before any manifest names it, so task files are read
    // as well. A missing task folder just means no tasks.
    if (kind == kAssetKindGeometry) {
        std::error_code ec;
        fs::directory_iterator it(meshTasksDir(projectID), ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            return {{}, Error::make("read dir " + meshTasksDir(projectID) + ": " + ec.message())};
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            std::error_code sec;
            const auto dot = name.find_last_of('.');
            if (it->symlink_status(sec).type() == fs::file_type::directory ||
                dot == std::string::npos || name.substr(dot) != ".json")
                continue;
            const auto doc = readJSONFile(it->path().string());
            auto task = doc.err ? Result<MeshTask>{{}, doc.err} : MeshTask::fromJSON(doc.value);
            if (task.err)
                return {{}, task.err};
            const std::string status = normalizeJobStatus(task.value.Status);
            if (!task.value.Geometry.is_object() ||
                (status != "QUEUED" && status != "RUNNING" && status != "POSTPROCESS"))
                continue;
            const auto ref = SimulationGeometryReference::fromJSON(task.value.Geometry);
            if (ref.err)
                return {{}, ref.err};
            ids.insert(ref.value.Generation);
        }
    }
    bool missing = false;
    const auto names = detail::listFolders(projectDir(projectID) + "/simulations", missing);
    if (names.err || missing)
        return {std::move(ids), names.err};
    for (const std::string& name : names.value) {
        const auto state = readSimulationAuthoringLocked(projectID, name);
        if (state.err)
            return {{}, state.err};
        if (!state.found)
            continue;
        const SimulationAuthoringState& s = state.value;
        for (const meshGeneration& g : s.Mesh.Generations) {
            if (kind == kAssetKindMesh)
                ids.insert(g.ID);
            else if (kind == kAssetKindGeometry && !g.ParentGeometry.empty())
                ids.insert(g.ParentGeometry);
        }
        if (kind == kAssetKindGeometry && s.Simulation.Geometry)
            ids.insert(s.Simulation.Geometry->Generation);
    }
    return {std::move(ids), Error()};
}

Error fileStore::registerGenerationLocked(const std::string& projectID, const std::string& kind,
                                          const std::string& generationID,
                                          const std::vector<assetFileEntry>& files,
                                          AssetIndexRows& rows)
{
    for (const assetFileEntry& f : files) {
        // Names and digests come from documents: only safe ones become paths.
        const bool pathsSafe = isSafeStoreID(generationID) && isSafeFileName(f.Name) &&
                               !artifactstore::validateID(f.SHA256);
        const std::string generationFile =
            generationDir(projectID, kind, generationID) + "/" + f.Name;
        // statPath returns an error on failure, so this reads: the blob cannot be found but the
        // generation's file can. The blob is then restored from that file, so the rows added below
        // have stored content behind them.
        if (pathsSafe && statPath(blobPath(f.SHA256)) && !statPath(generationFile)) {
            const auto bytes = readFileBytes(generationFile);
            if (bytes.err)
                return bytes.err;
            if (const auto blob = importBlobLocked(bytes.value); blob.err)
                return blob.err;
        }
        // Rows are added for every listed file, whether or not a blob was restored. The reference
        // ID joins project, kind, generation and file name, so one blob used by two files gets two
        // separate references.
        rows.assets.push_back({projectID, kind, generationID, f.Name, f.SHA256, f.Size});
        rows.refs.push_back(
            {f.SHA256, "generation", projectID + "/" + kind + "/" + generationID + "/" + f.Name});
    }
    return Error();
}

// Fills rows from the documents of every simulation. The first failure ends it with rows partly
// filled, so the caller must not use them then. Without a simulations folder there is nothing to
// add.
Error fileStore::rebuildSimulationAssetsLocked(const std::string& projectID, AssetIndexRows& rows)
{
    bool missing = false;
    const auto names = detail::listFolders(projectDir(projectID) + "/simulations", missing);
    if (names.err || missing)
        return names.err;
    for (const std::string& name : names.value) {
        const auto state = readSimulationAuthoringLocked(projectID, name);
        if (state.err)
            return state.err;
        if (!state.found)
            continue;
        for (const meshGeneration& g : state.value.Mesh.Generations) {
            if (Error e = registerGenerationLocked(projectID, kAssetKindMesh, g.ID, g.Files, rows))
                return e;
            // One geometry can be named by several meshes and by the simulation itself, so rows
            // may contain the same entry more than once.
            if (g.Geometry)
                if (Error e =
                        registerGenerationLocked(projectID, kAssetKindGeometry,
                                                 g.Geometry->Generation, g.Geometry->Files, rows))
                    return e;
        }
        if (const auto& geo = state.value.Simulation.Geometry)
            if (Error e = registerGenerationLocked(projectID, kAssetKindGeometry, geo->Generation,
                                                   geo->Files, rows))
                return e;
    }
    return Error();
}

} // namespace kor::app
