// The HTTP layer under hostile clients, through the real server and raw
// sockets: request size limits, bodies on routes that take none or exceed
// their limit, a request hidden in an unread body, methods the table does
// not know, framing that two parsers could read differently, idle
// connections against a new request, and the session gate over every route
// of the table.
#include "HttpServer.h"
#include "Routes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using namespace kor::app;
using namespace kor::app::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* kToken = "tok";

std::string request(const std::string& method, const std::string& path,
                    const std::string& extra_headers = "", const std::string& body = "")
{
    std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers;
    if (!body.empty())
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

std::string with_token()
{
    return std::string("X-Ombrelix-Session: ") + kToken + "\r\n";
}

// The path of a new project, made through the gate; "" when refused.
std::string newProject(int port)
{
    RawConnection maker(port);
    maker.send(request("POST", "/api/projects", with_token(), "{\"name\":\"p\"}"));
    const RawAnswer made = maker.answer();
    if (made.status != 200)
        return "";
    return "/api/projects/" + made.body.substr(made.body.find(":\"") + 2, 32);
}

struct WireCase {
    const char* name;
    std::string bytes;
    int status;
    const char* body; // expected body, or nullptr to skip
    bool closes;      // the server closes the connection after the answer
};

} // namespace

TEST(HttpLimits, RawRequestTable)
{
    TempDir dir;
    RunningServer s(test_config(dir.path() + "/projects", kToken));
    const std::string gated = with_token();
    const WireCase cases[] = {
        {"request line over 8 KiB",
         "GET /api/version?" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n", 414,
         "{\"error\":\"request line too long\"}\n", true},
        {"header fields over 64 KiB",
         request("GET", "/api/version", "X-Pad: " + std::string(70000, 'b') + "\r\n"), 431,
         "{\"error\":\"request header fields too large\"}\n", true},
        {"many small header fields over 64 KiB",
         [] {
             std::string h;
             for (int i = 0; i < 5000; ++i)
                 h += "X-" + std::to_string(i) + ": 0123456789\r\n";
             return request("GET", "/api/version", h);
         }(),
         431, nullptr, true},
        {"body on GET", request("GET", "/api/version", "", "0123456789"), 413,
         "{\"error\":\"request body too large\"}\n", true},
        {"chunked body on GET",
         request("GET", "/api/health", "Transfer-Encoding: chunked\r\n") +
             "5\r\nhello\r\n0\r\n\r\n",
         413, "{\"error\":\"request body too large\"}\n", true},
        {"body on a DELETE that takes none", request("DELETE", "/api/projects/p1", gated, "{}"),
         413, nullptr, true},
        {"declared body over the route's limit",
         "POST /api/projects HTTP/1.1\r\n" + gated + "Content-Length: 2097152\r\n\r\n{", 413,
         "{\"error\":\"request body too large\"}\n", true},
        {"TRACE on a route path", request("TRACE", "/api/projects"), 405, "", false},
        {"made-up method on a route path", request("BREW", "/api/projects"), 405, "", false},
        {"made-up method elsewhere", request("BREW", "/api/nowhere"), 404, "404 page not found\n",
         false},
        {"Content-Length and chunked together",
         request("POST", "/api/projects",
                 gated + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n") +
             "{}",
         400, "{\"error\":\"malformed request\"}\n", true},
        {"two different lengths",
         request("POST", "/api/projects", gated + "Content-Length: 2\r\nContent-Length: 3\r\n") +
             "{}x",
         400, nullptr, true},
        {"length that is not a number",
         request("POST", "/api/projects", gated + "Content-Length: +2\r\n") + "{}", 400, nullptr,
         true},
        {"unknown transfer coding",
         request("POST", "/api/projects", gated + "Transfer-Encoding: gzip\r\n"), 501,
         "{\"error\":\"unsupported transfer encoding\"}\n", true},
        {"folded header line", request("GET", "/api/version", "X-A: 1\r\n  folded\r\n"), 400,
         nullptr, true},
        {"HTTP/2.0", "GET /api/version HTTP/2.0\r\n\r\n", 505, nullptr, true},
        {"bad percent escape", request("GET", "/api/proj%zzects"), 400, nullptr, true},
        {"not HTTP at all", "\x16\x03\x01\x02\x01\x01\xfc\x03\x03\r\n\r\n", 400, nullptr, true},
        {"Connection: close is honoured", request("GET", "/api/version", "Connection: close\r\n"),
         200, nullptr, true},
        {"HTTP/1.0 without keep-alive", "GET /api/version HTTP/1.0\r\n\r\n", 200, nullptr, true},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(s.port());
        ASSERT_TRUE(conn.connected());
        conn.send(c.bytes);
        const RawAnswer a = conn.answer();
        EXPECT_EQ(a.status, c.status) << a.head;
        if (c.body) {
            EXPECT_EQ(a.body, c.body);
        }
        if (c.closes) {
            EXPECT_TRUE(conn.closed_by_server());
        } else {
            EXPECT_EQ(RawConnection::find_header(a.head, "connection"), "");
        }
    }
}

TEST(HttpLimits, PipelinedRequestsAndContinueAreServedInOrder)
{
    RunningServer s(test_config("", kToken));
    RawConnection conn(s.port());
    conn.send(request("GET", "/api/version") + request("GET", "/api/session", with_token()) +
              request("GET", "/api/session"));
    EXPECT_EQ(conn.answer().status, 200);
    EXPECT_NE(conn.answer().body.find("\"ok\":true"), std::string::npos);
    EXPECT_EQ(conn.answer().status, 401);
    // A client that waits for "100 Continue" gets it once the handler reads.
    conn.send("POST /api/projects HTTP/1.1\r\n" + with_token() +
              "Expect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(conn.answer().status, 100);
    conn.send("{}");
    EXPECT_EQ(conn.answer().status, 200);
    // Chunked bodies are read whole and keep the connection.
    conn.send(request("POST", "/api/projects", with_token() + "Transfer-Encoding: chunked\r\n") +
              "1\r\n{\r\n1;ext=1\r\n}\r\n0\r\nX-Trailer: 1\r\n\r\n");
    const RawAnswer chunked = conn.answer();
    EXPECT_EQ(chunked.status, 200);
    EXPECT_EQ(RawConnection::find_header(chunked.head, "connection"), "");
    conn.send(request("GET", "/api/version"));
    EXPECT_EQ(conn.answer().status, 200);
}

// A refused request's body is never read as the next request: the answer
// closes the connection, so the request hidden in the body never runs.
TEST(HttpLimits, RequestHiddenInAnUnreadBodyNeverRuns)
{
    TempDir dir;
    RunningServer s(test_config(dir.path() + "/projects", kToken));
    RawConnection maker(s.port());
    maker.send(request("POST", "/api/projects", with_token(), "{\"name\":\"keep\"}"));
    const RawAnswer made = maker.answer();
    ASSERT_EQ(made.status, 200);
    const std::string id = made.body.substr(made.body.find(":\"") + 2, 32);
    const std::string hidden = request("DELETE", "/api/projects/" + id, with_token());
    struct HiddenCase {
        const char* name;
        std::string bytes;
        int status;
        bool closes; // else the body was read whole, hidden bytes and all
    };
    const HiddenCase cases[] = {
        // The gate refuses without reading the body.
        {"behind a refused session", request("POST", "/api/projects", "", hidden), 401, true},
        // The route refuses the declared length before reading.
        {"in a body on a route that takes none", request("GET", "/api/health", "", hidden), 413,
         true},
        // A handler that refuses before it reads its body reads nothing.
        {"in a body its handler never reads",
         request("POST", "/api/cases/catalog/refresh", with_token(), hidden), 400, true},
        // Text after the JSON value is body text, never a request.
        {"after the JSON value", request("POST", "/api/projects", with_token(), "{}" + hidden), 200,
         false},
        // A body over the limit, with the request past the first 1 MiB.
        {"past a body over the limit",
         "POST /api/projects HTTP/1.1\r\n" + with_token() +
             "Content-Length: " + std::to_string((1 << 20) + 16 + hidden.size()) + "\r\n\r\n" +
             std::string((1 << 20) + 16, ' ') + hidden,
         413, true},
    };
    for (const HiddenCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection conn(s.port());
        conn.send(c.bytes);
        EXPECT_EQ(conn.answer().status, c.status);
        if (c.closes) {
            EXPECT_TRUE(conn.closed_by_server());
        } else {
            conn.send(request("GET", "/api/version"));
            EXPECT_EQ(conn.answer().status, 200);
        }
        RawConnection check(s.port());
        check.send(request("GET", "/api/projects/" + id, with_token()));
        EXPECT_EQ(check.answer().status, 200) << "the hidden request ran";
    }
}

// A body over a route's limit answers 413 whatever the route and however
// the body is framed: a declared length is refused before a byte is read,
// a chunked body once it runs past the limit.
TEST(HttpLimits, BodyOverTheLimitAnswers413OnEveryJSONRoute)
{
    TempDir dir;
    RunningServer s(test_config(dir.path() + "/projects", kToken));
    const std::string project = newProject(s.port());
    ASSERT_FALSE(project.empty());
    const std::string sim = project + "/simulations/s1";
    constexpr long long kMiB = 1 << 20;
    struct RouteCase {
        const char* method;
        std::string path;
        long long limit;
    };
    const RouteCase routes[] = {
        {"POST", "/api/projects", kMiB},
        {"PUT", project, kMiB},
        {"POST", project + "/runs", 32 * kMiB},
        {"POST", sim + "/runs", 32 * kMiB},
        {"POST", project + "/simulations", kMiB},
        {"PUT", sim, kMiB},
        {"POST", sim + "/copy", kMiB},
        {"PUT", sim + "/geometry", kMiB},
        {"PUT", sim + "/authoring", 36 * kMiB},
        {"PUT", sim + "/meshes/active", kMiB},
        {"DELETE", sim + "/meshes/g1", kMiB},
        {"POST", project + "/cad-document", 8 * kMiB},
        {"POST", project + "/cad-document/export", 8 * kMiB},
        {"POST", "/api/cad-sketch/solve", 8 * kMiB},
    };
    const std::string tooLarge = "{\"error\":\"request body too large\"}\n";
    for (const RouteCase& r : routes) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        RawConnection declared(s.port());
        declared.send(std::string(r.method) + " " + r.path + " HTTP/1.1\r\n" + with_token() +
                      "Content-Length: " + std::to_string(r.limit + 1) + "\r\n\r\n{");
        const RawAnswer a = declared.answer();
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.body, tooLarge);
    }
    // Chunked: one chunk of the limit's size in white space, then one more byte.
    for (const RouteCase& r : {routes[2], routes[5], routes[9], routes[11]}) {
        SCOPED_TRACE(std::string("chunked ") + r.method + " " + r.path);
        RawConnection chunked(s.port());
        char size[32];
        std::snprintf(size, sizeof size, "%llx", r.limit);
        chunked.send(std::string(r.method) + " " + r.path + " HTTP/1.1\r\n" + with_token() +
                     "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" +
                     std::string(r.limit, ' ') + "\r\n1\r\n{\r\n0\r\n\r\n");
        const RawAnswer a = chunked.answer();
        EXPECT_EQ(a.status, 413);
        EXPECT_EQ(a.body, tooLarge);
    }
}

