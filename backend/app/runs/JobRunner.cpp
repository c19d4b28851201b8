// The job queue runner. Every slot is a thread that waits until the queue's
// head can be admitted, runs it (solve, then publication) and releases the
// slot; admission is always from the head, so jobs start in queue order
// however many slots are free. No lock is held while a service is called.
#include "JobRunner.h"

#include "Job.h"
#include "Repository.h"
#include "ResultPublication.h"
#include "Store.h"

#include <algorithm>

namespace kor::app {

namespace {

constexpr const char* kUnavailable = "runtime solve service is unavailable";

// Brings the system clock's time to the resolution that SysTime stores.
SysTime runnerNow()
{
    return std::chrono::time_point_cast<SysTime::duration>(std::chrono::system_clock::now());
}

} // namespace

// A limit below one counts as one, so 0 and -3 both give a single slot and the queue can move.
runtimeRunner::runtimeRunner(Store& store, int maxConcurrentJobs, Logger logger,
                             const TimeSource& time)
    : store_(store), time_(time), capacity_(maxConcurrentJobs < 1 ? 1 : maxConcurrentJobs),
      logger_(std::move(logger))
{
    // The threads start in the body, when all members are built, because slotLoop uses the mutex
    // and the queue at once.
    for (int i = 0; i < capacity_; ++i)
        slots_.emplace_back([this] { slotLoop(); });
}

// Stops taking jobs, cancels those that run and waits for their threads. Jobs still queued are not
// run.
runtimeRunner::~runtimeRunner()
{
    std::vector<Context::CancelFn> cancels;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        // The cancel functions are copied under the lock and called after it is released, like the
        // other outside calls here.
        for (const auto& [id, cancel] : running_)
            cancels.push_back(cancel);
    }
    queueChanged_.notify_all();
    for (const auto& cancel : cancels)
        cancel();
    for (std::thread& t : slots_)
        t.join();
}

// May come after the slots have started; a job that runs before it is projected as failed, with
// the service unavailable.
void runtimeRunner::bind(solveServiceProvider provider)
{
    std::lock_guard lock(mu_);
    provider_ = std::move(provider);
}

void runtimeRunner::Start(const std::string& jobID)
{
    {
        std::lock_guard lock(mu_);
        // The set holds a job from the moment it is queued until finish or takeOut removes it, so
        // a second Start for a queued or running job does nothing.
        if (!scheduled_.insert(jobID).second)
            return;
        queue_.push_back(jobID);
    }
    queueChanged_.notify_all();
}

// Unlike Start, it does not lose a request for a job that is already scheduled: finish sees the
// note and queues the job again. Two calls during one run still lead to one further run.
void runtimeRunner::Restart(const std::string& jobID)
{
    {
        std::lock_guard lock(mu_);
        if (scheduled_.count(jobID)) {
            pendingRestart_.insert(jobID);
            return;
        }
        scheduled_.insert(jobID);
        queue_.push_back(jobID);
    }
    queueChanged_.notify_all();
}

int runtimeRunner::QueuedJobCount()
{
    std::lock_guard lock(mu_);
    return static_cast<int>(queue_.size());
}

// Positions count from one, so the entry at index 2 is third. A running job has left the queue and
// gets 0 and false.
std::pair<int, bool> runtimeRunner::QueuePosition(const std::string& jobID)
{
    std::lock_guard lock(mu_);
    const auto it = std::find(queue_.begin(), queue_.end(), jobID);
    if (it == queue_.end())
        return {0, false};
    return {static_cast<int>(it - queue_.begin()) + 1, true};
}

std::map<std::string, int> runtimeRunner::QueuePositions()
{
    std::lock_guard lock(mu_);
    std::map<std::string, int> out;
    for (std::size_t i = 0; i < queue_.size(); ++i)
        out[queue_[i]] = static_cast<int>(i) + 1;
    return out;
}

