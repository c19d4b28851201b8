// The route table, grouped by the subsystem that owns each handler: core
// and stores (system, storage, AI relay, client errors), projects, materials
// and cases, simulations, CAD, meshing, runs and the job queue.
#include "Routes.h"
#include "HttpMiddleware.h"

namespace kor::app {

namespace {

// Each row holds the HTTP method, the path pattern, the handler's name and the flag for the
// desktop session gate. Only the health and version rows carry false; another row set to false
// would be served without requireDesktopSession around its handler. Names may repeat:
// writeGeometryModel stands in three rows (POST models, POST copy, PUT by geometryID) and
// getProjectMeshTask in two, with and without a simulationID in the path. Such a handler has to
// cope with every pattern that names it, so a changed path parameter must be checked against all
// rows sharing the name.
constexpr RouteSpec kRoutes[] = {
    // The /api prefix itself.
    {"GET", "/api/health", "writeHealth", false},
    {"GET", "/api/version", "writeVersion", false},
    {"GET", "/api/session", "writeDesktopSession", true},
    // Backend core and stores.
    {"GET", "/api/system", "getSystemInfo", true},
    {"GET", "/api/system/check-update", "checkUpdate", true},
    {"GET", "/api/storage", "getStorageUsage", true},
    {"DELETE", "/api/storage/cache", "clearStorageCache", true},
    {"GET", "/api/ai/config", "getAIConfig", true},
    {"PUT", "/api/ai/config", "setAIConfig", true},
    {"GET", "/api/ai/session", "getAISession", true},
    {"PUT", "/api/ai/session", "putAISession", true},
    {"POST", "/api/ai/chat", "aiChat", true},
    {"POST", "/api/ai/chat-task", "aiChatTask", true},
    {"GET", "/api/ai/chat-task/{taskID}", "getAIChatTask", true},
    {"POST", "/api/ai/test", "aiTest", true},
    {"POST", "/api/client-errors", "reportClientError", true},
    // Projects, materials and cases.
    {"GET", "/api/cases", "listCases", true},
    {"GET", "/api/cases/status", "getCaseStatus", true},
    {"POST", "/api/cases/catalog/refresh", "refreshCaseCatalog", true},
    {"GET", "/api/cases/{caseID}/preview", "getCasePreview", true},
    {"GET", "/api/cases/{caseID}", "getCase", true},
    {"POST", "/api/cases/{caseID}/projects", "createProjectFromCase", true},
    {"GET", "/api/materials", "listMaterials", true},
    {"POST", "/api/materials", "createMaterial", true},
    {"POST", "/api/materials/import", "importMaterials", true},
    {"POST", "/api/materials/export", "exportMaterials", true},
    {"GET", "/api/materials/{materialID}", "getMaterial", true},
    {"PUT", "/api/materials/{materialID}", "updateMaterial", true},
    {"DELETE", "/api/materials/{materialID}", "deleteMaterial", true},
    {"POST", "/api/projects", "createProject", true},
    {"GET", "/api/projects", "listProjects", true},
    {"POST", "/api/projects/import", "importProject", true},
    {"GET", "/api/projects/{projectID}", "getProject", true},
    {"PUT", "/api/projects/{projectID}", "renameProject", true},
    {"POST", "/api/projects/{projectID}/copy", "copyProject", true},
    {"DELETE", "/api/projects/{projectID}", "deleteProject", true},
    {"GET", "/api/projects/{projectID}/preview", "getProjectPreview", true},
    {"PUT", "/api/projects/{projectID}/preview", "saveProjectPreview", true},
    {"POST", "/api/projects/{projectID}/export", "exportProject", true},
    {"POST", "/api/projects/{projectID}/export-case", "exportCaseCandidate", true},
    {"GET", "/api/projects/{projectID}/authoring", "getProjectAuthoring", true},
    {"PUT", "/api/projects/{projectID}/authoring", "saveProjectAuthoring", true},
    {"POST", "/api/projects/{projectID}/authoring/parameters/preview", "previewProjectParameters", true},
    {"GET", "/api/projects/{projectID}/selections", "getProjectSelections", true},
    {"PUT", "/api/projects/{projectID}/selections", "saveProjectSelections", true},
    {"GET", "/api/projects/{projectID}/assets", "getProjectAssets", true},
    {"GET", "/api/projects/{projectID}/files", "listProjectFiles", true},
    {"POST", "/api/projects/{projectID}/files", "uploadProjectFile", true},
    {"GET", "/api/projects/{projectID}/files/{fileName}", "downloadProjectFile", true},
    {"DELETE", "/api/projects/{projectID}/jobs/{jobID}", "deleteProjectJob", true},
    {"GET", "/api/jobs/{jobID}/parameters", "getJobParameters", true},
    // Simulations.
    {"GET", "/api/projects/{projectID}/simulations", "listSimulations", true},
    {"POST", "/api/projects/{projectID}/simulations", "createSimulation", true},
    {"POST", "/api/projects/{projectID}/simulations/import", "createSimulationFromMesh", true},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}", "renameSimulation", true},
    {"DELETE", "/api/projects/{projectID}/simulations/{simulationID}", "deleteSimulation", true},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/copy", "copySimulation", true},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/geometry", "setSimulationGeometry", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/geometry-info", "getSimulationGeometryInfo", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/geometry-preview/{generationID}/files/{fileName}",
     "getSimulationGeometryPreview", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/authoring", "getSimulationAuthoring", true},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/authoring", "saveSimulationAuthoring", true},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/meshes/import", "importSimulationMesh", true},
    {"GET", "/api/projects/{projectID}/workspace", "getSimulationWorkspace", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/mesh/tasks", "listSimulationMeshTasks", true},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/meshes/generate", "generateSimulationMesh", true},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/meshes/active", "selectSimulationMesh", true},
    {"DELETE", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}", "deleteSimulationMesh", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}/files/{fileName}",
     "getSimulationMeshFile", true},
    {"PUT", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}/regions",
     "updateSimulationMeshRegion", true},
    // CAD handling.
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/geometry-preparation",
     "getSimulationGeometryPreparation", true},
    {"GET", "/api/projects/{projectID}/cad-document", "getCadDocument", true},
    {"POST", "/api/projects/{projectID}/cad-document/export", "exportCadDocument", true},
    {"POST", "/api/cad-sketch/solve", "solveCadSketch", true},
    {"POST", "/api/projects/{projectID}/cad-document", "editCadDocument", true},
    {"GET", "/api/projects/{projectID}/geometry", "getProjectGeometry", true},
    {"POST", "/api/projects/{projectID}/geometry", "uploadProjectGeometry", true},
    {"POST", "/api/projects/{projectID}/geometry/models", "writeGeometryModel", true},
    {"POST", "/api/projects/{projectID}/geometry/{geometryID}/copy", "writeGeometryModel", true},
    {"PUT", "/api/projects/{projectID}/geometry/{geometryID}", "writeGeometryModel", true},
    {"PUT", "/api/projects/{projectID}/geometry/active", "setProjectActiveGeometry", true},
    {"DELETE", "/api/projects/{projectID}/geometry/{geometryID}", "deleteProjectGeometry", true},
    {"POST", "/api/projects/{projectID}/geometry/preview", "generateProjectGeometryPreview", true},
    {"GET", "/api/projects/{projectID}/face-volumes", "getProjectFaceVolumes", true},
    {"GET", "/api/projects/{projectID}/cad-topology", "getProjectCadTopology", true},
    {"GET", "/api/projects/{projectID}/cad-structure", "getProjectCadStructure", true},
    {"GET", "/api/projects/{projectID}/geometry-info", "getProjectGeometryInfo", true},
    {"GET", "/api/projects/{projectID}/cad-assembly", "getCadAssembly", true},
    {"POST", "/api/projects/{projectID}/cad-assembly", "ensureCadAssembly", true},
    {"POST", "/api/projects/{projectID}/cad-assembly/resolve", "resolveCadAssembly", true},
    {"POST", "/api/projects/{projectID}/cad-assembly/tasks/{taskID}/cancel", "cancelCadAssemblyTask", true},
    {"GET", "/api/projects/{projectID}/cad-assembly/resources/*", "getCadAssemblyResource", true},
    // Meshing.
    {"GET", "/api/mesher", "getMesherStatus", true},
    {"PUT", "/api/mesher", "setMesherDriver", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/mesh/tasks/{taskID}", "getProjectMeshTask", true},
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/mesh/tasks/{taskID}/cancel",
     "cancelProjectMeshTask", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/meshes/{generationID}/binding",
     "getSimulationMeshBinding", true},
    {"POST", "/api/projects/{projectID}/mesh", "generateProjectMesh", true},
    {"DELETE", "/api/projects/{projectID}/mesh", "deleteProjectMesh", true},
    {"GET", "/api/projects/{projectID}/mesh/tasks/{taskID}", "getProjectMeshTask", true},
    {"POST", "/api/projects/{projectID}/mesh/tasks/{taskID}/cancel", "cancelProjectMeshTask", true},
    {"GET", "/api/projects/{projectID}/mesh-info", "getProjectMeshInfo", true},
    {"GET", "/api/projects/{projectID}/mesh-binding", "getProjectMeshBinding", true},
    {"GET", "/api/projects/{projectID}/facet-refs", "getProjectFacetRefs", true},
    {"GET", "/api/projects/{projectID}/domain-ids", "getProjectDomainIDs", true},
    {"GET", "/api/local-preview", "downloadLocalPreview", true},
    // Runs and the job queue.
    {"POST", "/api/projects/{projectID}/simulations/{simulationID}/runs", "createProjectRun", true},
    {"GET", "/api/projects/{projectID}/simulations/{simulationID}/job-views", "listProjectJobViews", true},
    {"POST", "/api/projects/{projectID}/runs", "createProjectRun", true},
    {"GET", "/api/projects/{projectID}/job-views", "listProjectJobViews", true},
    {"GET", "/api/projects/{projectID}/jobs/{jobID}/inputs/{inputName}", "getProjectJobSolverInput", true},
    {"POST", "/api/jobs/index/rebuild", "rebuildJobIndex", true},
    {"GET", "/api/jobs/{jobID}/view", "getJobView", true},
    {"POST", "/api/jobs/{jobID}/derivations", "requestJobDerivation", true},
    {"POST", "/api/jobs/{jobID}/operations/{operationID}/retry", "retryJobOperation", true},
    {"POST", "/api/jobs/{jobID}/operations/{operationID}/cancel", "cancelJobOperation", true},
    {"GET", "/api/artifacts/{artifactID}", "downloadArtifact", true},
    {"GET", "/api/artifacts/{artifactID}/representations/vtp", "downloadArtifactRepresentation", true},
    {"GET", "/api/artifacts/{artifactID}/representations/vector-vtp", "downloadArtifactVectorRepresentation", true},
    {"GET", "/api/artifacts/{artifactID}/representations/threshold-vtp",
     "downloadArtifactThresholdRepresentation", true},
};

}  // namespace

