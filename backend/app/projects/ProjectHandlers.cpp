// The project routes: create, list with summaries, get, rename, delete a
// project, and delete one of its jobs. Handlers only decode, call the store
// and encode; every store failure answers its fixed text, never the store's.
#include "FileStore.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "Paths.h"
#include "RequestBody.h"
#include "Router.h"
#include "Server.h"
#include "StoreFiles.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace kor::app {

namespace {

// Implements the project and job routes on top of the store, with helpers that decode a name,
// build a summary and undo a half-made project. Creation goes through createProjectFromSeed, which
// saves the record first and then runs an optional seeding step that can still fail. Listing
// builds a summary per project and keeps the encoded answer, with the store's stamp, under
// listingMu until the stamp changes. Deleting a job checks both the project and the job's
// membership in it first.
constexpr int kCurrentWorkspaceVersion = 3;

constexpr const char* kCreateFailed = "create project failed";
constexpr const char* kProjectListFailed = "list projects failed";
constexpr const char* kSummaryFailed = "read project summary failed";
constexpr const char* kGetFailed = "get project failed";
constexpr const char* kCountFailed = "count project jobs failed";
constexpr const char* kNameRequired = "project name is required";
constexpr const char* kRenameFailed = "rename project failed";
constexpr const char* kProjectMissing = "project not found";
constexpr const char* kDeleteFailed = "delete project failed";
constexpr const char* kGetJobFailed = "get job failed";
constexpr const char* kJobNotFound = "job not found";
constexpr const char* kDeleteJobFailed = "delete job failed";
constexpr const char* kRebuildUnsupported = "job index rebuild unsupported";
constexpr const char* kRebuildFailed = "rebuild job index failed";
// rebuildJobIndex compares this with the store's error text, so the two must stay identical letter
// for letter; otherwise the 501 answer turns into a 500.
constexpr const char* kStoreCannotRebuild = "metadata rebuild unsupported by store";
// The file store's name of a project's preview image, in the project folder.
constexpr const char* kPreviewFile = ".project-preview.png";

// The "name" member: absent or null -> nullopt; a non-string fails. A null
// body decodes to no member at all.
bool read_name(const json::Value& body, std::optional<std::string>& name)
{
    if (body.is_null())
        return true;
    if (!body.is_object())
        return false;
    const json::Value* v = body.find("name");
    if (v == nullptr || v->is_null())
        return true;
    if (!v->is_string())
        return false;
    // An empty string gives a name that is set but empty, unlike null, which leaves it unset.
    // createProject passes that difference on; renameProject refuses both.
    name = v->text();
    return true;
}

std::string trim_space(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string::npos)
        return "";
    // The second search always finds something, because the first found a character that is not a
    // space. For " ab " b is 1 and the last hit is 2, giving a length of 2 - 1 + 1 = 2.
    return s.substr(b, s.find_last_not_of(" \t\r\n\v\f") - b + 1);
}

json::Value item_deleted(const char* message, const char* type, const std::string& id)
{
    json::Value v = json::Value::map();
    v.set("message", message);
    v.set("item_type", type);
    v.set("item_id", id);
    return v;
}

// The dimension printed as text is exactly "2" or "3".
bool plane_or_solid(const json::Value& d)
{
    // Comparing the text lets the number 2 and the string "2" both pass, while "2D" or 2.5 does
    // not. The type test comes first, so text() is not asked of other kinds of value.
    return (d.is_number() || d.is_string()) && (d.text() == "2" || d.text() == "3");
}

using ProblemDefinitions = std::set<std::pair<std::string, std::int64_t>>;

void add_model_definition(const json::Value& params, ProblemDefinitions& defs)
{
    const json::Value* model = params.is_object() ? params.find("model") : nullptr;
    if (model == nullptr || !model->is_object())
        return;
    const json::Value* type = model->find("problem_type");
    const json::Value* dim = model->find("dimension");
    // Incomplete definitions are skipped without an error, so a half-filled document still gives a
    // summary. A plane or solid dimension is stored as the integer 2 or 3, which lets the set
    // merge the number and string forms.
    if (type && type->is_string() && !type->text().empty() && dim && plane_or_solid(*dim))
        defs.insert({type->text(), dim->text() == "2" ? 2 : 3});
}

} // namespace

Result<Project> Server::createProjectFromSeed(const std::optional<std::string>& name,
                                              const projectSeed& seed)
{
    Project p;
    p.ProjectID = newID();
    p.WorkspaceVersion = seed.WorkspaceVersion;
    p.Name = name;
    p.CreatedAt = nowUTC();
    p.SourceCaseID = seed.SourceCaseID;
    p.RunDisabledReason = seed.RunDisabledReason;
    // A seed that does not say whether runs are supported counts as supporting them.
    p.SupportsRun = seed.SupportsRun.value_or(true);
    if (Error e = store->CreateProject(p))
        return {{}, e};
    // Seeding needs the project to exist, so it follows CreateProject. If it fails, the new
    // project is deleted again and the caller gets the seeding error, whether or not the deletion
    // worked.
    if (seed.Seed) {
        if (Error e = seed.Seed(p.ProjectID, name.value_or(""))) {
            rollbackProjectCreation(p.ProjectID);
            return {{}, e};
        }
    }
    return {std::move(p), Error()};
}

