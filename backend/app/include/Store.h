// The project store: every project with its record, calculation settings,
// files, asset generations, catalogs, simulations, jobs and mesh tasks,
// behind one interface with two implementations: fileStore (folders and
// JSON documents under the projects root, with the metadata index beside
// them) and memoryStore (maps). A missing record is reported through a
// separate found flag, never as an error. Safe to call from any thread; one
// lock per store is held for each whole operation, and it is always taken
// before the metadata database's connection, never the other way round.
#pragma once

#include "AssetCatalog.h"
#include "Error.h"
#include "Job.h"
#include "MeshTask.h"
#include "Project.h"
#include "ProjectAuthoring.h"
#include "ProjectFile.h"
#include "Reader.h"
#include "SelectionCatalog.h"
#include "Simulation.h"
#include "SimulationMeshRegions.h"
#include "StorageUsage.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

template <class T> struct Lookup {
    T value{};
    bool found = false;
    Error err;
};

struct Found {
    bool found = false;
    Error err;
};

struct MetadataRebuildReport {
    bool Rebuilt = false;
    std::int64_t ProjectsScanned = 0;
    std::int64_t JobsScanned = 0;
    std::int64_t Skipped = 0;
    std::vector<std::string> Warnings;

    json::Value toJSON() const;
};

// A new generation's id with its first file's blob id (and byte count).
struct GenerationSave {
    std::string GenerationID;
    std::string BlobID;
    std::int64_t Bytes = 0;
};

// What the project listing is made of, as far as a store can tell: equal
// stamps, equal listings (see Store::ListingStamp).
struct ProjectListingStamp {
    std::uint64_t records = 0;
    std::uint64_t summaries = 0;
    bool operator==(const ProjectListingStamp&) const = default;
};

class Store {
public:
    virtual ~Store() = default;

    // Projects.
    virtual Error CreateProject(Project project) = 0;
    virtual Result<std::vector<Project>> ListProjects() = 0;
    // A stamp that changes whenever the project listing would answer
    // otherwise (project records, legacy projects' parameter files, job
    // summaries); none when the store cannot tell.
    virtual std::optional<ProjectListingStamp> ListingStamp() { return std::nullopt; }
    virtual Lookup<Project> GetProject(const std::string& id) = 0;
    virtual Found ProjectExists(const std::string& id) = 0;
    virtual Lookup<Project> RenameProject(const std::string& id, const std::string& name) = 0;
    virtual Found DeleteProject(const std::string& id) = 0;
    virtual Error SaveProjectPreview(const std::string& id, const std::string& image) = 0;
    virtual Lookup<std::string> ReadProjectPreview(const std::string& id) = 0;

    // Jobs and mesh tasks.
    virtual Error CreateJob(const Job& job) = 0;
    virtual Error UpdateJob(const Job& job) = 0;
    virtual Lookup<Job> GetJob(const std::string& jobID) = 0;
    virtual Found DeleteJob(const std::string& jobID) = 0;
    virtual Result<std::vector<Job>> ListJobs() = 0;
    virtual Lookup<std::vector<Job>> ListProjectJobs(const std::string& projectID) = 0;
    virtual Result<std::int64_t> CountProjectJobs(const std::string& projectID) = 0;
    virtual Lookup<std::string> JobWorkDir(const std::string& jobID) = 0;
    virtual Error CreateMeshTask(const MeshTask& task) = 0;
    virtual Error UpdateMeshTask(const MeshTask& task) = 0;
    virtual Lookup<MeshTask> GetMeshTask(const std::string& taskID) = 0;
    // Writes task only while the stored task's normalised status is
    // expected; false (and nothing written) otherwise or when it is missing.
    virtual Result<bool> UpdateMeshTaskIfStatus(const MeshTask& task,
                                                const std::string& expected) = 0;
    // The project's mesh tasks (any order); not found for a missing project.
    virtual Lookup<std::vector<MeshTask>> ListProjectMeshTasks(const std::string& projectID) = 0;
    // Deletes finished records whose finish (else creation) time lies
    // strictly before now minus the retention.
    virtual Result<std::int64_t> CleanupExpiredJobs(int retentionDays) = 0;
    virtual Result<std::int64_t> CleanupExpiredMeshTasks(int retentionDays) = 0;
    // Upkeep of blobs and generations: blobs nothing references, then mesh
    // generations beyond the active one and `keep` previous ones and folders
    // no catalog names. What is younger than an hour, or belongs to a mesh
    // task still running, is left for a later pass.
    virtual Result<std::int64_t> CleanupOrphanBlobs() = 0;
    virtual Result<std::int64_t> CleanupOldGenerations(int keep) = 0;

