// Run snapshots: the stored authoring of a project or a simulation, checked
// against what the client posted, with the active mesh's documents and
// references. The snapshot is always built from the stored documents.
#include "Server.h"

#include "Compile.h"
#include "Ids.h"
#include "JsonDecode.h"
#include "JsonText.h"
#include "MeshBinding.h"
#include "ParameterScans.h"
#include "RevisionErrors.h"
#include "RunSubmission.h"
#include "Sha256.h"
#include "Simulation.h"

#include <algorithm>

namespace kor::app {

namespace {

using projectrevision::Snapshot;

// Blank text gives an empty string. The early return also guarantees that the second search finds
// something: for "  ab " the first hit is 2 and the last is 3, so 3 - 2 + 1 = 2 characters are
// kept.
std::string trimmed(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos)
        return "";
    return std::string(s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1));
}

// The run's "params": the stored ones, or with a scan point the stored ones
// with the point applied, kept beside "scan-source-params" and "scan-point".
Result<std::string> addRunParams(const std::optional<std::int64_t>& scanPoint,
                                 const json::Value& stored, Snapshot& s)
{
    // Without a scan point nothing is added to the snapshot. With one, the two extra documents are
    // pushed here, but the effective params are only returned; the caller must store them as
    // "params", the role the compiler reads.
    if (!scanPoint)
        return {json::to_string(stored), Error()};
    auto applied = solverinput::ApplyParameterScanPoint(stored, *scanPoint);
    if (applied.err)
        return {{}, applied.err};
    s.Documents.push_back({"scan-source-params", json::to_string(stored)});
    s.Documents.push_back({"scan-point", json::to_string(applied.value.Point.toJSON())});
    return {json::to_string(applied.value.Params), Error()};
}

// The parameter is unsigned char because tolower is undefined for negative values other than EOF,
// which a plain char above 127 could become.
std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Returns a view into the caller's bytes, so these must outlive it. Only one mark at the very
// start is dropped; input shorter than three bytes comes back unchanged.
std::string_view withoutBOM(std::string_view bytes)
{
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return bytes.substr(3);
    return bytes;
}

// The text reads "invalid run input: " plus the detail. Chaining the shared error lets callers
// recognise the kind of failure without comparing text.
Error invalidInput(const std::string& detail)
{
    return Error::chain(errInvalidRunInput().text() + ": " + detail, errInvalidRunInput());
}

// The digits are lower case, so a hash compared with the result must be lower case too.
std::string sha256Hex(std::string_view bytes)
{
    const auto d = Sha256::of(bytes);
    return hex_lower(d.data(), d.size());
}

// Puts bytes into the in-memory artifact store; the id it gets.
Result<std::string> putBytes(artifactstore::Store& store, std::string bytes)
{
    // The content is moved into the reader, so a large mesh is not copied here. Callers compare
    // the returned id with the SHA-256 registered for the file.
    StringReader reader(std::move(bytes));
    auto put = store.Put(Context::background(), reader);
    if (put.err)
        return {"", put.err};
    return {put.value.ID, Error()};
}

} // namespace

const Error& errInvalidRunInput()
{
    // One shared instance, created on the first call; initialising a local static is thread-safe.
    static const Error e = Error::make("invalid run input");
    return e;
}

// The value is written out and then read back by canonicalRunJSON, so values in memory and texts
// get their canonical form in the same way.
Result<std::string> canonicalRunJSONValue(const json::Value& value)
{
    std::string encoded;
    if (Error e = json::write(value, encoded))
        return {"", e};
    return canonicalRunJSON(encoded);
}

// Accepts exactly one JSON value with optional whitespace around it and returns it in the writer's
// form, so that layout no longer matters in a comparison.
Result<std::string> canonicalRunJSON(std::string_view bytes)
{
    const std::string_view first = json::first_value_text(bytes);
    // An empty view means that no complete value was found. The parser's own error is preferred,
    // and the general text serves only if the parser reports none.
    if (first.empty())
        return {"", json::parse(bytes).err ? json::parse(bytes).err : Error::make("invalid JSON")};
    // The view points into bytes, so the pointer difference is its offset. For " {} " that is 1 +
    // 2 = 3, and the rest is one blank; for "{} 2" the end is 2 and the remaining "2" is rejected.
    const std::size_t end = static_cast<std::size_t>(first.data() - bytes.data()) + first.size();
    if (bytes.substr(end).find_first_not_of(" \t\r\n") != std::string_view::npos)
        return {"", Error::make("multiple JSON values")};
    auto parsed = json::parse(first);
    if (parsed.err)
        return {"", parsed.err};
    return {json::to_string(parsed.value), Error()};
}