void runtimeRunner::slotLoop()
{
    for (;;) {
        std::string jobID;
        Context ctx = Context::background();
        {
            std::unique_lock lock(mu_);
            queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a queue that still has jobs.
            if (stopping_)
                return;
            // Leaving the queue and entering running_ happen under one lock, so a cancel finds the
            // job in one of the two. It stays in scheduled_ meanwhile.
            jobID = queue_.front();
            queue_.pop_front();
            ++held_;
            auto [jobCtx, cancel] = Context::with_time_source(Context::background(), time_);
            ctx = jobCtx;
            running_[jobID] = cancel;
        }
        queueChanged_.notify_all();
        run(jobID, ctx);
        // Reached after each return from run, whatever the outcome. Without it the job would stay
        // in scheduled_ and later Starts would be ignored.
        finish(jobID);
    }
}

// Failures up to and including the solve are written to the job record. Later ones, in publication
// or derivation, are only logged here.
void runtimeRunner::run(const std::string& jobID, const Context& ctx)
{
    solveServiceProvider provider;
    {
        std::lock_guard lock(mu_);
        provider = provider_;
    }
    if (!provider)
        return projectJobSummaryFailure(jobID, Error::make(kUnavailable));
    const solveServices services = provider();
    if (services.Err)
        return projectJobSummaryFailure(jobID, services.Err);
    if (!services.Solve || !services.Publisher || !services.Runtime)
        return projectJobSummaryFailure(jobID, Error::make(kUnavailable));
    auto view = services.Runtime->GetJob(ctx, jobID);
    if (view.err)
        return projectJobSummaryFailure(jobID, view.err);
    // A job already in POSTPROCESS has its solve behind it, for example after a restart, and is
    // not solved again.
    if (view.value.Status != "POSTPROCESS") {
        auto executed = services.Solve(ctx, jobID);
        if (executed.err) {
            // An operation that cannot be claimed, or a canceled context, is no failure of the
            // job, so the record is left alone.
            if (executed.err.is(runtime::ErrNotClaimable()) || ctx.done())
                return;
            logger_.error("execute solve attempt failed",
                          {{"job_id", jobID}, {"error", executed.err.text()}});
            return projectJobSummaryFailure(jobID, executed.err);
        }
        view.value = std::move(executed.value);
    }
    // Only a solve that leaves results to publish goes on.
    if (view.value.Status != "POSTPROCESS")
        return;
    auto published = services.Publisher->Publish(ctx, jobID);
    if (published.err) {
        if (!ctx.done())
            logger_.error("publish result set failed",
                          {{"job_id", jobID}, {"error", published.err.text()}});
        return;
    }
    // Automatic derivation is optional; without both functions the run ends after publication.
    if (!services.Recipe || !services.Derive)
        return;
    const auto recipe = services.Recipe(ctx, jobID);
    if (recipe.err) {
        logger_.error("build derivation recipe failed",
                      {{"job_id", jobID}, {"error", recipe.err.text()}});
        return;
    }
    const std::string viewJob = published.value.Job.ID.empty() ? jobID : published.value.Job.ID;
    // A cancellation error is kept out of the log only when this job's context was really
    // canceled.
    if (Error e = services.Derive(ctx, viewJob, recipe.value);
        e && !(ctx.done() && e.is(context_canceled())))
        logger_.error("derive result artifacts failed", {{"job_id", jobID}, {"error", e.text()}});
}

void runtimeRunner::finish(const std::string& jobID)
{
    Context::CancelFn cancel;
    bool restart = false;
    {
        std::lock_guard lock(mu_);
        if (auto it = running_.find(jobID); it != running_.end()) {
            cancel = it->second;
            running_.erase(it);
        }
        // Must come before the Start below, whose insert would otherwise fail. The restart note is
        // taken under the same lock, so a Restart is either seen here or queues the job itself.
        scheduled_.erase(jobID);
        --held_;
        restart = pendingRestart_.erase(jobID) > 0;
    }
    // The run is over by now; the call only ends its context.
    if (cancel)
        cancel();
    queueChanged_.notify_all();
    if (restart)
        Start(jobID);
}

