// The mesh job of one mesh task: the task's fixed geometry, the preparation
// (shared topology run, CAD references resolved through the CAD inspector,
// CAD-bound request with its physical-group plan), the gmsh run, the
// conversion, the binding, the new "mesh" generation and its publication.
// Every failure after the generation exists removes it again. The CAD
// regions of the geometry's region document are mapped to solver tags in
// the preparation, and the generation's named regions inherit them. A
// geometry whose CAD import failed in formwright is refused before gmsh.
#include "CadAssembly.h"
#include "CadMeshReferences.h"
#include "ConfigEnv.h"
#include "Convert.h"
#include "DomainIDs.h"
#include "GeometryLibrary.h"
#include "GeometryPreparation.h"
#include "GmshBindingPlan.h"
#include "GmshMesher.h"
#include "JsonText.h"
#include "MeshTaskRunner.h"
#include "MeshViews.h"
#include "NativeGeometry.h"
#include "SelectionCatalog.h"
#include "Server.h"
#include "Sha256.h"
#include "ToolDetection.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>

namespace kor::app {

namespace {

// Runs one mesh task from its stored geometry to a published mesh generation. Control enters
// through executeMeshJob, which loads the geometry and picks the mesher settings, then hands both
// to executeMeshGeneration. The topology text made in the preparation is the common base: entity
// ids are checked against it, its hash goes into the binding plan, and the plan's groups become
// the physical groups sent to gmsh. After the run, the tags found in the converted mesh are
// matched against that plan, and the resulting binding is what named regions are translated
// through. The MeshTask is updated along the way, so later steps read the topology and selections
// that the preparation left in it.
constexpr const char* kGeneratedMesh = "generated_mesh.prbmsh";
// Stored inside the mesh generation for a task with a simulation, and as a project file for one
// without.
constexpr const char* kSettingsFile = "generated_mesh.settings.json";
constexpr const char* kBindingFile = "mesh_binding.json";

// Returns a view into the same bytes, so the caller's buffer must outlive the result. Input
// shorter than three bytes, or without the UTF-8 mark, comes back unchanged.
std::string_view withoutBOM(std::string_view s)
{
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    return s;
}

std::string indented(const json::Value& v)
{
    std::string out;
    json::write_indented(v, out);
    return out;
}

// The failed CAD import of the task's geometry when formwright refused the
// source (gmsh would fail on it too, on its empty bounding box); an import
// still running is waited for. A source never imported, or whose import
// never reached formwright, is left to gmsh.
Error failedCadImport(cadassembly::Module* cad, const Context& ctx, const MeshTask& task,
                      const geometryItem& item)
{
    // An empty Error means that there is no reason to stop, so a missing CAD module lets the task
    // go on to gmsh.
    if (cad == nullptr)
        return Error();
    const cadassembly::GenerationRef ref{task.SimulationID, task.ProjectID, item.ID,
                                         item.Generation};
    const auto view = cad->Get(ctx, ref);
    const std::string& assembly = view.value.State.Assembly;
    // Only an import that is running or has failed is worth asking about. A failed lookup, an
    // empty TaskID or another state ends here without an error.
    if (view.err || view.value.TaskID.empty() || (assembly != "processing" && assembly != "failed"))
        return Error();
    // Of the errors this can return, only errImportFailed stops the mesh task. Others are dropped,
    // because they do not show that the source itself was refused.
    const auto geometry = cad->Geometry(ctx, ref);
    return geometry.err.is(cadassembly::errImportFailed()) ? geometry.err : Error();
}

// Joins the diagnostics as "code: message" pairs separated by "; ", so two entries read "A: x; B:
// y". An empty list gives an empty string.
std::string formatMeshBindingDiagnostics(const std::vector<solverinput::Diagnostic>& diagnostics)
{
    std::string out;
    for (const auto& d : diagnostics)
        out += (out.empty() ? "" : "; ") + d.Code + ": " + d.Message;
    return out;
}

// Tolerant reader: a null pointer or a value that is not an array gives an empty list, and
// elements that are not integers are left out without an error.
std::vector<std::int64_t> intsOf(const json::Value* v)
{
    std::vector<std::int64_t> out;
    if (v && v->is_array())
        for (const json::Value& x : v->items())
            if (const auto n = x.as_int64())
                out.push_back(*n);
    return out;
}

// Decides whether prepareMeshTask has to resolve CAD targets for the request, and whether
// checkCADGenerations demands a matching generation on the request itself. Absent lists count as
// empty.
bool hasCADReferences(const meshGenerationRequest& r)
{
    for (const auto& l : r.LocalSizes.value_or(std::vector<meshLocalSize>{}))
        if (hasCADEntities(l.CADEntities))
            return true;
    for (const auto& d : r.DistanceRefinements.value_or(std::vector<meshDistanceRefinement>{}))
        if (hasCADEntities(d.CADEntities))
            return true;
    return false;
}

// The references of every local size and refinement must name the task's
// geometry generation.
Error checkCADGenerations(const meshGenerationRequest& r, const std::string& generation)
{
    // value_or returns a temporary here, and binding it to a const reference keeps it alive until
    // the function ends. Entries without CAD entities are skipped, so their CADGeneration may hold
    // anything.
    const auto& sizes = r.LocalSizes.value_or(std::vector<meshLocalSize>{});
    for (std::size_t i = 0; i < sizes.size(); ++i)
        if (hasCADEntities(sizes[i].CADEntities) && sizes[i].CADGeneration != generation)
            return Error::make(
                "local_sizes[" + std::to_string(i) +
                "]: CAD targets belong to another geometry generation; reselect targets");
    const auto& refinements = r.DistanceRefinements.value_or(std::vector<meshDistanceRefinement>{});
    for (std::size_t i = 0; i < refinements.size(); ++i)
        if (hasCADEntities(refinements[i].CADEntities) &&
            refinements[i].CADGeneration != generation)
            return Error::make(
                "distance_refinements[" + std::to_string(i) +
                "]: CAD targets belong to another geometry generation; reselect targets");
    // The request carries a generation of its own beside those of its entries. It matters only
    // when at least one entry names CAD entities; a request with plain entity ids passes whatever
    // it holds.
    if (hasCADReferences(r) && r.CADGeneration != generation)
        return Error::make(
            "CAD refinement targets require the task's geometry generation; reselect targets");
    return Error();
}

// Shared by the size and refinement checks so that both word their errors alike, for example
// "entity 12 (dimension 2)".
std::string entityWhat(std::int64_t id, std::int64_t dim)
{
    return "entity " + std::to_string(id) + " (dimension " + std::to_string(dim) + ")";
}

// The topology document's parts that the CAD-bound request reads.
struct topologyView {
    // Name of the source that the topology was built from. It stays empty when the document lacks
    // it, and is compared with the geometry item's SourceName before the topology is used.
    std::string generatedFrom;
    // The index is the entity dimension, so sets[l.EntityDim] is the list to search for a target,
    // and an empty sets[3] marks a 2D model.
    std::vector<std::int64_t> sets[4]; // points, curves, faces, volumes
    // Global bounds handed to the sizing step. All six stay zero when the document has no array of
    // exactly six items under bounds.global.
    double bounds[6] = {0, 0, 0, 0, 0, 0};
    // Face id to the ids of its curves; needed only for 2D models, where it supplies the boundary.
    std::map<std::int64_t, std::vector<std::int64_t>> faceCurves;
};

// Only invalid JSON or a root that is not an object is an error. Absent or misshapen parts leave
// their fields at the defaults, and it is up to the caller to refuse what it cannot work with,
// such as a 2D face without curves.
Result<topologyView> decodeTopology(std::string_view bytes)
{
    const auto parsed = json::parse(withoutBOM(bytes));
    if (parsed.err)
        return {{}, Error::make("decode geometry topology failed: " + parsed.err.text())};
    const json::Value& v = parsed.value;
    const Error bad = Error::make("decode geometry topology failed: unexpected document shape");
    if (!v.is_object())
        return {{}, bad};
    topologyView t;
    if (const json::Value* g = v.find("generated_from"); g && g->is_string())
        t.generatedFrom = g->text();
    const json::Value* entities = v.find("entities");
    const char* const keys[4] = {"points", "curves", "faces", "volumes"};
    // The position in keys is the dimension, so the order of the names must stay in step with
    // sets. A missing list becomes an empty one.
    for (int d = 0; d < 4; ++d)
        t.sets[d] = intsOf(entities && entities->is_object() ? entities->find(keys[d]) : nullptr);
    if (const json::Value* b = v.find("bounds"); b && b->is_object())
        if (const json::Value* g = b->find("global"); g && g->is_array() && g->items().size() == 6)
            for (int i = 0; i < 6; ++i)
                t.bounds[i] = g->items()[i].as_double().value_or(0);
    if (const json::Value* topo = v.find("topology"); topo && topo->is_object())
        if (const json::Value* fc = topo->find("face_curves"); fc && fc->is_object())
            for (const auto& [key, ids] : fc->members())
                t.faceCurves[std::atoll(key.c_str())] = intsOf(&ids);
    return {std::move(t), Error()};
}

bool contains(const std::vector<std::int64_t>& set, std::int64_t id)
{
    return std::find(set.begin(), set.end(), id) != set.end();
}

// Runs after CAD targets have been resolved, so by now each local size must carry at least one
// entity id. The first offending entry is reported by its index in the request.
Error checkLocalSizes(const meshGenerationRequest& r, const topologyView& t)
{
    const auto& sizes = r.LocalSizes.value_or(std::vector<meshLocalSize>{});
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const meshLocalSize& l = sizes[i];
        const std::string at = "local_sizes[" + std::to_string(i) + "]: ";
        // The dimension range is tested before EntityDim is used as an index into the four sets.
        // Writing the size test as !(Size > 0) also turns away NaN, which a plain Size <= 0 would
        // let through.
        if (l.EntityDim < 0 || l.EntityDim > 3 || l.EntityIDs.empty() || !(l.Size > 0))
            return Error::make(at +
                               "select points, curves, surfaces or volumes and require size > 0");
        for (const std::int64_t id : l.EntityIDs)
            if (id <= 0 || !contains(t.sets[l.EntityDim], id))
                return Error::make(at + entityWhat(id, l.EntityDim) +
                                   " is not in the active geometry");
    }
    return Error();
}

Error checkRefinements(const meshGenerationRequest& r, const topologyView& t)
{
    const auto& refinements = r.DistanceRefinements.value_or(std::vector<meshDistanceRefinement>{});
    // Has to come before the loop, which uses EntityDim as an index into the topology sets without
    // a range test of its own.
    if (Error e = validateDistanceRefinements(refinements))
        return e;
    for (std::size_t i = 0; i < refinements.size(); ++i)
        for (const std::int64_t id : refinements[i].EntityIDs)
            if (!contains(t.sets[refinements[i].EntityDim], id))
                return Error::make("distance_refinements[" + std::to_string(i) +
                                   "]: " + entityWhat(id, refinements[i].EntityDim) +
                                   " is not in the active geometry");
    return Error();
}

// Converts a plan level, which is relative to the model, into an absolute entity dimension. In a
// 3D model "boundary" gives 2 and "edge" gives 1; in a 2D model "boundary" gives 1. "point" is 0
// in both, and any other level takes the model's own dimension.
std::int64_t groupDimension(const std::string& level, std::int64_t modelDim)
{
    if (level == "boundary")
        return modelDim - 1;
    if (level == "edge")
        return modelDim - 2;
    if (level == "point")
        return 0;
    return modelDim;
}

// Copies the prepared request into the mesher's form, turning absent lists into empty ones. The
// binding plan is not passed on: the mesher sees only the physical groups derived from it. The
// prepared geometry text is moved in to avoid a copy.
mesherRequest mesherRequestOf(const meshGenerationRequest& p, std::string prepared)
{
    mesherRequest m;
    m.SizingMode = p.SizingMode;
    m.SizePreset = p.SizePreset;
    m.PreparedGeometry = std::move(prepared);
    m.OutputFormat = "msh";
    m.Dimension = p.Dimension;
    m.GlobalSize = p.GlobalSize;
    m.MinSize = p.MinSize;
    m.MaxSize = p.MaxSize;
    m.Algorithm2D = p.Algorithm2D;
    m.Algorithm3D = p.Algorithm3D;
    m.ElementOrder = p.ElementOrder;
    m.Smoothing = p.Smoothing;
    m.CurvatureElements = p.CurvatureElements;
    m.ExtendFromBoundary = p.ExtendFromBoundary;
    m.RecombineAll = p.RecombineAll;
    m.Optimize = p.Optimize;
    m.OptimizeNetgen = p.OptimizeNetgen;
    m.SaveAll = p.SaveAll;
    m.LocalSizes = p.LocalSizes.value_or(std::vector<meshLocalSize>{});
    m.DistanceRefinements = p.DistanceRefinements.value_or(std::vector<meshDistanceRefinement>{});
    m.BoundaryLayers = p.BoundaryLayers.value_or(std::vector<meshBoundaryLayer>{});
    m.PhysicalGroups = p.PhysicalGroups.value_or(std::vector<meshPhysicalGroup>{});
    return m;
}

// The generation's settings file: what was asked of the mesher and what it
// took.
std::string meshSettingsText(const geometryItem& item, const mesherResult& result,
                             const meshGenerationRequest& req)
{
    json::Value snapshot = json::Value::record();
    snapshot.set("version", 1);
    snapshot.set("generated_at", wholeSecondsNow());
    snapshot.set("source_name", item.SourceName);
    snapshot.set("mesh_name", kGeneratedMesh);
    if (!result.ScriptName.empty())
        snapshot.set("script_name", result.ScriptName);
    snapshot.set("mesher_driver", result.Driver);
    // This is the prepared request, with CAD targets resolved and groups filled in, not the one
    // the job was started with. The values the mesher reports back go under "effective".
    snapshot.set("request", req.toJSON());
    snapshot.set("effective", result.EffectiveSettings.toJSON());
    return indented(snapshot);
}

} // namespace

