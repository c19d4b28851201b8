// Project-level calculation settings and selections of the file store.
// A save writes "params.json", "result_control.json" and then "project.json"
// (the commit point, with the new authoring version). So that a failure or
// a crash between those writes never leaves new parameters beside an old
// result control or version, the save keeps the previous documents in an
// undo journal folder, ".authoring-undo", until "project.json" is written;
// a save that did not reach it is rolled back, at once or at the next start
// or authoring operation.
#include "FileStore.h"
#include "Logger.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kParamsFile = "params.json";
constexpr const char* kResultControlFile = "result_control.json";
constexpr const char* kSelectionsFile = "selections.json";
constexpr const char* kUndoDir = ".authoring-undo";
constexpr const char* kJournalFile = "journal.json";
// The documents a save replaces before project.json. Project.json is left out because its own
// write decides whether the save is kept. Another document written before it has to be listed
// here, or a roll-back would leave its new content behind.
constexpr const char* kUndoneDocs[] = {kParamsFile, kResultControlFile};

// Looks at the entry itself and not at a link's target, so a dangling symbolic link counts as
// existing. A status check that fails gives false.
bool exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Keeps a second name of the document (or a copy where links fail).
Error keepPrevious(const std::string& doc, const std::string& backup)
{
    // A hard link keeps naming the old content once the document's name is given to a new file.
    // That holds only while a save replaces the document; a write in place would change the backup
    // too.
    if (::link(doc.c_str(), backup.c_str()) == 0)
        return Error();
    const auto bytes = readFileBytes(doc);
    if (bytes.err)
        return bytes.err;
    return writeFileAtomic(backup, bytes.value);
}

// Puts back one document as it was before the journalled save.
Error restoreDocument(const std::string& dir, const std::string& name, bool existed)
{
    const std::string doc = dir + "/" + name;
    const std::string backup = dir + "/" + kUndoDir + "/" + name;
    if (existed) // a backup already renamed back by an interrupted roll-back is gone
        return exists(backup) ? renameFileRetry(backup, doc) : Error();
    // The save created this document, so going back means deleting it. fs::remove takes a missing
    // file as no error, which covers a save that stopped before writing it and a roll-back that
    // runs twice.
    std::error_code ec;
    fs::remove(doc, ec);
    return ec ? Error::make("remove " + doc + ": " + ec.message()) : Error();
}

Error removeJournal(const std::string& dir)
{
    std::error_code ec;
    fs::remove_all(dir + "/" + kUndoDir, ec);
    return ec ? Error::make("remove " + dir + "/" + kUndoDir + ": " + ec.message()) : Error();
}

// Rolls the documents back from the journal.
Error rollBack(const std::string& dir, const json::Value& journal)
{
    for (const char* name : kUndoneDocs) {
        // A flag that is missing or not a boolean counts as false, and false deletes the document.
        // The journal must therefore hold a flag for every name in kUndoneDocs, as
        // SaveProjectAuthoring writes it.
        const json::Value* existed = journal.find(name);
        if (Error e =
                restoreDocument(dir, name, existed && existed->is_bool() && existed->as_bool()))
            return e;
    }
    // Must come last: without the journal, a roll-back interrupted between two documents could not
    // be taken up again.
    return removeJournal(dir);
}

} // namespace

// Lets a project-level write go on only when the project can be read and its WorkspaceVersion is
// below 3: 2 passes, 3 gives errSelectSimulation.
Error fileStore::requireProjectAuthoringLocked(const std::string& projectID) const
{
    const auto project = readProject(projectID);
    if (project.err)
        return project.err;
    if (project.value.WorkspaceVersion >= 3)
        return errSelectSimulation();
    return Error();
}

