// The CAD assembly module's adapters: the store-backed source resolver (no
// topology hash: the module builds no links for its sources), the formwright
// extractor, the inspector linker with its content-keyed inventory cache,
// the inspector's one runner and the error answer of the module.
#include "CadAssemblyAdapters.h"

#include "ConfigEnv.h"
#include "FileStore.h"
#include "FormwrightRunner.h"
#include "GeometryLibrary.h"
#include "JsonDecode.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "LexicalPath.h"
#include "Paths.h"
#include "ProcessRunner.h"
#include "Sha256.h"
#include "Store.h"
#include "StoreFiles.h"
#include "detail/file_mode.h"
#include "detail/temp_folder.h"

namespace kor::app {

namespace {

// Resolve returns this text and writeCadAssemblyError compares against it to choose status 409, so
// both must go on using the one constant.
constexpr const char* kStaleGeneration = "stale_generation";
// Part of the address of each cached inventory, next to the source hash. Changing it makes the
// entries stored so far unreachable, so every inventory is then built again.
constexpr const char* kInventoryNamespace = "cad-topology-inventory-v1";

// Gives the lower-cased extension with its dot, or an empty string when the last path part has
// none: "Part.STEP" gives ".step", while "v1.2/part" gives "" because its dot stands before the
// separator.
std::string lastExtension(const std::string& name)
{
    const auto sep = name.find_last_of("/\\");
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return "";
    return toLowerASCII(name.substr(dot));
}

// The time-out error of a tool run under the mesher's limit.
Error timedOut(const std::string& what, Millis limit, const Error& cause)
{
    return Error::chain(what + " timed out after " + std::to_string(limit.count()) + " ms", cause);
}

} // namespace

// The status hangs on the exact error text, apart from the import failure, which is matched by
// error identity. A reworded or prefixed message no longer matches and falls through to 500.
void writeCadAssemblyError(HttpResponse& res, const Error& err)
{
    const std::string& text = err.text();
    int status = 500;
    if (text == kStaleGeneration || text == "stale CAD assembly view")
        status = 409;
    else if (text == "mapping_ambiguous" || text == "mapping_unresolved" ||
             text == "unsupported_source" || text == "mapping_non_separable" ||
             err.is(cadassembly::errImportFailed()))
        status = 422;
    writeJSON(res, status, errorBody(text));
}

// Only absolute paths are normalised. A relative one is handed on unchanged and isn't resolved
// against any folder here.
std::string cadToolFilePath(const std::string& path)
{
    return isAbsPath(path) ? clean_path(path) : path;
}

// Runs one inspector command and returns an empty Error only for exit code 0. The label does
// double duty: it names the process and opens the time-out and exit-code messages.
Error runCadAssemblyTool(const Context& ctx, const std::string& command,
                         const std::vector<std::string>& args, const std::string& dir,
                         const std::string& label, Millis timeout)
{
    ExecSpec spec;
    spec.Name = label;
    spec.Path = command;
    spec.Args = args;
    spec.Dir = dir;
    spec.Timeout = timeout;
    const auto run = execProcess(ctx, spec);
    if (run.err)
        return run.err;
    if (run.value.Err) {
        // The time-out wording is used only while the caller's context is still live. If the
        // caller's context has ended, the process error is passed on as it is, so a cancelled
        // request isn't reported as a slow tool.
        if (run.value.TimedOut && !ctx.err())
            return timedOut(label, timeout, run.value.Err);
        return run.value.Err;
    }
    if (run.value.ExitCode == 0)
        return Error();
    // The kept output lines are joined with newlines, without a leading one, so lines "a" and "b"
    // after exit code 2 end the message with "exited with code 2: a", a line break and "b".
    std::string tail;
    for (const std::string& line : run.value.Tail)
        tail += (tail.empty() ? "" : "\n") + line;
    return Error::make(label + " exited with code " + std::to_string(run.value.ExitCode) + ": " +
                       tail);
}

// Turns a generation reference into a file on disk, but only after checking that the reference
// still names the geometry now in use. The project's library must be found even when a simulation
// supplies the geometry.
Result<cadassembly::Source>
cadAssemblySourceResolver::Resolve(const Context&, const cadassembly::GenerationRef& ref)
{
    const auto read = readGeometryLibrary(store_, ref.ProjectID);
    if (read.err)
        return {{}, read.err};
    if (!read.found)
        return {{}, Error::make("geometry not available")};
    // Starts as the project's active item and may stay empty, which is no error yet: a
    // simulation's own reference can still fill it below.
    std::optional<geometryItem> candidate;
    std::string originalName;
    if (const geometryItem* active = read.library.activeItem()) {
        candidate = *active;
        originalName = active->OriginalName;
    }
    if (!ref.SimulationID.empty()) {
        const auto state = store_.GetSimulationAuthoring(ref.ProjectID, ref.SimulationID);
        if (state.err)
            return {{}, state.err};
        // A simulation that is gone or has lost its geometry counts as a stale view, so the caller
        // gets 409 and not a missing-geometry error.
        if (!state.found || !state.value.Simulation.Geometry)
            return {{}, Error::make(kStaleGeneration)};
        const SimulationGeometryReference& g = *state.value.Simulation.Geometry;
        // Starting from a blank item keeps fields of the active item from mixing with those of the
        // simulation's reference.
        candidate = geometryItem{};
        candidate->ID = g.GeometryID;
        candidate->Generation = g.Generation;
        candidate->SourceName = g.SourceName;
        candidate->Files = g.Files;
        originalName = g.SourceName;
    }
    // Item and generation must both match. If the reference says generation "g1" and the same item
    // has moved on to "g2", the answer is stale_generation. Having no candidate at all ends here
    // too.
    if (!candidate || candidate->ID != ref.GeometryItemID ||
        candidate->Generation != ref.GenerationID)
        return {{}, Error::make(kStaleGeneration)};
    // The tools read the source by path, and the path is built with generationDir, which is
    // reached through the concrete file store. Any other Store implementation is refused here.
    auto* files = dynamic_cast<fileStore*>(&store_);
    if (!files)
        return {{}, Error::make("CAD assembly requires the desktop file store")};
    const assetFileEntry* entry = nullptr;
    // Derived files are skipped even when they carry the source's name, so the hash taken is that
    // of the uploaded entry. The first match wins.
    for (const assetFileEntry& f : candidate->Files)
        if (f.Name == candidate->SourceName && !f.Derived) {
            entry = &f;
            break;
        }
    // The hash goes on to the import request and serves as the key of the inventory cache, so a
    // source without one is not let through.
    if (!entry || entry->SHA256.empty())
        return {{}, Error::make("geometry source identity is missing")};
    cadassembly::Source s;
    s.Geometry = ref;
    s.Path = files->generationDir(ref.ProjectID, kAssetKindGeometry, ref.GenerationID) + "/" +
             candidate->SourceName;
    s.DisplayName = originalName.empty() ? candidate->SourceName : originalName;
    s.SHA256 = entry->SHA256;
    // The test uses the stored source name, not the display name, and comes after the stale
    // checks: an outdated reference to an unsupported file therefore answers 409, not 422.
    if (!isNativeCadExtension(lastExtension(candidate->SourceName)))
        return {{}, Error::make("unsupported_source")};
    return {std::move(s), Error()};
}

// Runs the import and separates two outcomes: no artifact is a failure, while an artifact that
// comes with an error is still returned, with that error attached.
Result<cadassembly::Extraction>
cadAssemblyExtractor::Extract(const Context& ctx, const cadassembly::ExtractionRequest& r)
{
    formwright::ImportRequest request;
    request.TaskID = r.TaskID;
    request.OnDisplay = r.OnDisplay;
    request.AssemblyArtifactID = r.AssemblyArtifactID;
    request.DisplayArtifactID = r.DisplayArtifactID;
    request.InputPath = cadToolFilePath(r.Source.Path);
    request.DisplayName = r.Source.DisplayName;
    request.ProjectID = r.Source.Geometry.ProjectID;
    request.GeometryItemID = r.Source.Geometry.GeometryItemID;
    request.GenerationID = r.Source.Geometry.GenerationID;
    request.SourceSHA256 = r.Source.SHA256;
    request.Preset = "standard";
    // The meshing tolerances are fixed for every import; the angular one is in radians, and 0.3 is
    // about 17 degrees.
    request.LinearDeflection = 0.05;
    request.AngularDeflectionRad = 0.3;
    // A limit of zero or less means no deadline. The context is still a cancellable child, so both
    // cases end through the same guard.
    auto [runCtx, cancel] =
        timeout_.count() > 0 ? Context::with_timeout(ctx, timeout_) : Context::with_cancel(ctx);
    // Calls cancel on every way out of the function, early returns included, so the child context
    // never outlives the call.
    const struct CancelGuard {
        Context::CancelFn fn;
        ~CancelGuard() { fn(); }
    } guard{cancel};
    // The request is captured by reference, so this callback is valid only while Extract is
    // running.
    const auto onEvent = [&r](const formwright::Event& e) {
        if (r.OnEvent)
            r.OnEvent(e.Stage, e.Status);
    };
    formwright::ImportOutcome imported = client_->Import(runCtx, onEvent, request);
    Error err = imported.err;
    // Only this adapter's own deadline is reworded; when the caller's context has ended as well,
    // the original error stays.
    if (err && err.is(context_deadline_exceeded()) && !ctx.err())
        err = timedOut("geometry worker", timeout_, err);
    if (!imported.result || !imported.result->Artifact)
        return {{}, err};
    std::shared_ptr<formwright::Artifact> artifact = imported.result->Artifact;
    cadassembly::Extraction out;
    out.Directory = artifact->Directory;
    // The closure shares ownership of the artifact, which keeps it alive after this function
    // returns, until the last copy of the closure is gone.
    out.Cleanup = [artifact] { return artifact->Cleanup(); };
    // An error that arrived together with an artifact travels here, so the assembly can still be
    // used.
    out.DisplayError = err;
    return {std::move(out), Error()};
}

// Returns the inventory as JSON text, from the cache if possible and otherwise from a tool run,
// then stamps it with the details of this particular source.
Result<std::string> cadAssemblyLinker::topologyInventory(const Context& ctx,
                                                         const cadassembly::Source& source,
                                                         const std::string& workDir)
{
    // Declared outside the cache branch so that the lock, once taken, is held to the end of the
    // function. A second request for the same source waits, then finds the saved entry and skips
    // the tool run. The mutex isn't per key, so different sources wait for each other too.
    std::unique_lock<std::mutex> lock;
    std::string bytes;
    bool cached = false;
    std::string key = source.SHA256;
    if (cache_) {
        // Hashing happens before the lock is taken, so reading a large file doesn't hold up other
        // requests.
        if (key.empty()) {
            const auto hash = Sha256::hex_of_file(source.Path);
            if (hash.err)
                return {{}, hash.err};
            key = hash.value;
        }
        lock = std::unique_lock(*cache_->mu);
        // The wait for the mutex can last as long as another tool run, so the context is checked
        // again before any work starts.
        if (Error e = ctx.err())
            return {{}, e};
        const auto found = cache_->store->ReadCacheFile(kInventoryNamespace, key, ".json");
        if (found.err)
            return {{}, found.err};
        cached = found.found;
        bytes = found.value;
    }
    if (!cached) {
        const std::string output = workDir + "/inventory.json";
        std::vector<std::string> args = args_;
        for (const std::string& a :
             {std::string("inventory"), std::string("--input"), cadToolFilePath(source.Path),
              std::string("--output"), cadToolFilePath(output)})
            args.push_back(a);
        if (Error e = runCadAssemblyTool(ctx, command_, args, workDir, "CAD topology inventory",
                                         timeout_))
            return {{}, e};
        const auto read = readFileBytes(output);
        if (read.err)
            return {{}, read.err};
        // Output that doesn't parse is turned away before the save, so it can't be served from the
        // cache later.
        if (json::parse(read.value).err)
            return {{}, errInvalidArgument()};
        bytes = read.value;
        if (cache_)
            if (Error e = cache_->store->SaveCacheFile(kInventoryNamespace, key, ".json", bytes))
                return {{}, e};
    }
    auto parsed = json::parse(bytes);
    if (parsed.err)
        return {{}, parsed.err};
    if (!parsed.value.is_object())
        return {{},
                Error::make("decode CAD topology inventory: expected an object, got " +
                            std::string(json::kind_name(parsed.value)))};
    json::Value doc = std::move(parsed.value);
    // Stamped after the save, so the cache keeps the tool's own output. Two sources with equal
    // content share an entry yet may differ in name and generation.
    doc.set("generated_from", source.DisplayName);
    // One known value is enough to write the identity, and then all three keys appear, unknown
    // ones as empty strings.
    if (!source.Geometry.GenerationID.empty() || !source.SHA256.empty() ||
        !source.TopologyHash.empty()) {
        json::Value identity = json::Value::map();
        identity.set("generation_id", source.Geometry.GenerationID);
        identity.set("source_sha256", source.SHA256);
        identity.set("topology_hash", source.TopologyHash);
        doc.set("identity", identity);
    }
    std::string out;
    if (Error e = json::write(doc, out))
        return {{}, e};
    return {std::move(out), Error()};
}

// Makes the links in two tool runs that share one temporary folder: inventory first, then
// reconcile against the assembly. The result leaves as bytes, so no caller depends on a path
// inside the folder.
Result<std::string> cadAssemblyLinker::Build(const Context& ctx, const cadassembly::Source& source,
                                             const std::string& assemblyPath)
{
    // A command of blanks only counts as not configured and is refused before any folder is made.
    if (trimSpace(command_).empty())
        return {{}, Error::make("CAD inspector is not configured")};
    detail::TempFolder folder;
    if (Error e = folder.make("ombrelix-cad-links-*"))
        return {{}, e};
    const auto inventory = topologyInventory(ctx, source, folder.path());
    if (inventory.err)
        return {{}, inventory.err};
    // The name differs from the inventory.json that topologyInventory has the tool write in this
    // same folder, so the stamped copy doesn't overwrite the raw one.
    const std::string inventoryPath = folder.file("topology-inventory.json");
    if (Error e = detail::writeFileMode(inventoryPath, inventory.value, 0600))
        return {{}, e};
    const std::string output = folder.file("cad_topology_links.json");
    std::vector<std::string> args = args_;
    for (const std::string& a :
         {std::string("reconcile"), std::string("--assembly"), cadToolFilePath(assemblyPath),
          std::string("--inventory"), cadToolFilePath(inventoryPath), std::string("--output"),
          cadToolFilePath(output)})
        args.push_back(a);
    if (Error e = runCadAssemblyTool(ctx, command_, args, folder.path(), "CAD topology reconcile",
                                     timeout_))
        return {{}, e};
    return readFileBytes(output);
}

// Wires the adapters together. The store and the mutex are kept by reference or pointer, so both
// must outlive the module. The one configured limit applies to the import and to each inspector
// run separately.
cadassembly::ModuleResult newCadAssemblyModule(const Config& cfg, Store& store,
                                               std::mutex& inventoryMu)
{
    auto client = formwright::New(cfg.FormwrightCommand, cfg.FormwrightArgs, "",
                                  std::make_shared<formwrightProcessRunner>());
    if (client.err)
        return {nullptr, client.err};
    auto linker = std::make_shared<cadAssemblyLinker>(
        cfg.CadInspectorCommand, cfg.CadInspectorArgs, cfg.MesherTimeout,
        cadAssemblyLinker::inventoryCache{&store, &inventoryMu});
    return cadassembly::New(
        {joinPath(cfg.ProjectsRoot, "cache"), cfg.ProjectsRoot},
        std::make_shared<cadAssemblySourceResolver>(store),
        std::make_shared<cadAssemblyExtractor>(std::move(client.client), cfg.MesherTimeout),
        std::move(linker));
}

} // namespace kor::app
