// A simulation's mesh tasks: the generate route (one active task per
// simulation, checked and created under the CAD edit lock) and the list;
// the description of its geometry for the mesh settings.
#include "CadAssemblyAdapters.h"
#include "ConfigEnv.h"
#include "Job.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshTaskRunner.h"
#include "NativeGeometry.h"
#include "RequestBody.h"
#include "Server.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cmath>

namespace kor::app {

namespace {

// 4 << 20 is 4,194,304 bytes, the limit given to readJSONBody for one generate request. A body it
// does not report as Ok is answered with 400.
constexpr std::int64_t kGenerateBodyLimit = 4 << 20;
// One text answers an unreadable body, a missing or empty version, a mesh that does not decode and
// a name of the wrong type, so a client cannot tell these apart by the message.
constexpr const char* kMeshAndVersion = "mesh and expected_authoring_version are required";

// The stored status is normalized before the comparison, so the three names here are normalized
// ones. A task in any other state does not block a new one for its simulation.
bool isActive(const MeshTask& t)
{
    const std::string s = normalizeJobStatus(t.Status);
    return s == "QUEUED" || s == "RUNNING" || s == "POSTPROCESS";
}

// The size presets over a payload's global box; null when it is missing,
// empty or not finite.
json::Value meshSizePresetsOf(const json::Value& payload)
{
    // Each lookup depends on the one before it: without "bounds" there is no search for "global",
    // and a list of other than six items is refused before the fixed array of six is filled.
    const json::Value* bounds = payload.find("bounds");
    const json::Value* global = bounds ? bounds->find("global") : nullptr;
    if (!global || !global->is_array() || global->items().size() != 6)
        return nullptr;
    double b[6];
    for (std::size_t i = 0; i < 6; ++i) {
        // as_double is asked only for a value that passes writable_number. One bad item gives up
        // the whole box, so the presets are never worked out from a partly filled array.
        const auto x =
            global->items()[i].writable_number() ? global->items()[i].as_double() : std::nullopt;
        if (!x || !std::isfinite(*x))
            return nullptr;
        b[i] = *x;
    }
    const auto presets = modelMeshSizePresets(b[0], b[1], b[2], b[3], b[4], b[5]);
    if (!presets)
        return nullptr;
    json::Value v = json::Value::record();
    for (const char* name : {"coarse", "standard", "fine"})
        v.set(name, presets->at(name).toJSON());
    return v;
}

} // namespace

// The answer is the native geometry info of the simulation's own geometry reference, extended with
// the named regions and the size presets. A missing simulation and one without a geometry get the
// same 404.
void Server::getSimulationGeometryInfo(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return writeSimulationMutationError(res, state.err);
    const auto& reference = state.value.Simulation.Geometry;
    if (!state.found || !reference)
        return writeError(res, 404, "simulation geometry source not found");
    // The item is filled from the reference stored in the simulation, so the info is asked for the
    // generation the simulation is fixed to.
    geometryItem item;
    item.ID = reference->GeometryID;
    item.Generation = reference->Generation;
    item.SourceName = reference->SourceName;
    item.Files = reference->Files;
    // This object is handed by address to nativeGeometryInfo and then read by
    // nativeGeometryRegions, so the info call has to come first and must have succeeded.
    cadassembly::Geometry geometry;
    auto info = nativeGeometryInfo(Context::background(), projectID, simulationID, item, &geometry);
    if (info.err)
        return writeCadAssemblyError(res, info.err);
    const auto regions =
        nativeGeometryRegions(Context::background(), projectID, reference->Generation, geometry);
    if (regions.err)
        return writeError(res, 500, regions.err.text());
    json::Value answer = std::move(info.value);
    answer.set("named_regions", regions.value.Catalog.toJSON());
    // The presets read "bounds" from the answer itself, so the info must already be in it. The
    // member is set in every answer that gets here and is null when no presets can be worked out.
    answer.set("mesh_size_presets", meshSizePresetsOf(answer));
    // Members in ascending order of their keys.
    std::sort(answer.members().begin(), answer.members().end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    writeJSON(res, 200, answer);
}

// Requests are checked from cheap to costly: body, version, geometry, running tasks, then mesher
// and options. The lock is held until the return, so two requests coming together cannot both pass
// the active task check before either has created its task.
void Server::generateSimulationMesh(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const auto body = readJSONBody(req, kGenerateBodyLimit);
    if (body.status != BodyRead::Ok || !body.value.is_object())
        return writeError(res, 400, kMeshAndVersion);
    const json::Value* expectedValue = body.value.find("expected_authoring_version");
    const json::Value* nameValue = body.value.find("name");
    const json::Value* meshValue = body.value.find("mesh");
    // A missing "mesh" reaches the decoder as a default value, so absent and malformed settings
    // are judged in one place and reported through decoded.err.
    auto decoded = decodeMeshGenerationRequest(meshValue ? *meshValue : json::Value());
    // The name is optional: missing or null is accepted and filled in below, while a number such
    // as 5 is refused.
    if (!expectedValue || !expectedValue->is_string() || expectedValue->text().empty() ||
        decoded.err || (nameValue && !nameValue->is_null() && !nameValue->is_string()))
        return writeError(res, 400, kMeshAndVersion);
    meshGenerationRequest request = std::move(decoded.value);
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return writeSimulationMutationError(res, state.err);
    if (!state.found)
        return writeError(res, 404, "simulation not found");
    const Simulation& sim = state.value.Simulation;
    // Versions are compared as text, so the client has to send back exactly the form that
    // formatRecordTime gives; another spelling of the same instant counts as a conflict.
    if (expectedValue->text() != formatRecordTime(sim.AuthoringVersion))
        return writeSimulationMutationError(res, errProjectAuthoringVersionConflict());
    if (!sim.Geometry)
        return writeError(res, 400, "select a geometry source before generating a mesh");
    const auto tasks = store->ListProjectMeshTasks(projectID);
    if (tasks.err)
        return writeSimulationMutationError(res, tasks.err);
    // The list covers the whole project, hence the test on the simulation: a running task of a
    // sibling simulation does not block this one.
    if (std::any_of(tasks.value.begin(), tasks.value.end(), [&](const MeshTask& t) {
            return t.SimulationID == simulationID && isActive(t);
        }))
        return writeError(res, 409, "this simulation already has an active mesh task");
    // An empty physical_groups list passes; only one with entries, or the presence of a binding
    // plan, is refused.
    if (request.BindingPlan || (request.PhysicalGroups && !request.PhysicalGroups->empty()))
        return writeError(res, 400, "binding_plan and physical_groups are server-managed");
    // Set after decoding, so it replaces whatever mode the request carried.
    request.BindingMode = "cad_bound";
    // Zero counts as not given. For a simulation of dimension 2, a request with 0 goes on as 2,
    // and one with 3 is refused.
    if (request.Dimension != 0 && request.Dimension != sim.Dimension)
        return writeError(res, 400, "mesh dimension does not match the simulation");
    request.Dimension = sim.Dimension;
    if (Error e = validateMesher())
        return writeError(res, 503, e.text());
    if (request.ElementOrder > 1)
        return writeError(res, 400, "only first-order mesh elements are supported");
    // An empty CADGeneration passes. One that names another generation is a conflict, because its
    // refinement targets refer to that other geometry.
    if (!request.CADGeneration.empty() && request.CADGeneration != sim.Geometry->Generation)
        return writeError(res, 409,
                          "CAD refinement targets belong to a different geometry generation");
    // Read before the task is created, so a read failure leaves no task behind. A missing file is
    // not an error.
    const auto regions = store->ReadGenerationFile(
        projectID, kAssetKindGeometry, sim.Geometry->Generation, "geometry_regions.json");
    if (regions.err)
        return writeError(res, 500, regions.err.text());
    const Config c = mesherConfig();
    MeshTask task;
    task.TaskID = newID();
    task.ProjectID = projectID;
    task.SimulationID = simulationID;
    task.Name = trimSpace(nameValue && nameValue->is_string() ? nameValue->text() : "");
    // The fallback counts saved mesh generations, not tasks: with two generations the name is
    // "Mesh 3". A failed task adds no generation here, so default names can repeat.
    if (task.Name.empty())
        task.Name = "Mesh " + std::to_string(state.value.Mesh.Generations.size() + 1);
    task.MesherDriver = c.MesherDriver;
    task.MesherPath = c.MesherPath;
    // The task carries the geometry reference as JSON taken now, so a later change of the
    // simulation's geometry does not alter this record.
    task.Geometry = sim.Geometry->toJSON();
    // Text that is missing or does not parse leaves the selections unset, and the task is still
    // created.
    if (regions.found)
        if (const auto parsed = json::parse(regions.value); !parsed.err)
            task.GeometrySelections = parsed.value;
    task.Request = request.toJSON();
    task.Status = "QUEUED";
    task.CreatedAt = nowUTC();
    // The record is saved before the runner starts, so a failed save starts nothing and the
    // returned ID belongs to a stored task.
    if (Error e = store->CreateMeshTask(task))
        return writeError(res, 500, e.text());
    meshRunner->Start(task);
    json::Value answer = json::Value::record();
    answer.set("taskId", task.TaskID);
    writeJSON(res, 202, answer);
}

void Server::listSimulationMeshTasks(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return writeSimulationMutationError(res, state.err);
    if (!state.found)
        return writeError(res, 404, "file does not exist");
    auto tasks = store->ListProjectMeshTasks(projectID);
    if (tasks.err)
        return writeSimulationMutationError(res, tasks.err);
    std::vector<MeshTask> mine;
    for (MeshTask& t : tasks.value)
        if (t.SimulationID == simulationID) {
            // These members are reset to null before the task is written out, which keeps their
            // content out of the list answer.
            t.Request = t.PreparedRequest = t.GeometryTopology = t.GeometrySelections =
                json::Value();
            mine.push_back(std::move(t));
        }
    // Newest first. A simulation without tasks is answered with an empty array, not with 404.
    std::sort(mine.begin(), mine.end(),
              [](const MeshTask& a, const MeshTask& b) { return a.CreatedAt > b.CreatedAt; });
    json::Value answer = json::Value::array();
    for (const MeshTask& t : mine)
        answer.push_back(t.toJSON());
    writeJSON(res, 200, answer);
}

} // namespace kor::app
