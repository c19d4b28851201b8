// The process runner with small shell children: line splitting, the tail
// ring, the log file, the success marker, cancellation, start failures,
// grandchildren and inherited descriptors; with fake children on a manual
// clock, the time limit.
#include "Ids.h"
#include "ManualTimeSource.h"
#include "ProcessHandle.h"
#include "ProcessRunner.h"
#include "fake_processes.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kor::app;
using namespace kor::app::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

ExecSpec shell(const std::string& script)
{
    ExecSpec spec;
    spec.Name = "child";
    spec.Path = "/bin/sh";
    spec.Args = {"-c", script};
    return spec;
}

ExecResult run(const ExecSpec& spec, const kor::Context& ctx = kor::Context::background())
{
    const auto r = execProcess(ctx, spec);
    EXPECT_FALSE(r.err) << r.err.text();
    return r.value;
}

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class TempDir {
public:
    TempDir() : path_(fs::temp_directory_path() / ("kor-runner-" + kor::new_id()))
    {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

} // namespace

TEST(ProcessRunner, TailKeepsTheLastLinesInOrder)
{
    for (int tail : {0, 200}) {
        SCOPED_TRACE(tail);
        ExecSpec spec = shell("i=1; while [ $i -le 250 ]; do echo line$i; i=$((i+1)); done");
        spec.TailLines = tail;
        const ExecResult r = run(spec);
        EXPECT_EQ(r.ExitCode, 0);
        ASSERT_EQ(r.Tail.size(), 200u);
        EXPECT_EQ(r.Tail.front(), "line51");
        EXPECT_EQ(r.Tail.back(), "line250");
    }
}

TEST(ProcessRunner, CrlfLinesMarkerAndLogFile)
{
    TempDir dir;
    const fs::path log = dir.path() / "new" / "folder" / "run.log";
    ExecSpec spec = shell("printf 'ok\\r\\nThe solving process is done.\\r\\n'; echo oops >&2");
    spec.LogPath = log.string();
    spec.SuccessMarker = "The solving process is done.";
    std::vector<std::string> seen;
    spec.OnLine = [&](const std::string& line) { seen.push_back(line); };
    const ExecResult r = run(spec);
    EXPECT_TRUE(r.MarkerHit);
    const std::vector<std::string> expected = {"ok", "The solving process is done.", "oops"};
    EXPECT_EQ(r.Tail, expected);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(slurp(log), "ok\r\nThe solving process is done.\r\noops\n");

    // An old log is replaced by a new file, never truncated in place: a
    // second name of it keeps the old content.
    const fs::path other = dir.path() / "other.log";
    fs::create_hard_link(log, other);
    spec = shell("echo short");
    spec.LogPath = log.string();
    run(spec);
    EXPECT_EQ(slurp(log), "short\n");
    EXPECT_EQ(slurp(other), "ok\r\nThe solving process is done.\r\noops\n");
}

TEST(ProcessRunner, LongAndUnterminatedLines)
{
    const ExecResult big = run(shell("head -c 3145728 /dev/zero | tr '\\0' a"));
    ASSERT_EQ(big.Tail.size(), 1u);
    EXPECT_EQ(big.Tail[0].size(), kMaxLineBytes);
    EXPECT_EQ(big.Tail[0].find_first_not_of('a'), std::string::npos);

    const ExecResult last = run(shell("printf 'a\\n\\nb'"));
    EXPECT_EQ(last.Tail, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_FALSE(last.MarkerHit);
}

TEST(ProcessRunner, ExitStatusDirectoryAndEnvironment)
{
    TempDir dir;
    ExecSpec spec = shell("pwd; echo \"[$X][$HOME]\"; exit 3");
    spec.Dir = dir.path().string();
    spec.Env = std::vector<std::string>{"X=1"};
    const ExecResult r = run(spec);
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_FALSE(r.Err);
    EXPECT_EQ(r.Tail, (std::vector<std::string>{fs::canonical(dir.path()).string(), "[1][]"}));
}

// A run of a fake child with a 2 s limit on a manual clock, on a thread of
// its own; set up once the child started and the watcher waits.
struct LimitedRun : ::testing::Test {
    kor::ManualTimeSource time;
    std::pair<kor::Context, kor::Context::CancelFn> timed =
        kor::Context::with_time_source(kor::Context::background(), time);
    FakeProcesses processes;
    const kor::Clock::time_point start = time.now();
    std::future<ExecResult> running;
    std::shared_ptr<FakeChild> child;

    void SetUp() override
    {
        ExecSpec spec = shell("never run");
        spec.Timeout = 2s;
        spec.Processes = &processes;
        running = std::async(std::launch::async, [this, spec] { return run(spec, timed.first); });
        child = processes.awaitStart(1);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->spec().args, (std::vector<std::string>{"-c", "never run"}));
        EXPECT_TRUE(time.await_waiters(1));
    }
};

// The child never ends by itself: the watcher waits exactly the limit, the
// child is killed when the clock reaches it and not a moment before, and the
// run's duration is the limit.
TEST_F(LimitedRun, TimeOutKillsTheChild)
{
    EXPECT_TRUE(child->print("started"));
    EXPECT_EQ(time.earliest_deadline(), start + 2s);
    time.advance(2s - 1ms);
    EXPECT_TRUE(time.await_waiters(1)) << "the watcher gave up before the limit";
    EXPECT_FALSE(child->killed());
    time.advance(1ms);
    const bool killed = child->awaitKilled();
    EXPECT_TRUE(killed) << "the watcher never fired";
    if (!killed)
        child->exit(0);
    const ExecResult r = running.get();
    EXPECT_TRUE(r.TimedOut);
    EXPECT_TRUE(r.Err.is(kor::context_deadline_exceeded()));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Tail, std::vector<std::string>{"started"});
    EXPECT_EQ(r.Duration, 2s);
}

