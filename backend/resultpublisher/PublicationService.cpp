// The publication of one job's result. Three contexts: the caller's (the
// look-ups and the claim), the run context (a child the service can cancel:
// materialization, the finalizer, the sealing of result files) and the
// bookkeeping context, which never ends, for every record of the outcome.
// Once claimed, every way out completes the attempt: by the commit, or as
// failed or cancelled; none is left claimed or running.
#include "PublicationService.h"

#include "JsonText.h"
#include "QuotedText.h"
#include "ResultFiles.h"
#include "ResultValidation.h"
#include "RuntimeModel.h"
#include "Sha256.h"
#include "detail/result_seal.h"

#include <algorithm>
#include <limits>

namespace kor::resultpublisher {

namespace {

using namespace std::chrono_literals;

// Relative to the attempt's work folder: the finalizer is handed this path for its log, and both
// the success and the failure path read it back from there to store it under kLogRole.
constexpr const char* kLogRel = "logs/finalizer.log";
constexpr const char* kLogRole = "log/finalizer.log";
constexpr const char* kRawPrefix = "raw/output/";
constexpr const char* kReasonFailed = "RESULT_PUBLICATION_FAILED";
constexpr const char* kReasonCancelled = "CANCELLED_BY_USER";
constexpr const char* kCancelledMessage = "cancelled";
constexpr const char* kRequired =
    "runtime, result repository, artifacts, and finalizer are required";
constexpr const char* kRootRequired = "projects root and worker identity are required";
constexpr const char* kSolveNotSucceeded = "solve operation has not succeeded";
constexpr const char* kNoSuccessfulAttempt = "solve operation has no successful attempt";
constexpr const char* kIdentityChanged = "publication input identity changed";
constexpr const char* kBadDimension = "validate result metadata: dimension must be 2 or 3";
// Names looked up in the report's timings and copied into the attempt's facts in this order.
// Timings under other names are accepted by the report reader but leave no fact.
const char* const kReportPhases[] = {"RESULT_STATIC", "RESULT_INVENTORY", "RESULT_SERIES"};

bool blank(const std::string& s)
{
    return runtime::trimSpace(s).empty();
}

// Goes through nanoseconds so that fractions of a millisecond survive: 1,500,000 ns gives 1.5.
double elapsed_ms(Clock::time_point since)
{
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count()) /
           1e6;
}

runtime::AttemptFact fact(const char* code, double ms)
{
    return {code, "", ms};
}

// Returns the first match in view order, or null. The pointer leads into the view, so it must not
// be used once that view is replaced or moved.
const runtime::OperationView* first_operation(const runtime::JobView& view, const char* kind)
{
    for (const runtime::OperationView& op : view.Operations)
        if (op.Kind == kind)
            return &op;
    return nullptr;
}

// Requires the solve operation itself to be SUCCEEDED, then takes the last listed successful
// attempt: for FAILED, SUCCEEDED, SUCCEEDED it returns the third. The attempt is copied out, so it
// outlives the view.
Result<runtime::Attempt> succeeded_solve_attempt(const runtime::JobView& view)
{
    const runtime::OperationView* solve = first_operation(view, runtime::kKindSolve);
    if (!solve || solve->State != "SUCCEEDED")
        return {{}, Error::make(kSolveNotSucceeded)};
    for (auto it = solve->Attempts.rbegin(); it != solve->Attempts.rend(); ++it)
        if (it->State == "SUCCEEDED")
            return {*it, Error()};
    return {{}, Error::make(kNoSuccessfulAttempt)};
}

// Takes its list by value, so the caller's order stays as it was. Entries with equal roles keep
// their relative order, which makes the result repeatable for the digest and the manifest.
std::vector<runtime::AttemptArtifact> sorted_by_role(std::vector<runtime::AttemptArtifact> list)
{
    std::stable_sort(list.begin(), list.end(),
                     [](const runtime::AttemptArtifact& a, const runtime::AttemptArtifact& b) {
                         return a.Role < b.Role;
                     });
    return list;
}

// Falls back to an attempt that carries just the ID, so the observer can still tell which attempt
// failed when the view does not list it.
runtime::Attempt attempt_in(const runtime::JobView& view, const std::string& attemptID)
{
    for (const runtime::OperationView& op : view.Operations)
        for (const runtime::Attempt& a : op.Attempts)
            if (a.ID == attemptID)
                return a;
    runtime::Attempt only;
    only.ID = attemptID;
    return only;
}

// Puts both texts on separate lines and chains the first error, so the original cause stays the
// leading one when recording it fails as well.
Error joined(const Error& first, const Error& second)
{
    return Error::chain(first.text() + "\n" + second.text(), first);
}

// Places every raw output artifact of the solve under input/solve/.
Error materialize_raw(const Context& ctx, artifactstore::Store& store, const std::string& workDir,
                      const runtime::Attempt& solve)
{
    for (const runtime::AttemptArtifact& a : solve.Artifacts) {
        if (a.Role.rfind(kRawPrefix, 0) != 0)
            continue;
        // The rest of the role becomes a path below input/solve/: "raw/output/a/./b.dat" lands in
        // input/solve/a/b.dat. A rest that is empty, absolute or climbs upward, such as "../x",
        // ends the publication instead of being skipped.
        const auto rel = cleanRelativePath(a.Role.substr(std::string(kRawPrefix).size()));
        if (!rel)
            return Error::make("unsafe raw artifact role " + quoted(a.Role));
        if (Error e = store.Materialize(ctx, a.ArtifactID, workDir + "/input/solve/" + *rel))
            return e;
    }
    return Error();
}

} // namespace

