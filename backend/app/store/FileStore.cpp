// The file store. Documents are replaced whole (temporary file, fsync,
// rename), so a reader or a restart after a crash sees either the old or
// the new document. The project folder is the source of truth: the index
// rows are written after the documents and rebuilt from them at start-up.
#include "FileStore.h"
#include "Ids.h"
#include "Logger.h"
#include "StoreFiles.h"
#include "detail/store_helpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLegacyParamsFile = "params.json";
// A project whose WorkspaceVersion is 0, 1 or 2 has its params.json watched by the listing walk;
// from 3 on that file is not looked at.
constexpr int kCurrentLayoutVersion = 3; // below: a legacy project
constexpr const char* kJobFile = "job.json";
constexpr const char* kPreviewFile = ".project-preview.png";
// Folders of the projects root that are never projects.
const std::set<std::string> kStoreFolders = {"blobs", "cache", "logs"};
// Folders being removed are first moved here, so that a removal cut short
// never leaves a half project in place; it is emptied at every start. Its
// name is not a safe store id, so listings skip it.
constexpr const char* kTrashFolder = ".trash";

// Fetched per call rather than kept in a namespace-level reference, so nothing here depends on the
// order in which static objects are built.
Logger& store_log()
{
    return Logger::default_logger();
}

// A path that does not exist counts as removed, because std::filesystem::remove_all reports no
// error for it. Callers can repeat a removal that was cut short.
Error remove_all(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
    return ec ? Error::make("remove " + path + ": " + ec.message()) : Error();
}

// A folder that already exists is a success. The mode is set once more by chmod because mkdir is
// subject to the process umask; this touches the last folder of the path, not parents created on
// the way, and a refused chmod is not reported.
Error make_dirs(const std::string& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return Error::make("mkdir " + path + ": " + ec.message());
    ::chmod(path.c_str(), 0755);
    return Error();
}

// Makes a new folder entry durable: fsync of the folder that holds it.
void sync_dir(const std::string& dir)
{
    // Best effort: a folder that cannot be opened or synced is not reported, so callers go on and
    // lose only the promise that the entry outlives a power cut. O_DIRECTORY makes the open fail
    // on anything but a folder.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The read error is passed on unchanged, so the caller can still test it with errNotExist() and
// skip a job folder that has no document.
Result<Job> read_job(const std::string& path)
{
    auto v = readJSONFile(path);
    if (v.err)
        return {{}, v.err};
    return Job::fromJSON(v.value);
}

} // namespace

