// The changes that rename, copy, set the geometry of and change the meshes
// of a simulation, shared by both stores, and the store operations that are
// nothing but a guarded update with one of them (updateSimulation does the
// version check, the advance and the write under the store's lock).
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "ProjectAuthoring.h"
#include "Simulation.h"
#include "Store.h"
#include "StoreFiles.h"

#include <algorithm>

namespace kor::app {

namespace {

// Applies one change at a time to a simulation's in-memory state and reports a refusal as an
// Error. The free functions check their input before they touch the state, so a refused change
// leaves it as it was. The Store methods wrap such changes in callbacks for updateSimulation and
// pass along the version the caller read, except when a mesh is published, which needs none.
constexpr const char* kFixedGeometryRequired = "a fixed geometry version is required";
constexpr const char* kMeshSettingsNotObject = "simulation mesh settings are not a JSON object";

// Drops the local sizing of settings made for another geometry version:
// the request's lists go, the draft's texts become empty.
Result<std::string> withoutLocalSizing(const std::string& settings)
{
    const auto doc = json::parse(settings);
    if (doc.err)
        return {{}, doc.err};
    if (!doc.value.is_object())
        return {{}, Error::make(kMeshSettingsNotObject)};
    // The edits go to a copy, and a request or draft that is missing or is no object is skipped.
    json::Value sorted = cloneParams(doc.value);
    if (json::Value* request = sorted.find("request"); request && request->is_object())
        for (const char* key : {"local_sizes", "distance_refinements", "boundary_layers"})
            request->erase(key);
    if (json::Value* draft = sorted.find("draft"); draft && draft->is_object())
        for (const char* key :
             {"local_sizes_text", "distance_refinements_text", "boundary_layers_text"})
            draft->set(key, "");
    std::string out;
    if (Error e = json::write(sorted, out))
        return {{}, e};
    return {std::move(out), Error()};
}

} // namespace

const Error& errSimulationNameRequired()
{
    // The function-local static is built on the first call, so callers share one Error object and
    // the returned reference stays valid.
    static const Error e = Error::make("simulation name is required");
    return e;
}

// Takes a generation out of the manifest, and out of the active place if it held it. With
// generations a and b and b active, removing a leaves b active; removing b leaves only a in the
// list and no selection carried over. An unknown id is refused with the manifest unchanged.
Error removeSimulationMesh(SimulationAuthoringState& state, const std::string& generationID)
{
    auto& list = state.Mesh.Generations;
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const meshGeneration& g) { return g.ID == generationID; });
    if (it == list.end())
        return errMeshNotInSimulation();
    list.erase(it);
    if (state.Mesh.Active == generationID) {
        meshManifest empty;
        empty.Version = 2;
        // The remaining generations have to move out before state.Mesh is overwritten, since list
        // refers into it. The other manifest fields fall back to their defaults, so nothing
        // recorded for the removed mesh stays behind.
        empty.Generations = std::move(list);
        state.Mesh = std::move(empty);
    }
    return Error();
}

Error renamedSimulation(Simulation& sim, const std::string& expected, const std::string& name)
{
    // The version is compared as formatted text, exactly, and before the name: a stale version
    // with a blank name reports the conflict.
    if (expected != formatRecordTime(sim.AuthoringVersion))
        return errProjectAuthoringVersionConflict();
    const std::string trimmedName = trimSpace(name);
    if (trimmedName.empty())
        return errSimulationNameRequired();
    sim.Name = trimmedName;
    // Only UpdatedAt moves; this function leaves AuthoringVersion as it is.
    sim.UpdatedAt = RecordTime::utc(nowUTC());
    return Error();
}

