// The formwright edit session over a stand-in program: one process reused
// across requests, the done line's exit code, the process ended and started
// again after a failure, cancellation, and Close; on a manual clock, the
// time limit and the idle close.
#include "CadWorkerSession.h"

#include "JsonText.h"
#include "ManualTimeSource.h"
#include "cad_stand_in.h"
#include "program_fixture.h"
#include "waiting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace kor::app {
namespace {

using program_test::read_all;
using program_test::TempDir;
using testing::eventually;
using testing::processEnds;
using testing::StandInSignal;
using namespace std::chrono_literals;

struct CadWorkerSessionTest : ::testing::Test {
    TempDir dir;
    std::string program;
    std::atomic<int> requests{0};

    void SetUp() override
    {
        // With SIGPIPE ignored, writing to a pipe whose reader has died gives an error instead of
        // ending the test process.
        std::signal(SIGPIPE, SIG_IGN);
        program = stand_in::write(dir.path());
    }
    // One request whose file holds the mode; the result file's pid, or -1.
    std::pair<Result<int>, int> run(cadWorkerSession& s, const std::string& mode,
                                    const Context& ctx = Context::background())
    {
        // Atomic counting keeps file names apart when two threads call run; the first request of a
        // test is number 1, hence res1 below.
        const std::string n = std::to_string(++requests);
        const std::string req = dir.path() + "/req" + n, res = dir.path() + "/res" + n;
        // The temporary stream closes at the end of this statement, so the mode is in the file
        // before Run starts.
        std::ofstream(req) << mode;
        auto r = s.Run(ctx, program, {"--prefix"}, req, res);
        // A failed request may leave no readable result, which becomes pid -1. The pid pointer
        // below points into v, so v must stay alive until the return.
        const auto v = json::parse(read_all(res));
        const json::Value* pid = v.err ? nullptr : v.value.find("pid");
        return {r, pid ? static_cast<int>(*pid->as_int64()) : -1};
    }
};

TEST_F(CadWorkerSessionTest, DoneLinesKeepTheProcess)
{
    cadWorkerSession s;
    auto [first, pid] = run(s, "ok");
    ASSERT_FALSE(first.err) << first.err.text();
    EXPECT_EQ(first.value, 0);
    EXPECT_EQ(pid, s.processID());
    EXPECT_EQ(json::to_string(*json::parse(read_all(dir.path() + "/res1")).value.find("argv")),
              R"(["--prefix"])");
    struct Case {
        const char* mode;
        int code;
    } cases[] = {{"one", 1}, {"nospace", 0}, {"ok", 0}};
    // A non-zero code such as 1 is a value and not an error, so the process stays for the next
    // request.
    for (const Case& c : cases) {
        auto [r, p] = run(s, c.mode);
        ASSERT_FALSE(r.err) << c.mode << ": " << r.err.text();
        EXPECT_EQ(r.value, c.code) << c.mode;
        EXPECT_EQ(p, pid) << c.mode << ": the same process serves every request";
    }
}

TEST_F(CadWorkerSessionTest, FailuresEndTheProcessAndTheNextRequestStartsOne)
{
    struct Case {
        const char* mode;
        const char* message;
    } cases[] = {
        {"letter", "invalid exit code \"x\""},
        {"die", "CAD session stopped: unexpected EOF"},
        {"long", "CAD session stopped: output line longer than 65536 bytes"},
    };
    cadWorkerSession s;
    for (const Case& c : cases) {
        // Each round first gets a working process, so there is a known pid that the failure must
        // end and the next request must not show again.
        auto [ok, pid] = run(s, "ok");
        ASSERT_FALSE(ok.err) << ok.err.text();
        auto [r, unused] = run(s, c.mode);
        EXPECT_EQ(r.err.text(), c.message) << c.mode;
        EXPECT_EQ(s.processID(), -1) << c.mode;
        EXPECT_TRUE(processEnds(pid)) << c.mode;
        auto [again, next] = run(s, "ok");
        ASSERT_FALSE(again.err) << c.mode << ": " << again.err.text();
        EXPECT_NE(next, pid) << c.mode;
    }
}

TEST_F(CadWorkerSessionTest, ProcessThatDiedWhileIdleIsReplacedForTheSameRequest)
{
    cadWorkerSession s;
    const auto [first, firstPid] = run(s, "exit-after");
    ASSERT_FALSE(first.err) << first.err.text();
    const int pid = firstPid;
    // Without this wait the next request could still meet the old process alive.
    ASSERT_TRUE(processEnds(pid));
    auto [r, next] = run(s, "ok");
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value, 0);
    EXPECT_NE(next, pid);
}