// A project deleted while a simulation's creation waits for its body: the
// store's "not found" answers 404, never 500. "100 Continue" tells that the
// handler checked the project and is reading the body.
TEST(HttpLimits, ProjectDeletedBeforeASimulationIsCreatedAnswers404)
{
    TempDir dir;
    RunningServer s(test_config(dir.path() + "/projects", kToken));
    const std::string project = newProject(s.port());
    ASSERT_FALSE(project.empty());
    const std::string body =
        R"({"name":"s","source_kind":"imported","problem_type":"es","dimension":2})";
    RawConnection create(s.port());
    create.send("POST " + project + "/simulations HTTP/1.1\r\n" + with_token() +
                "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n\r\n");
    ASSERT_EQ(create.answer().status, 100);
    RawConnection deleter(s.port());
    deleter.send(request("DELETE", project, with_token()));
    ASSERT_EQ(deleter.answer().status, 200);
    create.send(body);
    const RawAnswer a = create.answer();
    EXPECT_EQ(a.status, 404);
    EXPECT_EQ(a.body, "{\"error\":\"project not found\"}\n");
}

// Idle connections can never keep a request waiting: past the per-peer cap
// the oldest waiting connection is closed to make room.
TEST(HttpLimits, HealthIsAnsweredWhileFiveHundredConnectionsIdle)
{
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    RunningServer s(test_config("", kToken));
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 500; ++i) {
        idle.push_back(std::make_unique<RawConnection>(s.port()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Half-sent heads are evictable too: they hold no handler.
    for (int i = 0; i < 500; i += 5)
        idle[i]->send("GET /api/vers");
    // Once the last one is answered, every earlier one has been accepted.
    idle.back()->send(request("GET", "/api/version"));
    ASSERT_EQ(idle.back()->answer().status, 200);
    // Liveness, not speed (bench_time_limits measures how soon): the
    // answer comes and the earliest idle connection was closed to make room.
    RawConnection health(s.port());
    health.send(request("GET", "/api/health"));
    EXPECT_EQ(health.answer().status, 200);
    EXPECT_TRUE(idle.front()->closed_by_server());
}

// An exception that reaches the connection layer (thrown outside the
// router's recovery) is logged and answered 500; the server goes on.
TEST(HttpLimits, ExceptionPastTheRouterIsLoggedBeforeIts500)
{
    HttpServer server(
        [](HttpRequest& req, HttpResponse& res) {
            if (req.path == "/boom")
                throw std::runtime_error("boom");
            res.body = "ok";
        },
        HttpServer::Options{});
    ASSERT_FALSE(server.bind("127.0.0.1", "0"));
    server.start(nullptr);
    RawConnection conn(server.port());
    ::testing::internal::CaptureStderr();
    conn.send(request("GET", "/boom"));
    const RawAnswer a = conn.answer();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.body, "{\"error\":\"internal error\"}\n");
    EXPECT_NE(log.find("panic serving GET /boom: boom\n"), std::string::npos) << log;
    RawConnection next(server.port());
    next.send(request("GET", "/"));
    EXPECT_EQ(next.answer().body, "ok");
    EXPECT_FALSE(server.shutdown(60s));
}

TEST(HttpLimits, IdleAndSlowConnectionsTimeOut)
{
    HttpServer::Options options;
    options.idle_timeout = 200ms;
    options.read_header_timeout = 200ms;
    HttpServer server([](HttpRequest&, HttpResponse& res) { res.body = "ok"; }, options);
    ASSERT_FALSE(server.bind("127.0.0.1", "0"));
    server.start(nullptr);
    RawConnection idle(server.port());
    RawConnection slow(server.port());
    slow.send("GET / HTTP/1.1\r\nHost: x\r\n");
    // Each is closed by the server (within the minute the reads wait; how
    // soon past the limit is measured in bench_time_limits).
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_TRUE(slow.closed_by_server());
    RawConnection fresh(server.port());
    fresh.send(request("GET", "/"));
    EXPECT_EQ(fresh.answer().body, "ok");
    EXPECT_FALSE(server.shutdown(60s));
}

// Every route of the table without the session header answers 401, except
// the two open ones; a route added to the table is covered the day it is.
TEST(HttpLimits, SessionGateCoversEveryRouteOfTheTable)
{
    TempDir dir;
    RunningServer s(test_config(dir.path() + "/projects", kToken));
    RawConnection conn(s.port());
    int open = 0;
    for (const RouteSpec& r : apiRouteTable()) {
        std::string path = r.path;
        for (std::size_t b; (b = path.find('{')) != std::string::npos;)
            path.replace(b, path.find('}', b) - b + 1, "x1");
        if (path.back() == '*')
            path.replace(path.size() - 1, 1, "a/b.json");
        SCOPED_TRACE(std::string(r.method) + " " + path);
        ASSERT_TRUE(conn.send(request(r.method, path, "Origin: http://127.0.0.1:9988\r\n")));
        const RawAnswer a = conn.answer();
        if (r.gated) {
            EXPECT_EQ(a.status, 401);
            EXPECT_EQ(a.body, "{\"error\":\"desktop session required\"}\n");
        } else {
            ++open;
            EXPECT_EQ(a.status, 200);
        }
    }
    EXPECT_EQ(open, 2);
    EXPECT_EQ(apiRouteTable().size(), 120u);
}
