// The job queue runner holding 1 000 queued jobs behind one busy slot: the
// process's CPU time over a second of waiting and its thread count. One
// dispatcher waits for slots, so waiting jobs cost neither CPU nor threads.
#include "JobRunner.h"

#include "MemoryRepository.h"
#include "MemoryStore.h"
#include "ResultPublication.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>

using namespace kor;
using namespace kor::app;

namespace {

// Fills a single-slot runner with solves that block on a condition variable, measures the process
// while they wait, then opens the gate. The first job to run keeps the slot, so the others stay
// queued during the measurement. The gate flag, its mutex and the condition variable are shared
// between the benchmark thread and the solves.
constexpr int kQueuedJobs = 1000;

class NoPublication final : public resultPublication {
public:
    Result<runtime::JobView> Publish(const Context&, const std::string&) override
    {
        return {{}, Error()};
    }
};

double cpuSeconds()
{
    // Sums user and kernel time over all threads of the process; 1 s and 250000 µs count as 1.25.
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
    };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

int threadCount()
{
    int n = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    // Each thread has one entry here; "." and ".." are skipped. If the folder can't be opened, the
    // loop doesn't run and the count is 0.
    for (dirent* e = tasks ? ::readdir(tasks) : nullptr; e; e = ::readdir(tasks))
        n += e->d_name[0] != '.';
    if (tasks)
        ::closedir(tasks);
    return n;
}

void BM_ThousandQueuedJobsWait(benchmark::State& state)
{
    memoryStore store;
    runtime::MemoryRepository runtime;
    NoPublication publication;
    std::mutex mu;
    std::condition_variable cv;
    bool open = false;
    // Declared last so that it is destroyed first, while the store, mutex and flag its callbacks
    // refer to still exist.
    runtimeRunner runner(store, 1, Logger::default_logger());
    // Every solve holds its slot until the end; the first one keeps the rest queued.
    runner.bind([&] {
        solveServices s;
        s.Solve = [&](const Context& ctx, const std::string& id) -> Result<runtime::JobView> {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return open || ctx.done(); });
            return {runtime.GetJob(ctx, id).value, Error()};
        };
        s.Publisher = &publication;
        s.Runtime = &runtime;
        return s;
    });
    // One more than kQueuedJobs: 1001 jobs are started, one occupies the slot and 1000 wait.
    for (int i = 0; i < kQueuedJobs + 1; ++i) {
        runtime::SubmitJobCommand cmd{"p", "r", "job", std::string(64, 'a')};
        const std::string id = runtime.SubmitJob(Context::background(), cmd).value.Job.ID;
        Job job;
        job.JobID = id;
        job.ProjectID = "p";
        job.Status = "QUEUED";
        job.Kind = "solve";
        store.CreateJob(job);
        runner.Start(id);
    }
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu = cpuSeconds() - before;
    }
    // Read before the gate opens, since the queue starts to drain afterwards.
    state.counters["queued"] = double(runner.QueuedJobCount());
    state.counters["cpu_ms_per_s"] = 1e3 * cpu;
    state.counters["threads"] = threadCount();
    {
        // Setting the flag under the mutex keeps a solve from missing the wake-up between testing
        // it and going to sleep. Later solves find it true and return at once.
        std::lock_guard lock(mu);
        open = true;
    }
    cv.notify_all();
}
BENCHMARK(BM_ThousandQueuedJobsWait)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
