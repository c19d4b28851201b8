// The job views: one JSON document per job through which the front end
// watches a run, and the two list routes. A view is assembled on every
// request that builds one; a list whose stamp has not moved since it was
// built is answered from its kept bytes (JobListingCache). The run records
// of one view (the runtime job with its operations and attempts, and its
// result set) are read in one read transaction of the metadata database, so
// a view never shows a succeeded publication without its result set or the
// reverse. Legacy jobs (run records without a project revision) get a
// reduced view from the store's job record.
#include "Server.h"

#include "FileStore.h"
#include "Job.h"
#include "JobListingCache.h"
#include "JobRunner.h"
#include "JsonResponse.h"
#include "ResultSetSQLiteRepository.h"
#include "RevisionErrors.h"
#include "RevisionService.h"
#include "SQLiteRepository.h"
#include "SqlDatabase.h"
#include "SqliteMetadataStore.h"
#include "detail/json_fields.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace kor::app {

using namespace detail;

namespace {

using json::Value;

// The run records of one view, read at one moment.
struct jobRunRecords {
    runtime::JobView View;
    std::optional<resultpublisher::ResultSet> Set;
};

Result<jobRunRecords> readRunRecordsInTx(const Context& ctx, sql::Database& db,
                                         const std::string& jobID)
{
    auto conn = db.acquire(ctx);
    if (conn.err)
        return {{}, conn.err};
    auto tx = sql::Tx::begin(conn.value, false);
    if (tx.err)
        return {{}, tx.err};
    jobRunRecords out;
    auto view = runtime::ReadJobView(conn.value, jobID);
    if (view.err)
        return {{}, view.err};
    out.View = std::move(view.value);
    auto set = resultpublisher::ReadResultSetForJob(conn.value, jobID);
    if (set.err && !set.err.is(resultpublisher::ErrResultSetNotFound()))
        return {{}, set.err};
    if (!set.err)
        out.Set = std::move(set.value);
    if (Error e = tx.value.commit())
        return {{}, e};
    return {std::move(out), Error()};
}

// The run records of a job: in one read transaction over the metadata
// database, or from the two repositories for the in-memory stores.
Result<jobRunRecords> readRunRecords(const Context& ctx, Store& store,
                                     runtime::Repository& runtimeRepo,
                                     resultpublisher::Repository& resultRepo,
                                     const std::string& jobID)
{
    if (auto* files = dynamic_cast<fileStore*>(&store)) {
        auto db = files->metadata().database();
        if (db.err)
            return {{}, db.err};
        return readRunRecordsInTx(ctx, *db.value, jobID);
    }
    auto view = runtimeRepo.GetJob(ctx, jobID);
    if (view.err)
        return {{}, view.err};
    auto set = resultRepo.GetForJob(ctx, jobID);
    if (set.err && !set.err.is(resultpublisher::ErrResultSetNotFound()))
        return {{}, set.err};
    jobRunRecords out{std::move(view.value), std::nullopt};
    if (!set.err)
        out.Set = std::move(set.value);
    return {std::move(out), Error()};
}

// Puts "queue_position" right after "status", replacing an earlier one.
void setQueuePosition(Value& view, std::optional<int> position)
{
    view.erase("queue_position");
    if (!position)
        return;
    auto& members = view.members();
    const auto status = std::find_if(members.begin(), members.end(),
                                     [](const auto& m) { return m.first == "status"; });
    members.insert(status == members.end() ? members.end() : status + 1,
                   {"queue_position", Value(*position)});
}

// The job block's "calculation_mesh" from the mesh manifest of the
// revision; null when the manifest has no active generation.
Value calculationMesh(const Value& meshManifest)
{
    const std::string active = textOf(meshManifest.find("active"));
    if (active.empty())
        return Value();
    Value rec = Value::record();
    rec.set("generation_id", active);
    std::string name = textOf(meshManifest.find("active_mesh_file"));
    const Value* geometry = nullptr;
    for (const Value& g : itemsOf(meshManifest.find("generations"))) {
        if (textOf(g.find("id")) != active)
            continue;
        if (std::string n = textOf(g.find("name")); !n.empty())
            name = std::move(n);
        geometry = g.find("geometry");
        break;
    }
    rec.set("name", name);
    if (geometry && geometry->is_object()) {
        Value geo = Value::record();
        for (const char* key : {"geometry_id", "generation", "source_name"})
            geo.set(key, textOf(geometry->find(key)));
        Value files = Value::array();
        for (const Value& f : itemsOf(geometry->find("files"))) {
            Value file = Value::record();
            file.set("name", textOf(f.find("name")));
            file.set("sha256", textOf(f.find("sha256")));
            file.set("size", static_cast<long long>(intOf(f.find("size"))));
            if (const Value* d = f.find("derived"); d && d->is_bool() && d->as_bool())
                file.set("derived", true);
            files.push_back(std::move(file));
        }
        if (!files.items().empty())
            geo.set("files", std::move(files));
        rec.set("geometry", std::move(geo));
    }
    return rec;
}

Value jobBlock(const runtime::Job& job, const std::string& simulationID, Value mesh)
{
    Value rec = Value::record();
    if (!mesh.is_null())
        rec.set("calculation_mesh", std::move(mesh));
    rec.set("id", job.ID);
    rec.set("project_id", job.ProjectID);
    setText(rec, "simulation_id", simulationID);
    rec.set("project_revision_id", job.ProjectRevisionID);
    setText(rec, "name", job.Name);
    rec.set("created_at", format_rfc3339(job.CreatedAt));
    rec.set("updated_at", format_rfc3339(job.UpdatedAt));
    return rec;
}

// The view's top level in its key order around the parts built elsewhere.
Value viewOf(Value job, const std::string& status, std::optional<int> queuePosition, bool legacy,
             const std::string& artifactsFolder, Value operations, Value resultSet,
             Value active = Value(), Value latest = Value())
{
    Value derivation = Value::record();
    derivation.set("active_revision", std::move(active));
    derivation.set("latest_revision", std::move(latest));
    Value rec = Value::record();
    rec.set("job", std::move(job));
    rec.set("status", status);
    if (legacy)
        rec.set("legacy", true);
    setText(rec, "artifacts_folder_path", artifactsFolder);
    rec.set("operations", std::move(operations));
    rec.set("active_result_set", std::move(resultSet));
    rec.set("derivation", std::move(derivation));
    setQueuePosition(rec, queuePosition);
    return rec;
}

// The metadata database's change marks: the commits on the backend's
// connection and the data version, which moves with commits of any other
// connection (another process on the same file).
Result<std::pair<std::uint64_t, std::int64_t>> databaseMarks(sql::Database& db)
{
    const std::uint64_t commits = db.commits();
    auto conn = db.acquire(Context::background());
    if (conn.err)
        return {{}, conn.err};
    sql::Stmt q(conn.value, "PRAGMA data_version");
    if (!q.step())
        return {{}, q.error() ? q.error() : Error::make("no data version")};
    return {{commits, q.column_int(0)}, Error()};
}

// The stamp of a project's job view lists now, with the queue positions
// they are built with; none when the store keeps its run records elsewhere
// or cannot be read.
std::optional<JobListingStamp> listingStampOf(Store& store, const std::string& projectID,
                                              const std::map<std::string, int>& positions)
{
    auto* files = dynamic_cast<fileStore*>(&store);
    if (!files)
        return std::nullopt;
    const auto db = files->metadata().database();
    if (db.err || !db.value)
        return std::nullopt;
    const auto marks = databaseMarks(*db.value);
    if (marks.err)
        return std::nullopt;
    auto stamp = JobListingCache::stamp(marks.value.first, marks.value.second,
                                        files->projectJobsDir(projectID), positions);
    if (stamp.err)
        return std::nullopt;
    return std::move(stamp.value);
}

// A kept list: its bytes as writeJSON wrote them, with its entity tag for a
// client to send back; 304 without a body when the client's tag is this one.
void writeKeptList(const HttpRequest& req, HttpResponse& res, const JobListingAnswer& kept)
{
    res.set_header("ETag", kept.tag);
    res.set_header("Cache-Control", "no-cache");
    if (req.header("If-None-Match") == kept.tag) {
        res.write_status(304);
        return;
    }
    res.set_header("Content-Type", "application/json");
    res.write_status(200);
    res.body = kept.body;
}

} // namespace

