// How promptly the backend ends what it bounds in time; the tests only wait
// for these events, the figures are measured here (real time per iteration):
// - HealthBehindIdleConnections: GET /api/health on a new connection while
//   500 idle keep-alive connections from the same peer are open (the oldest
//   are closed to make room; the fault this watches waited 30 s).
// - IdleConnectionClosed: an idle connection of a server with a 200 ms idle
//   limit, from connect to its close; counter past_limit_ms.
// - ChildPastItsTimeLimit: `sleep 30` under a 300 ms time limit, from start
//   to the end of the run; counter past_limit_ms.
// - ChildAfterCancel: `sleep 30` cancelled once its first line is read,
//   from the cancel to the end of the run.
// - RenameOfAMissingFile: renameFileRetry of a source that does not exist
//   (no retry: it returns at once).
// - ShutdownPastAStuckHandler: a listener's shutdown with a 200 ms grace
//   while a handler never returns, from the call to its return; counter
//   past_limit_ms.
// - IdleShutdown: the shutdown of a listener with one idle keep-alive
//   connection.
// - BackgroundRunsPastTheirLimit: stopBackgroundRuns with a 200 ms limit
//   past a command that ignores cancellation; counter past_limit_ms.
#include "Config.h"
#include "HttpServer.h"
#include "ProcessRunner.h"
#include "Server.h"
#include "StoreFiles.h"
#include "loopback_server.h"
#include "loopback_socket.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kor::app;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kIdleConnections = 500;
constexpr auto kIdleLimit = std::chrono::milliseconds(200);
constexpr auto kChildLimit = std::chrono::milliseconds(300);
constexpr auto kStopLimit = std::chrono::milliseconds(200);

double millisecondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Sends a GET and reads until the answer's head and a body byte arrived, or
// the peer closed; false on a close before any answer.
bool getOnce(int fd, const std::string& path)
{
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return false;
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos || got.size() == got.find("\r\n\r\n") + 4) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got.rfind("HTTP/1.1 200", 0) == 0;
}

// Waits until the peer closes fd (true) or a minute passes.
bool waitClosed(int fd)
{
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 60000) > 0)
        if (::recv(fd, buf, sizeof buf, 0) <= 0)
            return true;
    return false;
}

void BM_HealthBehindIdleConnections(benchmark::State& state)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    kor::bench::LoopbackServer server(Config{});
    std::vector<int> idle;
    for (int i = 0; i < kIdleConnections; ++i)
        idle.push_back(kor::bench::connectLoopback(server.port()));
    // Once the last one is answered, every earlier one has been accepted.
    if (!getOnce(idle.back(), "/api/version"))
        state.SkipWithError("the idle connections were not accepted");
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int fd = kor::bench::connectLoopback(server.port());
        const bool ok = getOnce(fd, "/api/health");
        state.SetIterationTime(millisecondsSince(t0) / 1000.0);
        ::close(fd);
        if (!ok)
            state.SkipWithError("health was not answered");
    }
    for (int fd : idle)
        ::close(fd);
}
BENCHMARK(BM_HealthBehindIdleConnections)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IdleConnectionClosed(benchmark::State& state)
{
    HttpServer::Options options;
    options.idle_timeout = kIdleLimit;
    options.read_header_timeout = kIdleLimit;
    HttpServer server([](HttpRequest&, HttpResponse& res) { res.body = "ok"; }, options);
    if (server.bind("127.0.0.1", "0"))
        return state.SkipWithError("bind failed");
    server.start(nullptr);
    double past = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const int fd = kor::bench::connectLoopback(server.port());
        const bool closed = waitClosed(fd);
        const double ms = millisecondsSince(t0);
        state.SetIterationTime(ms / 1000.0);
        past += ms - double(kIdleLimit.count());
        ::close(fd);
        if (!closed)
            state.SkipWithError("the idle connection stayed open");
    }
    state.counters["past_limit_ms"] = past / double(state.iterations());
    server.shutdown(std::chrono::seconds(60));
}
BENCHMARK(BM_IdleConnectionClosed)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

ExecSpec sleeper()
{
    ExecSpec spec;
    spec.Name = "child";
    spec.Path = "/bin/sh";
    spec.Args = {"-c", "echo started; sleep 30"};
    return spec;
}

