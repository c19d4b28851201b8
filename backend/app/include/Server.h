// The backend's hub: the one Server that every HTTP handler hangs off, its
// construction, the HTTP listener on the loopback interface, the
// bookkeeping of background commands and the ordered shutdown.
#pragma once

#include "AIRelay.h"
#include "AISettings.h"
#include "ArtifactResource.h"
#include "AssetCatalog.h"
#include "CadEvaluation.h"
#include "CadWorkerSession.h"
#include "CaseCandidate.h"
#include "CaseCatalog.h"
#include "CaseLibrary.h"
#include "Config.h"
#include "Context.h"
#include "ConversionResult.h"
#include "DerivationRepository.h"
#include "DerivationService.h"
#include "Error.h"
#include "GeometryLibrary.h"
#include "HttpTypes.h"
#include "JobListingCache.h"
#include "Logger.h"
#include "MeshBinding.h"
#include "MeshGenerationRequest.h"
#include "NativeGeometry.h"
#include "PresetResult.h"
#include "PreviewCache.h"
#include "Project.h"
#include "ProjectArchive.h"
#include "ProjectRevision.h"
#include "Routes.h"
#include "Store.h"
#include "StoreFiles.h"
#include "SystemStatsSampler.h"
#include "WaitGroup.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

namespace kor::artifactstore {
class Store;
}
namespace kor::projectrevision {
class Service;
class MemoryRepository;
} // namespace kor::projectrevision
namespace kor::runtime {
class Repository;
struct Attempt;
struct JobView;
struct OperationView;
} // namespace kor::runtime
namespace kor::resultpublisher {
class Repository;
struct ResultSet;
} // namespace kor::resultpublisher
namespace kor::solveexecution {
class Service;
class ProcessExecutor;
class Observer;
class RevisionReader;
} // namespace kor::solveexecution

namespace kor::cadassembly {
class Module;
struct GenerationRef;
} // namespace kor::cadassembly