// Translates the regions selected on the geometry into tags of the new mesh. Each catalog item
// yields one region, even when nothing in it could be mapped, so the loss shows in its status
// rather than as a missing region.
std::vector<meshNamedRegion> inheritMeshNamedRegions(const solverinput::SelectionCatalog& catalog,
                                                     const solverinput::MeshBinding& binding)
{
    // Source tags mean something only within one geometry generation and model dimension. If the
    // binding differs in either, or in mode, no lookup is made and all members end up as missing.
    const bool valid = binding.Mode == "cad_bound" &&
                       binding.GeometryGenerationID == catalog.GeometryGenerationID &&
                       binding.ModelDimension == catalog.ModelDimension;
    // The level is part of the key because source tags are counted per dimension: face 5 and curve
    // 5 are different entities. Should a pair occur twice, the later entry wins.
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> index;
    for (const auto& e : binding.Entries)
        index[{e.EntityLevel, e.SourceTag}] = e.PhysicalTag;
    std::vector<meshNamedRegion> regions;
    for (const auto& s : catalog.Items) {
        meshNamedRegion r{s.ID, s.Name, s.EntityLevel, {}, {}, "ready"};
        // A set, since several members may share one physical tag. If members 4 and 7 both map to
        // tag 2 and member 9 has no entry, RegionTags becomes {2}, MissingSourceTags becomes {9}
        // and the status is "incomplete".
        std::set<std::int64_t> tags;
        for (const auto& m : s.Members) {
            const auto it = valid ? index.find({s.EntityLevel, m.SourceTag}) : index.end();
            if (it != index.end())
                tags.insert(it->second);
            else
                r.MissingSourceTags.push_back(m.SourceTag);
        }
        r.RegionTags.assign(tags.begin(), tags.end());
        std::sort(r.MissingSourceTags.begin(), r.MissingSourceTags.end());
        // The order ranks the causes: a stale geometry hides the rest, then come missing or
        // unresolved members, then a region with nothing in it. "ready" survives only with at
        // least one tag and nothing missing.
        if (!valid)
            r.Status = "stale_geometry";
        else if (!r.MissingSourceTags.empty() || s.UnresolvedMembers > 0)
            r.Status = "incomplete";
        else if (r.RegionTags.empty())
            r.Status = "empty";
        regions.push_back(std::move(r));
    }
    return regions;
}

