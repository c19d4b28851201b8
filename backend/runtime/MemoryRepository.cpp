// The in-memory runtime repository. Field checks run before the lock; under
// the lock every state check runs before the first write, so a refused
// command changes nothing. A job's operations and an attempt by id are found
// by scanning (no secondary indexes).
#include "MemoryRepository.h"
#include "RuntimeModel.h"

#include <algorithm>

namespace kor::runtime {

namespace {

constexpr const char* kWorkerLost = "WORKER_LOST";
constexpr const char* kRestarted = "backend restarted while attempt was active";
constexpr const char* kLeaseExpired = "attempt lease expired before recovery";

// Pairs an error with an empty value, so callers must look at the error before they use the value.
template <class T> Result<T> fail(const Error& e)
{
    return {T{}, e};
}

// Puts the detail into the text but keeps ErrInvalidCommand in the chain, so callers can still
// test for the kind of error.
Error invalid(const char* detail)
{
    return Error::chain(ErrInvalidCommand().text() + ": " + detail, ErrInvalidCommand());
}

} // namespace

MemoryRepository::MemoryRepository(repositoryOptions opts)
    : options(normalizeOptions(std::move(opts)))
{
}

// Builds the view that most commands return. The caller must already hold mu, as this takes no
// lock itself. Operations and attempts are copied, so the view stays as it was when later commands
// change the store.
Result<JobView> MemoryRepository::viewLocked(const std::string& jobID) const
{
    const auto job = jobs.find(jobID);
    if (job == jobs.end())
        return fail<JobView>(ErrNotFound());
    std::vector<Operation> ops;
    std::map<std::string, std::vector<Attempt>> copies;
    for (const auto& [id, op] : operations) {
        if (op.JobID != jobID)
            continue;
        ops.push_back(op);
        // An operation that has never been claimed has no attempt list, and then gets no entry in
        // the copies either.
        if (const auto it = attempts.find(id); it != attempts.end())
            for (const Attempt& a : it->second)
                copies[id].push_back(cloneAttempt(a));
    }
    return {projectJobView(std::move(ops), std::move(copies), job->second), Error()};
}

// The pointer leads into the stored list. It may be used only while mu is held and before that
// list grows, since adding an attempt can move the elements. Null means that no attempt has this
// id.
Attempt* MemoryRepository::findAttemptLocked(const std::string& attemptID)
{
    for (auto& [op, list] : attempts)
        for (Attempt& a : list)
            if (a.ID == attemptID)
                return &a;
    return nullptr;
}

// Both claiming and retrying ask this, which keeps an operation from having two active attempts at
// once.
bool MemoryRepository::hasActiveAttemptLocked(const std::string& operationID) const
{
    const auto it = attempts.find(operationID);
    return it != attempts.end() &&
           std::any_of(it->second.begin(), it->second.end(),
                       [](const Attempt& a) { return activeAttemptState(a.State); });
}

Result<JobView> MemoryRepository::GetJob(const Context&, const std::string& jobID)
{
    std::lock_guard lock(mu);
    return viewLocked(jobID);
}

Result<JobView> MemoryRepository::SubmitJob(const Context&, const SubmitJobCommand& cmd)
{
    if (Error e = validateSubmit(cmd))
        return fail<JobView>(e);
    std::lock_guard lock(mu);
    // One reading of the clock serves the job and its first operation, so their times agree
    // exactly.
    const Time now = normalizedNow(options);
    Job job{options.newID("job"),
            trimSpace(cmd.ProjectID),
            trimSpace(cmd.ProjectRevisionID),
            trimSpace(cmd.Name),
            now,
            now};
    Operation solve;
    solve.ID = options.newID("op");
    // Both new ids are checked before either record is stored. Otherwise a clash on the operation
    // id would leave a job without its solve operation.
    if (jobs.count(job.ID) || operations.count(solve.ID))
        return fail<JobView>(invalid("generated duplicate operation id"));
    solve.JobID = job.ID;
    solve.Kind = kKindSolve;
    solve.InputDigest = cmd.SolveInputDigest;
    solve.State = "PENDING";
    solve.CreatedAt = solve.UpdatedAt = now;
    // Copied because job is moved from on the next line, and the id is still needed for the view.
    const std::string id = job.ID;
    jobs[id] = std::move(job);
    operations[solve.ID] = std::move(solve);
    return viewLocked(id);
}

Result<JobView> MemoryRepository::CreateOperation(const Context&, const CreateOperationCommand& cmd)
{
    if (Error e = validateCreateOperation(cmd))
        return fail<JobView>(e);
    std::lock_guard lock(mu);
    const auto job = jobs.find(cmd.JobID);
    if (job == jobs.end())
        return fail<JobView>(ErrNotFound());
    // The rule for adding an operation looks at all operations the job already has, so they are
    // gathered first.
    std::vector<Operation> existing;
    for (const auto& [id, op] : operations)
        if (op.JobID == job->first)
            existing.push_back(op);
    if (Error e = validateOperationAppend(existing, cmd.Kind, cmd.InputDigest))
        return fail<JobView>(e);
    const Time now = normalizedNow(options);
    Operation op;
    op.ID = options.newID("op");
    if (operations.count(op.ID))
        return fail<JobView>(invalid("generated duplicate operation id"));
    op.JobID = job->first;
    op.Kind = cmd.Kind;
    op.InputDigest = cmd.InputDigest;
    op.State = "PENDING";
    op.CreatedAt = op.UpdatedAt = now;
    operations[op.ID] = op;
    // A new operation counts as a change to the job, so the job's time moves as well.
    job->second.UpdatedAt = now;
    return viewLocked(job->first);
}

Result<Attempt> MemoryRepository::ClaimOperation(const Context&, const ClaimOperationCommand& cmd)
{
    if (Error e = validateClaim(cmd))
        return fail<Attempt>(e);
    std::lock_guard lock(mu);
    const auto op = operations.find(cmd.OperationID);
    if (op == operations.end())
        return fail<Attempt>(ErrNotFound());
    // The state alone is not enough: an operation is also refused while one of its attempts is
    // still active.
    if (op->second.State != "PENDING" || hasActiveAttemptLocked(op->first))
        return fail<Attempt>(ErrNotClaimable());
    const Time now = normalizedNow(options);
    // This creates the list on the first claim. It comes after the refusals, so a refused claim
    // adds no empty entry.
    std::vector<Attempt>& list = attempts[op->first];
    // Numbers go on from the highest one used: the first attempt gets 0 + 1 = 1, and after
    // attempts 1 and 2 the next is 3.
    std::int64_t number = 0;
    for (const Attempt& a : list)
        number = std::max(number, a.Number);
    Attempt a;
    a.ID = options.newID("attempt");
    a.OperationID = op->first;
    a.Number = number + 1;
    a.State = "CLAIMED";
    a.WorkerID = trimSpace(cmd.WorkerID);
    // The worker has to start the attempt before this time.
    a.ClaimExpiresAt = now + cmd.Lease;
    a.CreatedAt = now;
    list.push_back(a);
    // The operation is RUNNING from the claim on, while its attempt is still only CLAIMED. This
    // also stops a second claim.
    op->second.State = "RUNNING";
    op->second.UpdatedAt = now;
    jobs[op->second.JobID].UpdatedAt = now;
    return {cloneAttempt(a), Error()};
}

Result<Attempt> MemoryRepository::StartAttempt(const Context&, const StartAttemptCommand& cmd)
{
    if (Error e = validateStart(cmd))
        return fail<Attempt>(e);
    std::lock_guard lock(mu);
    Attempt* a = findAttemptLocked(cmd.AttemptID);
    if (a == nullptr)
        return fail<Attempt>(ErrNotFound());
    // Only the worker that made the claim may start it, and only once, since starting moves the
    // state on from CLAIMED.
    if (a->State != "CLAIMED" || a->WorkerID != cmd.WorkerID)
        return fail<Attempt>(ErrInvalidStateTransition());
    const Time now = normalizedNow(options);
    // The end of the lease is outside it: with an expiry of 10:00:00 a start at exactly 10:00:00
    // is refused. RecoverStaleAttempts counts that same moment as expired, so the two never both
    // accept one claim.
    if (!a->ClaimExpiresAt || !(now < *a->ClaimExpiresAt))
        return fail<Attempt>(ErrInvalidStateTransition());
    a->State = "RUNNING";
    a->StartedAt = now;
    a->WorkDir = trimSpace(cmd.WorkDir);
    return {cloneAttempt(*a), Error()};
}

Result<JobView> MemoryRepository::CompleteAttempt(const Context&, const CompleteAttemptCommand& cmd)
{
    if (Error e = validateComplete(cmd))
        return fail<JobView>(e);
    std::lock_guard lock(mu);
    Attempt* a = findAttemptLocked(cmd.AttemptID);
    if (a == nullptr)
        return fail<JobView>(ErrNotFound());
    const auto op = operations.find(a->OperationID);
    // Only the worker that holds the attempt may finish it, and the operation must still be
    // RUNNING. Once a cancel was requested a success is refused, but other results are still
    // taken, so the attempt can be closed.
    if (!activeAttemptState(a->State) || a->WorkerID != cmd.WorkerID || op == operations.end() ||
        op->second.State != "RUNNING" || (cmd.State == "SUCCEEDED" && op->second.CancelRequestedAt))
        return fail<JobView>(ErrInvalidStateTransition());
    const Time now = normalizedNow(options);
    a->State = cmd.State;
    a->FinishedAt = now;
    a->ReturnCode = cmd.ReturnCode;
    a->ReasonCode = trimSpace(cmd.ReasonCode);
    a->ErrorMessage = trimSpace(cmd.ErrorMessage);
    a->Degraded = cmd.Degraded;
    a->Facts = cmd.Facts;
    a->Artifacts = cmd.Artifacts;
    // The operation takes over the state of the attempt in the same locked step, so no reader sees
    // the one finished without the other.
    op->second.State = cmd.State;
    op->second.UpdatedAt = now;
    jobs[op->second.JobID].UpdatedAt = now;
    return viewLocked(op->second.JobID);
}

Result<JobView> MemoryRepository::RequestCancel(const Context&, const RequestCancelCommand& cmd)
{
    // Trimming serves only to catch a blank id; the lookup then uses the id exactly as it was
    // given.
    if (trimSpace(cmd.OperationID).empty())
        return fail<JobView>(invalid("operation is required"));
    std::lock_guard lock(mu);
    return operationCommandLocked(cmd.OperationID, false);
}

Result<JobView> MemoryRepository::RetryOperation(const Context&, const RetryOperationCommand& cmd)
{
    if (trimSpace(cmd.OperationID).empty())
        return fail<JobView>(invalid("operation is required"));
    std::lock_guard lock(mu);
    return operationCommandLocked(cmd.OperationID, true);
}

// A cancel request or a retry of one operation.
Result<JobView> MemoryRepository::operationCommandLocked(const std::string& operationID, bool retry)
{
    const auto it = operations.find(operationID);
    if (it == operations.end())
        return fail<JobView>(ErrNotFound());
    Operation& op = it->second;
    // A retry needs an operation that failed or was canceled and has no active attempt left. A
    // cancel is accepted in any state that is not final, so it may be repeated while the operation
    // runs.
    const bool allowed =
        retry ? (op.State == "FAILED" || op.State == "CANCELED") && !hasActiveAttemptLocked(op.ID)
              : !terminalOperationState(op.State);
    if (!allowed)
        return fail<JobView>(ErrInvalidStateTransition());
    const Time now = normalizedNow(options);
    if (retry) {
        op.State = "PENDING";
        // The old request must go, or CompleteAttempt would refuse the success of the next
        // attempt. LastCancelRequestedAt stays as a record of it.
        op.CancelRequestedAt.reset();
        ++op.RetryCount;
    } else {
        op.CancelRequestedAt = now;
        op.LastCancelRequestedAt = now;
        // A pending operation has no worker that could react, so it is canceled at once. A running
        // one only gets the request and keeps its state until its attempt ends.
        if (op.State == "PENDING")
            op.State = "CANCELED";
    }
    op.UpdatedAt = now;
    jobs[op.JobID].UpdatedAt = now;
    return viewLocked(op.JobID);
}

Result<std::vector<Attempt>> MemoryRepository::RecoverStaleAttempts(const Context&,
                                                                    const RecoverStaleCommand& cmd)
{
    std::lock_guard lock(mu);
    // An unset Before means now. A given one replaces just the cutoff; the finishing time below is
    // still taken from the clock.
    const Time cutoff = cmd.Before == Time{} ? normalizedNow(options) : cmd.Before;
    const Time finished = normalizedNow(options);
    std::vector<Attempt> abandoned;
    for (auto& [opID, list] : attempts) {
        for (Attempt& a : list) {
            if (!activeAttemptState(a.State))
                continue;
            // With AllActive the lease is not looked at. Otherwise an attempt needs an expiry at
            // or before the cutoff, and one without an expiry is left alone.
            if (!cmd.AllActive && !(a.ClaimExpiresAt && *a.ClaimExpiresAt <= cutoff))
                continue;
            a.State = "ABANDONED";
            a.FinishedAt = finished;
            a.ReasonCode = kWorkerLost;
            a.ErrorMessage = cmd.AllActive ? kRestarted : kLeaseExpired;
            abandoned.push_back(cloneAttempt(a));
            Operation& op = operations[opID];
            // The operation is failed only if it is still RUNNING, so another state is not
            // overwritten. FAILED also opens the way for a retry.
            if (op.State == "RUNNING") {
                op.State = "FAILED";
                op.UpdatedAt = finished;
                jobs[op.JobID].UpdatedAt = finished;
            }
        }
    }
    // Orders the result by operation and then by attempt number, whatever order the attempts were
    // found in.
    std::sort(abandoned.begin(), abandoned.end(), [](const Attempt& x, const Attempt& y) {
        return x.OperationID != y.OperationID ? x.OperationID < y.OperationID : x.Number < y.Number;
    });
    return {std::move(abandoned), Error()};
}

// Stores a job and its solve operation that already have their ids, states and times. Nothing is
// checked, and records with the same ids are replaced, so the caller must pass a matching pair.
// Holding the lock over both writes keeps others from seeing the job without its operation.
void adoptSubmittedJob(MemoryRepository& repo, const Job& job, const Operation& solve)
{
    std::lock_guard lock(repo.mu);
    repo.jobs[job.ID] = job;
    repo.operations[solve.ID] = solve;
}

} // namespace kor::runtime
