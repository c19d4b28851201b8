// The project store on disk: {root}/{project id}/project.json, jobs in
// {project}/jobs/{job id}/job.json, mesh tasks in {project}/mesh-tasks,
// "layout.json" at the root and the metadata index beside them. One lock
// per store, held for the whole of every operation; ids from callers are
// checked with isSafeStoreID before any path is built from them.
#pragma once

#include "BlobFolder.h"
#include "FolderWatch.h"
#include "SqliteMetadataStore.h"
#include "Store.h"
#include "StoreFiles.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kor::app {

inline constexpr int kLayoutVersion = 2;
inline constexpr const char* kLayoutFileName = "layout.json";

class fileStore final : public Store {
public:
    // newFileStore: cleans the root, checks the layout marker and rebuilds the
    // index when the marker has the supported version. Never fails; problems
    // are logged.
    // `clock` dates the expiry of jobs and mesh tasks.
    explicit fileStore(const std::string& root, StoreClock clock = nowUTC);
    ~fileStore() override;

    Error CreateProject(Project project) override;
    Result<std::vector<Project>> ListProjects() override;
    std::optional<ProjectListingStamp> ListingStamp() override;
    Lookup<Project> GetProject(const std::string& id) override;
    Found ProjectExists(const std::string& id) override;
    Lookup<Project> RenameProject(const std::string& id, const std::string& name) override;
    Found DeleteProject(const std::string& id) override;
    Error SaveProjectPreview(const std::string& id, const std::string& image) override;
    Lookup<std::string> ReadProjectPreview(const std::string& id) override;

    Error CreateJob(const Job& job) override;
    Error UpdateJob(const Job& job) override;
    Lookup<Job> GetJob(const std::string& jobID) override;
    Found DeleteJob(const std::string& jobID) override;
    Result<std::vector<Job>> ListJobs() override;
    Lookup<std::vector<Job>> ListProjectJobs(const std::string& projectID) override;
    Result<std::int64_t> CountProjectJobs(const std::string& projectID) override;
    Lookup<std::string> JobWorkDir(const std::string& jobID) override;
    Error CreateMeshTask(const MeshTask& task) override;
    Error UpdateMeshTask(const MeshTask& task) override;
    Lookup<MeshTask> GetMeshTask(const std::string& taskID) override;
    Result<bool> UpdateMeshTaskIfStatus(const MeshTask& task, const std::string& expected) override;
    Lookup<std::vector<MeshTask>> ListProjectMeshTasks(const std::string& projectID) override;
    Result<std::int64_t> CleanupExpiredJobs(int retentionDays) override;
    Result<std::int64_t> CleanupExpiredMeshTasks(int retentionDays) override;
    Result<std::int64_t> CleanupOrphanBlobs() override;
    Result<std::int64_t> CleanupOldGenerations(int keep) override;

    Lookup<json::Value> GetProjectParams(const std::string& id) override;
    Lookup<ProjectAuthoringState> GetProjectAuthoring(const std::string& id) override;
    Result<Project> SaveProjectAuthoring(const std::string& id, const std::string& expected,
                                         const json::Value& params,
                                         const std::string& resultControl) override;

    Lookup<std::vector<ProjectFile>> ListProjectFiles(const std::string& id) override;
    Lookup<std::string> ReadProjectFile(const std::string& id, const std::string& name) override;
    Lookup<int> OpenProjectFile(const std::string& id, const std::string& name) override;
    Error SaveProjectFile(const std::string& id, const std::string& bytes,
                          const ProjectFile& file) override;
    Result<std::int64_t> SaveProjectFileReader(const std::string& id, Reader& stream,
                                               const ProjectFile& file) override;
    Error DeleteProjectFile(const std::string& id, const std::string& name) override;
    Error SaveProjectGeometryInfo(const std::string& id, const std::string& bytes) override;
    Lookup<std::string> ReadProjectGeometryInfo(const std::string& id) override;
    Error DeleteProjectGeometryInfo(const std::string& id) override;
    Error SaveProjectCadStructure(const std::string& id, const std::string& bytes) override;
    Lookup<std::string> ReadProjectCadStructure(const std::string& id) override;
    Error DeleteProjectCadStructure(const std::string& id) override;