// An error means that a side could not be encoded or parsed; two valid but different values give
// false without an error.
Result<bool> runJSONValuesMatch(const json::Value& a, const json::Value& b)
{
    auto ca = canonicalRunJSONValue(a);
    if (ca.err)
        return {false, ca.err};
    auto cb = canonicalRunJSONValue(b);
    if (cb.err)
        return {false, cb.err};
    return {ca.value == cb.value, Error()};
}

// Parameters compare as numbers (2 and 2.0 match); the result control as
// text (they do not).
Error validateRunAuthoredSnapshot(const std::optional<runAuthoredSnapshot>& posted,
                                  const json::Value& storedParams,
                                  const std::string& storedResultControl)
{
    // Runs before anything is dereferenced: the posted snapshot, its params and its result control
    // are all optional. A JSON null for the params counts as missing.
    if (!posted || !posted->Params || posted->Params->is_null() || !posted->ResultControl ||
        posted->ResultControl->empty())
        return invalidInput("complete schema-2 authoredSnapshot is required");
    // Takes its argument by value, so neither the posted nor the stored params are altered. The
    // inner walk is a std::function because a lambda cannot call itself by its own name.
    auto asDoubles = [](json::Value v) {
        std::function<void(json::Value&)> walk = [&](json::Value& x) {
            if (x.is_number()) {
                if (const auto d = x.as_double())
                    x = json::Value(*d);
            }
            for (auto& item : x.items())
                walk(item);
            for (auto& m : x.members())
                walk(m.second);
        };
        walk(v);
        return v;
    };
    auto params = runJSONValuesMatch(asDoubles(*posted->Params), asDoubles(storedParams));
    if (params.err)
        return Error::wrap("compare saved params", params.err);
    // Both sides are brought to canonical text, so whitespace differences are no mismatch. The
    // stored text may start with a byte order mark, which is dropped before parsing.
    auto postedRC = canonicalRunJSON(*posted->ResultControl);
    auto storedRC = canonicalRunJSON(withoutBOM(storedResultControl));
    if (postedRC.err)
        return Error::wrap("compare saved result control", postedRC.err);
    if (storedRC.err)
        return Error::wrap("compare saved result control", storedRC.err);
    // A difference in either part rejects the run, so what the client showed and what is stored
    // have to agree before a snapshot is built.
    if (!params.value || postedRC.value != storedRC.value)
        return invalidInput("authoredSnapshot does not match saved authoring");
    return Error();
}

// The pointer leads into the manifest passed in and is valid only as long as that manifest is
// unchanged.
const assetFileEntry* activeMeshGenerationFile(const std::string& name,
                                               const meshManifest& manifest)
{
    const std::string active = trimmed(manifest.Active);
    for (const meshGeneration& g : manifest.Generations) {
        // With an active id, other generations are skipped, and the first one with that id settles
        // the search even if it lacks the file. With a blank id, all generations are searched in
        // order and the first file of that name wins.
        if (!active.empty() && g.ID != active)
            continue;
        for (const assetFileEntry& f : g.Files)
            if (f.Name == name)
                return &f;
        if (!active.empty())
            return nullptr;
    }
    return nullptr;
}

