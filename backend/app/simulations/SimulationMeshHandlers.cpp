// Simulation meshes: a simulation made from an uploaded ".prbmsh" in one
// request, further imports, the choice of the active mesh and the removal
// of a generation. An upload is spooled to a temporary file by the form
// reader and parsed from there, never held whole; cadEditMu is taken only
// after the spooling, so a slow upload delays nobody.
#include "AuthoringCapabilities.h"
#include "ConfigEnv.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshBinding.h"
#include "MeshViews.h"
#include "MultipartUpload.h"
#include "Read.h"
#include "RequestBody.h"
#include "Server.h"

#include <charconv>

namespace kor::app {

namespace {

// Bounds the small JSON bodies of the select and delete requests; uploads are bounded by
// maxUploadBytes(cfg) instead.
constexpr std::int64_t kMeshBodyLimit = 1048576; // 1 MiB

constexpr const char* kMeshReadProjectFailed = "read project failed";
constexpr const char* kMeshProjectNotFound = "project not found";
constexpr const char* kSelectPrbmsh = "select a PRBMSH solver mesh";
constexpr const char* kReadMeshFailed = "read mesh failed";
constexpr const char* kDimensionMismatch = "mesh dimension does not match the simulation";
constexpr const char* kMeshCreateFailed = "create simulation failed";
constexpr const char* kMeshReadSimulationFailed = "read simulation failed";
constexpr const char* kExpectedRequired = "expected_authoring_version is required";
constexpr const char* kSelectRequired = "mesh generation and authoring version are required";
constexpr const char* kDeleteRequired = "authoring version is required";

// Names of the files stored beside an imported mesh. The boundary and edge names are looked up
// among the keys of previewFiles, so a name that differs from the key there would leave the
// matching preview field of the generation empty.
constexpr const char* kBindingFile = "mesh_binding.json";
constexpr const char* kMeshInfoFile = "mesh_info.json";
constexpr const char* kResultFile = "mesh_result.vtk";
constexpr const char* kBoundaryFile = "mesh_boundary.vtk";
constexpr const char* kEdgeFile = "mesh_edge.vtk";

// The first value of a form field, or "".
std::string formValue(const UploadedFile& file, const char* key)
{
    // An absent field and an empty one both give "", so callers can only test for empty. Of a
    // repeated field the first value wins.
    for (const auto& [name, value] : file.Values)
        if (name == key)
            return value;
    return "";
}

// A decimal integer with an optional sign; anything else counts as 0.
std::int64_t formInteger(const std::string& text)
{
    std::string_view digits = text;
    // std::from_chars takes a minus sign but no plus, so one leading plus is dropped first.
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The whole text must be consumed and fit 64 bits: "3" and "+3" give 3, while "3d" stops at
    // the d, " 3" fails on the blank and an overflowing number sets ec, so all of these give 0.
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? n : 0;
}

// Looks at the last extension only and ignores its case: "part.v2.PRBMSH" passes, "part.prbmsh.gz"
// and a name without a dot do not. The name is also required to be a safe one, as it becomes the
// stored file's base name.
bool isPrbmshUpload(const std::string& name)
{
    const auto dot = name.find_last_of('.');
    if (!isSafeUploadName(name) || dot == std::string::npos)
        return false;
    return toLowerASCII(name.substr(dot)) == ".prbmsh";
}

// Reads the spooled mesh; an unreadable spool is "read mesh failed", a
// refused mesh the parser's own text.
struct ParsedUpload {
    // Meaningful only while error is empty; after a failure it is a default value.
    msh2prbmsh::ConversionResult mesh;
    std::string error;
};

ParsedUpload parseUploadedMesh(const UploadedFile& file)
{
    // This open is only a probe that tells an unreadable spool from a refused mesh; ReadFile then
    // goes to the path by itself.
    if (const auto readable = FdReader::open(file.Path); readable.err)
        return {{}, kReadMeshFailed};
    auto mesh = msh2prbmsh::ReadFile(file.Path);
    if (mesh.err)
        return {{}, mesh.err.text()};
    return {std::move(mesh.value), ""};
}

// Removes a stored generation on every way out until kept.
class GenerationGuard {
public:
    // Create it only once the generation is in the store, since its destructor rolls back by ID.
    // It keeps a reference to the server and its own copies of both IDs, so it must not outlive
    // the server.
    GenerationGuard(Server& server, std::string projectID, std::string generationID)
        : server_(server), projectID_(std::move(projectID)), generationID_(std::move(generationID))
    {
    }
    ~GenerationGuard()
    {
        if (!kept_)
            server_.rollbackGeneration(projectID_, kAssetKindMesh, generationID_);
    }
    // Call this after the last step that can fail and would leave the generation without an owner.
    void keep() { kept_ = true; }

private:
    Server& server_;
    std::string projectID_, generationID_;
    bool kept_ = false;
};

} // namespace

// Stores the uploaded mesh as a new generation, derives its binding, info and preview files and
// returns the record describing them. No simulation refers to the generation yet, so the caller
// must guard it until it is attached. The path and the parsed mesh must come from the same upload:
// the bytes are stored from one and all derived files are built from the other.
Result<meshGeneration>
Server::prepareImportedSimulationMesh(const std::string& projectID, const std::string& baseName,
                                      const std::string& path,
                                      const msh2prbmsh::ConversionResult& mesh)
{
    // The spool is read a second time here, so the store receives the uploaded bytes rather than a
    // rewritten form of the parsed mesh.
    auto stream = FdReader::open(path);
    if (stream.err)
        return {{}, stream.err};
    const auto saved = store->SaveNextGenerationAssetReader(projectID, kAssetKindMesh, baseName,
                                                            *stream.value, false);
    if (saved.err)
        return {{}, saved.err};
    // From here each early return removes the mesh and whatever derived files were already saved
    // with it.
    GenerationGuard guard(*this, projectID, saved.value.GenerationID);
    meshGeneration g;
    g.ID = saved.value.GenerationID;
    g.Name = g.GeneratedFrom = baseName;
    g.CreatedAt = formatRecordTime(RecordTime::utc(nowUTC()));
    g.SourceKind = "upload";
    g.PreviewResultFile = kResultFile;
    g.MeshBindingFile = kBindingFile;
    g.Files.push_back({baseName, saved.value.BlobID, saved.value.Bytes, false});
    g.Attrs = json::Value::map();
    g.Attrs.set("dimension", mesh.Dimension);
    g.Attrs.set("driver", solverinput::kImportDriver);
    // The binding names the generation ID and the blob ID, which are known only after the mesh has
    // been saved, so it cannot be prepared earlier.
    const std::string binding = solverinput::encodeMeshBinding(solverinput::importedMeshBinding(
        g.ID, saved.value.BlobID, mesh.Dimension, mesh.DomainIDs, mesh.FacetRefs));
    // The map is keyed by file name, so each derived file is saved once, and the binding and info
    // files replace a preview of the same name if there were one.
    std::map<std::string, std::string> derived = previewFiles(mesh);
    derived[kBindingFile] = binding;
    derived[kMeshInfoFile] = simulationMeshInfo(baseName, "upload", g.ID, mesh, saved.value.Bytes);
    // These two previews are optional: the record names them only when previewFiles made them, and
    // otherwise the fields stay empty.
    if (derived.count(kBoundaryFile))
        g.PreviewBoundaryFile = kBoundaryFile;
    if (derived.count(kEdgeFile))
        g.PreviewEdgeFile = kEdgeFile;
    for (const auto& [name, bytes] : derived) {
        const auto sha =
            store->SaveGenerationFile(projectID, kAssetKindMesh, g.ID, name, bytes, false);
        if (sha.err)
            return {{}, sha.err};
        // Each file is recorded only after its save succeeded, with the hash the store returned,
        // so the list starts with the mesh itself and then follows the map's name order.
        g.Files.push_back({name, sha.value, static_cast<std::int64_t>(bytes.size()), false});
        // The binding's hash is kept a second time in its own field, apart from the file list.
        if (name == kBindingFile)
            g.MeshBindingSHA256 = sha.value;
    }
    // All files are stored, so this guard lets go; the callers set up their own right after the
    // return.
    guard.keep();
    return {std::move(g), Error()};
}

// The checks run from cheap to costly: project, form fields and file name first, then parsing,
// then storing. A refusal before the store is touched needs no cleanup, and every later one is
// cleaned up by a guard.
void Server::createSimulationFromMesh(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, kMeshReadProjectFailed);
    if (!project.found)
        return writeError(res, 404, kMeshProjectNotFound);
    const auto file = parseMultipartUploadFile(res, req, maxUploadBytes(cfg));
    // The form reader has been given the response and answers its own failures, so nothing more
    // may be written here.
    if (!file)
        return;
    const std::string name = trimSpace(formValue(*file, "name"));
    const std::string problemType = formValue(*file, "problem_type");
    const std::int64_t dimension = formInteger(formValue(*file, "dimension"));
    // Builds the initial parameters and also checks the problem type and dimension. A dimension
    // that is missing or no number arrives here as 0.
    const auto params = solverinput::NewProjectParams(problemType, dimension);
    if (params.err)
        return writeError(res, 400, params.err.text());
    if (name.empty())
        return writeError(res, 400, errSimulationNameRequired().text());
    if (!isPrbmshUpload(file->Filename))
        return writeError(res, 400, kSelectPrbmsh);