    // Project-level calculation settings (workspace version below 3).
    virtual Lookup<json::Value> GetProjectParams(const std::string& id) = 0;
    virtual Lookup<ProjectAuthoringState> GetProjectAuthoring(const std::string& id) = 0;
    virtual Result<Project> SaveProjectAuthoring(const std::string& id, const std::string& expected,
                                                 const json::Value& params,
                                                 const std::string& resultControl) = 0;

    // Project files and geometry documents.
    virtual Lookup<std::vector<ProjectFile>> ListProjectFiles(const std::string& id) = 0;
    virtual Lookup<std::string> ReadProjectFile(const std::string& id, const std::string& name) = 0;
    // The same file opened for reading, so that it can be served without
    // being held in memory; the caller owns the descriptor.
    virtual Lookup<int> OpenProjectFile(const std::string& id, const std::string& name) = 0;
    virtual Error SaveProjectFile(const std::string& id, const std::string& bytes,
                                  const ProjectFile& file) = 0;
    virtual Result<std::int64_t> SaveProjectFileReader(const std::string& id, Reader& stream,
                                                       const ProjectFile& file) = 0;
    virtual Error DeleteProjectFile(const std::string& id, const std::string& name) = 0;
    virtual Error SaveProjectGeometryInfo(const std::string& id, const std::string& bytes) = 0;
    virtual Lookup<std::string> ReadProjectGeometryInfo(const std::string& id) = 0;
    virtual Error DeleteProjectGeometryInfo(const std::string& id) = 0;
    virtual Error SaveProjectCadStructure(const std::string& id, const std::string& bytes) = 0;
    virtual Lookup<std::string> ReadProjectCadStructure(const std::string& id) = 0;
    virtual Error DeleteProjectCadStructure(const std::string& id) = 0;

    // Asset generations: numbered folders of content-addressed files.
    virtual Result<GenerationSave> SaveNextGenerationAsset(const std::string& projectID,
                                                           const std::string& kind,
                                                           const std::string& name, bool derived,
                                                           const std::string& bytes) = 0;
    virtual Result<GenerationSave> SaveNextGenerationAssetReader(const std::string& projectID,
                                                                 const std::string& kind,
                                                                 const std::string& name,
                                                                 Reader& stream, bool derived) = 0;
    virtual Result<std::string> SaveGenerationFile(const std::string& projectID,
                                                   const std::string& kind,
                                                   const std::string& generationID,
                                                   const std::string& name,
                                                   const std::string& bytes, bool derived) = 0;
    virtual Lookup<std::string> ReadGenerationFile(const std::string& projectID,
                                                   const std::string& kind,
                                                   const std::string& generationID,
                                                   const std::string& name) = 0;
    virtual Error RemoveGenerationDir(const std::string& projectID, const std::string& kind,
                                      const std::string& generationID) = 0;

    // Catalogs, cache files and storage usage.
    virtual Error SaveProjectCatalog(const std::string& projectID, const std::string& kind,
                                     const std::string& bytes) = 0;
    virtual Lookup<std::string> ReadProjectCatalog(const std::string& projectID,
                                                   const std::string& kind) = 0;
    virtual Error DeleteProjectCatalog(const std::string& projectID, const std::string& kind) = 0;
    virtual Error SaveCacheFile(const std::string& ns, const std::string& key,
                                const std::string& suffix, const std::string& bytes) = 0;
    virtual Lookup<std::string> ReadCacheFile(const std::string& ns, const std::string& key,
                                              const std::string& suffix) = 0;
    virtual Result<app::StorageUsage> StorageUsage() = 0;
    virtual Result<CacheClearResult> ClearCache() = 0;

