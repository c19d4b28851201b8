// Upkeep of the project store: the job cleanup pass and its timer on a
// manual clock, the removal of folders that a killed creation left, and
// the atomic stream writer with its rename.
#include "FileStore.h"
#include "Job.h"
#include "ManualTimeSource.h"
#include "MeshTask.h"
#include "StoreFiles.h"
#include "fs_hooks.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using namespace kor::app;
using namespace kor::app::testing;
using namespace kor::app::test_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The upkeep tickers of a running server, each parked on the time source
// between its passes: jobs and mesh tasks (with a retention), assets, AI tasks.
constexpr std::size_t kTickers = 3;

Job job(const std::string& project, const std::string& id, const char* status, kor::SysTime created,
        std::optional<kor::SysTime> finished)
{
    Job j;
    j.ProjectID = project;
    j.JobID = id;
    j.Status = status;
    j.CreatedAt = created;
    j.FinishedAt = finished;
    return j;
}

// The store's wall clock read from the manual time source.
StoreClock wallOf(const kor::ManualTimeSource& time)
{
    return [&time] { return time.wall_now(); };
}

// Writes project "p1" with its jobs and mesh tasks before a server starts.
void seed_project(const std::string& root, const kor::ManualTimeSource& time,
                  const std::vector<Job>& jobs, const std::vector<MeshTask>& tasks = {})
{
    fileStore store(root, wallOf(time));
    Project p;
    p.ProjectID = "p1";
    ASSERT_FALSE(store.CreateProject(p));
    for (const Job& j : jobs)
        ASSERT_FALSE(store.CreateJob(j));
    for (const MeshTask& t : tasks)
        ASSERT_FALSE(store.CreateMeshTask(t));
    ASSERT_FALSE(store.Close());
}

} // namespace

// The first pass runs at start; later passes run when the clock has moved
// by the interval, not before: a finished job expires once the retention
// has passed, a running one never does.
TEST(StoreUpkeep, JobCleanupTimerFollowsTheClock)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    kor::ManualTimeSource time;
    const kor::SysTime t0 = time.wall_now();
    MeshTask t;
    t.ProjectID = "p1";
    t.TaskID = "t1";
    t.Status = "FAILED";
    t.CreatedAt = t0 - 20h;
    t.FinishedAt = t0 - 20h;
    seed_project(root, time,
                 {job("p1", "done", "DONE", t0 - 20h, t0 - 20h),
                  job("p1", "old-done", "DONE", t0 - 72h, t0 - 72h)},
                 {t});
    Config cfg = test_config(root);
    cfg.JobRetentionDays = 1;
    ServerOptions options;
    options.clock = wallOf(time);
    options.time = &time;
    options.jobCleanupInterval = 6h;
    Store* store = nullptr;
    options.onStore = [&store](Store& s) { store = &s; };
    RunningServer s(cfg, options);
    // A job that runs in this process (one left running by an earlier
    // process is sealed at start).
    ASSERT_FALSE(store->CreateJob(job("p1", "running", "RUNNING", t0 - 240h, std::nullopt)));
    const auto exists = [&](const std::string& rel) { return fs::exists(root + "/p1/" + rel); };
    ASSERT_TRUE(time.await_waiters(kTickers));
    EXPECT_FALSE(exists("jobs/old-done")) << "the pass at start";
    EXPECT_TRUE(exists("jobs/done/job.json"));
    EXPECT_TRUE(exists("mesh-tasks/t1.json"));
    // Past its retention but before the next pass: still there.
    time.advance(5h);
    ASSERT_TRUE(time.await_waiters(kTickers));
    EXPECT_TRUE(exists("jobs/done/job.json")) << "a pass ran before its interval";
    EXPECT_TRUE(exists("mesh-tasks/t1.json"));
    time.advance(1h);
    ASSERT_TRUE(time.await_waiters(kTickers));
    EXPECT_FALSE(exists("jobs/done")) << "the pass at the interval";
    EXPECT_FALSE(exists("mesh-tasks/t1.json"));
    EXPECT_TRUE(exists("jobs/running/job.json"));
}

