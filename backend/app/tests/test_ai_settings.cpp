// The AI assistant's settings and session through the real program: the
// updates, the masked key, the refused addresses, an older build's file
// with the key in the clear, and the session lists.
#include "AISettings.h"
#include "program_fixture.h"
#include "route_helpers.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace kor::app;
using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "sk-abcdefghijklmnop1234";  // 22 characters

struct AIRoutes : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/data/projects";
    std::string settings = dir.path() + "/data/ai_settings.json";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    void start()
    {
        fs::create_directories(root);
        program = std::make_unique<Program>(root, dir.path() + "/backend.log",
                                            std::vector<std::string>{"--data-dir", root, "--port", "0"});
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    std::pair<int, std::string> put(const std::string& path, const std::string& body)
    {
        auto r = http->Put(path, body, "application/json");
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    std::string get(const std::string& path)
    {
        auto r = http->Get(path);
        return r ? r->body : "";
    }
};

}  // namespace

TEST(AISettingsRules, MaskAndAddresses)
{
    EXPECT_EQ(maskAPIKey(""), "");
    EXPECT_EQ(maskAPIKey("  "), "");
    EXPECT_EQ(maskAPIKey("12345678"), "****");
    EXPECT_EQ(maskAPIKey("abcd123456789012wxyz"), "abcd****wxyz");
    struct Case {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://api.example.com/v1", true}, {"HTTPS://API.example.com", true},
        {"http://localhost", true},           {"http://localhost:11434/v1", true},
        {"http://127.0.0.1/x", true},         {"http://[::1]:8080", true},
        {"http://localhost.evil.com", false}, {"http://example.com", false},
        {"ftp://localhost", false},           {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validAIBaseURL(c.url), c.ok) << c.url;
}

TEST_F(AIRoutes, UpdatesKeepTheKeyOutOfTheFile)
{
    start();
    EXPECT_EQ(get("/api/ai/config"),
              R"({"configured":false,"provider":"openai","base_url":")" + std::string(kDefaultAIBaseURL) +
                  R"(","chat_model":"deepseek-v4-flash","diagnose_model":"deepseek-v4-pro","context_consent":"ask",)"
                  R"("api_key_masked":"","api_key_storage":"memory"})"
                  "\n");
    struct Case {
        const char* name;
        std::string body;
        int status;
        // configured|base_url|chat_model|context_consent|api_key_masked, or the error text
        std::string expected;
    } cases[] = {
        {"key and address", std::string(R"({"api_key":" )") + kKey + R"( ","base_url":"http://localhost:11434/v1///"})",
         200, "true|http://localhost:11434/v1|deepseek-v4-flash|ask|sk-a****1234"},
        {"absent key and blank members keep", R"({"chat_model":"  ","base_url":"","context_consent":"OFF"})", 200,
         "true|http://localhost:11434/v1|deepseek-v4-flash|ask|sk-a****1234"},
        {"models trimmed, off with a space", R"({"chat_model":" m1 ","context_consent":"off "})", 200,
         "true|http://localhost:11434/v1|m1|off|sk-a****1234"},
        {"remote plain http refused", R"({"base_url":"http://example.com"})", 400,
         "baseUrl 必须以 https:// 开头（本地模型可用 http://localhost）"},
        {"upper-case scheme kept", R"({"base_url":"HTTPS://Api.Example.com/"})", 200,
         "true|HTTPS://Api.Example.com|m1|off|sk-a****1234"},
        {"not a text", R"({"api_key":5})", 400, "invalid request body"},
        {"not an object", R"([])", 400, "invalid request body"},
        {"empty key clears", R"({"api_key":""})", 200, "false|HTTPS://Api.Example.com|m1|off|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = put("/api/ai/config", c.body);
        EXPECT_EQ(status, c.status) << body;
        if (status == 200)
            EXPECT_EQ(member(body, {"configured"}) + "|" + member(body, {"base_url"}) + "|" +
                          member(body, {"chat_model"}) + "|" + member(body, {"context_consent"}) + "|" +
                          member(body, {"api_key_masked"}),
                      c.expected);
        else
            EXPECT_EQ(member(body, {"error"}), c.expected);
        const std::string file = read_all(settings);
        EXPECT_EQ(member(file, {"api_key"}), "");
        EXPECT_EQ(file.find("abcdefgh"), std::string::npos);
        struct stat st {};
        ASSERT_EQ(::stat(settings.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(read_all(dir.path() + "/backend.log").find("abcdefgh"), std::string::npos);
}

TEST_F(AIRoutes, AnOlderFilesKeyMovesOutOfTheClearAtOnce)
{
    fs::create_directories(root);
    std::ofstream(settings) << R"({"provider":"openai","base_url":"https://x.example/v1","chat_model":"  ",)"
                               R"("api_key":")"
                            << kKey << R"("})";
    start();
    const std::string config = get("/api/ai/config");
    EXPECT_EQ(member(config, {"configured"}), "true");
    EXPECT_EQ(member(config, {"chat_model"}), "deepseek-v4-flash");
    EXPECT_EQ(member(config, {"api_key_masked"}), "sk-a****1234");
    // Rewritten at the first read, the key still in use.
    EXPECT_EQ(member(read_all(settings), {"api_key"}), "");
    EXPECT_EQ(member(read_all(settings), {"base_url"}), "https://x.example/v1");
    EXPECT_EQ(member(get("/api/ai/config"), {"configured"}), "true");
    EXPECT_EQ(member(put("/api/ai/config", R"({"provider":"openai"})").second, {"api_key_masked"}), "sk-a****1234");
    EXPECT_EQ(read_all(settings).find("abcdefgh"), std::string::npos);
}

TEST_F(AIRoutes, SessionListsAreNeverNull)
{
    start();
    const std::string empty = R"({"messages":[],"consented_projects":[]})"
                              "\n";
    EXPECT_EQ(get("/api/ai/session"), empty);
    struct Case {
        const char* body;
        int status;
        const char* stored;
    } cases[] = {
        {"{}", 200, R"({"messages":[],"consented_projects":[]})"},
        {R"({"messages":[{"role":"user","content":"hi"},7],"consented_projects":["p1"]})", 200,
         R"({"messages":[{"content":"hi","role":"user"},7],"consented_projects":["p1"]})"},
        {R"({"messages":null,"consented_projects":["p2"]})", 200, R"({"messages":[],"consented_projects":["p2"]})"},
        {R"({"messages":{}})", 400, R"({"messages":[],"consented_projects":["p2"]})"},
        {R"({"consented_projects":[1]})", 400, R"({"messages":[],"consented_projects":["p2"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto [status, body] = put("/api/ai/session", c.body);
        EXPECT_EQ(status, c.status) << body;
        EXPECT_EQ(get("/api/ai/session"), std::string(c.stored) + "\n");
    }
    // A damaged file reads as empty.
    std::ofstream(dir.path() + "/data/ai_session.json") << "{damaged";
    EXPECT_EQ(get("/api/ai/session"), empty);
}