namespace kor::app {

struct createRunRequest;
struct mesherResult;
class runRevisionCompiler;
class fileStore;
class runtimeRunner;
class mesherRunner;
class geometryPreparations;
class resultPublication;

// The service's name in the version answer and the entry's fatal lines.
inline constexpr const char* kServiceName = "ombrelix-backend";

// What an embedding program (the tests) may add to a Server. The entry
// passes none of it.
struct ServerOptions {
    // Adds routes behind the session gate after the table's.
    std::function<void(const RouteAdder&)> extraRoutes;
    // Called with the bound port once the listener is open.
    std::function<void(int port)> onListening;
    // Called once with the store the server built; an embedding program may
    // keep it and call it while the server runs.
    std::function<void(Store&)> onStore;
    // The store's wall clock (expiry of jobs and mesh tasks).
    StoreClock clock = nowUTC;
    // The time source of the server's timers, time limits, retries and
    // shutdown bounds; it outlives the server. Never null.
    const TimeSource* time = &system_time();
    // Period of the job cleanup pass (the first runs at start).
    std::chrono::milliseconds jobCleanupInterval = std::chrono::hours(6);
    std::chrono::milliseconds assetCleanupInterval = std::chrono::hours(6);
};

// The fixed geometry of a mesh task: the source bytes, the task, the item.
struct meshTaskSource {
    std::string source;
    MeshTask task;
    geometryItem item;
};

// The creation options a creator hands to the project factory.
struct projectSeed {
    std::int64_t WorkspaceVersion = 0;
    std::optional<std::string> SourceCaseID;
    std::optional<bool> SupportsRun; // absent: the new project supports runs
    std::optional<std::string> RunDisabledReason;
    // Fills the new project's folder (project id, requested name or "").
    std::function<Error(const std::string&, const std::string&)> Seed;
};

class Server {
public:
    // NewServer: applies the defaults (Version, AssetGenerationKeep) and builds
    // what the server owns. Never fails.
    explicit Server(Config cfg, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Serves until ctx ends or the listener fails, then shuts down: HTTP with
    // 5 s grace, background commands with 10 s, then the store. The error of
    // the listener, or of a grace that expired.
    Error RunContext(const Context& ctx);
    // The server as an HTTP handler (its router is built once, on first use).
    void ServeHTTP(HttpRequest& req, HttpResponse& res);
    // Full stop for an embedding caller.
    Error Close();
    // Runs fn on a task of its own with the background context.
    void runInBackground(const std::string& name, std::function<Error(const Context&)> fn);
    // Cancels the background commands and waits up to limit for them.
    void stopBackgroundRuns(Clock::duration limit);
    // One pass of the job and mesh-task expiry with JobRetentionDays.
    void runJobCleanup();
    // One pass of the orphan-blob and old-generation cleanup; not part of
    // this build, which says so once per process.
    void runAssetCleanup();
    // The complete handler: cross-origin layer around the router.
    HttpHandler routes();
    const Config& config() const { return cfg; }

    void writeHealth(HttpRequest& req, HttpResponse& res);
    void writeVersion(HttpRequest& req, HttpResponse& res);
    void writeDesktopSession(HttpRequest& req, HttpResponse& res);
    void getSystemInfo(HttpRequest& req, HttpResponse& res);
    // Storage, the update check and client error reports (SystemHandlers.cpp).
    void checkUpdate(HttpRequest& req, HttpResponse& res);
    void getStorageUsage(HttpRequest& req, HttpResponse& res);
    void clearStorageCache(HttpRequest& req, HttpResponse& res);
    void reportClientError(HttpRequest& req, HttpResponse& res);
    // The AI assistant's settings and session (AIHandlers.cpp).
    void getAIConfig(HttpRequest& req, HttpResponse& res);
    void setAIConfig(HttpRequest& req, HttpResponse& res);
    void getAISession(HttpRequest& req, HttpResponse& res);
    void putAISession(HttpRequest& req, HttpResponse& res);
    void aiChat(HttpRequest& req, HttpResponse& res);
    void aiChatTask(HttpRequest& req, HttpResponse& res);
    void getAIChatTask(HttpRequest& req, HttpResponse& res);
    void aiTest(HttpRequest& req, HttpResponse& res);
    // Removes AI tasks older than 10 minutes every 10 minutes until ctx ends.
    std::thread startAITaskCleanupTicker(const Context& ctx);

    // Projects.
    void createProject(HttpRequest& req, HttpResponse& res);
    void listProjects(HttpRequest& req, HttpResponse& res);
    void getProject(HttpRequest& req, HttpResponse& res);
    void renameProject(HttpRequest& req, HttpResponse& res);
    void deleteProject(HttpRequest& req, HttpResponse& res);
    void deleteProjectJob(HttpRequest& req, HttpResponse& res);
    void rebuildJobIndex(HttpRequest& req, HttpResponse& res);
    // Project authoring and selections (legacy layout).
    void getProjectAuthoring(HttpRequest& req, HttpResponse& res);
    void saveProjectAuthoring(HttpRequest& req, HttpResponse& res);
    void getProjectSelections(HttpRequest& req, HttpResponse& res);
    void saveProjectSelections(HttpRequest& req, HttpResponse& res);
    // Project files, assets and the preview image.
    void listProjectFiles(HttpRequest& req, HttpResponse& res);
    void uploadProjectFile(HttpRequest& req, HttpResponse& res);
    void downloadProjectFile(HttpRequest& req, HttpResponse& res);
    void getProjectAssets(HttpRequest& req, HttpResponse& res);
    void saveProjectPreview(HttpRequest& req, HttpResponse& res);
    void getProjectPreview(HttpRequest& req, HttpResponse& res);
    // The material libraries (MaterialHandlers.cpp).
    void listMaterials(HttpRequest& req, HttpResponse& res);
    void createMaterial(HttpRequest& req, HttpResponse& res);
    void getMaterial(HttpRequest& req, HttpResponse& res);
    void updateMaterial(HttpRequest& req, HttpResponse& res);
    void deleteMaterial(HttpRequest& req, HttpResponse& res);
    void importMaterials(HttpRequest& req, HttpResponse& res);
    void exportMaterials(HttpRequest& req, HttpResponse& res);
    // The case routes (CaseHandlers.cpp).
    void listCases(HttpRequest& req, HttpResponse& res);
    void getCaseStatus(HttpRequest& req, HttpResponse& res);
    void refreshCaseCatalog(HttpRequest& req, HttpResponse& res);
    void getCase(HttpRequest& req, HttpResponse& res);
    void getCasePreview(HttpRequest& req, HttpResponse& res);
    void createProjectFromCase(HttpRequest& req, HttpResponse& res);
    // The case routes read the signed catalog instead of the library folder.
    bool catalogMode() const;
    void exportCaseCandidate(HttpRequest& req, HttpResponse& res);
    // Project archives and copies (ProjectArchiveHandlers.cpp).
    void exportProject(HttpRequest& req, HttpResponse& res);
    void importProject(HttpRequest& req, HttpResponse& res);
    void copyProject(HttpRequest& req, HttpResponse& res);
    // Simulations: lifecycle, authoring and meshes.
    void listSimulations(HttpRequest& req, HttpResponse& res);
    void createSimulation(HttpRequest& req, HttpResponse& res);
    void renameSimulation(HttpRequest& req, HttpResponse& res);
    void copySimulation(HttpRequest& req, HttpResponse& res);
    void deleteSimulation(HttpRequest& req, HttpResponse& res);
    void setSimulationGeometry(HttpRequest& req, HttpResponse& res);
    void getSimulationAuthoring(HttpRequest& req, HttpResponse& res);
    void saveSimulationAuthoring(HttpRequest& req, HttpResponse& res);
    void createSimulationFromMesh(HttpRequest& req, HttpResponse& res);
    void importSimulationMesh(HttpRequest& req, HttpResponse& res);
    void selectSimulationMesh(HttpRequest& req, HttpResponse& res);
    void deleteSimulationMesh(HttpRequest& req, HttpResponse& res);
    // A mesh generation's files and VTP previews, the geometry's refinement
    // preview (SimulationPreviewHandlers.cpp).
    void getSimulationMeshFile(HttpRequest& req, HttpResponse& res);
    void getSimulationGeometryPreview(HttpRequest& req, HttpResponse& res);
    // Preparation stage and mesh size presets of the simulation's geometry
    // from its CAD assembly (GeometryPreparationHandler.cpp).
    void getSimulationGeometryPreparation(HttpRequest& req, HttpResponse& res);
    void updateSimulationMeshRegion(HttpRequest& req, HttpResponse& res);
    // GET .../simulations/{simulationID}/geometry-info (SimulationMeshTasks.cpp).
    void getSimulationGeometryInfo(HttpRequest& req, HttpResponse& res);
    // GET .../workspace: migrates a legacy project, then answers the project,
    // its simulations and its geometry library (SimulationWorkspace.cpp).
    void getSimulationWorkspace(HttpRequest& req, HttpResponse& res);
    // Makes sure that each simulation's geometry generation has its region
    // document, adopting the simulations' legacy selections; a document of
    // another generation fails as a version mismatch naming its file.
    Error adoptLegacyGeometryRegions(const std::string& projectID);
    // Stores a read solver mesh (its bytes in the file at path) as a new mesh
    // generation with its derived files; a failure removes the generation.
    Result<meshGeneration> prepareImportedSimulationMesh(const std::string& projectID,
                                                         const std::string& baseName,
                                                         const std::string& path,
                                                         const msh2prbmsh::ConversionResult& mesh);
    // The mesh manifest of a project (found false when it has none).
    Lookup<meshManifest> readMeshManifest(const std::string& projectID);
    Error saveMeshManifest(const std::string& projectID, const meshManifest& manifest);
    // Makes the generation the project's active mesh, listed last. The
    // publications of one project run one at a time.
    Error publishMeshGeneration(const std::string& projectID, const std::string& generationID,
                                meshManifest manifest, const meshGeneration& generation);
    // Removes a generation stored by a failed operation; failures are logged.
    void rollbackGeneration(const std::string& projectID, const std::string& kind,
                            const std::string& generationID);
    void previewProjectParameters(HttpRequest& req, HttpResponse& res);
    // POST /api/cad-sketch/solve (CadEditHandlers.cpp).
    void solveCadSketch(HttpRequest& req, HttpResponse& res);
    // Evaluates an operation list against the library's active model through
    // the edit session (CadEvaluation.cpp). On success the caller owns the
    // evaluation's work folder; on failure it is already removed.
    cadEvaluationResult evaluateCadDocument(const Context& ctx, const std::string& projectID,
                                            const cadedit::Draft& operations,
                                            const geometryLibrary& library, const cadOutput& output,
                                            const cadedit::InspectionOptions* inspection);
    // Publishes a committed edit (CadPublication.cpp): a new generation of
    // the model, or an empty model when the edit left no body.
    Result<geometryLibrary>
    publishCadDocument(const std::string& projectID, const geometryLibrary& library,
                       cadedit::Document document, const cadEvaluation& evaluation,
                       const std::string& sourcePath, const std::optional<json::Value>& links);
    struct cadReuse {
        cadEvaluation evaluation;
        std::string sourcePath;
        std::optional<json::Value> links;
        bool reused = false;
        Error err;
    };
    // The stored publication of the active model's generation when it still
    // matches the model's document; with commit, the edited model (and the
    // region assembly) staged in a work folder the caller owns.
    cadReuse reuseCadPublication(const std::string& projectID, const geometryLibrary& library,
                                 bool commit, bool regionAssembly);
    // Native CAD geometry information of a generation (NativeGeometry.cpp):
    // the module's expansion, its manifest stored as "cad_geometry_assembly.json".
    // With expanded, the module's geometry is handed back too.
    Result<json::Value> nativeGeometryInfo(const Context& ctx, const std::string& projectID,
                                           const std::string& simulationID,
                                           const geometryItem& item,
                                           cadassembly::Geometry* expanded = nullptr);
    // The generation's region document with its CAD regions mapped to the
    // geometry's native tags (the CAD inspector reconciles them); plain
    // selections lose their members, counted as unresolved. Nothing is stored.
    Result<geometryRegionDocument> nativeGeometryRegions(const Context& ctx,
                                                         const std::string& projectID,
                                                         const std::string& generationID,
                                                         const cadassembly::Geometry& geometry);
    bool activeGeometryItemOrAnswer(HttpRequest& req, HttpResponse& res, geometryItem& item);
    bool activeGeometryInfoOrAnswer(HttpRequest& req, HttpResponse& res, json::Value& info);
    void getProjectGeometryInfo(HttpRequest& req, HttpResponse& res);
    void getProjectFaceVolumes(HttpRequest& req, HttpResponse& res);
    void getProjectCadTopology(HttpRequest& req, HttpResponse& res);
    // GET /api/projects/{projectID}/cad-structure (CadStructure.cpp).
    void getProjectCadStructure(HttpRequest& req, HttpResponse& res);
    // GET and POST /api/projects/{projectID}/cad-document (CadDocumentHandlers.cpp).
    void getCadDocument(HttpRequest& req, HttpResponse& res);
    void editCadDocument(HttpRequest& req, HttpResponse& res);
    void exportCadDocument(HttpRequest& req, HttpResponse& res);
    // The geometry library (GeometryHandlers.cpp).
    void getProjectGeometry(HttpRequest& req, HttpResponse& res);
    void uploadProjectGeometry(HttpRequest& req, HttpResponse& res);
    void setProjectActiveGeometry(HttpRequest& req, HttpResponse& res);
    void deleteProjectGeometry(HttpRequest& req, HttpResponse& res);
    // The models made, copied and renamed by name (GeometryHandlers.cpp).
    void writeGeometryModel(HttpRequest& req, HttpResponse& res);
    void generateProjectGeometryPreview(HttpRequest& req, HttpResponse& res);
    // The CAD assembly routes (CadAssemblyHandlers.cpp).
    void getCadAssembly(HttpRequest& req, HttpResponse& res);
    void ensureCadAssembly(HttpRequest& req, HttpResponse& res);
    void resolveCadAssembly(HttpRequest& req, HttpResponse& res);
    void cancelCadAssemblyTask(HttpRequest& req, HttpResponse& res);
    void getCadAssemblyResource(HttpRequest& req, HttpResponse& res);
    // Meshing: the mesher setting, project mesh tasks (MeshTaskHandlers.cpp).
    void getMesherStatus(HttpRequest& req, HttpResponse& res);
    void setMesherDriver(HttpRequest& req, HttpResponse& res);
    void generateProjectMesh(HttpRequest& req, HttpResponse& res);
    void getProjectMeshTask(HttpRequest& req, HttpResponse& res);
    void cancelProjectMeshTask(HttpRequest& req, HttpResponse& res);
    void generateSimulationMesh(HttpRequest& req, HttpResponse& res);
    void listSimulationMeshTasks(HttpRequest& req, HttpResponse& res);
    void getSimulationMeshBinding(HttpRequest& req, HttpResponse& res);
    // Replaces a 3-D binding's terminal sides with those of the manifest's
    // active solver mesh (cached by its hash); other bindings stay.
    Error addTerminalSides(const std::string& projectID, solverinput::MeshBinding& binding,
                           const meshManifest& manifest);
    // Mesh information of a project (MeshInfoHandlers.cpp, DomainIDs.cpp).
    void getProjectMeshBinding(HttpRequest& req, HttpResponse& res);
    void getProjectMeshInfo(HttpRequest& req, HttpResponse& res);
    void getProjectFacetRefs(HttpRequest& req, HttpResponse& res);
    void deleteProjectMesh(HttpRequest& req, HttpResponse& res);
    void getProjectDomainIDs(HttpRequest& req, HttpResponse& res);
    // The configured mesher usable for a new task, else why not.
    Error validateMesher();
    // The mesh job of one task (MeshGeneration.cpp), the runner's execute.
    Error executeMeshJob(const Context& ctx, const std::string& taskID,
                         const std::string& projectID, const meshGenerationRequest& request);
    // Runs: both run routes, and the parameter snapshot of a job.
    void createProjectRun(HttpRequest& req, HttpResponse& res);
    void getJobParameters(HttpRequest& req, HttpResponse& res);
    // Artifacts: one blob's bytes, checked against its id before its last block.
    void downloadArtifact(HttpRequest& req, HttpResponse& res);
    // Previews (PreviewCache.cpp): the local preview of a VTK file.
    void downloadLocalPreview(HttpRequest& req, HttpResponse& res);
    // VTP representations of an artifact (Representations.cpp).
    void downloadArtifactRepresentation(HttpRequest& req, HttpResponse& res);
    void downloadArtifactVectorRepresentation(HttpRequest& req, HttpResponse& res);
    void downloadArtifactThresholdRepresentation(HttpRequest& req, HttpResponse& res);
    // Job operations: a further derivation, retry and cancel of an
    // operation, the solver inputs of a job (JobOperationHandlers.cpp).
    void requestJobDerivation(HttpRequest& req, HttpResponse& res);
    void retryJobOperation(HttpRequest& req, HttpResponse& res);
    void cancelJobOperation(HttpRequest& req, HttpResponse& res);
    void getProjectJobSolverInput(HttpRequest& req, HttpResponse& res);
    // The operation of a retry or cancel path; none when an error was answered.
    std::optional<runtime::OperationView> pathOperation(const Context& ctx,
                                                        const std::string& jobID,
                                                        const std::string& operationID,
                                                        HttpResponse& res);
    // Job views: one job, and a project's (or one simulation's) jobs newest first.
    void getJobView(HttpRequest& req, HttpResponse& res);
    void listProjectJobViews(HttpRequest& req, HttpResponse& res);
    // Makes and seeds a new project; a failed seed removes it again.
    Result<Project> createProjectFromSeed(const std::optional<std::string>& name,
                                          const projectSeed& seed);
    // Deletes a half-made project; a failure is only logged.
    void rollbackProjectCreation(const std::string& projectID);
    // One element of the project list: the record, folder, problem
    // definitions and latest job.
    Result<json::Value> buildProjectSummary(const Context& ctx, const Project& project);

private:
    // Project from a case (CaseHandlers.cpp): the factory's seed, the copy of
    // a case folder into an existing project, its assets of one kind and
    // the older preset job folders.
    projectSeed caseProjectSeed(const std::string& caseID, const std::string& caseDir,
                                const CaseDetail& detail);
    Error copyCaseTemplateToProject(const std::string& caseDir, const std::string& projectID,
                                    const std::string& projectName);
    Error importCaseAssets(const std::string& caseDir, const std::string& projectID,
                           const std::string& kind);
    Error importPresetJob(const std::string& caseDir, const std::string& projectID,
                          const std::string& projectName);
    // A preset result package as a published job (PresetImport.cpp).
    Error importPresetResultPackage(const Context& ctx, const std::string& caseDir,
                                    const std::string& projectID, const std::string& projectName,
                                    const presetResultPackage& package);
    Result<std::pair<std::string, std::int64_t>>
    importPresetArtifact(const Context& ctx, const std::string& caseDir,
                         const presetResultArtifact& artifact);
    Result<std::pair<projectrevision::Submission, Job>>
    submitPresetResultRevision(const Context& ctx, const std::string& projectID,
                               const std::string& jobName, const presetResultPackage& package);
    // Preset results written from a published result (PresetExport.cpp):
    // the result manifest of schema 5, and the package placed in a seed.
    Result<resultpublisher::Manifest> readResultManifest(const Context& ctx,
                                                         const std::string& manifestArtifactID);
    Result<presetResultPackage> exportPresetResult(const Context& ctx, const std::string& seedDir,
                                                   const resultpublisher::Manifest& result,
                                                   const projectrevision::Manifest& revision);
    // Case candidates (CaseCandidate.cpp) and the seed of a simulation's
    // solved revision (CaseSeeds.cpp).
    Error exportCaseCandidateArchive(const Context& ctx, const std::string& projectID,
                                     const caseCandidateRequest& request);
    Error exportSimulationCaseSeed(const Context& ctx, fileStore& files, const std::string& seedDir,
                                   const projectrevision::Revision& revision,
                                   const projectrevision::Manifest& manifest);
    // Project archives (ProjectArchiveHandlers.cpp): the export under the
    // CAD edit lock and the store's lock, the import with its three
    // restores, and the copy through a staged folder.
    Error exportProjectArchive(const Context& ctx, const std::string& projectID,
                               const std::string& destination);
    Result<Project> importProjectPackage(const Context& ctx, const std::string& archivePath,
                                         const std::string& name, bool asCopy);
    Result<Project> restoreLegacyArchive(const std::string& packageRoot, const std::string& name,
                                         const ombrelixProjectPackage& manifest);
    Result<Project> restoreSimulationWorkspaceArchive(const std::string& packageRoot,
                                                      const std::string& name,
                                                      const ombrelixProjectPackage& manifest);
    Result<Project> restoreRuntimeArchive(const std::string& packageRoot, const std::string& name,
                                          const ombrelixProjectPackage& manifest);
    Error repointArchivedSimulations(const std::string& dir, const std::string& originalID,
                                     const std::string& projectID);
    Result<Project> copyProjectAuthoring(const Context& ctx, const std::string& sourceID,
                                         const std::string& name);
    // The marker of a project that a restore is still filling, and the
    // removal at start of the projects a killed restore left.
    Error markRestoreIncomplete(const std::string& projectID, bool incomplete);
    void removeIncompleteRestores();
    // A submission with its job record; the submission is filled only when
    // Submit succeeded (so that its SOLVE operation can be sealed).
    struct SubmittedRun {
        projectrevision::Submission submission;
        Job job;
        Error err;
    };
    struct ActiveMeshBinding {
        solverinput::MeshBinding binding;
        meshManifest manifest;
        bool found = false;
        Error err;
    };
    // Builds the run modules once; callers then read runModulesErr.
    void ensureRunModules();
    Error newRunModules();
    // The solve and publication services over the stores of newRunModules.
    Error newRunServices();
    // Brings the job records in line with the run records at start and
    // queues again what can still proceed; failures are logged.
    void reconcilePersistedJobs();
    // The records reconciliation reads and the test of whether a job has a
    // record: from the job index when it is whole (the unsettled records
    // only), else every record.
    struct reconcileRecords {
        std::vector<Job> records;
        std::function<bool(const std::string&)> named;
        bool any = false;
    };
    Result<reconcileRecords> recordsToReconcile(bool indexed);
    void projectRecoveredRuntimeJob(const runtime::JobView& view);
    void sealInterruptedJob(const std::string& message, Job job);
    // Seals runtime jobs that no job record names (a crash inside a submission).
    void sealOrphanRuntimeJobs(const std::function<bool(const std::string&)>& named);
    SubmittedRun submitRunRevision(const Context& ctx, const std::string& projectID,
                                   const createRunRequest& request);
    SubmittedRun submitSimulationRunRevision(const Context& ctx, const std::string& projectID,
                                             const std::string& simulationID,
                                             const createRunRequest& request);
    SubmittedRun submitSnapshot(const Context& ctx, projectrevision::SubmitCommand cmd,
                                const createRunRequest& request,
                                projectrevision::Snapshot snapshot);
    Result<Job> materializeSubmittedRun(const std::optional<std::string>& name,
                                        const projectrevision::Submission& submission);
    // Seals the submission's SOLVE operation FAILED; failures are only logged.
    void failSubmittedRunSummary(const Context& ctx, const Error& cause,
                                 const projectrevision::Submission& sub);
    void writeSubmitError(HttpResponse& res, const std::string& projectID, const Error& err);
    Result<std::pair<projectrevision::Snapshot, Project>>
    buildRunRevisionSnapshot(const Context& ctx, const std::string& projectID,
                             const createRunRequest& request);
    Result<projectrevision::Snapshot>
    buildSimulationRunRevisionSnapshot(const Context& ctx, const std::string& projectID,
                                       const std::string& simulationID,
                                       const createRunRequest& request);
    Error addProjectMesh(const std::string& projectID, projectrevision::Snapshot& s);
    Error addSimulationMeshReferences(const std::string& projectID, const meshManifest& m,
                                      projectrevision::Snapshot& s);
    // The verified binding of the project's active mesh (found false when
    // the manifest names none).
    ActiveMeshBinding readActiveMeshBinding(const std::string& projectID);
    Result<std::string>
    readManifestArtifact(const Context& ctx,
                         const std::vector<projectrevision::ManifestArtifact>& list,
                         const std::string& role);
    Result<json::Value> readArtifactJSON(const Context& ctx, const std::string& artifactID);
    // The sealed recipe of a draft for the job: checked against its result
    // set, with the job's compiled post-processing request.
    Result<std::string> buildJobDerivationRecipe(const Context& ctx, const std::string& jobID,
                                                 const derivation::RecipeDraft& draft);
    // The job's view from its run records, revision and result set; the
    // runtime's not-found and legacy errors come back unchanged.
    Result<json::Value> buildJobView(const Context& ctx, const std::string& jobID);
    // The job views of a project's list route with the queue positions of
    // one snapshot; the error's text is the route's error message.
    Result<json::Value> jobViewList(const std::string& projectID, const std::string& simulationID,
                                    const std::map<std::string, int>& positions);
    json::Value operationResourceResponse(const runtime::OperationView& op);
    json::Value attemptResponse(const runtime::Attempt& attempt);
    Result<json::Value> resultSetResourceResponse(const Context& ctx,
                                                  const resultpublisher::ResultSet& set);
    json::Value supportResponse(const resultpublisher::ResultSet& set, const json::Value& support);
    // A derivation revision of the view, with its values read and checked
    // again and its derived files as resources (DerivationResources.cpp).
    Result<json::Value> derivationResourceResponse(const Context& ctx, const json::Value* resultSet,
                                                   const derivation::Revision& revision);
    json::Value seriesResponse(const resultpublisher::ResultSet& set, const json::Value& series);
    // The result scope catalog of the job's revision; null when it has none.
    Result<json::Value> resultScopeCatalog(const Context& ctx, const std::string& jobID,
                                           const json::Value& manifest);
    // The result materials ([] when none) and the calculation mesh resource (null when none).
    Result<std::pair<json::Value, json::Value>> resultMaterials(const Context& ctx,
                                                                const std::string& jobID);
    // One artifact resource record; a surface representation when asked for.
    json::Value artifactResource(const artifactResourceFields& fields);
    surfaceReference surfaceRepresentationReference(const std::string& artifactID,
                                                    const std::string& requiredCellArray);
    // SHA-256 of the conversion's description with the configured preview command.
    std::string representationIdentityFor(const std::string& artifactID, const std::string& format,
                                          const std::string& contract,
                                          const std::vector<std::string>& extraArgs,
                                          const std::vector<std::string>& requiredCellArrays);

    // Representations (Representations.cpp): the builder turns the
    // artifact's bytes into the VTP.
    using representationBuilder =
        std::function<Result<std::string>(const Context&, const std::string&)>;
    struct representationFlight {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
        std::string bytes;
        Error err;
    };
    std::string representationCachePath(const std::string& identity) const;
    Result<std::string> loadOrBuildCachedVTPRepresentation(const Context& ctx,
                                                           const std::string& artifactID,
                                                           const std::string& identity,
                                                           const representationBuilder& build);
    Result<std::string> loadOrBuildVTPRepresentation(const Context& ctx,
                                                     const std::string& artifactID,
                                                     const std::string& identity,
                                                     const std::string& requiredCellArray);
    Result<std::string> loadOrBuildVectorVTPRepresentation(const Context& ctx,
                                                           const std::string& artifactID,
                                                           const std::string& identity,
                                                           const std::string& mode);
    Result<std::map<std::string, std::string>>
    convertArtifact(const Context& ctx, const std::string& sourceName, std::string_view bytes,
                    std::string_view pattern, const std::vector<std::string>& extraArgs,
                    const std::vector<previewCacheCandidate>& candidates);

    HttpHandler bindHandler(const std::string& name);
    // The CAD assembly routes' generation: the simulation's geometry
    // reference, else the project's active item.
    Result<cadassembly::GenerationRef> requestedCadAssemblyRef(HttpRequest& req);
    Result<cadassembly::GenerationRef> activeCadAssemblyRef(const std::string& projectID);
    // Answers 503 with the recorded reason when the module is missing.
    bool cadAssemblyMissing(HttpResponse& res);
    // Mesh jobs (MeshGeneration.cpp).
    Result<meshTaskSource> meshTaskGeometry(const std::string& projectID,
                                            const std::string& taskID);
    Result<std::pair<std::string, meshGenerationRequest>>
    prepareMeshTask(const Context& ctx, const Config& jobCfg, MeshTask& task,
                    const std::string& source, const geometryItem& item,
                    meshGenerationRequest request);
    Error executeMeshGeneration(const Context& ctx, const Config& jobCfg,
                                const std::string& projectID, meshTaskSource& geometry,
                                const meshGenerationRequest& request);
    // CAD references of a mesh task (CadMeshReferences.cpp): every local size
    // and refinement with CAD entities gets the tags of its exact links, and
    // the CAD regions of the region document (when given) become the task's
    // selection catalog; a region with unresolved members fails the task.
    Error resolveMeshTaskCADReferences(const Context& ctx, const Config& jobCfg, MeshTask& task,
                                       const std::string& source, const geometryItem& item,
                                       const mesherResult& topology, meshGenerationRequest& request,
                                       const geometryRegionDocument* regions);
    // The geometry's CAD assembly by formwright, kept as the generation's
    // derived "cad_geometry_assembly.json".
    Result<std::string> extractMeshTaskCAD(const Context& ctx, const Config& jobCfg,
                                           const MeshTask& task, const std::string& source,
                                           const std::string& folder, const geometryItem& item);
    // The links document of an assembly against a topology inventory.
    Result<std::string> reconcileCADInventory(const Context& ctx, const Config& jobCfg,
                                              std::string_view assembly,
                                              std::string_view inventory);
    // Domain ids (DomainIDs.cpp). The source's hash is taken of
    // sourceBytes when given, else of the project file read now.
    Error saveDomainIDsFile(const std::string& projectID, const std::string& sourceName,
                            const std::vector<std::int64_t>& ids,
                            std::optional<std::string_view> sourceBytes = std::nullopt);
    Result<json::Value> extractAndSaveDomainIDs(const std::string& projectID,
                                                const std::string& sourceName);
    // Preview sources (MeshInfoHandlers.cpp): the manifest's preview file
    // that the list holds, else ""; the preview cache of one file.
    std::string findProjectPreviewSource(const std::string& projectID,
                                         const std::vector<ProjectFile>& files);
    Error ensureProjectPreviewCache(const std::string& projectID, const std::string& fileName);
    // The preview conversions (PreviewCache.cpp). A saver takes (store name,
    // bytes) and says whether it accepted them.
    using previewSaveFn = std::function<Result<bool>(const std::string&, const std::string&)>;
    using previewReadFn = std::function<Lookup<std::string>(const std::string&)>;
    Error runPreviewCommandWithArgs(const Context& ctx, const std::string& sourcePath,
                                    const std::string& dir, Millis timeout,
                                    const std::vector<std::string>& extraArgs);
    Error ensurePreviewCacheWithArgs(const Context& ctx, const std::string& sourceName,
                                     std::string_view pattern, const previewSaveFn& save,
                                     Millis timeout, std::string_view bytes,
                                     const std::vector<std::string>& extraArgs,
                                     const std::vector<previewCacheCandidate>& candidates);
    Error ensurePreviewCache(const std::string& sourceName, std::string_view pattern,
                             std::string_view bytes, const previewSaveFn& save, Millis timeout);
    // Saves ".vtp" and ".kor_mesh.json" outputs as the cache entries of key,
    // "facet_refs.json" as the project's file when keepFacetRefs.
    previewSaveFn previewCacheSaver(const std::string& key, bool keepFacetRefs,
                                    const std::string& projectID);
    void serveVtpPreview(HttpRequest& req, HttpResponse& res, const std::string& sourceName,
                         const previewReadFn& read, const std::function<Error()>& ensure,
                         const std::string& readFailure, const std::string& cacheControl);
    bool isLocalPreviewPathAllowed(const std::string& path) const;
    // (bytes, download name) of a local file's preview, from its sidecar when fresh.
    Result<std::pair<std::string, std::string>> loadLocalVTKPreview(const std::string& path);
    Result<std::string> convertLocalVTKPreview(const std::string& path);
    // Every mesh generation folder of the project; the first error.
    Error removeAllMeshGenerationDirs(const std::string& projectID, const meshManifest& manifest);
    // The configuration with the mesher driver and path as set now.
    Config mesherConfig() const;
    // Fails the mesh tasks a previous run of the backend left unfinished.
    void reconcilePersistedMeshTasks();
    // The project's geometry library as JSON: a project without one has an
    // empty library (version 3, no items).
    Result<json::Value> readGeometryLibrary(const std::string& projectID);
    // The lock of one project's mesh manifest publications.
    std::shared_ptr<std::mutex> publishLock(const std::string& projectID);
    // Runs runJobCleanup now and then every jobCleanupInterval until ctx ends.
    std::thread startJobCleanupTicker(const Context& ctx);
    // Runs runAssetCleanup at every assetCleanupInterval until ctx ends (the
    // first pass runs before the listener opens).
    std::thread startAssetCleanupTicker(const Context& ctx);
    json::Value healthDependencies() const;
    void closeStore();

    Config cfg;
    std::unique_ptr<Store> store;
    // The signed case catalog; enabled when a catalog URL is configured.
    std::shared_ptr<caseCatalogCache> caseCatalog;
    ServerOptions options_;
    std::unique_ptr<systemStatsSampler> systemStats;
    Logger logger;
    std::once_flag routesOnce;
    HttpHandler routesHandler;
    // The port the listener took (0 before it binds, and for requests served
    // without a listener); the Host layer compares requests against it.
    std::shared_ptr<std::atomic<int>> listeningPort = std::make_shared<std::atomic<int>>(0);
    Context backgroundCtx;
    Context::CancelFn backgroundStop;
    std::once_flag backgroundOnce;
    std::shared_ptr<WaitGroup> backgroundRuns;
    // Serialises the operations that change geometry or a simulation's
    // existence; always taken before the store's lock.
    std::mutex cadEditMu;
    // The CAD assembly module, or why there is none; the lock of the cached
    // topology inventory builds.
    std::unique_ptr<cadassembly::Module> cadAssembly;
    Error cadAssemblyErr;
    std::mutex cadInventoryMu;
    // The one formwright edit session of CAD edit evaluations.
    std::unique_ptr<cadWorkerSession> cadWorker;
    // The last CAD edit publication (under cadEditMu).
    std::optional<cadPublication> cadPublished;
    // The last encoded project listing and the store's stamp it was made
    // under: answered again while the stamp holds.
    std::mutex listingMu;
    std::optional<ProjectListingStamp> listingStamp;
    std::string listingBody;
    // The job view lists answered again while their stamps hold.
    JobListingCache jobListings;
    // One lock per project around the read, merge and save of its mesh manifest.
    std::mutex publishLocksMu;
    std::map<std::string, std::shared_ptr<std::mutex>> publishLocks;
    // The run modules, built by ensureRunModules.
    std::once_flag runModulesOnce;
    std::unique_ptr<artifactstore::Store> artifacts;
    std::unique_ptr<projectrevision::Service> revisions;
    std::unique_ptr<projectrevision::Repository> revisionRepo;
    std::unique_ptr<runtime::Repository> runtimeRepo;
    std::unique_ptr<solveexecution::ProcessExecutor> solveProcess;
    std::unique_ptr<solveexecution::Observer> runtimeObserver;
    std::unique_ptr<solveexecution::RevisionReader> revisionReader;
    std::unique_ptr<solveexecution::Service> solveExecutor;
    std::unique_ptr<resultpublisher::Repository> resultRepo;
    std::unique_ptr<resultPublication> resultPublisher;
    // Derivations: absent without a post-processing tool command.
    std::unique_ptr<derivation::Repository> derivationRepo;
    std::unique_ptr<derivation::Deriver> deriver;
    std::unique_ptr<derivation::Observer> derivationObserver;
    std::unique_ptr<derivation::Service> derivationService;
    Error runModulesErr;
    std::unique_ptr<runRevisionCompiler> runCompiler;
    projectrevision::MemoryRepository* memoryRevisionRepo =
        nullptr;                    // the memory form of revisionRepo
    bool artifactsInMemory = false; // mesh files are put into it while a snapshot is built
    // Loads of representations hold the reader side; clearing the cache
    // would take the writer side. One in-flight build per identity.
    std::shared_mutex representationMu;
    // The AI service key of this process (never written in the clear).
    aiKeyStore aiKeys;
    aiTaskRegistry aiTasks;
    std::mutex representationFlightsMu;
    std::map<std::string, std::shared_ptr<representationFlight>> representationInflight;
    // The local previews in conversion, by resolved path.
    struct localPreviewFlights {
        std::mutex mu;
        std::condition_variable done;
        std::set<std::string> busy;
    } localFlights;
    // The mesher driver and path change together under this lock.
    mutable std::mutex mesherMu;
    std::unique_ptr<geometryPreparations> preparations;
    // The mesh task runner; stops before the job runner's services.
    std::unique_ptr<mesherRunner> meshRunner;
    // The job queue runner; declared last so that it stops first.
    std::unique_ptr<runtimeRunner> runner;
};

// The reduced view of a job whose run records name no project revision,
// from its store record alone.
json::Value legacyJobView(const Job& record);

// True for a blank-free command that names an existing non-folder, or a
// bare program name found on the search path.
bool executableExists(const std::string& command);

} // namespace kor::app
