// The formwright edit session over a stand-in program: one process reused
// across requests, the done line's exit code, the process ended and started
// again after a failure, cancellation, the time limit, the idle close and
// Close.
#include "CadWorkerSession.h"

#include "JsonText.h"
#include "cad_stand_in.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace kor::app {
namespace {

using program_test::read_all;
using program_test::TempDir;

bool gone(pid_t pid)
{
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z") != std::string::npos;
}

bool waitUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct CadWorkerSessionTest : ::testing::Test {
    TempDir dir;
    std::string program;
    std::atomic<int> requests{0};

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        program = stand_in::write(dir.path());
    }
    // One request whose file holds the mode; the result file's pid, or -1.
    std::pair<Result<int>, int> run(cadWorkerSession& s, const std::string& mode,
                                    const Context& ctx = Context::background())
    {
        const std::string n = std::to_string(++requests);
        const std::string req = dir.path() + "/req" + n, res = dir.path() + "/res" + n;
        std::ofstream(req) << mode;
        auto r = s.Run(ctx, program, {"--prefix"}, req, res);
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
        auto [ok, pid] = run(s, "ok");
        ASSERT_FALSE(ok.err) << ok.err.text();
        auto [r, unused] = run(s, c.mode);
        EXPECT_EQ(r.err.text(), c.message) << c.mode;
        EXPECT_EQ(s.processID(), -1) << c.mode;
        EXPECT_TRUE(gone(pid)) << c.mode;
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
    ASSERT_TRUE(waitUntil([pid] { return gone(pid); }));
    auto [r, next] = run(s, "ok");
    ASSERT_FALSE(r.err) << r.err.text();
    EXPECT_EQ(r.value, 0);
    EXPECT_NE(next, pid);
}

TEST_F(CadWorkerSessionTest, CancelTimeLimitAndCloseEndTheProcessGroup)
{
    {
        cadWorkerSession s;
        auto [ctx, cancel] = Context::with_cancel(Context::background());
        std::thread canceller([&, cancel = cancel] {
            waitUntil([&] { return s.processID() > 0; });
            cancel();
        });
        auto [r, unused] = run(s, "hang", ctx);
        canceller.join();
        EXPECT_TRUE(r.err.is(context_canceled())) << r.err.text();
        EXPECT_EQ(s.processID(), -1);
        auto [again, pid] = run(s, "ok");
        EXPECT_FALSE(again.err) << again.err.text();
    }
    {
        // The limit covers starting the stand-in: the request after the hang
        // starts a new one, which a loaded machine may take a while to do.
        cadWorkerSession s(cadWorkerSession::kIdleClose, std::chrono::milliseconds(3000));
        auto [r, unused] = run(s, "hang");
        EXPECT_EQ(
            r.err.text(),
            "CAD session request exceeded its time limit of 3000 ms: context deadline exceeded");
        EXPECT_EQ(s.processID(), -1);
        auto [again, pid] = run(s, "ok");
        EXPECT_FALSE(again.err) << "the lock is released: " << again.err.text();
    }
    {
        cadWorkerSession s;
        pid_t hanging = -1;
        std::thread closer([&] {
            waitUntil([&] { return (hanging = s.processID()) > 0; });
            s.Close();
        });
        auto [r, unused] = run(s, "hang");
        closer.join();
        EXPECT_TRUE(r.err.is(context_canceled())) << r.err.text();
        EXPECT_TRUE(gone(hanging));
        auto [later, pid] = run(s, "ok");
        EXPECT_EQ(later.err.text(), "CAD session is closed");
    }
}

TEST_F(CadWorkerSessionTest, IdleProcessIsEndedAndConcurrentRequestsTakeTurns)
{
    cadWorkerSession s(std::chrono::milliseconds(200));
    const auto [first, firstPid] = run(s, "ok");
    ASSERT_FALSE(first.err);
    const int pid = firstPid;
    ASSERT_TRUE(waitUntil([&] { return s.processID() == -1; }));
    EXPECT_TRUE(waitUntil([pid] { return gone(pid); }));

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
