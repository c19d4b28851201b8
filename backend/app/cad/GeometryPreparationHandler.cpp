// GET .../geometry-preparation: how far the CAD side of a simulation's
// geometry has come, read from the CAD assembly module's view state, and
// the mesh size presets of the published model's bounds. The preparation
// runs are not consulted, and no module error reaches the answer: it falls
// back to "waiting" without presets.
#include "CadAssembly.h"
#include "JsonResponse.h"
#include "MeshGenerationRequest.h"
#include "Server.h"
#include "Simulation.h"

namespace kor::app {

namespace {

constexpr const char* kSourceNotFound = "simulation geometry source not found";

std::string preparationStage(const cadassembly::CapabilityState& s)
{
    if (s.Display == "ready")
        return "ready";
    if (s.Display == "failed")
        return "failed";
    if (s.Assembly == "ready")
        return "preparing_entities";
    if (s.Assembly == "processing")
        return "reading_geometry";
    return "waiting";
}

json::Value presetsJSON(const std::optional<std::map<std::string, meshSizeRange>>& presets)
{
    if (!presets)
        return json::Value();
    json::Value v = json::Value::map();
    for (const auto& [name, range] : *presets)
        v.set(name, range.toJSON());
    return v;
}

} // namespace

void Server::getSimulationGeometryPreparation(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID"), simulationID = req.param("simulationID");
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err)
        return writeSimulationMutationError(res, state.err);
    if (!state.found || !state.value.Simulation.Geometry)
        return writeError(res, 404, kSourceNotFound);
    const SimulationGeometryReference& g = *state.value.Simulation.Geometry;
    std::string stage = "waiting";
    json::Value presets;
    std::string presetSource;
    if (cadAssembly) {
        const cadassembly::GenerationRef ref{simulationID, projectID, g.GeometryID, g.Generation};
        if (const auto view = cadAssembly->Get(Context::background(), ref); !view.err)
            stage = preparationStage(view.value.State);
        if (const auto bounds = cadAssembly->Bounds(Context::background(), ref);
            !bounds.err && bounds.value) {
            const cadassembly::Box& b = *bounds.value;
            presets = presetsJSON(modelMeshSizePresets(b[0], b[1], b[2], b[3], b[4], b[5]));
            presetSource = "cad";
        }
    }
    json::Value out = json::Value::record();
    out.set("generated_from", g.SourceName);
    out.set("geometry_generation_id", g.Generation);
    out.set("stage", stage);
    out.set("elapsed_ms", std::int64_t{0});
    out.set("mesh_size_presets", std::move(presets));
    if (!presetSource.empty())
        out.set("mesh_size_source", presetSource);
    writeJSON(res, 200, out);
}

} // namespace kor::app