// The stand-in reports reaching "hang", which it never leaves by itself.
TEST_F(CadWorkerSessionTest, CancelTimeLimitAndCloseEndTheProcessGroup)
{
    // One signal serves all three blocks, so each report has to be read: an "ok" left over would
    // be taken for the next block's "hang".
    StandInSignal reached(dir.path() + "/reached");
    {
        cadWorkerSession s;
        auto [ctx, cancel] = Context::with_cancel(Context::background());
        // run blocks this thread, so the cancel comes from a second one, after the request is
        // known to hang.
        std::thread canceller([&, cancel = cancel] {
            EXPECT_EQ(reached.next(), "hang");
            cancel();
        });
        auto [r, unused] = run(s, "hang", ctx);
        canceller.join();
        EXPECT_TRUE(r.err.is(context_canceled())) << r.err.text();
        EXPECT_EQ(s.processID(), -1);
        auto [again, pid] = run(s, "ok");
        EXPECT_FALSE(again.err) << again.err.text();
        EXPECT_EQ(reached.next(), "ok");
    }
    {
        // The limit runs on the request context's clock: the request waits it
        // out exactly, then ends with the process.
        ManualTimeSource time;
        auto [ctx, cancel] = Context::with_time_source(Context::background(), time);
        cadWorkerSession s(cadWorkerSession::kIdleClose, 3000ms, time);
        const auto start = time.now();
        auto hanging = std::async(std::launch::async, [&, c = ctx] { return run(s, "hang", c); });
        EXPECT_EQ(reached.next(), "hang");
        // The clock may move only once the request waits on it; the deadline is then exactly start
        // + 3000 ms, as no time has passed.
        EXPECT_TRUE(time.await_waiters(1));
        EXPECT_EQ(time.earliest_deadline(), start + 3000ms);
        const pid_t pid = s.processID();
        // At 2999 ms the waiter and the process must still be there; the last millisecond reaches
        // the limit.
        time.advance(2999ms);
        EXPECT_TRUE(time.await_waiters(1)) << "the request gave up before its limit";
        EXPECT_EQ(s.processID(), pid);
        time.advance(1ms);
        auto [r, unused] = hanging.get();
        EXPECT_EQ(
            r.err.text(),
            "CAD session request exceeded its time limit of 3000 ms: context deadline exceeded");
        EXPECT_EQ(s.processID(), -1);
        EXPECT_TRUE(processEnds(pid));
        // The same context still works, so the limit belonged to the one request and did not
        // cancel the caller's context.
        auto [again, next] = run(s, "ok", ctx);
        EXPECT_FALSE(again.err) << "the lock is released: " << again.err.text();
        EXPECT_EQ(reached.next(), "ok");
    }
    {
        cadWorkerSession s;
        // Written by the closer thread and read only after join, so it needs no lock.
        pid_t hanging = -1;
        std::thread closer([&] {
            EXPECT_EQ(reached.next(), "hang");
            hanging = s.processID();
            s.Close();
        });
        auto [r, unused] = run(s, "hang");
        closer.join();
        EXPECT_TRUE(r.err.is(context_canceled())) << r.err.text();
        EXPECT_TRUE(processEnds(hanging));
        auto [later, pid] = run(s, "ok");
        EXPECT_EQ(later.err.text(), "CAD session is closed");
    }
}

// The idle close on a manual clock: the process lives through the idle
// period and ends when the clock reaches its end.
TEST_F(CadWorkerSessionTest, IdleProcessIsEndedAndConcurrentRequestsTakeTurns)
{
    ManualTimeSource time;
    cadWorkerSession s(200ms, cadWorkerSession::Millis{0}, time);
    const auto [first, firstPid] = run(s, "ok");
    ASSERT_FALSE(first.err);
    const int pid = firstPid;
    // The request is over, so the one waiter left is the idle close, due 200 ms from now.
    EXPECT_TRUE(time.await_waiters(1));
    EXPECT_EQ(time.earliest_deadline(), time.now() + 200ms);
    time.advance(199ms);
    EXPECT_TRUE(time.await_waiters(1)) << "the idle period ended early";
    EXPECT_EQ(s.processID(), pid);
    time.advance(1ms);
    EXPECT_TRUE(processEnds(pid));
    // Polled, because the session may note the end a moment after the process is gone.
    EXPECT_TRUE(eventually([&] { return s.processID() == -1; }));

    // No process exists yet when the two requests meet; equal pids show that one was started and
    // served both.
    cadWorkerSession busy;
    std::pair<Result<int>, int> a, b;
    std::thread t([&] { a = run(busy, "ok"); });
    b = run(busy, "ok");
    t.join();
    ASSERT_FALSE(a.first.err);
    ASSERT_FALSE(b.first.err);
    EXPECT_EQ(a.second, b.second);
}

} // namespace
} // namespace kor::app
