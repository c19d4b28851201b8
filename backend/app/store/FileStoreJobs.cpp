// Jobs, mesh tasks, their expiry and the metadata rebuild of the file
// store. Listings are strict (one unreadable record fails them); the
// rebuild is lenient and turns such records into warnings.
#include "FileStore.h"
#include "Logger.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJobFile = "job.json";

Logger& store_log()
{
    return Logger::default_logger();
}

// Read errors come back unchanged, so callers can still test them with is(errNotExist()) and tell
// a missing record from one that cannot be read or decoded. read_mesh_task keeps the same rule.
Result<Job> read_job(const std::string& path)
{
    auto v = readJSONFile(path);
    if (v.err)
        return {{}, v.err};
    return Job::fromJSON(v.value);
}

Result<MeshTask> read_mesh_task(const std::string& path)
{
    auto v = readJSONFile(path);
    if (v.err)
        return {{}, v.err};
    return MeshTask::fromJSON(v.value);
}

// Entries of a folder in byte order with their kinds (symbolic links not followed).
struct Entry {
    std::string name;
    bool folder = false;
};

// A folder that does not exist sets missing and returns an empty list without an error, so the
// caller decides what absence means. Other open failures come back as errors with missing left
// false.
Result<std::vector<Entry>> read_dir(const std::string& dir, bool& missing)
{
    missing = false;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        missing = ec == std::errc::no_such_file_or_directory;
        return {{}, missing ? Error() : Error::make("read dir " + dir + ": " + ec.message())};
    }
    std::vector<Entry> entries;
    for (const fs::directory_entry& e : it) {
        std::error_code sec;
        entries.push_back({e.path().filename().string(),
                           e.symlink_status(sec).type() == fs::file_type::directory});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return {std::move(entries), Error()};
}

} // namespace

json::Value MetadataRebuildReport::toJSON() const
{
    json::Value v = json::Value::record();
    v.set("rebuilt", Rebuilt);
    v.set("projects_scanned", static_cast<long long>(ProjectsScanned));
    v.set("jobs_scanned", static_cast<long long>(JobsScanned));
    v.set("skipped", static_cast<long long>(Skipped));
    json::Value w = json::Value::array();
    for (const std::string& line : Warnings)
        w.push_back(line);
    v.set("warnings", std::move(w));
    return v;
}

// A status that isFinishedJobStatus refuses never expires, however old the record is. Age counts
// from finishedAt, or from createdAt when no finish time was stored. The comparison is strict:
// with retentionDays 7 the cutoff is 168 hours before now, a record finished 169 hours ago has
// expired, and one finished exactly 168 hours ago has not.
bool isExpiredRecord(std::string_view status, const std::optional<SysTime>& finishedAt,
                     SysTime createdAt, int retentionDays, SysTime now)
{
    if (!isFinishedJobStatus(status))
        return false;
    const SysTime ref = finishedAt ? *finishedAt : createdAt;
    return ref < now - std::chrono::hours(24) * retentionDays;
}

Error fileStore::CreateJob(const Job& job)
{
    if (!isSafeStoreID(job.ProjectID) || !isSafeStoreID(job.JobID))
        return detail::invalidArgument("create job");
    StoreLock lock(mu);
    return metadata_->UpsertJob(
        job, [&] { return writeJSONFile(jobPath(job.ProjectID, job.JobID), job.toJSON()); });
}

// A missing job.json is no error here: the update then writes the record for the first time. Any
// other read failure stops the update, because the stored SimulationID could not be carried over
// and would be lost.
Error fileStore::UpdateJob(const Job& incoming)
{
    if (!isSafeStoreID(incoming.ProjectID) || !isSafeStoreID(incoming.JobID))
        return detail::invalidArgument("update job");
    StoreLock lock(mu);
    Job job = incoming;
    const std::string path = jobPath(job.ProjectID, job.JobID);
    const auto existing = read_job(path);
    if (existing.err && !existing.err.is(errNotExist())) {
        store_log().error("update job: read existing failed",
                          {{"job_id", job.JobID}, {"err", existing.err.text()}});
        return existing.err;
    }
    // An empty SimulationID means the caller did not supply one, so the stored link is kept. As a
    // result an update can replace the link but cannot clear it.
    if (!existing.err && job.SimulationID.empty())
        job.SimulationID = existing.value.SimulationID;
    bool written = false;
    const Error e = metadata_->UpsertJob(job, [&] {
        written = true;
        return writeJSONFile(path, job.toJSON());
    });
    if (e)
        store_log().error(written ? "update job: write job.json failed"
                                  : "update job: upsert metadata failed",
                          {{"job_id", job.JobID}, {"err", e.text()}});
    return e;
}

