// The solve execution service: claim, workspace, run, raw outputs, outcome,
// completion. Publication and completion after the run use the background
// context, so a cancelled run still has its outputs stored and its attempt
// completed; an attempt that could not be prepared is completed FAILED the
// same way, so no attempt is left claimed by a cancellation.
#include "SolveExecution.h"

#include "detail/solve_steps.h"

#include "RuntimeModel.h"
#include "SolverLaunchInput.h"

#include <cctype>

namespace kor::solveexecution {

namespace {

constexpr const char* kMissingCollaborators =
    "runtime, revisions, artifacts, and process executor are required";
constexpr const char* kMissingIdentity = "projects root and worker identity are required";
constexpr const char* kMumpsFailurePrefix = "MUMPS 求解失败：";
constexpr const char* kResourceUnavailable = "RESOURCE_UNAVAILABLE";
constexpr const char* kValidationFailed = "VALIDATION_FAILED";
// Added to the run timeout when the caller gives no lease, so the claim outlasts the longest
// permitted solver run and leaves a minute for storing outputs and completing.
constexpr auto kLeaseMargin = std::chrono::seconds(60);
constexpr auto kUnboundedLease = std::chrono::hours(24);

bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Moves past a lower-case word of ASCII letters written in any case.
bool takeFold(std::string_view s, std::size_t& i, std::string_view word)
{
    // Needs i <= s.size(), since the unsigned subtraction would wrap otherwise. The position moves
    // on a full match and stays put on a mismatch, so a caller can try another word from the same
    // place.
    if (s.size() - i < word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(s[i + k])) != word[k])
            return false;
    i += word.size();
    return true;
}

// Skips blanks before testing for c. On a mismatch the position may already have moved past those
// blanks, which is harmless to a caller that tries a second character next, as the ':' or '='
// choice does.
bool take(std::string_view s, std::size_t& i, char c)
{
    while (i < s.size() && isSpace(s[i]))
        ++i;
    if (i == s.size() || s[i] != c)
        return false;
    ++i;
    return true;
}

// An underscore counts as part of a word, so "nan_count" does not end after "nan".
bool wordEnds(std::string_view s, std::size_t i)
{
    return i == s.size() || !isWordChar(s[i]);
}

// The start of each word of the line that begins with `word`, in any case.
template <typename Tail> bool anyWordStart(std::string_view s, std::string_view word, Tail tail)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A match may not begin inside a longer word: in "stderr: nan" the "err" follows a letter
        // and is passed over.
        if (i > 0 && isWordChar(s[i - 1]))
            continue;
        // Matching works on a copy of the position, so a failed tail resumes the scan at the next
        // character of the line.
        std::size_t j = i;
        if (takeFold(s, j, word) && tail(j))
            return true;
    }
    return false;
}

// "INFOG(1) = -n", n > 0, spaces allowed between the tokens.
bool hasNegativeInfog1(std::string_view s)
{
    return anyWordStart(s, "infog", [&](std::size_t j) {
        if (!take(s, j, '(') || !take(s, j, '1') || !take(s, j, ')') || !take(s, j, '=') ||
            !take(s, j, '-'))
            return false;
        // The digit must follow the minus directly and may not be zero. "INFOG(1) = -9" matches,
        // while "INFOG(1) = 0", "INFOG(1) = -0" and "INFOG(2) = -9" do not.
        if (j == s.size() || s[j] < '1' || s[j] > '9')
            return false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
            ++j;
        return wordEnds(s, j);
    });
}

// "err" or "error", then ":" or "=", then a signed NaN or infinity
// ("nan", "inf", "infinity" in any case).
bool hasNonFiniteError(std::string_view s)
{
    return anyWordStart(s, "err", [&](std::size_t j) {
        // The result is ignored because "or" is optional: after "err" the position stays, after
        // "error" it moves on. "errors: nan" is refused, as the "s" is neither ':' nor '='.
        takeFold(s, j, "or");
        if (!take(s, j, ':') && !take(s, j, '='))
            return false;
        while (j < s.size() && isSpace(s[j]))
            ++j;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        // The word must also end here, so "error = -inf" matches but "error: info" does not, its
        // "inf" being followed by a letter.
        for (std::string_view word : {"nan", "infinity", "inf"}) {
            std::size_t k = j;
            if (takeFold(s, k, word) && wordEnds(s, k))
                return true;
        }
        return false;
    });
}

