// Simulations of the in-memory store: one deep copy of the authoring state
// per {project}/{simulation}, replaced whole by every new version.
#include "JsonResponse.h"
#include "JsonText.h"
#include "MemoryStore.h"
#include "ProjectAuthoring.h"
#include "RevisionErrors.h"
#include "SimulationWorkspace.h"
#include "StoreFiles.h"

namespace kor::app {

namespace {

// The key is the plain join, so project "p1" and simulation "s7" give "p1/s7". Reads and writes of
// the simulations map build their key here, so a change to the form must happen in this one place,
// or stored entries would no longer be found.
std::string simulationKey(const std::string& projectID, const std::string& simulationID)
{
    return projectID + "/" + simulationID;
}

} // namespace

// Builds the first version in a local state and stores it as the last step. Bad parameters, a
// missing project, a key already taken or a mesh that can't be added all return before the map is
// touched, so a failed call leaves no half-made simulation.
Error memoryStore::CreateSimulation(const Simulation& record, const json::Value& newParams,
                                    const std::string& resultControl,
                                    const std::vector<meshGeneration>& generations)
{
    StoreLock lock(mu);
    if (Error e = validateSimulation(newParams, resultControl, record))
        return e;
    if (!projects.count(record.ProjectID))
        return Error::chain("project " + record.ProjectID + ": " + errNotExist().text(),
                            errNotExist());
    const std::string key = simulationKey(record.ProjectID, record.SimulationID);
    if (simulations.count(key))
        return Error::chain("simulation " + key + ": " + errAlreadyExists().text(),
                            errAlreadyExists());
    SimulationAuthoringState state;
    // The incoming record gets its version stamp from the same helper that later saves use, so the
    // first version is made like the ones that follow it.
    state.Simulation = nextSimulationVersion(record);
    state.Params = newParams;
    state.ResultControl = resultControl;
    for (const meshGeneration& g : generations)
        if (Error e = addSimulationMesh(state, g))
            return e;
    // A clone goes into the map, in keeping with the rule that stored states share nothing with
    // what callers hold.
    simulations[key] = cloneSimulationState(state);
    return Error();
}

// An unknown project gives an empty Lookup, while a known project without simulations gives an
// empty list marked as found. Callers can tell the two apart only by that flag.
Lookup<std::vector<Simulation>> memoryStore::ListSimulations(const std::string& projectID)
{
    StoreLock lock(mu);
    if (!projects.count(projectID))
        return {};
    std::vector<Simulation> list;
    // The map covers all projects, so this walks every simulation and filters by the project field
    // of the record. Map order follows the key text, which is why the list is sorted by creation
    // afterwards.
    for (const auto& [key, state] : simulations)
        if (state.Simulation.ProjectID == projectID)
            list.push_back(cloneSimulationState(state).Simulation);
    sortSimulationsByCreation(list);
    return {std::move(list), true, Error()};
}

Lookup<SimulationAuthoringState>
memoryStore::GetSimulationAuthoring(const std::string& projectID, const std::string& simulationID)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {};
    return {cloneSimulationState(it->second), true, Error()};
}

// Works on a clone from the version check to the final assignment. Each early return therefore
// leaves the stored state as it was, even after some extras have already been applied to the
// clone.
Result<Simulation>
memoryStore::SaveSimulationAuthoring(const std::string& projectID, const std::string& simulationID,
                                     const std::string& expected, const json::Value& newParams,
                                     const std::string& resultControl,
                                     const std::vector<SimulationAuthoringExtras>& extras)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {{}, errNotExist()};
    SimulationAuthoringState state = cloneSimulationState(it->second);
    if (!matchesSimulationEditVersion(expected, state.Simulation))
        return {{}, errProjectAuthoringVersionConflict()};
    // Extras go in before validation, so validateSimulation sees the simulation record as the
    // extras leave it. Swapping the two would check a record that is not the one being saved.
    if (Error e = applySimulationAuthoringExtras(state, extras))
        return {{}, e};
    if (Error e = validateSimulation(newParams, resultControl, state.Simulation))
        return {{}, e};
    state.Simulation = nextSimulationVersion(state.Simulation);
    state.Params = newParams;
    state.ResultControl = resultControl;
    it->second = cloneSimulationState(state);
    // Only the record is handed back, taken from a fresh clone of what was just stored, so it
    // carries the new version the caller must send as expected next time.
    return {cloneSimulationState(it->second).Simulation, Error()};
}

