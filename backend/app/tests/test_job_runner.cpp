// The job queue runner over the in-memory run records and store, with a
// solve that holds its slot until the test opens its gate: admission order
// over two slots, cancel while queued and while running, restart of a
// running job, failures recorded on the job record, and start-up's
// re-queue of a job that waits for its publication.
#include "JobRunner.h"

#include "ManualTimeSource.h"
#include "MemoryRepository.h"
#include "MemoryStore.h"
#include "ResultPublication.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace kor;
using namespace kor::app;
using namespace std::chrono_literals;

namespace {

// Records publications; fails none.
class RecordingPublication final : public resultPublication {
public:
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> published;
    Result<runtime::JobView> Publish(const Context&, const std::string& jobID) override
    {
        std::lock_guard lock(mu);
        published.push_back(jobID);
        cv.notify_all();
        return {{}, Error()};
    }
};

struct RunnerFixture {
    memoryStore store;
    runtime::MemoryRepository runtime;
    RecordingPublication publication;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> started; // solves in the order they began
    std::set<std::string> open;       // solves allowed to finish
    int running = 0;
    int maxRunning = 0;
    Error modulesErr;
    std::function<void(const Context&)> during; // runs in each solve once it started
    kor::ManualTimeSource time;
    std::unique_ptr<runtimeRunner> runner;

    explicit RunnerFixture(int slots)
    {
        runner = std::make_unique<runtimeRunner>(store, slots, Logger::default_logger(), time);
        runner->bind([this] {
            solveServices s;
            s.Solve = [this](const Context& ctx, const std::string& id) { return solve(ctx, id); };
            s.Publisher = &publication;
            s.Runtime = &runtime;
            s.Err = modulesErr;
            return s;
        });
    }
    ~RunnerFixture()
    {
        {
            std::lock_guard lock(mu);
            for (const auto& id : started)
                open.insert(id);
        }
        cv.notify_all();
        runner.reset();
    }

    std::string submit(const std::string& name)
    {
        runtime::SubmitJobCommand cmd{"p", "r", name, std::string(64, 'a')};
        const std::string id = runtime.SubmitJob(Context::background(), cmd).value.Job.ID;
        Job job;
        job.JobID = id;
        job.Name = name;
        job.Status = "QUEUED";
        job.ProjectID = "p";
        job.Kind = "solve";
        store.CreateJob(job);
        return id;
    }
    // Claims and starts the SOLVE, waits for its gate (or a cancel), completes it.
    Result<runtime::JobView> solve(const Context& ctx, const std::string& id)
    {
        auto view = runtime.GetJob(ctx, id);
        const std::string op = view.value.Operations.at(0).ID;
        if (view.value.Operations.at(0).State != "PENDING")
            return {view.value, runtime::ErrNotClaimable()};
        auto attempt = runtime.ClaimOperation(ctx, {op, "w", std::chrono::hours(1)});
        runtime.StartAttempt(ctx, {attempt.value.ID, "w", "work"});
        {
            std::unique_lock lock(mu);
            started.push_back(id);
            maxRunning = std::max(maxRunning, ++running);
            cv.notify_all();
        }
        if (during)
            during(ctx);
        const int watch = ctx.on_cancel([this] { cv.notify_all(); });
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return open.count(id) > 0 || ctx.done(); });
            --running;
        }
        ctx.remove_on_cancel(watch);
        runtime::CompleteAttemptCommand c;
        c.AttemptID = attempt.value.ID;
        c.WorkerID = "w";
        c.State = ctx.done() ? "CANCELED" : "SUCCEEDED";
        return runtime.CompleteAttempt(Context::background(), c);
    }
    void release(const std::string& id)
    {
        std::lock_guard lock(mu);
        open.insert(id);
        cv.notify_all();
    }
    // Waits until n solves have begun (true), at most a generous limit.
    bool waitStarted(std::size_t n)
    {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kor::app::testing::kEventLimit,
                           [&] { return started.size() >= n; });
    }
    // Waits until n publications were asked for (true), at most a generous limit.
    bool waitPublished(std::size_t n)
    {
        std::unique_lock lock(publication.mu);
        return publication.cv.wait_for(lock, kor::app::testing::kEventLimit,
                                       [&] { return publication.published.size() >= n; });
    }
    std::vector<std::string> startedNow()
    {
        std::lock_guard lock(mu);
        return started;
    }
    // Waits until nothing runs or waits (true), at most a generous limit: the
    // runner sends no notice of its counts.
    bool waitIdle()
    {
        return kor::app::testing::eventually(
            [&] { return runner->ActiveJobCount() == 0 && runner->QueuedJobCount() == 0; });
    }
    std::string status(const std::string& id) { return store.GetJob(id).value.Status; }
};

// The first n jobs are admitted together, one per slot, so their threads
// may begin in either order: compare them as a set.
std::vector<std::string> startedTogether(std::vector<std::string> ids, std::size_t n)
{
    std::sort(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(std::min(n, ids.size())));
    return ids;
}

} // namespace

TEST(JobRunner, AdmitsInQueueOrderOverTwoSlots)
{
    RunnerFixture f(2);
    const std::string a = f.submit("a"), b = f.submit("b"), c = f.submit("c"), d = f.submit("d");
    for (const auto& id : {a, b, c, d})
        f.runner->Start(id);
    f.runner->Start(c); // already queued: changes nothing
    ASSERT_TRUE(f.waitStarted(2));
    EXPECT_EQ(startedTogether(f.startedNow(), 2), startedTogether({a, b}, 2));
    EXPECT_EQ(f.runner->QueuePositions(), (std::map<std::string, int>{{c, 1}, {d, 2}}));
    EXPECT_EQ(f.runner->QueuePosition(a), (std::pair<int, bool>{0, false}))
        << "running jobs are not queued";
    f.release(b);
    ASSERT_TRUE(f.waitStarted(3));
    EXPECT_EQ(f.startedNow().back(), c);
    f.release(a);
    f.release(c);
    f.release(d);
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(startedTogether(f.startedNow(), 2), startedTogether({a, b, c, d}, 2));
    EXPECT_EQ(f.maxRunning, 2);
    EXPECT_EQ(f.publication.published.size(), 4u) << "each solved job is published once";
}