// The pointer refers into the view, which must stay alive and unchanged while it is used. Null
// means the job has no solve operation.
const runtime::OperationView* firstSolve(const runtime::JobView& view)
{
    for (const auto& op : view.Operations)
        if (op.Kind == runtime::kKindSolve)
            return &op;
    return nullptr;
}

runtime::Attempt findAttempt(const runtime::JobView& view, const std::string& attemptID)
{
    for (const auto& op : view.Operations)
        for (const auto& a : op.Attempts)
            if (a.ID == attemptID)
                return a;
    // Falls back to an attempt that carries just the ID, so the observer can still tell which
    // attempt was completed when the view does not list it.
    runtime::Attempt only;
    only.ID = attemptID;
    return only;
}

bool isCancel(const Error& e)
{
    return e && e.is(context_canceled());
}

bool isDeadline(const Error& e)
{
    return e && e.is(context_deadline_exceeded());
}

runtime::CompleteAttemptCommand cancelled()
{
    runtime::CompleteAttemptCommand c;
    c.State = "CANCELED";
    c.ReasonCode = "CANCELLED_BY_USER";
    c.ErrorMessage = "cancelled";
    return c;
}

runtime::CompleteAttemptCommand failed(const char* reason, std::string message)
{
    runtime::CompleteAttemptCommand c;
    c.State = "FAILED";
    c.ReasonCode = reason;
    c.ErrorMessage = std::move(message);
    return c;
}

} // namespace

// An empty string means the line reports no failure. Otherwise the whole trimmed line follows the
// prefix, so the user sees the solver's own code.
std::string OutputSolverFailure(std::string_view line)
{
    if (!hasNegativeInfog1(line))
        return "";
    return kMumpsFailurePrefix + runtime::trimSpace(std::string(line));
}

bool OutputNonFinite(std::string_view line)
{
    return hasNonFiniteError(line);
}

// The order of the tests sets the priority: a cancelled run may also carry an error or a negative
// exit code, and must still be recorded as cancelled. The workspace code calls this too, to decide
// whether a pass succeeded. Exit code 1 with the marker gives SUCCEEDED, degraded, with return
// code 1; exit code -9 with the marker gives FAILED.
runtime::CompleteAttemptCommand outcomeCommand(const Context& ctx, const Error& runErr,
                                               const ProcessResult& r)
{
    runtime::CompleteAttemptCommand c;
    if (isCancel(ctx.err()) || isCancel(r.Err)) {
        c = cancelled();
    } else if (runErr) {
        c = failed("SOLVER_FAILED", runErr.text());
    } else if (r.TimedOut || isDeadline(r.Err)) {
        c = failed("SOLVER_FAILED", "solver timed out");
    } else if (!r.SolverFailure.empty()) {
        c = failed("SOLVER_FAILED", r.SolverFailure);
    } else if (r.ExitCode < 0) {
        // A death by signal (out of memory, a crash) is never a success,
        // whatever the solver printed before.
        c = failed("SOLVER_FAILED", "solver was killed by a signal");
    } else if (r.ExitCode == 0 || r.MarkerHit) {
        c.State = "SUCCEEDED";
        if (r.ExitCode != 0) {
            c.Degraded = true;
            c.Facts.push_back({kFactMarkerFallback,
                               "solver exited non-zero after emitting the success marker",
                               {}});
        }
        // Independent of the marker fallback above, so one run can carry both facts.
        if (r.NonFiniteOutput) {
            c.Degraded = true;
            c.Facts.push_back(
                {kFactNonFinite, "solver log contains non-finite convergence values", {}});
        }
    } else {
        c = failed("SOLVER_FAILED", "exit status " + std::to_string(r.ExitCode));
    }
    // Set for each outcome, so a failed or cancelled attempt keeps the exit code it was given.
    c.ReturnCode = r.ExitCode;
    return c;
}

// Matches on the error an error is chained to, not on its text. Artifact errors are tested first,
// so one that also matched the launch input error would count as a resource problem.
std::string classifyPreparationFailure(const Error& err)
{
    if (err.is(artifactstore::ErrArtifactNotFound()) ||
        err.is(artifactstore::ErrArtifactIntegrity()))
        return kResourceUnavailable;
    if (err.is(preprocess::ErrInvalidLaunchInput()))
        return kValidationFailed;
    // The file system or a store failed (disk full, permission denied):
    // ours to mend, not the input's.
    return kResourceUnavailable;
}

