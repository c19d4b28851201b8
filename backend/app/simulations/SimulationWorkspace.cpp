// The simulation workspace: GET /api/projects/{projectID}/workspace, which
// migrates a legacy project into the simulations layout before it answers
// the project, its simulations and its geometry library, and the simulation
// that a legacy project's documents define.
#include "SimulationWorkspace.h"

#include "ConfigEnv.h"
#include "GeometryLibrary.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "LegacyCADAuthoring.h"
#include "MeshBinding.h"
#include "QuotedText.h"
#include "SelectionCatalog.h"
#include "Server.h"
#include "Sha256.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <charconv>

namespace kor::app {

namespace {

// An error text that legacySimulationState returns when params.json has members but no "model"
// object. An absent, empty or "{}" params.json is not this case: it yields a state without a
// definition and no error.
constexpr const char* kNoDefinition = "legacy project has no simulation definition";
// checkLegacyDefinition recognizes a bad dimension by comparing the error text with this constant,
// so legacySimulationState has to return it unwrapped. A prefix added there would turn the
// reported path from params.model.dimension into params.model.
constexpr const char* kInvalidDimension = "legacy project has invalid dimension";
constexpr const char* kMigratedName = "仿真 1";
constexpr const char* kRegionFile = "geometry_regions.json";

// The file's bytes without a byte-order mark; "" when absent.
std::string legacyFile(const std::map<std::string, std::string>& files, const char* name)
{
    // An absent file, an empty one and one that holds just a byte-order mark all come back as "",
    // so callers test for emptiness alone.
    const auto it = files.find(name);
    return it == files.end() ? std::string() : std::string(dropUTF8BOM(it->second));
}

// An integer given as a number without fraction or as decimal text.
std::optional<std::int64_t> legacyDimension(const json::Value* d)
{
    if (d == nullptr)
        return std::nullopt;
    if (d->is_number())
        return d->as_int64();
    if (!d->is_string() || d->text().empty())
        return std::nullopt;
    std::int64_t n = 0;
    const std::string& t = d->text();
    // from_chars skips no blanks and takes no plus sign, and the end check refuses trailing text:
    // "3" gives 3, while " 3", "+3", "3 " and "2.0" give no value. A number too large for 64 bits
    // sets ec and gives none either. The range is not checked here, so "-1" parses.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return n;
}

bool hasFile(const std::vector<assetFileEntry>& files, const char* name)
{
    for (const assetFileEntry& f : files)
        if (f.Name == name)
            return true;
    return false;
}

// The add-entry rule: a list that names the region file keeps its entry,
// whatever its hash; else the entry is appended. True when the list grew.
bool addRegionEntry(std::vector<assetFileEntry>& files, const assetFileEntry& entry)
{
    if (hasFile(files, kRegionFile))
        return false;
    files.push_back(entry);
    return true;
}

// The same rule for file lists kept as raw JSON. A null list first becomes an array, a value of
// another type is left untouched and reports false, and elements that are not objects with a
// string name are passed over without being removed.
bool addRegionEntry(json::Value& files, const assetFileEntry& entry)
{
    if (files.is_null())
        files = json::Value::array();
    if (!files.is_array())
        return false;
    for (const json::Value& f : files.items())
        if (const json::Value* name = f.is_object() ? f.find("name") : nullptr;
            name && name->is_string() && name->text() == kRegionFile)
            return false;
    files.push_back(entry.toJSON());
    return true;
}

bool refersTo(const std::optional<SimulationGeometryReference>& ref, const std::string& generation)
{
    return ref && ref->Generation == generation;
}

// The selections text is a catalog of this generation.
bool selectionsOf(const std::string& selections, const std::string& generation)
{
    // Text that is empty or does not decode counts as not belonging to the generation, so the
    // caller that clears matching selections leaves it in place.
    if (selections.empty())
        return false;
    const auto catalog = solverinput::decodeSelectionCatalog(selections);
    return !catalog.err && catalog.value.GeometryGenerationID == generation;
}

} // namespace

// Builds the state from the legacy files alone and writes nothing. There are three outcomes: an
// error, a state whose Simulation is not filled in because params.json is absent, empty or "{}",
// and a complete, validated simulation. Callers must not take a missing error as proof that a
// simulation was defined.
Result<SimulationAuthoringState>
legacySimulationState(const std::string& simulationID,
                      const std::map<std::string, std::string>& files, const Project& project)
{
    SimulationAuthoringState state;
    const std::string paramsText = legacyFile(files, "params.json");
    if (paramsText.empty())
        return {std::move(state), Error()};
    auto params = json::parse(paramsText);
    if (params.err)
        return {{}, Error::wrap("decode legacy params.json", params.err)};
    if (!params.value.is_object())
        return {{}, Error::make("decode legacy params.json: not a JSON object")};
    state.Params = std::move(params.value);
    if (state.Params.members().empty())
        return {std::move(state), Error()};
    const json::Value* model = state.Params.find("model");
    if (model == nullptr || !model->is_object())
        return {{}, Error::make(kNoDefinition)};
    // A missing or non-string problem_type is not refused at this point. It becomes "" below and
    // goes on to validateSimulation, whereas a missing dimension ends the function at once.
    const json::Value* type = model->find("problem_type");
    const auto dimension = legacyDimension(model->find("dimension"));
    if (!dimension)
        return {{}, Error::make(kInvalidDimension)};

    // A reference into state, so each assignment to sim fills the result. The source kind starts
    // as "imported" and changes to "geometry" further down if the geometry library supports it.
    Simulation& sim = state.Simulation;
    sim.SimulationID = simulationID;
    sim.ProjectID = project.ProjectID;
    sim.Name = kMigratedName;
    sim.SourceKind = "imported";
    sim.ProblemType = type && type->is_string() ? type->text() : "";
    sim.Dimension = *dimension;
    sim.CreatedAt = RecordTime::utc(project.CreatedAt);

    state.ResultControl = legacyFile(files, "result_control.json");
    if (state.ResultControl.empty())
        state.ResultControl = kDefaultSimulationResultControl;
    state.Selections = legacyFile(files, "selections.json");
    state.MeshSettings = legacyFile(files, "generated_mesh.settings.json");
    if (const std::string mesh = legacyFile(files, "mesh_manifest.json"); !mesh.empty()) {
        const auto doc = json::parse(mesh);
        // Broken JSON and JSON of the wrong shape are folded into one Result, so both fail with
        // the same "decode legacy mesh_manifest.json" prefix.
        auto manifest =
            doc.err ? Result<meshManifest>{{}, doc.err} : meshManifest::fromJSON(doc.value);
        if (manifest.err)
            return {{}, Error::wrap("decode legacy mesh_manifest.json", manifest.err)};
        state.Mesh = std::move(manifest.value);
    }
    if (const std::string geometry = legacyFile(files, "geometry_manifest.json");
        !geometry.empty()) {
        const auto library = parseGeometryLibrary(geometry);
        if (library.err)
            return {{}, library.err};
        const geometryItem* item = library.value.activeItem();
        // The simulation is tied to the active geometry if that item has a generation and the
        // project has either no active mesh or a generated one. With an active mesh of another
        // source kind the simulation stays "imported" and gets no geometry reference, even though
        // the library has an active item.
        if (item && !item->Generation.empty() &&
            (state.Mesh.Active.empty() || state.Mesh.SourceKind == "generated")) {
            sim.SourceKind = "geometry";
            sim.Geometry = SimulationGeometryReference{item->ID, item->Generation, item->SourceName,
                                                       item->Files};
        }
    }
    // Validation has to follow the defaults and the geometry decision, because it receives the
    // final result control and simulation. The version step comes after it, so a rejected
    // definition is never versioned.
    if (Error e = validateSimulation(state.Params, state.ResultControl, sim))
        return {{}, e};
    sim = nextSimulationVersion(sim);
    return {std::move(state), Error()};
}

// Converts the authoring of a CAD-bound legacy state and leaves a state with another mode, or
// none, unchanged without error. File access goes through the given reader, so the function does
// not depend on a Store. It expects a state whose Simulation.Dimension is already set, since the
// mesh binding is compared with it.
Error rebindLegacyCADAuthoring(SimulationAuthoringState& state, const GenerationFileReader& read)
{
    const json::Value* mode = state.Params.is_object() ? state.Params.find("mode") : nullptr;
    if (mode == nullptr || !mode->is_string() || mode->text() != solverinput::kModeCADBound)
        return Error();
    const meshManifest& mesh = state.Mesh;
    solverinput::MeshBinding active;
    if (!mesh.MeshBindingFile.empty()) {
        // Both names come from the mesh manifest and are used to locate a file, so they are
        // checked before the reader sees them.
        if (!isSafeStoreID(mesh.Active) || !isSafeFileName(mesh.MeshBindingFile))
            return detail::invalidArgument("read legacy mesh binding");
        const auto bytes = read(mesh.Active, mesh.MeshBindingFile);
        if (bytes.err)
            return bytes.err;
        if (!bytes.found)
            return Error::make("legacy active mesh binding is missing");
        auto binding = solverinput::decodeMeshBindingText(bytes.value);
        if (binding.err)
            return binding.err;
        // A binding that belongs to another mesh generation or model dimension would attach the
        // parameters to the wrong mesh entities, so it stops the migration. When the manifest
        // names no binding file this block is skipped and the migration receives an empty binding.
        if (binding.value.MeshGenerationID != mesh.Active ||
            binding.value.ModelDimension != state.Simulation.Dimension)
            return Error::make("legacy active mesh binding identity mismatch");
        active = std::move(binding.value);
    }
    // The migration works on a copy. If it fails, state still holds the old parameters together
    // with the old result control; both are replaced only after success, so they never get out of
    // step.
    json::Value params = state.Params;
    auto results = solverinput::MigrateLegacyCADAuthoring(params, state.ResultControl, active);
    if (results.err)
        return Error::wrap("migrate legacy CAD authoring", results.err);
    state.Params = std::move(params);
    state.ResultControl = std::move(results.value);
    return Error();
}

// Applies the rules of legacySimulationState to parameters without a real project. The value is
// turned back into text because that function reads files, and with params.json as the sole file
// the mesh and geometry branches are skipped. Parameters equal to "{}" pass, as they do in the
// migration.
LegacyDefinitionCheck checkLegacyDefinition(const json::Value& params)
{
    Project stand;
    stand.ProjectID = "definition-check";
    const auto state = legacySimulationState("definition-check",
                                             {{"params.json", json::to_string(params)}}, stand);
    if (!state.err)
        return {};
    return {state.err,
            state.err.text() == kInvalidDimension ? "params.model.dimension" : "params.model"};
}

namespace {

// Names the region document among the generation's files in the library and
// in the simulations that use the generation (their geometry and mesh
// generations); their legacy selections of the generation go at that moment.
Error registerGeometryRegionAsset(Store& store, const std::string& projectID,
                                  const std::string& generation, const std::string& bytes)
{
    // The hash and size are taken from the same bytes that the caller stored or read, so the entry
    // describes the document exactly.
    const assetFileEntry entry{kRegionFile, Sha256::hex_of(bytes),
                               static_cast<std::int64_t>(bytes.size()), false};
    auto read = readGeometryLibrary(store, projectID);
    if (read.err)
        return read.err;
    if (read.found) {
        bool grew = false;
        for (geometryItem& item : read.library.Items) {
            // The call stands before "|| grew" on purpose. With the operands swapped,
            // short-circuiting would skip the remaining items and resources once the first entry
            // had been added.
            if (item.Generation == generation)
                grew = addRegionEntry(item.Files, entry) || grew;
            if (!item.CADResources.is_array())
                continue;
            for (json::Value& resource : item.CADResources.items()) {
                const json::Value* g = resource.is_object() ? resource.find("generation") : nullptr;
                if (!g || !g->is_string() || g->text() != generation)
                    continue;
                // A resource without a file list gets an empty one, so the second find cannot
                // return null. The list is looked up again after set rather than through an
                // earlier pointer.
                if (!resource.find("files"))
                    resource.set("files", json::Value::array());
                grew = addRegionEntry(*resource.find("files"), entry) || grew;
            }
        }
        // An unchanged library is not saved, so repeating the registration causes no needless
        // write. A missing library is no error: the simulations below are still brought up to
        // date.
        if (grew)
            if (Error e = saveGeometryLibrary(store, projectID, read.library))
                return e;
    }
    const auto sims = store.ListSimulations(projectID);
    if (sims.err)
        return sims.err;
    for (const Simulation& listed : sims.value) {
        const auto state = store.GetSimulationAuthoring(projectID, listed.SimulationID);
        if (state.err)
            return state.err;
        if (!state.found)
            continue;
        // The generation test must come first, since it also establishes that ref holds a value
        // before ref->Files is read.
        const auto lacks = [&](const std::optional<SimulationGeometryReference>& ref) {
            return refersTo(ref, generation) && !hasFile(ref->Files, kRegionFile);
        };
        bool needed = lacks(state.value.Simulation.Geometry);
        for (const meshGeneration& g : state.value.Mesh.Generations)
            needed = needed || lacks(g.Geometry);
        if (!needed)
            continue;
        // The change is made on the state handed to the callback, not on the copy read above, and
        // each condition is tested again there. Selections are cleared in the same update that
        // adds the entry, so a simulation that already lists the file is skipped and keeps its
        // selections.
        const auto updated = store.updateSimulation(
            projectID, listed.SimulationID, std::nullopt, [&](SimulationAuthoringState& s) {
                if (selectionsOf(s.Selections, generation))
                    s.Selections.clear();
                if (refersTo(s.Simulation.Geometry, generation))
                    addRegionEntry(s.Simulation.Geometry->Files, entry);
                for (meshGeneration& g : s.Mesh.Generations)
                    if (refersTo(g.Geometry, generation))
                        addRegionEntry(g.Geometry->Files, entry);
                return Error();
            });
        if (updated.err)
            return updated.err;
    }
    return Error();
}

} // namespace

// Moves named selections from the simulations into one region file per geometry generation. The
// first loop handles generations that already have the file and collects the selections of the
// others; the second writes the collected catalogs. A later call finds the file and does not merge
// again.
Error Server::adoptLegacyGeometryRegions(const std::string& projectID)
{
    const auto sims = store->ListSimulations(projectID);
    if (sims.err)
        return sims.err;
    std::map<std::string, solverinput::SelectionCatalog> pending;
    for (const Simulation& sim : sims.value) {
        if (!sim.Geometry)
            continue;
        const std::string& generation = sim.Geometry->Generation;
        const auto regions =
            store->ReadGenerationFile(projectID, kAssetKindGeometry, generation, kRegionFile);
        if (regions.err)
            return regions.err;
        if (regions.found) {
            const auto catalog = solverinput::decodeSelectionCatalog(regions.value);
            if (catalog.err)
                return catalog.err;
            if (catalog.value.GeometryGenerationID != generation)
                return geometryRegionVersionMismatch(generation,
                                                     catalog.value.GeometryGenerationID);
            // This completes a run that stored the file but stopped before each simulation listed
            // it. The list of simulations was read before the loop, so a second simulation of the
            // same generation may trigger the registration again, which then finds nothing to add.
            if (!hasFile(sim.Geometry->Files, kRegionFile))
                if (Error e =
                        registerGeometryRegionAsset(*store, projectID, generation, regions.value))
                    return e;
            continue;
        }
        const auto state = store->GetSimulationAuthoring(projectID, sim.SimulationID);
        if (state.err)
            return state.err;
        if (!state.found || state.value.Selections.empty())
            continue;
        const auto catalog = solverinput::decodeSelectionCatalog(state.value.Selections);
        if (catalog.err)
            return catalog.err;
        if (catalog.value.GeometryGenerationID != generation || catalog.value.Items.empty())
            continue;
        // Simulations that share a generation contribute to one catalog. The first one supplies
        // the schema version, generation and dimension; later ones add only their items.
        auto [at, fresh] = pending.try_emplace(generation);
        if (fresh) {
            at->second.SchemaVersion = catalog.value.SchemaVersion;
            at->second.GeometryGenerationID = catalog.value.GeometryGenerationID;
            at->second.ModelDimension = catalog.value.ModelDimension;
        }
        for (solverinput::NamedSelection item : catalog.value.Items) {
            // The prefix keeps equal selection IDs from different simulations apart: "a" from
            // simulations s1 and s2 becomes "s1:a" and "s2:a". The loop variable is a copy,
            // because the decoded catalog is const.
            item.ID = sim.SimulationID + ":" + item.ID;
            at->second.Items.push_back(std::move(item));
        }
    }
    for (const auto& [generation, catalog] : pending) {
        const std::string bytes = solverinput::encodeSelectionCatalog(catalog);
        // The file is saved before anything refers to it. If the registration then fails, the next
        // call reads the stored file and resumes from there; in the reverse order, lists could
        // name a file that does not exist.
        const auto saved = store->SaveGenerationFile(projectID, kAssetKindGeometry, generation,
                                                     kRegionFile, bytes, false);
        if (saved.err)
            return saved.err;
        if (Error e = registerGeometryRegionAsset(*store, projectID, generation, bytes))
            return e;
    }
    return Error();
}

// Although it answers a GET, this handler can write to the store. The lock is held from the
// migration to the reply, so no other holder of cadEditMu can run between those steps. Migration
// comes first because the region step works on the simulations in the store.
void Server::getSimulationWorkspace(HttpRequest& req, HttpResponse& res)
{
    std::lock_guard cadEdit(cadEditMu);
    const std::string projectID = req.param("projectID");
    if (Error e = store->MigrateSimulationWorkspace(projectID)) {
        if (e.is(errNotExist()))
            return writeError(res, 404, "project not found");
        logger.warn("open simulation workspace", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 409, "open simulation workspace: " + e.text());
    }
    // A region file that belongs to another generation is a conflict in the project's data and
    // answers 409; other failures of this step answer 500.
    if (Error e = adoptLegacyGeometryRegions(projectID))
        return writeError(res, e.is(errGeometryRegionVersionMismatch()) ? 409 : 500, e.text());
    // Project, simulations and library are read only now, so the reply shows what the two steps
    // above have stored.
    const auto project = store->GetProject(projectID);
    if (project.err)
        return writeError(res, 500, project.err.text());
    if (!project.found)
        return writeError(res, 404, "project not found");
    const auto sims = store->ListSimulations(projectID);
    if (sims.err)
        return writeError(res, 500, sims.err.text());
    auto library = readGeometryLibrary(projectID);
    if (library.err)
        return writeError(res, 500, library.err.text());
    // Starting from an explicit array makes a project without simulations answer with an empty
    // list.
    json::Value simulations = json::Value::array();
    for (const Simulation& sim : sims.value)
        simulations.push_back(sim.toJSON());
    json::Value body = json::Value::record();
    body.set("project", project.value.toJSON());
    body.set("simulations", std::move(simulations));
    body.set("geometry", std::move(library.value));
    writeJSON(res, 200, body);
}

} // namespace kor::app