// Not found without an error means that there is no mesh manifest or that it names no binding
// file. Once a file is named, a missing, altered or foreign binding is an error instead.
Server::ActiveMeshBinding Server::readActiveMeshBinding(const std::string& projectID)
{
    auto manifest = readMeshManifest(projectID);
    if (manifest.err || !manifest.found)
        return {{}, {}, false, manifest.err};
    const std::string name = trimmed(manifest.value.MeshBindingFile);
    if (name.empty())
        return {{}, manifest.value, false, Error()};
    auto bytes = store->ReadProjectFile(projectID, name);
    if (bytes.err)
        return {{}, {}, false, bytes.err};
    if (!bytes.found)
        return {{}, {}, false, Error::make("active mesh binding file is missing")};
    // The content check applies only if the manifest records a hash for the binding; with an empty
    // one the file goes straight to decoding.
    if (!manifest.value.MeshBindingSHA256.empty() &&
        sha256Hex(bytes.value) != manifest.value.MeshBindingSHA256)
        return {{}, {}, false, Error::make("active mesh binding hash mismatch")};
    auto binding = solverinput::decodeMeshBindingText(bytes.value);
    if (binding.err)
        return {{}, {}, false, Error::wrap("decode active mesh binding", binding.err)};
    // Ties the binding to the mesh now active, by generation id and by source hash. A binding left
    // over from an earlier mesh would otherwise assign regions to the wrong geometry.
    if (binding.value.MeshGenerationID != manifest.value.Active ||
        binding.value.MeshHash != manifest.value.SourceSHA256)
        return {{}, {}, false, Error::make("active mesh binding identity mismatch")};
    return {std::move(binding.value), std::move(manifest.value), true, Error()};
}

// Checks run from cheap to costly: the project exists, the version matches, the posted content
// matches, and only then are documents gathered. The project is returned with the snapshot, so the
// caller need not load it again.
Result<std::pair<Snapshot, Project>>
Server::buildRunRevisionSnapshot(const Context&, const std::string& projectID,
                                 const createRunRequest& request)
{
    auto stored = store->GetProjectAuthoring(projectID);
    if (stored.err)
        return {{}, stored.err};
    if (!stored.found)
        return {{}, projectrevision::ErrProjectNotFound()};
    const std::string expected = trimmed(request.ExpectedAuthoringVersion);
    if (expected.empty())
        return {{}, invalidInput("expectedAuthoringVersion is required")};
    // Compared as text, not as a point in time: the client must send back the version in exactly
    // the form format_rfc3339 gives, and another spelling of the same instant is a conflict.
    if (expected != format_rfc3339(stored.value.Project.AuthoringVersion))
        return {{}, projectrevision::ErrAuthoringVersionConflict()};
    if (Error e = validateRunAuthoredSnapshot(request.AuthoredSnapshot, stored.value.Params,
                                              stored.value.ResultControl))
        return {{}, e};
    Snapshot s;
    // Called before "params" is pushed, so with a scan point the two scan documents come first in
    // the list.
    auto params = addRunParams(request.ScanPoint, stored.value.Params, s);
    if (params.err)
        return {{}, params.err};
    s.Documents.push_back({"params", std::move(params.value)});
    s.Documents.push_back({"result-control", std::string(withoutBOM(stored.value.ResultControl))});
    auto selections = store->GetProjectSelections(projectID);
    if (selections.err)
        return {{}, selections.err};
    // Selections, geometry manifest and topology are optional: absence just leaves the document
    // out, while a read error stops the run.
    if (selections.found)
        s.Documents.push_back({"selections", json::to_string(selections.value.toJSON())});
    if (Error e = addProjectMesh(projectID, s))
        return {{}, e};
    auto geometry = store->ReadProjectCatalog(projectID, kAssetKindGeometry);
    if (geometry.err)
        return {{}, geometry.err};
    if (geometry.found)
        s.Documents.push_back({"geometry-manifest", std::string(withoutBOM(geometry.value))});
    auto topology = store->ReadProjectGeometryInfo(projectID);
    if (topology.err)
        return {{}, topology.err};
    if (topology.found)
        s.Documents.push_back({"geometry-topology", std::string(withoutBOM(topology.value))});
    s.Force = request.Force;
    // The project is moved out of stored only here, after the last use of the stored state.
    return {{std::move(s), std::move(stored.value.Project)}, Error()};
}

