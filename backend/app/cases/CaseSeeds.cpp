// The project seed of a case candidate. A project-level preset job takes
// the project folder's files, its active geometry and its active mesh with
// their asset files; a simulation's preset job takes the documents of the
// solved revision and the asset files of its mesh (and geometry), read
// under the store's lock. Every name from a manifest that becomes a path
// element must be a safe file name, checked before anything is copied.
#include "ArtifactStore.h"
#include "AssetCatalog.h"
#include "CaseCandidate.h"
#include "CasePackage.h"
#include "FileStore.h"
#include "JsonText.h"
#include "PresetResult.h"
#include "SelectionCatalog.h"
#include "Server.h"
#include "Simulation.h"
#include "StoreFiles.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kor::app {

namespace {

// Fills a seed folder with the part of a project's data that one case needs, through two entry
// points. exportCaseProjectSeed copies the live project files and then runs the two active-asset
// exporters; Server::exportSimulationCaseSeed works from a revision's manifest inside the store
// lock. Both cut each asset manifest down to a single entry, write it, and then copy the files
// that entry lists, keeping their relative paths. The first error ends the export, and nothing
// here removes what was already written, so a failed seed folder is incomplete.
constexpr const char* kGeometryManifest = "geometry_manifest.json";
constexpr const char* kMeshManifest = "mesh_manifest.json";
constexpr const char* kActiveGeometryMissing = "active geometry is missing";
constexpr const char* kActiveMeshMissing = "active mesh is missing";
constexpr const char* kCalculationMeshMissing = "calculation mesh is missing";
constexpr const char* kUnsafeGeometry = "unsafe geometry asset";
constexpr const char* kUnsafeMesh = "unsafe mesh asset";

// The common error is both the start of the text and the chained cause, so the specific reason is
// added without losing the general one.
Error seedRefusal(const std::string& reason)
{
    return Error::chain(errInvalidCaseCandidate().text() + ": " + reason,
                        errInvalidCaseCandidate());
}

// Copies the file when it exists; a missing one is skipped.
Error copyIfPresent(const std::string& source, const std::string& destination)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) {
        // Only ENOENT counts as absent. Another stat failure, such as a directory that may not be
        // searched, is returned, so an unreadable file does not pass for an optional one that was
        // never written.
        if (errno == ENOENT)
            return Error();
        return Error::make("stat " + source + ": " + std::strerror(errno));
    }
    return copyRegularFile(source, destination);
}

// The file names of a manifest entry's "files", each a safe file name.
Result<std::vector<std::string>> entryFileNames(const json::Value& entry, const char* unsafe)
{
    std::vector<std::string> names;
    const json::Value* files = entry.find("files");
    // An absent or null list gives no names and no error; copyAssets then has nothing to do and
    // the seed holds just the manifest entry.
    if (files == nullptr || files->is_null())
        return {names, Error()};
    if (!files->is_array())
        return {{}, Error::make("files is not a list")};
    for (const json::Value& f : files->items()) {
        const json::Value* name = f.is_object() ? f.find("name") : nullptr;
        // One bad entry refuses the whole list instead of being dropped, because a seed that
        // silently lacked an asset would not match its manifest. The caller's text says whether a
        // geometry or a mesh was at fault.
        if (name == nullptr || !name->is_string() || !isSafeFileName(name->text()))
            return {{}, seedRefusal(unsafe)};
        names.push_back(name->text());
    }
    return {std::move(names), Error()};
}

// Copies assets/<kind>/<generation>/<name> of each name from one folder to the other.
Error copyAssets(const std::string& from, const std::string& to, const char* kind,
                 const std::string& generation, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        // The same relative path serves both sides, so the seed mirrors the project's layout:
        // generation g1 and name a.bin end in g1/a.bin under either root.
        const std::string rel = std::string("assets/") + kind + "/" + generation + "/" + name;
        if (Error e = copyRegularFile(from + "/" + rel, to + "/" + rel))
            return e;
    }
    return Error();
}

// A non-object, a missing key and a non-string member all read as empty text, so callers cannot
// tell these cases apart.
std::string textOf(const json::Value& v, const char* key)
{
    const json::Value* m = v.is_object() ? v.find(key) : nullptr;
    return m != nullptr && m->is_string() ? m->text() : std::string();
}

} // namespace