    Result<GenerationSave> SaveNextGenerationAsset(const std::string& projectID,
                                                   const std::string& kind, const std::string& name,
                                                   bool derived, const std::string& bytes) override;
    Result<GenerationSave> SaveNextGenerationAssetReader(const std::string& projectID,
                                                         const std::string& kind,
                                                         const std::string& name, Reader& stream,
                                                         bool derived) override;
    Result<std::string> SaveGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID, const std::string& name,
                                           const std::string& bytes, bool derived) override;
    Lookup<std::string> ReadGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID,
                                           const std::string& name) override;
    Error RemoveGenerationDir(const std::string& projectID, const std::string& kind,
                              const std::string& generationID) override;

    Error SaveProjectCatalog(const std::string& projectID, const std::string& kind,
                             const std::string& bytes) override;
    Lookup<std::string> ReadProjectCatalog(const std::string& projectID,
                                           const std::string& kind) override;
    Error DeleteProjectCatalog(const std::string& projectID, const std::string& kind) override;
    Error SaveCacheFile(const std::string& ns, const std::string& key, const std::string& suffix,
                        const std::string& bytes) override;
    Lookup<std::string> ReadCacheFile(const std::string& ns, const std::string& key,
                                      const std::string& suffix) override;
    Result<app::StorageUsage> StorageUsage() override;
    Result<CacheClearResult> ClearCache() override;

    Error CreateSimulation(const Simulation& sim, const json::Value& params,
                           const std::string& resultControl,
                           const std::vector<meshGeneration>& generations) override;
    Lookup<std::vector<Simulation>> ListSimulations(const std::string& projectID) override;
    Lookup<SimulationAuthoringState>
    GetSimulationAuthoring(const std::string& projectID, const std::string& simulationID) override;
    Result<Simulation>
    SaveSimulationAuthoring(const std::string& projectID, const std::string& simulationID,
                            const std::string& expected, const json::Value& params,
                            const std::string& resultControl,
                            const std::vector<SimulationAuthoringExtras>& extras) override;
    Error WithSimulationVersion(const std::string& projectID, const std::string& simulationID,
                                const std::string& expected,
                                const std::function<Error()>& action) override;
    Result<SimulationAuthoringState> updateSimulation(const std::string& projectID,
                                                      const std::string& simulationID,
                                                      const std::optional<std::string>& expected,
                                                      const SimulationChange& change) override;
    Result<Simulation> RenameSimulation(const std::string& projectID,
                                        const std::string& simulationID,
                                        const std::string& expected,
                                        const std::string& name) override;
    Error DeleteSimulation(const std::string& projectID, const std::string& simulationID,
                           const std::string& expected) override;
    Result<SimulationAuthoringState> CopySimulation(const std::string& projectID,
                                                    const std::string& simulationID,
                                                    const std::string& expected,
                                                    const std::string& name) override;

    Error MigrateSimulationWorkspace(const std::string& projectID) override;

    Lookup<solverinput::SelectionCatalog> GetProjectSelections(const std::string& id) override;
    Error SaveProjectSelections(const std::string& id,
                                const solverinput::SelectionCatalog& catalog) override;

    Result<MetadataRebuildReport> RebuildMetadata() override;
    Error Close() override;
    // Runs fn under the store's lock (the snapshot of an archive export or
    // a copy); fn must not call the store.
    Error withStoreLock(const std::function<Error()>& fn);
    // Registers an imported project's asset files and job inputs in the
    // metadata index; takes the lock itself.
    Error rebuildImportedProjectIndexes(const std::string& projectID);

    const std::string& root() const { return root_; }
    sqliteMetadataStore& metadata() { return *metadata_; }
    // Path functions; they check nothing.
    std::string projectDir(const std::string& projectID) const;
    std::string assetsDir(const std::string& projectID) const;
    std::string geometryInfoDir(const std::string& projectID) const;
    std::string projectJobsDir(const std::string& projectID) const;
    std::string meshTasksDir(const std::string& projectID) const;
    std::string meshTaskPath(const std::string& projectID, const std::string& taskID) const;
    std::string jobDir(const std::string& projectID, const std::string& jobID) const;
    std::string jobPath(const std::string& projectID, const std::string& jobID) const;
    std::string jobInputDir(const std::string& projectID, const std::string& jobID) const;
    std::string assetsKindDir(const std::string& projectID, const std::string& kind) const;
    std::string generationDir(const std::string& projectID, const std::string& kind,
                              const std::string& generationID) const;
    std::string simulationDir(const std::string& projectID, const std::string& simulationID) const;
    std::string blobsDir() const;
    std::string cacheDir() const;

    // Internal operations of the other store parts; the caller holds the
    // lock where the name ends in Locked.
    Result<std::string> saveGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID, const std::string& name,
                                           const std::string& bytes, bool derived);
    Lookup<std::string> readGenerationFile(const std::string& projectID, const std::string& kind,
                                           const std::string& generationID,
                                           const std::string& name) const override;
    Error removeGenerationDirLocked(const std::string& projectID, const std::string& kind,
                                    const std::string& generationID);
    Lookup<Simulation> readSimulationLocked(const std::string& projectID,
                                            const std::string& simulationID) const;
    Lookup<SimulationAuthoringState>
    readSimulationAuthoringLocked(const std::string& projectID,
                                  const std::string& simulationID) const;
    Error publishSimulationLocked(const SimulationAuthoringState& state);
    Result<std::set<std::string>> simulationGenerationIDsLocked(const std::string& projectID,
                                                                const std::string& kind) const;
    // The asset index as the rebuild collects it before writing it whole.
    struct AssetIndexRows {
        std::vector<sqliteMetadataStore::AssetRow> assets;
        std::vector<sqliteMetadataStore::BlobRefRow> refs;
    };
    Error rebuildSimulationAssetsLocked(const std::string& projectID, AssetIndexRows& rows);

