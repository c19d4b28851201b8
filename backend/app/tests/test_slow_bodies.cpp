// Clients that send a declared body a byte at a time, through raw sockets:
// the minimum body rate closes them, and the reserved connections serve
// one request without a body each while every other connection is held,
// first on a listener with small limits, then through the real server
// under 200 such clients.
#include "Eventually.h"
#include "HttpServer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <vector>

using namespace kor::app;
using namespace kor::app::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kToken = "tok";

std::string head(const std::string& method, const std::string& path, const std::string& extra = "")
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Ombrelix-Session: " + kToken +
           "\r\n" + extra + "\r\n";
}

std::string slowPost()
{
    return head("POST", "/api/projects",
                "Content-Type: application/json\r\nContent-Length: 1048576\r\n") +
           "{";
}

int statusOf(int port, const std::string& method, const std::string& path)
{
    RawConnection c(port);
    if (!c.connected() || !c.send(head(method, path)))
        return -1;
    return c.answer(60000ms).status;
}

// Connections of `all` the server has closed, counted as their sockets
// report it, until at least `want` are or the deadline passes.
int waitClosed(std::vector<std::unique_ptr<RawConnection>>& all, int want,
               std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<bool> closed(all.size(), false);
    int n = 0;
    while (n < want) {
        std::vector<pollfd> open;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (!closed[i]) {
                open.push_back({all[i]->fd(), POLLIN, 0});
                which.push_back(i);
            }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (open.empty() || left.count() <= 0 ||
            ::poll(open.data(), open.size(), static_cast<int>(left.count())) <= 0)
            break;
        for (std::size_t k = 0; k < open.size(); ++k)
            if (open[k].revents != 0 && all[which[k]]->closed_by_server(0ms)) {
                closed[which[k]] = true;
                ++n;
            }
    }
    return n;
}

} // namespace

// A listener whose handler reads the body and answers its size.
struct CountingServer {
    HttpServer server;
    explicit CountingServer(const HttpServer::Options& options)
        : server(
              [](HttpRequest& req, HttpResponse& res) {
                  std::size_t bytes = 0;
                  const bool whole =
                      !req.read_body || req.read_body([&](const char*, std::size_t n) {
                          bytes += n;
                          return true;
                      });
                  res.status = whole ? 200 : 400;
                  res.body = std::to_string(bytes);
              },
              options)
    {
        EXPECT_FALSE(server.bind("127.0.0.1", "0"));
        server.start(nullptr);
    }
    int port() const { return server.port(); }
    // Slow bodies on n connections, once their handlers read them.
    std::vector<std::unique_ptr<RawConnection>> holdWithSlowBodies(int n)
    {
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < n; ++i) {
            slow.push_back(std::make_unique<RawConnection>(port()));
            slow.back()->send(slowPost());
        }
        EXPECT_TRUE(kor::testing::eventually([&] { return server.requests_in_progress() >= n; }));
        return slow;
    }
};

// Two slow bodies fill the peer's limit: a reserved connection refuses a
// body, serves a read once and closes, and is free again afterwards.
TEST(SlowBodies, AReservedConnectionServesOneRequestWithoutABody)
{
    HttpServer::Options options;
    options.max_connections_per_peer = 2;
    options.reserved_connections = 1;
    options.body_rate_grace = 3600s; // the slow two stay for the whole test
    CountingServer s(options);
    auto slow = s.holdWithSlowBodies(2);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        RawConnection body(s.port());
        body.send(head("POST", "/", "Content-Length: 2\r\n") + "{}");
        EXPECT_EQ(body.answer(60000ms).status, 503);
        EXPECT_TRUE(body.closed_by_server(60000ms));
        RawConnection read(s.port());
        read.send(head("GET", "/") + head("GET", "/"));
        EXPECT_EQ(read.answer(60000ms).status, 200);
        EXPECT_TRUE(read.closed_by_server(60000ms)) << "the second request is not served";
    }
    slow.clear(); // their handlers end with their connections
    EXPECT_FALSE(s.server.shutdown(60s));
}

// A body that falls behind the minimum rate after its grace is cut off;
// the connection it held serves a body at full speed again.
TEST(SlowBodies, TheRateRuleEndsASlowBody)
{
    HttpServer::Options options;
    options.max_connections_per_peer = 1;
    options.reserved_connections = 0;
    options.body_rate_grace = 200ms;
    options.min_body_rate = 1 << 20;
    CountingServer s(options);
    auto slow = s.holdWithSlowBodies(1);
    EXPECT_EQ(waitClosed(slow, 1, 120s), 1);
    RawConnection after(s.port());
    after.send(head("POST", "/", "Content-Length: 2\r\n") + "{}");
    const RawAnswer a = after.answer(60000ms);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "2");
    EXPECT_FALSE(s.server.shutdown(60s));
}

// 200 slow clients against the real server: those past the limits are
// refused, health and a gated read are served while the others hold every
// connection, and the rate rule closes them all.
TEST(SlowBodies, TwoHundredSlowClientsLockNobodyOut)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    RunningServer s(test_config("", kToken));
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<RawConnection>(s.port()));
        ASSERT_TRUE(slow.back()->connected());
        slow.back()->send(slowPost());
    }
    // The 72 past the peer's limit of 128 are answered and closed first.
    EXPECT_GE(waitClosed(slow, 72, 120s), 72);
    EXPECT_EQ(statusOf(s.port(), "GET", "/api/health"), 200);
    EXPECT_EQ(statusOf(s.port(), "GET", "/api/projects"), 200);
    for (auto& c : slow)
        c->send(" ");
    EXPECT_EQ(waitClosed(slow, 200, 120s), 200) << "the rate rule closes every slow client";
    EXPECT_EQ(statusOf(s.port(), "GET", "/api/health"), 200);
}