TEST(StoreUpkeep, NoJobCleanupWithoutRetention)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    kor::ManualTimeSource time;
    const kor::SysTime t0 = time.wall_now();
    seed_project(root, time, {job("p1", "old", "DONE", t0 - 720h, t0 - 720h)});
    ServerOptions options;
    options.clock = wallOf(time);
    options.time = &time;
    options.jobCleanupInterval = 10ms;
    RunningServer s(test_config(root), options);
    ASSERT_TRUE(time.await_waiters(kTickers - 1)) << "no job ticker without a retention";
    time.advance(24h);
    ASSERT_TRUE(time.await_waiters(kTickers - 1));
    EXPECT_TRUE(fs::exists(root + "/p1/jobs/old/job.json"));
}

// A creation killed before "project.json" leaves a folder that no listing
// shows; the next start removes it, and only it.
TEST(StoreUpkeep, CreationLeftoversAreRemovedAtStart)
{
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    {
        fileStore store(root);
        Project p;
        p.ProjectID = "kept";
        ASSERT_FALSE(store.CreateProject(p));
        p.ProjectID = "indexed";
        ASSERT_FALSE(store.CreateProject(p));
        ASSERT_FALSE(store.Close());
    }
    // The index still names "indexed" (a deletion cut short): kept.
    fs::remove(root + "/indexed/project.json");
    fs::create_directories(root + "/half/assets");
    std::ofstream(root + "/half/.tmp-abc.json") << "{";
    fs::create_directories(root + "/bare");
    for (const char* store_folder : {"blobs", "cache", "logs/client-errors", "not a project"})
        fs::create_directories(root + "/" + store_folder);
    fileStore store(root);
    EXPECT_FALSE(fs::exists(root + "/half"));
    EXPECT_FALSE(fs::exists(root + "/bare"));
    for (const char* kept :
         {"kept/project.json", "indexed", "blobs", "cache", "logs/client-errors", "not a project"})
        EXPECT_TRUE(fs::exists(root + "/" + kept)) << kept;
    const auto listed = store.ListProjects();
    ASSERT_FALSE(listed.err);
    ASSERT_EQ(listed.value.size(), 1u);
    EXPECT_EQ(listed.value[0].ProjectID, "kept");
}

TEST(StoreUpkeep, AtomicStreamWriter)
{
    TempDir dir;
    const std::string path = dir.path() + "/sub/doc.bin";
    std::string source(200000, 'x');
    std::size_t pos = 0;
    const auto reader = [&](char* buf, std::size_t n) {
        const std::size_t k = std::min(n, source.size() - pos);
        std::memcpy(buf, source.data() + pos, k);
        pos += k;
        return static_cast<long>(k);
    };
    const auto written = writeFileAtomicReader(path, reader);
    ASSERT_FALSE(written.err) << written.err.text();
    EXPECT_EQ(written.value, 200000);
    EXPECT_EQ(readFileBytes(path).value, source);
    // A stream that fails half way leaves the old content and no temporary file.
    int calls = 0;
    const auto failing = writeFileAtomicReader(path, [&](char* buf, std::size_t) {
        buf[0] = 'y';
        return ++calls < 3 ? 1L : -1L;
    });
    EXPECT_TRUE(failing.err);
    EXPECT_EQ(readFileBytes(path).value, source);
    for (const auto& e : fs::directory_iterator(dir.path() + "/sub"))
        EXPECT_EQ(e.path().filename().string().rfind(".tmp-", 0), std::string::npos) << e.path();
    // A failure other than access denied returns at once, without retries
    // (bench_time_limits measures how soon).
    recordFs();
    EXPECT_TRUE(renameFileRetry(dir.path() + "/missing", dir.path() + "/target"));
    EXPECT_EQ(renameAttempts(), 1);
    takeFsEvents();
}

// A rename refused as busy is tried again 5 ms later on the clock, and lands.
TEST(StoreUpkeep, BusyRenamesAreRetriedAfterAPause)
{
    TempDir dir;
    const std::string from = dir.path() + "/doc.tmp", to = dir.path() + "/doc.json";
    std::ofstream(from) << "whole";
    kor::ManualTimeSource time;
    recordFs();
    failRenameTo("/doc.json", 2, EBUSY);
    std::thread pauses([&] {
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(time.await_deadline(time.now() + 5ms)) << "pause " << i;
            time.advance(5ms);
        }
    });
    const kor::Error e = renameFileRetry(from, to, time);
    pauses.join();
    EXPECT_FALSE(e) << e.text();
    EXPECT_EQ(renameAttempts(), 3);
    takeFsEvents();
    EXPECT_EQ(readFileBytes(to).value, "whole");
}