// State of one Publish call, passed by reference through its steps. solve is the attempt whose
// output is published, while attempt is the publication's own. book keeps its background default,
// so neither the caller nor Cancel can end it; runCtx is replaced by a cancellable child once the
// claim has succeeded.
struct Service::Run {
    Context caller = Context::background();
    Context runCtx = Context::background();
    Context book = Context::background();
    std::string jobID;
    runtime::JobView view;
    runtime::Attempt solve;
    runtime::Attempt attempt;
    std::string toolIdentity;
    std::string workRel;
    std::string workDir;
    Clock::time_point start;
    std::vector<runtime::AttemptFact> facts;
};

// Identifies the input of a publication by solve attempt, tool identity and artifacts. Sorting by
// role makes the digest independent of the order in which artifacts with different roles are
// listed. claim() compares it with the digest stored on the operation, so a change to the keys,
// their order or the encoding here makes existing operations fail with an identity error.
std::string publicationInputDigest(const runtime::Attempt& solve, const std::string& toolIdentity)
{
    json::Value doc = json::Value::record();
    doc.set("attempt_id", solve.ID);
    doc.set("tool", toolIdentity);
    // No artifacts are written as a default json::Value, not as an empty array. The two encode
    // differently and would therefore hash differently.
    if (solve.Artifacts.empty()) {
        doc.set("artifacts", json::Value());
    } else {
        json::Value list = json::Value::array();
        for (const runtime::AttemptArtifact& a : sorted_by_role(solve.Artifacts)) {
            json::Value rec = json::Value::record();
            rec.set("role", a.Role);
            rec.set("artifact_id", a.ArtifactID);
            rec.set("size", static_cast<long long>(a.Size));
            list.push_back(std::move(rec));
        }
        doc.set("artifacts", std::move(list));
    }
    return Sha256::hex_of(json::to_string(doc));
}

// Works on the text alone and does not look at the disk. "a//b/./../c" collects a and b, drops b
// at "..", adds c and returns "a/c". Absolute paths, "../a" and paths that reduce to nothing, such
// as "" or "a/..", return nullopt.
std::optional<std::string> cleanRelativePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes path.size() so that the empty name after a trailing slash is visited and
    // skipped. Without a further slash, end is clamped to the size and start moves one past it,
    // which ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        // A ".." with no name left to remove is kept. Such entries can stand only at the front of
        // parts, so the check of parts.front() below is enough to find a path that leaves its
        // root.
        if (name == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else
            parts.push_back(name);
    }
    if (parts.empty() || parts.front() == "..")
        return std::nullopt;
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// Makes no checks of its own; New() refuses null collaborators and fills in the lease and logger
// before it gets here.
Service::Service(runtime::Repository* runtimeRepo, Repository* repository,
                 artifactstore::Store* artifacts, Finalizer* finalizer, ServiceOptions options)
    : runtimeRepo(runtimeRepo), repository(repository), artifacts(artifacts), finalizer(finalizer),
      options(std::move(options))
{
}