Result<std::unique_ptr<Service>> Service::New(runtime::Repository* runtime,
                                              RevisionReader* revisions,
                                              artifactstore::Store* artifacts,
                                              ProcessExecutor* process, Options options)
{
    if (!runtime || !revisions || !artifacts || !process)
        return {nullptr, Error::make(kMissingCollaborators)};
    // Values made up of blanks count as missing.
    if (runtime::trimSpace(options.ProjectsRoot).empty() ||
        runtime::trimSpace(options.WorkerID).empty())
        return {nullptr, Error::make(kMissingIdentity)};
    // A positive lease from the caller is kept as it is. Otherwise a timeout of 10 minutes gives
    // 11 minutes, and a timeout of zero gives just the margin, which is taken to mean an unlimited
    // run and becomes 24 hours.
    if (options.Lease.count() <= 0) {
        options.Lease = options.Timeout + kLeaseMargin;
        if (options.Lease <= kLeaseMargin)
            options.Lease = kUnboundedLease;
    }
    return {std::unique_ptr<Service>(
                new Service(runtime, revisions, artifacts, process, std::move(options))),
            Error()};
}

// Until the claim succeeds, errors return without touching an attempt. After it, each return path
// goes through complete(), and a new early return must do the same or the attempt stays claimed.
Result<runtime::JobView> Service::Execute(const Context& ctx, const std::string& jobID)
{
    auto view = runtime_->GetJob(ctx, jobID);
    if (view.err)
        return {{}, view.err};
    const runtime::OperationView* solve = firstSolve(view.value);
    if (!solve)
        return {view.value, runtime::ErrNotFound()};
    // An early answer from the view just read. The claim below can still fail, since another
    // worker may take the operation in between.
    if (solve->State != "PENDING")
        return {view.value, runtime::ErrNotClaimable()};
    auto attempt = runtime_->ClaimOperation(ctx, {solve->ID, options_.WorkerID, options_.Lease});
    if (attempt.err)
        return {view.value, attempt.err};
    const Context keep = Context::background();
    // Fills in the attempt and worker, so callers supply just the outcome. The observer is told
    // after the completion has been stored, and not at all if storing it failed.
    const auto complete = [&](runtime::CompleteAttemptCommand c) -> Result<runtime::JobView> {
        c.AttemptID = attempt.value.ID;
        c.WorkerID = options_.WorkerID;
        auto done = runtime_->CompleteAttempt(keep, c);
        if (done.err)
            return {{}, done.err};
        if (options_.Observer)
            options_.Observer->AttemptCompleted(keep, done.value,
                                                findAttempt(done.value, attempt.value.ID));
        return done;
    };
    auto ws = prepareWorkspace(ctx, options_, *revisions_, *artifacts_, view.value, attempt.value);
    // A preparation cut short by a cancellation is the user's cancel, not
    // a failure of the input or of the stores.
    if (ws.err && (isCancel(ctx.err()) || isCancel(ws.err)))
        return complete(cancelled());
    if (ws.err)
        return complete(failed(classifyPreparationFailure(ws.err).c_str(), ws.err.text()));
    auto started = runtime_->StartAttempt(
        ctx, {attempt.value.ID, options_.WorkerID, ws.value.RelativeWorkFolder});
    // The caller gets the start error itself; the completion's own result is dropped here.
    if (started.err) {
        complete(failed(kResourceUnavailable, "start attempt: " + started.err.text()));
        return {view.value, started.err};
    }
    // Read again because the first view dates from before the claim and the start, and the
    // observer should see the job as it is now.
    auto running = runtime_->GetJob(ctx, jobID);
    if (running.err) {
        complete(failed(kResourceUnavailable, "read job: " + running.err.text()));
        return {{}, running.err};
    }
    if (options_.Observer)
        options_.Observer->AttemptStarted(ctx, running.value, started.value);
    const auto [result, runErr] = executeSolverPlan(ctx, options_, *process_, ws.value);
    // Runs whatever the solver's result was, so the logs and partial outputs of a failed run are
    // stored as well.
    auto published = publishAttemptArtifacts(keep, *artifacts_, ws.value.WorkFolder);
    // The context is examined after publication, so a cancellation that arrives while outputs are
    // being stored still marks the attempt as cancelled.
    runtime::CompleteAttemptCommand c = outcomeCommand(ctx, runErr, result);
    // A result whose outputs could not be stored is not usable, so this replaces even a success or
    // a cancellation. The return code and any facts already set remain.
    if (published.err) {
        c.State = "FAILED";
        c.ReasonCode = kResourceUnavailable;
        c.ErrorMessage = "publish raw attempt artifacts: " + published.err.text();
    } else {
        c.Artifacts = std::move(published.value);
    }
    return complete(std::move(c));
}

} // namespace kor::solveexecution