// Tells from the undo folder how far an earlier save came. Without journal.json, or with a journal
// whose version is the one in project.json, the folder is just removed; any other journal is
// rolled back. The operations below run it under the lock before they read or replace the
// parameters, and stop on its error.
Error fileStore::recoverAuthoringLocked(const std::string& projectID)
{
    const std::string dir = projectDir(projectID);
    if (!exists(dir + "/" + kUndoDir))
        return Error();
    const auto journal = readJSONFile(dir + "/" + kUndoDir + "/" + kJournalFile);
    if (journal.err && journal.err.is(errNotExist()))
        return removeJournal(dir); // stopped before any document was written
    if (journal.err)
        return journal.err;
    const auto project = readProject(projectID);
    if (project.err)
        return project.err;
    // Example: the project is at T1 and the journal holds T2, the time the save was about to give
    // it. If project.json now says T2, the last write happened and the new documents stay; if it
    // still says T1, they are undone.
    const json::Value* version = journal.value.find("authoring_version");
    if (version && version->is_string() &&
        version->text() == formatStoreTime(project.value.AuthoringVersion))
        return removeJournal(dir); // the save reached its commit point
    return rollBack(dir, journal.value);
}

// Entries whose name is no valid store ID are skipped. A project that cannot be recovered is
// logged and does not hold up the others; its next authoring operation tries again.
void fileStore::recoverAllAuthoringAtStart()
{
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root_, ec)) {
        const std::string id = e.path().filename().string();
        if (!isSafeStoreID(id) || !exists(e.path().string() + "/" + kUndoDir))
            continue;
        if (Error err = recoverAuthoringLocked(id))
            Logger::default_logger().error("recover project authoring",
                                           {{"project_id", id}, {"error", err.text()}});
    }
}

// A missing file and a JSON null both read as an empty map, so callers need no special case for a
// project without saved parameters. Any other value that is not an object, such as [], is an
// error.
Result<json::Value> fileStore::readParamsLocked(const std::string& projectID) const
{
    auto doc = readJSONFile(projectDir(projectID) + "/" + kParamsFile);
    if (doc.err && doc.err.is(errNotExist()))
        return {json::Value::map(), Error()};
    if (doc.err)
        return doc;
    if (doc.value.is_null())
        return {json::Value::map(), Error()};
    if (!doc.value.is_object())
        return {{},
                Error::make("decode " + projectDir(projectID) + "/" + kParamsFile +
                            ": not a JSON object")};
    return doc;
}

Lookup<json::Value> fileStore::GetProjectParams(const std::string& id)
{
    StoreLock lock(mu);
    const auto project = readProject(id);
    if (project.err)
        return project.err.is(errNotExist()) ? Lookup<json::Value>{}
                                             : Lookup<json::Value>{{}, false, project.err};
    if (project.value.WorkspaceVersion >= 3)
        return {{}, false, errSelectSimulation()};
    if (Error e = recoverAuthoringLocked(id))
        return {{}, false, e};
    auto params = readParamsLocked(id);
    if (params.err)
        return {{}, false, params.err};
    return {std::move(params.value), true, Error()};
}

Lookup<ProjectAuthoringState> fileStore::GetProjectAuthoring(const std::string& id)
{
    StoreLock lock(mu);
    auto project = readProject(id);
    if (project.err)
        return project.err.is(errNotExist())
                   ? Lookup<ProjectAuthoringState>{}
                   : Lookup<ProjectAuthoringState>{{}, false, project.err};
    if (project.value.WorkspaceVersion >= 3)
        return {{}, false, errSelectSimulation()};
    if (Error e = recoverAuthoringLocked(id))
        return {{}, false, e};
    if (project = readProject(id); project.err)
        return {{}, false, project.err};
    auto params = readParamsLocked(id);
    if (params.err)
        return {{}, false, params.err};
    auto rc = readFileBytes(projectDir(id) + "/" + kResultControlFile);
    if (rc.err && !rc.err.is(errNotExist()))
        return {{}, false, rc.err};
    ProjectAuthoringState state;
    state.Project = std::move(project.value);
    state.Params = std::move(params.value);
    state.ResultControl = std::string(withoutByteOrderMark(rc.value));
    return {std::move(state), true, Error()};
}

