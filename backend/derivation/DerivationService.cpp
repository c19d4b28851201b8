// The derivation service: construction, Prepare, Requeue and Cancel; the
// execution of a request in its attempt workspace; the publication of its
// outcome. Every way out after a claim publishes the attempt, or returns
// with it claimed or running until the next start-up reconciliation.
#include "DerivationService.h"

#include "AnalysisCapabilities.h"
#include "AtomicFile.h"
#include "BlobFolder.h"
#include "DerivationRecipe.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "Reader.h"
#include "ResultFiles.h"
#include "Sha256.h"
#include "detail/generic_json.h"
#include "detail/manifest_json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace kor::derivation {

using namespace detail;

// A function-local static is built once, on first call, even when threads race for it, and the
// returned reference stays usable until the program shuts down.
const Error& ErrRetryRequired()
{
    static const Error e = Error::make("derivation retry is required");
    return e;
}

// Returned both when the loaded view already shows the operation as RUNNING and when the claim
// itself is lost to another worker.
const Error& ErrAlreadyRunning()
{
    static const Error e = Error::make("derivation is already running");
    return e;
}

namespace {

namespace fs = std::filesystem;

// Added to the execution timeout when no lease is configured, so the lease outlasts the run and
// leaves a minute to publish its outcome.
constexpr std::chrono::nanoseconds kExtraLease = std::chrono::seconds(60);
constexpr std::chrono::nanoseconds kDefaultLease = std::chrono::hours(24);
constexpr const char* kLogRole = "log/deriver.log";

Error invalidCommand(const std::string& detail)
{
    return Error::chain("invalid derivation command: " + detail, ErrInvalidDerivationCommand());
}

// An empty string counts as blank too, since find_first_not_of then returns npos.
bool blankText(const std::string& s)
{
    return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// Looks at both the error and the context: a tool stopped by a cancellation may report some
// unrelated error, and the context then still shows the real cause. An expired deadline is not a
// cancellation and yields false.
bool isCancellation(const Error& e, const Context& ctx)
{
    const Error c = ctx.err();
    if (e && e.is(context_canceled()))
        return true;
    return c && c.is(context_canceled());
}

// Wider than isCancellation in that a deadline counts too, and narrower in that it judges the
// error alone.
bool isContextEnd(const Error& e)
{
    return e && (e.is(context_canceled()) || e.is(context_deadline_exceeded()));
}

// Joins the error being published and a later failure: both stay known.
Error joined(const Error& first, const Error& second)
{
    // The first error is the chained cause, so is() checks work against it; the second survives in
    // the text alone.
    return Error::chain(first.text() + "\n" + second.text(), first);
}

// The result points into view.Operations, so it may be used while that view exists and stays
// unchanged; null means the id is absent.
const runtime::OperationView* findOperation(const runtime::JobView& view, const std::string& id)
{
    for (const runtime::OperationView& o : view.Operations)
        if (o.ID == id)
            return &o;
    return nullptr;
}

runtime::Attempt attemptByID(const runtime::JobView& view, const std::string& id)
{
    for (const runtime::OperationView& o : view.Operations)
        for (const runtime::Attempt& a : o.Attempts)
            if (a.ID == id)
                return a;
    // With no match the caller still gets an attempt that carries the id, all other fields being
    // at their defaults, so the observer can be told which attempt failed.
    runtime::Attempt only;
    only.ID = id;
    return only;
}

json::Value artifactEntryJSON(const ManifestArtifactEntry& a)
{
    json::Value rec = json::Value::record();
    rec.set("role", a.Role);
    rec.set("artifact_id", a.ArtifactID);
    rec.set("size", static_cast<long long>(a.Size));
    return rec;
}

Result<artifactstore::Artifact> putFile(const Context& ctx, artifactstore::Store& store,
                                        const std::string& path)
{
    auto file = FdReader::open(path);
    if (file.err)
        return {{}, file.err};
    return store.Put(ctx, *file.value);
}

// The file stored, or none when it does not exist.
Result<std::optional<artifactstore::Artifact>>
putOptionalFile(const Context& ctx, artifactstore::Store& store, const std::string& path)
{
    // lstat examines the entry itself, so a dangling symbolic link is not mistaken for a missing
    // file. ENOENT alone means none; any other error, such as denied access to a parent folder, is
    // reported.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return {std::nullopt, Error()};
        return {std::nullopt, Error::make(path + ": " + std::strerror(errno))};
    }
    auto stored = putFile(ctx, store, path);
    if (stored.err)
        return {std::nullopt, stored.err};
    return {stored.value, Error()};
}

// Streams the file through the context and compares its digest.
Error verifyFileDigest(const Context& ctx, const std::string& path, const std::string& expected)
{
    // The expected value passed in is an artifact ID, so this relies on artifact IDs being the
    // SHA-256 hex digest of the content. Reading in 64 KiB pieces through ContextReader keeps
    // memory flat and lets the context interrupt a large file.
    auto file = FdReader::open(path);
    if (file.err)
        return file.err;
    artifactstore::ContextReader reader(ctx, *file.value);
    Sha256 hash;
    char buf[1 << 16];
    for (;;) {
        auto n = reader.read(buf, sizeof buf);
        if (n.err)
            return n.err;
        if (n.value == 0)
            break;
        hash.update(buf, n.value);
    }
    if (hash.finish_hex() != expected)
        return Error::make("derive modified canonical ResultSet input");
    return Error();
}

Result<json::Value> readArtifactJSON(const Context& ctx, artifactstore::Store& store,
                                     const std::string& id)
{
    auto bytes = artifactstore::ReadArtifact(ctx, store, id);
    if (bytes.err)
        return {{}, bytes.err};
    return json::parse(json::first_value_text(bytes.value));
}

// Every file under the folder read-only, so the tool cannot write through a
// hard link into a stored blob.
Error makeReadOnly(const std::string& folder)
{
    std::error_code ec;
    // The walk stops at the first error and the code after the loop reports it. is_regular_file
    // follows symbolic links, hence the extra is_symlink test: chmod would otherwise change the
    // link's target, which may lie outside the folder.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            if (::chmod(it->path().c_str(), 0444) != 0)
                return Error::make(it->path().string() + ": " + std::strerror(errno));
    return ec ? Error::make(folder + ": " + ec.message()) : Error();
}

std::string extensionOf(const std::string& role)
{
    // Returns the lower-cased extension with its dot, or an empty string. "mesh.VTU" gives ".vtu",
    // while "v1.2/mesh" gives "" because a separator follows the last dot, which therefore belongs
    // to a folder name.
    const std::size_t dot = role.rfind('.');
    if (dot == std::string::npos || role.find_first_of("/\\", dot) != std::string::npos)
        return "";
    std::string ext = role.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// A revision manifest's identity: the request's ids and the attempt.
RevisionManifest manifestOf(const std::string& state, const Request& request,
                            const runtime::Attempt& attempt)
{
    // Shared by the ready and the failure path, so both describe the attempt alike. Artifacts,
    // values, reason and error message are left for the caller to fill in.
    RevisionManifest m;
    m.State = state;
    m.JobID = request.JobID;
    m.ResultSetID = request.ResultSetID;
    m.RecipeID = request.RecipeID;
    m.OperationID = request.OperationID;
    m.SourceAttemptID = attempt.ID;
    m.ToolIdentity = request.ToolIdentity;
    return m;
}

std::string sixDigits(std::size_t n)
{
    // Pads to at least six digits, so 7 becomes "000007" and names sort in index order. A larger
    // number is not cut: 1234567 keeps its seven digits.
    char text[32];
    std::snprintf(text, sizeof text, "%06zu", n);
    return text;
}

} // namespace

// Hashes a JSON record and not joined strings, so the field borders count: "ab" with "c" and "a"
// with "bc" give different digests. Renaming a key changes the digest of every request.
std::string inputDigest(const std::string& resultSetID, const std::string& recipeID,
                        const std::string& tool)
{
    json::Value rec = json::Value::record();
    rec.set("result_set_id", resultSetID);
    rec.set("recipe_id", recipeID);
    rec.set("tool", tool);
    return Sha256::hex_of(json::to_string(rec));
}

// Wraps the caller's recipe in the envelope that materializeInputs later demands: schema_version 1
// and recipe, with no third member. Prepare uses the ID of these stored bytes as the recipe ID, so
// altering the layout gives existing recipes new IDs.
Result<std::string> recipeManifestJSON(std::string_view recipe)
{
    // Blank text and text that does not parse end in the same invalid-command error, and so does a
    // literal null.
    auto parsed = recipe.find_first_not_of(" \t\n\r") == std::string_view::npos
                      ? Result<json::Value>{{}, Error::make("empty")}
                      : json::parse(recipe);
    if (parsed.err || parsed.value.is_null())
        return {{}, invalidCommand("recipe must be valid JSON")};
    json::Value manifest = json::Value::map();
    manifest.set("schema_version", 1);
    manifest.set("recipe", generic(parsed.value));
    std::string out;
    if (Error e = json::write(manifest, out))
        return {{}, e};
    return {std::move(out), Error()};
}

// Publication stores this text as an artifact and takes its ID as the revision ID, so the output
// must be deterministic. The attempt ID is part of it, which keeps two attempts with equal outputs
// from sharing one revision.
std::string revisionManifestJSON(const RevisionManifest& m)
{
    json::Value rec = json::Value::record();
    rec.set("schema_version", static_cast<long long>(m.SchemaVersion));
    rec.set("state", m.State);
    rec.set("job_id", m.JobID);
    rec.set("result_set_id", m.ResultSetID);
    rec.set("recipe_id", m.RecipeID);
    rec.set("operation_id", m.OperationID);
    rec.set("source_attempt_id", m.SourceAttemptID);
    rec.set("tool_identity", m.ToolIdentity);
    json::Value artifacts = json::Value::array();
    for (const ManifestArtifactEntry& a : m.Artifacts)
        artifacts.push_back(artifactEntryJSON(a));
    rec.set("artifacts", std::move(artifacts));
    json::Value values = json::Value::array();
    for (const ManifestValueEntry& v : m.Values) {
        json::Value vr = json::Value::record();
        vr.set("id", v.ID);
        vr.set("label", v.Label);
        vr.set("kind", v.Kind);
        vr.set("status", v.Status);
        vr.set("artifact", artifactEntryJSON(v.Artifact));
        values.push_back(std::move(vr));
    }
    rec.set("values", std::move(values));
    // Both members are left out when empty, so a ready manifest, for which neither is filled in,
    // does not carry them.
    if (!m.ReasonCode.empty())
        rec.set("reason_code", m.ReasonCode);
    if (!m.ErrorMessage.empty())
        rec.set("error_message", m.ErrorMessage);
    return json::to_string(rec);
}

Service::Service(runtime::Repository* runtimeRepo, resultpublisher::Repository* results,
                 Repository* repository, artifactstore::Store* artifacts, Deriver* deriver,
                 ServiceOptions options)
    : runtime_(runtimeRepo), results_(results), repository_(repository), artifacts_(artifacts),
      deriver_(deriver), options_(std::move(options))
{
}

// Checks everything the later methods take for granted, so they use the pointers and options
// without testing them again. The pointer test has to come first because the next one calls
// deriver->Identity().
Result<std::unique_ptr<Service>> Service::New(runtime::Repository* runtimeRepo,
                                              resultpublisher::Repository* results,
                                              Repository* repository,
                                              artifactstore::Store* artifacts, Deriver* deriver,
                                              ServiceOptions options)
{
    if (!runtimeRepo || !results || !repository || !artifacts || !deriver)
        return {nullptr, invalidCommand(
                             "runtime, results, repository, artifacts, and deriver are required")};
    if (blankText(options.ProjectsRoot) || blankText(options.WorkerID) ||
        blankText(deriver->Identity()))
        return {nullptr,
                invalidCommand("projects root, worker, and deriver identity are required")};
    // Derives a lease from the timeout when none is given: a timeout of 10 minutes gives 11
    // minutes, and no timeout gives 24 hours. Comparing against max minus the extra keeps the
    // addition from overflowing for huge timeouts, which also fall back to 24 hours.
    if (options.Lease <= std::chrono::nanoseconds(0)) {
        const auto max = std::chrono::nanoseconds::max();
        options.Lease =
            options.Timeout > std::chrono::nanoseconds(0) && options.Timeout < max - kExtraLease
                ? options.Timeout + kExtraLease
                : kDefaultLease;
    }
    return {std::unique_ptr<Service>(new Service(runtimeRepo, results, repository, artifacts,
                                                 deriver, std::move(options))),
            Error()};
}

// Makes sure the runtime answered for the job that the request names. Requeue and Cancel call it
// after the runtime has acted, so an error from here does not mean that the operation was left
// untouched.
Result<runtime::JobView> Service::checkedView(const Request& request, Result<runtime::JobView> view)
{
    if (view.err)
        return view;
    if (view.value.Job.ID != request.JobID)
        return {{}, ErrInvalidDerivationCommand()};
    return view;
}

// Turns a job and a recipe into either a finished revision or a filed request. On success exactly
// one of Request and Revision is set, and Derive relies on that. The recipe is stored before the
// lookup, because its artifact ID is part of the key.
Result<Prepared> Service::Prepare(const Context& ctx, const std::string& jobID,
                                  std::string_view recipe)
{
    const auto set = results_->GetForJob(ctx, jobID);
    if (set.err)
        return {{}, set.err};
    const auto manifest = recipeManifestJSON(recipe);
    if (manifest.err)
        return {{}, manifest.err};
    StringReader reader(manifest.value);
    const auto stored = artifacts_->Put(ctx, reader);
    if (stored.err)
        return {{}, stored.err};
    const derivation::Recipe sealed{stored.value.ID, stored.value.ID, {}};
    // The tool identity belongs to the lookup key and to the digest, so a revision made by a
    // differently identified deriver is not reused.
    const std::string tool = deriver_->Identity();
    const auto ready = repository_->ActivateReady(ctx, set.value.ID, sealed.ID, tool);
    if (!ready.err) {
        auto view = runtime_->GetJob(ctx, jobID);
        if (view.err)
            return {{}, view.err};
        return {{std::nullopt, ready.value, std::move(view.value)}, Error()};
    }
    // Only a missing revision leads on to a new request; any other lookup error ends here, so that
    // a repository fault does not start work that may already be done.
    if (!ready.err.is(ErrRevisionNotFound()))
        return {{}, ready.err};
    RequestCommand cmd{jobID,        set.value.ID, sealed,
                       stored.value, tool,         inputDigest(set.value.ID, sealed.ID, tool)};
    auto filed = repository_->Request(ctx, cmd);
    if (filed.err)
        return {{std::nullopt, std::nullopt, std::move(filed.value.View)}, filed.err};
    return {{std::move(filed.value.Request), std::nullopt, std::move(filed.value.View)}, Error()};
}

// Looks the request up first, so an ID without a derivation request is refused before the runtime
// changes anything. The operation is made ready to run again but is not run here; that takes a
// call to Execute.
Result<runtime::JobView> Service::Requeue(const Context& ctx, const std::string& operationID)
{
    const auto request = repository_->GetRequest(ctx, operationID);
    if (request.err)
        return {{}, request.err};
    auto view = runtime_->RetryOperation(ctx, {operationID});
    return checkedView(request.value, std::move(view));
}

// Records the cancellation in the runtime and then stops the execution if this Service is running
// it. For an operation running elsewhere, only the recorded request takes effect.
Result<runtime::JobView> Service::Cancel(const Context& ctx, const std::string& operationID)
{
    const auto request = repository_->GetRequest(ctx, operationID);
    if (request.err)
        return {{}, request.err};
    // Held across both the recording and the lookup. publishReady checks and publishes under the
    // same mutex, so a cancellation comes either before its check, which sees it, or after the
    // publication is complete.
    std::lock_guard<std::mutex> lock(mu_);
    auto view = runtime_->RequestCancel(ctx, {operationID});
    if (view.err)
        return view;
    if (const auto running = running_.find(operationID); running != running_.end())
        running->second();
    return checkedView(request.value, std::move(view));
}

// Runs the whole path in the calling thread. A revision that already exists is returned without
// claiming an operation.
Result<Executed> Service::Derive(const Context& ctx, const std::string& jobID,
                                 std::string_view recipe)
{
    auto prepared = Prepare(ctx, jobID, recipe);
    if (prepared.err)
        return {{std::nullopt, std::move(prepared.value.View)}, prepared.err};
    if (prepared.value.Revision)
        return {{prepared.value.Revision, std::move(prepared.value.View)}, Error()};
    // Request is set here because Prepare succeeded without a Revision.
    return Execute(ctx, prepared.value.Request->OperationID);
}

// Gathers the request, the job view and the result set before anything is claimed, so an error up
// to this point leaves the operation as it was.
Result<Executed> Service::Execute(const Context& ctx, const std::string& operationID)
{
    const auto request = repository_->GetRequest(ctx, operationID);
    if (request.err)
        return {{}, request.err};
    auto view = runtime_->GetJob(ctx, request.value.JobID);
    if (view.err)
        return {{}, view.err};
    const auto set = results_->GetForJob(ctx, request.value.JobID);
    if (set.err)
        return {{std::nullopt, std::move(view.value)}, set.err};
    return executeRequest(ctx, request.value, view.value, set.value);
}

// Takes one request from claim to published outcome: claim, file the cancel function, materialize
// inputs, start the attempt, derive, validate, seal, publish. The view passed in was read before
// the claim, so it serves for the early decisions and as the view returned with errors, not as the
// current state.
Result<Executed> Service::executeRequest(const Context& ctx, const Request& request,
                                         const runtime::JobView& view,
                                         const resultpublisher::ResultSet& set)
{
    const runtime::OperationView* op = findOperation(view, request.OperationID);
    if (!op)
        return {{std::nullopt, view}, ErrRequestNotFound()};
    // Ended attempts are not repeated silently: the caller has to go through Requeue first. A
    // state not handled by these branches falls through to the claim.
    if (op->State == "FAILED" || op->State == "CANCELED")
        return {{std::nullopt, view}, ErrRetryRequired()};
    if (op->State == "RUNNING")
        return {{std::nullopt, view}, ErrAlreadyRunning()};
    // Nothing is run again; the revision published earlier is activated and returned.
    if (op->State == "SUCCEEDED") {
        auto ready = repository_->ActivateReady(ctx, request.ResultSetID, request.RecipeID,
                                                request.ToolIdentity);
        if (ready.err)
            return {{std::nullopt, view}, ready.err};
        return {{ready.value, view}, Error()};
    }
    // The claim, not the state test above, decides who runs the operation: two callers may both
    // have read a claimable state. The loser gets ErrNotClaimable, which is reported as already
    // running.
    auto claimed =
        runtime_->ClaimOperation(ctx, {request.OperationID, options_.WorkerID, options_.Lease});
    if (claimed.err)
        return {{std::nullopt, view},
                claimed.err.is(runtime::ErrNotClaimable()) ? ErrAlreadyRunning() : claimed.err};
    const runtime::Attempt attempt = claimed.value;
    // The workspace key gives the attempt a folder of its own, so a retry does not find files of
    // an earlier try. The runtime is given the path relative to the project; file access uses the
    // full path.
    const std::string relative =
        "jobs/" + request.JobID + "/attempts/d-" + attempt.WorkspaceKey() + "/work";
    const std::string work = options_.ProjectsRoot + "/" + view.Job.ProjectID + "/" + relative;

    // The execution's own context, filed so that Cancel reaches it.
    Context base = ctx;
    std::function<void()> releaseTimeout;
    // A timeout of zero or less means no limit. The cancel context is built on top of the limited
    // one, so run ends on the caller's cancellation, on the timeout or on Cancel.
    if (options_.Timeout > std::chrono::nanoseconds(0)) {
        auto [limited, cancelLimit] = Context::with_timeout(ctx, options_.Timeout);
        base = limited;
        releaseTimeout = cancelLimit;
    }
    // Not a structured binding: the lambdas below capture the context.
    const auto runAndCancel = Context::with_cancel(base);
    const Context run = runAndCancel.first;
    const auto cancelRun = runAndCancel.second;
    {
        std::lock_guard<std::mutex> lock(mu_);
        running_[request.OperationID] = cancelRun;
    }
    // Runs on every return below. It ends both contexts before taking the mutex, and erases the
    // entry so that a later Cancel does not call into a finished execution. The mutex is not
    // recursive, so no return of this function may happen with mu_ held.
    struct Unfile {
        Service* s;
        std::string id;
        std::function<void()> cancel, release;
        ~Unfile()
        {
            cancel();
            if (release)
                release();
            std::lock_guard<std::mutex> lock(s->mu_);
            s->running_.erase(id);
        }
    } unfile{this, request.OperationID, cancelRun, releaseTimeout};

    // Hands over run, so a failure that follows from a cancellation is published as canceled.
    auto fail = [&](const Error& e) {
        return publishExecutionFailure(e, run, work, request, attempt);
    };

    // Closes the gap before the cancel function was filed. A Cancel in that gap found no entry to
    // call but had already recorded its request, so this read, made after filing, sees it. A later
    // Cancel finds the entry. Reading before filing would lose requests that fall between the two.
    auto reread = runtime_->GetJob(ctx, request.JobID);
    if (reread.err)
        return {{std::nullopt, view}, reread.err};
    if (const runtime::OperationView* now = findOperation(reread.value, request.OperationID);
        now && now->CancelRequestedAt)
        cancelRun();

    auto plan = materializeInputs(run, work, set, request);
    if (plan.err)
        return fail(Error::wrap("materialize derivation inputs", plan.err));
    auto started = runtime_->StartAttempt(run, {attempt.ID, options_.WorkerID, relative});
    // If the run has ended, the outcome is published with that cause. Any other start error is
    // returned without publishing, since the runtime did not confirm the start.
    if (started.err) {
        if (run.err())
            return fail(run.err());
        return {{std::nullopt, view}, started.err};
    }
    // The run may have been canceled while the start was being recorded; this stops it before the
    // observer hears of it and the tool is launched.
    if (Error e = run.err())
        return fail(e);
    auto current = runtime_->GetJob(ctx, request.JobID);
    if (current.err)
        return {{std::nullopt, view}, current.err};
    if (options_.observer)
        options_.observer->DerivationStarted(ctx, current.value, request, started.value);

    // With nothing to calculate the tool is not launched and the report is written directly. It
    // then passes through the same validation and sealing as the tool's own output.
    if (plan.value.empty()) {
        if (Error e = writeEmptyDerivationReport(run, work, set.ID))
            return fail(e);
    } else if (Error e = deriver_->Derive(run, work, work + "/logs/deriver.log")) {
        return fail(e);
    }
    // The canonical file exists in the workspace only when the plan asked for it. Its artifact ID
    // doubles as the expected digest.
    if (plan.value.NeedsCanonical)
        if (Error e = verifyFileDigest(run, work + "/input/result.vtu", set.CanonicalArtifactID)) {
            // A changed hard link has changed the stored blob with it: a
            // damaged blob leaves the store, so it is never served.
            if (e.text() == "derive modified canonical ResultSet input")
                artifacts_->RemoveDamaged(Context::background(), set.CanonicalArtifactID);
            return fail(e);
        }
    // Validation runs before sealing, and its list of paths decides which files are sealed, so
    // outputs that fail it do not enter the store.
    auto checked = validateDerivationOutputs(run, work, set.ID, plan.value);
    if (checked.err)
        return fail(Error::wrap("validate derivation outputs", checked.err));
    auto sealed = sealOutputs(run, *artifacts_, work + "/output", checked.value.Paths);
    if (sealed.err)
        return fail(Error::wrap("seal derivation outputs", sealed.err));
    // An early check that avoids building a manifest for a canceled run. It does not hold the
    // mutex, so publishReady repeats it.
    if (Error e = readyPublicationError(run, request))
        return fail(e);

    RevisionManifest manifest = manifestOf(kRevisionReady, request, attempt);
    // The pointers refer to elements of sealed.value, which must not grow or be reordered while
    // this map is in use.
    std::map<std::string, const SealedOutput*> byRole;
    for (const SealedOutput& o : sealed.value) {
        manifest.Artifacts.push_back({o.Role, o.Artifact.ID, o.Artifact.Size});
        byRole[o.Role] = &o;
    }
    // Links a value to its file by position: the value at index 0 belongs to
    // "derived/values/000000.json". If no such output was sealed, the entry keeps an empty
    // artifact. The order of Values therefore has to match the numbering of the files.
    for (std::size_t j = 0; j < checked.value.Values.size(); ++j) {
        const ValueResult& v = checked.value.Values[j];
        ManifestValueEntry entry{v.ID, v.Label, v.Kind, v.Status, {}};
        if (const auto o = byRole.find("derived/values/" + sixDigits(j) + ".json");
            o != byRole.end())
            entry.Artifact = {o->second->Role, o->second->Artifact.ID, o->second->Artifact.Size};
        manifest.Values.push_back(std::move(entry));
    }
    auto published = publishReady(run, sealed.value, work, request, attempt, manifest);
    if (!published.err)
        return published;
    // Sorts out why publication failed. A cancellation or an ended context is published as the
    // attempt's outcome, with a cancellation preferred over the publication error as the cause.
    // Any other error, such as a repository fault, is returned without a second publication.
    const Error again = readyPublicationError(run, request);
    if (run.err() || (again && isCancellation(again, run)) || isContextEnd(published.err))
        return fail(again && isCancellation(again, run) ? again : published.err);
    return published;
}

// Fills the input folder and returns the plan that the later steps follow. Recipe and result set
// manifest are read back from the store and checked first; then the files they call for are
// placed, and dataset.json describes them to the tool.
Result<CalculationInputPlan> Service::materializeInputs(const Context& ctx, const std::string& work,
                                                        const resultpublisher::ResultSet& set,
                                                        const Request& request)
{
    const std::string input = work + "/input";
    std::error_code ec;
    fs::create_directories(input, ec);
    if (ec)
        return {{}, Error::make(input + ": " + ec.message())};
    if (Error e = artifacts_->Materialize(ctx, request.RecipeID, input + "/recipe.json"))
        return {{}, e};
    CalculationInputPlan plan;
    {
        auto file = decodeStrictJSONFile(ctx, input, "recipe.json");
        if (file.err)
            return {{}, file.err};
        // The envelope must have exactly the two members that recipeManifestJSON writes, so an
        // artifact of another kind, or one with extra members, is refused.
        const json::Value* version = file.value.find("schema_version");
        const json::Value* recipe = file.value.find("recipe");
        if (!file.value.is_object() || !version || version->as_int64() != 1 || !recipe ||
            file.value.members().size() != 2)
            return {{}, Error::make("invalid Recipe manifest")};
        auto spec = decodeRecipeSpec(*recipe);
        if (spec.err || spec.value.SchemaVersion != kRecipeSchemaVersion)
            return {{}, Error::make("invalid Recipe payload")};
        plan.Recipe = std::move(spec.value);
    }
    auto manifest = readArtifactJSON(ctx, *artifacts_, set.ManifestArtifactID);
    if (manifest.err)
        return {{}, Error::wrap("read ResultSet manifest", manifest.err)};
    const json::Value& m = manifest.value;
    const std::int64_t dimension = intOf(m.find("dimension"));
    const json::Value* canonical = m.find("canonical");
    // Ties the manifest to the result set record: both must name the same canonical artifact, the
    // one whose digest is checked after the run.
    if (!canonical || textOf(canonical->find("artifact_id")) != set.CanonicalArtifactID ||
        (dimension != 2 && dimension != 3))
        return {{}, Error::make("ResultSet manifest has invalid canonical identity or dimension")};
    if (Error e = ValidateRecipeDraft(plan.Recipe.Filters, plan.Recipe.Evaluations, m))
        return {{}, e};

    // The inputs the recipe uses.
    plan.NeedsCanonical = !plan.Recipe.Filters.empty();
    std::vector<std::string> supportKinds, seriesIDs;
    // Duplicates have to be dropped because the sizes of these lists are compared with the number
    // of inputs found. Two evaluations on edges add "edge" once and expect one support.
    auto addOnce = [](std::vector<std::string>& list, const std::string& item) {
        if (std::find(list.begin(), list.end(), item) == list.end())
            list.push_back(item);
    };
    for (const Evaluation& x : plan.Recipe.Evaluations) {
        if (x.Source.Kind == "field_series")
            addOnce(seriesIDs, x.Source.SeriesID);
        else if (x.Source.Kind == "canonical_result")
            plan.NeedsCanonical = true;
        if (x.Scope.Kind == "edges")
            addOnce(supportKinds, "edge");
        else if (x.Scope.Kind == "boundaries")
            addOnce(supportKinds, "boundary");
    }
    for (const json::Value& s : itemsOf(m.find("supports")))
        if (std::find(supportKinds.begin(), supportKinds.end(), textOf(s.find("kind"))) !=
            supportKinds.end())
            plan.Supports.push_back(s);
    for (const json::Value& s : itemsOf(m.find("series")))
        if (textOf(s.find("kind")) == "field_frames" &&
            std::find(seriesIDs.begin(), seriesIDs.end(), textOf(s.find("id"))) !=
                seriesIDs.end()) {
            plan.Series.push_back(s);
            plan.SeriesByID[textOf(s.find("id"))] = s;
        }
    // Compares counts, not names: one wanted series with no match gives 0 against 1 and is
    // refused, and so is one wanted support kind that the manifest lists twice.
    if (plan.Supports.size() != supportKinds.size() || plan.Series.size() != seriesIDs.size())
        return {{}, Error::make("Recipe references unavailable calculation inputs")};
    if (plan.NeedsCanonical)
        if (Error e = artifacts_->Materialize(ctx, set.CanonicalArtifactID, input + "/result.vtu"))
            return {{}, e};

    // The descriptor, with the supports and frames it names.
    json::Value d = json::Value::record();
    // Paths in the descriptor are relative to the input folder, so it does not depend on where the
    // workspace lies.
    d.set("schema_version", 2);
    d.set("result_set_id", set.ID);
    d.set("dimension", static_cast<long long>(dimension));
    if (const std::string unit = textOf(m.find("coordinate_unit")); !unit.empty())
        d.set("coordinate_unit", unit);
    if (plan.NeedsCanonical) {
        json::Value c = json::Value::record();
        c.set("artifact_id", set.CanonicalArtifactID);
        c.set("path", "result.vtu");
        d.set("canonical", std::move(c));
    }
    const json::Value* domains = m.find("domain_ids");
    d.set("domain_ids", domains && domains->is_array() ? *domains : json::Value::array());
    json::Value supports = json::Value::array();
    for (const json::Value& s : plan.Supports) {
        const json::Value* artifact = s.find("artifact");
        const std::string kind = textOf(s.find("kind"));
        // A missing artifact gives an empty extension and is refused just below, so the later uses
        // of the artifact pointer have a value behind them.
        const std::string ext = extensionOf(artifact ? textOf(artifact->find("role")) : "");
        if (ext != ".vtk" && ext != ".vtu")
            return {{},
                    Error::make("calculation support " + kor::quoted(kind) +
                                " has unsupported format")};
        const std::string path = "supports/" + kind + ext;
        if (Error e = artifacts_->Materialize(ctx, textOf(artifact->find("artifact_id")),
                                              input + "/" + path))
            return {{}, e};
        json::Value rec = json::Value::record();
        rec.set("kind", kind);
        rec.set("dimension", static_cast<long long>(intOf(s.find("dimension"))));
        rec.set("marker", textOf(s.find("marker")));
        const json::Value* ids = s.find("ids");
        // A missing or empty list is written as null, so the reader of the descriptor meets one
        // form for "no ids".
        rec.set("ids", ids && ids->is_array() && !ids->items().empty() ? *ids : json::Value());
        rec.set("artifact_id", textOf(artifact->find("artifact_id")));
        rec.set("path", path);
        supports.push_back(std::move(rec));
    }
    d.set("supports", std::move(supports));
    const json::Value* fields = m.find("fields");
    d.set("fields", fields && fields->is_array() ? *fields : json::Value::array());
    json::Value series = json::Value::array();
    for (std::size_t k = 0; k < plan.Series.size(); ++k) {
        const json::Value& s = plan.Series[k];
        json::Value rec = json::Value::record();
        for (const char* key : {"id", "kind", "field_name", "field_association"})
            rec.set(key, textOf(s.find(key)));
        rec.set("field_components", static_cast<long long>(intOf(s.find("field_components"))));
        if (const std::string unit = textOf(s.find("field_unit")); !unit.empty())
            rec.set("field_unit", unit);
        rec.set("topology_policy", textOf(s.find("topology_policy")));
        const json::Value* parameter = s.find("parameter");
        rec.set("parameter", parameter ? json::Value(*parameter) : json::Value());
        json::Value frames = json::Value::array();
        const auto& items = itemsOf(s.find("frames"));
        // Frames are named by position, not by their IDs: the third frame of the second series, in
        // .vtu format, becomes "series/000001/000002.vtu". IDs thus have no influence on the path.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const json::Value& f = items[i];
            const std::string ext = extensionOf(textOf(f.find("role")));
            if (ext != ".vtk" && ext != ".vtu")
                return {{},
                        Error::make("field series " + kor::quoted(textOf(s.find("id"))) +
                                    " has unsupported frame format")};
            const std::string path = "series/" + sixDigits(k) + "/" + sixDigits(i) + ext;
            if (Error e =
                    artifacts_->Materialize(ctx, textOf(f.find("artifact_id")), input + "/" + path))
                return {{}, e};
            json::Value fr = json::Value::record();
            // These values are copied as they stand, keeping their JSON type, and a missing one
            // becomes null.
            for (const char* key : {"index", "sample_id", "parameter_value"}) {
                const json::Value* v = f.find(key);
                fr.set(key, v ? json::Value(*v) : json::Value());
            }
            fr.set("topology_hash", textOf(f.find("topology_hash")));
            fr.set("artifact_id", textOf(f.find("artifact_id")));
            fr.set("path", path);
            frames.push_back(std::move(fr));
        }
        rec.set("frames", std::move(frames));
        series.push_back(std::move(rec));
    }
    d.set("series", std::move(series));
    json::Value capabilities = json::Value::array();
    const json::Value offered = AnalysisCapabilities(m);
    for (const json::Value& c : offered.items())
        capabilities.push_back(textOf(c.find("id")));
    d.set("analysis_capability_ids", std::move(capabilities));
    if (Error e = ctx.err())
        return {{}, e};
    // Written after the files it names are in place, and before makeReadOnly so that it is
    // protected along with them.
    if (Error e = write_file_atomic(input + "/dataset.json", json::to_string(d), 0644))
        return {{}, e};
    if (Error e = makeReadOnly(input))
        return {{}, e};
    return {std::move(plan), Error()};
}