Result<std::unique_ptr<Service>> Service::New(runtime::Repository* runtimeRepo,
                                              Repository* repository,
                                              artifactstore::Store* artifacts, Finalizer* finalizer,
                                              ServiceOptions options)
{
    if (!runtimeRepo || !repository || !artifacts || !finalizer)
        return {nullptr, Error::make(kRequired)};
    if (blank(options.ProjectsRoot) || blank(options.WorkerID))
        return {nullptr, Error::make(kRootRequired)};
    // A positive lease is kept. Otherwise the lease outlasts the timeout by a minute, so a timeout
    // of 10 minutes gives 11. With no positive timeout, or one so large that adding 60 s would
    // overflow 64-bit nanoseconds, it becomes 24 hours.
    if (options.Lease <= 0ns) {
        const bool fits = options.Timeout > 0ns &&
                          options.Timeout.count() <=
                              std::numeric_limits<std::int64_t>::max() - (60s).count() * 1000000000;
        options.Lease = fits ? options.Timeout + 60s : std::chrono::nanoseconds(24h);
    }
    if (!options.Logger)
        options.Logger = kor::Logger::default_logger();
    return {std::unique_ptr<Service>(
                new Service(runtimeRepo, repository, artifacts, finalizer, std::move(options))),
            Error()};
}

// Fills r.solve and r.view and returns the claimed attempt. It reuses the job's publication
// operation if there is one and creates it otherwise. An error here means there is no attempt to
// complete, which is why Publish returns it directly without going through fail().
Result<runtime::Attempt> Service::claim(const Context& ctx, Run& r)
{
    auto view = runtimeRepo->GetJob(ctx, r.jobID);
    if (view.err)
        return {{}, view.err};
    auto found = succeeded_solve_attempt(view.value);
    if (found.err)
        return {{}, found.err};
    r.solve = std::move(found.value);
    const std::string digest = publicationInputDigest(r.solve, finalizer->Identity());
    const runtime::OperationView* op = first_operation(view.value, runtime::kKindPublishResult);
    // An operation stays tied to the input it was created for. If the solve has since gained a
    // newer successful attempt, or the finalizer reports another identity, the digests differ and
    // the old operation must not publish the new input.
    if (op && op->InputDigest != digest)
        return {{}, Error::make(kIdentityChanged)};
    if (!op) {
        view = runtimeRepo->CreateOperation(ctx, {r.jobID, runtime::kKindPublishResult, digest});
        if (view.err)
            return {{}, view.err};
        // Creation returned a new view, so the operation has to be looked up again in it.
        op = first_operation(view.value, runtime::kKindPublishResult);
    }
    // An operation that is running or already finished is refused here, before the repository is
    // asked for a claim.
    if (!op || op->State != "PENDING")
        return {{}, runtime::ErrNotClaimable()};
    // Copied before the view is moved into r, because op points into that view.
    const std::string operationID = op->ID;
    r.view = std::move(view.value);
    return runtimeRepo->ClaimOperation(ctx, {operationID, options.WorkerID, options.Lease});
}

Result<Published> Service::Publish(const Context& ctx, const std::string& jobID)
{
    Run r;
    r.caller = ctx;
    r.jobID = jobID;
    auto claimed = claim(ctx, r);
    if (claimed.err)
        return {{}, claimed.err};
    r.attempt = std::move(claimed.value);
    // The child ends when the caller's context ends or when Cancel calls cancelRun, so both routes
    // stop the run in the same way.
    auto [runCtx, cancelRun] = Context::with_cancel(ctx);
    r.runCtx = runCtx;
    {
        std::lock_guard<std::mutex> lock(mu);
        // Registered before run() starts, so that Cancel on another thread can find the run by its
        // operation ID. The map is shared between calls and is touched only under mu.
        running[r.attempt.OperationID] = cancelRun;
    }
    auto out = run(r);
    cancelRun();
    {
        std::lock_guard<std::mutex> lock(mu);
        running.erase(r.attempt.OperationID);
    }
    return out;
}

