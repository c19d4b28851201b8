// The route table, the router's matching rules, the session gate and the
// cross-origin layers, exercised through Server::ServeHTTP.
#include "HttpMiddleware.h"
#include "Routes.h"
#include "Server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

using namespace kor::app;

namespace {

// A concrete path for a pattern: every parameter becomes "p1", "*" "a/b".
std::string concrete(const std::string& pattern)
{
    // Parameter names are matched as letters only, so "/api/projects/{projectID}/files" becomes
    // "/api/projects/p1/files"; a name holding a digit or underscore would stay in braces.
    std::string p = std::regex_replace(pattern, std::regex("\\{[A-Za-z]+\\}"), "p1");
    // The wildcard stands for two segments, so a route ending in "*" has to match across a slash.
    // The empty check comes first because back() on an empty string is undefined.
    if (!p.empty() && p.back() == '*')
        p.replace(p.size() - 1, 1, "a/b");
    return p;
}

// Runs one request through the server in the calling thread, with no socket, and returns the
// filled response. Headers reach the server exactly as given, so a test controls their case,
// spacing and absence.
HttpResponse call(Server& s, const std::string& method, const std::string& path,
                  std::vector<Header> headers = {})
{
    HttpRequest req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    // Reports success without passing on a chunk, so a handler that reads the body sees an empty
    // one.
    req.read_body = [](const ChunkReceiver&) { return true; };
    HttpResponse res;
    s.ServeHTTP(req, res);
    return res;
}

// An empty token switches the session gate off. The environment picks the cross-origin rules: the
// default "dev" opens them to every origin, "prod" restricts them.
Config config_with(const std::string& token, const std::string& env = "dev")
{
    Config c;
    c.ProjectsRoot = ""; // the in-memory store: nothing on disk
    c.SessionToken = token;
    c.DesktopEnv = env;
    return c;
}

} // namespace

// Binds each table entry to a stub that answers with its own handler name, so a route shadowed by
// another shows up as the wrong name in the body, not just as a failed match.
TEST(RouteTable, EveryRouteReachesItsHandler)
{
    const auto table = apiRouteTable();
    // Adding or removing a route means changing this count too.
    ASSERT_EQ(table.size(), 120u);
    const Router router = buildApiRouter(
        [](const std::string& name) {
            // The name is captured by value because the stub runs long after the factory call that
            // received it has returned.
            return [name](HttpRequest&, HttpResponse& res) { res.body = name; };
        },
        "");
    for (const RouteSpec& r : table) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        HttpRequest req;
        req.method = r.method;
        req.path = concrete(r.path);
        HttpResponse res;
        router.serve(req, res);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, r.handler);
    }
}

// The HTTP API reference (docs/reference/http-api.md) lists each bound route
// once, as a table row "| METHOD | `path` | ...", and no route that is not
// bound.
TEST(RouteTable, ReferencePageListsEveryBoundRouteOnce)
{
    const std::string page = std::string(OMBRELIX_REPO_ROOT) + "/docs/reference/http-api.md";
    std::ifstream in(page);
    ASSERT_TRUE(in) << "cannot read " << page;
    // Group 1 is the method and group 2 the path between backticks, so a row starting "| GET |
    // `/api/version` |" is stored as "GET /api/version", the same form the bound set uses below.
    const std::regex row(R"(^\|\s*(GET|PUT|POST|DELETE|PATCH|HEAD|OPTIONS)\s*\|\s*`([^`]+)`\s*\|)");
    // A multiset keeps repeats, which lets count() tell a route listed twice from one listed once.
    std::multiset<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row))
            listed.insert(m[1].str() + " " + m[2].str());
    }
    std::set<std::string> bound;
    for (const RouteSpec& r : apiRouteTable())
        bound.insert(std::string(r.method) + " " + r.path);
    // ADD_FAILURE does not end the test, so one run reports every mismatch between page and table.
    for (const std::string& r : bound) {
        const std::size_t n = listed.count(r);
        if (n == 0)
            ADD_FAILURE() << r << " is bound but missing from " << page;
        else if (n > 1)
            ADD_FAILURE() << r << " is listed " << n << " times in " << page;
    }
    // Copying into a set first reports an unbound route once even when the page repeats it.
    for (const std::string& r : std::set<std::string>(listed.begin(), listed.end()))
        if (bound.count(r) == 0)
            ADD_FAILURE() << r << " is listed in " << page << " but not bound";
}

