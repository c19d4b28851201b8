// The job operation routes: a further derivation of a job's result set,
// retry and cancel of one of its operations, and the download of the two
// solver input documents it was compiled into; and the job recipe builder
// they share with the runner's automatic derivation. Derivations and retried
// derivations run as background tasks; the answer only says they are pending.
#include "Server.h"

#include "DerivationRecipe.h"
#include "Job.h"
#include "JobRunner.h"
#include "JsonResponse.h"
#include "RequestBody.h"
#include "ResultPublication.h"
#include "RevisionErrors.h"
#include "RevisionService.h"
#include "SQLiteRepository.h"

namespace kor::app {

namespace {

// Two shifted left by 20 bits is 2,097,152 bytes; the operand is 64 bits wide before the shift.
constexpr std::int64_t kDerivationBodyLimit = std::int64_t{2} << 20;
// The recipe builder and the solver input download both match compiled entries against this one
// role, so they pick the same document.
constexpr const char* kPostprocessingRole = "solver-postprocessing";

// Answers 409 with a code beside the text, so a client can tell this case from the other 409
// answers. requestJobDerivation uses it twice: when the job read reports a legacy job and when the
// recipe builder does.
void writeLegacy(HttpResponse& res)
{
    json::Value body = json::Value::map();
    body.set("error", "legacy job has no resource identity");
    body.set("code", kLegacyJobUnsupported);
    writeJSON(res, 409, body);
}

// Leaves revision_id out when it is empty. A PENDING or CANCEL_REQUESTED answer therefore carries
// only the state and the operation's ID, and the READY answer names the finished revision as well.
void writeState(HttpResponse& res, int status, const char* state, const std::string& operationID,
                const std::string& revisionID = "")
{
    json::Value body = json::Value::map();
    body.set("state", state);
    body.set("operation_id", operationID);
    if (!revisionID.empty())
        body.set("revision_id", revisionID);
    writeJSON(res, status, body);
}

// The result points into the view's own list, so it is good only while that view lives; null means
// no operation has this ID.
const runtime::OperationView* findOperation(const runtime::JobView& view, const std::string& id)
{
    for (const runtime::OperationView& op : view.Operations)
        if (op.ID == id)
            return &op;
    return nullptr;
}

} // namespace

// Works in a fixed order: normalize the draft, check it against the manifest of the job's result
// set, then add the postprocessing document of the revision the job ran from. A job without a
// result set yields that lookup's error and no recipe. The callers tell the cases apart by error
// identity, so errors are passed on unwrapped.
Result<std::string> Server::buildJobDerivationRecipe(const Context& ctx, const std::string& jobID,
                                                     const derivation::RecipeDraft& draft)
{
    // Normalizing comes first so that the filters and evaluations that are checked are the same
    // ones that are written into the recipe.
    const derivation::RecipeDraft normalized =
        derivation::NormalizeRecipeDraft(draft.Filters, draft.Evaluations);
    const auto set = resultRepo->GetForJob(ctx, jobID);
    if (set.err)
        return {{}, set.err};
    const auto manifest = readArtifactJSON(ctx, set.value.ManifestArtifactID);
    if (manifest.err)
        return {{}, manifest.err};
    if (Error e = derivation::ValidateRecipeDraft(normalized.Filters, normalized.Evaluations,
                                                  manifest.value))
        return {{}, e};
    const auto revision = revisionRepo->GetRevisionForJob(ctx, jobID);
    // A job without a revision is reported as a legacy job, which requestJobDerivation answers
    // with 409; the plain not-found error would end there as a 500. Other errors keep their
    // identity.
    if (revision.err)
        return {{},
                revision.err.is(projectrevision::ErrRevisionNotFound()) ? runtime::ErrLegacyJob()
                                                                        : revision.err};
    const auto documents = revisions->Manifest(ctx, revision.value.ID);
    if (documents.err)
        return {{}, documents.err};
    // A revision without a compiled postprocessing document still gets a recipe, with an empty
    // JSON object in its place.
    std::string postprocessing = "{}";
    // The loop only finds out whether the role is present. That keeps two cases apart: an absent
    // document leaves the default, while one that is listed but cannot be read fails the whole
    // build.
    for (const auto& entry : documents.value.Compiled)
        if (entry.Role == kPostprocessingRole) {
            auto text = readManifestArtifact(ctx, documents.value.Compiled, kPostprocessingRole);
            if (text.err)
                return {{}, text.err};
            postprocessing = std::move(text.value);
            break;
        }
    return derivation::MarshalRecipe(normalized.Filters, normalized.Evaluations, postprocessing);
}

// Checks go from cheap to costly: modules, body, draft, job, recipe, and only then Prepare.
// Nothing is handed to a background task before Prepare has accepted the recipe.
void Server::requestJobDerivation(HttpRequest& req, HttpResponse& res)
{
    // Must run before the next test, which reads the error and the service it sets up.
    ensureRunModules();
    if (runModulesErr || !derivationService)
        return writeError(res, 503, "derivation unavailable");
    const JSONRequestBody body = readJSONBody(req, kDerivationBodyLimit);
    if (body.status != BodyRead::Ok)
        return writeError(res, 400, "invalid json");
    const auto draft = derivation::decodeRecipeDraft(body.value, true);
    if (draft.err)
        return writeError(res, 400, "invalid json");
    const Context ctx = Context::background();
    const std::string jobID = req.param("jobID");
    const auto view = runtimeRepo->GetJob(ctx, jobID);
    // The specific errors are tested before the general one; in the other order a missing or
    // legacy job would be answered with 500.
    if (view.err.is(runtime::ErrNotFound()))
        return writeError(res, 404, "job not found");
    if (view.err.is(runtime::ErrLegacyJob()))
        return writeLegacy(res);
    if (view.err)
        return writeError(res, 500, "load job failed");
    const auto recipe = buildJobDerivationRecipe(ctx, jobID, draft.value);
    // The job can be readable and still have no revision, so the builder may report a legacy job
    // after the check above has passed.
    if (recipe.err.is(runtime::ErrLegacyJob()))
        return writeLegacy(res);
    // An invalid recipe is the caller's to correct, so its own text is sent; other build failures
    // get a fixed text.
    if (recipe.err.is(derivation::errInvalidDerivationRecipe()))
        return writeError(res, 422, recipe.err.text());
    if (recipe.err)
        return writeError(res, 500, "build derivation recipe failed");
    auto prepared = derivationService->Prepare(ctx, jobID, recipe.value);
    if (prepared.err) {
        // These two refusals depend on the state of an existing derivation, hence 409 with the
        // reason. The rest is logged in full, and the client gets only a general 422.
        if (prepared.err.is(derivation::ErrAlreadyRunning()) ||
            prepared.err.is(derivation::ErrRetryRequired()))
            return writeError(res, 409, prepared.err.text());
        logger.error("prepare derivation", {{"job_id", jobID}, {"error", prepared.err.text()}});
        return writeError(res, 422, "derivation request rejected");
    }
    // A revision in the answer means the derivation already exists: it is returned with 200 and no
    // task is started. Request is read only past this point.
    if (prepared.value.Revision)
        return writeState(res, 200, "READY", prepared.value.Revision->OperationID,
                          prepared.value.Revision->ID);
    // The ID is copied because the prepared value ends with this handler, while the task may run
    // later.
    const std::string operationID = prepared.value.Request->OperationID;
    // The task holds a plain pointer to the service, so the service must outlive it. It works
    // under the context it is given, not the one used above.
    runInBackground("derive", [service = derivationService.get(), operationID](const Context& bg) {
        return service->Execute(bg, operationID).err;
    });
    writeState(res, 202, "PENDING", operationID);
}

// Shared first half of retry and cancel. An empty result means the error answer has already been
// written, so the caller must return without writing again.
std::optional<runtime::OperationView> Server::pathOperation(const Context& ctx,
                                                            const std::string& jobID,
                                                            const std::string& operationID,
                                                            HttpResponse& res)
{
    ensureRunModules();
    if (runModulesErr) {
        writeError(res, 503, "runtime unavailable");
        return std::nullopt;
    }
    const auto view = runtimeRepo->GetJob(ctx, jobID);
    if (view.err) {
        writeError(res, 404, "job not found");
        return std::nullopt;
    }
    const runtime::OperationView* op = findOperation(view.value, operationID);
    if (!op) {
        writeError(res, 404, "operation not found");
        return std::nullopt;
    }
    // Returns a copy, since op points into the local view that ends here.
    return *op;
}

// Each kind follows the same two steps: the service first records that the operation may run
// again, and only if that is accepted is the work started. A refusal is answered with 409 and
// starts nothing.
void Server::retryJobOperation(HttpRequest& req, HttpResponse& res)
{
    const Context ctx = Context::background();
    const std::string jobID = req.param("jobID"), operationID = req.param("operationID");
    const auto found = pathOperation(ctx, jobID, operationID, res);
    if (!found)
        return;
    // Points into found, which lives until the end of the handler.
    const runtime::OperationView* op = &*found;
    if (op->Kind == runtime::kKindSolve) {
        if (runtimeRepo->RetryOperation(ctx, {operationID}).err)
            return writeError(res, 409, "operation is not retryable");
        // Restart, not Start: if the job still holds its place in the runner, Start would ignore
        // the call, while Restart remembers it and queues the job once the present run ends.
        if (runner)
            runner->Restart(jobID);
    } else if (op->Kind == runtime::kKindDerive) {
        if (!derivationService)
            return writeError(res, 503, "derivation unavailable");
        if (derivationService->Requeue(ctx, operationID).err)
            return writeError(res, 409, "operation is not retryable");
        runInBackground("retry derivation",
                        [service = derivationService.get(), operationID](const Context& bg) {
                            return service->Execute(bg, operationID).err;
                        });
    } else if (op->Kind == runtime::kKindPublishResult) {
        // Publication is requeued by job ID, and the returned error is itself the condition: a set
        // error means refused.
        if (!resultPublisher || resultPublisher->Requeue(ctx, jobID))
            return writeError(res, 409, "operation is not retryable");
        runInBackground("retry result publication",
                        [publisher = resultPublisher.get(), jobID](const Context& bg) {
                            return publisher->Publish(bg, jobID).err;
                        });
    } else {
        return writeError(res, 409, "operation retry is not supported");
    }
    writeState(res, 202, "PENDING", operationID);
}

// The branches leave their outcome in one error, and any refusal is answered with the same 409
// text, so the particular reason is not sent. A missing derivation service is the exception and
// answers 503 at once.
void Server::cancelJobOperation(HttpRequest& req, HttpResponse& res)
{
    const Context ctx = Context::background();
    const std::string jobID = req.param("jobID"), operationID = req.param("operationID");
    const auto found = pathOperation(ctx, jobID, operationID, res);
    if (!found)
        return;
    const runtime::OperationView* op = &*found;
    Error refused;
    if (op->Kind == runtime::kKindSolve) {
        refused = runner ? runner->Cancel(jobID) : Error::make("runner unavailable");
    } else if (op->Kind == runtime::kKindDerive) {
        if (!derivationService)
            return writeError(res, 503, "derivation unavailable");
        refused = derivationService->Cancel(ctx, operationID).err;
    } else if (op->Kind == runtime::kKindPublishResult) {
        refused = resultPublisher ? resultPublisher->Cancel(ctx, jobID, operationID).err
                                  : Error::make("publication unavailable");
    } else {
        refused = Error::make("operation is not cancelable");
    }
    if (refused)
        return writeError(res, 409, "operation is not cancelable");
    // The state says requested, not canceled: work that is already running ends only when it
    // notices its canceled context.
    writeState(res, 202, "CANCEL_REQUESTED", operationID);
}

void Server::getProjectJobSolverInput(HttpRequest& req, HttpResponse& res)
{
    const std::string projectID = req.param("projectID"), jobID = req.param("jobID");
    const std::string name = req.param("inputName");
    const auto job = store->GetJob(jobID);
    if (job.err)
        return writeError(res, 500, "read job failed");
    // A job of another project gets the same answer as a missing one, so the route does not show
    // that it exists elsewhere.
    if (!job.found || job.value.ProjectID != projectID)
        return writeError(res, 404, "job not found");
    // Built only after the job check, so an unknown job is answered with 404 even when the modules
    // cannot be built.
    ensureRunModules();
    if (runModulesErr) {
        logger.error("initialize run modules failed", {{"error", runModulesErr.text()}});
        return writeError(res, 500, "solver input registry unavailable");
    }
    const Context ctx = Context::background();
    const auto revision = revisionRepo->GetRevisionForJob(ctx, jobID);
    if (revision.err.is(projectrevision::ErrRevisionNotFound()))
        return writeError(res, 404, "immutable solver input is unavailable for this legacy job");
    if (revision.err) {
        logger.error("resolve job project revision failed",
                     {{"job_id", jobID}, {"error", revision.err.text()}});
        return writeError(res, 500, "read solver input failed");
    }
    const auto documents = revisions->Manifest(ctx, revision.value.ID);
    if (documents.err) {
        logger.error("read job project revision manifest failed",
                     {{"job_id", jobID}, {"error", documents.err.text()}});
        return writeError(res, 500, "read solver input failed");
    }
    // One entry with this role refuses both file names, before the name is even looked at.
    for (const auto& entry : documents.value.Compiled)
        if (entry.Role == "case-preset-import")
            return writeError(res, 404, "source solver input was not included in this case preset");
    // Stays empty when the job has no such document; that is answered below with 404 before the
    // store is asked.
    std::string artifactID;
    // The solve input is named by the revision itself, while the postprocessing document has to be
    // found by its role among the compiled entries.
    if (name == "Kor.json") {
        artifactID = revision.value.SolveInputArtifactID;
    } else if (name == "postprocessing.json") {
        for (const auto& entry : documents.value.Compiled)
            if (entry.Role == kPostprocessingRole) {
                artifactID = entry.ArtifactID;
                break;
            }
    } else {
        return writeError(res, 404, "solver input file not found");
    }
    if (artifactID.empty())
        return writeError(res, 404, "solver input file was not included in this job");
    auto opened = artifacts->Open(ctx, artifactID);
    if (opened.err.is(artifactstore::ErrArtifactNotFound()))
        return writeError(res, 404, "solver input artifact not found");
    if (opened.err) {
        logger.error("open solver input artifact failed",
                     {{"job_id", jobID}, {"error", opened.err.text()}});
        return writeError(res, 500, "read solver input failed");
    }
    res.set_header("Content-Type", "application/json; charset=utf-8");
    // Past the checks above the name is one of two fixed literals, so no request text reaches this
    // header and nothing needs quoting.
    res.set_header("Content-Disposition", "inline; filename=\"" + name + "\"");
    // 31,536,000 seconds are 365 days of 86,400 seconds. The private directive keeps shared caches
    // from storing the document.
    res.set_header("Cache-Control", "private, max-age=31536000, immutable");
    res.set_header("ETag", "\"" + opened.value.artifact.ID + "\"");
    res.set_header("X-Artifact-ID", opened.value.artifact.ID);
    res.write_status(200);
    // The listener streams a known length: the blob's size.
    res.stream_length = opened.value.artifact.Size;
    // The callback outlives this handler, so it shares ownership of the reader; for the same
    // reason it captures copies of the logger and the job ID.
    std::shared_ptr<artifactstore::ReadCloser> reader(std::move(opened.value.reader));
    res.stream = [reader, log = logger, jobID](const ChunkWriter& write) {
        // The buffer holds 65,536 bytes. With full reads, a document of 150,000 bytes goes out as
        // 65,536, 65,536 and 18,928 bytes.
        char buf[1 << 16];
        Error failure;
        for (;;) {
            auto n = reader->read(buf, sizeof buf);
            if (n.err) {
                failure = n.err;
                break;
            }
            // A read of zero bytes without an error is the end of the document and leaves failure
            // unset.
            if (n.value == 0)
                break;
            if (!write(std::string_view(buf, n.value))) {
                failure = Error::make("client went away");
                break;
            }
        }
        // Each way out of the loop is a break, so the reader is closed after success, a read error
        // and a lost client alike.
        reader->close();
        if (failure)
            log.warn("stream solver input artifact failed",
                     {{"job_id", jobID}, {"error", failure.text()}});
        // True only when the whole document was read and written. The status line is already set
        // by then, so this result is how a cut-off body is reported.
        return !failure;
    };
}

} // namespace kor::app