// Steps 8 to 12 of a project run: the mesh documents and references.
Error Server::addProjectMesh(const std::string& projectID, Snapshot& s)
{
    // A project without a mesh manifest or source hash is accepted with no mesh documents. Such a
    // snapshot fails later, when runRevisionCompiler finds no "mesh-binding".
    auto manifest = readMeshManifest(projectID);
    if (manifest.err)
        return manifest.err;
    if (!manifest.found || trimmed(manifest.value.SourceSHA256).empty())
        return Error();
    const meshManifest& m = manifest.value;
    s.Documents.push_back({"mesh-manifest", json::to_string(m.toJSON())});
    const std::string sourceID = lower(trimmed(m.SourceSHA256));
    // Null with the filesystem store. The mesh files are then neither read nor compared here, and
    // the references rest on the hashes in the manifest alone.
    artifactstore::Store* memory = artifactsInMemory ? artifacts.get() : nullptr;
    if (memory) {
        auto file = store->ReadProjectFile(projectID, m.ActiveMeshFile);
        if (file.err)
            return file.err;
        if (!file.found)
            return invalidInput("active mesh file is unavailable");
        auto id = putBytes(*memory, std::move(file.value));
        if (id.err)
            return id.err;
        // The store's id must equal the hash in the manifest; a file that changed after it was
        // registered is refused here instead of being solved under the old identity.
        if (id.value != sourceID)
            return invalidInput("active mesh artifact identity mismatch");
    }
    s.References.push_back({"active-mesh", sourceID});
    auto binding = readActiveMeshBinding(projectID);
    if (binding.err)
        return invalidInput("read active mesh binding: " + binding.err.text());
    // Stricter than readActiveMeshBinding, which reports this case without an error: once there is
    // a mesh, the run needs a binding for it.
    if (!binding.found)
        return invalidInput("active mesh has no mesh region binding");
    s.Documents.push_back({"mesh-binding", solverinput::encodeMeshBinding(binding.binding)});
    for (const auto& [role, name] :
         {std::pair<const char*, std::string>{"calculation-boundary-mesh", m.PreviewBoundaryFile},
          {"calculation-edge-mesh", m.PreviewEdgeFile}}) {
        // Both support meshes are optional, and a blank name skips that role.
        if (trimmed(name).empty())
            continue;
        // The reference id comes from the file's entry in the active generation, so a file without
        // an entry or without a hash cannot be referred to.
        const assetFileEntry* entry = activeMeshGenerationFile(name, m);
        if (!entry || trimmed(entry->SHA256).empty())
            return invalidInput("calculation support " + name +
                                " is not registered in the active mesh generation");
        const std::string id = lower(trimmed(entry->SHA256));
        if (memory) {
            auto file = store->ReadProjectFile(projectID, name);
            if (file.err)
                return file.err;
            if (!file.found)
                return invalidInput("calculation support " + name + " is unavailable");
            auto put = putBytes(*memory, std::move(file.value));
            if (put.err)
                return put.err;
            if (put.value != id)
                return invalidInput("calculation support identity mismatch");
        }
        s.References.push_back({role, id});
    }
    return Error();
}