private:
    // True when the index should be rebuilt (layout version 2 found).
    bool initializeLayout();
    // Removes the folders that a creation left half made (no "project.json"
    // and no index row) and what a removal left in the trash folder; logs
    // one summary line.
    void removeCreationLeftovers();
    // Moves a folder into the trash folder in one rename, then removes it
    // there; a failure of that last step is only logged.
    Error moveToTrash(const std::string& dir, const std::string& name);
    Result<Project> readProject(const std::string& id) const;
    // The project records of the listing, without the store lock: each
    // "project.json" is decoded once and kept while its file is unchanged
    // (inode, size, change and modification times). Documents are replaced
    // by rename, so a record read is always whole.
    Result<std::vector<Project>> listProjectRecords();
    // The walk of listProjectRecords under records_mu_, the records copied
    // to out when given; records_serial_ is raised when a record was read
    // again, added or dropped.
    Error refreshProjectRecordsLocked(std::vector<Project>* out);
    Result<std::vector<Project>> listProjectsLocked() const;
    Result<std::vector<Job>> listProjectJobsLocked(const std::string& projectID) const;
    // The project's mesh tasks; not found for a missing project folder.
    Lookup<std::vector<MeshTask>> listProjectMeshTasksLocked(const std::string& projectID) const;
    // The jobs of one project for a walk over every project: a project whose
    // job records cannot be read is logged and yields none, so that one
    // damaged folder does not stop the walk for all.
    std::vector<Job> projectJobsForWalkLocked(const std::string& projectID) const;
    Error touchProjectLocked(const std::string& projectID);
    Result<MetadataRebuildReport> rebuildMetadataLocked();

    // Calculation settings: the undo journal that makes a save all or nothing.
    Error requireProjectAuthoringLocked(const std::string& projectID) const;
    Error removeLegacySimulationFilesLocked(const std::string& projectID);
    // The migration's steps (FileStoreWorkspace.cpp).
    Error migrateCADBoundLocked(const std::string& projectID, SimulationAuthoringState& state);
    Error addMigratedMeshInfoLocked(const std::string& projectID, SimulationAuthoringState& state);
    Error publishMigratedSimulationLocked(const std::string& projectID,
                                          const SimulationAuthoringState& state);
    Error recoverAuthoringLocked(const std::string& projectID);
    void recoverAllAuthoringAtStart();
    Result<json::Value> readParamsLocked(const std::string& projectID) const;

    // The geometry info and CAD structure documents in "geometry-info".
    Error saveGeometryDocument(const std::string& id, const char* fileName,
                               const std::string& bytes);
    Lookup<std::string> readGeometryDocument(const std::string& id, const char* fileName);
    Error deleteGeometryDocument(const std::string& id, const char* fileName);

    // Blobs and generations.
    std::string blobPath(const std::string& blobID) const;
    Result<std::string> importBlobLocked(const std::string& bytes);
    // Streams into a synced ".tmp-blob-*" file in the blob folder, outside the
    // lock; importBlobLockedReader then places it.
    Result<artifactstore::StagedBlob> stageBlobReader(Reader& stream);
    Result<std::string> importBlobLockedReader(const artifactstore::StagedBlob& staged);
    Error linkBlobLocked(const std::string& blobID, const std::string& target);
    Result<std::string> registerGenerationFileLocked(const std::string& projectID,
                                                     const std::string& kind,
                                                     const std::string& generationID,
                                                     const std::string& name,
                                                     const std::string& blobID, std::int64_t size);
    Result<std::string> nextGenerationIDLocked(const std::string& projectID,
                                               const std::string& kind) const;
    void removeBlobLeftoversAtStart();

    // Catalogs, the flat file view and storage.
    void dropOlderDomainSurfacesAtStart();
    Error markDomainSurfacesLocked();
    std::string catalogPath(const std::string& projectID, const std::string& kind) const;
    Result<std::map<std::string, std::string>>
    activeGenerationFilesLocked(const std::string& projectID, const std::string& kind) const;
    Result<std::map<std::string, std::string>>
    flatFilePathsLocked(const std::string& projectID) const;
    Result<app::StorageUsage> storageUsageLocked() const;

    // Simulations.
    Error registerGenerationLocked(const std::string& projectID, const std::string& kind,
                                   const std::string& generationID,
                                   const std::vector<assetFileEntry>& files, AssetIndexRows& rows);

    // Upkeep of blobs and generations (FileStoreUpkeep.cpp).
    Error rebuildAssetIndexLocked();
    Error rebuildKindAssetsLocked(const std::string& projectID, const std::string& kind,
                                  AssetIndexRows& rows);
    Result<std::int64_t> cleanupMeshGenerationsLocked(const std::string& projectID, int keep);
    Result<std::int64_t> cleanupUncataloguedGenerationsLocked(const std::string& projectID,
                                                              const std::string& kind);
    struct CataloguedIDs {
        std::set<std::string> ids;
        bool found = false;
    };
    Result<CataloguedIDs> cataloguedGenerationIDsLocked(const std::string& projectID,
                                                        const std::string& kind) const;
    // True when a mesh task of the project has not finished: the generation
    // it is building is named by no catalog yet.
    Result<bool> meshTaskActiveLocked(const std::string& projectID) const;
    // What a cleanup leaves alone for now: modified within the last hour.
    bool tooYoungToClean(const std::string& path) const;

    std::string root_;
    StoreClock clock_;
    std::mutex mu;
    std::unique_ptr<sqliteMetadataStore> metadata_;

    struct CachedProject {
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t changed_ns = 0;
        std::int64_t modified_ns = 0;
        Project record;
        std::uint64_t walk = 0; // the last walk that met it
        // A legacy project's "params.json": inode, size, change and
        // modification times (zeros when absent).
        std::array<std::int64_t, 4> params{};
        // Whether the project's preview image is there: the listing says so.
        bool preview = false;
    };
    std::mutex records_mu_;
    // Tells whether the files the records are read from may have changed
    // since the last walk, so that a listing stamp needs no walk otherwise.
    FolderWatch records_watch_;
    std::map<std::string, CachedProject> records_;
    std::uint64_t records_serial_ = 0;
    std::uint64_t records_walk_ = 0;
};

// The SHA-256 of a file's content as 64 lower-case hexadecimal digits,
// read in blocks; a read error gives no digest.
Result<std::string> hashFileContent(const std::string& path);

} // namespace kor::app