// Tells whether a ready revision may still be published. The job is read under a background
// context, so the answer comes from the stored state even if ctx ends meanwhile. A recorded cancel
// request is returned as context_canceled, which makes the failure path treat it as a cancellation
// even when it did not reach this Service's own run.
Error Service::readyPublicationError(const Context& ctx, const Request& request)
{
    if (Error e = ctx.err())
        return e;
    auto view = runtime_->GetJob(Context::background(), request.JobID);
    if (view.err)
        return view.err;
    const runtime::OperationView* op = findOperation(view.value, request.OperationID);
    if (!op)
        return ErrRequestNotFound();
    if (op->CancelRequestedAt)
        return context_canceled();
    return Error();
}

Result<Executed> Service::publishReady(const Context& ctx, const std::vector<SealedOutput>& outputs,
                                       const std::string& work, const Request& request,
                                       const runtime::Attempt& attempt,
                                       const RevisionManifest& manifest)
{
    // The check and the publication must share one lock hold; otherwise a Cancel could be accepted
    // between them and the revision published all the same. The lock is held through storage and
    // repository calls, so Cancel and the filing of other executions wait meanwhile.
    std::lock_guard<std::mutex> lock(mu_);
    if (Error e = readyPublicationError(ctx, request))
        return {{}, e};
    return publishRevision(ctx, work, request, attempt, manifest, outputs);
}

