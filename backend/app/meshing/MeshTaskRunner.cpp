// Mesh task runner: Start marks a task "RUNNING" in the caller's thread when
// a slot is free, else a background task waits for one; each run ends with
// one guarded final write.
#include "MeshTaskRunner.h"

#include "Job.h"
#include "JsonText.h"
#include "StoreFiles.h"

namespace kor::app {

namespace {

// Total tries at a store call, the first included. Pauses double between tries, so with
// retryPause_ at 100 ms a store that keeps failing costs 100 + 200 = 300 ms of sleep before giving
// up.
constexpr int kStoreTries = 3;
constexpr const char* kCancelled = "cancelled";
constexpr const char* kCancelledByUser = "CANCELLED_BY_USER";
constexpr const char* kTimedOut = "mesher timed out";

// Zero or a negative setting becomes one slot; with none, no task could ever acquire sem_.
int slotCount(const Config& cfg)
{
    return cfg.MaxConcurrentJobs > 0 ? cfg.MaxConcurrentJobs : 1;
}

} // namespace

// One shared value that runStartedWithSlot compares against: an execute_ error matching it is
// stored as MESH_CONVERT_FAILED, other failures as MESHER_FAILED.
const Error& errMeshConvertFailed()
{
    static const Error e = Error::make("mesh convert failed");
    return e;
}

mesherRunner::mesherRunner(const Config& cfg, Store& store, ExecuteFn execute, SpawnFn spawn,
                           Logger& logger, std::chrono::milliseconds retryPause,
                           const TimeSource& time)
    : timeout_(std::chrono::duration_cast<std::chrono::milliseconds>(cfg.MesherTimeout)),
      store_(store), execute_(std::move(execute)), spawn_(std::move(spawn)), logger_(logger),
      retryPause_(retryPause), time_(time), sem_(slotCount(cfg))
{
}

// On the fast path the store already says RUNNING when this returns. If markTaskRunning refuses,
// the slot goes back here because nothing was spawned; otherwise runStarted takes over the duty to
// release it.
void mesherRunner::Start(const MeshTask& task)
{
    if (sem_.try_acquire()) {
        if (!markTaskRunning(task.TaskID)) {
            sem_.release();
            return;
        }
        // The task is captured by value because the work may outlast the caller's reference. The
        // runner is captured as a bare pointer, so it must outlive what it spawns.
        spawn_("mesh task " + task.TaskID,
               [this, task](const Context& bg) { runStarted(bg, task); });
        return;
    }
    spawn_("mesh task " + task.TaskID, [this, task](const Context& bg) { run(bg, task); });
}

Error mesherRunner::Cancel(const std::string& taskID)
{
    Context::CancelFn cancel;
    {
        // The callback is copied under mu_ and called after the lock is gone, so cancelling never
        // runs with the mutex held.
        std::lock_guard lock(mu_);
        const auto it = running_.find(taskID);
        if (it != running_.end())
            cancel = it->second;
    }
    if (!cancel)
        return Error::make("mesh task not running");
    cancel();
    return Error();
}

Lookup<MeshTask> mesherRunner::readTask(const std::string& taskID)
{
    auto pause = retryPause_;
    for (int attempt = 1;; ++attempt) {
        auto task = store_.GetMeshTask(taskID);
        if (!task.err || attempt == kStoreTries) {
            if (task.err)
                logger_.error("mesher runner: read task failed",
                              {{"task_id", taskID}, {"error", task.err.text()}});
            return task;
        }
        time_.sleep_for(pause);
        pause *= 2;
    }
}

// The first status check saves waiting for a slot on a task that is no longer queued. The wait can
// be long, so markTaskRunning reads the status again once the slot is held.
void mesherRunner::run(const Context& bg, const MeshTask& queued)
{
    const auto task = readTask(queued.TaskID);
    if (task.err || !task.found || normalizeJobStatus(task.value.Status) != "QUEUED")
        return;
    // An error here means no slot was taken, so this return must skip the release below.
    if (sem_.acquire(bg))
        return;
    if (markTaskRunning(queued.TaskID))
        runStartedWithSlot(bg, task.value);
    sem_.release();
}

void mesherRunner::runStarted(const Context& bg, const MeshTask& task)
{
    runStartedWithSlot(bg, task);
    sem_.release();
}

// Returns true only for the caller that moved the task from QUEUED to RUNNING. The conditional
// update settles races: if the status changed after the read, nothing is claimed and the task must
// not be run.
bool mesherRunner::markTaskRunning(const std::string& taskID)
{
    auto task = readTask(taskID);
    if (task.err || !task.found || normalizeJobStatus(task.value.Status) != "QUEUED")
        return false;
    task.value.Status = "RUNNING";
    task.value.StartedAt = nowUTC();
    task.value.ReasonCode.reset();
    const auto written = store_.UpdateMeshTaskIfStatus(task.value, "QUEUED");
    if (written.err)
        logger_.error("mesher runner: update task failed",
                      {{"task_id", taskID}, {"error", written.err.text()}});
    return !written.err && written.value;
}

void mesherRunner::runStartedWithSlot(const Context& bg, const MeshTask& task)
{
    auto [cancelCtx, cancel] = Context::with_cancel(bg);
    Context ctx = cancelCtx;
    Context::CancelFn stopDeadline;
    // The deadline context is a child of the cancellable one, so Cancel reaches ctx either way.
    // With a timeout of zero or less there is no deadline and stopDeadline stays empty.
    if (timeout_.count() > 0)
        std::tie(ctx, stopDeadline) = Context::with_timeout(cancelCtx, timeout_);
    {
        std::lock_guard lock(mu_);
        running_[task.TaskID] = cancel;
    }
    // Undoes the registration on each way out, including the validation failure. It runs after the
    // final write, so Cancel can still find the task until its end state has been tried.
    struct Leave {
        mesherRunner& r;
        const std::string& id;
        Context::CancelFn cancel, stopDeadline;
        ~Leave()
        {
            cancel();
            if (stopDeadline)
                stopDeadline();
            std::lock_guard lock(r.mu_);
            r.running_.erase(id);
        }
    } leave{*this, task.TaskID, cancel, stopDeadline};

    const std::string raw = task.Request.is_null() ? "" : json::to_string(task.Request);
    const auto request = parseMeshGenerationRequest(raw);
    if (request.err)
        return failTask(task.TaskID, request.err, "VALIDATION_FAILED");
    const Error err = execute_(ctx, task.TaskID, task.ProjectID, request.value);
    const Error ctxErr = ctx.err();
    // The outcome follows err first: a run that succeeded is DONE even if a cancel arrived late.
    // Only a failed run looks at ctxErr, which tells a user cancel from a timeout.
    writeFinal(
        task.TaskID,
        [&](MeshTask& t) {
            t.FinishedAt = nowUTC();
            if (!err) {
                t.Status = "DONE";
                t.Error.reset();
                t.ReasonCode.reset();
            } else if (ctxErr && ctxErr.is(context_canceled())) {
                t.Status = "CANCELED";
                t.Error = kCancelled;
                t.ReasonCode = kCancelledByUser;
            } else {
                t.Status = "FAILED";
                t.Error = ctxErr && ctxErr.is(context_deadline_exceeded()) ? std::string(kTimedOut)
                                                                           : err.text();
                t.ReasonCode =
                    err.is(errMeshConvertFailed()) ? "MESH_CONVERT_FAILED" : "MESHER_FAILED";
            }
        },
        "mesher runner: update task failed");
}

void mesherRunner::failTask(const std::string& taskID, const Error& err,
                            const std::string& reasonCode)
{
    writeFinal(
        taskID,
        [&](MeshTask& t) {
            t.Status = "FAILED";
            t.FinishedAt = nowUTC();
            t.Error = err.text();
            t.ReasonCode = reasonCode;
        },
        "mesher runner: fail task update failed");
}

// Reads the task afresh on each try and applies finish to that copy, so finish may run more than
// once. The update holds only while the status is still RUNNING; losing that race is no error and
// ends the loop. Only store errors are retried, and the last one is logged.
void mesherRunner::writeFinal(const std::string& taskID,
                              const std::function<void(MeshTask&)>& finish, const char* logMessage)
{
    auto pause = retryPause_;
    Error last;
    for (int attempt = 1; attempt <= kStoreTries; ++attempt) {
        if (attempt > 1) {
            time_.sleep_for(pause);
            pause *= 2;
        }
        auto task = store_.GetMeshTask(taskID);
        if (!task.err && (!task.found || normalizeJobStatus(task.value.Status) != "RUNNING"))
            return; // ended by another writer (the cancel route)
        if (!task.err) {
            finish(task.value);
            const auto written = store_.UpdateMeshTaskIfStatus(task.value, "RUNNING");
            if (!written.err)
                return;
            last = written.err;
        } else {
            last = task.err;
        }
    }
    logger_.error(logMessage, {{"task_id", taskID}, {"error", last.text()}});
}

} // namespace kor::app