Value legacyJobView(const Job& record)
{
    Value job = Value::record();
    job.set("id", record.JobID);
    job.set("project_id", record.ProjectID);
    setText(job, "simulation_id", record.SimulationID);
    job.set("project_revision_id", "");
    setText(job, "name", record.Name.value_or(""));
    job.set("created_at", format_rfc3339(record.CreatedAt));
    job.set("updated_at", format_rfc3339(record.FinishedAt.value_or(record.CreatedAt)));
    return viewOf(std::move(job), normalizeJobStatus(record.Status), std::nullopt, true, "",
                  Value::array(), Value());
}

Result<Value> Server::buildJobView(const Context& ctx, const std::string& jobID)
{
    auto records = readRunRecords(ctx, *store, *runtimeRepo, *resultRepo, jobID);
    if (records.err)
        return {{}, records.err};
    const runtime::JobView& view = records.value.View;
    std::string simulationID;
    Value mesh;
    auto revision = revisionRepo->GetRevisionForJob(ctx, jobID);
    if (revision.err && !revision.err.is(projectrevision::ErrRevisionNotFound()))
        return {{}, revision.err};
    if (!revision.err) {
        simulationID = revision.value.SimulationID;
        auto documents = revisions->Manifest(ctx, revision.value.ID);
        if (documents.err)
            return {{}, documents.err};
        for (const auto& doc : documents.value.Authored) {
            if (doc.Role != "mesh-manifest")
                continue;
            auto meshManifest = readArtifactJSON(ctx, doc.ArtifactID);
            if (meshManifest.err)
                return {{}, meshManifest.err};
            mesh = calculationMesh(meshManifest.value);
            break;
        }
    }
    std::optional<int> position;
    if (runner)
        if (const auto [at, queued] = runner->QueuePosition(jobID); queued)
            position = at;
    std::string folder;
    if (!cfg.ProjectsRoot.empty()) {
        const std::string path =
            cfg.ProjectsRoot + "/" + view.Job.ProjectID + "/jobs/" + jobID + "/attempts";
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            folder = path;
    }
    Value operations = Value::array();
    for (const runtime::OperationView& op : view.Operations)
        operations.push_back(operationResourceResponse(op));
    Value resultSet, active, latest;
    if (records.value.Set) {
        auto set = resultSetResourceResponse(ctx, *records.value.Set);
        if (set.err)
            return {{}, set.err};
        resultSet = std::move(set.value);
        std::string activeID;
        if (derivationRepo) {
            auto a = derivationRepo->GetActive(ctx, records.value.Set->ID);
            if (a.err && !a.err.is(derivation::ErrRevisionNotFound()))
                return {{}, a.err};
            if (!a.err) {
                auto built = derivationResourceResponse(ctx, &resultSet, a.value);
                if (built.err)
                    return {{}, built.err};
                active = std::move(built.value);
                activeID = a.value.ID;
            }
            auto l = derivationRepo->GetLatest(ctx, records.value.Set->ID);
            if (l.err && !l.err.is(derivation::ErrRevisionNotFound()))
                return {{}, l.err};
            if (!l.err && l.value.ID == activeID) {
                latest = active;
            } else if (!l.err) {
                auto built = derivationResourceResponse(ctx, &resultSet, l.value);
                if (built.err)
                    return {{}, built.err};
                latest = std::move(built.value);
            }
        }
    }
    return {viewOf(jobBlock(view.Job, simulationID, std::move(mesh)), view.Status, position, false,
                   folder, std::move(operations), std::move(resultSet), std::move(active),
                   std::move(latest)),
            Error()};
}

