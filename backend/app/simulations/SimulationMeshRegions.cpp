// Named regions of a simulation's active mesh (PUT .../regions) and the
// selection of another mesh generation, which rebinds the authored scopes
// of a generated mesh to the new mesh through the two meshes' bindings.
// Both are changes of the guarded update: a refused edit or a failed
// rebinding stores nothing.
#include "SimulationMeshRegions.h"
#include "AuthoringCapabilities.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "RequestBody.h"
#include "Server.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <map>

namespace kor::app {

namespace {

constexpr std::int64_t kRegionBodyLimit = 1048576; // 1 MiB
constexpr const char* kRegionInputRequired = "集合 ID 和作者态版本不能为空";
constexpr const char* kBindingUnavailable = "当前网格区域映射不可用";

// Puts the general text before the detail and keeps errInvalidRegionCollection as the cause. The
// handler recognises the cause with is() and answers 400, so a refusal built in another way would
// get the general treatment instead.
Error regionError(const std::string& detail)
{
    return Error::chain(errInvalidRegionCollection().text() + ": " + detail,
                        errInvalidRegionCollection());
}

// The pointer points into m.Generations and is valid only until that vector changes; nullptr means
// no such generation.
const meshGeneration* findGeneration(const meshManifest& m, const std::string& id)
{
    for (const meshGeneration& g : m.Generations)
        if (g.ID == id)
            return &g;
    return nullptr;
}

// The request body: the edit and the expected version, or nullopt.
struct RegionRequest {
    meshRegionMutation edit;
    std::string expected;
};

// Checks types and the two fields every edit needs; whether the name, level and tags make sense is
// left to updateMeshRegion, which knows the region and the mesh. Unknown members are ignored.
std::optional<RegionRequest> decodeRegionRequest(const json::Value& v)
{
    if (!v.is_object())
        return std::nullopt;
    RegionRequest r;
    // Absent and null both leave the target empty and count as success; only a value of another
    // type fails the whole request.
    const auto text = [&](const char* key, std::string& out) {
        const json::Value* m = v.find(key);
        if (m == nullptr || m->is_null())
            return true;
        if (!m->is_string())
            return false;
        out = m->text();
        return true;
    };
    if (!text("id", r.edit.ID) || !text("name", r.edit.Name) ||
        !text("entity_level", r.edit.EntityLevel) ||
        !text("expected_authoring_version", r.expected))
        return std::nullopt;
    // Absent or null tags leave RegionTags unset, which keeps the members as they are, while []
    // sets an empty list, which removes them all. The two must not be merged.
    if (const json::Value* tags = v.find("region_tags"); tags && !tags->is_null()) {
        if (!tags->is_array())
            return std::nullopt;
        std::vector<std::int64_t> list;
        for (const json::Value& t : tags->items()) {
            const auto n = t.is_number() ? t.as_int64() : std::nullopt;
            // A single element that is no number or has no 64-bit integer value refuses the
            // request; no partial list is passed on.
            if (!n)
                return std::nullopt;
            list.push_back(*n);
        }
        r.edit.RegionTags = std::move(list);
    }
    if (const json::Value* del = v.find("delete"); del && !del->is_null()) {
        if (!del->is_bool())
            return std::nullopt;
        r.edit.Delete = del->as_bool();
    }
    // The name may still be empty here because a deletion needs none.
    if (r.edit.ID.empty() || r.expected.empty())
        return std::nullopt;
    return r;
}

} // namespace

const Error& errInvalidRegionCollection()
{
    static const Error e = Error::make("invalid region collection");
    return e;
}

// Has the version conflict as its cause, so code that tests for that conflict treats a changed
// mesh the same way. The static is built on first call, which avoids depending on the start-up
// order of another source file's statics.
const Error& errStaleRegionMesh()
{
    static const Error e = Error::chain(errProjectAuthoringVersionConflict().text() +
                                            ": 当前计算网格已改变，请重新打开集合",
                                        errProjectAuthoringVersionConflict());
    return e;
}

// Creates, changes or deletes one named region of the active generation. Changes are prepared in a
// separate region and written into the state only at the end, so a refusal leaves the state
// untouched.
Error updateMeshRegion(SimulationAuthoringState& state, const std::string& generationID,
                       const meshRegionMutation& edit, const solverinput::MeshBinding& binding)
{
    // The caller read the binding before this update began, so the active mesh may have changed
    // since. Both the generation and the mesh hash must still match, or the tags would be checked
    // against another mesh.
    if (state.Mesh.Active != generationID || binding.MeshGenerationID != generationID ||
        binding.MeshHash != state.Mesh.SourceSHA256)
        return errStaleRegionMesh();
    auto g = std::find_if(state.Mesh.Generations.begin(), state.Mesh.Generations.end(),
                          [&](const meshGeneration& x) { return x.ID == generationID; });
    if (g == state.Mesh.Generations.end())
        return errMeshNotInSimulation();
    std::vector<meshNamedRegion>& regions = g->NamedRegions;
    const auto existing = std::find_if(regions.begin(), regions.end(),
                                       [&](const meshNamedRegion& r) { return r.ID == edit.ID; });
    // Comes before the name and level checks, so a deletion needs only the ID; deleting an unknown
    // region is an error, not a silent success.
    if (edit.Delete) {
        if (existing == regions.end())
            return errNotExist();
        regions.erase(existing);
        return Error();
    }
    const std::string name = trimSpace(edit.Name);
    if (edit.ID.empty() || name.empty())
        return regionError("集合名称不能为空");
    meshNamedRegion region;
    if (existing == regions.end()) {
        // A new region must state its members, though [] is accepted as a statement; a request
        // without tags can only change a region that exists.
        if (!edit.RegionTags)
            return regionError("新集合需要明确成员");
        region.ID = edit.ID;
        region.EntityLevel = edit.EntityLevel;
    } else {
        // Starting from a copy keeps the tags, the missing tags and the status when the edit
        // changes only the name.
        region = *existing;
    }
    // Can fail only for an existing region. The request has to repeat the level: one that edits a
    // "point" region and leaves entity_level out carries "" and is refused.
    if (edit.EntityLevel != region.EntityLevel)
        return regionError("集合实体类型不能改变");
    // Names are unique within one level and compared exactly after trimming; two levels may share
    // a name. An unchanged name is not tested again, so an edit of the members alone cannot fail
    // on it.
    if (existing == regions.end() || name != region.Name)
        for (const meshNamedRegion& other : regions)
            if (other.ID != region.ID && other.EntityLevel == region.EntityLevel &&
                other.Name == name)
                return regionError("同类型已有同名集合，请换一个名称");
    region.Name = name;
    if (edit.RegionTags) {
        // The permitted members are the physical tags of the binding's entries of this level, not
        // their solver tags.
        std::vector<std::int64_t> allowed;
        for (const solverinput::MeshBindingEntry& e : binding.Entries)
            if (e.EntityLevel == region.EntityLevel)
                allowed.push_back(e.PhysicalTag);
        // This applies to an empty tag list as well: without entries of this level in the mesh,
        // even [] is refused.
        if (allowed.empty())
            return regionError("当前网格没有此类型区域");
        for (const std::int64_t tag : *edit.RegionTags)
            if (std::find(allowed.begin(), allowed.end(), tag) == allowed.end())
                return regionError("区域 " + std::to_string(tag) + " 不属于当前网格的此类型");
        std::vector<std::int64_t> tags = *edit.RegionTags;
        // std::unique drops only neighbouring duplicates, so sorting has to come first: {7, 3, 7}
        // becomes {3, 7, 7} and then {3, 7}.
        std::sort(tags.begin(), tags.end());
        tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
        region.RegionTags = std::move(tags);
        // The members were just chosen from the current mesh, so source tags noted as missing no
        // longer apply; the status follows from the new list alone.
        region.MissingSourceTags.clear();
        region.Status = region.RegionTags.empty() ? "empty" : "ready";
    }
    if (existing == regions.end())
        regions.push_back(std::move(region));
    else
        *existing = std::move(region);
    return Error();
}

// Selects a generation and then carries the authored scopes over to it. The selection is made
// first, so after an error the state may already be changed and the caller must discard it.
Error selectSimulationMeshWithBindings(SimulationAuthoringState& state,
                                       const std::string& generationID,
                                       const GenerationFileReader& read)
{
    if (Error e = selectSimulationMesh(state, generationID))
        return e;
    const meshGeneration* chosen = findGeneration(state.Mesh, generationID);
    // Rebinding is for generated meshes only; selecting an uploaded one ends here with the scopes
    // as they were.
    if (chosen == nullptr || chosen->SourceKind != "generated")
        return Error();
    // Several scopes can refer to the same old generation, so each binding is read and decoded
    // once per call. Failures and absent bindings are not kept here.
    std::map<std::string, solverinput::MeshBinding> cache;
    // The trusted binding of a generation; nullopt when it has none.
    const auto load =
        [&](const meshGeneration& g) -> Result<std::optional<solverinput::MeshBinding>> {
        if (const auto hit = cache.find(g.ID); hit != cache.end())
            return {hit->second, Error()};
        if (g.MeshBindingFile.empty())
            return {std::nullopt, Error()};
        // Both parts are checked before the reader gets them, and a bad ID or file name is an
        // error, unlike a generation that names no binding file at all.
        if (!isSafeStoreID(g.ID) || !isSafeFileName(g.MeshBindingFile))
            return {std::nullopt, detail::invalidArgument("read mesh binding " + g.ID)};
        const auto bytes = read(g.ID, g.MeshBindingFile);
        if (bytes.err)
            return {std::nullopt, bytes.err};
        // A file that is not there means no binding, while one that cannot be read or decoded
        // stops the selection.
        if (!bytes.found)
            return {std::nullopt, Error()};
        auto binding = solverinput::decodeMeshBindingText(bytes.value);
        if (binding.err)
            return {std::nullopt, Error::wrap("read mesh binding " + g.ID, binding.err)};
        // A binding that names another generation or another parent geometry is treated as absent
        // rather than as an error, so its tags are never used for this mesh.
        if (binding.value.MeshGenerationID != g.ID ||
            binding.value.GeometryGenerationID != g.ParentGeometry)
            return {std::nullopt, Error()};
        cache[g.ID] = binding.value;
        return {std::move(binding.value), Error()};
    };
    const auto next = load(*chosen);
    if (next.err)
        return next.err;
    // Without a CAD-bound binding for the new mesh there is nothing to map the scopes to; the
    // selection still succeeds.
    if (!next.value || next.value->Mode != solverinput::kModeCADBound)
        return Error();
    const meshGeneration newGeneration = *chosen;
    // Finds the binding a scope was authored against. An empty result means there is no usable
    // one, and only a failed read is passed on as an error.
    const solverinput::MeshBindingLookup lookup =
        [&](const std::string& id) -> solverinput::BindingLookupResult {
        const meshGeneration* old = findGeneration(state.Mesh, id);
        if (old == nullptr || old->SourceKind != "generated")
            return {};
        const auto binding = load(*old);
        if (binding.err)
            return {{}, false, binding.err};
        // Regions of two meshes can be matched only through the geometry they share, so both must
        // name the same parent; an empty parent matches nothing, not even another empty one.
        if (!binding.value || old->ParentGeometry.empty() ||
            old->ParentGeometry != newGeneration.ParentGeometry)
            return {};
        // Compared only when both generations carry a reference. The geometry IDs count only if
        // both are set: "a" against "" passes, "a" against "b" does not.
        if (old->Geometry && newGeneration.Geometry) {
            const SimulationGeometryReference& a = *old->Geometry;
            const SimulationGeometryReference& b = *newGeneration.Geometry;
            if (a.Generation != b.Generation || a.SourceName != b.SourceName ||
                (!a.GeometryID.empty() && !b.GeometryID.empty() && a.GeometryID != b.GeometryID))
                return {};
        }
        return {*binding.value, true, Error()};
    };
    auto rebound = solverinput::RebindAuthoringMeshScopes(state.Params, state.ResultControl, lookup,
                                                          *next.value);
    if (rebound.err)
        return rebound.err;
    // The result control is replaced only after the whole rebinding has succeeded.
    state.ResultControl = std::move(rebound.value);
    return Error();
}

// Runs the edit inside updateSimulation, so it works on the state handed to it there and not on
// the one the handler read earlier.
Result<SimulationAuthoringState>
Store::UpdateSimulationMeshRegion(const std::string& projectID, const std::string& simulationID,
                                  const std::string& expected, const std::string& generationID,
                                  const meshRegionMutation& edit,
                                  const solverinput::MeshBinding& binding)
{
    return updateSimulation(projectID, simulationID, expected, [&](SimulationAuthoringState& s) {
        return updateMeshRegion(s, generationID, edit, binding);
    });
}

// Reads the state and the binding first, then hands both the edit and the binding to the guarded
// update, which repeats the mesh checks on its own state. The checks here settle which binding
// file to read.
void Server::updateSimulationMeshRegion(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kRegionBodyLimit);
    const auto input = body.status == BodyRead::Ok ? decodeRegionRequest(body.value) : std::nullopt;
    if (!input)
        return writeBodyError(res, body.status, kRegionInputRequired);
    const std::string projectID = req.param("projectID");
    const std::string simulationID = req.param("simulationID");
    const std::string generationID = req.param("generationID");
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err || !state.found)
        return writeSimulationMutationError(res, state.err ? state.err : errNotExist());
    const meshManifest& mesh = state.value.Mesh;
    if (mesh.Active != generationID)
        return writeError(res, 409, errProjectAuthoringVersionConflict().text());
    if (mesh.MeshBindingFile.empty())
        return writeError(res, 409, kBindingUnavailable);
    const auto bytes =
        store->ReadGenerationFile(projectID, kAssetKindMesh, generationID, mesh.MeshBindingFile);
    if (bytes.err)
        return writeSimulationMutationError(res, bytes.err);
    // A missing file is given an error too, so an absent binding and an undecodable one both end
    // in the same 409, while a failed read was already answered above.
    const auto binding = bytes.found ? solverinput::decodeMeshBindingText(bytes.value)
                                     : Result<solverinput::MeshBinding>{{}, errNotExist()};
    if (binding.err)
        return writeError(res, 409, kBindingUnavailable);
    const auto updated = store->UpdateSimulationMeshRegion(
        projectID, simulationID, input->expected, generationID, input->edit, binding.value);
    // Must be tested before the general error branch: a rejected edit is the client's input and
    // gets a 400 with the detailed text, and the other errors go to the shared writer.
    if (updated.err && updated.err.is(errInvalidRegionCollection()))
        return writeError(res, 400, updated.err.text());
    if (updated.err)
        return writeSimulationMutationError(res, updated.err);
    writeJSON(res, 200, updated.value.toJSON());
}

} // namespace kor::app