void BM_ChildPastItsTimeLimit(benchmark::State& state)
{
    double past = 0;
    for (auto _ : state) {
        ExecSpec spec = sleeper();
        spec.Timeout = kChildLimit;
        const auto t0 = Clock::now();
        const auto r = execProcess(kor::Context::background(), spec);
        const double ms = millisecondsSince(t0);
        state.SetIterationTime(ms / 1000.0);
        past += ms - double(kChildLimit.count());
        if (r.err || !r.value.TimedOut)
            state.SkipWithError("the child was not ended by its time limit");
    }
    state.counters["past_limit_ms"] = past / double(state.iterations());
}
BENCHMARK(BM_ChildPastItsTimeLimit)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChildAfterCancel(benchmark::State& state)
{
    for (auto _ : state) {
        auto [ctx, cancel] = kor::Context::with_cancel(kor::Context::background());
        Clock::time_point cancelled;
        ExecSpec spec = sleeper();
        spec.OnLine = [&, c = cancel](const std::string&) {
            cancelled = Clock::now();
            c();
        };
        const auto r = execProcess(ctx, spec);
        state.SetIterationTime(millisecondsSince(cancelled) / 1000.0);
        if (r.err || !r.value.Err)
            state.SkipWithError("the child was not ended by the cancel");
    }
}
BENCHMARK(BM_ChildAfterCancel)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ShutdownPastAStuckHandler(benchmark::State& state)
{
    double past = 0;
    for (auto _ : state) {
        std::mutex mu;
        std::condition_variable cv;
        bool released = false;
        HttpServer server(
            [&](HttpRequest&, HttpResponse& res) {
                std::unique_lock lock(mu);
                cv.wait(lock, [&] { return released; });
                res.body = "late";
            },
            HttpServer::Options{});
        if (server.bind("127.0.0.1", "0"))
            return state.SkipWithError("bind failed");
        server.start(nullptr);
        const int fd = kor::bench::connectLoopback(server.port());
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        while (server.requests_in_progress() < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto t0 = Clock::now();
        const kor::Error e = server.shutdown(kStopLimit);
        const double ms = millisecondsSince(t0);
        state.SetIterationTime(ms / 1000.0);
        past += ms - double(kStopLimit.count());
        {
            std::lock_guard lock(mu);
            released = true;
        }
        cv.notify_all();
        ::close(fd);
        if (!e)
            state.SkipWithError("the shutdown waited for the stuck handler");
        while (server.requests_in_progress() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["past_limit_ms"] = past / double(state.iterations());
}
BENCHMARK(BM_ShutdownPastAStuckHandler)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IdleShutdown(benchmark::State& state)
{
    for (auto _ : state) {
        HttpServer server([](HttpRequest&, HttpResponse& res) { res.body = "ok"; },
                          HttpServer::Options{});
        if (server.bind("127.0.0.1", "0"))
            return state.SkipWithError("bind failed");
        server.start(nullptr);
        const int fd = kor::bench::connectLoopback(server.port());
        if (!getOnce(fd, "/"))
            state.SkipWithError("no answer");
        const auto t0 = Clock::now();
        const kor::Error e = server.shutdown(std::chrono::seconds(60));
        state.SetIterationTime(millisecondsSince(t0) / 1000.0);
        ::close(fd);
        if (e)
            state.SkipWithError("the idle connection held the shutdown");
    }
}
BENCHMARK(BM_IdleShutdown)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BackgroundRunsPastTheirLimit(benchmark::State& state)
{
    double past = 0;
    for (auto _ : state) {
        Config cfg;
        Server server(cfg);
        auto release = std::make_shared<std::promise<void>>();
        server.runInBackground("ignores", [f = release->get_future().share()](const kor::Context&) {
            f.wait();
            return kor::Error();
        });
        const auto t0 = Clock::now();
        server.stopBackgroundRuns(kStopLimit);
        const double ms = millisecondsSince(t0);
        state.SetIterationTime(ms / 1000.0);
        past += ms - double(kStopLimit.count());
        release->set_value();
        server.stopBackgroundRuns(std::chrono::seconds(60));
    }
    state.counters["past_limit_ms"] = past / double(state.iterations());
}
BENCHMARK(BM_BackgroundRunsPastTheirLimit)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_RenameOfAMissingFile(benchmark::State& state)
{
    const std::string folder =
        (std::filesystem::temp_directory_path() / "bench-rename-missing").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(renameFileRetry(folder + "/missing", folder + "/target"));
}
BENCHMARK(BM_RenameOfAMissingFile)->Unit(benchmark::kMicrosecond);

} // namespace
