// The project store in memory, used when no projects root is configured:
// maps under one lock, records copied in and out by value. No ids are
// checked (nothing becomes a path) and nothing survives the process.
#pragma once

#include "Store.h"
#include "StoreFiles.h"

#include <map>
#include <mutex>
#include <string>

namespace kor::app {

class memoryStore final : public Store {
public:
    // `clock` dates the expiry of jobs and mesh tasks.
    explicit memoryStore(StoreClock clock = nowUTC) : clock_(std::move(clock)) {}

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

private:
    StoreClock clock_;
    std::mutex mu;
    std::map<std::string, Project> projects;
    std::map<std::string, Job> jobs;
    std::map<std::string, MeshTask> meshTasks;
    std::map<std::string, std::string> previews;
};

}  // namespace kor::app