// The index gives the project and so the path directly. If it fails, has no row or names an unsafe
// project ID, the search falls back to all jobs through ListJobs, which takes the lock itself.
Lookup<Job> fileStore::GetJob(const std::string& jobID)
{
    if (!isSafeStoreID(jobID))
        return {};
    const auto indexed = metadata_->GetJobProjectID(jobID);
    if (!indexed.err && indexed.value.found && isSafeStoreID(indexed.value.projectID)) {
        auto job = read_job(jobPath(indexed.value.projectID, jobID));
        // The index knew the job but its file is gone: that counts as not found, with no fallback
        // to the full scan.
        if (job.err && job.err.is(errNotExist()))
            return {};
        if (job.err)
            return {{}, false, job.err};
        return {std::move(job.value), true, Error()};
    }
    auto all = ListJobs();
    if (all.err)
        return {{}, false, all.err};
    for (Job& j : all.value)
        if (j.JobID == jobID)
            return {std::move(j), true, Error()};
    return {};
}

Found fileStore::DeleteJob(const std::string& jobID)
{
    // GetJob runs before the lock is taken because its fallback locks through ListJobs. Another
    // caller may delete the job in between; the removal below then finds no file and reports not
    // found.
    const auto job = GetJob(jobID);
    if (job.err || !job.found)
        return {false, job.err};
    StoreLock lock(mu);
    const std::string& projectID = job.value.ProjectID;
    if (!isSafeStoreID(projectID))
        return {};
    std::error_code ec;
    // remove returns false both for a missing file and for a failure, and ec tells them apart.
    // job.json goes first, so a lookup through the index stops finding the job before its folder
    // and rows are gone.
    if (!fs::remove(jobPath(projectID, jobID), ec)) {
        if (!ec)
            return {};
        return {false, Error::make("remove " + jobPath(projectID, jobID) + ": " + ec.message())};
    }
    fs::remove_all(jobDir(projectID, jobID), ec);
    if (ec)
        return {false, Error::make("remove " + jobDir(projectID, jobID) + ": " + ec.message())};
    if (Error e = metadata_->DeleteJob(jobID))
        return {false, e};
    if (Error e = metadata_->RemoveBlobRefsByRefID("job_input", jobID, ""))
        return {false, e};
    return {true, Error()};
}

Result<std::vector<Job>> fileStore::ListJobs()
{
    StoreLock lock(mu);
    const auto projects = listProjectsLocked();
    if (projects.err)
        return {{}, projects.err};
    std::vector<Job> all;
    for (const Project& p : projects.value) {
        const auto jobs = projectJobsForWalkLocked(p.ProjectID);
        all.insert(all.end(), jobs.begin(), jobs.end());
    }
    return {std::move(all), Error()};
}

Lookup<std::vector<Job>> fileStore::ListProjectJobs(const std::string& projectID)
{
    const auto p = GetProject(projectID);
    if (p.err || !p.found)
        return {{}, false, p.err};
    StoreLock lock(mu);
    auto jobs = listProjectJobsLocked(projectID);
    if (jobs.err)
        return {{}, false, jobs.err};
    return {std::move(jobs.value), true, Error()};
}

Result<std::int64_t> fileStore::CountProjectJobs(const std::string& projectID)
{
    if (!isSafeStoreID(projectID))
        return {0, Error()};
    // The index count is used only when the summaries are marked complete, as
    // rebuildMetadataLocked does near its end; a partly filled index would count too few. If the
    // query fails, the records are read and counted instead.
    if (metadata_->jobSummariesComplete()) {
        const auto summary = metadata_->ProjectJobSummary(projectID);
        if (!summary.err)
            return {summary.value.AllCount, Error()};
        store_log().warn("count project jobs: index unavailable, reading job records",
                         {{"project_id", projectID}, {"error", summary.err.text()}});
    }
    StoreLock lock(mu);
    const auto jobs = listProjectJobsLocked(projectID);
    return {static_cast<std::int64_t>(jobs.value.size()), jobs.err};
}

Lookup<std::string> fileStore::JobWorkDir(const std::string& jobID)
{
    const auto job = GetJob(jobID);
    if (job.err || !job.found)
        return {{}, false, job.err};
    if (!isSafeStoreID(job.value.ProjectID))
        return {};
    const std::string dir = jobDir(job.value.ProjectID, jobID);
    std::error_code ec;
    // An existing folder is accepted, so the call can be repeated. The mode is then set explicitly
    // because the umask trims it on creation: with umask 077 the new folder would start as 0700,
    // closed to other users. The chmod result is ignored.
    fs::create_directories(dir, ec);
    if (ec)
        return {{}, false, Error::make("mkdir " + dir + ": " + ec.message())};
    ::chmod(dir.c_str(), 0755);
    return {dir, true, Error()};
}