// Differs from the project snapshot in that a mesh is mandatory, is the one selected by the
// simulation, and must also fit its dimension. Nothing is returned until all checks have passed.
Result<Snapshot> Server::buildSimulationRunRevisionSnapshot(const Context&,
                                                            const std::string& projectID,
                                                            const std::string& simulationID,
                                                            const createRunRequest& request)
{
    auto stored = store->GetSimulationAuthoring(projectID, simulationID);
    if (stored.err)
        return {{}, stored.err};
    if (!stored.found)
        return {{}, errSimulationNotFound()};
    const SimulationAuthoringState& state = stored.value;
    const std::string expected = trimmed(request.ExpectedAuthoringVersion);
    if (expected.empty())
        return {{}, invalidInput("expectedAuthoringVersion is required")};
    // An exact text comparison as for projects, but against the form that formatRecordTime gives.
    if (expected != formatRecordTime(state.Simulation.AuthoringVersion))
        return {{}, projectrevision::ErrAuthoringVersionConflict()};
    if (Error e = validateRunAuthoredSnapshot(request.AuthoredSnapshot, state.Params,
                                              state.ResultControl))
        return {{}, e};
    // A copy, because state is a const reference and the generation list is cut down below.
    meshManifest m = state.Mesh;
    if (m.Active.empty() || m.ActiveMeshFile.empty())
        return {{}, invalidInput("select a calculation mesh for this simulation")};
    const auto active = std::find_if(m.Generations.begin(), m.Generations.end(),
                                     [&](const meshGeneration& g) { return g.ID == m.Active; });
    if (active == m.Generations.end())
        return {{}, invalidInput("selected mesh is not registered")};
    // The braces copy the chosen generation before the old list is replaced, after which the
    // iterator must not be used again. The manifest document and the later file lookups thus see
    // the selected generation only.
    m.Generations = {*active};
    Snapshot s;
    s.Documents.push_back({"simulation", json::to_string(state.Simulation.toJSON())});
    s.Documents.push_back({"mesh-manifest", json::to_string(m.toJSON())});
    auto params = addRunParams(request.ScanPoint, state.Params, s);
    if (params.err)
        return {{}, params.err};
    s.Documents.push_back({"params", std::move(params.value)});
    s.Documents.push_back({"result-control", state.ResultControl});
    auto bindingFile =
        store->ReadGenerationFile(projectID, kAssetKindMesh, m.Active, m.MeshBindingFile);
    if (bindingFile.err)
        return {{}, bindingFile.err};
    if (!bindingFile.found || m.MeshBindingFile.empty())
        return {{}, invalidInput("selected mesh binding is unavailable")};
    auto doc = json::parse(bindingFile.value);
    if (doc.err)
        return {{}, doc.err};
    auto binding = solverinput::decodeMeshBinding(doc.value);
    if (binding.err)
        return {{}, binding.err};
    // Besides generation and source hash, the model dimension has to agree, so a binding made for
    // a 2D model cannot be used in a 3D simulation.
    if (binding.value.MeshGenerationID != m.Active || binding.value.MeshHash != m.SourceSHA256 ||
        binding.value.ModelDimension != state.Simulation.Dimension)
        return {{}, invalidInput("selected mesh binding identity mismatch")};
    // Placed before the encoding, so that any change made to the binding here also reaches the
    // "mesh-binding" document.
    if (Error e = addTerminalSides(projectID, binding.value, m))
        return {{}, e};
    s.Documents.push_back({"mesh-binding", solverinput::encodeMeshBinding(binding.value)});
    if (Error e = addSimulationMeshReferences(projectID, m, s))
        return {{}, e};
    s.Force = request.Force;
    return {std::move(s), Error()};
}

// Expects the manifest already reduced to the selected generation. The active mesh and both
// support meshes go through the same loop, and a failure part way leaves the earlier references in
// s, which the caller then discards.
Error Server::addSimulationMeshReferences(const std::string& projectID, const meshManifest& m,
                                          Snapshot& s)
{
    artifactstore::Store* memory = artifactsInMemory ? artifacts.get() : nullptr;
    for (const auto& [role, name] :
         {std::pair<const char*, std::string>{"active-mesh", m.ActiveMeshFile},
          {"calculation-boundary-mesh", m.PreviewBoundaryFile},
          {"calculation-edge-mesh", m.PreviewEdgeFile}}) {
        // In practice this skips only the support meshes, since the caller has already refused an
        // empty active mesh name.
        if (name.empty())
            continue;
        const assetFileEntry* entry = activeMeshGenerationFile(name, m);
        if (!entry || trimmed(entry->SHA256).empty())
            return invalidInput("mesh file " + name + " is not registered");
        // Only the in-memory store needs the bytes at this point. They are read from the selected
        // generation, and the id they get must equal the registered hash before the reference is
        // added.
        if (memory) {
            auto file = store->ReadGenerationFile(projectID, kAssetKindMesh, m.Active, name);
            if (file.err)
                return file.err;
            if (!file.found)
                return invalidInput("mesh file unavailable");
            auto put = putBytes(*memory, std::move(file.value));
            if (put.err)
                return put.err;
            if (put.value != entry->SHA256)
                return invalidInput("mesh artifact identity mismatch");
        }
        s.References.push_back({role, entry->SHA256});
    }
    return Error();
}

} // namespace kor::app