// Brings the store to a settled state before the first request. The order matters: unfinished
// writes are cleared and authoring saves recovered first, then the layout is checked, then
// half-made projects go, and only then are the index rows rebuilt, so that they describe the final
// documents. Failures in the layout check and the rebuild are logged, not thrown, so the store
// still opens.
fileStore::fileStore(const std::string& root, StoreClock clock)
    : root_(fs::path(root.empty() ? "." : root).lexically_normal().string()),
      clock_(std::move(clock)), metadata_(std::make_unique<sqliteMetadataStore>(root_))
{
    // Normalising keeps a trailing slash: "/data/store/" stays as it is and becomes "/data/store"
    // here, since paths are built as root_ + "/" + name. The size test leaves a root of "/" alone
    // instead of making it empty.
    if (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    // Leftovers of a process that stopped in the middle of a write: unplaced
    // blobs, and authoring saves that did not reach their commit point.
    removeBlobLeftoversAtStart();
    dropOlderDomainSurfacesAtStart();
    recoverAllAuthoringAtStart();
    const bool rebuild = initializeLayout();
    removeCreationLeftovers();
    // No rebuild after a fresh layout file, an unreadable one or another version: documents of a
    // layout this code does not know must not be turned into index rows.
    if (!rebuild)
        return;
    const auto report = RebuildMetadata();
    if (report.err)
        store_log().error("metadata rebuild failed", {{"error", report.err.text()}});
    // Warnings do not stop the rebuild's result from being used; they are joined with "; " into
    // one log entry instead of one entry each.
    if (!report.value.Warnings.empty()) {
        std::string details;
        for (const std::string& w : report.value.Warnings)
            details += (details.empty() ? "" : "; ") + w;
        store_log().warn("metadata rebuild warning", {{"details", details}});
    }
}

fileStore::~fileStore() = default;

// Returns true only when layout.json exists and holds exactly kLayoutVersion, which is the
// caller's sign to rebuild the index. A missing file is written with the current version and gives
// false, as do the failures, each with its own log entry.
bool fileStore::initializeLayout()
{
    const std::string path = root_ + "/" + kLayoutFileName;
    const auto doc = readJSONFile(path);
    if (doc.err && doc.err.is(errNotExist())) {
        json::Value layout = json::Value::record();
        layout.set("layout_version", kLayoutVersion);
        layout.set("created_at", formatStoreTime(nowUTC()));
        if (Error e = writeJSONFile(path, layout))
            store_log().error("layout.json init failed", {{"path", path}, {"err", e.text()}});
        return false;
    }
    if (doc.err) {
        // Tells bad JSON from a failed read by the start of the error text. This ties the log
        // message to the wording of readJSONFile; rfind with position 0 is a starts-with test.
        const bool parse = doc.err.text().rfind("decode ", 0) == 0;
        store_log().error(parse ? "layout.json parse failed" : "layout.json read failed",
                          {{"path", path}, {"err", doc.err.text()}});
        return false;
    }
    const json::Value* version = doc.value.is_object() ? doc.value.find("layout_version") : nullptr;
    const auto found = version && version->is_number() ? version->as_int64() : std::nullopt;
    // A version that is absent or null passes this test and is compared as 0 below, so it is
    // logged as unsupported with "found" 0. A version of another type, such as the string "2", is
    // refused here as not an integer.
    if (!doc.value.is_object() || (version && !version->is_null() && !found)) {
        store_log().error("layout.json parse failed",
                          {{"path", path}, {"err", "layout_version is not an integer"}});
        return false;
    }
    if (found.value_or(0) == kLayoutVersion)
        return true;
    store_log().error("unsupported data layout version",
                      {{"path", path},
                       {"found", std::to_string(found.value_or(0))},
                       {"supported", std::to_string(kLayoutVersion)}});
    return false;
}

// Takes a folder out of the store in one step. The rename stays inside the root, so the project
// disappears as a whole, while deleting its files one by one could stop halfway. Callers may treat
// success as "the project is gone", even if its files still take up space.
Error fileStore::moveToTrash(const std::string& dir, const std::string& name)
{
    const std::string trash = root_ + "/" + kTrashFolder;
    if (Error e = make_dirs(trash))
        return e;
    // The new id keeps two removals of the same name apart: a project deleted, created again and
    // deleted again must not collide with a remnant of the first.
    const std::string target = trash + "/" + name + "-" + kor::new_id();
    if (::rename(dir.c_str(), target.c_str()) != 0)
        return Error::make("move " + dir + " to " + target + ": " + std::strerror(errno));
    // The rename must be durable before the files go; otherwise a crash could bring back the old
    // name with part of its content missing.
    sync_dir(root_);
    // Only a warning, because the project has already left its place. What remains in the trash is
    // removed by removeCreationLeftovers at the next start.
    if (Error e = remove_all(target))
        store_log().warn("trash removal failed", {{"path", target}, {"error", e.text()}});
    return Error();
}

// Clears what CreateProject leaves when it stops between making the folder and writing the project
// document. A folder goes only if its name is a valid id, it is not one of the store's own, it has
// no project document and the index does not know it. Must run before requests are served, since a
// project being created looks just the same.
void fileStore::removeCreationLeftovers()
{
    bool missing = false;
    const auto folders = detail::listFolders(root_, missing);
    std::vector<std::string> removed;
    for (const std::string& name : folders.value) {
        // Only folders named like a project id; the store's own folders and
        // any project document keep a folder.
        if (!isSafeStoreID(name) || kStoreFolders.contains(name) ||
            fs::symlink_status(root_ + "/" + name + "/" + detail::kProjectFile).type() !=
                fs::file_type::not_found)
            continue;
        // CreateProject writes the row after the document, so a folder with a row was once
        // complete. Its document went missing later, and the rest of its files are kept.
        const auto indexed = metadata_->ProjectIndexed(name);
        if (indexed.err) {
            // Without an answer from the index a leftover cannot be told from a damaged project,
            // so the walk stops and the remaining folders stay.
            store_log().warn("incomplete project folders kept", {{"error", indexed.err.text()}});
            break;
        }
        if (!indexed.value && !moveToTrash(root_ + "/" + name, name))
            removed.push_back(name);
    }
    // Removals that a kill cut short; the empty folder goes too.
    const std::string trash = root_ + "/" + kTrashFolder;
    std::error_code ec;
    // Looked up before the trash is removed, for the log entry alone: an empty trash folder is
    // removed silently, one with content is reported.
    const bool trash_left = fs::exists(trash, ec) && !fs::is_empty(trash, ec) && !ec;
    if (fs::exists(trash, ec))
        remove_all(trash);
    if (removed.empty() && !trash_left)
        return;
    std::string names;
    for (const std::string& n : removed)
        names += (names.empty() ? "" : ",") + n;
    store_log().info("removed incomplete project folders",
                     {{"count", std::to_string(removed.size())},
                      {"folders", names},
                      {"trash_emptied", trash_left ? "true" : "false"}});
}

// Builds a path and does not check the id: it resolves "." and ".." parts by text and strips
// backslashes at both ends, so "\p1\" gives <root>/p1. Methods that take an id from outside have
// to test it with isSafeStoreID, as readProject does, before they use the result.
std::string fileStore::projectDir(const std::string& projectID) const
{
    std::string id = fs::path(projectID).lexically_normal().string();
    const auto b = id.find_first_not_of('\\');
    const auto e = id.find_last_not_of('\\');
    // An empty id, or one made of backslashes alone, has no first other character; substr would
    // throw on npos, so it is caught here.
    id = b == std::string::npos ? "" : id.substr(b, e - b + 1);
    return root_ + "/" + id;
}

std::string fileStore::assetsDir(const std::string& p) const
{
    return projectDir(p) + "/assets";
}
std::string fileStore::geometryInfoDir(const std::string& p) const
{
    return projectDir(p) + "/geometry-info";
}
std::string fileStore::projectJobsDir(const std::string& p) const
{
    return projectDir(p) + "/jobs";
}
std::string fileStore::meshTasksDir(const std::string& p) const
{
    return projectDir(p) + "/mesh-tasks";
}
std::string fileStore::meshTaskPath(const std::string& p, const std::string& t) const
{
    return meshTasksDir(p) + "/" + t + ".json";
}
// One folder per job: for project p1 and job j1 the document is <root>/p1/jobs/j1/job.json and the
// input lies beside it in <root>/p1/jobs/j1/input.
std::string fileStore::jobDir(const std::string& p, const std::string& j) const
{
    return projectJobsDir(p) + "/" + j;
}
std::string fileStore::jobPath(const std::string& p, const std::string& j) const
{
    return jobDir(p, j) + "/" + kJobFile;
}
std::string fileStore::jobInputDir(const std::string& p, const std::string& j) const
{
    return jobDir(p, j) + "/input";
}

// The one place where a project document is read and parsed, so its errors set the contract for
// the callers: test errNotExist() first, and treat the rest as a real failure.
Result<Project> fileStore::readProject(const std::string& id) const
{
    // An id that cannot name a project is answered like a project that is not there. The chained
    // cause keeps err.is(errNotExist()) true, so look-ups give "not found", not an error.
    if (!isSafeStoreID(id))
        return {{}, Error::chain("project " + id + ": " + errNotExist().text(), errNotExist())};
    auto doc = readJSONFile(projectDir(id) + "/" + detail::kProjectFile);
    if (doc.err)
        return {{}, doc.err};
    return Project::fromJSON(doc.value);
}

// ---- projects ----

Error fileStore::CreateProject(Project project)
{
    StoreLock lock(mu);
    if (!isSafeStoreID(project.ProjectID))
        return Error::chain("create project: " + errInvalidArgument().text(), errInvalidArgument());
    const SysTime now = nowUTC();
    if (project.CreatedAt == SysTime{})
        project.CreatedAt = now;
    project.UpdatedAt = now;
    project.AuthoringVersion = now;
    const std::string dir = projectDir(project.ProjectID);
    if (Error e = make_dirs(assetsDir(project.ProjectID)))
        return e;
    // The entry of the new project folder lives in the root folder, so the root has to be synced;
    // syncing the document alone would not keep the folder itself through a crash.
    sync_dir(root_);
    if (Error e = writeJSONFile(dir + "/" + detail::kProjectFile, project.toJSON()))
        return e;
    const Error upsert = metadata_->UpsertProject(project);
    if (!upsert)
        return Error();
    // The caller is told that creation failed, so the folder must not stay and show up in
    // listings. If the removal fails as well, the text names both, but the cause remains the index
    // error.
    if (Error rm = remove_all(dir))
        return Error::chain(upsert.text() + "\nremove incomplete project directory: " + rm.text(),
                            upsert);
    return upsert;
}

// Stamps the project as changed, for callers that already hold the store lock. It reads the
// document afresh, so fields written by others are carried over, then writes document and row in
// that order.
Error fileStore::touchProjectLocked(const std::string& projectID)
{
    auto project = readProject(projectID);
    if (project.err)
        return project.err;
    project.value.UpdatedAt = nowUTC();
    if (Error e = writeJSONFile(projectDir(projectID) + "/" + detail::kProjectFile,
                                project.value.toJSON()))
        return e;
    return metadata_->UpsertProject(project.value);
}

// Reads every project document under the store lock. A folder without one, such as "blobs", is
// passed over; a document that exists but cannot be read fails the whole listing instead of
// silently dropping that project.
Result<std::vector<Project>> fileStore::listProjectsLocked() const
{
    bool missing = false;
    const auto folders = detail::listFolders(root_, missing);
    if (folders.err || missing)
        return {{}, folders.err};
    std::vector<Project> projects;
    for (const std::string& name : folders.value) {
        auto p = readProject(name);
        if (p.err && p.err.is(errNotExist()))
            continue;
        if (p.err)
            return {{}, p.err};
        projects.push_back(std::move(p.value));
    }
    return {std::move(projects), Error()};
}

// An unsafe id and a project without a jobs folder both give an empty list without an error. A job
// folder without job.json is skipped, but one unreadable job document fails the whole list.
Result<std::vector<Job>> fileStore::listProjectJobsLocked(const std::string& projectID) const
{
    if (!isSafeStoreID(projectID))
        return {{}, Error()};
    bool missing = false;
    const std::string dir = projectJobsDir(projectID);
    const auto folders = detail::listFolders(dir, missing);
    if (folders.err || missing)
        return {{}, folders.err};
    std::vector<Job> jobs;
    for (const std::string& name : folders.value) {
        auto j = read_job(dir + "/" + name + "/" + kJobFile);
        if (j.err && j.err.is(errNotExist()))
            continue;
        if (j.err)
            return {{}, j.err};
        jobs.push_back(std::move(j.value));
    }
    return {std::move(jobs), Error()};
}

// For walks over many projects: a project whose jobs cannot be read is logged and counted as
// having none, so it does not take the others down with it.
std::vector<Job> fileStore::projectJobsForWalkLocked(const std::string& projectID) const
{
    auto jobs = listProjectJobsLocked(projectID);
    if (!jobs.err)
        return std::move(jobs.value);
    store_log().error("read project jobs failed",
                      {{"project_id", projectID}, {"error", jobs.err.text()}});
    return {};
}

// Brings records_ up to date by comparing file stats, and parses a project document only when its
// stat differs from the cached one. The caller holds records_mu_. When out is given, it receives a
// copy of each record in folder order; after an error its content is incomplete.
Error fileStore::refreshProjectRecordsLocked(std::vector<Project>* out)
{
    bool missing = false;
    const auto folders = detail::listFolders(root_, missing);
    if (folders.err || missing)
        return folders.err;
    // Every kept record matches its file's stat, also when the walk stops
    // at an error; records of folders the walk no longer meets go at its end.
    const std::uint64_t walk = ++records_walk_;
    bool changed = false;
    for (const std::string& name : folders.value) {
        if (!isSafeStoreID(name))
            continue;
        // The watch is set before the stat: a change that comes after the stat is then seen by the
        // watch and leads to another walk.
        records_watch_.watchProject(root_ + "/" + name);
        const std::string path = root_ + "/" + name + "/" + detail::kProjectFile;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                continue;
            return Error::make("stat " + path + ": " + std::strerror(errno));
        }
        // Inode, size and both times together identify the document's content. A rewrite renames a
        // new file into place, so a change shows even when the size is equal. Times are joined
        // into nanoseconds: 2 s and 5 ns give 2000000005.
        const CachedProject key{static_cast<std::uint64_t>(st.st_ino),
                                static_cast<std::int64_t>(st.st_size),
                                st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
                                st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                                {},
                                0,
                                {}};
        auto cached = records_.find(name);
        if (cached == records_.end() || cached->second.inode != key.inode ||
            cached->second.size != key.size || cached->second.changed_ns != key.changed_ns ||
            cached->second.modified_ns != key.modified_ns) {
            // Read after the stat on purpose. If the document is replaced in between, the newer
            // record is kept under the older stat, and the next walk sees a difference and reads
            // again; the other way round a stale record would look current.
            auto p = readProject(name);
            if (p.err && p.err.is(errNotExist()))
                continue;
            if (p.err)
                return p.err;
            CachedProject entry = key;
            entry.record = std::move(p.value);
            cached = records_.insert_or_assign(name, std::move(entry)).first;
            changed = true;
        }
        // A legacy project's summary names the model of its "params.json":
        // a change of that file changes the listing too.
        if (cached->second.record.WorkspaceVersion < kCurrentLayoutVersion) {
            const std::string params = root_ + "/" + name + "/" + kLegacyParamsFile;
            struct stat ps {};
            const bool present = ::stat(params.c_str(), &ps) == 0;
            // A missing params.json is stored as four zeros, so the file appearing, changing or
            // disappearing all show as a different stamp.
            const std::array<std::int64_t, 4> stamp =
                present ? std::array<std::int64_t, 4>{static_cast<std::int64_t>(ps.st_ino),
                                                      static_cast<std::int64_t>(ps.st_size),
                                                      ps.st_ctim.tv_sec * 1000000000LL +
                                                          ps.st_ctim.tv_nsec,
                                                      ps.st_mtim.tv_sec * 1000000000LL +
                                                          ps.st_mtim.tv_nsec}
                        : std::array<std::int64_t, 4>{};
            if (stamp != cached->second.params) {
                cached->second.params = stamp;
                changed = true;
            }
        }
        // The listing tells whether a preview image is there: its arrival changes it.
        const std::string image = root_ + "/" + name + "/" + kPreviewFile;
        struct stat is {};
        const bool preview = ::stat(image.c_str(), &is) == 0 && S_ISREG(is.st_mode);
        if (preview != cached->second.preview) {
            cached->second.preview = preview;
            changed = true;
        }
        // Marks the record as met. Each early continue above skips this line, so a project whose
        // document has vanished keeps an old number and is dropped below.
        cached->second.walk = walk;
        if (out)
            out->push_back(cached->second.record);
    }
    for (auto it = records_.begin(); it != records_.end();) {
        if (it->second.walk == walk) {
            ++it;
            continue;
        }
        // erase returns the next entry; the erased iterator must not be advanced.
        it = records_.erase(it);
        changed = true;
    }
    // One step per finished walk, however many projects differ. Readers compare the serial for
    // equality, so the size of the step carries no meaning.
    if (changed)
        ++records_serial_;
    return Error();
}