Error fileStore::CreateMeshTask(const MeshTask& task)
{
    if (!isSafeStoreID(task.ProjectID) || !isSafeStoreID(task.TaskID))
        return detail::invalidArgument("create mesh task");
    StoreLock lock(mu);
    return writeJSONFile(meshTaskPath(task.ProjectID, task.TaskID), task.toJSON());
}

Error fileStore::UpdateMeshTask(const MeshTask& task)
{
    if (!isSafeStoreID(task.ProjectID) || !isSafeStoreID(task.TaskID))
        return detail::invalidArgument("update mesh task");
    StoreLock lock(mu);
    return writeJSONFile(meshTaskPath(task.ProjectID, task.TaskID), task.toJSON());
}

// Reading, comparing and writing happen under one lock, so of two callers expecting the same
// status only the first to change it succeeds. A missing task or another status gives false
// without an error. The stored status is normalized before the comparison but expected is not, so
// pass it in normalized form.
Result<bool> fileStore::UpdateMeshTaskIfStatus(const MeshTask& task, const std::string& expected)
{
    if (!isSafeStoreID(task.ProjectID) || !isSafeStoreID(task.TaskID))
        return {false, detail::invalidArgument("update mesh task")};
    StoreLock lock(mu);
    const std::string path = meshTaskPath(task.ProjectID, task.TaskID);
    const auto stored = read_mesh_task(path);
    if (stored.err && stored.err.is(errNotExist()))
        return {false, Error()};
    if (stored.err)
        return {false, stored.err};
    if (normalizeJobStatus(stored.value.Status) != expected)
        return {false, Error()};
    if (Error e = writeJSONFile(path, task.toJSON()))
        return {false, e};
    return {true, Error()};
}

Lookup<std::vector<MeshTask>> fileStore::ListProjectMeshTasks(const std::string& projectID)
{
    if (!isSafeStoreID(projectID))
        return {};
    StoreLock lock(mu);
    return listProjectMeshTasksLocked(projectID);
}

Lookup<std::vector<MeshTask>>
fileStore::listProjectMeshTasksLocked(const std::string& projectID) const
{
    std::error_code ec;
    if (!fs::is_directory(projectDir(projectID), ec))
        return {};
    std::vector<MeshTask> out;
    const std::string dir = meshTasksDir(projectID);
    if (!fs::is_directory(dir, ec))
        return {std::move(out), true, Error()};
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test asks for at least one character before the extension: a.json has 6 and
        // passes, a bare .json has 5 and is skipped.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0 ||
            !entry.is_regular_file(ec))
            continue;
        auto task = read_mesh_task(entry.path().string());
        // One unreadable task fails the whole list, so DeleteSimulation cannot overlook a task
        // that might still be active.
        if (task.err)
            return {{}, false, task.err};
        out.push_back(std::move(task.value));
    }
    if (ec)
        return {{}, false, Error::make("list mesh tasks " + dir + ": " + ec.message())};
    return {std::move(out), true, Error()};
}

Lookup<MeshTask> fileStore::GetMeshTask(const std::string& taskID)
{
    if (!isSafeStoreID(taskID))
        return {};
    StoreLock lock(mu);
    const auto projects = listProjectsLocked();
    if (projects.err)
        return {{}, false, projects.err};
    // There is no index from task to project, so each project's path is tried in turn and the
    // first file found wins. A damaged file ends the search with its error instead of passing as
    // not found.
    for (const Project& p : projects.value) {
        if (!isSafeStoreID(p.ProjectID))
            continue;
        auto task = read_mesh_task(meshTaskPath(p.ProjectID, taskID));
        if (task.err && task.err.is(errNotExist()))
            continue;
        if (task.err)
            return {{}, false, task.err};
        return {std::move(task.value), true, Error()};
    }
    return {};
}

Result<std::int64_t> fileStore::CleanupExpiredJobs(int retentionDays)
{
    const SysTime now = clock_();
    StoreLock lock(mu);
    const auto projects = listProjectsLocked();
    if (projects.err)
        return {0, projects.err};
    std::int64_t deleted = 0;
    for (const Project& p : projects.value) {
        for (const Job& j : projectJobsForWalkLocked(p.ProjectID)) {
            // The ID comes from the record and becomes a path for remove_all, so an unsafe one is
            // left alone even if the job has expired.
            if (!isExpiredRecord(j.Status, j.FinishedAt, j.CreatedAt, retentionDays, now) ||
                !isSafeStoreID(j.JobID))
                continue;
            std::error_code ec;
            fs::remove_all(jobDir(p.ProjectID, j.JobID), ec);
            if (ec) {
                store_log().warn("cleanup expired job: remove dir failed",
                                 {{"job_id", j.JobID}, {"error", ec.message()}});
                // The index rows stay while the folder could not be removed, so the job is still
                // known and the next run tries again. Failures after this point are only logged,
                // and the job counts as deleted.
                continue;
            }
            if (Error e = metadata_->DeleteJob(j.JobID))
                store_log().warn("cleanup expired job: remove metadata failed",
                                 {{"job_id", j.JobID}, {"error", e.text()}});
            if (Error e = metadata_->RemoveBlobRefsByRefID("job_input", j.JobID, ""))
                store_log().warn("cleanup expired job: remove blob refs failed",
                                 {{"job_id", j.JobID}, {"error", e.text()}});
            ++deleted;
        }
    }
    return {deleted, Error()};
}

