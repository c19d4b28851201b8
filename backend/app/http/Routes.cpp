// The route table, grouped by the subsystem that owns each handler: core
// and stores (system, storage, AI relay, client errors), projects, materials
// and cases, simulations, CAD, meshing, runs and the job queue.
#include "Routes.h"
#include "HttpMiddleware.h"

namespace kor::app {

namespace {

// The largest body each route reads (see RouteSpec).
constexpr std::int64_t kNoBody = kRouteTakesNoBody;
// Rows with this marker get no shared figure from the table. It stands on nearly every POST and
// PUT row, and also on the DELETE of one mesh generation, while six of the other DELETE rows take
// no body. The extra routes added in buildApiRouter get the same marker.
constexpr std::int64_t kOwnLimit = kRouteBodyOwnLimit;
// Three rows use this shared bound: creating a project, renaming a project and deleting a
// simulation. A new row whose handler does not set its own bound belongs here or under kNoBody.
constexpr std::int64_t kJSONBody = kJSONBodyLimit;

// Each row is filled by position: method, path, handler name, gated flag, body limit. A field
// inserted in the middle of RouteSpec therefore shifts the values of every row. The handler name
// must match a key of the map in Server::bindHandler letter for letter, since a misspelt name
// still compiles and the route then answers 501. Names may repeat: writeGeometryModel serves three
// rows, and createProjectRun serves both the project and the simulation path. Where a long path is
// split into two adjacent literals, the compiler joins them, so no comma may stand between them.
constexpr RouteSpec kRoutes[] = {
    // The /api prefix itself.
    {"GET", "/api/health", "writeHealth", false, kNoBody},
    {"GET", "/api/version", "writeVersion", false, kNoBody},
    {"GET", "/api/session", "writeDesktopSession", true, kNoBody},
    // Backend core and stores.
    {"GET", "/api/system", "getSystemInfo", true, kNoBody},
    {"GET", "/api/system/check-update", "checkUpdate", true, kNoBody},
    {"GET", "/api/storage", "getStorageUsage", true, kNoBody},
    {"DELETE", "/api/storage/cache", "clearStorageCache", true, kNoBody},
    {"GET", "/api/ai/config", "getAIConfig", true, kNoBody},
    {"PUT", "/api/ai/config", "setAIConfig", true, kOwnLimit},
    {"GET", "/api/ai/session", "getAISession", true, kNoBody},
    {"PUT", "/api/ai/session", "putAISession", true, kOwnLimit},
    {"POST", "/api/ai/chat", "aiChat", true, kOwnLimit},
    {"POST", "/api/ai/chat-task", "aiChatTask", true, kOwnLimit},
    {"GET", "/api/ai/chat-task/{taskID}", "getAIChatTask", true, kNoBody},
    {"POST", "/api/ai/test", "aiTest", true, kOwnLimit},
    {"POST", "/api/client-errors", "reportClientError", true, kOwnLimit},
    // Projects, materials and cases.
    {"GET", "/api/cases", "listCases", true, kNoBody},
    {"GET", "/api/cases/status", "getCaseStatus", true, kNoBody},
    {"POST", "/api/cases/catalog/refresh", "refreshCaseCatalog", true, kOwnLimit},
    {"GET", "/api/cases/{caseID}/preview", "getCasePreview", true, kNoBody},
    {"GET", "/api/cases/{caseID}", "getCase", true, kNoBody},
    {"POST", "/api/cases/{caseID}/projects", "createProjectFromCase", true, kOwnLimit},
    {"GET", "/api/materials", "listMaterials", true, kNoBody},
    {"POST", "/api/materials", "createMaterial", true, kOwnLimit},
    {"POST", "/api/materials/import", "importMaterials", true, kOwnLimit},
    {"POST", "/api/materials/export", "exportMaterials", true, kOwnLimit},
    {"GET", "/api/materials/{materialID}", "getMaterial", true, kNoBody},
    {"PUT", "/api/materials/{materialID}", "updateMaterial", true, kOwnLimit},
    {"DELETE", "/api/materials/{materialID}", "deleteMaterial", true, kNoBody},
    {"POST", "/api/projects", "createProject", true, kJSONBody},
    {"GET", "/api/projects", "listProjects", true, kNoBody},
    {"POST", "/api/projects/import", "importProject", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}", "getProject", true, kNoBody},
    {"PUT", "/api/projects/{projectID}", "renameProject", true, kJSONBody},
    {"POST", "/api/projects/{projectID}/copy", "copyProject", true, kOwnLimit},
    {"DELETE", "/api/projects/{projectID}", "deleteProject", true, kNoBody},
    {"GET", "/api/projects/{projectID}/preview", "getProjectPreview", true, kNoBody},
    {"PUT", "/api/projects/{projectID}/preview", "saveProjectPreview", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/export", "exportProject", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/export-case", "exportCaseCandidate", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/authoring", "getProjectAuthoring", true, kNoBody},
    {"PUT", "/api/projects/{projectID}/authoring", "saveProjectAuthoring", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/authoring/parameters/preview", "previewProjectParameters",
     true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/selections", "getProjectSelections", true, kNoBody},
    {"PUT", "/api/projects/{projectID}/selections", "saveProjectSelections", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/assets", "getProjectAssets", true, kNoBody},
    {"GET", "/api/projects/{projectID}/files", "listProjectFiles", true, kNoBody},
    {"POST", "/api/projects/{projectID}/files", "uploadProjectFile", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/files/{fileName}", "downloadProjectFile", true, kNoBody},
    {"DELETE", "/api/projects/{projectID}/jobs/{jobID}", "deleteProjectJob", true, kNoBody},
    {"GET", "/api/jobs/{jobID}/parameters", "getJobParameters", true, kNoBody},
    // Simulations.
    {"GET", "/api/projects/{projectID}/simulations", "listSimulations", true, kNoBody},
    {"POST", "/api/projects/{projectID}/simulations", "createSimulation", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/simulations/import", "createSimulationFromMesh", true,
     kOwnLimit},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}", "renameSimulation", true,
     kOwnLimit},
    {"DELETE", "/api/projects/{projectID}/simulations/{simulationID}", "deleteSimulation", true,
     kJSONBody},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/copy", "copySimulation", true,
     kOwnLimit},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/geometry",
     "setSimulationGeometry", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/geometry-info",
     "getSimulationGeometryInfo", true, kNoBody},
    {"GET",
     "/api/projects/{projectID}/simulations/{simulationID}/geometry-preview/{generationID}/files/"
     "{fileName}",
     "getSimulationGeometryPreview", true, kNoBody},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/authoring",
     "getSimulationAuthoring", true, kNoBody},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/authoring",
     "saveSimulationAuthoring", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/meshes/import",
     "importSimulationMesh", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/workspace", "getSimulationWorkspace", true, kNoBody},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/mesh/tasks",
     "listSimulationMeshTasks", true, kNoBody},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/meshes/generate",
     "generateSimulationMesh", true, kOwnLimit},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/meshes/active",
     "selectSimulationMesh", true, kOwnLimit},
    {"DELETE", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}",
     "deleteSimulationMesh", true, kOwnLimit},
    {"GET",
     "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}/files/{fileName}",
     "getSimulationMeshFile", true, kNoBody},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}/regions",
     "updateSimulationMeshRegion", true, kOwnLimit},
    // CAD handling.
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/geometry-preparation",
     "getSimulationGeometryPreparation", true, kNoBody},
    {"GET", "/api/projects/{projectID}/cad-document", "getCadDocument", true, kNoBody},
    {"POST", "/api/projects/{projectID}/cad-document/export", "exportCadDocument", true, kOwnLimit},
    {"POST", "/api/cad-sketch/solve", "solveCadSketch", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/cad-document", "editCadDocument", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/geometry", "getProjectGeometry", true, kNoBody},
    {"POST", "/api/projects/{projectID}/geometry", "uploadProjectGeometry", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/geometry/models", "writeGeometryModel", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/geometry/{geometryID}/copy", "writeGeometryModel", true,
     kOwnLimit},
    {"PUT", "/api/projects/{projectID}/geometry/{geometryID}", "writeGeometryModel", true,
     kOwnLimit},
    {"PUT", "/api/projects/{projectID}/geometry/active", "setProjectActiveGeometry", true,
     kOwnLimit},
    {"DELETE", "/api/projects/{projectID}/geometry/{geometryID}", "deleteProjectGeometry", true,
     kNoBody},
    {"POST", "/api/projects/{projectID}/geometry/preview", "generateProjectGeometryPreview", true,
     kOwnLimit},
    {"GET", "/api/projects/{projectID}/face-volumes", "getProjectFaceVolumes", true, kNoBody},
    {"GET", "/api/projects/{projectID}/cad-topology", "getProjectCadTopology", true, kNoBody},
    {"GET", "/api/projects/{projectID}/cad-structure", "getProjectCadStructure", true, kNoBody},
    {"GET", "/api/projects/{projectID}/geometry-info", "getProjectGeometryInfo", true, kNoBody},
    {"GET", "/api/projects/{projectID}/cad-assembly", "getCadAssembly", true, kNoBody},
    {"POST", "/api/projects/{projectID}/cad-assembly", "ensureCadAssembly", true, kOwnLimit},
    {"POST", "/api/projects/{projectID}/cad-assembly/resolve", "resolveCadAssembly", true,
     kOwnLimit},
    {"POST", "/api/projects/{projectID}/cad-assembly/tasks/{taskID}/cancel",
     "cancelCadAssemblyTask", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/cad-assembly/resources/*", "getCadAssemblyResource", true,
     kNoBody},
    // Meshing.
    {"GET", "/api/mesher", "getMesherStatus", true, kNoBody},
    {"PUT", "/api/mesher", "setMesherDriver", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/mesh/tasks/{taskID}",
     "getProjectMeshTask", true, kNoBody},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/mesh/tasks/{taskID}/cancel",
     "cancelProjectMeshTask", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}/binding",
     "getSimulationMeshBinding", true, kNoBody},
    {"POST", "/api/projects/{projectID}/mesh", "generateProjectMesh", true, kOwnLimit},
    {"DELETE", "/api/projects/{projectID}/mesh", "deleteProjectMesh", true, kNoBody},
    {"GET", "/api/projects/{projectID}/mesh/tasks/{taskID}", "getProjectMeshTask", true, kNoBody},
    {"POST", "/api/projects/{projectID}/mesh/tasks/{taskID}/cancel", "cancelProjectMeshTask", true,
     kOwnLimit},
    {"GET", "/api/projects/{projectID}/mesh-info", "getProjectMeshInfo", true, kNoBody},
    {"GET", "/api/projects/{projectID}/mesh-binding", "getProjectMeshBinding", true, kNoBody},
    {"GET", "/api/projects/{projectID}/facet-refs", "getProjectFacetRefs", true, kNoBody},
    {"GET", "/api/projects/{projectID}/domain-ids", "getProjectDomainIDs", true, kNoBody},
    {"GET", "/api/local-preview", "downloadLocalPreview", true, kNoBody},
    // Runs and the job queue.
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/runs", "createProjectRun", true,
     kOwnLimit},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/job-views", "listProjectJobViews",
     true, kNoBody},
    {"POST", "/api/projects/{projectID}/runs", "createProjectRun", true, kOwnLimit},
    {"GET", "/api/projects/{projectID}/job-views", "listProjectJobViews", true, kNoBody},
    {"GET", "/api/projects/{projectID}/jobs/{jobID}/inputs/{inputName}", "getProjectJobSolverInput",
     true, kNoBody},
    {"POST", "/api/jobs/index/rebuild", "rebuildJobIndex", true, kOwnLimit},
    {"GET", "/api/jobs/{jobID}/view", "getJobView", true, kNoBody},
    {"POST", "/api/jobs/{jobID}/derivations", "requestJobDerivation", true, kOwnLimit},
    {"POST", "/api/jobs/{jobID}/operations/{operationID}/retry", "retryJobOperation", true,
     kOwnLimit},
    {"POST", "/api/jobs/{jobID}/operations/{operationID}/cancel", "cancelJobOperation", true,
     kOwnLimit},
    {"GET", "/api/artifacts/{artifactID}", "downloadArtifact", true, kNoBody},
    {"GET", "/api/artifacts/{artifactID}/representations/vtp", "downloadArtifactRepresentation",
     true, kNoBody},
    {"GET", "/api/artifacts/{artifactID}/representations/vector-vtp",
     "downloadArtifactVectorRepresentation", true, kNoBody},
    {"GET", "/api/artifacts/{artifactID}/representations/threshold-vtp",
     "downloadArtifactThresholdRepresentation", true, kNoBody},
};

} // namespace

// Gives read access to the same rows that buildApiRouter registers, so a caller can compare or
// list routes without building a router or binding a handler.
std::span<const RouteSpec> apiRouteTable()
{
    // The span copies nothing. It points into a constexpr array at namespace scope, which lasts as
    // long as the program, so callers may keep the span and the rows it refers to.
    return kRoutes;
}

// Turns the table into a working router in two steps: first the fixed rows in table order, then
// whatever `extra` adds. The `bind` callback turns a handler name into a callable, which keeps the
// table free of any Server type. Server::routes passes its own bindHandler here, together with the
// configured session token. Each call builds an independent router, so a change made to one result
// does not reach another.
Router buildApiRouter(const HandlerBinder& bind, const std::string& sessionToken,
                      const std::function<void(const RouteAdder&)>& extra)
{
    // Some rows overlap in shape: /api/cases/status also fits /api/cases/{caseID}, and PUT
    // .../geometry/active also fits PUT .../geometry/{geometryID}, which stands earlier in the
    // table. Nothing in this function settles which one answers. That rests with the Router's own
    // matching, so check it before adding a literal path beside a placeholder.
    Router router;
    // The gated flag is false on two rows, health and version, which a caller can reach before it
    // holds a token. A new row should be gated unless it has to answer such callers. An ungated
    // handler that shows more to a known caller must compare the token itself, as
    // Server::writeHealth does for the program paths.
    for (const RouteSpec& r : kRoutes) {
        // Binding happens once per row while the router is built, not once per request. An unknown
        // name therefore has to yield some handler here as well. Server::bindHandler returns one
        // that answers 501, so the route still exists and says why it cannot serve.
        HttpHandler h = bind(r.handler);
        // For a gated row the handler is wrapped in the session check before it is registered, so
        // the router sees a single callable either way. Only one arm of the conditional runs, so
        // `h` is moved from once. Two examples: GET /api/health registers the bare handler with
        // kRouteTakesNoBody, while PUT /api/projects/{projectID} registers the wrapped one with
        // kJSONBodyLimit. The handler name goes to the router along with the callable.
        router.add(r.method, r.path, r.handler,
                   r.gated ? requireDesktopSession(sessionToken, std::move(h)) : std::move(h),
                   r.max_body);
    }
    // An empty std::function throws when called, so a caller with no additional routes passes an
    // empty one and this test skips it. The adder given to `extra` refers to the local router and
    // to the caller's token by reference. It must be used during this call and not stored, because
    // both references may be dead once the function has returned.
    if (extra)
        extra([&](const std::string& method, const std::string& path, const std::string& name,
                  HttpHandler h) {
            // Additional routes have no gated flag to set: each one is put behind the session
            // check and carries the own-limit marker. A route that must be open to callers without
            // a token has to go into the table instead.
            router.add(method, path, name, requireDesktopSession(sessionToken, std::move(h)),
                       kRouteBodyOwnLimit);
        });
    // The router goes back by value and belongs to the caller. The handlers inside may still refer
    // to whatever `bind` captured, in the Server's case the Server object, which must therefore
    // outlive the router.
    return router;
}

} // namespace kor::app