// Takes records_mu_ and not the store lock, so a listing does not wait for a long write. That
// works because documents are replaced whole: the walk meets the old or the new one.
Result<std::vector<Project>> fileStore::listProjectRecords()
{
    std::vector<Project> projects;
    std::lock_guard<std::mutex> lock(records_mu_);
    if (Error e = refreshProjectRecordsLocked(&projects))
        return {{}, e};
    return {std::move(projects), Error()};
}

// A cheap mark for "has the listing changed": two equal stamps stand for the same project records
// and job summaries. No value means that no statement is possible, either because the index lacks
// complete summaries or because the walk failed.
std::optional<ProjectListingStamp> fileStore::ListingStamp()
{
    if (!metadata_->jobSummariesComplete())
        return std::nullopt;
    // Read before the walk: a summary written meanwhile changes the next stamp.
    const std::uint64_t summaries = metadata_->jobSummariesGeneration();
    std::lock_guard<std::mutex> lock(records_mu_);
    // The walk stats every project's files: it runs only when the watch saw
    // a change (or cannot tell), and again after a walk that failed.
    if (records_watch_.takeChanges(root_) && refreshProjectRecordsLocked(nullptr)) {
        // takeChanges has already used up the sign of a change. Without setting it again, the next
        // call would skip the walk and return a stamp for records that were never refreshed.
        records_watch_.markChanged();
        return std::nullopt;
    }
    return ProjectListingStamp{records_serial_, summaries};
}