// Takes the request by value and returns it completed with algorithm, binding plan, physical
// groups and sizing. The topology must be the exact text kept for the task, because its hash is
// written into the plan.
Result<meshGenerationRequest> prepareCADBoundMeshRequestWithTopology(const Config& cfg,
                                                                     std::string_view topology,
                                                                     const geometryItem& item,
                                                                     meshGenerationRequest r)
{
    if (!isGmshMesherDriver(cfg.MesherDriver))
        return {{},
                Error::make("cad_bound mesh generation currently requires the Gmsh file driver")};
    // One list: begin and end of two copies would walk from one into the other.
    const std::vector<meshLocalSize> noSizes;
    const std::vector<meshLocalSize>& sizes = r.LocalSizes ? *r.LocalSizes : noSizes;
    const bool volumeSize = std::any_of(sizes.begin(), sizes.end(),
                                        [](const meshLocalSize& l) { return l.EntityDim == 3; });
    const bool refined = r.DistanceRefinements && !r.DistanceRefinements->empty();
    if ((refined || volumeSize) && r.Dimension == 3) {
        // The request's algorithm wins over the configured one, and 1 is used when neither is
        // positive. With 0 in the request and 10 in the configuration the result is 10; a
        // configured 4 is refused. The choice is written back, so the mesher gets the value that
        // was checked here.
        std::int64_t alg = r.Algorithm3D > 0 ? r.Algorithm3D : cfg.MesherAlgorithm3D;
        if (alg <= 0)
            alg = 1;
        if (alg != 1 && alg != 10)
            return {{},
                    Error::make("3D distance or volume refinement requires Delaunay "
                                "(mesh_algorithm_3d=1) or HXT (10)")};
        r.Algorithm3D = alg;
    }
    if (trimSpace(item.Generation).empty())
        return {{}, Error::make("active geometry has no generation id")};
    const auto topo = decodeTopology(topology);
    if (topo.err)
        return {{}, topo.err};
    const topologyView& t = topo.value;
    // Entity ids are small numbers that exist in many models, so ids checked against another
    // source's topology could pass and then point at the wrong entities.
    if (t.generatedFrom != item.SourceName)
        return {{}, Error::make("geometry topology belongs to a different geometry source")};
    if (Error e = checkLocalSizes(r, t))
        return {{}, e};
    if (Error e = checkRefinements(r, t))
        return {{}, e};
    // One volume is enough to make the model 3D. A request for a 2D mesh of a solid, or for a 3D
    // mesh of a pure surface model, is refused just below.
    const std::int64_t topoDim = t.sets[3].empty() ? 2 : 3;
    if (r.Dimension != topoDim)
        return {{},
                Error::make("mesh dimension " + std::to_string(r.Dimension) +
                            " differs from active topology dimension " + std::to_string(topoDim))};
    std::vector<std::int64_t> boundary;
    if (topoDim == 2) {
        // The set merges curves shared by neighbouring faces and sorts them. Faces with curves {1,
        // 2, 3} and {3, 4, 5} give 1 to 5, so the shared curve 3 counts as boundary too, and once
        // only.
        std::set<std::int64_t> curves;
        for (const std::int64_t face : t.sets[2]) {
            const auto it = t.faceCurves.find(face);
            // Without its curves a face would silently drop out of the boundary list and its edges
            // would get no group, so the whole request is refused.
            if (it == t.faceCurves.end() || it->second.empty())
                return {{},
                        Error::make("geometry topology face " + std::to_string(face) +
                                    " has no boundary curves")};
            curves.insert(it->second.begin(), it->second.end());
        }
        boundary.assign(curves.begin(), curves.end());
    }
    // The domain entities are volumes in 3D and faces in 2D, and the boundary lies one dimension
    // below. The edge list is empty in 2D because the curves already serve as boundary; passing
    // them again would plan them twice.
    const auto plan = meshbinding::BuildGmshPlan(
        item.Generation, r.Dimension, Sha256::hex_of(topology), r.ElementOrder,
        r.SaveAll.value_or(false), topoDim == 3 ? t.sets[3] : t.sets[2],
        topoDim == 3 ? t.sets[2] : boundary, topoDim == 3 ? t.sets[1] : std::vector<std::int64_t>{},
        t.sets[0]);
    if (plan.err)
        return {{},
                Error::make("cad_bound mesh plan rejected: " +
                            formatMeshBindingDiagnostics(plan.result.Diagnostics))};
    r.BindingPlan = plan.result.Plan;
    // Starts from an empty list, which discards groups that the request brought along. Each
    // planned group holds exactly one source entity, so a physical tag in the mesh leads back to a
    // single geometry entity.
    r.PhysicalGroups.emplace();
    for (const auto& g : plan.result.Plan.Groups)
        r.PhysicalGroups->push_back(
            {groupDimension(g.EntityLevel, r.Dimension), {g.SourceTag}, g.Name, g.PhysicalTag});
    // Cleared only after the plan has taken the value above. The request that goes to the mesher
    // always has it off.
    r.SaveAll = false;
    // The sizing step comes last, with the model's bounds at hand. The request is moved away here,
    // so references taken into it earlier must not be used afterwards.
    return resolveModelMeshSizing(std::move(r), t.bounds);
}

