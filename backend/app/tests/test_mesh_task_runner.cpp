// The mesh task runner over the memory store with a stand-in mesh job:
// slots and their order, the guarded final write against a cancel, a stored
// request that does not decode, and the mesher deadline; over the file
// store, the retries of store errors and their error-level log lines.
#include "MeshTaskRunner.h"

#include "FileStore.h"
#include "MemoryStore.h"
#include "StoreFiles.h"
#include "WaitGroup.h"
#include "fs_hooks.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <thread>

using namespace kor::app;
using kor::Context;
using kor::Error;

namespace {

bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A latch the stand-in job waits on per task.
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
    Error pass(const Context& ctx, const std::string& id)
    {
        std::unique_lock lock(mu);
        started.push_back(id);
        while (!open[id] && !all) {
            if (Error e = ctx.err())
                return e;
            cv.wait_for(lock, std::chrono::milliseconds(5));
        }
        return Error();
    }
};

// Runs each background task of the runner on a thread of its own, counted
// in runs.
mesherRunner::SpawnFn threadSpawner(std::shared_ptr<kor::WaitGroup> runs)
{
    return [runs](const std::string&, std::function<void(const Context&)> fn) {
        runs->add(1);
        std::thread([fn = std::move(fn), r = runs] {
            fn(Context::background());
            r->done();
        }).detach();
    };
}

struct RunnerFixture : ::testing::Test {
    memoryStore store;
    Gate gate;
    std::shared_ptr<kor::WaitGroup> runs = std::make_shared<kor::WaitGroup>();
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
            threadSpawner(runs), logger, std::chrono::milliseconds(1));
    }
    void TearDown() override
    {
        gate.releaseAll();
        runs->wait();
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
    bool final(const std::string& id)
    {
        const std::string s = read(id).Status;
        return s == "DONE" || s == "FAILED" || s == "CANCELED";
    }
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
        ASSERT_TRUE(waitFor([&] { return gate.seen().size() == n; }));
        const std::string id = gate.seen().back();
        int running = 0;
        for (const char* t : {"a", "b", "c"})
            running += read(t).Status == "RUNNING";
        EXPECT_EQ(running, 1);
        gate.release(id);
        ASSERT_TRUE(waitFor([&] { return final(id); }));
        EXPECT_EQ(read(id).Status, "DONE");
        EXPECT_FALSE(read(id).Error);
    }
    EXPECT_EQ(gate.seen().front(), "a");
}

TEST_F(RunnerFixture, ACancelledTaskStaysCanceledWhateverTheJobReturns)
{
    make(Config{});
    runner->Start(queue("a"));
    ASSERT_TRUE(waitFor([&] { return !gate.seen().empty(); }));
    // The cancel route writes first; the job then ends without an error.
    MeshTask t = read("a");
    t.Status = "CANCELED";
    t.Error = "cancelled";
    ASSERT_TRUE(store.UpdateMeshTaskIfStatus(t, "RUNNING").value);
    gate.release("a");
    runner->Start(queue("b")); // takes the slot once a's final write is done
    gate.release("b");
    ASSERT_TRUE(waitFor([&] { return final("b"); }));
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
    ASSERT_TRUE(
        waitFor([&] { return read("user").Status == "RUNNING" && !runner->Cancel("user"); }));
    ASSERT_TRUE(waitFor([&] { return final("user"); }));
    EXPECT_EQ(read("user").Status, "CANCELED");
    EXPECT_EQ(read("user").ReasonCode, std::optional<std::string>("CANCELLED_BY_USER"));
}

TEST_F(RunnerFixture, UndecodableRequestsAndTheDeadlineFailTheTask)
{
    Config cfg;
    cfg.MaxConcurrentJobs = 0; // one slot
    cfg.MesherTimeout = std::chrono::milliseconds(20);
    make(cfg);
    runner->Start(queue("bad", kor::json::Value("not an object")));
    ASSERT_TRUE(waitFor([&] { return final("bad"); }));
    EXPECT_EQ(read("bad").Status, "FAILED");
    EXPECT_EQ(read("bad").Error.value_or("").rfind("decode mesh request failed: ", 0), 0u)
        << *read("bad").Error;
    EXPECT_EQ(read("bad").ReasonCode, std::optional<std::string>("VALIDATION_FAILED"));

    runner->Start(queue("slow")); // its job waits for the context
    ASSERT_TRUE(waitFor([&] { return final("slow"); }));
    EXPECT_EQ(read("slow").Error, std::optional<std::string>("mesher timed out"));
    EXPECT_EQ(read("slow").ReasonCode, std::optional<std::string>("MESHER_FAILED"));
}

// Store errors while the runner reads a task or writes its end are retried
// (three tries); what still fails is logged at error level and left to the
// start-up sweep, with nothing written over the stored task.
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
    auto runs = std::make_shared<kor::WaitGroup>();
    auto runner = std::make_unique<mesherRunner>(
        Config{}, store,
        [&](const Context& ctx, const std::string& id, const std::string&,
            const meshGenerationRequest&) { return gate.pass(ctx, id); },
        threadSpawner(runs), logger, std::chrono::milliseconds(1));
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

    // The final write fails twice, then lands.
    runner->Start(queue("twice"));
    ASSERT_EQ(status("twice"), "RUNNING");
    recordFs();
    failRenameTo("/twice.json", 2);
    gate.release("twice");
    ASSERT_TRUE(waitFor([&] { return status("twice") == "DONE"; }));
    EXPECT_EQ(renameAttempts(), 3);
    takeFsEvents();
    EXPECT_EQ(logged().find("level=ERROR"), std::string::npos) << logged();

    // Every try fails: one error line, the task still reads "RUNNING".
    runner->Start(queue("never"));
    ASSERT_EQ(status("never"), "RUNNING");
    failRenameTo("/never.json");
    gate.release("never");
    ASSERT_TRUE(waitFor([&] { return logged().find("task_id=never") != std::string::npos; }))
        << logged();
    failRenameTo("");
    ASSERT_TRUE(waitFor([&] { return runner->slotsInUse() == 0; }));
    EXPECT_EQ(status("never"), "RUNNING");
    EXPECT_NE(logged().find("level=ERROR msg=\"mesher runner: update task failed\""),
              std::string::npos)
        << logged();

    // A task that cannot be read is never marked: logged, its slot freed.
    const MeshTask unreadable = queue("unreadable");
    const std::string taskFile = store.meshTaskPath("p", "unreadable");
    std::ofstream(taskFile, std::ios::trunc) << "{";
    runner->Start(unreadable);
    EXPECT_EQ(runner->slotsInUse(), 0);
    EXPECT_NE(
        logged().find("level=ERROR msg=\"mesher runner: read task failed\" task_id=unreadable"),
        std::string::npos)
        << logged();
    EXPECT_EQ(program_test::read_all(taskFile), "{");

    gate.releaseAll();
    runs->wait();
    runner.reset();
    std::fclose(sink);
}