TEST(RouteTable, MatchingRules)
{
    // The handlers are empty functions, which is fine here because the test calls match() and
    // never serve().
    const Router router = buildApiRouter([](const std::string&) { return HttpHandler(); }, "");
    struct Case {
        const char* method;
        const char* path;
        Router::Outcome outcome;
        const char* handler;
        std::vector<Header> params;
    };
    // A literal segment wins only for the methods bound to it: POST on "import" reaches
    // importProject, while GET falls back to the parameter route with projectID "import". A path
    // known under another method gives MethodNotAllowed. A trailing slash counts, and an empty
    // segment does not satisfy a parameter.
    const Case cases[] = {
        {"GET",
         "/api/projects/import",
         Router::Outcome::Found,
         "getProject",
         {{"projectID", "import"}}},
        {"POST", "/api/projects/import", Router::Outcome::Found, "importProject", {}},
        {"DELETE",
         "/api/projects/x/geometry/active",
         Router::Outcome::Found,
         "deleteProjectGeometry",
         {{"projectID", "x"}, {"geometryID", "active"}}},
        {"PUT",
         "/api/projects/x/geometry/active",
         Router::Outcome::Found,
         "setProjectActiveGeometry",
         {{"projectID", "x"}}},
        {"GET",
         "/api/projects/x/cad-assembly/resources/d/e.bin",
         Router::Outcome::Found,
         "getCadAssemblyResource",
         {{"projectID", "x"}, {"*", "d/e.bin"}}},
        {"GET", "/api/jobs/index/rebuild", Router::Outcome::MethodNotAllowed, nullptr, {}},
        {"PATCH", "/api/projects", Router::Outcome::MethodNotAllowed, nullptr, {}},
        {"GET", "/api/nothing", Router::Outcome::NotFound, nullptr, {}},
        {"GET", "/api/projects/", Router::Outcome::NotFound, nullptr, {}},
        {"GET", "/api/projects//files", Router::Outcome::NotFound, nullptr, {}},
        {"GET", "/", Router::Outcome::NotFound, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Router::Match m = router.match(c.method, c.path);
        EXPECT_EQ(m.outcome, c.outcome);
        // A null handler marks a case without a route; its parameters are not compared. The
        // assertion below ends the test before a null route could be dereferenced.
        if (c.handler) {
            ASSERT_NE(m.route, nullptr);
            EXPECT_EQ(m.route->name, c.handler);
            EXPECT_EQ(m.params, c.params);
        }
    }
}

TEST(RouteTable, FallbackAnswersAndUnbuiltHandlers)
{
    Server s(config_with(""));
    const HttpResponse not_found = call(s, "GET", "/api/nothing");
    EXPECT_EQ(not_found.status, 404);
    EXPECT_EQ(not_found.body, "404 page not found\n");
    const HttpResponse not_allowed = call(s, "PATCH", "/api/projects");
    EXPECT_EQ(not_allowed.status, 405);
    EXPECT_EQ(not_allowed.body, "");
    // The last table route that fell back to 501 is bound to its handler now.
    const HttpResponse bound =
        call(s, "GET", "/api/projects/p1/simulations/s1/geometry-preparation");
    // The status alone would not tell this from an unknown path; the JSON body does, since the
    // router's own 404 is plain text.
    EXPECT_EQ(bound.status, 404);
    EXPECT_EQ(bound.body, "{\"error\":\"simulation geometry source not found\"}\n");
}

TEST(SessionGate, OnAndOff)
{
    struct Case {
        const char* token;
        const char* method;
        const char* path;
        const char* header; // nullptr: no header
        int status;
    };
    // Health and version stay open without a token, and unknown paths or methods keep their 404
    // and 405 instead of turning into 401. The header value is trimmed, then must equal the token
    // in full and in case.
    const Case cases[] = {
        {"secret", "GET", "/api/health", nullptr, 200},
        {"secret", "GET", "/api/version", nullptr, 200},
        {"secret", "GET", "/api/session", nullptr, 401},
        {"secret", "GET", "/api/session", " secret\t", 200},
        {"secret", "GET", "/api/session", "Secret", 401},
        {"secret", "GET", "/api/session", "secret1", 401},
        {"secret", "GET", "/api/system", "", 401},
        {"secret", "GET", "/api/nothing", nullptr, 404},
        {"secret", "PATCH", "/api/projects", nullptr, 405},
        {"secret", "GET", "/api/storage", "secret", 200},
        {"", "GET", "/api/session", nullptr, 200},
        {"", "GET", "/api/storage", "whatever", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.token) + " " + c.method + " " + c.path + " " +
                     (c.header ? c.header : "-"));
        Server s(config_with(c.token));
        std::vector<Header> headers;
        // A null header sends nothing, while "" sends the header with an empty value. The name is
        // lower case here and mixed case in other tests, so its lookup must ignore case.
        if (c.header)
            headers.emplace_back("x-ombrelix-session", c.header);
        const HttpResponse res = call(s, c.method, c.path, headers);
        EXPECT_EQ(res.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(res.body, "{\"error\":\"desktop session required\"}\n");
        }
    }
}