// A failed deletion is only logged, because the caller is already returning the error that led
// here. The project may then remain in the store.
void Server::rollbackProjectCreation(const std::string& projectID)
{
    const Found deleted = store->DeleteProject(projectID);
    if (deleted.err)
        logger.error("rollback project creation failed",
                     {{"project_id", projectID}, {"error", deleted.err.text()}});
}

// Collects the summary from the record, the project folder and the latest job. The folder path
// appears only with the file store; with another store the preview is found by reading it, and no
// problem definitions are gathered.
Result<json::Value> Server::buildProjectSummary(const Context&, const Project& project)
{
    json::Value summary = project.toJSON();
    ProblemDefinitions defs;
    // Whether GET .../preview has an image, so that the list asks only for those.
    bool hasPreview = false;
    if (auto* files = dynamic_cast<fileStore*>(store.get())) {
        const std::string folder = absPath(files->projectDir(project.ProjectID));
        // Checked because the path is handed to clients, for whom a path relative to the server's
        // working directory would mean nothing.
        if (!isAbsPath(folder))
            return {{}, Error::make("project folder " + folder + " is not absolute")};
        summary.set("folder_path", folder);
        // With an error code the test does not throw: a missing or unreadable image just gives
        // has_preview false.
        std::error_code ec;
        hasPreview = std::filesystem::is_regular_file(folder + "/" + kPreviewFile, ec);
        // Legacy layout: the project-level parameter document names the model.
        if (project.WorkspaceVersion < kCurrentWorkspaceVersion) {
            const auto params = readJSONFile(files->projectDir(project.ProjectID) + "/params.json");
            // A missing params.json is normal and adds no definition. Another read error fails the
            // summary, and with it the whole project list.
            if (params.err && !params.err.is(errNotExist()))
                return {{}, params.err};
            add_model_definition(params.value, defs);
        }
    } else {
        hasPreview = store->ReadProjectPreview(project.ProjectID).found;
    }
    summary.set("has_preview", hasPreview);
    json::Value definitions = json::Value::array();
    // The set yields its pairs sorted by type and then dimension. At most one document is added
    // above, so the array has one entry or none; projects at version 3 or later get an empty
    // array.
    for (const auto& [type, dim] : defs) {
        json::Value d = json::Value::record();
        d.set("problem_type", type);
        d.set("dimension", static_cast<long long>(dim));
        definitions.push_back(std::move(d));
    }
    summary.set("problem_definitions", std::move(definitions));
    if (project.latestJob) {
        json::Value latest = json::Value::record();
        latest.set("job_id", project.latestJob->JobID);
        latest.set("created_at", formatStoreTime(project.latestJob->CreatedAt));
        latest.set("status", normalizeJobStatus(project.latestJob->Status));
        summary.set("latest_job", std::move(latest));
    } else {
        // The key is written as null when there is no job, so clients find latest_job in every
        // summary.
        summary.set("latest_job", nullptr);
    }
    return {std::move(summary), Error()};
}

void Server::createProject(HttpRequest& req, HttpResponse& res)
{
    const JSONRequestBody body = readJSONBody(req, kJSONBodyLimit);
    std::optional<std::string> name;
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalidJSON);
    if (!read_name(body.value, name))
        return writeError(res, 400, kInvalidJSON);
    // No seeding callback is set, so a project created here is just its record, in the current
    // layout.
    projectSeed seed;
    seed.WorkspaceVersion = kCurrentWorkspaceVersion;
    const auto created = createProjectFromSeed(name, seed);
    if (created.err) {
        logger.error("create project", {{"error", created.err.text()}});
        return writeError(res, 500, kCreateFailed);
    }
    json::Value v = json::Value::map();
    v.set("projectId", created.value.ProjectID);
    writeJSON(res, 200, v);
}