// Tries the cached records with the index summaries first, without the store lock. Only when the
// summaries are incomplete or cannot be read does it take the lock and go through all project and
// job documents.
Result<std::vector<Project>> fileStore::ListProjects()
{
    // The job summaries come from the index rows that every job write keeps;
    // the job records are read only when the index cannot answer.
    if (metadata_->jobSummariesComplete()) {
        auto projects = listProjectRecords();
        if (projects.err)
            return projects;
        const auto summaries = metadata_->ProjectJobSummaries();
        if (!summaries.err) {
            for (Project& p : projects.value) {
                // Job fields are cleared before the look-up, so a project without a summary row
                // shows 0 jobs and no latest job, whatever its record held.
                p.JobCount = 0;
                p.latestJob.reset();
                const auto s = summaries.value.find(p.ProjectID);
                if (s == summaries.value.end())
                    continue;
                p.JobCount = s->second.Count;
                p.latestJob = s->second.Latest;
                if (p.latestJob)
                    p.latestJob->ProjectID = p.ProjectID;
            }
            return projects;
        }
        store_log().warn("list projects: index unavailable, reading job records",
                         {{"error", summaries.err.text()}});
    }
    StoreLock lock(mu);
    auto projects = listProjectsLocked();
    if (projects.err)
        return projects;
    for (Project& p : projects.value)
        summarizeProjectJobs(p, projectJobsForWalkLocked(p.ProjectID));
    return projects;
}