// Runs action while the store lock is still held, so the version that was compared can't move on
// before action has finished. The state itself is not changed here, and the error of action is
// passed on as it is.
Error memoryStore::WithSimulationVersion(const std::string& projectID,
                                         const std::string& simulationID,
                                         const std::string& expected,
                                         const std::function<Error()>& action)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return errSimulationNotFound();
    // Versions are compared as formatted text, so expected must have exactly the form that
    // formatRecordTime writes. The same instant written in another way counts as a conflict.
    if (formatRecordTime(it->second.Simulation.AuthoringVersion) != expected)
        return projectrevision::ErrAuthoringVersionConflict();
    return action();
}

// The common path for changes expressed as a function on the state. An absent expected skips the
// version check, and a failing change discards the clone, so the stored state stays as it was.
Result<SimulationAuthoringState>
memoryStore::updateSimulation(const std::string& projectID, const std::string& simulationID,
                              const std::optional<std::string>& expected,
                              const SimulationChange& change)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {{}, errNotExist()};
    SimulationAuthoringState state = cloneSimulationState(it->second);
    if (expected && *expected != formatRecordTime(state.Simulation.AuthoringVersion))
        return {{}, errProjectAuthoringVersionConflict()};
    if (Error e = change(state))
        return {{}, e};
    // This is a reference into state, so edit has to be copied out before nextSimulationVersion
    // replaces the record below. Read later, it would give the new version's values.
    const Simulation& before = state.Simulation;
    const RecordTime edit =
        before.EditVersion.isZero() ? before.AuthoringVersion : before.EditVersion;
    state.Simulation = nextSimulationVersion(state.Simulation);
    // A change made without an expected version keeps the earlier edit version. With
    // AuthoringVersion t1 and no EditVersion, edit is t1, and the stored record then has a new
    // authoring version beside EditVersion t1. A second such change finds t1 in EditVersion and
    // carries it on.
    if (!expected)
        state.Simulation.EditVersion = edit;
    it->second = cloneSimulationState(state);
    return {std::move(state), Error()};
}

// Touches the record alone: parameters, result control and meshes stay in place without a clone of
// the whole state. The check of expected is left to renamedSimulation, which works on a copy so
// that an error leaves the stored record alone.
Result<Simulation> memoryStore::RenameSimulation(const std::string& projectID,
                                                 const std::string& simulationID,
                                                 const std::string& expected,
                                                 const std::string& name)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {{}, errNotExist()};
    Simulation sim = it->second.Simulation;
    if (Error e = renamedSimulation(sim, expected, name))
        return {{}, e};
    it->second.Simulation = sim;
    return {std::move(sim), Error()};
}

Result<SimulationAuthoringState> memoryStore::CopySimulation(const std::string& projectID,
                                                             const std::string& simulationID,
                                                             const std::string& expected,
                                                             const std::string& name)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {{}, errNotExist()};
    if (expected != formatRecordTime(it->second.Simulation.AuthoringVersion))
        return {{}, errProjectAuthoringVersionConflict()};
    // The source is only read. A failure inside copiedSimulation is returned through the same
    // result object, before anything is stored.
    auto copy = copiedSimulation(it->second, name);
    if (copy.err)
        return copy;
    // The new entry's key uses the id that the copy carries, not the simulationID argument, which
    // still names the source.
    simulations[simulationKey(projectID, copy.value.Simulation.SimulationID)] =
        cloneSimulationState(copy.value);
    return copy;
}

