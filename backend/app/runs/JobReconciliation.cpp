// Start-up reconciliation of job records with the run records: attempts an
// earlier process left claimed or running are abandoned, each record takes
// its runtime job's outcome, what is still queued or waiting for
// publication is queued again (oldest first), records without run records
// that never finished are sealed, and runtime jobs that no record names (a
// crash inside a submission) are sealed too. With a whole job index, the
// finished records whose run record agrees are not read. When the run
// modules cannot be built (a database briefly unreadable), nothing is
// sealed: the records stay as they are for the next start.
#include "Server.h"

#include "FileStore.h"
#include "JobRunner.h"
#include "Repository.h"
#include "SQLiteRepository.h"
#include "SqlDatabase.h"
#include "SqliteMetadataStore.h"

#include <algorithm>
#include <memory>
#include <set>

namespace kor::app {

namespace {

// These texts end up in the records: the first two are stored by sealInterruptedJob as the job's
// error and as its last log line, the third goes with orphaned runtime jobs.
constexpr const char* kLegacyQueued = "legacy queued job has no Project Revision runtime identity";
constexpr const char* kInterrupted = "backend restarted before the job reached a terminal state";
constexpr const char* kOrphan = "job record missing after restart";
// Oldest first, with the job ID deciding between equal times, so the order is the same on each
// run.
constexpr const char* kPendingSolves = "SELECT job_id FROM operations WHERE kind = 'SOLVE' AND "
                                       "state = 'PENDING' ORDER BY created_at, job_id";

// The attempt with the latest CreatedAt; the first met on equal times.
const runtime::Attempt* latestRuntimeAttempt(const runtime::JobView& view)
{
    // Stays null when no operation has an attempt; the caller then keeps the record's own times,
    // return code and error. Otherwise it points into the view.
    const runtime::Attempt* latest = nullptr;
    for (const auto& op : view.Operations)
        for (const auto& a : op.Attempts)
            if (!latest || a.CreatedAt > latest->CreatedAt)
                latest = &a;
    return latest;
}

bool oneOf(const std::string& s, std::initializer_list<const char*> values)
{
    return std::any_of(values.begin(), values.end(), [&s](const char* v) { return s == v; });
}

} // namespace

// Yields the records to look at, whether there is any record at all, and a test for whether a job
// ID has a record. The index answers all three when it can; otherwise every record is listed and
// the answers come from that list.
Result<Server::reconcileRecords> Server::recordsToReconcile(bool indexed)
{
    reconcileRecords out;
    // Null for a store that is not file based, which then takes the listing below.
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (indexed && files) {
        auto& index = files->metadata();
        const auto unsettled = index.UnsettledJobIDs();
        if (!unsettled.err) {
            // Taken from the index and not from the list: when all jobs are settled the list is
            // empty, yet records exist and the orphan check must still run.
            out.any = unsettled.value.AnyRecord;
            for (const std::string& id : unsettled.value.IDs) {
                // One unreadable record is logged and left out, and does not stop the others. A
                // record that is gone by now is skipped silently.
                auto job = store->GetJob(id);
                if (job.err)
                    logger.error("read job record during recovery",
                                 {{"job_id", id}, {"error", job.err.text()}});
                else if (job.found)
                    out.records.push_back(std::move(job.value));
            }
            // Refers to the store's index, so it may be called only while the store lives. A
            // failed lookup counts as named, which keeps an uncertain runtime job from being
            // sealed.
            out.named = [&index](const std::string& jobID) {
                const auto found = index.JobRecordIndexed(jobID);
                return found.err || found.value; // in doubt, a record
            };
            return {std::move(out), Error()};
        }
        // A failing index is not fatal: control goes on to the full listing.
        logger.warn("reconcile persisted jobs: index unavailable, reading job records",
                    {{"error", unsettled.err.text()}});
    }
    auto listed = store->ListJobs();
    if (listed.err)
        return {{}, listed.err};
    out.records = std::move(listed.value);
    out.any = !out.records.empty();
    // Shared, so that copies of the function below use one set and it lives as long as they do.
    auto ids = std::make_shared<std::set<std::string>>();
    for (const Job& r : out.records)
        ids->insert(r.JobID);
    out.named = [ids](const std::string& jobID) { return ids->count(jobID) > 0; };
    return {std::move(out), Error()};
}

// The order matters: recover stale attempts, read the unsettled records again, seal orphans, then
// settle each record. Record handling relies on run records that no longer show the earlier
// process's attempts as active.
void Server::reconcilePersistedJobs()
{
    // With a whole job index only the records that are not finished, or
    // whose run record moved on, are read; every record otherwise.
    auto* files = dynamic_cast<fileStore*>(store.get());
    const bool indexed = files && files->metadata().jobSummariesComplete();
    auto listed = recordsToReconcile(indexed);
    if (listed.err) {
        logger.error("reconcile persisted jobs failed", {{"error", listed.err.text()}});
        return;
    }
    // Without any record the run modules are not built at all.
    if (!listed.value.any)
        return;
    bool modules = false;
    {
        ensureRunModules();
        // Two cases differ here. A build error ends the reconciliation with the records untouched;
        // no error but also no repository lets it go on, with records judged by their own status.
        modules = !runModulesErr && runtimeRepo;
        if (!modules && runModulesErr) {
            logger.error("reconcile persisted jobs skipped: run modules unavailable",
                         {{"error", runModulesErr.text()}});
            return;
        }
    }
    if (modules) {
        runtime::RecoverStaleCommand recover;
        recover.AllActive = true;
        auto recovered = runtimeRepo->RecoverStaleAttempts(Context::background(), recover);
        if (recovered.err)
            logger.error("recover runtime attempts failed", {{"error", recovered.err.text()}});
        else if (!recovered.value.empty())
            logger.warn("recovered runtime attempts after restart",
                        {{"count", std::to_string(recovered.value.size())}});
        // The recovery changed run records: the unsettled ones again.
        if (indexed) {
            // Recovery can change the run record of a job whose own record looked settled, and the
            // first list lacks such a job. Without the index the first list already holds every
            // record, so no second read is needed.
            listed = recordsToReconcile(indexed);
            if (listed.err) {
                logger.error("reconcile persisted jobs failed", {{"error", listed.err.text()}});
                return;
            }
        }
        sealOrphanRuntimeJobs(listed.value.named);
    }
    std::vector<Job>& records = listed.value.records;
    // The runner starts jobs in the order they are queued, so this order becomes the queue order.
    // Jobs b and a created at 10:00 and c at 09:59 are handled as c, a, b.
    std::stable_sort(records.begin(), records.end(), [](const Job& a, const Job& b) {
        return a.CreatedAt != b.CreatedAt ? a.CreatedAt < b.CreatedAt : a.JobID < b.JobID;
    });
    for (const Job& record : records) {
        if (record.Kind == "mesh")
            continue;
        if (modules) {
            auto view = runtimeRepo->GetJob(Context::background(), record.JobID);
            if (!view.err) {
                projectRecoveredRuntimeJob(view.value);
                // A POSTPROCESS job is queued too: the runner then skips the solve and goes
                // straight to publication.
                if (view.value.Status == "QUEUED" || view.value.Status == "POSTPROCESS")
                    runner->Start(record.JobID);
                continue;
            }
            // Only a definite answer that there is no run record leads on to sealing. After any
            // other read error the record stays as it is.
            if (!view.err.is(runtime::ErrNotFound()) && !view.err.is(runtime::ErrLegacyJob())) {
                logger.error("read runtime job during recovery",
                             {{"job_id", record.JobID}, {"error", view.err.text()}});
                continue;
            }
        }
        // Reached only without a usable run record. Records with a status other than these three
        // are left unchanged.
        const std::string status = normalizeJobStatus(record.Status);
        if (status == "QUEUED")
            sealInterruptedJob(kLegacyQueued, record);
        else if (status == "RUNNING" || status == "POSTPROCESS")
            sealInterruptedJob(kInterrupted, record);
    }
}

void Server::projectRecoveredRuntimeJob(const runtime::JobView& view)
{
    auto job = store->GetJob(view.Job.ID);
    if (job.err || !job.found)
        return;
    Job& j = job.value;
    // A status outside this list leaves the record's own status in place.
    if (oneOf(view.Status, {"DONE", "FAILED", "QUEUED", "RUNNING", "CANCELED", "POSTPROCESS"}))
        j.Status = view.Status;
    if (const runtime::Attempt* a = latestRuntimeAttempt(view)) {
        // These four are taken over even when the attempt has no value for them. The error text
        // and reason code below replace the record's only when they are not empty.
        j.StartedAt = a->StartedAt;
        j.FinishedAt = a->FinishedAt;
        j.ReturnCode = a->ReturnCode;
        j.Degraded = a->Degraded;
        if (!a->ErrorMessage.empty())
            j.Error = a->ErrorMessage;
        if (!a->ReasonCode.empty())
            j.ReasonCode = a->ReasonCode;
    }
    if (Error e = store->UpdateJob(j))
        logger.error("project recovered runtime job", {{"job_id", j.JobID}, {"error", e.text()}});
}

// Takes the job by value, since the callers pass a record they hold as const; only this copy and
// the store change.
void Server::sealInterruptedJob(const std::string& message, Job job)
{
    job.Status = "FAILED";
    job.FinishedAt =
        std::chrono::time_point_cast<SysTime::duration>(std::chrono::system_clock::now());
    job.Error = message;
    job.ReasonCode = "RESOURCE_UNAVAILABLE";
    // The log lines are optional and must exist before a line can be added; existing lines are
    // kept and the message goes last.
    if (!job.LastLogLines)
        job.LastLogLines = std::vector<std::string>{};
    job.LastLogLines->push_back(message);
    if (Error e = store->UpdateJob(job))
        logger.error("seal interrupted job failed", {{"job_id", job.JobID}, {"error", e.text()}});
}

// Finds runtime jobs with a pending solve whose ID the given test does not know, and ends them
// through the same path as a failed submission.
void Server::sealOrphanRuntimeJobs(const std::function<bool(const std::string&)>& named)
{
    auto* files = dynamic_cast<fileStore*>(store.get());
    if (!files)
        return; // the in-memory stores do not outlive the process
    auto db = files->metadata().database();
    if (db.err)
        return;
    // The IDs are collected first, so the statement and the connection are released before the
    // repository is called for each job.
    std::vector<std::string> pending;
    {
        auto conn = db.value->acquire(Context::background());
        if (conn.err) {
            logger.error("list pending solves failed", {{"error", conn.err.text()}});
            return;
        }
        sql::Stmt q(conn.value, kPendingSolves);
        while (q.step())
            pending.push_back(q.column_text(0));
    }
    for (const std::string& jobID : pending) {
        if (named(jobID))
            continue;
        auto view = runtimeRepo->GetJob(Context::background(), jobID);
        if (view.err)
            continue;
        // Rebuilds from the run record what failSubmittedRunSummary needs: the job and its solve
        // operation.
        projectrevision::Submission sub;
        sub.Job = view.value.Job;
        // The empty ID marks that none is chosen yet, so the first solve operation wins.
        for (const auto& op : view.value.Operations)
            if (op.Kind == runtime::kKindSolve && sub.SolveOperation.ID.empty())
                sub.SolveOperation = op;
        logger.warn("seal runtime job without job record", {{"job_id", jobID}});
        failSubmittedRunSummary(Context::background(), Error::make(kOrphan), sub);
    }
}

} // namespace kor::app
