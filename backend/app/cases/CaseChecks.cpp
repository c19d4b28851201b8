// Mesh-bound case checks. Every document may begin with a UTF-8 byte-order
// mark; declared hashes compare without regard to letter case. Documents
// are read without following links (a case folder is outside input).
#include "CaseChecks.h"

#include "CasePackage.h"
#include "CompileValidation.h"
#include "ConfigEnv.h"
#include "GeometryLibrary.h"
#include "JsonText.h"
#include "MeshBinding.h"
#include "RegularFile.h"
#include "Sha256.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cctype>

namespace kor::app {

namespace {

// These texts are returned as they stand when a rule of this code fails; parse failures and
// geometry asset failures go through Error::wrap with the name of the stage.
constexpr const char* kMissingParams = "Mesh-bound case is missing params.json";
constexpr const char* kMissingResultControl = "Mesh-bound case is missing result_control.json";
constexpr const char* kMissingSelections = "Mesh-bound case is missing selections.json";
constexpr const char* kMissingGeometryManifest =
    "Mesh-bound case is missing geometry_manifest.json";
constexpr const char* kNoActiveGeometry = "Mesh-bound case has no active geometry generation";
constexpr const char* kGenerationsDiffer = "case selections and active geometry generations differ";
constexpr const char* kNoSourceFile = "Mesh-bound case active geometry has no source file";
constexpr const char* kMissingTopology = "Mesh-bound case is missing geometry topology";
constexpr const char* kTopologyOtherSource =
    "Mesh-bound case topology belongs to a different geometry source";
constexpr const char* kMissingMeshManifest = "Mesh-bound case mesh is missing mesh_manifest.json";
constexpr const char* kNoActiveBinding = "Mesh-bound case mesh manifest has no active mesh binding";
constexpr const char* kBindingUndeclared =
    "Mesh-bound case active mesh generation does not declare its binding";
constexpr const char* kBindingHashMismatch = "Mesh-bound case mesh binding hash mismatch";
constexpr const char* kBindingIdentityMismatch = "Mesh-bound case mesh binding identity mismatch";
constexpr const char* kSolverMeshMismatch = "Mesh-bound case solver mesh identity mismatch";
// The asset messages name no kind of asset, because readDeclaredCaseAsset serves both geometry and
// mesh; its callers wrap them with that context or return their own text instead.
constexpr const char* kUnsafeAsset = "asset generation or file name is unsafe";
constexpr const char* kUndeclaredAsset = "asset is not declared with a content hash";
constexpr const char* kMissingAsset = "declared asset file is missing";
constexpr const char* kAssetHashMismatch = "declared asset content hash mismatch";

// The bytes of rel below dir, reached without links; a missing file is
// errNoSuchFile.
Result<std::string> readCaseFile(const std::string& dir, const std::string& rel)
{
    auto opened = open_regular_file(dir, rel);
    // The error is passed on unchanged, so a caller can tell an absent file from other read
    // failures with is(errNoSuchFile()).
    if (opened.err)
        return {{}, opened.err};
    return readAll(*opened.value);
}

// A manifest field holding only whitespace counts as absent.
bool blank(std::string_view s)
{
    return trimSpace(s).empty();
}

bool equalFold(std::string_view a, std::string_view b)
{
    // The length test must come first: this form of std::equal takes no end for b and would read
    // past it if b were shorter. The casts matter because std::tolower is undefined for negative
    // char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

Result<json::Value> parseDocument(std::string_view bytes)
{
    return json::parse(dropUTF8BOM(bytes));
}

// Severity, code, path and message of each diagnostic, in brackets.
std::string diagnosticList(const std::vector<solverinput::Diagnostic>& list)
{
    // Two entries give "[{error C1 p1 m1} {warning C2 p2 m2}]"; an empty list gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& d = list[i];
        out += (i ? " {" : "{") + d.Severity + " " + d.Code + " " + d.Path + " " + d.Message + "}";
    }
    return out + "]";
}

} // namespace

// The digest covers the bytes exactly as passed, so a leading byte-order mark counts towards it.
std::string caseContentSHA(std::string_view bytes)
{
    return Sha256::hex_of(bytes);
}

// The result is either kCaseAuthoringModeMeshBound or an error; no other mode is returned. Checks
// run in order and the first failure ends the inspection.
Result<std::string> inspectCaseAuthoringMode(const std::string& caseDir, bool hasMeshManifest)
{
    // These two documents are only read, not parsed, so malformed JSON in them passes this step.
    for (const auto& [name, missing] : {std::pair{"params.json", kMissingParams},
                                        std::pair{"result_control.json", kMissingResultControl}}) {
        const auto doc = readCaseFile(caseDir, name);
        if (doc.err)
            return {{}, doc.err.is(errNoSuchFile()) ? Error::make(missing) : doc.err};
    }
    solverinput::SelectionCatalog selections;
    const auto manifest = readCaseFile(caseDir, "geometry_manifest.json");
    // An absent geometry manifest is accepted here: selections then stays default-constructed and
    // the geometry checks are skipped. Any other read failure ends the inspection.
    if (manifest.err && !manifest.err.is(errNoSuchFile()))
        return {{}, manifest.err};
    if (!manifest.err) {
        auto read = readCaseSelections(caseDir);
        if (read.err)
            return {{}, read.err};
        selections = std::move(read.value);
        if (Error e = validateCaseGeometryIdentity(caseDir, selections))
            return {{}, e};
    }
    // The caller's flag decides whether the mesh is checked, not a look at the folder. If it is
    // true and mesh_manifest.json cannot be read, the inspection fails.
    if (hasMeshManifest)
        if (Error e = validateCaseMeshBinding(caseDir, selections))
            return {{}, e};
    return {kCaseAuthoringModeMeshBound, Error()};
}

Result<solverinput::SelectionCatalog> readCaseSelections(const std::string& caseDir)
{
    const auto bytes = readCaseFile(caseDir, "selections.json");
    if (bytes.err)
        return {{}, bytes.err.is(errNoSuchFile()) ? Error::make(kMissingSelections) : bytes.err};
    const auto doc = parseDocument(bytes.value);
    // Parse errors and errors from fromJSON are merged into one result, so both get the same
    // wrapping below.
    auto catalog = doc.err ? Result<solverinput::SelectionCatalog>{{}, doc.err}
                           : solverinput::SelectionCatalog::fromJSON(doc.value);
    if (catalog.err)
        return {{}, Error::wrap("decode case selections", catalog.err)};
    return catalog;
}

// Follows the active geometry item outwards: its generation must equal the one in the selections,
// its source file must match its declared hash, and the topology must name that same source file.
Error validateCaseGeometryIdentity(const std::string& caseDir,
                                   const solverinput::SelectionCatalog& selections)
{
    const auto bytes = readCaseFile(caseDir, "geometry_manifest.json");
    // Unlike in inspectCaseAuthoringMode, any read failure here is reported as a missing manifest.
    if (bytes.err)
        return Error::make(kMissingGeometryManifest);
    const auto library = parseGeometryLibrary(dropUTF8BOM(bytes.value));
    if (library.err)
        return Error::wrap("decode case geometry manifest", library.err);
    const geometryItem* item = library.value.activeItem();
    if (item == nullptr || blank(item->Generation))
        return Error::make(kNoActiveGeometry);
    if (item->Generation != selections.GeometryGenerationID)
        return Error::make(kGenerationsDiffer);
    if (blank(item->SourceName))
        return Error::make(kNoSourceFile);
    // Only the error is used; the call is made to prove that the source file is declared, readable
    // and matches its hash.
    const auto asset = readDeclaredCaseAsset(caseDir, kAssetKindGeometry, item->Generation,
                                             item->SourceName, item->Files);
    if (asset.err)
        return Error::wrap("validate Mesh-bound case geometry asset", asset.err);
    const auto topology = readCaseFile(caseDir, "geometry-info/geometry-info.json");
    if (topology.err)
        return Error::make(kMissingTopology);
    const auto doc = parseDocument(topology.value);
    if (doc.err)
        return Error::wrap("decode case geometry topology", doc.err);
    const json::Value* from = doc.value.is_object() ? doc.value.find("generated_from") : nullptr;
    // An absent or null generated_from passes this test, while a number such as 5 is rejected as a
    // decode failure.
    if (!doc.value.is_object() || (from && !from->is_null() && !from->is_string()))
        return Error::wrap("decode case geometry topology",
                           Error::make("geometry topology is not an object"));
    // An absent or null generated_from is compared as an empty string. SourceName is known not to
    // be blank by now, so such a topology always fails here.
    if ((from && from->is_string() ? from->text() : "") != item->SourceName)
        return Error::make(kTopologyOtherSource);
    return Error();
}

// Each step relies on the one before: the manifest names the active generation, that generation
// must repeat the binding's file and hash, the binding must name the generation and mesh hash, and
// the mesh file must have that hash.
Error validateCaseMeshBinding(const std::string& caseDir, const solverinput::SelectionCatalog&)
{
    const auto bytes = readCaseFile(caseDir, "mesh_manifest.json");
    if (bytes.err)
        return Error::make(kMissingMeshManifest);
    const auto doc = parseDocument(bytes.value);
    const auto manifest =
        doc.err ? Result<meshManifest>{{}, doc.err} : meshManifest::fromJSON(doc.value);
    if (manifest.err)
        return Error::wrap("decode case mesh manifest", manifest.err);
    const meshManifest& m = manifest.value;
    // The trimmed name is used from here on, so " b.json " at the top level matches "b.json" in
    // the generation. The generation's own field is not trimmed.
    const std::string bindingFile = trimSpace(m.MeshBindingFile);
    if (bindingFile.empty() || blank(m.MeshBindingSHA256) || blank(m.Active) ||
        blank(m.ActiveMeshFile))
        return Error::make(kNoActiveBinding);
    const auto active = std::find_if(m.Generations.begin(), m.Generations.end(),
                                     [&](const meshGeneration& g) { return g.ID == m.Active; });
    // The end test must stay first, since the other two dereference active. If IDs repeat, the
    // first generation with the ID is used.
    if (active == m.Generations.end() || active->MeshBindingFile != bindingFile ||
        !equalFold(active->MeshBindingSHA256, m.MeshBindingSHA256))
        return Error::make(kBindingUndeclared);
    const auto binding =
        readDeclaredCaseAsset(caseDir, kAssetKindMesh, m.Active, bindingFile, active->Files);
    if (binding.err)
        return Error::wrap("validate Mesh-bound case mesh binding asset", binding.err);
    // readDeclaredCaseAsset has compared these bytes with the generation's file entry; this
    // compares them with the hash at the top of the manifest, which is a separate field.
    if (!equalFold(caseContentSHA(binding.value), m.MeshBindingSHA256))
        return Error::make(kBindingHashMismatch);
    const auto decoded = solverinput::decodeMeshBindingText(binding.value);
    if (decoded.err)
        return Error::wrap("decode case mesh binding", decoded.err);
    if (decoded.value.MeshGenerationID != m.Active ||
        !equalFold(decoded.value.MeshHash, m.SourceSHA256))
        return Error::make(kBindingIdentityMismatch);
    const auto diagnostics = solverinput::validateMeshBinding(decoded.value);
    // Only "error" severity rejects the binding, but the message then lists every diagnostic,
    // including lesser ones.
    if (std::any_of(diagnostics.begin(), diagnostics.end(),
                    [](const auto& d) { return d.Severity == "error"; }))
        return Error::make("invalid mesh regions: " + diagnosticList(diagnostics));
    const auto mesh =
        readDeclaredCaseAsset(caseDir, kAssetKindMesh, m.Active, m.ActiveMeshFile, active->Files);
    // An undeclared, unreadable or altered mesh file gives the same message as one whose hash
    // differs from the binding's.
    if (mesh.err || !equalFold(caseContentSHA(mesh.value), decoded.value.MeshHash))
        return Error::make(kSolverMeshMismatch);
    return Error();
}

// On success the returned bytes have the hash declared for this name in files, so callers can hash
// or decode them without reading the file again.
Result<std::string> readDeclaredCaseAsset(const std::string& caseDir, const std::string& kind,
                                          const std::string& generation, const std::string& name,
                                          const std::vector<assetFileEntry>& files)
{
    // Both values become parts of the path below, so they are checked before it is built. kind is
    // not checked; the callers here pass constants.
    if (!isSafeFileName(generation) || !isSafeFileName(name))
        return {{}, Error::make(kUnsafeAsset)};
    // Names must match exactly, including letter case, and the first of any duplicate entries
    // decides the hash.
    const auto entry = std::find_if(files.begin(), files.end(),
                                    [&](const assetFileEntry& f) { return f.Name == name; });
    // An entry with a blank hash is treated like no entry at all, so nothing is returned without a
    // hash comparison.
    if (entry == files.end() || blank(entry->SHA256))
        return {{}, Error::make(kUndeclaredAsset)};
    // Generation "g1" and name "part.step" give "assets/", then kind, then "/g1/part.step".
    auto bytes = readCaseFile(caseDir, "assets/" + kind + "/" + generation + "/" + name);
    if (bytes.err)
        return {{}, Error::make(kMissingAsset)};
    if (!equalFold(caseContentSHA(bytes.value), entry->SHA256))
        return {{}, Error::make(kAssetHashMismatch)};
    return bytes;
}

} // namespace kor::app