Error exportActiveGeometry(const std::string& projectDir, const std::string& seedDir)
{
    auto doc = readJSONFile(projectDir + "/" + kGeometryManifest);
    if (doc.err)
        return doc.err;
    json::Value library = std::move(doc.value);
    if (!library.is_object())
        return Error::make("geometry manifest is not an object");
    json::Value* items = library.find("items");
    if (items == nullptr || !items->is_array() || items->items().empty())
        return seedRefusal(kActiveGeometryMissing);
    const std::string active = textOf(library, "active_id");
    // The first item is the fallback when active_id matches nothing: with items a and c and
    // active_id b, a is exported. The emptiness check above is what makes front() valid.
    const json::Value* chosen = &items->items().front();
    for (const json::Value& item : items->items())
        if (textOf(item, "id") == active) {
            chosen = &item;
            break;
        }
    // This has to be a copy, since chosen points into the array that is replaced further down.
    json::Value item = *chosen;
    const std::string generation = textOf(item, "generation");
    // The generation becomes a folder name in both trees, so it passes the same check as the file
    // names.
    if (!isSafeFileName(generation))
        return seedRefusal(kActiveGeometryMissing);
    const auto names = entryFileNames(item, kUnsafeGeometry);
    if (names.err)
        return names.err;
    // Replacing the array through items changes library in place, which keeps the manifest's other
    // top-level members as they were read.
    json::Value only = json::Value::array();
    only.push_back(std::move(item));
    *items = std::move(only);
    if (Error e = writeIndentedJSON(seedDir + "/" + kGeometryManifest, library))
        return e;
    return copyAssets(projectDir, seedDir, kAssetKindGeometry, generation, names.value);
}

// Works like exportActiveGeometry but has no fallback: an empty active, or one that matches no
// generation, is refused instead of taking the first entry.
Error exportActiveMesh(const std::string& projectDir, const std::string& seedDir)
{
    auto doc = readJSONFile(projectDir + "/" + kMeshManifest);
    if (doc.err)
        return doc.err;
    json::Value manifest = std::move(doc.value);
    if (!manifest.is_object())
        return Error::make("mesh manifest is not an object");
    json::Value* generations = manifest.find("generations");
    const std::string active = textOf(manifest, "active");
    const json::Value* chosen = nullptr;
    if (generations != nullptr && generations->is_array())
        for (const json::Value& g : generations->items())
            if (!active.empty() && textOf(g, "id") == active) {
                chosen = &g;
                break;
            }
    // A chosen entry has an id equal to active, so checking active also covers the folder name
    // given to copyAssets. A non-null chosen also proves that generations is non-null, which the
    // assignment through it below relies on.
    if (chosen == nullptr || !isSafeFileName(active))
        return seedRefusal(kActiveMeshMissing);
    // Copied out before the array that chosen points into is overwritten.
    json::Value generation = *chosen;
    const auto names = entryFileNames(generation, kUnsafeMesh);
    if (names.err)
        return names.err;
    json::Value only = json::Value::array();
    only.push_back(std::move(generation));
    *generations = std::move(only);
    if (Error e = writeIndentedJSON(seedDir + "/" + kMeshManifest, manifest))
        return e;
    return copyAssets(projectDir, seedDir, kAssetKindMesh, active, names.value);
}

Error exportCaseProjectSeed(const std::string& projectDir, const std::string& seedDir)
{
    for (const std::string& name : caseSeedFileNames()) {
        // The exporters below write these two manifests with one entry each; copying them here
        // would bring in the full lists first.
        if (name == kGeometryManifest || name == kMeshManifest)
            continue;
        if (Error e = copyIfPresent(projectDir + "/" + name, seedDir + "/" + name))
            return e;
    }
    if (Error e = exportActiveGeometry(projectDir, seedDir))
        return e;
    if (Error e = exportActiveMesh(projectDir, seedDir))
        return e;
    // Both files are optional, so a project without them still gives a complete seed.
    for (const char* name : {"geometry-info.json", "cad-structure.json"}) {
        const std::string rel = std::string("geometry-info/") + name;
        if (Error e = copyIfPresent(projectDir + "/" + rel, seedDir + "/" + rel))
            return e;
    }
    return Error();
}