// The repository is asked before the queue is touched, so a refused cancel leaves the job queued
// or running as it was.
Error runtimeRunner::Cancel(const std::string& jobID)
{
    solveServiceProvider provider;
    {
        std::lock_guard lock(mu_);
        provider = provider_;
    }
    // With no provider bound there is no run record to change, so only the queue and the context
    // are dealt with.
    if (!provider) {
        takeOut(jobID);
        return Error();
    }
    const solveServices services = provider();
    if (services.Err)
        return services.Err;
    if (!services.Runtime)
        return Error::make(kUnavailable);
    const Context bg = Context::background();
    auto view = services.Runtime->GetJob(bg, jobID);
    if (view.err)
        return view.err;
    const runtime::OperationView* open = nullptr;
    // Searches from the end and stops at the first open operation: with a finished solve followed
    // by a running publication, the publication is canceled.
    for (auto it = view.value.Operations.rbegin(); it != view.value.Operations.rend() && !open;
         ++it)
        if (it->State == "PENDING" || it->State == "RUNNING")
            open = &*it;
    if (!open)
        return runtime::ErrInvalidStateTransition();
    auto cancelled = services.Runtime->RequestCancel(bg, {open->ID});
    if (cancelled.err)
        return cancelled.err;
    takeOut(jobID);
    // If the job is not yet CANCELED, its record is not changed here.
    if (cancelled.value.Status == "CANCELED")
        projectCanceled(jobID);
    return Error();
}

void runtimeRunner::takeOut(const std::string& jobID)
{
    Context::CancelFn cancel;
    bool changed = false;
    {
        std::lock_guard lock(mu_);
        if (auto it = running_.find(jobID); it != running_.end())
            cancel = it->second;
        // A queued job gives up its scheduled_ entry here. A running one keeps it until finish, so
        // it cannot start twice at once.
        if (auto it = std::find(queue_.begin(), queue_.end(), jobID); it != queue_.end()) {
            queue_.erase(it);
            scheduled_.erase(jobID);
            changed = true;
        }
        // Drops a noted restart, or finish would queue the canceled job again.
        pendingRestart_.erase(jobID);
    }
    if (changed)
        queueChanged_.notify_all();
    if (cancel)
        cancel();
}

void runtimeRunner::projectJobSummaryFailure(const std::string& jobID, const Error& err)
{
    auto job = store_.GetJob(jobID);
    if (job.err || !job.found)
        return;
    Job& j = job.value;
    const std::string status = normalizeJobStatus(j.Status);
    // Only an open job is marked failed; a record that already has an outcome is not overwritten.
    if (status != "QUEUED" && status != "RUNNING" && status != "POSTPROCESS")
        return;
    j.Status = "FAILED";
    j.FinishedAt = runnerNow();
    j.Error = err.text();
    j.ReasonCode = "RESOURCE_UNAVAILABLE";
    j.ReturnCode = 1;
    if (!j.LastLogLines)
        j.LastLogLines = std::vector<std::string>{};
    j.LastLogLines->push_back(err.text());
    if (Error e = store_.UpdateJob(j))
        logger_.error("project runtime failure",
                      {{"job_id", jobID}, {"error", err.text() + ": " + e.text()}});
}

void runtimeRunner::projectCanceled(const std::string& jobID)
{
    auto job = store_.GetJob(jobID);
    if (job.err || !job.found)
        return;
    Job& j = job.value;
    j.Status = "CANCELED";
    j.FinishedAt = runnerNow();
    j.Error = "cancelled";
    j.ReasonCode = "CANCELLED_BY_USER";
    store_.UpdateJob(j);
}

} // namespace kor::app