namespace {

const runtime::OperationView* publicationOf(const runtime::JobView& view)
{
    for (const runtime::OperationView& op : view.Operations)
        if (op.Kind == runtime::kKindPublishResult)
            return &op;
    return nullptr;
}

} // namespace

// Records the request in the repository first and stops the local run afterwards, so a request the
// repository refuses leaves the run undisturbed. An ID that is not the job's publication operation
// yields ErrNotFound together with the view that was read.
Result<runtime::JobView> Service::Cancel(const Context& ctx, const std::string& jobID,
                                         const std::string& operationID)
{
    auto view = runtimeRepo->GetJob(ctx, jobID);
    if (view.err)
        return {{}, view.err};
    const runtime::OperationView* op = publicationOf(view.value);
    if (!op || op->ID != operationID)
        return {std::move(view.value), runtime::ErrNotFound()};
    auto canceled = runtimeRepo->RequestCancel(ctx, {operationID});
    if (canceled.err)
        return canceled;
    Context::CancelFn stop;
    {
        // The function is copied under the lock and called after its release, so whatever it
        // triggers does not run while mu is held. An operation this service is not running has no
        // entry, and then just the repository's request stands.
        std::lock_guard<std::mutex> lock(mu);
        if (const auto it = running.find(operationID); it != running.end())
            stop = it->second;
    }
    if (stop)
        stop();
    return {std::move(canceled.value), Error()};
}

// Accepts FAILED and CANCELED operations and returns the operation's ID with the new view. It
// starts no work: a later Publish call has to claim the operation. On a wrong state the ID is
// empty but the current view is still returned.
Result<std::pair<std::string, runtime::JobView>> Service::Requeue(const Context& ctx,
                                                                  const std::string& jobID)
{
    auto view = runtimeRepo->GetJob(ctx, jobID);
    if (view.err)
        return {{}, view.err};
    const runtime::OperationView* op = publicationOf(view.value);
    if (!op)
        return {{}, runtime::ErrNotFound()};
    if (op->State != "FAILED" && op->State != "CANCELED")
        return {{"", std::move(view.value)}, runtime::ErrInvalidStateTransition()};
    const std::string id = op->ID;
    auto retried = runtimeRepo->RetryOperation(ctx, {id});
    if (retried.err)
        return {{"", std::move(retried.value)}, retried.err};
    return {{id, std::move(retried.value)}, Error()};
}

// Materializes the input, records the start, runs the finalizer and hands its report to
// sealAndCommit. Wherever the run context is tested, that test decides between cancel() and
// fail(), so an error brought about by stopping the run is recorded as a cancellation.
Result<Published> Service::run(Run& r)
{
    r.workRel = "jobs/" + r.jobID + "/attempts/p-" + r.attempt.WorkspaceKey() + "/work";
    r.workDir = options.ProjectsRoot + "/" + r.view.Job.ProjectID + "/" + r.workRel;
    r.start = Clock::now();

    if (Error e = materialize_raw(r.runCtx, *artifacts, r.workDir, r.solve))
        return r.runCtx.err() ? cancel(r.book, r.attempt)
                              : fail(r.book, Error::wrap("materialize raw result evidence", e),
                                     r.workDir, r.attempt);
    auto started = runtimeRepo->StartAttempt(r.book, {r.attempt.ID, options.WorkerID, r.workRel});
    if (started.err)
        return fail(r.book, started.err, r.workDir, r.attempt);
    r.attempt = std::move(started.value);
    r.facts.push_back(fact("RESULT_PREPARE", elapsed_ms(r.start)));
    // Catches a cancellation that arrived while the start was being recorded, before the finalizer
    // is launched.
    if (r.runCtx.err())
        return cancel(r.book, r.attempt);

    // Read again so that the observer sees the job as it is after the start; r.view still dates
    // from the claim.
    auto current = runtimeRepo->GetJob(r.book, r.jobID);
    if (current.err)
        return fail(r.book, current.err, r.workDir, r.attempt);
    if (options.observer)
        options.observer->PublicationStarted(r.book, current.value, r.attempt);

    const Clock::time_point finalizeStart = Clock::now();
    auto report = finalizer->Finalize(r.runCtx, r.workDir, r.workDir + "/" + kLogRel);
    // Tested before report.err: a stopped finalizer may report an error of its own, and even a
    // good report is dropped once the run was cancelled.
    if (r.runCtx.err())
        return cancel(r.book, r.attempt);
    if (report.err)
        return fail(r.book, report.err, r.workDir, r.attempt);
    r.facts.push_back(fact("RESULT_FINALIZE", elapsed_ms(finalizeStart)));
    return sealAndCommit(r, report.value);
}