Result<std::int64_t> fileStore::CleanupExpiredMeshTasks(int retentionDays)
{
    // Zero or less turns the cleanup off. Without this check a zero would put the cutoff at now
    // and expire every task already finished.
    if (retentionDays <= 0)
        return {0, Error()};
    const SysTime now = clock_();
    StoreLock lock(mu);
    const auto projects = listProjectsLocked();
    if (projects.err)
        return {0, projects.err};
    std::int64_t deleted = 0;
    for (const Project& p : projects.value) {
        if (!isSafeStoreID(p.ProjectID))
            continue;
        bool missing = false;
        const std::string dir = meshTasksDir(p.ProjectID);
        const auto entries = read_dir(dir, missing);
        if (missing)
            continue;
        if (entries.err)
            return {deleted, entries.err};
        for (const Entry& e : entries.value) {
            if (e.folder || e.name.size() < 5 || e.name.compare(e.name.size() - 5, 5, ".json") != 0)
                continue;
            const auto task = read_mesh_task(dir + "/" + e.name);
            // An unreadable task is left in place: without its status and times its age cannot be
            // judged.
            if (task.err || !isExpiredRecord(task.value.Status, task.value.FinishedAt,
                                             task.value.CreatedAt, retentionDays, now))
                continue;
            std::error_code ec;
            if (fs::remove(dir + "/" + e.name, ec))
                ++deleted;
        }
    }
    return {deleted, Error()};
}

Result<MetadataRebuildReport> fileStore::RebuildMetadata()
{
    StoreLock lock(mu);
    return rebuildMetadataLocked();
}

Result<MetadataRebuildReport> fileStore::rebuildMetadataLocked()
{
    MetadataRebuildReport report;
    report.Rebuilt = true;
    // Each warning adds one to Skipped, so the count covers skipped projects, unreadable job
    // folders and skipped jobs alike.
    const auto warn = [&report](std::string line) {
        report.Warnings.push_back(std::move(line));
        ++report.Skipped;
    };
    bool missing = false;
    const auto entries = read_dir(root_, missing);
    if (missing || entries.err)
        return {report, entries.err};
    for (const Entry& e : entries.value) {
        if (!e.folder || e.name == "blobs" || e.name == "cache")
            continue;
        const auto project = readProject(e.name);
        if (project.err) {
            warn("skip project " + e.name + ": " +
                 (project.err.is(errNotExist()) ? std::string("project.json missing")
                                                : project.err.text()));
            continue;
        }
        ++report.ProjectsScanned;
        const std::string& pid = project.value.ProjectID;
        // The project row with every job of its folder, one transaction each.
        std::vector<Job> jobs;
        Result<std::vector<Entry>> entries;
        // Starting from true makes an unsafe project ID look like a missing jobs folder: nothing
        // is read, no warning is added and the project is indexed without jobs. The inner entries
        // hides the outer list only within this pass of the loop.
        missing = true;
        if (isSafeStoreID(pid))
            entries = read_dir(projectJobsDir(pid), missing);
        if (!missing && entries.err)
            warn("skip project jobs " + pid + ": " + entries.err.text());
        for (const Entry& j : entries.value) {
            if (!j.folder)
                continue;
            auto job = read_job(projectJobsDir(pid) + "/" + j.name + "/" + kJobFile);
            if (job.err) {
                warn(
                    "skip job " + j.name + ": " +
                    (job.err.is(errNotExist()) ? std::string("job.json missing") : job.err.text()));
                continue;
            }
            ++report.JobsScanned;
            jobs.push_back(std::move(job.value));
        }
        // An index failure, unlike an unreadable record, ends the rebuild; the report so far goes
        // back with the error and the summaries are not marked complete.
        if (Error err = metadata_->IndexProjectJobs(project.value, jobs))
            return {report, err};
    }
    // Reached only after every readable project is indexed, since CountProjectJobs answers from
    // the summaries once they are marked.
    metadata_->markJobSummariesComplete();
    return {report, rebuildAssetIndexLocked()};
}

} // namespace kor::app
