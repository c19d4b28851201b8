// The project store on disk: {root}/{project id}/project.json, jobs in
// {project}/jobs/{job id}/job.json, mesh tasks in {project}/mesh-tasks,
// "layout.json" at the root and the metadata index beside them. One lock
// per store, held for the whole of every operation; ids from callers are
// checked with isSafeStoreID before any path is built from them.
#pragma once

#include "SqliteMetadataStore.h"
#include "Store.h"
#include "StoreFiles.h"

#include <memory>
#include <mutex>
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
    Result<std::int64_t> CleanupExpiredJobs(int retentionDays) override;
    Result<std::int64_t> CleanupExpiredMeshTasks(int retentionDays) override;

    Result<MetadataRebuildReport> RebuildMetadata() override;
    Error Close() override;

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
    Result<std::vector<Project>> listProjectsLocked() const;
    Result<std::vector<Job>> listProjectJobsLocked(const std::string& projectID) const;
    Error touchProjectLocked(const std::string& projectID);
    Result<MetadataRebuildReport> rebuildMetadataLocked();

    std::string root_;
    StoreClock clock_;
    std::mutex mu;
    std::unique_ptr<sqliteMetadataStore> metadata_;
};

}  // namespace kor::app