    // Simulations.
    virtual Error CreateSimulation(const Simulation& sim, const json::Value& params,
                                   const std::string& resultControl,
                                   const std::vector<meshGeneration>& generations) = 0;
    virtual Lookup<std::vector<Simulation>> ListSimulations(const std::string& projectID) = 0;
    virtual Lookup<SimulationAuthoringState>
    GetSimulationAuthoring(const std::string& projectID, const std::string& simulationID) = 0;
    virtual Result<Simulation>
    SaveSimulationAuthoring(const std::string& projectID, const std::string& simulationID,
                            const std::string& expected, const json::Value& params,
                            const std::string& resultControl,
                            const std::vector<SimulationAuthoringExtras>& extras) = 0;
    // Runs action under the store lock when the simulation's authoring
    // version text equals expected ("authoring version conflict" otherwise,
    // "simulation not found" for a missing one). The action must not call
    // the store.
    virtual Error WithSimulationVersion(const std::string& projectID,
                                        const std::string& simulationID,
                                        const std::string& expected,
                                        const std::function<Error()>& action) = 0;
    // The guarded update: change runs on a working copy of the state under
    // the lock; on success the versions advance and the state is stored.
    // Without an expected version the edit version is kept.
    using SimulationChange = std::function<Error(SimulationAuthoringState&)>;
    virtual Result<SimulationAuthoringState>
    updateSimulation(const std::string& projectID, const std::string& simulationID,
                     const std::optional<std::string>& expected,
                     const SimulationChange& change) = 0;
    // Deletes the simulation with its authoring revisions, jobs, mesh tasks
    // and project revisions when expected is the authoring version text;
    // errSimulationActiveTasks while any of its work is active.
    virtual Error DeleteSimulation(const std::string& projectID, const std::string& simulationID,
                                   const std::string& expected) = 0;
    // Renames (name and update time only) when expected is the authoring
    // version text.
    virtual Result<Simulation> RenameSimulation(const std::string& projectID,
                                                const std::string& simulationID,
                                                const std::string& expected,
                                                const std::string& name) = 0;
    // Stores a copy under a new id with its first authoring revision.
    virtual Result<SimulationAuthoringState> CopySimulation(const std::string& projectID,
                                                            const std::string& simulationID,
                                                            const std::string& expected,
                                                            const std::string& name) = 0;
    // Guarded updates of both stores (SimulationChanges.cpp).
    Result<SimulationAuthoringState>
    SetSimulationGeometry(const std::string& projectID, const std::string& simulationID,
                          const std::string& expected,
                          const SimulationGeometryReference& reference);
    Result<SimulationAuthoringState> AddSimulationMesh(const std::string& projectID,
                                                       const std::string& simulationID,
                                                       const std::string& expected,
                                                       const meshGeneration& generation);
    // Adds a generated mesh without an expected version; the edit version stays.
    Result<SimulationAuthoringState> PublishSimulationMesh(const std::string& projectID,
                                                           const std::string& simulationID,
                                                           const meshGeneration& generation);
    Result<SimulationAuthoringState> SelectSimulationMesh(const std::string& projectID,
                                                          const std::string& simulationID,
                                                          const std::string& expected,
                                                          const std::string& generationID);
    // Edits a collection of the active generation against its binding.
    Result<SimulationAuthoringState>
    UpdateSimulationMeshRegion(const std::string& projectID, const std::string& simulationID,
                               const std::string& expected, const std::string& generationID,
                               const meshRegionMutation& edit,
                               const solverinput::MeshBinding& binding);
    Result<SimulationAuthoringState> DeleteSimulationMesh(const std::string& projectID,
                                                          const std::string& simulationID,
                                                          const std::string& expected,
                                                          const std::string& generationID);

    // Moves a legacy project's authoring documents into a simulation
    // (workspace version 3); a migrated project is left as it is, apart from
    // leftover legacy files. A missing project gives the not-exist error.
    virtual Error MigrateSimulationWorkspace(const std::string& projectID) = 0;

    // Project selections (legacy layout).
    virtual Lookup<solverinput::SelectionCatalog> GetProjectSelections(const std::string& id) = 0;
    virtual Error SaveProjectSelections(const std::string& id,
                                        const solverinput::SelectionCatalog& catalog) = 0;

    // Reindexes projects and jobs from the folders (file store only).
    virtual Result<MetadataRebuildReport> RebuildMetadata() = 0;
    virtual Error Close() = 0;

protected:
    // A generation file read while the caller holds the store's lock
    // (checks nothing).
    virtual Lookup<std::string> readGenerationFile(const std::string& projectID,
                                                   const std::string& kind,
                                                   const std::string& generationID,
                                                   const std::string& name) const = 0;
};

// The lock of a store's whole operation. Taking it while the thread holds
// the metadata database's connection breaks the backend's lock order and
// fails an assertion in debug builds.
class StoreLock {
public:
    explicit StoreLock(std::mutex& mu);

private:
    std::lock_guard<std::mutex> lock_;
};

// The expiry rule of both stores.
bool isExpiredRecord(std::string_view status, const std::optional<SysTime>& finishedAt,
                     SysTime createdAt, int retentionDays, SysTime now);

} // namespace kor::app
