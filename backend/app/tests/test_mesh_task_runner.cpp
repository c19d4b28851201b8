// The mesh task runner over the memory store with a stand-in mesh job:
// slots and their order, the guarded final write against a cancel, a stored
// request that does not decode, and the mesher deadline on a manual clock;
// over the file store, the retries of store errors, their pauses and their
// error-level log lines.
#include "MeshTaskRunner.h"

#include "FileStore.h"
#include "ManualTimeSource.h"
#include "MemoryStore.h"
#include "StoreFiles.h"
#include "WaitGroup.h"
#include "fs_hooks.h"
#include "program_fixture.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <set>
#include <thread>

using namespace kor::app;
using kor::Context;
using kor::Error;
using namespace std::chrono_literals;

namespace {

constexpr auto kRetryPause = std::chrono::milliseconds(1);

// A latch the stand-in job waits on per task (or until its context ends).
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::string, bool> open;
    bool all = false;
    std::vector<std::string> started;
    void releaseAll()
    {
        std::lock_guard lock(mu);
        all = true;
        cv.notify_all();
    }
    void release(const std::string& id)
    {
        std::lock_guard lock(mu);
        open[id] = true;
        cv.notify_all();
    }
    std::vector<std::string> seen()
    {
        std::lock_guard lock(mu);
        return started;
    }
    // Waits until n jobs have reached the gate; false after a generous limit.
    bool awaitSeen(std::size_t n)
    {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, kor::app::testing::kEventLimit,
                           [&] { return started.size() >= n; });
    }
    Error pass(const Context& ctx, const std::string& id)
    {
        const int watch = ctx.on_cancel([this] {
            std::lock_guard lock(mu);
            cv.notify_all();
        });
        std::unique_lock lock(mu);
        started.push_back(id);
        cv.notify_all();
        Error e;
        while (!open[id] && !all && !(e = ctx.err()))
            ctx.wait_on(lock, cv);
        lock.unlock();
        ctx.remove_on_cancel(watch);
        return e;
    }
};

// Runs each background task of the runner on a thread of its own with the
// given context, and records which tasks ended.
class ThreadSpawner {
public:
    explicit ThreadSpawner(Context ctx = Context::background()) : ctx_(std::move(ctx)) {}
    mesherRunner::SpawnFn fn()
    {
        return [runs = runs_, ctx = ctx_](const std::string& name,
                                          std::function<void(const Context&)> run) {
            runs->group.add(1);
            std::thread([runs, ctx, name, run = std::move(run)] {
                run(ctx);
                {
                    std::lock_guard lock(runs->mu);
                    runs->ended.insert(name);
                }
                runs->cv.notify_all();
                runs->group.done();
            }).detach();
        };
    }
    // Waits until the background task of the mesh task has ended (its
    // final write is then done); false after a generous limit.
    bool awaitEnd(const std::string& taskID)
    {
        std::unique_lock lock(runs_->mu);
        return runs_->cv.wait_for(lock, kor::app::testing::kEventLimit,
                                  [&] { return runs_->ended.count("mesh task " + taskID) > 0; });
    }
    void waitAll() { runs_->group.wait(); }

private:
    struct Runs {
        kor::WaitGroup group;
        std::mutex mu;
        std::condition_variable cv;
        std::multiset<std::string> ended;
    };
    Context ctx_;
    std::shared_ptr<Runs> runs_ = std::make_shared<Runs>();
};

// Lets each pause of a retry pass on the manual clock, checking its length.
std::thread passPauses(kor::ManualTimeSource& time, std::vector<std::chrono::milliseconds> pauses)
{
    return std::thread([&time, pauses = std::move(pauses)] {
        for (const auto pause : pauses) {
            EXPECT_TRUE(time.await_deadline(time.now() + pause)) << pause.count() << " ms";
            time.advance(pause);
        }
    });
}

struct RunnerFixture : ::testing::Test {
    memoryStore store;
    Gate gate;
    kor::ManualTimeSource time;
    std::pair<Context, Context::CancelFn> timed =
        Context::with_time_source(Context::background(), time);
    ThreadSpawner spawner{timed.first};
    kor::Logger logger = kor::Logger::default_logger();
    std::unique_ptr<mesherRunner> runner;