// Three outcomes: found with the project, not found without an error, or an error. Callers have to
// look at err before they take "not found" as an answer.
Lookup<Project> fileStore::GetProject(const std::string& id)
{
    StoreLock lock(mu);
    auto p = readProject(id);
    if (p.err && p.err.is(errNotExist()))
        return {};
    if (p.err)
        return {{}, false, p.err};
    return {std::move(p.value), true, Error()};
}

Found fileStore::ProjectExists(const std::string& id)
{
    const auto p = GetProject(id);
    return {p.found, p.err};
}

// The name is stored as given. UpdatedAt moves, but AuthoringVersion stays, so a rename does not
// count as an authoring change. The document is written before the row; if the row fails, the new
// name is already in the document although an error is returned.
Lookup<Project> fileStore::RenameProject(const std::string& id, const std::string& name)
{
    StoreLock lock(mu);
    auto p = readProject(id);
    if (p.err && p.err.is(errNotExist()))
        return {};
    if (p.err)
        return {{}, false, p.err};
    p.value.Name = name;
    p.value.UpdatedAt = nowUTC();
    if (Error e = writeJSONFile(projectDir(id) + "/" + detail::kProjectFile, p.value.toJSON()))
        return {{}, false, e};
    if (Error e = metadata_->UpsertProject(p.value))
        return {{}, false, e};
    return {std::move(p.value), true, Error()};
}