Result<meshTaskSource> Server::meshTaskGeometry(const std::string& projectID,
                                                const std::string& taskID)
{
    const auto task = store->GetMeshTask(taskID);
    if (task.err)
        return {{}, task.err};
    if (!task.found)
        return {{}, Error::make("mesh task not found")};
    meshTaskSource out;
    out.task = task.value;
    // A task with a fixed geometry reads exactly the generation it names, even if another geometry
    // has since become the active one. A task without one falls back to the project's active item.
    if (!task.value.Geometry.is_null()) {
        if (task.value.ProjectID != projectID)
            return {{}, Error::make("mesh task has no fixed geometry source")};
        auto ref = SimulationGeometryReference::fromJSON(task.value.Geometry);
        if (ref.err)
            return {{}, ref.err};
        out.item.ID = ref.value.GeometryID;
        out.item.SourceName = ref.value.SourceName;
        out.item.Generation = ref.value.Generation;
        out.item.Files = ref.value.Files;
    } else {
        const auto read = app::readGeometryLibrary(*store, projectID);
        if (read.err)
            return {{}, read.err};
        const geometryItem* item = read.library.activeItem();
        if (!item)
            return {{}, Error::make("geometry not available")};
        out.item = *item;
    }
    // Both branches meet here: the source is read by generation and name, and a file that cannot
    // be found is reported separately from a failed read.
    const auto bytes = store->ReadGenerationFile(projectID, kAssetKindGeometry, out.item.Generation,
                                                 out.item.SourceName);
    if (bytes.err)
        return {{}, bytes.err};
    if (!bytes.found)
        return {{}, Error::make("geometry source not available")};
    out.source = bytes.value;
    return {std::move(out), Error()};
}