void Server::getJobView(HttpRequest& req, HttpResponse& res)
{
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, "runtime unavailable");
    const std::string jobID = req.param("jobID");
    auto view = buildJobView(Context::background(), jobID);
    if (view.err.is(runtime::ErrNotFound()))
        return writeError(res, 404, "job not found");
    if (view.err.is(runtime::ErrLegacyJob())) {
        Value body = Value::record();
        body.set("error", "legacy job has no resource identity");
        body.set("code", kLegacyJobUnsupported);
        return writeJSON(res, 409, body);
    }
    if (view.err) {
        logger.error("build job view", {{"job_id", jobID}, {"error", view.err.text()}});
        return writeError(res, 500, "get job view failed");
    }
    writeJSON(res, 200, view.value);
}

void Server::listProjectJobViews(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const std::string simulationID = req.param("simulationID");
    if (!simulationID.empty()) {
        auto sim = store->GetSimulationAuthoring(projectID, simulationID);
        if (sim.err)
            return writeError(res, 500, "read simulation failed");
        if (!sim.found)
            return writeError(res, 404, "simulation not found");
    }
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, "get project failed");
    if (!project.found)
        return writeError(res, 404, "project not found");
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, "runtime unavailable");
    const std::map<std::string, int> positions =
        runner ? runner->QueuePositions() : std::map<std::string, int>{};
    // The stamp is taken before the records are read: a change meanwhile
    // makes the next stamp differ, so a kept list is never older than it.
    std::optional<JobListingStamp> stamp = listingStampOf(*store, projectID, positions);
    const std::string key = projectID + '\0' + simulationID;
    if (stamp)
        if (const auto kept = jobListings.find(key, *stamp))
            return writeKeptList(req, res, *kept);
    auto list = jobViewList(projectID, simulationID, positions);
    if (list.err)
        return writeError(res, 500, list.err.text());
    writeJSON(res, 200, list.value);
    if (stamp && res.status == 200)
        writeKeptList(req, res, *jobListings.keep(key, std::move(*stamp), std::move(res.body)));
}

