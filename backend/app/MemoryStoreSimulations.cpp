// Simulations of the in-memory store: one deep copy of the authoring state
// per {project}/{simulation}, replaced whole by every new version.
#include "MemoryStore.h"
#include "RevisionErrors.h"
#include "StoreFiles.h"

namespace kor::app {

namespace {

// Keeps every simulation in one map and lets each method hold the store's lock from its first
// lookup to its return. Writers work on a copy of the stored state and put it back only once all
// checks have passed, so a failed call leaves the old version in place. States are cloned on the
// way in and on the way out, so callers do not share data with the map. Most changes compare the
// version the caller expects with the stored one and report a conflict when they differ.
std::string simulationKey(const std::string& projectID, const std::string& simulationID)
{
    return projectID + "/" + simulationID;
}

}  // namespace

Error memoryStore::CreateSimulation(const Simulation& record, const json::Value& newParams,
                                    const std::string& resultControl, const std::vector<meshGeneration>& generations)
{
    StoreLock lock(mu);
    // Content is checked first, so invalid parameters are reported even when the project does not
    // exist.
    if (Error e = validateSimulation(newParams, resultControl, record))
        return e;
    if (!projects.count(record.ProjectID))
        return Error::chain("project " + record.ProjectID + ": " + errNotExist().text(), errNotExist());
    const std::string key = simulationKey(record.ProjectID, record.SimulationID);
    if (simulations.count(key))
        return Error::chain("simulation " + key + ": " + errAlreadyExists().text(), errAlreadyExists());
    SimulationAuthoringState state;
    state.Simulation = nextSimulationVersion(record);
    state.Params = newParams;
    state.ResultControl = resultControl;
    // Meshes are added to the local state. If one is refused, the map has not been touched and no
    // half-built simulation remains.
    for (const meshGeneration& g : generations)
        if (Error e = addSimulationMesh(state, g))
            return e;
    simulations[key] = cloneSimulationState(state);
    return Error();
}

Lookup<std::vector<Simulation>> memoryStore::ListSimulations(const std::string& projectID)
{
    StoreLock lock(mu);
    // An unknown project gives found false; a known project without simulations gives found true
    // and an empty list.
    if (!projects.count(projectID))
        return {};
    std::vector<Simulation> list;
    for (const auto& [key, state] : simulations)
        if (state.Simulation.ProjectID == projectID)
            list.push_back(cloneSimulationState(state).Simulation);
    sortSimulationsByCreation(list);
    return {std::move(list), true, Error()};
}

Lookup<SimulationAuthoringState> memoryStore::GetSimulationAuthoring(const std::string& projectID,
                                                                     const std::string& simulationID)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {};
    return {cloneSimulationState(it->second), true, Error()};
}

Result<Simulation> memoryStore::SaveSimulationAuthoring(const std::string& projectID, const std::string& simulationID,
                                                        const std::string& expected, const json::Value& newParams,
                                                        const std::string& resultControl,
                                                        const std::vector<SimulationAuthoringExtras>& extras)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {{}, errNotExist()};
    // From here on only the copy changes; the return statements below leave the stored state as it
    // was.
    SimulationAuthoringState state = cloneSimulationState(it->second);
    if (!matchesSimulationEditVersion(expected, state.Simulation))
        return {{}, errProjectAuthoringVersionConflict()};
    // Extras go in before validation, so the new parameters are checked against the record as the
    // extras leave it.
    if (Error e = applySimulationAuthoringExtras(state, extras))
        return {{}, e};
    if (Error e = validateSimulation(newParams, resultControl, state.Simulation))
        return {{}, e};
    // Moves to the next version only after every check, so a refused save does not use one up.
    state.Simulation = nextSimulationVersion(state.Simulation);
    state.Params = newParams;
    state.ResultControl = resultControl;
    it->second = cloneSimulationState(state);
    return {cloneSimulationState(it->second).Simulation, Error()};
}

// Runs action with the lock still held, so through this store the version cannot change between
// the comparison and the end of the action. On a mismatch action is not called; otherwise its
// error is returned as it is.
Error memoryStore::WithSimulationVersion(const std::string& projectID, const std::string& simulationID,
                                         const std::string& expected, const std::function<Error()>& action)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return errSimulationNotFound();
    // Versions are compared as formatted text, so expected must have exactly the form
    // formatRecordTime gives.
    if (formatRecordTime(it->second.Simulation.AuthoringVersion) != expected)
        return projectrevision::ErrAuthoringVersionConflict();
    return action();
}

// The shared path for changes made through a callback. With expected set, the change is refused if
// the version has moved on; without it, the change applies to whatever version is stored.
Result<SimulationAuthoringState> memoryStore::updateSimulation(const std::string& projectID,
                                                               const std::string& simulationID,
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
    const Simulation& before = state.Simulation;
    // Must be taken before nextSimulationVersion replaces the record. A zero edit version stands
    // for the authoring version: with authoring version T1 and no edit version, edit is T1.
    const RecordTime edit = before.EditVersion.isZero() ? before.AuthoringVersion : before.EditVersion;
    state.Simulation = nextSimulationVersion(state.Simulation);
    // A change made without an expected version keeps the earlier edit version. In the example
    // above the record gets a new authoring version while its edit version is T1.
    if (!expected)
        state.Simulation.EditVersion = edit;
    it->second = cloneSimulationState(state);
    return {std::move(state), Error()};
}

// Changes only the record; parameters, result control and meshes stay untouched. renamedSimulation
// gets the expected version and works on a local copy, so its error leaves the stored name alone.
Result<Simulation> memoryStore::RenameSimulation(const std::string& projectID, const std::string& simulationID,
                                                 const std::string& expected, const std::string& name)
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
                                                             const std::string& expected, const std::string& name)
{
    StoreLock lock(mu);
    const auto it = simulations.find(simulationKey(projectID, simulationID));
    if (it == simulations.end())
        return {{}, errNotExist()};
    // The version check makes sure the caller copies the state it has seen. The source itself is
    // not changed.
    if (expected != formatRecordTime(it->second.Simulation.AuthoringVersion))
        return {{}, errProjectAuthoringVersionConflict()};
    auto copy = copiedSimulation(it->second, name);
    if (copy.err)
        return copy;
    // Stored under the id that copiedSimulation put in the new record; the caller gets its own
    // copy, separate from the map's.
    simulations[simulationKey(projectID, copy.value.Simulation.SimulationID)] = cloneSimulationState(copy.value);
    return copy;
}

}  // namespace kor::app