// The folder goes first, because it is the source of truth: if the process stops before the rows
// are deleted, the rebuild at start-up works from folders that no longer include this project.
Found fileStore::DeleteProject(const std::string& id)
{
    StoreLock lock(mu);
    const auto p = readProject(id);
    if (p.err && p.err.is(errNotExist()))
        return {};
    if (p.err)
        return {false, p.err};
    if (Error e = moveToTrash(projectDir(id), id))
        return {false, e};
    if (Error e = metadata_->DeleteProject(id))
        return {false, e};
    if (Error e = metadata_->DeleteProjectRow(id))
        return {false, e};
    if (Error e = metadata_->DeleteProjectAssets(id))
        return {false, e};
    return {true, Error()};
}

// The project must exist, or writeFileAtomic would be asked to write into a folder that is no
// project. The project document is left alone, so UpdatedAt does not move.
Error fileStore::SaveProjectPreview(const std::string& id, const std::string& image)
{
    if (!isSafeStoreID(id))
        return Error::chain("save preview: " + errInvalidArgument().text(), errInvalidArgument());
    StoreLock lock(mu);
    if (const auto p = readProject(id); p.err)
        return p.err;
    return writeFileAtomic(projectDir(id) + "/" + kPreviewFile, image);
}

// Not found covers an unsafe id, a missing project and a project without an image; the caller
// cannot tell these apart. Other read failures come back as errors.
Lookup<std::string> fileStore::ReadProjectPreview(const std::string& id)
{
    if (!isSafeStoreID(id))
        return {};
    StoreLock lock(mu);
    if (const auto p = readProject(id); p.err)
        return p.err.is(errNotExist()) ? Lookup<std::string>{}
                                       : Lookup<std::string>{{}, false, p.err};
    auto bytes = readFileBytes(projectDir(id) + "/" + kPreviewFile);
    if (bytes.err)
        return bytes.err.is(errNotExist()) ? Lookup<std::string>{}
                                           : Lookup<std::string>{{}, false, bytes.err};
    return {std::move(bytes.value), true, Error()};
}

Error fileStore::Close()
{
    return metadata_->Close();
}

} // namespace kor::app