TEST(JobRunner, CancelWhileQueuedAndWhileRunning)
{
    RunnerFixture f(1);
    const std::string a = f.submit("a"), b = f.submit("b"), c = f.submit("c");
    for (const auto& id : {a, b, c})
        f.runner->Start(id);
    ASSERT_TRUE(f.waitStarted(1));
    EXPECT_EQ(f.runner->QueuePosition(c), (std::pair<int, bool>{2, true}));
    ASSERT_FALSE(f.runner->Cancel(b));
    EXPECT_EQ(f.runner->QueuePosition(c), (std::pair<int, bool>{1, true})) << "later jobs move up";
    EXPECT_EQ(f.status(b), "CANCELED");
    EXPECT_EQ(f.store.GetJob(b).value.ReasonCode, std::optional<std::string>("CANCELLED_BY_USER"));
    ASSERT_FALSE(f.runner->Cancel(a)); // running: its context ends the solve
    ASSERT_TRUE(f.waitStarted(2));
    f.release(c);
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.startedNow(), (std::vector<std::string>{a, c}))
        << "the cancelled queued job never ran";
    EXPECT_EQ(f.runtime.GetJob(Context::background(), a).value.Status, "CANCELED");
    EXPECT_TRUE(f.runner->Cancel(c).is(runtime::ErrInvalidStateTransition()))
        << "nothing open to cancel";
}

TEST(JobRunner, RestartWhileRunningQueuesTheJobAgain)
{
    RunnerFixture f(1);
    const std::string a = f.submit("a");
    f.runner->Start(a);
    ASSERT_TRUE(f.waitStarted(1));
    f.runner->Restart(a);
    f.release(a);
    // The restart runs the job again once the first run has ended.
    // The restart runs the job again once the first run has ended: it
    // finds the solve done and the job waiting for its publication, so it
    // publishes a second time without solving again.
    ASSERT_TRUE(f.waitPublished(2)) << "the restart never ran the job again";
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.startedNow(), std::vector<std::string>{a});
    std::lock_guard lock(f.publication.mu);
    EXPECT_EQ(f.publication.published, (std::vector<std::string>{a, a}));
}

TEST(JobRunner, FailuresBeforeTheSolveAreRecordedOnUnfinishedRecords)
{
    RunnerFixture f(1);
    f.modulesErr = Error::make("open metadata database: disk I/O error");
    const std::string queued = f.submit("q"), done = f.submit("d");
    Job finished = f.store.GetJob(done).value;
    finished.Status = "DONE";
    f.store.UpdateJob(finished);
    f.runner->Start(queued);
    f.runner->Start(done);
    ASSERT_TRUE(f.waitIdle());
    const Job q = f.store.GetJob(queued).value;
    EXPECT_EQ(q.Status, "FAILED");
    EXPECT_EQ(q.Error, std::optional<std::string>("open metadata database: disk I/O error"));
    EXPECT_EQ(q.ReasonCode, std::optional<std::string>("RESOURCE_UNAVAILABLE"));
    EXPECT_EQ(q.ReturnCode, std::optional<std::int64_t>(1));
    EXPECT_EQ(f.status(done), "DONE") << "a finished job keeps its outcome";
    EXPECT_TRUE(f.startedNow().empty());
}

TEST(JobRunner, AJobWaitingForItsPublicationIsPublishedWithoutANewSolve)
{
    RunnerFixture f(1);
    const std::string a = f.submit("a");
    auto view = f.runtime.GetJob(Context::background(), a).value;
    auto attempt =
        f.runtime.ClaimOperation(Context::background(), {view.Operations[0].ID, "w", 1h}).value;
    f.runtime.StartAttempt(Context::background(), {attempt.ID, "w", "work"});
    runtime::CompleteAttemptCommand c;
    c.AttemptID = attempt.ID;
    c.WorkerID = "w";
    c.State = "SUCCEEDED";
    ASSERT_EQ(f.runtime.CompleteAttempt(Context::background(), c).value.Status, "POSTPROCESS");
    f.runner->Start(a);
    ASSERT_TRUE(f.waitIdle());
    EXPECT_TRUE(f.startedNow().empty());
    EXPECT_EQ(f.publication.published, std::vector<std::string>{a});
}

// A job's context measures on the runner's time source: a time limit the
// solve sets on it ends when that clock reaches it.
TEST(JobRunner, AJobsTimeLimitsRunOnTheRunnersClock)
{
    RunnerFixture f(1);
    const auto start = f.time.now();
    f.during = [](const Context& ctx) {
        auto [limited, cancel] = Context::with_timeout(ctx, 90s);
        limited.wait();
        cancel();
    };
    const std::string a = f.submit("a");
    f.runner->Start(a);
    ASSERT_TRUE(f.waitStarted(1));
    EXPECT_TRUE(f.time.await_deadline(start + 90s));
    f.time.advance(90s);
    f.release(a);
    ASSERT_TRUE(f.waitIdle());
    EXPECT_EQ(f.runtime.GetJob(Context::background(), a).value.Status, "POSTPROCESS")
        << "the solve completed its attempt";
}