// Expects the caller to hold mu_. Stores the manifest, then the log, and passes revision,
// artifacts and completion to the repository in a single Publish command.
Result<Executed> Service::publishRevision(const Context& ctx, const std::string& work,
                                          const Request& request, const runtime::Attempt& attempt,
                                          RevisionManifest manifest,
                                          const std::vector<SealedOutput>& outputs)
{
    const std::string text = revisionManifestJSON(manifest);
    StringReader reader(text);
    const auto stored = artifacts_->Put(ctx, reader);
    if (stored.err)
        return {{}, stored.err};
    const auto log = putOptionalFile(ctx, *artifacts_, work + "/logs/deriver.log");
    // Unlike in publishFailure, a log that exists but cannot be stored stops the publication here.
    // A log that does not exist is accepted, as when no tool was launched.
    if (log.err)
        return {{}, log.err};
    PublishCommand cmd;
    // The manifest's artifact ID serves as both the revision ID and the manifest reference.
    cmd.Revision = {stored.value.ID,      request.JobID,
                    request.ResultSetID,  request.RecipeID,
                    request.OperationID,  attempt.ID,
                    request.ToolIdentity, kRevisionReady,
                    stored.value.ID,      {}};
    cmd.Artifacts.push_back(stored.value);
    cmd.References.push_back({"manifest", stored.value.ID});
    for (const SealedOutput& o : outputs) {
        cmd.Artifacts.push_back(o.Artifact);
        cmd.References.push_back({o.Role, o.Artifact.ID});
    }
    cmd.Completion.AttemptID = attempt.ID;
    cmd.Completion.WorkerID = options_.WorkerID;
    cmd.Completion.State = "SUCCEEDED";
    cmd.Completion.ReturnCode = 0;
    // The log is filed with the attempt's completion and not among the revision's references.
    if (log.value) {
        cmd.Artifacts.push_back(*log.value);
        cmd.Completion.Artifacts.push_back({kLogRole, log.value->ID, log.value->Size});
    }
    if (Error e = ctx.err())
        return {{}, e};
    auto published = repository_->Publish(ctx, cmd);
    // An error that comes with a revision ID is treated as a publication that took place: the
    // observer is told and the revision returned without the error. Only an error without a
    // revision counts as a failed publication.
    if (published.err && published.value.Revision.ID.empty())
        return {{std::nullopt, std::move(published.value.View)}, published.err};
    // Called with mu_ held, so an observer must not call Cancel or Execute on this Service from
    // within the callback: the mutex is not recursive and the thread would block itself.
    if (options_.observer)
        options_.observer->DerivationPublished(ctx, published.value.View, published.value.Revision,
                                               manifest);
    return {{published.value.Revision, std::move(published.value.View)}, Error()};
}