// Writes its progress into the task and stores it twice, first with the stage alone and then with
// topology and prepared request. A failure in between leaves the stored task at
// "preparing_geometry".
Result<std::pair<std::string, meshGenerationRequest>>
Server::prepareMeshTask(const Context& ctx, const Config& jobCfg, MeshTask& task,
                        const std::string& source, const geometryItem& item,
                        meshGenerationRequest request)
{
    if (Error e = ctx.err())
        return {{}, e};
    task.Stage = "preparing_geometry";
    if (Error e = store->UpdateMeshTask(task))
        return {{}, e};
    // Asked before the topology run, so that a source known to be refused costs no gmsh run.
    if (Error e = failedCadImport(cadAssembly.get(), ctx, task, item))
        return {{}, e};
    auto topo =
        preparations->runGmshGeometryTopology(ctx, jobCfg.MesherPath, item.SourceName, source);
    if (topo.err)
        return {{}, topo.err};
    if (!topo.value.EntityInfo)
        return {{}, Error::make("mesh preparation produced no topology")};
    json::Value info =
        buildGeometryInfoPayload(item.SourceName, topo.value.FaceVolumes, topo.value.FaceCurves,
                                 topo.value.CurvePoints, *topo.value.EntityInfo);
    // These fields must be set before the document is written to text, since that one text is kept
    // in the task, decoded again for the checks and hashed for the plan.
    info.set("geometry_generation_id", item.Generation);
    if (const std::string sha = item.sourceSHA256(); !sha.empty())
        info.set("source_sha256", sha);
    std::string topology;
    if (Error e = json::write(info, topology))
        return {{}, e};
    task.GeometryTopology = json::Value::raw(topology);
    std::optional<geometryRegionDocument> regions;
    if (!task.GeometrySelections.is_null()) {
        auto decoded = decodeGeometryRegionDocument(json::to_string(task.GeometrySelections));
        if (decoded.err)
            return {{}, decoded.err};
        regions = std::move(decoded.value);
    }
    if (Error e = checkCADGenerations(request, item.Generation))
        return {{}, e};
    // CAD regions need resolving even when the request itself has no CAD targets. This must
    // precede the topology checks, which accept only entity ids listed in the topology and reject
    // a local size without ids.
    if (hasCADReferences(request) || (regions && !regions->CADRegions.empty()))
        if (Error e = resolveMeshTaskCADReferences(ctx, jobCfg, task, source, item, topo.value,
                                                   request, regions ? &*regions : nullptr))
            return {{}, e};
    // These three are decided by the preparation, so incoming values are dropped. With SaveAll
    // absent, the plan is built with false.
    request.BindingPlan.reset();
    request.PhysicalGroups.reset();
    request.SaveAll.reset();
    auto prepared =
        prepareCADBoundMeshRequestWithTopology(jobCfg, topology, item, std::move(request));
    if (prepared.err)
        return {{}, prepared.err};
    // Validated after completion, so the filled-in algorithm, groups and sizing are covered as
    // well and not just what was asked for.
    if (Error e = validateMeshGenerationRequest(prepared.value))
        return {{}, e};
    std::string preparedText;
    if (Error e = json::write(prepared.value.toJSON(), preparedText))
        return {{}, e};
    task.PreparedRequest = json::Value::raw(preparedText);
    task.Stage = "meshing";
    if (Error e = store->UpdateMeshTask(task))
        return {{}, e};
    // Moves the geometry text that the topology run prepared out to the caller, where it goes to
    // the mesher as PreparedGeometry.
    return {{std::move(topo.value.PreparedGeometry), std::move(prepared.value)}, Error()};
}