// The session id is the first 16 hex digits of the token's SHA-256. The expected bodies also
// contain the version string, so they have to follow it when it changes.
TEST(SessionGate, SessionAnswerCarriesTheTokensDigestPrefix)
{
    Server off(config_with(""));
    EXPECT_EQ(call(off, "GET", "/api/session").body,
              "{\"ok\":true,\"session_id\":\"e3b0c44298fc1c14\",\"version\":\"0.2.124\"}\n");
    // The padding is trimmed before both hashing and comparing: the digest expected below is that
    // of "abc", and the header "abc" opens the gate.
    Server on(config_with("  abc "));
    // SHA-256("abc") begins ba7816bf8f01cfea.
    EXPECT_EQ(call(on, "GET", "/api/session", {{"X-Ombrelix-Session", "abc"}}).body,
              "{\"ok\":true,\"session_id\":\"ba7816bf8f01cfea\",\"version\":\"0.2.124\"}\n");
}

TEST(CrossOrigin, DevelopmentAllowsEveryOrigin)
{
    Server s(config_with("secret"));
    // The preflight carries no session header although a token is set, and still gets 204. The
    // headers it asks for are echoed back; the plain GET below asks for none and gets "*".
    const HttpResponse pre = call(s, "OPTIONS", "/api/projects",
                                  {{"Origin", "http://evil.example"},
                                   {"Access-Control-Request-Headers", "x-ombrelix-session"}});
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(pre.header("Access-Control-Allow-Headers"), "x-ombrelix-session");
    EXPECT_EQ(pre.header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(pre.header("Access-Control-Max-Age"), "86400");
    const HttpResponse get = call(s, "GET", "/api/version", {{"Origin", "http://x"}});
    EXPECT_EQ(get.header("Access-Control-Allow-Headers"), "*");
    EXPECT_EQ(get.header("Access-Control-Allow-Origin"), "*");
}

TEST(CrossOrigin, ProductionRules)
{
    struct Case {
        const char* method;
        const char* path;
        const char* origin;
        int status;
        const char* allow_origin;
    };
    // An allowed origin is trimmed, lowercased and echoed, but another port or a trailing slash
    // makes it a different origin. Foreign GETs are still served, just without the allow header,
    // whereas POST and PUT get 403. The PUT goes to an unbound path, so the origin check comes
    // before the 404.
    const Case cases[] = {
        {"GET", "/api/version", "HTTP://LOCALHOST:9988 ", 200, "http://localhost:9988"},
        {"GET", "/api/version", "http://127.0.0.1:9988", 200, "http://127.0.0.1:9988"},
        {"GET", "/api/version", "ombrelix://localhost", 200, "ombrelix://localhost"},
        {"GET", "/api/version", "https://ombrelix.localhost", 200, "https://ombrelix.localhost"},
        {"GET", "/api/version", "http://localhost:9988/", 200, ""},
        {"GET", "/api/version", "http://localhost:9989", 200, ""},
        {"POST", "/api/projects", "http://evil.example", 403, ""},
        {"PUT", "/api/nothing", "http://evil.example", 403, ""},
        {"OPTIONS", "/api/projects", "http://evil.example", 204, ""},
        {"GET", "/api/storage", "http://evil.example", 200, ""},
        {"GET", "/api/projects/p1/simulations/s1/geometry-preparation", "", 404, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.origin);
        // The environment name is padded and capitalised on purpose: production rules must apply
        // after trimming and ignoring case.
        Server s(config_with("secret", " Prod "));
        std::vector<Header> headers = {{"X-Ombrelix-Session", "secret"}};
        // An empty origin means no Origin header at all; that request passes through to its
        // handler, which answers 404.
        if (*c.origin)
            headers.emplace_back("Origin", c.origin);
        const HttpResponse res = call(s, c.method, c.path, headers);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.header("Access-Control-Allow-Origin"), c.allow_origin);
        if (c.status == 403) {
            EXPECT_EQ(res.body, "{\"error\":\"origin not allowed\"}\n");
        }
        // Wrapping the literal in std::string compares the text; two char pointers would compare
        // addresses.
        if (c.method == std::string("OPTIONS")) {
            EXPECT_EQ(res.header("Access-Control-Allow-Methods"), "");
        }
    }
    // Refused before the gate: no session header, still 403.
    Server s(config_with("secret", "prod"));
    EXPECT_EQ(call(s, "POST", "/api/projects", {{"Origin", "http://evil.example"}}).status, 403);
}

// An exception leaving a handler must become a 500 whose body drops what was already written, here
// "partial". The count of 1 shows the handler is not run again, and the last request shows the
// same server still answers.
TEST(Handlers, FailingHandlerAnswers500AndTheServerGoesOn)
{
    // Declared before the server because the handler holds a reference to it, so it is destroyed
    // after the server.
    int calls = 0;
    ServerOptions options;
    options.extraRoutes = [&](const RouteAdder& add) {
        add("GET", "/api/test/throw", "throw", [&](HttpRequest&, HttpResponse& res) {
            ++calls;
            res.body = "partial";
            throw std::runtime_error("handler failed");
        });
    };
    Server s(config_with(""), options);
    const HttpResponse res = call(s, "GET", "/api/test/throw");
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(call(s, "GET", "/api/version").status, 200);
}