// A child that ends before its limit keeps its exit code and is not killed.
TEST_F(LimitedRun, AnEndBeforeTheLimitIsNoTimeOut)
{
    time.advance(1500ms);
    child->print("done");
    child->exit(4);
    const ExecResult r = running.get();
    EXPECT_FALSE(r.TimedOut);
    EXPECT_FALSE(r.Err);
    EXPECT_FALSE(child->killed());
    EXPECT_EQ(r.ExitCode, 4);
    EXPECT_EQ(r.Tail, std::vector<std::string>{"done"});
    EXPECT_EQ(r.Duration, 1500ms);
}

// Cancelled once the child's first line is read, the child ends then; left
// to its end it would print "finished" after a minute.
TEST(ProcessRunner, CancelKillsTheChild)
{
    auto [ctx, cancel] = kor::Context::with_cancel(kor::Context::background());
    ExecSpec spec = shell("echo started; sleep 60; echo finished");
    spec.OnLine = [c = cancel](const std::string&) { c(); };
    const ExecResult r = run(spec, ctx);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_TRUE(r.Err.is(kor::context_canceled()));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Tail, std::vector<std::string>{"started"});

    const ExecResult early = run(shell("echo never"), ctx); // already cancelled
    EXPECT_TRUE(early.Err.is(kor::context_canceled()));
    EXPECT_TRUE(early.Tail.empty());
}

TEST(ProcessRunner, StartFailures)
{
    ExecSpec spec;
    spec.Name = "solver";
    spec.Path = "/nonexistent/runnex";
    const auto r = execProcess(kor::Context::background(), spec);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.text().rfind("solver: start: ", 0), 0u) << r.err.text();

    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    ExecSpec logged = shell("true");
    logged.LogPath = (dir.path() / "file" / "run.log").string();
    const auto l = execProcess(kor::Context::background(), logged);
    ASSERT_TRUE(l.err);
    EXPECT_EQ(l.err.text().rfind("child: create log dir: ", 0), 0u) << l.err.text();
}

TEST(ProcessRunner, NoGrandchildSurvives)
{
    TempDir dir;
    const fs::path pids = dir.path() / "pids";
    // One grandchild keeps the output pipe, one lets it go; both outlive sh.
    const ExecResult r =
        run(shell("sleep 30 & echo $! > " + pids.string() +
                  "; sleep 30 >/dev/null 2>&1 & echo $! >> " + pids.string() + "; echo done"));
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Tail, std::vector<std::string>{"done"});
    std::ifstream in(pids);
    pid_t pid;
    int count = 0;
    while (in >> pid) {
        ++count;
        EXPECT_TRUE(processEnds(pid)) << pid;
    }
    EXPECT_EQ(count, 2);
}

TEST(ProcessRunner, NoInheritedListeningSocket)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0); // deliberately without close-on-exec
    ASSERT_GE(sock, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock, 1), 0);
    const ExecResult r = run(shell("ls -l /proc/$$/fd"));
    ::close(sock);
    bool saw_stdout = false;
    for (const std::string& line : r.Tail) {
        EXPECT_EQ(line.find("socket:"), std::string::npos) << line;
        saw_stdout = saw_stdout || line.find(" 1 -> pipe:") != std::string::npos;
    }
    EXPECT_TRUE(saw_stdout);
}

TEST(ProcessHandle, KillAndCloseAreHarmlessTwice)
{
    ProcessHandle h;
    ASSERT_FALSE(h.start(SpawnSpec{"/bin/sleep", {"10"}, "", std::nullopt, -1, -1, -1}));
    h.kill();
    h.kill();
    h.close();
    h.close();
    const int status = h.wait();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(h.killed());
}