Result<SimulationAuthoringState> copiedSimulation(const SimulationAuthoringState& source,
                                                  const std::string& name)
{
    const std::string trimmedName = trimSpace(name);
    if (trimmedName.empty())
        return {{}, errSimulationNameRequired()};
    SimulationAuthoringState copy = cloneSimulationState(source);
    copy.Simulation.SimulationID = newID();
    copy.Simulation.Name = trimmedName;
    // The source's times are cleared before nextSimulationVersion sees the record, so the copy
    // does not start from the history of its source.
    copy.Simulation.CreatedAt = RecordTime{};
    copy.Simulation.AuthoringVersion = RecordTime{};
    copy.Simulation = nextSimulationVersion(copy.Simulation);
    return {std::move(copy), Error()};
}

Error setSimulationGeometry(SimulationAuthoringState& state,
                            const SimulationGeometryReference& reference)
{
    if (!isSafeStoreID(reference.GeometryID) || !isSafeStoreID(reference.Generation))
        return Error::make(kFixedGeometryRequired);
    const auto& current = state.Simulation.Geometry;
    // The same model in another generation counts as a move: from g1/v1 to g1/v2 the local sizing
    // is dropped, while setting g1/v1 again keeps it. A simulation without a geometry yet always
    // counts as moved.
    const bool moved = !current || current->GeometryID != reference.GeometryID ||
                       current->Generation != reference.Generation;
    if (moved && !state.MeshSettings.empty()) {
        auto settings = withoutLocalSizing(state.MeshSettings);
        // Settings that do not parse stop the change here, before the geometry reference is
        // replaced.
        if (settings.err)
            return settings.err;
        state.MeshSettings = std::move(settings.value);
    }
    state.Simulation.SourceKind = "geometry";
    // The reference is stored even when nothing moved, which refreshes its source name and files.
    // An imported simulation becomes a geometry one through the line above.
    state.Simulation.Geometry = reference;
    return Error();
}

Result<SimulationAuthoringState>
Store::SetSimulationGeometry(const std::string& projectID, const std::string& simulationID,
                             const std::string& expected,
                             const SimulationGeometryReference& reference)
{
    return updateSimulation(projectID, simulationID, expected, [&](SimulationAuthoringState& s) {
        return setSimulationGeometry(s, reference);
    });
}

Result<SimulationAuthoringState> Store::AddSimulationMesh(const std::string& projectID,
                                                          const std::string& simulationID,
                                                          const std::string& expected,
                                                          const meshGeneration& generation)
{
    return updateSimulation(projectID, simulationID, expected, [&](SimulationAuthoringState& s) {
        return addSimulationMesh(s, generation);
    });
}

Result<SimulationAuthoringState> Store::PublishSimulationMesh(const std::string& projectID,
                                                              const std::string& simulationID,
                                                              const meshGeneration& generation)
{
    // The same change as AddSimulationMesh, but std::nullopt stands in for the version, so the
    // caller has none to match.
    return updateSimulation(
        projectID, simulationID, std::nullopt,
        [&](SimulationAuthoringState& s) { return addSimulationMesh(s, generation); });
}

// Selecting a generated mesh rebinds the authored scopes to it; the
// bindings are read under the store's lock.
Result<SimulationAuthoringState> Store::SelectSimulationMesh(const std::string& projectID,
                                                             const std::string& simulationID,
                                                             const std::string& expected,
                                                             const std::string& generationID)
{
    // Building the reader reads nothing; it fixes the project and the mesh asset kind, so that the
    // selection code asks by generation and file name alone.
    const GenerationFileReader read = [&](const std::string& generation, const std::string& name) {
        return readGenerationFile(projectID, kAssetKindMesh, generation, name);
    };
    return updateSimulation(projectID, simulationID, expected, [&](SimulationAuthoringState& s) {
        return selectSimulationMeshWithBindings(s, generationID, read);
    });
}

Result<SimulationAuthoringState> Store::DeleteSimulationMesh(const std::string& projectID,
                                                             const std::string& simulationID,
                                                             const std::string& expected,
                                                             const std::string& generationID)
{
    return updateSimulation(projectID, simulationID, expected, [&](SimulationAuthoringState& s) {
        return removeSimulationMesh(s, generationID);
    });
}

} // namespace kor::app