    void make(Config cfg)
    {
        Project p;
        p.ProjectID = "p";
        ASSERT_FALSE(store.CreateProject(p));
        runner = std::make_unique<mesherRunner>(
            cfg, store,
            [this](const Context& ctx, const std::string& id, const std::string&,
                   const meshGenerationRequest&) { return gate.pass(ctx, id); },
            spawner.fn(), logger, kRetryPause, time);
    }
    void TearDown() override
    {
        gate.releaseAll();
        spawner.waitAll();
    }
    MeshTask queue(const std::string& id, kor::json::Value request = kor::json::Value())
    {
        MeshTask t;
        t.TaskID = id;
        t.ProjectID = "p";
        t.Status = "QUEUED";
        t.CreatedAt = nowUTC();
        t.Request = std::move(request);
        EXPECT_FALSE(store.CreateMeshTask(t));
        return t;
    }
    MeshTask read(const std::string& id) { return store.GetMeshTask(id).value; }
};

} // namespace

TEST_F(RunnerFixture, OneSlotRunsOneTaskAtATime)
{
    make(Config{}); // MaxConcurrentJobs 1
    for (const char* id : {"a", "b", "c"})
        runner->Start(queue(id));
    EXPECT_EQ(read("a").Status, "RUNNING");
    EXPECT_EQ(read("b").Status, "QUEUED");
    EXPECT_EQ(read("c").Status, "QUEUED");
    EXPECT_EQ(runner->Cancel("b").text(), "mesh task not running");
    // The waiting two take the slot one after the other, in the order in
    // which they began to wait.
    for (std::size_t n = 1; n <= 3; ++n) {
        ASSERT_TRUE(gate.awaitSeen(n));
        const std::string id = gate.seen().back();
        int running = 0;
        for (const char* t : {"a", "b", "c"})
            running += read(t).Status == "RUNNING";
        EXPECT_EQ(running, 1);
        gate.release(id);
        ASSERT_TRUE(spawner.awaitEnd(id));
        EXPECT_EQ(read(id).Status, "DONE");
        EXPECT_FALSE(read(id).Error);
    }
    EXPECT_EQ(gate.seen().front(), "a");
}

TEST_F(RunnerFixture, ACancelledTaskStaysCanceledWhateverTheJobReturns)
{
    make(Config{});
    runner->Start(queue("a"));
    ASSERT_TRUE(gate.awaitSeen(1));
    // The cancel route writes first; the job then ends without an error.
    MeshTask t = read("a");
    t.Status = "CANCELED";
    t.Error = "cancelled";
    ASSERT_TRUE(store.UpdateMeshTaskIfStatus(t, "RUNNING").value);
    gate.release("a");
    runner->Start(queue("b")); // takes the slot once a's final write is done
    gate.release("b");
    ASSERT_TRUE(spawner.awaitEnd("b"));
    EXPECT_EQ(read("b").Status, "DONE");
    EXPECT_EQ(read("a").Status, "CANCELED");

    // A queued task cancelled by the route never runs.
    MeshTask q = queue("d");
    q.Status = "CANCELED";
    ASSERT_FALSE(store.UpdateMeshTask(q));
    runner->Start(q);
    EXPECT_EQ(read("d").Status, "CANCELED");
    const auto seen = gate.seen();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "d"), 0);

    // Cancel of a running task ends its context: "CANCELED" by the runner.
    runner->Start(queue("user"));
    ASSERT_TRUE(gate.awaitSeen(3));
    EXPECT_EQ(read("user").Status, "RUNNING");
    EXPECT_FALSE(runner->Cancel("user"));
    ASSERT_TRUE(spawner.awaitEnd("user"));
    EXPECT_EQ(read("user").Status, "CANCELED");
    EXPECT_EQ(read("user").ReasonCode, std::optional<std::string>("CANCELLED_BY_USER"));
}

// The mesher deadline on the manual clock: the job runs until the clock
// reaches it, then the task fails as timed out.
TEST_F(RunnerFixture, UndecodableRequestsAndTheDeadlineFailTheTask)
{
    Config cfg;
    cfg.MaxConcurrentJobs = 0; // one slot
    cfg.MesherTimeout = std::chrono::seconds(90);
    make(cfg);
    runner->Start(queue("bad", kor::json::Value("not an object")));
    ASSERT_TRUE(spawner.awaitEnd("bad"));
    EXPECT_EQ(read("bad").Status, "FAILED");
    EXPECT_EQ(read("bad").Error.value_or("").rfind("decode mesh request failed: ", 0), 0u)
        << *read("bad").Error;
    EXPECT_EQ(read("bad").ReasonCode, std::optional<std::string>("VALIDATION_FAILED"));

    const auto start = time.now();
    runner->Start(queue("slow")); // its job waits for the context
    ASSERT_TRUE(gate.awaitSeen(1));
    EXPECT_TRUE(time.await_deadline(start + std::chrono::seconds(90)));
    time.advance(std::chrono::seconds(89));
    EXPECT_TRUE(time.await_deadline(start + std::chrono::seconds(90)));
    EXPECT_EQ(read("slow").Status, "RUNNING") << "the deadline passed early";
    time.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spawner.awaitEnd("slow"));
    EXPECT_EQ(read("slow").Status, "FAILED");
    EXPECT_EQ(read("slow").Error, std::optional<std::string>("mesher timed out"));
    EXPECT_EQ(read("slow").ReasonCode, std::optional<std::string>("MESHER_FAILED"));
}