Result<Value> Server::jobViewList(const std::string& projectID, const std::string& simulationID,
                                  const std::map<std::string, int>& positions)
{
    auto jobs = store->ListProjectJobs(projectID);
    if (jobs.err)
        return {{}, Error::make("list jobs failed")};
    std::vector<std::pair<SysTime, Value>> views;
    for (const Job& job : jobs.value) {
        if (job.Kind == "mesh" || (!simulationID.empty() && job.SimulationID != simulationID))
            continue;
        auto view = buildJobView(Context::background(), job.JobID);
        if (view.err.is(runtime::ErrLegacyJob())) {
            views.emplace_back(job.CreatedAt, legacyJobView(job));
            continue;
        }
        if (view.err) {
            logger.error("build project job view",
                         {{"job_id", job.JobID}, {"error", view.err.text()}});
            return {{}, Error::make("list job views failed")};
        }
        const auto it = positions.find(job.JobID);
        setQueuePosition(view.value,
                         it == positions.end() ? std::nullopt : std::optional<int>(it->second));
        const auto created = parse_rfc3339(textOf(view.value.find("job")->find("created_at")));
        views.emplace_back(created.err ? job.CreatedAt : created.value, std::move(view.value));
    }
    std::stable_sort(views.begin(), views.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    Value list = Value::array();
    for (auto& v : views)
        list.push_back(std::move(v.second));
    return {std::move(list), Error()};
}

} // namespace kor::app