// Gives read access to the same rows that buildApiRouter registers, so a listing made from it
// cannot drift from the built-in routes. Routes added through the extra callback of buildApiRouter
// are not in it, because they go straight to the router.
std::span<const RouteSpec> apiRouteTable()
{
    // The span points at the constant array and takes its length from it. Nothing is copied, the
    // view stays valid for the whole run of the program, and a new row needs no count to be
    // adjusted.
    return kRoutes;
}

// Turns the table into a router: bind supplies a handler for each name, gated rows get the session
// check wrapped around that handler, and extra may then add routes of its own. The token goes into
// the wrapper of each gated route while the router is being built, so this function has to be
// called after the token is known. Nothing here checks that a name could be bound or that a method
// and path pair is unique.
Router buildApiRouter(const HandlerBinder& bind, const std::string& sessionToken,
                      const std::function<void(const RouteAdder&)>& extra)
{
    // The router is built as a local and handed out by value, so each call yields a separate
    // router with freshly bound handlers.
    Router router;
    // Rows are registered in table order, but that order does not settle which of two overlapping
    // patterns wins. GET /api/cases/status stands before /api/cases/{caseID}, while PUT
    // geometry/{geometryID} stands before PUT geometry/active. A matcher that simply took the
    // first fitting row would send geometry/active to writeGeometryModel with "active" as the
    // geometryID, so the table relies on literal segments being preferred over parameters.
    for (const RouteSpec& r : kRoutes) {
        // bind runs once per row while the router is built, not once per request and not once per
        // name. createProjectRun, for example, is bound twice, once for the project path and once
        // for the simulation path, so a binder must accept being asked for the same name again.
        HttpHandler h = bind(r.handler);
        // Only one arm of the conditional runs, so h is moved from exactly once. For /api/health
        // the bare handler is registered; for /api/session the wrapper owns the handler and is
        // registered in its place. The handler name is passed along unchanged in both cases, so
        // the name alone does not tell whether a route is gated.
        router.add(r.method, r.path, r.handler, r.gated ? requireDesktopSession(sessionToken, std::move(h)) : std::move(h));
    }
    // An empty callback means no further routes; the test is needed because calling an empty
    // std::function throws. The callback runs after the table, so the built-in rows are already
    // registered when its own routes are added.
    if (extra)
        extra([&](const std::string& method, const std::string& path, const std::string& name, HttpHandler h) {
            // The adder takes no gating flag: whatever extra registers goes behind the session
            // check. A route that must answer without a session therefore has to be a table row
            // with false. The lambda holds router and sessionToken by reference, so extra may use
            // the adder during its call but must not keep it for later.
            router.add(method, path, name, requireDesktopSession(sessionToken, std::move(h)));
        });
    // From here on the local router may be gone, which ends the life of any adder handed to extra.
    return router;
}

}  // namespace kor::app
