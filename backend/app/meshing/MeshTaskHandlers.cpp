// The mesher setting (GET/PUT /api/mesher), the project mesh route that
// queues a mesh task, the task and cancel routes, and the start-up sweep of
// tasks a previous backend left unfinished.
#include "ConfigEnv.h"
#include "GeometryLibrary.h"
#include "GmshMesher.h"
#include "Job.h"
#include "JsonDecode.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "MeshInfo.h"
#include "MeshTaskRunner.h"
#include "Paths.h"
#include "QuotedText.h"
#include "RequestBody.h"
#include "Server.h"
#include "StoreFiles.h"
#include "ToolDetection.h"

namespace kor::app {

namespace {

// Keeps the mesher setting in the server's configuration and turns a mesh request into a stored
// task that the runner carries out. Handlers work on the copy that mesherConfig takes under
// mesherMu, and setMesherDriver changes driver and path together under the same lock.
// generateProjectMesh checks the request, geometry and mesher first, then stores the task and only
// then starts it. The task and cancel routes work from the stored record, and cancelling has to
// allow for a task that ends at the same moment.
constexpr std::int64_t kMeshRequestLimit = 4 << 20;
constexpr const char* kRestarted = "网格生成因后端重启而中断，请重新生成。";

// Maps the accepted spellings to one driver name: " GMSH " gives "gmsh-file". An empty result is
// how callers learn that the name is not supported.
std::string normalizeMesherDriver(std::string_view name)
{
    const std::string d = toLowerASCII(trimSpace(name));
    if (d == "gmsh" || d == "gmsh-file")
        return "gmsh-file";
    if (d == "netgen" || d == "netgen-file")
        return "netgen-file";
    return "";
}

// Tries the environment variable, then the parent of a case library directory called "cases", then
// a default relative to the working directory.
std::string runtimeAssetsRoot(const Config& cfg)
{
    if (const char* env = std::getenv("APP_RUNTIME_ASSETS_ROOT"); env && !trimSpace(env).empty())
        return cleanPath(trimSpace(env));
    const std::string cases = trimSpace(cfg.CaseLibraryDir);
    if (!cases.empty()) {
        const std::string clean = cleanPath(cases);
        const auto slash = clean.find_last_of('/');
        const std::string last = slash == std::string::npos ? clean : clean.substr(slash + 1);
        if (toLowerASCII(last) == "cases")
            return slash == std::string::npos ? "." : clean.substr(0, slash == 0 ? 1 : slash);
    }
    return cleanPath("../runtime-assets");
}

std::string discoverMesherPath(const Config& cfg, std::string_view driver)
{
    const std::string d = normalizeMesherDriver(driver);
    if (d == "gmsh-file")
        return detectDefaultGmsh(runtimeAssetsRoot(cfg));
    if (d == "netgen-file")
        return detectDefaultNetgen(runtimeAssetsRoot(cfg));
    return "";
}

json::Value candidate(const std::string& driver, const std::string& path, bool available,
                      bool active)
{
    json::Value v = json::Value::record();
    v.set("driver", driver);
    v.set("path", path);
    v.set("available", available);
    v.set("active", active);
    return v;
}

// Works on the configuration passed in, so the whole status describes one setting even if another
// request changes it meanwhile.
json::Value mesherStatus(const Config& cfg)
{
    const std::string configured = normalizeMesherDriver(cfg.MesherDriver);
    const std::string configuredPath = trimSpace(cfg.MesherPath);
    json::Value candidates = json::Value::array();
    for (const char* driver : {"gmsh-file", "netgen-file"}) {
        std::string path = discoverMesherPath(cfg, driver);
        bool available = !path.empty() && executableExists(path);
        const bool active = configured == driver;
        // The configured path replaces the discovered one even if it cannot be executed; the entry
        // then shows that path with available false.
        if (active && !configuredPath.empty()) {
            path = configuredPath;
            available = executableExists(path);
        }
        candidates.push_back(candidate(driver, path, available, active));
    }
    const bool usable = !configuredPath.empty() && executableExists(configuredPath) &&
                        !isUnsupportedMesherDriver(cfg.MesherDriver);
    json::Value v = json::Value::record();
    // Reports the driver as configured, only trimmed, so a name that normalizeMesherDriver would
    // turn into an empty text stays visible.
    v.set("active", candidate(trimSpace(cfg.MesherDriver), configuredPath, usable, true));
    v.set("candidates", std::move(candidates));
    return v;
}

// Changes only the record in memory; the caller has to store it.
void failRestarted(MeshTask& t)
{
    t.Status = "FAILED";
    t.FinishedAt = nowUTC();
    t.Error = kRestarted;
    t.ReasonCode = "BACKEND_RESTARTED";
}

} // namespace

// Returns a copy, so driver and path belong together and the caller holds no lock while it uses
// them.
Config Server::mesherConfig() const
{
    std::lock_guard lock(mesherMu);
    return cfg;
}

void Server::getMesherStatus(HttpRequest&, HttpResponse& res)
{
    writeJSON(res, 200, mesherStatus(mesherConfig()));
}

void Server::setMesherDriver(HttpRequest& req, HttpResponse& res)
{
    std::string raw;
    const auto body = readJSONBody(req, kMeshRequestLimit, &raw);
    std::string driver, path;
    if (body.status == BodyRead::Ok) {
        if (!body.value.is_object())
            return writeError(res, 400, "invalid json");
        const json::Value* d = body.value.find("driver");
        const json::Value* p = body.value.find("path");
        // A null member counts as absent, while a number or another type is refused.
        if ((d && !d->is_null() && !d->is_string()) || (p && !p->is_null() && !p->is_string()))
            return writeError(res, 400, "invalid json");
        driver = d && d->is_string() ? d->text() : "";
        path = p && p->is_string() ? p->text() : "";
    } else if (body.status == BodyRead::TooLarge || !trimSpace(raw).empty()) {
        return writeError(res, 400, "invalid json");
    }
    const std::string normalized = normalizeMesherDriver(driver);
    if (normalized.empty())
        return writeError(res, 400, "unsupported mesher driver");
    path = trimSpace(path);
    // Discovery runs only when the request names no path; a given path is never replaced by a
    // discovered one.
    if (path.empty())
        path = discoverMesherPath(mesherConfig(), normalized);
    if (path.empty() || !executableExists(path))
        return writeError(res, 404, "mesher command not found");
    {
        // Both fields change under one lock, so no copy pairs the new driver with the old path.
        // mesherConfig takes the same lock, which is why the answer is built after this block.
        std::lock_guard lock(mesherMu);
        cfg.MesherDriver = normalized;
        cfg.MesherPath = path;
    }
    writeJSON(res, 200, mesherStatus(mesherConfig()));
}

// The returned text reaches the client as the 503 message of generateProjectMesh. A driver
// beginning with "netgen" gets its own wording.
Error Server::validateMesher()
{
    const Config c = mesherConfig();
    const std::string driver = toLowerASCII(trimSpace(c.MesherDriver));
    if (isUnsupportedMesherDriver(driver))
        return Error::make((driver.rfind("netgen", 0) == 0 ? "unsupported netgen mesher driver "
                                                           : "unsupported mesher driver ") +
                           kor::quoted(driver));
    const std::string path = trimSpace(c.MesherPath);
    if (path.empty())
        return Error::make("mesher command not configured");
    if (!executableExists(path))
        return Error::make("mesher command not found");
    return Error();
}

void Server::generateProjectMesh(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    std::string raw;
    const auto body = readJSONBody(req, kMeshRequestLimit, &raw);
    meshGenerationRequest request;
    if (body.status == BodyRead::Ok) {
        auto decoded = decodeMeshGenerationRequest(body.value);
        if (decoded.err || !body.value.is_object())
            return writeError(res, 400, "invalid json");
        request = std::move(decoded.value);
    } else if (body.status == BodyRead::TooLarge || !trimSpace(raw).empty()) {
        return writeError(res, 400, "invalid json");
    }
    if (trimSpace(request.BindingMode).empty())
        request.BindingMode = "cad_bound";
    // An empty physical_groups list is let through; only a list with entries is refused.
    if (request.BindingPlan || (request.PhysicalGroups && !request.PhysicalGroups->empty()))
        return writeError(res, 400,
                          "cad_bound binding_plan and physical_groups are server-managed");
    request.BindingPlan.reset();
    const auto read = app::readGeometryLibrary(*store, projectID);
    if (read.err)
        return writeError(res, 500, "read geometry failed");
    // item points into read.library, so read has to stay alive until the task is filled in.
    const geometryItem* item = read.found ? read.library.activeItem() : nullptr;
    if (!item)
        return writeError(res, 404, "geometry not available");
    // Read only to make sure that the source exists; the task records its name, not its bytes.
    const auto source = store->ReadProjectFile(projectID, item->SourceName);
    if (source.err)
        return writeError(res, 500, "read geometry source failed");
    if (!source.found)
        return writeError(res, 404, "geometry source not available");
    if (request.ElementOrder > 1)
        return writeError(res, 400, "only first-order mesh elements are supported");
    // Refinement targets refer to one geometry generation. A request made for generation A is
    // refused once B is active; one that names no generation is accepted.
    if (!request.CADGeneration.empty() && request.CADGeneration != item->Generation)
        return writeError(res, 409,
                          "CAD refinement targets belong to a different geometry generation");
    if (Error e = validateMesher())
        return writeError(res, 503, e.text());
    const auto regions = store->ReadGenerationFile(projectID, kAssetKindGeometry, item->Generation,
                                                   "geometry_regions.json");
    if (regions.err)
        return writeError(res, 500, regions.err.text());
    const Config c = mesherConfig();
    MeshTask task;
    task.TaskID = newID();
    task.ProjectID = projectID;
    task.Status = "QUEUED";
    task.CreatedAt = nowUTC();
    task.Request = request.toJSON();
    // Records the geometry generation in the task, so the record keeps naming it when another
    // geometry becomes active later.
    SimulationGeometryReference ref{item->ID, item->Generation, item->SourceName, item->Files};
    task.Geometry = ref.toJSON();
    // Copied into the task, so a later setMesherDriver call does not change what this record says.
    task.MesherDriver = c.MesherDriver;
    task.MesherPath = c.MesherPath;
    // The regions are optional: if the file is missing or does not parse, the task is created
    // without selections.
    if (regions.found) {
        const auto parsed = json::parse(regions.value);
        if (!parsed.err)
            task.GeometrySelections = parsed.value;
    }
    // Stored before the runner starts, so the id in the answer can already be looked up and
    // cancelled. If storing fails, nothing is started.
    if (Error e = store->CreateMeshTask(task)) {
        logger.error("create mesh task", {{"project_id", projectID}, {"error", e.text()}});
        return writeError(res, 500, "create mesh task failed");
    }
    meshRunner->Start(task);
    json::Value answer = json::Value::record();
    answer.set("taskId", task.TaskID);
    writeJSON(res, 202, answer);
}

void Server::getProjectMeshTask(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    if (!requireProject(*store, res, projectID))
        return;
    const auto task = store->GetMeshTask(req.param("taskID"));
    if (task.err)
        return writeError(res, 500, "get mesh task failed");
    // A simulation id in the route narrows the lookup: the task must then belong to that
    // simulation as well as to the project.
    const bool simulationRoute = !req.param("simulationID").empty();
    // A task of another project is answered exactly like a missing one.
    if (!task.found || task.value.ProjectID != projectID ||
        (simulationRoute && task.value.SimulationID != req.param("simulationID")))
        return writeError(res, 404, "mesh task not found");
    writeJSON(res, 200, task.value.toJSON());
}

void Server::cancelProjectMeshTask(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    if (!requireProject(*store, res, projectID))
        return;
    const std::string taskID = req.param("taskID");
    json::Value cancelled = json::Value::record();
    cancelled.set("cancelled", true);
    // Goes round again only when the status changed between read and write. If a task read as
    // RUNNING completes before the write, the write is refused, the next round reads the final
    // status and the answer is 409.
    for (;;) {
        auto task = store->GetMeshTask(taskID);
        if (task.err)
            return writeError(res, 500, "get mesh task failed");
        const bool simulationRoute = !req.param("simulationID").empty();
        if (!task.found || task.value.ProjectID != projectID ||
            (simulationRoute && task.value.SimulationID != req.param("simulationID")))
            return writeError(res, 404, "mesh task not found");
        const std::string status = normalizeJobStatus(task.value.Status);
        // Cancelling a task that is already cancelled succeeds, so a repeated request gets the
        // same answer.
        if (status == "CANCELED")
            return writeJSON(res, 200, cancelled);
        if (status != "QUEUED" && status != "RUNNING" && status != "POSTPROCESS")
            return writeError(res, 409, "mesh task is not active");
        // The process is stopped before the record changes. A failed stop is only logged, and the
        // task is still marked as cancelled.
        if (Error e = meshRunner->Cancel(taskID))
            logger.error("cancel mesh task: process terminate failed, updating status anyway",
                         {{"task_id", taskID}, {"error", e.text()}});
        task.value.Status = "CANCELED";
        task.value.FinishedAt = nowUTC();
        task.value.Error = "cancelled";
        task.value.ReasonCode = "CANCELLED_BY_USER";
        // Written only over the status read; a task that ended meanwhile is
        // read again.
        const auto written = store->UpdateMeshTaskIfStatus(task.value, status);
        if (written.err)
            return writeError(res, 500, "update mesh task failed");
        if (written.value)
            return writeJSON(res, 200, cancelled);
    }
}

// Fails every task in an active state without asking the runner, so it must run before new tasks
// are started, or it would fail live ones too. The first store error ends the sweep and leaves the
// remaining tasks as they were.
void Server::reconcilePersistedMeshTasks()
{
    const auto projects = store->ListProjects();
    if (projects.err) {
        logger.error("reconcile persisted mesh tasks", {{"error", projects.err.text()}});
        return;
    }
    for (const Project& p : projects.value) {
        auto tasks = store->ListProjectMeshTasks(p.ProjectID);
        if (tasks.err) {
            logger.error("reconcile persisted mesh tasks", {{"error", tasks.err.text()}});
            return;
        }
        for (MeshTask& t : tasks.value) {
            const std::string status = normalizeJobStatus(t.Status);
            // Tasks that have already ended keep their status, error and finish time.
            if (status != "QUEUED" && status != "RUNNING" && status != "POSTPROCESS")
                continue;
            failRestarted(t);
            if (Error e = store->UpdateMeshTask(t)) {
                logger.error("reconcile persisted mesh tasks", {{"error", e.text()}});
                return;
            }
        }
    }
}

} // namespace kor::app