Result<Executed> Service::publishExecutionFailure(const Error& failure, const Context& ctx,
                                                  const std::string& work, const Request& request,
                                                  const runtime::Attempt& attempt)
{
    // Chooses between the two failure states. A timeout ends in a deadline error, which is not a
    // cancellation, so it is published as failed with the reason DERIVATION_FAILED. Both branches
    // publish under a background context, because the run's own may have ended and would stop the
    // storing.
    const bool canceled = isCancellation(failure, ctx);
    if (canceled)
        return publishFailure(Context::background(), kRevisionCanceled, "CANCELLED_BY_USER",
                              Error::make("derivation canceled"), request, attempt, work);
    return publishFailure(Context::background(), kRevisionFailed, "DERIVATION_FAILED", failure,
                          request, attempt, work);
}

// Publishes a failed or canceled attempt as a revision of its own. Even when that succeeds, the
// result carries the original failure as its error, so callers see the revision and the reason
// together.
Result<Executed> Service::publishFailure(const Context& ctx, const std::string& state,
                                         const std::string& reason, const Error& failure,
                                         const Request& request, const runtime::Attempt& attempt,
                                         const std::string& work)
{
    const auto log = putOptionalFile(ctx, *artifacts_, work + "/logs/deriver.log");
    RevisionManifest manifest = manifestOf(state, request, attempt);
    // A log that cannot be stored is left out instead of stopping the publication, so the
    // attempt's outcome is still recorded.
    const bool hasLog = !log.err && log.value;
    if (hasLog)
        manifest.Artifacts.push_back({"log", log.value->ID, log.value->Size});
    manifest.ReasonCode = reason;
    manifest.ErrorMessage = failure.text();
    const std::string text = revisionManifestJSON(manifest);
    StringReader reader(text);
    const auto stored = artifacts_->Put(ctx, reader);
    // Nothing was published in this case, so the caller gets the original failure with the storage
    // error added to its text.
    if (stored.err)
        return {{}, joined(failure, stored.err)};
    PublishCommand cmd;
    cmd.Revision = {stored.value.ID,      request.JobID,
                    request.ResultSetID,  request.RecipeID,
                    request.OperationID,  attempt.ID,
                    request.ToolIdentity, state,
                    stored.value.ID,      {}};
    cmd.Artifacts.push_back(stored.value);
    cmd.References.push_back({"manifest", stored.value.ID});
    cmd.Completion.AttemptID = attempt.ID;
    cmd.Completion.WorkerID = options_.WorkerID;
    // The runtime's state names are set separately from the revision's state constants, so each
    // new failure state needs a mapping here; as written, anything but canceled becomes FAILED.
    cmd.Completion.State = state == kRevisionCanceled ? "CANCELED" : "FAILED";
    cmd.Completion.ReturnCode = 1;
    cmd.Completion.ReasonCode = reason;
    cmd.Completion.ErrorMessage = failure.text();
    if (hasLog) {
        cmd.Artifacts.push_back(*log.value);
        cmd.References.push_back({"log", log.value->ID});
        cmd.Completion.Artifacts.push_back({kLogRole, log.value->ID, log.value->Size});
    }
    auto published = repository_->Publish(ctx, cmd);
    // The same rule as for a ready revision: an error that comes with a revision ID counts as
    // published.
    if (published.err && published.value.Revision.ID.empty())
        return {{}, joined(failure, published.err)};
    // mu_ is not held here, in contrast to the DerivationPublished call. The attempt is looked up
    // in the view returned by Publish, so the observer gets its state after completion if the view
    // lists it.
    if (options_.observer)
        options_.observer->DerivationFailed(ctx, published.value.View, published.value.Revision,
                                            attemptByID(published.value.View, attempt.ID));
    return {{published.value.Revision, std::move(published.value.View)}, failure};
}

} // namespace kor::derivation
