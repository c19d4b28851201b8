// The job queue runner: one first-in, first-out queue of job ids and a
// fixed number of run slots. A job leaves the queue only from its head and
// only into a free slot, and holds the slot through its solve and its
// result publication. The slots are worker threads that wait on the queue;
// a queued job costs its id and nothing else. The queue lives in memory:
// start-up reconciliation queues again what a restart cut off.
#pragma once

#include "Context.h"
#include "Error.h"
#include "Logger.h"
#include "RuntimeRecords.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kor::runtime {
class Repository;
}

namespace kor::app {

class Store;
class resultPublication;

// The services a run needs, or the run modules' error. Solve runs the job's
// SOLVE operation (solve execution's Execute).
struct solveServices {
    std::function<Result<runtime::JobView>(const Context&, const std::string& jobID)> Solve;
    resultPublication* Publisher = nullptr;
    // The automatic derivation after a publication: the sealed recipe of an
    // empty draft, then its derivation; absent without a derivation service.
    std::function<Result<std::string>(const Context&, const std::string& jobID)> Recipe;
    std::function<Error(const Context&, const std::string& jobID, const std::string& recipe)>
        Derive;
    runtime::Repository* Runtime = nullptr;
    Error Err;
};
using solveServiceProvider = std::function<solveServices()>;

class runtimeRunner {
public:
    // maxConcurrentJobs below 1 gives one slot. A job's context measures its
    // time limits on time, which outlives the runner.
    runtimeRunner(Store& store, int maxConcurrentJobs, Logger logger,
                  const TimeSource& time = system_time());
    // Cancels the jobs still running and waits for their slots.
    ~runtimeRunner();
    runtimeRunner(const runtimeRunner&) = delete;
    runtimeRunner& operator=(const runtimeRunner&) = delete;

    void bind(solveServiceProvider provider);
    // Requests cancellation of the job's open operation and takes it out of
    // the queue; a running job ends through its own completion.
    Error Cancel(const std::string& jobID);
    // As Start; a queued or running job is queued again once its run ends.
    void Restart(const std::string& jobID);
    // Queues the job unless it is queued or running.
    void Start(const std::string& jobID);

    int ActiveJobCount() const { return held_.load(); }
    int QueuedJobCount();
    // 1-based place in the queue; false when not queued.
    std::pair<int, bool> QueuePosition(const std::string& jobID);
    std::map<std::string, int> QueuePositions();

private:
    void slotLoop();
    void run(const std::string& jobID, const Context& ctx);
    void finish(const std::string& jobID);
    // Takes a queued job out (the running one ends by its own cancellation).
    void takeOut(const std::string& jobID);
    void projectJobSummaryFailure(const std::string& jobID, const Error& err);
    void projectCanceled(const std::string& jobID);

    Store& store_;
    const TimeSource& time_;
    const int capacity_;
    std::atomic<int> held_{0};
    std::mutex mu_;
    std::condition_variable queueChanged_;
    std::deque<std::string> queue_;
    std::set<std::string> scheduled_;
    std::set<std::string> pendingRestart_;
    std::map<std::string, Context::CancelFn> running_;
    solveServiceProvider provider_;
    Logger logger_;
    bool stopping_ = false;
    std::vector<std::thread> slots_;
};

} // namespace kor::app
