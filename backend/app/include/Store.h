// The project store: every project with its record, jobs and mesh tasks,
// behind one interface with two implementations: fileStore (folders and
// JSON documents under the projects root, with the metadata index beside
// them) and memoryStore (maps). A missing record is reported through a
// separate found flag, never as an error. Safe to call from any thread.
#pragma once

#include "Error.h"
#include "Job.h"
#include "MeshTask.h"
#include "Project.h"

#include <cstdint>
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

class Store {
public:
    virtual ~Store() = default;

    // Projects.
    virtual Error CreateProject(Project project) = 0;
    virtual Result<std::vector<Project>> ListProjects() = 0;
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
    // Deletes finished records whose finish (else creation) time lies
    // strictly before now minus the retention.
    virtual Result<std::int64_t> CleanupExpiredJobs(int retentionDays) = 0;
    virtual Result<std::int64_t> CleanupExpiredMeshTasks(int retentionDays) = 0;

    // Reindexes projects and jobs from the folders (file store only).
    virtual Result<MetadataRebuildReport> RebuildMetadata() = 0;
    virtual Error Close() = 0;
};

// The expiry rule of both stores.
bool isExpiredRecord(std::string_view status, const std::optional<SysTime>& finishedAt, SysTime createdAt,
                     int retentionDays, SysTime now);

}  // namespace kor::app