Result<Project> fileStore::SaveProjectAuthoring(const std::string& id, const std::string& expected,
                                                const json::Value& params,
                                                const std::string& resultControl)
{
    StoreLock lock(mu);
    if (!isSafeStoreID(id))
        return {{}, detail::invalidArgument("save project authoring")};
    auto project = readProject(id);
    if (project.err)
        return {{}, project.err};
    if (project.value.WorkspaceVersion >= 3)
        return {{}, errSelectSimulation()};
    if (Error e = recoverAuthoringLocked(id))
        return {{}, e};
    if (project = readProject(id); project.err)
        return {{}, project.err};
    // The caller passes the version it last read. If another save came in between, the versions
    // differ and this one is refused instead of overwriting it. The lock is held from here through
    // the writes, so the answer stays true.
    if (formatStoreTime(project.value.AuthoringVersion) != expected)
        return {{}, errProjectAuthoringVersionConflict()};
    const auto current = readParamsLocked(id);
    if (current.err)
        return {{}, current.err};
    if (Error e = checkProjectDefinitionUnchanged(current.value, params))
        return {{}, e};

    const SysTime now = nowUTC();
    const std::string dir = projectDir(id);
    const std::string undo = dir + "/" + kUndoDir;
    json::Value journal = json::Value::record();
    journal.set("authoring_version", formatStoreTime(now));
    if (Error e = removeJournal(dir))
        return {{}, e};
    std::error_code ec;
    fs::create_directories(undo, ec);
    if (ec)
        return {{}, Error::make("mkdir " + undo + ": " + ec.message())};
    for (const char* name : kUndoneDocs) {
        const bool had = exists(dir + "/" + name);
        // Recorded because a missing backup alone is ambiguous: there may have been no document,
        // or the backup may already be renamed back.
        journal.set(name, had);
        if (had)
            if (Error e = keepPrevious(dir + "/" + name, undo + "/" + name))
                return {{}, e};
    }
    // Has to follow the last backup and precede the first document write. Until journal.json
    // exists, recovery only drops the folder, which is right while no document has changed; from
    // here on it rolls back.
    if (Error e = writeJSONFile(undo + "/" + kJournalFile, journal))
        return {{}, e};

    project.value.UpdatedAt = now;
    // Must be the time written to the journal, or a finished save would be taken for an unfinished
    // one and rolled back.
    project.value.AuthoringVersion = now;
    Error err = writeJSONFile(dir + "/" + kParamsFile, cloneParams(params));
    if (!err)
        err = writeFileAtomic(dir + "/" + kResultControlFile, resultControl);
    if (!err)
        err = writeJSONFile(dir + "/" + detail::kProjectFile, project.value.toJSON());
    // The caller gets the error that stopped the save; a failing roll-back is only logged, and
    // recovery works from the journal that remains.
    if (err) {
        if (Error undoErr = rollBack(dir, journal))
            Logger::default_logger().error("roll back project authoring",
                                           {{"project_id", id}, {"error", undoErr.text()}});
        return {{}, err};
    }
    // The save already counts, so a leftover folder is only a warning: a later recovery finds the
    // matching version and removes it.
    if (Error e = removeJournal(dir))
        Logger::default_logger().warn("remove project authoring journal",
                                      {{"project_id", id}, {"error", e.text()}});
    if (Error e = metadata_->UpsertProject(project.value))
        return {{}, e};
    return {std::move(project.value), Error()};
}

Lookup<solverinput::SelectionCatalog> fileStore::GetProjectSelections(const std::string& id)
{
    StoreLock lock(mu);
    const auto project = readProject(id);
    if (project.err)
        return project.err.is(errNotExist())
                   ? Lookup<solverinput::SelectionCatalog>{}
                   : Lookup<solverinput::SelectionCatalog>{{}, false, project.err};
    const auto bytes = readFileBytes(projectDir(id) + "/" + kSelectionsFile);
    // A project that never saved selections gets the default catalog and counts as found. Bytes
    // that cannot be decoded are an error and do not fall back to it.
    if (bytes.err && bytes.err.is(errNotExist()))
        return {solverinput::defaultSelectionCatalog(), true, Error()};
    if (bytes.err)
        return {{}, false, bytes.err};
    auto catalog = solverinput::decodeSelectionCatalog(bytes.value);
    if (catalog.err)
        return {{}, false, catalog.err};
    return {std::move(catalog.value), true, Error()};
}

Error fileStore::SaveProjectSelections(const std::string& id,
                                       const solverinput::SelectionCatalog& catalog)
{
    StoreLock lock(mu);
    if (Error e = requireProjectAuthoringLocked(id))
        return e;
    if (Error e = writeFileAtomic(projectDir(id) + "/" + kSelectionsFile,
                                  solverinput::encodeSelectionCatalog(catalog)))
        return e;
    return touchProjectLocked(id);
}

} // namespace kor::app
