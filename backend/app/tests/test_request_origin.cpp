// Who may drive the backend, through the real program on a loopback port:
// a page of a foreign origin or behind a rebound DNS name is refused before
// any handler runs, the shell's and the front end's own origins are served,
// and the open health route shows no program folders to a caller without
// the session token.
#include "JsonText.h"
#include "program_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

using namespace kor::app::program_test;

namespace {

constexpr const char* kHostRefused = "{\"error\":\"host not allowed\"}\n";
constexpr const char* kOriginRefused = "{\"error\":\"origin not allowed\"}\n";

struct Backend {
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    int port = 0;

    explicit Backend(const std::vector<std::string>& env = {})
    {
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        port = program->wait_for_port();
        EXPECT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    std::size_t projectCount()
    {
        const auto r = http->Get("/api/projects");
        EXPECT_TRUE(r && r->status == 200);
        return r ? kor::json::parse(r->body).value.items().size() : 0;
    }
};

} // namespace

// Started as the README starts it in development (no token): a page can
// neither post to it from another origin nor reach it under another name.
TEST(RequestOrigin, AnOpenBackendServesOnlyItsOwnOrigins)
{
    Backend b;
    ASSERT_GT(b.port, 0);
    const std::string self = "127.0.0.1:" + std::to_string(b.port);
    struct Case {
        const char* name;
        httplib::Headers headers;
        int status;
        std::string body;        // the whole answer, or "" to skip
        const char* allowOrigin; // the allow-origin header expected
    };
    const Case cases[] = {
        {"a foreign page's form post",
         {{"Origin", "http://evil.example"}},
         403,
         kOriginRefused,
         ""},
        {"a rebound DNS name",
         {{"Host", "evil.example:" + std::to_string(b.port)}},
         403,
         kHostRefused,
         ""},
        {"a loopback name on another port", {{"Host", "localhost:1"}}, 403, kHostRefused, ""},
        {"a foreign page under a rebound name",
         {{"Host", "evil.example:" + std::to_string(b.port)}, {"Origin", "http://evil.example"}},
         403,
         kHostRefused,
         ""},
        {"the front end's server",
         {{"Origin", "http://127.0.0.1:9988"}},
         200,
         "",
         "http://127.0.0.1:9988"},
        {"the shell's web view",
         {{"Origin", "ombrelix://localhost"}},
         200,
         "",
         "ombrelix://localhost"},
        {"a native client under localhost",
         {{"Host", "localhost:" + std::to_string(b.port)}},
         200,
         "",
         ""},
    };
    std::size_t created = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = b.http->Post("/api/projects", c.headers, "{\"name\":\"x\"}", "text/plain");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        if (!c.body.empty()) {
            EXPECT_EQ(r->body, c.body);
        }
        EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), c.allowOrigin);
        created += r->status == 200;
    }
    EXPECT_EQ(b.projectCount(), created) << "a refused request changes nothing";

    // A foreign page's read is answered without an allow-origin header, so
    // its script cannot see the answer; its preflight gets no grant.
    const auto read = b.http->Get("/api/projects", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->get_header_value("Access-Control-Allow-Origin"), "");
    httplib::Request preflight;
    preflight.method = "OPTIONS";
    preflight.path = "/api/projects";
    preflight.headers = {{"Origin", "http://evil.example"},
                         {"Access-Control-Request-Method", "PUT"}};
    const auto pre = b.http->send(preflight);
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "");
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Methods"), "");

    const auto health = b.http->Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body.find("\"path\""), std::string::npos) << health->body;
    EXPECT_EQ(health->body.find("/usr/"), std::string::npos) << health->body;
}

// With a session token the routes are gated, so any origin may be granted;
// the health route names the programs' folders to the token's holder only.
TEST(RequestOrigin, ATokenGatedBackendGrantsEveryOrigin)
{
    Backend b({"APP_SESSION_TOKEN=s3cret", "APP_MESHER_PATH=/usr/bin/gmsh"});
    ASSERT_GT(b.port, 0);
    const auto refused =
        b.http->Post("/api/projects", {{"Origin", "http://evil.example"}}, "{}", "text/plain");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401) << "the gate refuses what the origin rule lets through";
    EXPECT_EQ(refused->get_header_value("Access-Control-Allow-Origin"), "*");

    const auto open = b.http->Get("/api/health");
    const auto held = b.http->Get("/api/health", {{"X-Ombrelix-Session", "s3cret"}});
    ASSERT_TRUE(open && held);
    EXPECT_EQ(open->body.find("\"path\""), std::string::npos) << open->body;
    EXPECT_NE(held->body.find("\"path\":\"/usr/bin/gmsh\""), std::string::npos) << held->body;
    const auto rebound =
        b.http->Get("/api/health", {{"Host", "evil.example:" + std::to_string(b.port)}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
}