void Server::listProjects(HttpRequest& req, HttpResponse& res)
{
    (void)req;
    // The stamp is taken before the records are read: a change meanwhile
    // makes the next stamp differ, so a kept answer is never older than it.
    const auto stamp = store->ListingStamp();
    if (stamp) {
        // Stamp and body are compared and copied under one lock, so a request cannot pair a new
        // stamp with an old body. Without a stamp the kept answer is neither used nor replaced.
        std::lock_guard<std::mutex> lock(listingMu);
        if (listingStamp == stamp) {
            // The kept body is already encoded JSON, so the header and status are set by hand
            // instead of through writeJSON.
            res.set_header("Content-Type", "application/json");
            res.write_status(200);
            res.body = listingBody;
            return;
        }
    }
    const auto projects = store->ListProjects();
    if (projects.err) {
        logger.error("list projects", {{"error", projects.err.text()}});
        return writeError(res, 500, kProjectListFailed);
    }
    json::Value list = json::Value::array();
    for (const Project& p : projects.value) {
        auto summary = buildProjectSummary(backgroundCtx, p);
        if (summary.err) {
            logger.error("build project summary",
                         {{"project_id", p.ProjectID}, {"error", summary.err.text()}});
            // One project that cannot be summarised fails the whole list; a partial list is
            // neither sent nor kept.
            return writeError(res, 500, kSummaryFailed);
        }
        list.push_back(std::move(summary.value));
    }
    writeJSON(res, 200, list);
    // The lock is not held while the records are read, so two requests may build the list at the
    // same time and the later one's result is kept. Only an answer with status 200 is stored.
    if (stamp && res.status == 200) {
        std::lock_guard<std::mutex> lock(listingMu);
        listingStamp = stamp;
        listingBody = res.body;
    }
}

void Server::getProject(HttpRequest& req, HttpResponse& res)
{
    const std::string id = req.param("projectID");
    auto project = store->GetProject(id);
    if (project.err)
        return writeError(res, 500, kGetFailed);
    if (!project.found)
        return writeError(res, 404, kProjectMissing);
    const auto count = store->CountProjectJobs(id);
    if (count.err)
        return writeError(res, 500, kCountFailed);
    // The job count is not taken from the loaded record but filled in from a separate count just
    // before encoding.
    project.value.JobCount = count.value;
    writeJSON(res, 200, project.value.toJSON());
}

void Server::renameProject(HttpRequest& req, HttpResponse& res)
{
    const JSONRequestBody body = readJSONBody(req, kJSONBodyLimit);
    std::optional<std::string> name;
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalidJSON);
    if (!read_name(body.value, name))
        return writeError(res, 400, kInvalidJSON);
    // A missing, null or blank name all end up empty here and are refused; " Beam " is saved as
    // "Beam".
    const std::string trimmed = trim_space(name.value_or(""));
    if (trimmed.empty())
        return writeError(res, 400, kNameRequired);
    const auto renamed = store->RenameProject(req.param("projectID"), trimmed);
    if (renamed.err) {
        logger.error("rename project", {{"error", renamed.err.text()}});
        return writeError(res, 500, kRenameFailed);
    }
    if (!renamed.found)
        return writeError(res, 404, kProjectMissing);
    json::Value v = json::Value::map();
    v.set("name", renamed.value.Name.value_or(""));
    v.set("updated_at", formatStoreTime(renamed.value.UpdatedAt));
    writeJSON(res, 200, v);
}

void Server::deleteProject(HttpRequest& req, HttpResponse& res)
{
    const std::string id = req.param("projectID");
    const Found deleted = store->DeleteProject(id);
    if (deleted.err) {
        logger.error("delete project", {{"project_id", id}, {"error", deleted.err.text()}});
        return writeError(res, 500, kDeleteFailed);
    }
    if (!deleted.found)
        return writeError(res, 404, kProjectMissing);
    writeJSON(res, 200, item_deleted("Project deleted", "project", id));
}

void Server::deleteProjectJob(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID");
    const std::string jobID = req.param("jobID");
    const Found project = store->ProjectExists(projectID);
    if (project.err)
        return writeError(res, 500, kGetFailed);
    if (!project.found)
        return writeError(res, 404, kProjectMissing);
    const auto job = store->GetJob(jobID);
    if (job.err)
        return writeError(res, 500, kGetJobFailed);
    // A job of another project gets the same 404 as a job that does not exist, so a job can only
    // be deleted through the project it belongs to.
    if (!job.found || job.value.ProjectID != projectID)
        return writeError(res, 404, kJobNotFound);
    const Found deleted = store->DeleteJob(jobID);
    if (deleted.err) {
        logger.error("delete job", {{"job_id", jobID}, {"error", deleted.err.text()}});
        return writeError(res, 500, kDeleteJobFailed);
    }
    // The job can disappear between the lookup above and the deletion, for example through a
    // second delete request; that also answers 404.
    if (!deleted.found)
        return writeError(res, 404, kJobNotFound);
    writeJSON(res, 200, item_deleted("Job deleted", "job", jobID));
}

void Server::rebuildJobIndex(HttpRequest&, HttpResponse& res)
{
    const auto report = store->RebuildMetadata();
    // This case must be tested before the general error branch, which would otherwise log it and
    // answer 500.
    if (report.err && report.err.text() == kStoreCannotRebuild)
        return writeError(res, 501, kRebuildUnsupported);
    if (report.err) {
        logger.error("rebuild job index", {{"error", report.err.text()}});
        return writeError(res, 500, kRebuildFailed);
    }
    writeJSON(res, 200, report.value.toJSON());
}

} // namespace kor::app