// Stores the files and the manifest, then builds the one command that publishes them. The report's
// fields, dimension and globals are checked before the manifest is built, so a bad report does not
// get as far as a stored manifest.
Result<Published> Service::sealAndCommit(Run& r, const Finalization& report)
{
    for (const char* phase : kReportPhases)
        if (const auto it = report.TimingsMS.find(phase); it != report.TimingsMS.end())
            r.facts.push_back(fact(phase, it->second));
    const Clock::time_point sealStart = Clock::now();
    // A null prefix passes the error on unwrapped, for errors whose text already says what failed.
    auto failed = [&](const char* what, const Error& e) {
        return fail(r.book, what ? Error::wrap(what, e) : e, r.workDir, r.attempt);
    };

    const auto canonical = putFile(r.runCtx, *artifacts, r.workDir, kCanonicalPath);
    if (canonical.err)
        return failed("seal canonical result", canonical.err);
    if (Error e = ValidateFields(report.Fields))
        return failed("validate result fields", e);
    if (report.Dimension != 2 && report.Dimension != 3)
        return failed(nullptr, Error::make(kBadDimension));
    if (Error e = ValidateGlobals(report.Globals))
        return failed("validate static globals", e);
    // Filled by both sealSeries and sealSupports; the manifest entries, artifacts and references
    // gathered here must all reach the manifest or the command below.
    SealedFiles sealed;
    if (Error e = sealSeries(r.runCtx, *artifacts, r.workDir, report.Series, sealed))
        return failed("seal result series", e);
    if (Error e = sealSupports(r.runCtx, *artifacts, r.workDir, report.Dimension, report.Supports,
                               sealed))
        return failed("seal calculation supports", e);

    Manifest m;
    m.SchemaVersion = kManifestSchemaVersion;
    m.JobID = r.jobID;
    m.SourceAttemptID = r.solve.ID;
    m.ToolIdentity = finalizer->Identity();
    m.Dimension = report.Dimension;
    m.CoordinateUnit = report.CoordinateUnit;
    m.DomainIDs = report.DomainIDs;
    m.Supports = sealed.supports;
    m.Canonical = {"canonical", canonical.value.ID, canonical.value.Size};
    m.Globals = report.Globals;
    m.Series = sealed.series;
    m.Fields = report.Fields;
    m.RawEvidence = sorted_by_role(r.solve.Artifacts);
    const auto encoded = encodeManifest(m);
    if (encoded.err)
        return failed(nullptr, encoded.err);
    StringReader manifestBytes(encoded.value);
    const auto manifest = artifacts->Put(r.runCtx, manifestBytes);
    if (manifest.err)
        return failed("seal result set manifest", manifest.err);
    // Uses the bookkeeping context, so a late cancel does not cost the log. An empty log.value is
    // accepted and leaves the log out of the completion, whereas an error fails the publication.
    const auto log = putOptionalFile(r.book, *artifacts, r.workDir, kLogRel);
    if (log.err)
        return failed("seal finalizer log", log.err);

    PublishCommand cmd;
    cmd.Set = {manifest.value.ID,    r.jobID, r.solve.ID, manifest.value.ID, canonical.value.ID,
               canonical.value.Size, {}};
    cmd.Artifacts = {manifest.value, canonical.value};
    cmd.Artifacts.insert(cmd.Artifacts.end(), sealed.artifacts.begin(), sealed.artifacts.end());
    cmd.References = {{"manifest", manifest.value.ID}, {"canonical", canonical.value.ID}};
    cmd.References.insert(cmd.References.end(), sealed.references.begin(), sealed.references.end());
    // The completion travels inside the publish command, so the success path makes no
    // CompleteAttempt call of its own.
    runtime::CompleteAttemptCommand& done = cmd.Completion;
    done.AttemptID = r.attempt.ID;
    done.WorkerID = options.WorkerID;
    done.State = "SUCCEEDED";
    done.ReturnCode = 0;
    done.Facts = r.facts;
    done.Facts.push_back(fact("RESULT_SEAL", elapsed_ms(sealStart)));
    if (log.value)
        done.Artifacts.push_back({kLogRole, log.value->ID, log.value->Size});
    return commit(r, cmd, m);
}