Error Server::exportSimulationCaseSeed(const Context& ctx, fileStore& files,
                                       const std::string& seedDir,
                                       const projectrevision::Revision& revision,
                                       const projectrevision::Manifest& manifest)
{
    // The version check and all the copying share one hold of the lock. Splitting them could let
    // the authoring state change after it was compared.
    return files.withStoreLock([&]() -> Error {
        const auto state =
            files.readSimulationAuthoringLocked(revision.ProjectID, revision.SimulationID);
        if (state.err)
            return state.err;
        // The revision keeps its authoring version as text, so the record's time is formatted
        // before comparing. A simulation that is gone or has been edited since the revision is
        // reported as a mismatch, before anything is written.
        if (!state.found ||
            formatRecordTime(state.value.Simulation.AuthoringVersion) != revision.AuthoringVersion)
            return errPresetResultMismatch();
        // Each pair maps an artifact role to its file name in the seed; the result-control role,
        // for instance, becomes result_control.json.
        for (const auto& [role, file] :
             {std::pair{"params", "params.json"}, {"result-control", "result_control.json"}}) {
            const auto doc = readManifestArtifact(ctx, manifest.Authored, role);
            if (doc.err)
                return doc.err;
            if (Error e = writeFileAtomic(seedDir + "/" + file, doc.value))
                return e;
        }
        const auto meshText = readManifestArtifact(ctx, manifest.Authored, "mesh-manifest");
        if (meshText.err)
            return meshText.err;
        const auto meshDoc = json::parse(meshText.value);
        if (meshDoc.err)
            return meshDoc.err;
        auto mesh = meshManifest::fromJSON(meshDoc.value);
        if (mesh.err)
            return mesh.err;
        // The mesh comes from the revision's own manifest artifact, not from the project's current
        // mesh manifest, so a later change of active mesh does not alter the seed.
        const meshGeneration* active = nullptr;
        for (const meshGeneration& g : mesh.value.Generations)
            if (g.ID == mesh.value.Active) {
                active = &g;
                break;
            }
        if (active == nullptr)
            return seedRefusal(kCalculationMeshMissing);
        // Taken by value because active points into Generations, which is reassigned below.
        const meshGeneration generation = *active;
        if (!isSafeFileName(generation.ID))
            return seedRefusal(kUnsafeMesh);
        std::vector<std::string> meshFiles;
        for (const assetFileEntry& f : generation.Files) {
            if (!isSafeFileName(f.Name))
                return seedRefusal(kUnsafeMesh);
            meshFiles.push_back(f.Name);
        }
        mesh.value.Generations = {generation};
        if (Error e = writeIndentedJSON(seedDir + "/" + kMeshManifest, mesh.value.toJSON()))
            return e;
        const std::string projectDir = files.projectDir(revision.ProjectID);
        if (Error e = copyAssets(projectDir, seedDir, kAssetKindMesh, generation.ID, meshFiles))
            return e;
        // A mesh without a geometry reference ends the export here: the seed then has no geometry
        // manifest, geometry info or selections.json.
        if (!generation.Geometry)
            return Error();

        const SimulationGeometryReference& ref = *generation.Geometry;
        if (!isSafeFileName(ref.Generation))
            return seedRefusal(kUnsafeGeometry);
        std::vector<std::string> geometryFiles;
        for (const assetFileEntry& f : ref.Files) {
            if (!isSafeFileName(f.Name))
                return seedRefusal(kUnsafeGeometry);
            geometryFiles.push_back(f.Name);
        }
        // The project's geometry library is not read. A library with one item is rebuilt from the
        // reference stored in the mesh generation, so the seed describes the geometry that
        // reference records, whichever one is active now.
        geometryItem item;
        item.ID = ref.GeometryID;
        item.Name = ref.SourceName;
        item.Status = "ready";
        item.SourceName = ref.SourceName;
        item.OriginalName = ref.SourceName;
        item.Generation = ref.Generation;
        item.Files = ref.Files;
        geometryLibrary library;
        library.Version = 3;
        library.ActiveID = ref.GeometryID;
        library.Items = {item};
        if (Error e = writeIndentedJSON(seedDir + "/" + kGeometryManifest, library.toJSON()))
            return e;
        if (Error e =
                copyAssets(projectDir, seedDir, kAssetKindGeometry, ref.Generation, geometryFiles))
            return e;
        // The info file is taken from the mesh generation's folder and stored under the path that
        // the project seed uses. Here it is copied unconditionally, not through copyIfPresent.
        if (Error e = copyRegularFile(
                files.generationDir(revision.ProjectID, kAssetKindMesh, generation.ID) +
                    "/geometry_info.json",
                seedDir + "/geometry-info/geometry-info.json"))
            return e;

        solverinput::SelectionCatalog catalog;
        bool stored = false;
        if (!state.value.Selections.empty()) {
            auto decoded = solverinput::decodeSelectionCatalog(state.value.Selections);
            if (decoded.err)
                return decoded.err;
            // Stored selections count only for the same geometry generation. If the mesh refers to
            // g2 and the catalog was saved for g1, the catalog is left out, as its selections
            // belong to other geometry.
            if (decoded.value.GeometryGenerationID == ref.Generation) {
                catalog = std::move(decoded.value);
                stored = true;
            }
        }
        // Without a usable stored catalog, a fresh one tied to this generation is written, so
        // selections.json exists whenever the mesh has a geometry.
        if (!stored) {
            catalog.SchemaVersion = 1;
            catalog.GeometryGenerationID = ref.Generation;
            catalog.ModelDimension = state.value.Simulation.Dimension;
        }
        return writeIndentedJSON(seedDir + "/selections.json", catalog.toJSON());
    });
}

} // namespace kor::app