// Store errors while the runner reads a task or writes its end are retried
// (three tries); what still fails is logged at error level and left to the
// start-up sweep, with nothing written over the stored task.
// Three tries with pauses of 1 and 2 ms between them, passed on a manual clock.
TEST(MeshTaskRunnerStore, StoreErrorsAreRetriedThenLoggedAtErrorLevel)
{
    using namespace kor::app::test_support;
    program_test::TempDir dir;
    const std::string logPath = dir.path() + "/runner.log";
    std::FILE* sink = std::fopen(logPath.c_str(), "w");
    ASSERT_NE(sink, nullptr);
    kor::Logger logger(sink);
    const auto logged = [&] {
        std::fflush(sink);
        return program_test::read_all(logPath);
    };
    fileStore store(dir.path() + "/projects");
    Project p;
    p.ProjectID = "p";
    p.Name = "p";
    ASSERT_FALSE(store.CreateProject(p));
    Gate gate;
    kor::ManualTimeSource time;
    ThreadSpawner spawner;
    auto runner = std::make_unique<mesherRunner>(
        Config{}, store,
        [&](const Context& ctx, const std::string& id, const std::string&,
            const meshGenerationRequest&) { return gate.pass(ctx, id); },
        spawner.fn(), logger, kRetryPause, time);
    const auto queue = [&](const std::string& id) {
        MeshTask t;
        t.TaskID = id;
        t.ProjectID = "p";
        t.Status = "QUEUED";
        t.CreatedAt = nowUTC();
        EXPECT_FALSE(store.CreateMeshTask(t));
        return t;
    };
    const auto status = [&](const std::string& id) { return store.GetMeshTask(id).value.Status; };
    const std::vector<std::chrono::milliseconds> pauses = {1ms, 2ms};

    // The final write fails twice, then lands.
    runner->Start(queue("twice"));
    ASSERT_EQ(status("twice"), "RUNNING");
    recordFs();
    failRenameTo("/twice.json", 2);
    std::thread twice = passPauses(time, pauses);
    gate.release("twice");
    ASSERT_TRUE(spawner.awaitEnd("twice"));
    twice.join();
    EXPECT_EQ(status("twice"), "DONE");
    EXPECT_EQ(renameAttempts(), 3);
    takeFsEvents();
    EXPECT_EQ(logged().find("level=ERROR"), std::string::npos) << logged();

    // Every try fails: one error line, the task still reads "RUNNING".
    runner->Start(queue("never"));
    ASSERT_EQ(status("never"), "RUNNING");
    failRenameTo("/never.json");
    std::thread never = passPauses(time, pauses);
    gate.release("never");
    ASSERT_TRUE(spawner.awaitEnd("never"));
    never.join();
    failRenameTo("");
    EXPECT_EQ(runner->slotsInUse(), 0);
    EXPECT_EQ(status("never"), "RUNNING");
    EXPECT_NE(logged().find("level=ERROR msg=\"mesher runner: update task failed\" task_id=never"),
              std::string::npos)
        << logged();

    // A task that cannot be read is never marked: logged, its slot freed.
    const MeshTask unreadable = queue("unreadable");
    const std::string taskFile = store.meshTaskPath("p", "unreadable");
    std::ofstream(taskFile, std::ios::trunc) << "{";
    std::thread reads = passPauses(time, pauses);
    runner->Start(unreadable);
    reads.join();
    EXPECT_EQ(runner->slotsInUse(), 0);
    EXPECT_NE(
        logged().find("level=ERROR msg=\"mesher runner: read task failed\" task_id=unreadable"),
        std::string::npos)
        << logged();
    EXPECT_EQ(program_test::read_all(taskFile), "{");

    gate.releaseAll();
    spawner.waitAll();
    runner.reset();
    std::fclose(sink);
}