Result<Published> Service::commit(Run& r, const PublishCommand& cmd, const Manifest& manifest)
{
    const Clock::time_point commitStart = Clock::now();
    auto published = repository->Publish(r.book, cmd);
    // The returned set ID decides, not the error: an empty ID means nothing was committed and
    // fail() must complete the attempt. An ID together with an error still counts as published.
    const bool committed = !published.value.Set.ID.empty();
    options.Logger->info("result publication timing",
                         {{"job_id", r.jobID},
                          {"attempt_id", r.attempt.ID},
                          {"commit_ms", json::format_double(elapsed_ms(commitStart))},
                          {"total_ms", json::format_double(elapsed_ms(r.start))},
                          {"success", committed ? "true" : "false"}});
    if (!committed)
        return fail(r.book, published.err, r.workDir, r.attempt);
    if (published.err) {
        // Committed; only the read-back of the job view failed.
        options.Logger->warn(
            "read job after result publication",
            {{"job_id", r.jobID}, {"attempt_id", r.attempt.ID}, {"error", published.err.text()}});
        // Restores the two IDs a failed read-back leaves out, so the observer and the caller can
        // still tell which job the view belongs to.
        published.value.View.Job.ID = r.jobID;
        published.value.View.Job.ProjectID = r.view.Job.ProjectID;
    }
    if (options.observer)
        options.observer->ResultPublished(r.book, published.value.View, published.value.Set,
                                          manifest);
    return {std::move(published.value), Error()};
}

// Completes the attempt as FAILED and returns the cause alongside the new view, so callers get
// both a value and an error. If the completion itself fails, both texts are returned and the
// observer is not told.
Result<Published> Service::fail(const Context& bookkeeping, const Error& cause,
                                const std::string& workDir, const runtime::Attempt& attempt)
{
    runtime::CompleteAttemptCommand cmd;
    cmd.AttemptID = attempt.ID;
    cmd.WorkerID = options.WorkerID;
    cmd.State = "FAILED";
    cmd.ReturnCode = 1;
    cmd.ReasonCode = kReasonFailed;
    cmd.ErrorMessage = cause.text();
    // The log is a best effort here: an error in storing it is ignored so that it cannot keep the
    // attempt from being completed.
    if (!workDir.empty())
        if (const auto log = putOptionalFile(bookkeeping, *artifacts, workDir, kLogRel);
            !log.err && log.value)
            cmd.Artifacts.push_back({kLogRole, log.value->ID, log.value->Size});
    auto view = runtimeRepo->CompleteAttempt(bookkeeping, cmd);
    if (view.err)
        return {{}, joined(cause, view.err)};
    if (options.observer)
        options.observer->PublicationFailed(bookkeeping, view.value,
                                            attempt_in(view.value, attempt.ID));
    return {{{}, std::move(view.value)}, cause};
}

// Completes the attempt as CANCELED and reports context_canceled() as the error. Unlike fail() it
// stores no log and does not call the observer.
Result<Published> Service::cancel(const Context& bookkeeping, const runtime::Attempt& attempt)
{
    runtime::CompleteAttemptCommand cmd;
    cmd.AttemptID = attempt.ID;
    cmd.WorkerID = options.WorkerID;
    cmd.State = "CANCELED";
    cmd.ReasonCode = kReasonCancelled;
    cmd.ErrorMessage = kCancelledMessage;
    auto view = runtimeRepo->CompleteAttempt(bookkeeping, cmd);
    if (view.err)
        return {{}, joined(context_canceled(), view.err)};
    return {{{}, std::move(view.value)}, context_canceled()};
}

} // namespace kor::resultpublisher
