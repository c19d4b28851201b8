// The run routes: a posted run is checked against the stored authoring,
// compiled and committed as a revision with its job and SOLVE operation,
// its job record is stored and the job is handed to the queue runner.
#include "Server.h"

#include "Compile.h"
#include "ConfigEnv.h"
#include "JobRunner.h"
#include "JsonDecode.h"
#include "JsonResponse.h"
#include "JsonText.h"
#include "Repository.h"
#include "RequestBody.h"
#include "RevisionErrors.h"
#include "RevisionMemoryRepository.h"
#include "RevisionService.h"
#include "RunSubmission.h"
#include "Simulation.h"

namespace kor::app {

namespace {

// 32 * 1024 * 1024 is 33554432, which still fits an int, so nothing is lost before the product
// widens to 64 bits.
constexpr std::int64_t kRunBodyLimit = 32 * 1024 * 1024;
constexpr const char* kVersionConflict =
    "project authoring changed; refresh and submit the current snapshot";
constexpr const char* kCreateRunFailed = "create run failed";
constexpr const char* kSummaryFailed = "create run summary failed";
// Becomes the error message of the failed attempt; the client is answered with kSummaryFailed
// instead.
constexpr const char* kNotMaterialized = "run summary was not materialized";
// Claim, start and completion in failSubmittedRunSummary all pass this one worker name, so the
// three calls speak for the same holder.
constexpr const char* kSummaryWorker = "submission-summary";
constexpr const char* kRevisionNotFound = "job revision not found";

// v and raw must be the same object, once parsed and once as text: params come from the parsed
// value, result_control from the text.
Result<runAuthoredSnapshot> decodeAuthoredSnapshot(const json::Value& v, std::string_view raw)
{
    auto reader = json::RecordReader::open(v, "authoredSnapshot");
    if (reader.err)
        return {{}, reader.err};
    runAuthoredSnapshot s;
    // Absent and null both leave Params at its default; a value of another type, such as a list,
    // is refused.
    if (const json::Value* params = reader.value.raw("params"); params && !params->is_null()) {
        if (!params->is_object())
            return {{}, Error::make("authoredSnapshot.params is not an object")};
        s.Params = *params;
    }
    // The returned value is dropped: the call only matters for what the reader records before
    // finish(). The content is picked out of the raw text below.
    reader.value.raw("result_control");
    if (Error e = reader.value.finish())
        return {{}, e};
    auto members = json::raw_members(raw);
    if (members.err)
        return {{}, members.err};
    // ResultControl keeps the member as it was written, so number spelling and key order are not
    // changed by a parse and re-print. The loop does not stop at a match, so of two equal keys the
    // later one wins.
    for (const auto& [key, text] : members.value)
        if (key == "result_control")
            s.ResultControl = text;
    return {std::move(s), Error()};
}

} // namespace

// body must be the parsed form of raw. Both are needed because the snapshot's result_control is
// carried on as source text, which the parsed value no longer holds.
Result<createRunRequest> decodeCreateRunRequest(const json::Value& body, const std::string& raw)
{
    auto reader = json::RecordReader::open(body, "run request");
    if (reader.err)
        return {{}, reader.err};
    createRunRequest r;
    // All four reads run while the list is being built, before the loop looks at the first error.
    // With several bad members the one listed first is reported.
    for (Error e :
         {reader.value.integer("scanPoint", r.ScanPoint), reader.value.text("name", r.Name),
          reader.value.text("expectedAuthoringVersion", r.ExpectedAuthoringVersion),
          reader.value.boolean("force", r.Force)})
        if (e)
            return {{}, e};
    // A missing or null snapshot leaves r.AuthoredSnapshot as it was constructed, so the later
    // steps can tell that none was posted.
    if (const json::Value* snapshot = reader.value.raw("authoredSnapshot");
        snapshot && !snapshot->is_null()) {
        // The text is cut down in two steps: top-level members here, then the members of the
        // snapshot inside decodeAuthoredSnapshot.
        auto top = json::raw_members(json::first_value_text(raw));
        if (top.err)
            return {{}, top.err};
        std::string snapshotText;
        for (const auto& [key, text] : top.value)
            if (key == "authoredSnapshot")
                snapshotText = text;
        auto decoded = decodeAuthoredSnapshot(*snapshot, snapshotText);
        if (decoded.err)
            return {{}, decoded.err};
        r.AuthoredSnapshot = std::move(decoded.value);
    }
    if (Error e = reader.value.finish())
        return {{}, e};
    return {std::move(r), Error()};
}

void writeInvalidInputError(HttpResponse& res, const Error& err)
{
    json::Value body = json::Value::record();
    body.set("error", err.text());
    // Diagnostics are added only when the error carries a validation error with entries; otherwise
    // the answer holds the error text alone, with no empty list.
    if (const auto* v = err.find<solverinput::ValidationError>(); v && !v->Diagnostics.empty())
        body.set("diagnostics", solverinput::diagnosticsJSON(v->Diagnostics));
    writeJSON(res, 400, body);
}

// Decodes the request, submits it through one of two builders and starts the job last. A failure
// before the commit is only answered; one after it must also close the SOLVE operation that was
// already committed.
void Server::createProjectRun(HttpRequest& req, HttpResponse& res)
{
    const Context ctx = Context::background();
    const std::string projectID = req.param("projectID");
    std::string raw;
    const auto body = readJSONBody(req, kRunBodyLimit, &raw);
    if (body.status != BodyRead::Ok)
        return writeBodyError(res, body.status, kInvalidJSON);
    auto request = decodeCreateRunRequest(body.value, raw);
    if (request.err)
        return writeError(res, 400, request.err.text());
    const std::string simulationID = req.param("simulationID");
    // The handler serves routes with and without a simulation: an empty parameter selects the
    // project-wide submit.
    auto submitted = simulationID.empty()
                         ? submitRunRevision(ctx, projectID, request.value)
                         : submitSimulationRunRevision(ctx, projectID, simulationID, request.value);
    if (submitted.err) {
        // A job id in a failed result means that the revision was committed and only the job
        // record could not be stored. Without the seal its operation would stay open although the
        // client is told the run failed.
        if (!submitted.submission.Job.ID.empty())
            failSubmittedRunSummary(ctx, submitted.err, submitted.submission);
        return writeSubmitError(res, projectID, submitted.err);
    }
    // Reached when no step reported an error and the stored job still has no id. There is nothing
    // to start, so the operation is sealed in the same way.
    if (submitted.job.JobID.empty()) {
        failSubmittedRunSummary(ctx, Error::make(kNotMaterialized), submitted.submission);
        return writeError(res, 500, kSummaryFailed);
    }
    // Start comes after the record is stored and checked, so the runner is not handed an id
    // without a job record.
    runner->Start(submitted.job.JobID);
    json::Value answer = json::Value::record();
    answer.set("jobId", submitted.job.JobID);
    // The signature is the id of the solve input artifact, not a value computed here.
    answer.set("paramsSignature", submitted.submission.Revision.SolveInputArtifactID);
    answer.set("revisionId", submitted.submission.Revision.ID);
    writeJSON(res, 200, answer);
}

// Maps the error to a status, the specific kinds first: 404 for a missing simulation or project,
// 409 for a needed selection or a version conflict, 400 for bad input. Whatever is left becomes
// 500.
void Server::writeSubmitError(HttpResponse& res, const std::string& projectID, const Error& err)
{
    if (err.is(errSimulationNotFound()))
        return writeError(res, 404, "simulation not found");
    if (err.is(projectrevision::ErrProjectNotFound()))
        return writeError(res, 404, "project not found");
    if (err.is(errSelectSimulation()))
        return writeError(res, 409, errSelectSimulation().text());
    if (err.is(projectrevision::ErrAuthoringVersionConflict())) {
        json::Value body = json::Value::record();
        body.set("error", kVersionConflict);
        // The code lets a client tell this 409 from the one for a missing simulation choice, which
        // has only a text.
        body.set("code", "AUTHORING_VERSION_CONFLICT");
        return writeJSON(res, 409, body);
    }
    if (err.is(solverinput::ErrValidationFailed()) ||
        err.is(artifactstore::ErrArtifactNotFound()) || err.is(errInvalidRunInput()))
        return writeInvalidInputError(res, err);
    // The cause goes to the log with the project id, while the client sees just the general text.
    logger.error("submit project revision failed",
                 {{"project_id", projectID}, {"error", err.text()}});
    writeError(res, 500, kCreateRunFailed);
}

// Submits against the project as a whole. Errors returned from here carry an empty submission,
// which createProjectRun reads as nothing committed.
Server::SubmittedRun Server::submitRunRevision(const Context& ctx, const std::string& projectID,
                                               const createRunRequest& request)
{
    // revisions is used further down in submitSnapshot, so the modules must be set up, and their
    // error checked, before the snapshot is built.
    ensureRunModules();
    if (runModulesErr)
        return {{}, {}, runModulesErr};
    auto snapshot = buildRunRevisionSnapshot(ctx, projectID, request);
    if (snapshot.err)
        return {{}, {}, snapshot.err};
    // The builder returns the snapshot with the project it was read from. With the in-memory
    // repository, that project's version is recorded as the head before the submit.
    if (memoryRevisionRepo)
        memoryRevisionRepo->SetProjectHead(projectID,
                                           format_rfc3339(snapshot.value.second.AuthoringVersion));
    projectrevision::SubmitCommand cmd;
    cmd.ProjectID = projectID;
    cmd.ExpectedAuthoringVersion = trimSpace(request.ExpectedAuthoringVersion);
    return submitSnapshot(ctx, std::move(cmd), request, std::move(snapshot.value.first));
}

// Same path as submitRunRevision, but the snapshot is built for one simulation and the command
// names it.
Server::SubmittedRun Server::submitSimulationRunRevision(const Context& ctx,
                                                         const std::string& projectID,
                                                         const std::string& simulationID,
                                                         const createRunRequest& request)
{
    ensureRunModules();
    if (runModulesErr)
        return {{}, {}, runModulesErr};
    auto snapshot = buildSimulationRunRevisionSnapshot(ctx, projectID, simulationID, request);
    if (snapshot.err)
        return {{}, {}, snapshot.err};
    projectrevision::SubmitCommand cmd;
    cmd.ProjectID = projectID;
    cmd.SimulationID = simulationID;
    cmd.ExpectedAuthoringVersion = trimSpace(request.ExpectedAuthoringVersion);
    return submitSnapshot(ctx, std::move(cmd), request, std::move(snapshot.value));
}

// Shared tail of both submits: the caller has filled in project, simulation and expected version,
// and this adds the snapshot, commits and stores the job record.
Server::SubmittedRun Server::submitSnapshot(const Context& ctx, projectrevision::SubmitCommand cmd,
                                            const createRunRequest& request,
                                            projectrevision::Snapshot snapshot)
{
    // The command gets an empty string for a missing name, while the job record below keeps the
    // optional unset.
    cmd.Name = request.Name.value_or("");
    cmd.Documents = std::move(snapshot.Documents);
    cmd.References = std::move(snapshot.References);
    // Force is read from the snapshot, so request.Force counts only as far as the builder carried
    // it over.
    cmd.Force = snapshot.Force;
    auto submission = revisions->Submit(ctx, cmd);
    if (submission.err)
        return {{}, {}, submission.err};
    // The record is written right after the commit: a crash between the two
    // leaves a runtime job without record, which start-up reconciliation seals.
    auto job = materializeSubmittedRun(request.Name, submission.value);
    // The submission is returned even when job.err is set; its job id is what makes
    // createProjectRun seal the operation.
    return {std::move(submission.value), std::move(job.value), job.err};
}

// Builds the job record from the committed submission, so id, project and creation time agree with
// the runtime job. If the store refuses it, the returned job is empty.
Result<Job> Server::materializeSubmittedRun(const std::optional<std::string>& name,
                                            const projectrevision::Submission& submission)
{
    Job job;
    job.JobID = submission.Job.ID;
    job.Name = name;
    job.Status = "QUEUED";
    job.CreatedAt = submission.Job.CreatedAt;
    job.LastLogLines = std::vector<std::string>{};
    job.ProjectID = submission.Job.ProjectID;
    job.SimulationID = submission.Revision.SimulationID;
    job.Kind = "solve";
    if (Error e = store->CreateJob(job))
        return {{}, e};
    return {std::move(job), Error()};
}

// Ends the operation the way a worker would: claim it, start the attempt, complete it as FAILED
// with the cause. Each step needs the one before, so the first error is logged and ends the
// method; the client's answer does not depend on it.
void Server::failSubmittedRunSummary(const Context& ctx, const Error& cause,
                                     const projectrevision::Submission& sub)
{
    if (!runtimeRepo)
        return;
    auto claim = runtimeRepo->ClaimOperation(
        ctx, {sub.SolveOperation.ID, kSummaryWorker, std::chrono::seconds(60)});
    if (claim.err) {
        logger.error("claim failed run summary",
                     {{"operation_id", sub.SolveOperation.ID}, {"error", claim.err.text()}});
        return;
    }
    // The claim's id is the attempt id used by both remaining calls.
    auto started = runtimeRepo->StartAttempt(ctx, {claim.value.ID, kSummaryWorker, kSummaryWorker});
    if (started.err) {
        logger.error("start failed run summary",
                     {{"attempt_id", claim.value.ID}, {"error", started.err.text()}});
        return;
    }
    runtime::CompleteAttemptCommand done;
    done.AttemptID = claim.value.ID;
    done.WorkerID = kSummaryWorker;
    done.State = "FAILED";
    done.ReasonCode = "RESOURCE_UNAVAILABLE";
    done.ErrorMessage = cause.text();
    if (auto completed = runtimeRepo->CompleteAttempt(ctx, done); completed.err)
        logger.error("seal failed run summary",
                     {{"attempt_id", claim.value.ID}, {"error", completed.err.text()}});
}

// The first entry with the role is read, and later ones of the same role are ignored. A missing
// role is an error, not an empty text.
Result<std::string>
Server::readManifestArtifact(const Context& ctx,
                             const std::vector<projectrevision::ManifestArtifact>& list,
                             const std::string& role)
{
    for (const auto& entry : list) {
        if (entry.Role != role)
            continue;
        return artifactstore::ReadArtifact(ctx, *artifacts, entry.ArtifactID);
    }
    return {"", Error::make("compiled artifact role " + role + " is missing")};
}

// Any valid JSON is passed back, so a caller that needs an object has to test for it, as
// getJobParameters does.
Result<json::Value> Server::readArtifactJSON(const Context& ctx, const std::string& artifactID)
{
    auto bytes = artifactstore::ReadArtifact(ctx, *artifacts, artifactID);
    if (bytes.err)
        return {{}, bytes.err};
    return json::parse(bytes.value);
}

// Follows the job to its revision, the revision to its manifest and that to the compiled
// parameters, so the answer shows what the job was compiled with and not the present authoring.
void Server::getJobParameters(HttpRequest& req, HttpResponse& res)
{
    const Context ctx = Context::background();
    ensureRunModules();
    if (runModulesErr)
        return writeError(res, 503, "runtime unavailable");
    const std::string jobID = req.param("jobID");
    auto view = runtimeRepo->GetJob(ctx, jobID);
    if (view.err)
        return writeError(res, view.err.is(runtime::ErrNotFound()) ? 404 : 500,
                          view.err.is(runtime::ErrNotFound()) ? "job not found" : "get job failed");
    auto manifest = revisions->Manifest(ctx, view.value.Job.ProjectRevisionID);
    if (manifest.err && manifest.err.is(projectrevision::ErrRevisionNotFound()))
        return writeError(res, 404, kRevisionNotFound);
    if (manifest.err) {
        logger.error("read job revision", {{"job_id", jobID}, {"error", manifest.err.text()}});
        return writeError(res, 500, "read job revision failed");
    }
    // Points into manifest.value, which must stay alive while entry is used. The test for !entry
    // keeps the first match.
    const projectrevision::ManifestArtifact* entry = nullptr;
    for (const auto& c : manifest.value.Compiled)
        if (!entry && c.Role == "compilation-manifest")
            entry = &c;
    if (!entry)
        return writeError(res, 404, "compilation manifest not found");
    auto compilation = readArtifactJSON(ctx, entry->ArtifactID);
    if (compilation.err || !compilation.value.is_object())
        return writeError(res, 500, "read parameter snapshot failed");
    const json::Value* parameters = compilation.value.find("global_parameters");
    const json::Value* scan = compilation.value.find("scan_point");
    json::Value body = json::Value::record();
    // A missing or non-list member is answered as an empty list, and a missing scan point as a
    // default value, so both keys are present in the answer.
    body.set("parameters",
             parameters && parameters->is_array() ? *parameters : json::Value::array());
    body.set("scan", scan ? *scan : json::Value());
    writeJSON(res, 200, body);
}

} // namespace kor::app
