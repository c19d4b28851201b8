// The in-memory store: the file store's contract over maps, without id
// checks, index or work folders.
#include "MemoryStore.h"
#include "StoreFiles.h"

namespace kor::app {

namespace {

// Keeps projects, jobs and mesh tasks in maps that share one mutex. A method that touches a map
// holds StoreLock for the whole access and hands back copies, so a caller's later changes reach
// the store only through another call. Lookups report absence as found false with an empty error,
// apart from real failures. Jobs and mesh tasks point to their project by its id alone, so
// listing, counting and deleting by project scan the whole map.
constexpr const char* kNoWorkDirs = "memory store does not provide job work directories";
constexpr const char* kNoRebuild = "metadata rebuild unsupported by store";

} // namespace

// An id already in the map has its project record replaced, while parameters, files and jobs kept
// under that id stay as they are.
Error memoryStore::CreateProject(Project project)
{
    StoreLock lock(mu);
    const SysTime now = nowUTC();
    // A zero time counts as unset, so a caller that brings its own creation time keeps it.
    if (project.CreatedAt == SysTime{})
        project.CreatedAt = now;
    project.UpdatedAt = now;
    // This time is the token that SaveProjectAuthoring compares with the version its caller
    // expects.
    project.AuthoringVersion = now;
    // The job summary is not stored: ListProjects works it out on every call from the jobs present
    // at that moment.
    project.latestJob.reset();
    const std::string id = project.ProjectID;
    projects[id] = std::move(project);
    return Error();
}

Result<std::vector<Project>> memoryStore::ListProjects()
{
    StoreLock lock(mu);
    std::vector<Project> list;
    for (const auto& [id, p] : projects) {
        std::vector<Job> own;
        for (const auto& [jid, j] : jobs)
            if (j.ProjectID == id)
                own.push_back(j);
        // The summary is written into the copy in the list, so the stored project stays without
        // one.
        list.push_back(p);
        summarizeProjectJobs(list.back(), own);
    }
    return {std::move(list), Error()};
}

Lookup<Project> memoryStore::GetProject(const std::string& id)
{
    StoreLock lock(mu);
    const auto it = projects.find(id);
    if (it == projects.end())
        return {};
    return {it->second, true, Error()};
}

Found memoryStore::ProjectExists(const std::string& id)
{
    StoreLock lock(mu);
    return {projects.count(id) > 0, Error()};
}

Lookup<Project> memoryStore::RenameProject(const std::string& id, const std::string& name)
{
    StoreLock lock(mu);
    const auto it = projects.find(id);
    if (it == projects.end())
        return {};
    it->second.Name = name;
    // Only UpdatedAt moves. AuthoringVersion stays, so a rename does not make a settings save fail
    // that was begun before it.
    it->second.UpdatedAt = nowUTC();
    return {it->second, true, Error()};
}

Found memoryStore::DeleteProject(const std::string& id)
{
    StoreLock lock(mu);
    // Erasing the project first also answers whether it existed; for an unknown id nothing else is
    // touched.
    if (projects.erase(id) == 0)
        return {};
    for (auto* m : {&geometryInfo, &cadStructure, &previews})
        m->erase(id);
    params.erase(id);
    files.erase(id);
    fileData.erase(id);
    catalogs.erase(id);
    selections.erase(id);
    // The slash ends the id, so deleting "p1" matches "p1/..." but leaves the keys of "p10/..."
    // alone.
    const std::string prefix = id + "/";
    const auto underProject = [&prefix](const auto& kv) { return kv.first.rfind(prefix, 0) == 0; };
    std::erase_if(generationFiles, underProject);
    std::erase_if(simulations,
                  [&id](const auto& kv) { return kv.second.Simulation.ProjectID == id; });
    // With the counters gone, a project created later under the same id numbers its generations
    // from 1 again.
    std::erase_if(genSeq, underProject);
    std::erase_if(jobs, [&id](const auto& kv) { return kv.second.ProjectID == id; });
    std::erase_if(meshTasks, [&id](const auto& kv) { return kv.second.ProjectID == id; });
    return {true, Error()};
}

Error memoryStore::SaveProjectPreview(const std::string& id, const std::string& image)
{
    StoreLock lock(mu);
    // Saving to an unknown project is an error that carries errNotExist(), whereas
    // ReadProjectPreview reports the same case as not found.
    if (projects.count(id) == 0)
        return Error::chain("project " + id + ": " + errNotExist().text(), errNotExist());
    previews[id] = image;
    return Error();
}

Lookup<std::string> memoryStore::ReadProjectPreview(const std::string& id)
{
    StoreLock lock(mu);
    const auto it = previews.find(id);
    if (projects.count(id) == 0 || it == previews.end())
        return {};
    return {it->second, true, Error()};
}

// Inserts or overwrites by JobID, without checking that the job's project exists.
Error memoryStore::CreateJob(const Job& job)
{
    StoreLock lock(mu);
    jobs[job.JobID] = job;
    return Error();
}

Error memoryStore::UpdateJob(const Job& job)
{
    // No lock is taken here because CreateJob takes it. An update of a job that is not stored
    // therefore adds it.
    return CreateJob(job);
}

Lookup<Job> memoryStore::GetJob(const std::string& jobID)
{
    StoreLock lock(mu);
    const auto it = jobs.find(jobID);
    if (it == jobs.end())
        return {};
    return {it->second, true, Error()};
}

Found memoryStore::DeleteJob(const std::string& jobID)
{
    StoreLock lock(mu);
    return {jobs.erase(jobID) > 0, Error()};
}

Result<std::vector<Job>> memoryStore::ListJobs()
{
    StoreLock lock(mu);
    std::vector<Job> list;
    for (const auto& [id, j] : jobs)
        list.push_back(j);
    return {std::move(list), Error()};
}

Lookup<std::vector<Job>> memoryStore::ListProjectJobs(const std::string& projectID)
{
    StoreLock lock(mu);
    // An unknown project gives found false; a known one without jobs gives found true and an empty
    // list. CountProjectJobs makes no such distinction and returns 0 for both.
    if (projects.count(projectID) == 0)
        return {};
    std::vector<Job> list;
    for (const auto& [id, j] : jobs)
        if (j.ProjectID == projectID)
            list.push_back(j);
    return {std::move(list), true, Error()};
}

Result<std::int64_t> memoryStore::CountProjectJobs(const std::string& projectID)
{
    StoreLock lock(mu);
    std::int64_t n = 0;
    for (const auto& [id, j] : jobs)
        n += j.ProjectID == projectID ? 1 : 0;
    return {n, Error()};
}

Lookup<std::string> memoryStore::JobWorkDir(const std::string& jobID)
{
    StoreLock lock(mu);
    if (jobs.count(jobID) == 0)
        return {};
    // A known job is reported as found together with an error, so callers can tell it from an
    // unknown id, which has no error.
    return {{}, true, Error::make(kNoWorkDirs)};
}

Error memoryStore::CreateMeshTask(const MeshTask& task)
{
    StoreLock lock(mu);
    meshTasks[task.TaskID] = task;
    return Error();
}

Error memoryStore::UpdateMeshTask(const MeshTask& task)
{
    return CreateMeshTask(task);
}

// Compares and replaces under one lock. If two callers both expect QUEUED and the first stores a
// task that is RUNNING, the second finds RUNNING and gets false. A missing task also gives false
// without an error.
Result<bool> memoryStore::UpdateMeshTaskIfStatus(const MeshTask& task, const std::string& expected)
{
    StoreLock lock(mu);
    const auto it = meshTasks.find(task.TaskID);
    // Only the stored status is normalized, so expected has to be passed in its normalized form.
    if (it == meshTasks.end() || normalizeJobStatus(it->second.Status) != expected)
        return {false, Error()};
    it->second = task;
    return {true, Error()};
}

Lookup<std::vector<MeshTask>> memoryStore::ListProjectMeshTasks(const std::string& projectID)
{
    StoreLock lock(mu);
    if (projects.count(projectID) == 0)
        return {};
    std::vector<MeshTask> out;
    for (const auto& [id, t] : meshTasks)
        if (t.ProjectID == projectID)
            out.push_back(t);
    return {std::move(out), true, Error()};
}

Lookup<MeshTask> memoryStore::GetMeshTask(const std::string& taskID)
{
    StoreLock lock(mu);
    const auto it = meshTasks.find(taskID);
    if (it == meshTasks.end())
        return {};
    return {it->second, true, Error()};
}

Result<std::int64_t> memoryStore::CleanupExpiredJobs(int retentionDays)
{
    // The clock is read once, before the lock, so all jobs in this pass are measured against the
    // same instant.
    const SysTime now = clock_();
    StoreLock lock(mu);
    const auto n = std::erase_if(jobs, [&](const auto& kv) {
        const Job& j = kv.second;
        return isExpiredRecord(j.Status, j.FinishedAt, j.CreatedAt, retentionDays, now);
    });
    return {static_cast<std::int64_t>(n), Error()};
}

// No blob folder and no generation folders: nothing to clean.
Result<std::int64_t> memoryStore::CleanupOrphanBlobs()
{
    return {0, Error()};
}

Result<std::int64_t> memoryStore::CleanupOldGenerations(int)
{
    return {0, Error()};
}

Result<std::int64_t> memoryStore::CleanupExpiredMeshTasks(int retentionDays)
{
    // Zero or negative retention keeps every task and returns before the map is locked.
    if (retentionDays <= 0)
        return {0, Error()};
    const SysTime now = clock_();
    StoreLock lock(mu);
    const auto n = std::erase_if(meshTasks, [&](const auto& kv) {
        const MeshTask& t = kv.second;
        return isExpiredRecord(t.Status, t.FinishedAt, t.CreatedAt, retentionDays, now);
    });
    return {static_cast<std::int64_t>(n), Error()};
}

Result<MetadataRebuildReport> memoryStore::RebuildMetadata()
{
    return {MetadataRebuildReport{}, Error::make(kNoRebuild)};
}

Error memoryStore::Close()
{
    // The maps are left as they are, so their contents last until the store object is destroyed.
    return Error();
}

} // namespace kor::app
