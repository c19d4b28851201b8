// CAD references of a mesh task's local sizes and distance refinements:
// the prepared geometry's topology inventory through the CAD inspector (the
// BREP with the topology run's entity report beside it, so the inventory
// carries gmsh's own tags), the geometry's CAD assembly (extracted once by
// formwright and kept as a derived file of the generation), their
// reconciliation into topology links, and each reference turned into the
// tags of its exact links; the edited CAD regions of the geometry's region
// document reconciled the same way from the edited model's region assembly.
#include "CadMeshReferences.h"
#include "CadAssemblyAdapters.h"
#include "FormwrightRunner.h"
#include "GeometryLibrary.h"
#include "GmshMesher.h"
#include "GmshScript.h"
#include "JsonFields.h"
#include "JsonText.h"
#include "MeshGenerationRequest.h"
#include "MeshTask.h"
#include "NativeGeometry.h"
#include "QuotedText.h"
#include "Server.h"
#include "StoreFiles.h"
#include "detail/file_mode.h"
#include "detail/temp_folder.h"

#include <algorithm>
#include <set>

namespace kor::app {

namespace {

// Replaces the CAD references in a mesh request with the tags gmsh uses for the same entities.
// resolveMeshTaskCADReferences drives it: it takes an inventory of the prepared geometry, gets the
// CAD assembly from the store or by extraction, and reconciles the two into links. Each reference
// is then looked up among the exact links, and one without a match fails the task, so meshing does
// not start with a lost target. Edited regions go through the same reconciliation with the same
// inventory and end up in task.GeometrySelections.
constexpr const char* kAssemblyFile = "cad_geometry_assembly.json";

// One reference names a body by definition and occurrence path, and an entity in it by dimension
// and id: 0 is a point, 1 a curve, 2 a face and 3 the body itself.
struct cadRef {
    std::vector<std::string> path;
    // Tells an absent path from an empty one: for [] this is true and path has no entries.
    // linkNames compares the flag before the entries.
    bool hasPath = false;
    std::string definition;
    std::int64_t dim = 0;
    std::int64_t id = 0;
};

Result<std::vector<cadRef>> decodeRefs(const json::Value& refs)
{
    std::vector<cadRef> out;
    for (std::size_t i = 0; i < refs.items().size(); ++i) {
        const json::Value& v = refs.items()[i];
        cadRef r;
        json::Fields f(v, "cad_entities[" + std::to_string(i) + "]");
        // A null path counts as absent, the same reading linkNames uses for the links.
        if (const json::Value* p = v.is_object() ? v.find("occurrence_path") : nullptr;
            p && !p->is_null()) {
            r.hasPath = true;
            f.each("occurrence_path", [&](const json::Value& item, const std::string& at) {
                if (!item.is_string())
                    return Error::make(at + ": expected a string");
                r.path.push_back(item.text());
                return Error();
            });
        }
        f.text("definition_id", r.definition);
        f.integer("entity_dim", r.dim);
        f.integer("entity_id", r.id);
        // The first bad reference ends the decoding without a partial list. The error carries its
        // position, such as "cad_entities[1]".
        if (f.error())
            return {{}, f.error()};
        out.push_back(std::move(r));
    }
    return {std::move(out), Error()};
}

// The tags of one link's entity list whose id is the reference's and whose
// status is "exact" (the last such entity counts).
std::vector<std::int64_t> entityTags(const json::Value& link, const char* list, const char* key,
                                     std::int64_t id)
{
    std::vector<std::int64_t> tags;
    const json::Value* entities = link.find(list);
    if (!entities || !entities->is_array())
        return tags;
    for (const json::Value& e : entities->items()) {
        const json::Value* eid = e.is_object() ? e.find(key) : nullptr;
        const json::Value* status = e.is_object() ? e.find("status") : nullptr;
        // An id that is not an integer yields no value from as_int64 and so compares unequal,
        // which skips the entity.
        if (!eid || eid->as_int64() != id || !status || !status->is_string() ||
            status->text() != "exact")
            continue;
        tags.clear();
        // Tags that are not integers are left out without an error. If none remain, the caller
        // treats the link as no match.
        if (const json::Value* t = e.find("source_tags"); t && t->is_array())
            for (const json::Value& x : t->items())
                if (const auto n = x.as_int64())
                    tags.push_back(*n);
    }
    return tags;
}

// True when the link's body instance is the one the reference means: same definition and the same
// path, entry by entry. The paths ["a","b"] and ["a"] do not match, since their lengths differ.
bool linkNames(const json::Value& link, const cadRef& r)
{
    const json::Value* instance = link.find("body_instance");
    if (!instance || !instance->is_object())
        return false;
    const json::Value* def = instance->find("definition_id");
    if (!def || !def->is_string() || def->text() != r.definition)
        return false;
    const json::Value* path = instance->find("occurrence_path");
    const bool hasPath = path && !path->is_null();
    // A reference without a path does not match a link that has one, nor the other way round, so
    // an occurrence is not guessed from the definition alone.
    if (hasPath != r.hasPath)
        return false;
    if (!hasPath)
        return true;
    if (!path->is_array() || path->items().size() != r.path.size())
        return false;
    for (std::size_t i = 0; i < r.path.size(); ++i)
        if (!path->items()[i].is_string() || path->items()[i].text() != r.path[i])
            return false;
    return true;
}

} // namespace

bool hasCADEntities(const json::Value& entities)
{
    return entities.is_array() && !entities.items().empty();
}

// Returns the tags sorted and without duplicates. It is all or nothing: the first reference that
// cannot be resolved makes the whole call fail, and its message names definition, dimension and
// id.
Result<std::vector<std::int64_t>> resolveCADMeshRefs(std::string_view links, std::int64_t dimension,
                                                     const json::Value& references)
{
    // Also keeps the index into kLists valid: 0 to 2 select a row there, and 3 has its own branch.
    if (dimension < 0 || dimension > 3)
        return {{}, Error::make("CAD reference dimension must be between 0 and 3")};
    const auto doc = json::parse(links);
    if (doc.err)
        return {{}, doc.err};
    // References that are not an array count as an empty list, which gives an empty result and no
    // error.
    const auto refs = decodeRefs(references.is_array() ? references : json::Value::array());
    if (refs.err)
        return {{}, refs.err};
    const json::Value* list = doc.value.is_object() ? doc.value.find("links") : nullptr;
    static const char* const kLists[3][2] = {
        {"points", "point_id"}, {"curves", "curve_id"}, {"faces", "face_id"}};
    std::set<std::int64_t> result;
    for (const cadRef& r : refs.value) {
        // The references of one entry must share its dimension, because the resulting tags are
        // returned as plain numbers and gmsh numbers each dimension separately.
        if (r.dim != dimension)
            return {{}, Error::make("CAD reference dimension mismatch")};
        bool matched = false;
        // The search goes on after a match, since one CAD entity can be reached through several
        // links. Links that give {4} and {9, 4} for the same reference together yield {4, 9}.
        // Without a "links" array nothing matches, so any reference fails below.
        for (const json::Value& link :
             list && list->is_array() ? list->items() : std::vector<json::Value>{}) {
            const json::Value* status = link.is_object() ? link.find("status") : nullptr;
            if (!status || !status->is_string() || status->text() != "exact" || !linkNames(link, r))
                continue;
            std::vector<std::int64_t> tags;
            if (dimension == 3) {
                // The first find needs no null check, because linkNames has already required
                // "body_instance" to be an object.
                const json::Value* body = link.find("body_instance")->find("body_id");
                if (body && body->as_int64() == r.id)
                    if (const json::Value* t = link.find("target_source_tags"); t && t->is_array())
                        for (const json::Value& x : t->items())
                            if (const auto n = x.as_int64())
                                tags.push_back(*n);
            } else {
                tags = entityTags(link, kLists[dimension][0], kLists[dimension][1], r.id);
            }
            // An exact link that yields no tags does not count as a match, so the reference still
            // fails unless another link supplies some.
            if (!tags.empty()) {
                result.insert(tags.begin(), tags.end());
                matched = true;
            }
        }
        if (!matched)
            return {{},
                    Error::make("CAD target " + r.definition + " " + std::to_string(dimension) +
                                ":" + std::to_string(r.id) +
                                " cannot be mapped exactly; reselect it")};
    }
    return {std::vector<std::int64_t>(result.begin(), result.end()), Error()};
}

Result<std::string> Server::reconcileCADInventory(const Context& ctx, const Config& jobCfg,
                                                  std::string_view assembly,
                                                  std::string_view inventory)
{
    // Each call works in its own folder, so the two reconciliations of one task do not overwrite
    // each other's files.
    detail::TempFolder folder;
    if (Error e = folder.make("ombrelix-cad-reconcile-*"))
        return {{}, e};
    for (const auto& [name, bytes] :
         {std::pair{"assembly.json", assembly}, std::pair{"inventory.json", inventory}})
        if (Error e = detail::writeFileMode(folder.file(name), bytes, 0600))
            return {{}, e};
    // A copy, so the configured arguments stay as they are for the next call. They come first,
    // followed by the subcommand and its files.
    std::vector<std::string> args = jobCfg.CadInspectorArgs;
    for (const std::string& a :
         {std::string("reconcile"), std::string("--assembly"), folder.file("assembly.json"),
          std::string("--inventory"), folder.file("inventory.json"), std::string("--output"),
          folder.file("links.json")})
        args.push_back(a);
    if (Error e = runCadAssemblyTool(ctx, jobCfg.CadInspectorCommand, args, folder.path(),
                                     "CAD reference reconciliation", jobCfg.MesherTimeout))
        return {{}, e};
    // The links are returned as text, so the caller does not depend on the temporary folder.
    return readFileBytes(folder.file("links.json"));
}

Result<std::string> Server::extractMeshTaskCAD(const Context& ctx, const Config& jobCfg,
                                               const MeshTask& task, const std::string& source,
                                               const std::string& folder, const geometryItem& item)
{
    // The source is written into the caller's folder, which the caller also cleans up.
    const std::string path = folder + "/" + item.SourceName;
    if (Error e = detail::writeFileMode(path, source, 0600))
        return {{}, e};
    auto client = formwright::New(jobCfg.FormwrightCommand, jobCfg.FormwrightArgs, "",
                                  std::make_shared<formwrightProcessRunner>());
    if (client.err)
        return {{}, client.err};
    cadAssemblyExtractor extractor(std::move(client.client), jobCfg.MesherTimeout);
    cadassembly::ExtractionRequest request;
    request.TaskID = task.TaskID;
    request.Source.Geometry = {"", task.ProjectID, item.ID, item.Generation};
    request.Source.Path = path;
    request.Source.DisplayName = item.SourceName;
    request.Source.SHA256 = item.sourceSHA256();
    // Both artifact ids derive from the task id: task "t5" gives "t5-assembly" and "t5-display".
    request.AssemblyArtifactID = task.TaskID + "-assembly";
    request.DisplayArtifactID = task.TaskID + "-display";
    const auto extracted = extractor.Extract(ctx, request);
    if (extracted.err)
        return {{}, extracted.err};
    // A read error is only checked after Cleanup, so that the extraction's directory is released
    // in that case too.
    auto bytes = readFileBytes(extracted.value.Directory + "/cad_assembly.json");
    if (extracted.value.Cleanup)
        (void)extracted.value.Cleanup();
    if (bytes.err)
        return {{}, bytes.err};
    // Stored under the generation, so a later task on the same geometry finds the file and skips
    // the extraction. If saving fails, the call fails, although the bytes are at hand.
    const auto saved = store->SaveGenerationFile(task.ProjectID, kAssetKindGeometry,
                                                 item.Generation, kAssemblyFile, bytes.value, true);
    if (saved.err)
        return {{}, saved.err};
    return bytes;
}

Error Server::resolveMeshTaskCADReferences(const Context& ctx, const Config& jobCfg, MeshTask& task,
                                           const std::string& source, const geometryItem& item,
                                           const mesherResult& topology,
                                           meshGenerationRequest& request,
                                           const geometryRegionDocument* regions)
{
    // Stored before the slow steps begin, so that the task shows this stage while they run.
    task.Stage = "resolving_cad_references";
    if (Error e = store->UpdateMeshTask(task))
        return e;
    detail::TempFolder folder;
    if (Error e = folder.make("ombrelix-mesh-references-*"))
        return e;
    const std::string prepared = folder.file(kPreparedGeometryName);
    if (Error e = detail::writeFileMode(prepared, topology.PreparedGeometry, 0600))
        return e;
    // gmsh's entity report travels beside the BREP (the Linux form of XAO's tags).
    if (Error e = detail::writeFileMode(prepared + ".tags.json",
                                        json::to_string(task.GeometryTopology), 0600))
        return e;
    cadAssemblyLinker linker(jobCfg.CadInspectorCommand, jobCfg.CadInspectorArgs,
                             jobCfg.MesherTimeout, std::nullopt);
    cadassembly::Source preparedSource;
    preparedSource.Path = prepared;
    preparedSource.DisplayName = item.SourceName;
    // Taken once, up front, because both the references and the edited regions below are
    // reconciled against it.
    const auto inventory = linker.topologyInventory(ctx, preparedSource, folder.path());
    if (inventory.err)
        return inventory.err;

    const auto carries = [](const auto& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const auto& x) { return hasCADEntities(x.CADEntities); });
    };
    // Decides whether the assembly is needed at all. A request without CAD references skips
    // reading, extracting and reconciling it.
    const bool references = (request.LocalSizes && carries(*request.LocalSizes)) ||
                            (request.DistanceRefinements && carries(*request.DistanceRefinements));
    if (references) {
        auto assembly = store->ReadGenerationFile(task.ProjectID, kAssetKindGeometry,
                                                  item.Generation, kAssemblyFile);
        if (assembly.err)
            return assembly.err;
        // A missing file is no error: the assembly has not been kept for this generation yet, so
        // it is extracted now. A failed read, by contrast, ends the task above.
        if (!assembly.found) {
            auto extracted = extractMeshTaskCAD(ctx, jobCfg, task, source, folder.path(), item);
            if (extracted.err)
                return extracted.err;
            assembly.value = std::move(extracted.value);
        }
        const auto links = reconcileCADInventory(ctx, jobCfg, assembly.value, inventory.value);
        if (links.err)
            return links.err;
        const auto resolveAll = [&](auto& list, const char* what) -> Error {
            for (std::size_t i = 0; i < list.size(); ++i) {
                // Entries without CAD references keep the EntityIDs they came with, so both kinds
                // may stand in one list.
                if (!hasCADEntities(list[i].CADEntities))
                    continue;
                auto ids = resolveCADMeshRefs(links.value, list[i].EntityDim, list[i].CADEntities);
                if (ids.err) {
                    // Appended: gcc 12 takes the move out of a concatenated
                    // temporary (a + b) for a short-string overflow.
                    return Error::wrap(
                        std::string(what).append("[").append(std::to_string(i)).append("]"),
                        ids.err);
                }
                // Entries are rewritten one by one. If index 2 fails, 0 and 1 already hold their
                // new ids, so the request must not be used after an error.
                list[i].EntityIDs = std::move(ids.value);
            }
            return Error();
        };
        if (request.LocalSizes)
            if (Error e = resolveAll(*request.LocalSizes, "local_sizes"))
                return e;
        if (request.DistanceRefinements)
            if (Error e = resolveAll(*request.DistanceRefinements, "distance_refinements"))
                return e;
    }

    // Independent of the block above: regions are resolved even if no local size or refinement
    // carries a CAD reference.
    if (regions && !regions->CADRegions.empty()) {
        // The edited model's region assembly against the prepared geometry:
        // each region becomes the solver tags of its exact links.
        const auto reconciled =
            reconcileCADInventory(ctx, jobCfg, regions->CADAssembly, inventory.value);
        if (reconciled.err)
            return reconciled.err;
        const auto links = decodeEditedRegionLinks(reconciled.value);
        if (links.err)
            return links.err;
        const solverinput::SelectionCatalog catalog = resolveEditedRegions(
            regions->CADRegions, links.value.ModelDimension, links.value.Links, item.Generation);
        // A single region with unresolved members stops the task, and the message names the first
        // one. The selections are set only after this loop, so a partial catalog does not reach
        // the task.
        for (const solverinput::NamedSelection& s : catalog.Items)
            if (s.UnresolvedMembers > 0)
                return Error::make(
                    "CAD region " + kor::quoted(s.Name) +
                    " could not be mapped exactly; reselect its members before meshing");
        // Changes the task in memory only; the store update in this method ran at its start.
        task.GeometrySelections = catalog.toJSON();
    }
    return Error();
}

} // namespace kor::app