    // Held until the handler returns. The guard below is declared later and so destroyed earlier,
    // which means a rollback still runs under this lock.
    std::lock_guard cadEdit(cadEditMu);
    const ParsedUpload parsed = parseUploadedMesh(*file);
    if (!parsed.error.empty())
        return writeError(res, 400, parsed.error);
    // The form's dimension has already shaped the parameters, so the mesh has to agree with it: a
    // form saying 3 with a 2-D mesh is refused.
    if (parsed.mesh.Dimension != dimension)
        return writeError(res, 400, kDimensionMismatch);
    const auto generation =
        prepareImportedSimulationMesh(projectID, file->Filename, file->Path, parsed.mesh);
    if (generation.err)
        return writeSimulationMutationError(res, generation.err);
    // Takes over from the guard inside prepareImportedSimulationMesh, which released the
    // generation when it returned.
    GenerationGuard guard(*this, projectID, generation.value.ID);
    Simulation sim;
    sim.SimulationID = newID();
    sim.ProjectID = projectID;
    sim.Name = name;
    sim.SourceKind = "imported";
    sim.ProblemType = problemType;
    sim.Dimension = dimension;
    if (Error e = store->CreateSimulation(sim, params.value, kDefaultSimulationResultControl,
                                          {generation.value})) {
        // Returns true once it has answered a refusal it knows. Any other error is logged with its
        // detail, while the client gets only the general text; in both cases the guard removes the
        // generation.
        if (writeCreateSimulationRefusal(res, e))
            return;
        logger.error("create simulation from mesh",
                     {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, kMeshCreateFailed);
    }
    // The simulation now owns the generation. A failure of the read below answers 500 but undoes
    // nothing.
    guard.keep();
    // The answer is made from the stored state, because the local sim holds just the fields set
    // above and not, for instance, the authoring version a client must send with its next change.
    const auto state = store->GetSimulationAuthoring(projectID, sim.SimulationID);
    if (state.err || !state.found)
        return writeError(res, 500, kMeshReadSimulationFailed);
    writeJSON(res, 201, state.value.Simulation.toJSON());
}

// Adds a further mesh to an existing simulation. The simulation is looked up before the upload is
// read, so an unknown one is refused without spooling the file, and its dimension is the one the
// new mesh must have.
void Server::importSimulationMesh(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const std::string simulationID = req.param("simulationID");
    const auto state = store->GetSimulationAuthoring(projectID, simulationID);
    if (state.err || !state.found)
        return writeSimulationMutationError(res, state.err ? state.err : errNotExist());
    const auto file = parseMultipartUploadFile(res, req, maxUploadBytes(cfg));
    if (!file)
        return;
    const std::string expected = formValue(*file, "expected_authoring_version");
    if (expected.empty())
        return writeError(res, 400, kExpectedRequired);
    // Compared as text, so the client has to send the version exactly as it was formatted for it.
    // This early test only spares parsing and storing a mesh for a stale request;
    // AddSimulationMesh receives the expected version again, since the simulation may change in
    // the meantime.
    if (expected != formatRecordTime(state.value.Simulation.AuthoringVersion))
        return writeSimulationMutationError(res, errProjectAuthoringVersionConflict());
    if (!isPrbmshUpload(file->Filename))
        return writeError(res, 400, kSelectPrbmsh);
    const ParsedUpload parsed = parseUploadedMesh(*file);
    if (!parsed.error.empty())
        return writeError(res, 400, parsed.error);
    if (parsed.mesh.Dimension != state.value.Simulation.Dimension)
        return writeError(res, 400, kDimensionMismatch);
    const auto generation =
        prepareImportedSimulationMesh(projectID, file->Filename, file->Path, parsed.mesh);
    if (generation.err)
        return writeSimulationMutationError(res, generation.err);
    // A conflict found while adding the mesh leaves the new generation unused, and this guard then
    // removes it.
    GenerationGuard guard(*this, projectID, generation.value.ID);
    const auto added =
        store->AddSimulationMesh(projectID, simulationID, expected, generation.value);
    if (added.err)
        return writeSimulationMutationError(res, added.err);
    guard.keep();
    writeJSON(res, 201, added.value.toJSON());
}

void Server::selectSimulationMesh(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kMeshBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kSelectRequired);
    // Members are looked up only in an object; a body such as [] or "x" leaves both pointers null
    // and falls into the same 400 as a missing field.
    const json::Value* generation =
        body.value.is_object() ? body.value.find("generation_id") : nullptr;
    const json::Value* expected =
        body.value.is_object() ? body.value.find("expected_authoring_version") : nullptr;
    if (!generation || !generation->is_string() || generation->text().empty() || !expected ||
        !expected->is_string() || expected->text().empty())
        return writeError(res, 400, kSelectRequired);
    // The expected version is passed on to the store and not compared here. On success the whole
    // updated state is returned, so the client also receives the version for its next edit.
    const auto selected = store->SelectSimulationMesh(
        req.param("projectID"), req.param("simulationID"), expected->text(), generation->text());
    if (selected.err)
        return writeSimulationMutationError(res, selected.err);
    writeJSON(res, 200, selected.value.toJSON());
}

void Server::deleteSimulationMesh(HttpRequest& req, HttpResponse& res)
{
    const auto body = readJSONBody(req, kMeshBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kDeleteRequired);
    // The generation to delete comes from the path, so the body has to carry nothing but the
    // version, as a non-empty string.
    const json::Value* expected =
        body.value.is_object() ? body.value.find("expected_authoring_version") : nullptr;
    if (!expected || !expected->is_string() || expected->text().empty())
        return writeError(res, 400, kDeleteRequired);
    const auto deleted =
        store->DeleteSimulationMesh(req.param("projectID"), req.param("simulationID"),
                                    expected->text(), req.param("generationID"));
    if (deleted.err)
        return writeSimulationMutationError(res, deleted.err);
    writeJSON(res, 200, deleted.value.toJSON());
}

} // namespace kor::app