// All checks come before the first erase, so a refused deletion removes nothing. Removal then
// takes the mesh tasks and jobs along with the simulation, so none of them is left pointing to a
// missing one.
Error memoryStore::DeleteSimulation(const std::string& projectID, const std::string& simulationID,
                                    const std::string& expected)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return errNotExist();
    if (expected != formatRecordTime(it->second.Simulation.AuthoringVersion))
        return errProjectAuthoringVersionConflict();
    // Status text is normalised first, so the three names compared here need only the normal
    // spelling. Other states count as finished and don't block the deletion.
    const auto active = [](const std::string& status) {
        const std::string s = normalizeJobStatus(status);
        return s == "QUEUED" || s == "RUNNING" || s == "POSTPROCESS";
    };
    for (const auto& [id, task] : meshTasks)
        if (task.ProjectID == projectID && task.SimulationID == simulationID && active(task.Status))
            return errSimulationActiveTasks();
    for (const auto& [id, job] : jobs)
        if (job.ProjectID == projectID && job.SimulationID == simulationID && active(job.Status))
            return errSimulationActiveTasks();
    std::erase_if(meshTasks, [&](const auto& t) {
        return t.second.ProjectID == projectID && t.second.SimulationID == simulationID;
    });
    std::erase_if(jobs, [&](const auto& j) {
        return j.second.ProjectID == projectID && j.second.SimulationID == simulationID;
    });
    // The iterator found at the top is still valid here, because the erasures above work on other
    // maps.
    simulations.erase(it);
    return Error();
}

// Moves a project from project-wide authoring data to a single simulation. Everything that can
// fail runs on local values first, and the store's own maps change only afterwards. A project
// already at the current workspace version returns at once, so calling it again is harmless.
Error memoryStore::MigrateSimulationWorkspace(const std::string& projectID)
{
    StoreLock lock(mu);
    const auto project = projects.find(projectID);
    if (project == projects.end())
        return Error::chain("project " + projectID + ": " + errNotExist().text(), errNotExist());
    if (project->second.WorkspaceVersion >= kSimulationWorkspaceVersion)
        return Error();
    // Collects the old documents by file name, and later sources overwrite earlier ones: stored
    // files first, then the parameters, catalogs and selections held in their own maps. If a
    // stored params.json and a non-empty params entry both exist, the entry wins.
    std::map<std::string, std::string> legacy;
    if (const auto stored = fileData.find(projectID); stored != fileData.end())
        for (const char* name : projectAuthoringFileNames)
            if (const auto f = stored->second.find(name); f != stored->second.end())
                legacy[name] = f->second;
    const auto writeDoc = [&](const char* name, const json::Value& v) -> Error {
        std::string text;
        if (Error e = json::write(v, text))
            return e;
        legacy[name] = std::move(text);
        return Error();
    };
    // Empty or non-object parameters are passed over, so they can't replace a stored params.json
    // with nothing useful.
    if (const auto p = params.find(projectID);
        p != params.end() && p->second.is_object() && !p->second.members().empty())
        if (Error e = writeDoc("params.json", p->second))
            return e;
    if (const auto c = catalogs.find(projectID); c != catalogs.end()) {
        if (const auto g = c->second.find(kAssetKindGeometry); g != c->second.end())
            legacy["geometry_manifest.json"] = g->second;
        if (const auto m = c->second.find(kAssetKindMesh); m != c->second.end())
            legacy["mesh_manifest.json"] = m->second;
    }
    if (const auto s = selections.find(projectID); s != selections.end())
        if (Error e = writeDoc("selections.json", s->second.toJSON()))
            return e;
    auto state = legacySimulationState(newID(), legacy, project->second);
    if (state.err)
        return state.err;
    if (Error e = rebindLegacyCADAuthoring(
            state.value, [&](const std::string& generationID, const std::string& name) {
                return readGenerationFile(projectID, kAssetKindMesh, generationID, name);
            }))
        return e;
    const std::string& simulationID = state.value.Simulation.SimulationID;
    // An empty id means the old data yielded no simulation. Nothing is stored then, but the
    // cleanup and the version bump below still take place. Otherwise, jobs of this project that
    // name no simulation are assigned to the new one.
    if (!simulationID.empty()) {
        simulations[simulationKey(projectID, simulationID)] = cloneSimulationState(state.value);
        for (auto& [id, job] : jobs)
            if (job.ProjectID == projectID && job.SimulationID.empty())
                job.SimulationID = simulationID;
    }
    params.erase(projectID);
    selections.erase(projectID);
    for (const char* name : projectAuthoringFileNames)
        removeFileLocked(projectID, name);
    // Only the mesh catalog is dropped, since mesh data now belongs to the simulation. The
    // geometry catalog stays with the project.
    if (const auto c = catalogs.find(projectID); c != catalogs.end())
        c->second.erase(kAssetKindMesh);
    project->second.WorkspaceVersion = kSimulationWorkspaceVersion;
    return Error();
}

} // namespace kor::app
