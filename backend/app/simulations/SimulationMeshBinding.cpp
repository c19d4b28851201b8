// GET .../meshes/{generationID}/binding: a simulation mesh's binding with
// its terminal sides (3-D) and region parents, both cached by the solver
// mesh's hash in "meshinfo-domain-surfaces-v1". A simulation run's snapshot
// takes its binding's terminal sides from here too (addTerminalSides).
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshBinding.h"
#include "PreviewCache.h"
#include "RegionParents.h"
#include "Server.h"
#include "Simulation.h"

namespace kor::app {

namespace {

constexpr const char* kMeshUnavailable = "selected solver mesh is unavailable";

// Turns a fixed triple of doubles into a JSON array in x, y, z order, so {0, 0, 1} becomes [0, 0,
// 1]; sidesJSON uses it for both the center and the normal.
json::Value triple(const std::array<double, 3>& v)
{
    json::Value a = json::Value::array();
    for (const double x : v)
        a.push_back(json::Value(x));
    return a;
}

// Writes the stored form of the terminal sides. The same text comes back through decodeSides, so
// the keys set here must stay the ones decodeMeshBinding reads; a key renamed on one side only
// would break both fresh and cached results. No sides give an empty array, which is cached like
// any other result.
json::Value sidesJSON(const std::vector<msh2prbmsh::TerminalSide>& sides)
{
    json::Value a = json::Value::array();
    for (const auto& s : sides) {
        json::Value v = json::Value::record();
        v.set("boundary_id", static_cast<long long>(s.BoundaryID));
        v.set("domain_id", static_cast<long long>(s.DomainID));
        v.set("center", triple(s.Center));
        v.set("outward_normal", triple(s.OutwardNormal));
        a.push_back(std::move(v));
    }
    return a;
}

// Reads text written by sidesJSON back into the solver's own type. A parse error and a decoding
// error are both returned as they come, with an empty list.
Result<std::vector<solverinput::TerminalSide>> decodeSides(std::string_view text)
{
    const auto parsed = json::parse(text);
    if (parsed.err)
        return {{}, parsed.err};
    // The binding decoder reads the list in its own form.
    json::Value doc = json::Value::record();
    // The stored text is a bare array, while the decoder expects a binding record, so the array is
    // wrapped under "terminal_sides" and only that list is taken from the decoded binding.
    doc.set("terminal_sides", parsed.value);
    auto binding = solverinput::decodeMeshBinding(doc);
    if (binding.err)
        return {{}, binding.err};
    return {std::move(binding.value.TerminalSides), Error()};
}

// Loads the whole text of the manifest's active mesh. A missing file becomes an error here, so
// callers test err alone and never see an empty mesh standing for an absent one.
Result<std::string> activeSolverMesh(Store& store, const std::string& projectID,
                                     const meshManifest& manifest)
{
    const auto mesh = store.ReadGenerationFile(projectID, kAssetKindMesh, manifest.Active,
                                               manifest.ActiveMeshFile);
    if (mesh.err)
        return {{}, mesh.err};
    if (!mesh.found)
        return {{}, Error::make(kMeshUnavailable)};
    return {mesh.value, Error()};
}

} // namespace

// Fills binding.TerminalSides in place, from the cache or from the mesh. The binding must belong
// to the manifest's active generation: the mesh is found through the manifest but the result is
// stored under binding.MeshHash, so a mismatched pair would leave wrong sides in the cache for
// every later reader of that hash.
Error Server::addTerminalSides(const std::string& projectID, solverinput::MeshBinding& binding,
                               const meshManifest& manifest)
{
    // Terminal sides exist for 3-D models only; a binding of another dimension is left as it is,
    // and that counts as success.
    if (binding.ModelDimension != 3)
        return Error();
    const auto cached =
        store->ReadCacheFile(kMeshInfoCacheKind, binding.MeshHash, ".terminal-sides.json");
    if (cached.err)
        return cached.err;
    std::string text = cached.value;
    // On a miss the sides are computed and saved before use, and a failed save fails the call.
    // Fresh text then goes through decodeSides just as cached text does, so the first request and
    // later ones get their sides by the same route.
    if (!cached.found) {
        const auto mesh = activeSolverMesh(*store, projectID, manifest);
        if (mesh.err)
            return mesh.err;
        const auto sides = msh2prbmsh::ReadTerminalSides(mesh.value);
        if (sides.err)
            return sides.err;
        text = json::to_string(sidesJSON(sides.value));
        if (Error e = store->SaveCacheFile(kMeshInfoCacheKind, binding.MeshHash,
                                           ".terminal-sides.json", text))
            return e;
    }
    auto sides = decodeSides(text);
    if (sides.err)
        return sides.err;
    binding.TerminalSides = std::move(sides.value);
    return Error();
}

namespace {

// Returns a JSON object from each child region to the list of its parents, cached like the
// terminal sides. The binding and the manifest must describe the same active mesh here too.
Result<json::Value> meshRegionParents(Store& store, const std::string& projectID,
                                      const meshManifest& manifest,
                                      const solverinput::MeshBinding& binding)
{
    // The result depends on the point tags of the binding as well as on the mesh, so the name
    // carries the generation ID; two generations with the same mesh hash keep separate entries.
    const std::string name = ".region-parents-" + binding.MeshGenerationID + ".json";
    const auto cached = store.ReadCacheFile(kMeshInfoCacheKind, binding.MeshHash, name);
    if (cached.err)
        return {{}, cached.err};
    if (cached.found) {
        auto parsed = json::parse(cached.value);
        // Cached text that parses but is no object, such as "[]", is turned into an error instead
        // of being passed on to the client or recomputed.
        if (!parsed.err && !parsed.value.is_object())
            parsed.err = Error::make("region parents: not an object");
        return parsed;
    }
    const auto mesh = activeSolverMesh(store, projectID, manifest);
    if (mesh.err)
        return {{}, mesh.err};
    // Points are handed over by their solver tags, the numbers used in the mesh text; entries of
    // other levels are not collected.
    std::vector<std::int64_t> points;
    for (const auto& e : binding.Entries)
        if (e.EntityLevel == "point")
            points.push_back(e.SolverTag);
    const auto parents = msh2prbmsh::ReadRegionParents(mesh.value, binding.ModelDimension, points);
    if (parents.err)
        return {{}, parents.err};
    json::Value map = json::Value::map();
    for (const auto& [child, list] : parents.value) {
        json::Value a = json::Value::array();
        for (const std::string& p : list)
            a.push_back(json::Value(p));
        map.set(child, std::move(a));
    }
    if (Error e =
            store.SaveCacheFile(kMeshInfoCacheKind, binding.MeshHash, name, json::to_string(map)))
        return {{}, e};
    return {std::move(map), Error()};
}

} // namespace

void Server::getSimulationMeshBinding(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    auto state = store->GetSimulationAuthoring(projectID, req.param("simulationID"));
    if (state.err)
        return writeError(res, 500, state.err.text());
    if (!state.found)
        return writeError(res, 404, "simulation not found");
    // Selects the requested generation in this request's copy of the state only; nothing is
    // stored. It must come before the manifest is read, because the lines below take Active and
    // the file names from it. The app:: prefix is needed since the member
    // Server::selectSimulationMesh would otherwise hide the free function.
    if (Error e = app::selectSimulationMesh(state.value, req.param("generationID")))
        return writeSimulationMutationError(res, e);
    const meshManifest& manifest = state.value.Mesh;
    const auto bytes = store->ReadGenerationFile(projectID, kAssetKindMesh, manifest.Active,
                                                 manifest.MeshBindingFile);
    if (bytes.err)
        return writeError(res, 500, bytes.err.text());
    if (!bytes.found)
        return writeError(res, 404, "mesh binding not found");
    const auto parsed = json::parse(bytes.value);
    // A parse error is carried into the decoder's result, so malformed JSON and a malformed
    // binding get the same 409.
    auto binding = parsed.err ? Result<solverinput::MeshBinding>{{}, parsed.err}
                              : solverinput::decodeMeshBinding(parsed.value);
    if (binding.err)
        return writeError(res, 409, "invalid mesh binding");
    // This check must precede the two cache users below, which store results under the binding's
    // hash while reading the mesh named by the manifest.
    if (binding.value.MeshGenerationID != manifest.Active ||
        binding.value.MeshHash != manifest.SourceSHA256)
        return writeError(res, 409, "mesh binding identity mismatch");
    if (Error e = addTerminalSides(projectID, binding.value, manifest))
        return writeError(res, 409, e.text());
    auto parents = meshRegionParents(*store, projectID, manifest, binding.value);
    if (parents.err)
        return writeError(res, 409, parents.err.text());
    // The JSON is built only after addTerminalSides, so that the sides it put into the binding are
    // part of the answer.
    json::Value answer = solverinput::meshBindingJSON(binding.value);
    answer.set("region_parents", std::move(parents.value));
    writeJSON(res, 200, answer);
}

} // namespace kor::app
