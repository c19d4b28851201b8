// Simulations: the record ("simulation.json"), the authoring state (the
// record with its documents) and the rules every simulation operation
// shares: validation, version advance, the version guard's match, deep
// copies with the legacy coupling rewrite, authoring extras, and adding a
// mesh generation. Version checks compare texts byte for byte.
#pragma once

#include "AssetCatalog.h"
#include "Error.h"
#include "HttpTypes.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// A record time that keeps the offset it was read with; the times the store
// sets are UTC. The zero time is SysTime{} (written as year 1).
struct RecordTime {
    SysTime instant{};
    int offsetMinutes = 0;

    bool isZero() const { return instant == SysTime{}; }
    static RecordTime utc(SysTime t) { return {t, 0}; }
};
// RFC 3339 in the time's own offset ("Z" for zero), up to nine fractional
// digits, trailing zeros dropped: the version text of a record time.
std::string formatRecordTime(const RecordTime& t);
Result<RecordTime> parseRecordTime(std::string_view text);

struct Simulation {
    std::string SimulationID;
    std::string ProjectID;
    std::string Name;
    std::string SourceKind; // "geometry" or "imported"
    std::optional<SimulationGeometryReference> Geometry;
    std::string ProblemType;
    std::int64_t Dimension = 0;
    RecordTime CreatedAt;
    RecordTime UpdatedAt;
    RecordTime EditVersion;
    RecordTime AuthoringVersion;
    std::string AuthoringRevision;

    json::Value toJSON() const;
    static Result<Simulation> fromJSON(const json::Value& v);
};

struct SimulationAuthoringState {
    std::string MeshSettings; // raw JSON, empty when none
    std::string Selections;   // raw JSON, empty when none
    app::Simulation Simulation;
    json::Value Params;        // an object; null when absent
    std::string ResultControl; // raw JSON
    meshManifest Mesh;

    json::Value toJSON() const;
};

struct SimulationAuthoringExtras {
    std::string Selections;   // raw JSON, empty when none
    std::string MeshSettings; // raw JSON, empty when none
};

// The result control of a new simulation.
inline constexpr const char* kDefaultSimulationResultControl =
    "{\"schema_version\":2,\"requests\":[]}";

// Distinguished errors, recognised by identity through any wrapping.
const Error& errSimulationDefinitionChanged(); // "simulation problem type and dimension cannot be
                                               // changed after creation"
const Error& errSimulationNotFound();          // "simulation not found" (the version guard)
const Error& errAlreadyExists();               // "file already exists"
const Error& errMeshNotInSimulation();         // "mesh does not belong to this simulation"
// "finish or cancel this simulation's active tasks before deleting it"
const Error& errSimulationActiveTasks();
// "simulation name is required"
const Error& errSimulationNameRequired();
// "project or simulation id is not a safe id": a request's id that the file
// store refuses (it wraps the invalid-argument error).
const Error& errUnsafeSimulationID();

// Checks ids, source, completeness and the problem definition, in that order.
Error validateSimulation(const json::Value& params, const std::string& resultControl,
                         const Simulation& sim);
// The record with update, edit and authoring versions at one new instant
// (at least 1 ns after the previous authoring version), the creation time
// set when zero, and a new authoring revision id.
Simulation nextSimulationVersion(Simulation sim);
// The expected text equals the version text of the edit version (the
// authoring version when the edit version is zero) or of the authoring version.
bool matchesSimulationEditVersion(const std::string& expected, const Simulation& sim);
// A deep copy with the legacy coupling rewrite applied.
SimulationAuthoringState cloneSimulationState(const SimulationAuthoringState& state);
// "ms" with a magnetic-force coupling reads as "mp-ms-elst" in the params'
// "model" and, when given, in the record.
void applyLegacyCouplingRewrite(json::Value& params, Simulation* sim);
// Only the first extras record counts; empty members keep the stored documents.
Error applySimulationAuthoringExtras(SimulationAuthoringState& state,
                                     const std::vector<SimulationAuthoringExtras>& extras);
// Makes a listed generation the active mesh (its first ".prbmsh" file).
Error selectSimulationMesh(SimulationAuthoringState& state, const std::string& generationID);
// Appends a generation; the first one becomes the active mesh.
Error addSimulationMesh(SimulationAuthoringState& state, const meshGeneration& generation);
// Forgets a listed generation; removing the active one leaves no active mesh.
Error removeSimulationMesh(SimulationAuthoringState& state, const std::string& generationID);
// The steps of rename, copy and set geometry that both stores share. The
// expected text is checked against the authoring version.
Error renamedSimulation(Simulation& sim, const std::string& expected, const std::string& name);
Result<SimulationAuthoringState> copiedSimulation(const SimulationAuthoringState& source,
                                                  const std::string& name);
Error setSimulationGeometry(SimulationAuthoringState& state,
                            const SimulationGeometryReference& reference);

// The listing order: creation time, earliest first; equal times by id.
void sortSimulationsByCreation(std::vector<Simulation>& list);

// The answer of a simulation route to a store error: 404 for a missing
// simulation or mesh, 409 for a stale version or active tasks, else 500.
void writeSimulationMutationError(HttpResponse& res, const Error& err);
// The answer of a failed read of a simulation named by a request: 500 "read
// simulation failed", or 500 naming an unsafe id as the request's fault.
void writeSimulationReadError(HttpResponse& res, const Error& err);
// The answer to a failed CreateSimulation: 404 when the project is gone,
// 409 when the id is taken; else false, and the caller logs and answers 500.
bool writeCreateSimulationRefusal(HttpResponse& res, const Error& err);

} // namespace kor::app