Error Server::executeMeshJob(const Context& ctx, const std::string& taskID,
                             const std::string& projectID, const meshGenerationRequest& request)
{
    auto geometry = meshTaskGeometry(projectID, taskID);
    if (geometry.err)
        return geometry.err;
    Config jobCfg = mesherConfig();
    // Driver and path are taken over together, so the path of one driver is never combined with
    // the name of another. A task without a driver uses the current configuration.
    if (!trimSpace(geometry.value.task.MesherDriver).empty()) {
        jobCfg.MesherDriver = geometry.value.task.MesherDriver;
        jobCfg.MesherPath = geometry.value.task.MesherPath;
    }
    return executeMeshGeneration(ctx, jobCfg, projectID, geometry.value, request);
}

Error Server::executeMeshGeneration(const Context& ctx, const Config& jobCfg,
                                    const std::string& projectID, meshTaskSource& geometry,
                                    const meshGenerationRequest& request)
{
    MeshTask& task = geometry.task;
    const geometryItem& item = geometry.item;
    const auto t0 = std::chrono::steady_clock::now();
    // Each call returns the milliseconds since the previous call, the first one since t0. The
    // calls must therefore stay at the stage boundaries; an extra call in between would shorten
    // the next figure.
    auto lap = [last = t0]() mutable {
        const auto now = std::chrono::steady_clock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        return std::to_string(ms);
    };
    auto prepared = prepareMeshTask(ctx, jobCfg, task, geometry.source, item, request);
    if (prepared.err)
        return prepared.err;
    // Cancellation is looked at again before the mesher starts, as the preparation may have taken
    // long.
    if (Error e = ctx.err())
        return e;
    const meshGenerationRequest& req = prepared.value.second;
    const std::string preparationMs = lap();
    auto mesh =
        runGmshFileMesherContext(ctx, jobCfg, jobCfg.MesherPath, item.SourceName, geometry.source,
                                 mesherRequestOf(req, std::move(prepared.value.first)));
    if (mesh.err)
        return mesh.err;
    const mesherResult& result = mesh.value;
    const std::string mesherMs = lap();
    // From here on a generation exists in the store, so the rollback guard is set up directly
    // after its id is known.
    const auto saved = store->SaveNextGenerationAsset(projectID, kAssetKindMesh, result.FileName,
                                                      false, result.Content);
    if (saved.err)
        return Error::wrap("save mesh failed", saved.err);
    const std::string generationID = saved.value.GenerationID;
    bool kept = false;
    // The destructor runs on each return below and also when an exception unwinds the function.
    // The guard holds references, so it must be declared after generationID and kept, which are
    // then still alive when it runs.
    struct Rollback {
        Server& s;
        const std::string& project;
        const std::string& generation;
        const bool& kept;
        ~Rollback()
        {
            if (!kept)
                s.rollbackGeneration(project, kAssetKindMesh, generation);
        }
    } rollback{*this, projectID, generationID, kept};

    std::vector<assetFileEntry> files;
    // The size is taken now because the conversion later moves the content out of the mesher
    // result, and result refers to that same object.
    files.push_back({result.FileName, saved.value.BlobID,
                     static_cast<std::int64_t>(result.Content.size()), false});
    const auto store_file = [&](const std::string& name, const std::string& bytes, bool derived,
                                const char* failure) -> Error {
        const auto sha = store->SaveGenerationFile(projectID, kAssetKindMesh, generationID, name,
                                                   bytes, derived);
        if (sha.err)
            return failure ? Error::wrap(failure, sha.err) : sha.err;
        // Storing a name a second time replaces its entry, which keeps the list at one entry per
        // file name with the latest hash and size.
        std::erase_if(files, [&](const assetFileEntry& f) { return f.Name == name; });
        files.push_back({name, sha.value, static_cast<std::int64_t>(bytes.size()), derived});
        return Error();
    };
    if (!trimSpace(result.ScriptName).empty() && !trimSpace(result.Script).empty())
        if (Error e = store_file(result.ScriptName, result.Script, true, "save mesh script failed"))
            return e;
    // The mesher output is stored; the conversion takes its text over and
    // each text it produces is released once stored, the solver mesh before
    // the views are written.
    const auto store_view = [&](const std::string& name, std::string& bytes,
                                const char* failure) -> Error {
        Error e = store_file(name, bytes, false, failure);
        std::string().swap(bytes);
        msh2prbmsh::returnFreedMemory();
        return e;
    };
    std::string prbmshSHA;
    std::size_t prbmshBytes = 0;
    Error prbmshStored;
    auto converted =
        msh2prbmsh::ConvertCADBoundOwned(std::move(mesh.value.Content), [&](std::string& prbmsh) {
            prbmshSHA = Sha256::hex_of(prbmsh);
            prbmshBytes = prbmsh.size();
            prbmshStored = store_view(kGeneratedMesh, prbmsh, "save generated prbmsh failed");
            return prbmshStored;
        });
    // Tested before the conversion's own error, so a failed save is reported as such and not as a
    // failed conversion.
    if (prbmshStored)
        return prbmshStored;
    if (converted.err)
        return Error::chain(errMeshConvertFailed().text() + ": " + converted.err.text(),
                            errMeshConvertFailed());
    msh2prbmsh::ConversionResult& conv = converted.value;
    const std::string conversionMs = lap();
    // Separates the two kinds of task: with a simulation, mesh info, settings and topology are
    // files of the generation and the mesh is published to the simulation; without one, domain ids
    // and settings are saved for the project.
    const bool simulationTask = !task.SimulationID.empty();
    if (simulationTask)
        if (Error e = store_file("mesh_info.json",
                                 simulationMeshInfo(kGeneratedMesh, "generated", generationID, conv,
                                                    static_cast<std::int64_t>(prbmshBytes)),
                                 false, nullptr))
            return e;
    if (!simulationTask)
        if (Error e =
                saveDomainIDsFile(projectID, "mesh_result.vtk", conv.DomainIDs, conv.ResultVTK))
            return Error::wrap("save domain ids failed", e);
    if (Error e = store_view("mesh_result.vtk", conv.ResultVTK, "save mesh result vtk failed"))
        return e;
    // The boundary, edge and point views are stored only when they have content. Their presence in
    // the file list later decides whether a preview name is set.
    if (conv.BoundaryCellCount > 0)
        if (Error e =
                store_view("mesh_boundary.vtk", conv.BoundaryVTK, "save mesh boundary vtk failed"))
            return e;
    if (conv.EdgeCellCount > 0)
        if (Error e = store_view("mesh_edge.vtk", conv.EdgeVTK, "save mesh edge vtk failed"))
            return e;
    if (!conv.PointNodes.empty())
        if (Error e = store_view("mesh_point.vtk", conv.PointVTK, "save mesh point vtk failed"))
            return e;
    if (!req.BindingPlan)
        return Error::make("cad_bound mesh task lost its binding plan");
    // Ties the tags actually found in the converted mesh to the generation id and to the hash of
    // the stored solver mesh, so the binding describes this one file.
    meshbinding::MeshInventory inventory{generationID,   prbmshSHA,     conv.DomainTags,
                                         conv.FacetRefs, conv.EdgeRefs, conv.PointNodes};
    const auto bound = meshbinding::FinalizeGmshBinding(*req.BindingPlan, inventory);
    if (bound.err)
        return Error::make("finalize cad_bound mesh binding: " +
                           formatMeshBindingDiagnostics(bound.result.Diagnostics));
    std::vector<meshNamedRegion> regions;
    if (!task.GeometrySelections.is_null()) {
        const auto catalog = solverinput::SelectionCatalog::fromJSON(task.GeometrySelections);
        if (catalog.err)
            return Error::wrap("decode mesh task geometry selections", catalog.err);
        // Uses the finished binding rather than the plan, so region tags come from what was
        // matched in the mesh. A task without selections gets no named regions.
        regions = inheritMeshNamedRegions(catalog.value, bound.result.Binding);
    }
    const std::string binding = indented(solverinput::meshBindingJSON(bound.result.Binding));
    if (Error e = store_file(kBindingFile, binding, false, "save mesh binding failed"))
        return e;
    // Hash of the same text that was just stored. It goes into both the generation record and the
    // manifest, so any later change to the binding text must happen before this point.
    const std::string bindingSHA = Sha256::hex_of(binding);

    const std::string settings = meshSettingsText(item, result, req);
    if (simulationTask) {
        if (Error e = store_file(kSettingsFile, settings, false, "save mesh settings failed"))
            return e;
        const std::string topology =
            task.GeometryTopology.is_null() ? "" : json::to_string(task.GeometryTopology);
        if (Error e =
                store_file("geometry_info.json", topology, false, "save mesh settings failed"))
            return e;
    } else if (Error e = store->SaveProjectFile(
                   projectID, settings,
                   {kSettingsFile, static_cast<std::int64_t>(settings.size()), "", "", ""})) {
        return Error::wrap("save mesh settings failed", e);
    }

    meshGeneration g;
    g.NamedRegions = std::move(regions);
    g.ID = generationID;
    g.Name = simulationTask ? task.Name : "";
    g.CreatedAt = wholeSecondsNow();
    g.SourceKind = "generated";
    g.GeneratedFrom = kGeneratedMesh;
    g.ParentGeometry = item.Generation;
    if (simulationTask && !task.Geometry.is_null())
        if (auto ref = SimulationGeometryReference::fromJSON(task.Geometry); !ref.err)
            g.Geometry = std::move(ref.value);
    // Looks in the list of stored files, so a preview name is given only for a view that was
    // really written; the others stay empty.
    const auto has = [&](const char* name) {
        return std::any_of(files.begin(), files.end(),
                           [&](const assetFileEntry& f) { return f.Name == name; });
    };
    g.PreviewResultFile = "mesh_result.vtk";
    g.PreviewBoundaryFile = has("mesh_boundary.vtk") ? "mesh_boundary.vtk" : "";
    g.PreviewEdgeFile = has("mesh_edge.vtk") ? "mesh_edge.vtk" : "";
    g.PreviewPointFile = has("mesh_point.vtk") ? "mesh_point.vtk" : "";
    g.MeshBindingFile = kBindingFile;
    g.MeshBindingSHA256 = bindingSHA;
    // Copied after the last store_file call. A file stored later than this would be missing from
    // the published record.
    g.Files = files;
    g.Attrs = json::Value::map();
    g.Attrs.set("dimension", static_cast<long long>(req.Dimension));
    g.Attrs.set("driver", result.Driver);
    meshManifest manifest = newMeshManifestFromSHA(kGeneratedMesh, "generated", "", prbmshSHA);
    manifest.MeshBindingFile = kBindingFile;
    manifest.MeshBindingSHA256 = bindingSHA;
    manifest.PreviewResultFile = g.PreviewResultFile;
    manifest.PreviewBoundaryFile = g.PreviewBoundaryFile;
    manifest.PreviewEdgeFile = g.PreviewEdgeFile;
    manifest.PreviewPointFile = g.PreviewPointFile;
    // Last chance to cancel: returning here still removes the generation. Once publication has
    // succeeded, cancellation is no longer looked at.
    if (Error e = ctx.err())
        return e;
    const Error published = simulationTask
                                ? store->PublishSimulationMesh(projectID, task.SimulationID, g).err
                                : publishMeshGeneration(projectID, generationID, manifest, g);
    if (published)
        return Error::wrap("save mesh manifest failed", published);
    // Set only after publication succeeded. Setting it earlier would leave an unpublished
    // generation in the store when publishing fails.
    kept = true;
    logger.info("mesh generation published", {{"task_id", task.TaskID},
                                              {"generation", generationID},
                                              {"preparation_ms", preparationMs},
                                              {"mesher_ms", mesherMs},
                                              {"conversion_ms", conversionMs},
                                              {"publication_ms", lap()},
                                              {"prbmsh_bytes", std::to_string(prbmshBytes)}});
    return Error();
}

} // namespace kor::app
