// The AI chat relay through the real program against a stand-in chat
// service on 127.0.0.1: the request it sends, the status texts, reasoning
// text folded in, streams passed through unchanged, the caps on whole and
// streamed answers, background tasks and the connectivity test.
#include "AIRelay.h"
#include "JsonText.h"
#include "program_fixture.h"
#include "route_helpers.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace kor::app;
using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

// Distinctive on purpose: the log checks below search for a piece of it.
constexpr const char* kKey = "sk-relay-test-key-0123456789";

// Answers POST /v1/chat/completions as `mode` says and records the request.
struct StandInChat {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards mode, status, answer, body and authorization, which the test thread and the server's
    // handler threads share.
    std::mutex mu;
    std::string mode = "whole";
    int status = 200;
    std::string answer;
    std::string body, authorization;
    // Atomic because the endless provider reads it without taking mu.
    std::atomic<bool> stopping{false};

    StandInChat()
    {
        server.Post(
            "/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
                std::string m;
                {
                    // Takes mode and status as one pair and records the request. The lock must end
                    // with this block: the "whole" branch locks mu again, and a std::mutex cannot
                    // be locked twice by one thread.
                    std::lock_guard lock(mu);
                    body = req.body;
                    authorization = req.get_header_value("Authorization");
                    m = mode;
                    res.status = status;
                }
                if (m == "whole") {
                    std::lock_guard lock(mu);
                    res.set_content(answer, "application/json");
                } else if (m == "stream") {
                    res.set_chunked_content_provider(
                        "text/event-stream", [](size_t, httplib::DataSink& sink) {
                            for (const char* event : {"data: {\"reasoning_content\":\"r\"}\n\n",
                                                      "data: {\"a\":1}\n\n", "data: [DONE]\n\n"})
                                sink.write(event, std::strlen(event));
                            // Ends the chunked body properly after the three events, so the relay
                            // sees a complete stream.
                            sink.done();
                            return true;
                        });
                } else { // endless
                    // Every mode but "whole" and "stream" lands here; only "endless-stream" is
                    // labelled as an event stream.
                    res.set_chunked_content_provider(
                        m == "endless-stream" ? "text/event-stream" : "application/json",
                        [this](size_t, httplib::DataSink& sink) {
                            static const std::string block(65536, 'x');
                            // Returning false ends the answer, either because the fixture is going
                            // down or because the relay has hung up and the write fails.
                            return !stopping && sink.write(block.data(), block.size());
                        });
                }
            });
        // Binding before the thread starts makes the port known at once and lets the system choose
        // a free one.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // Waits for the server to run, so that a test neither sends to it nor stops it before it
        // listens.
        waitFor([this] { return server.is_running(); }, std::chrono::seconds(60));
    }
    ~StandInChat()
    {
        // The order matters: the flag first lets endless answers finish, then stop() ends the
        // listening, and only then can join() return. Destroying a thread that was not joined
        // would end the test program.
        stopping = true;
        server.stop();
        thread.join();
    }
    // Leaving out the third argument clears the previous answer. The request recorded last is
    // kept.
    void set(const std::string& m, int s, const std::string& a = "")
    {
        std::lock_guard lock(mu);
        mode = m;
        status = s;
        answer = a;
    }
    std::string sent(std::initializer_list<const char*> path)
    {
        std::lock_guard lock(mu);
        return member(body, path);
    }
};

struct AIRelay : ::testing::Test {
    TempDir dir;
    // One level below data, because the backend keeps its AI debug log beside the projects folder,
    // where a test below reads it.
    std::string root = dir.path() + "/data/projects";
    StandInChat chat;
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    int backendPort = 0;

    void SetUp() override
    {
        fs::create_directories(root);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        backendPort = port;
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(120));
        const auto configured = put("/api/ai/config", std::string(R"({"api_key":")") + kKey +
                                                          R"(","base_url":"http://127.0.0.1:)" +
                                                          std::to_string(chat.port) + R"(/v1/"})");
        ASSERT_EQ(configured.first, 200) << configured.second;
    }
    std::pair<int, std::string> put(const std::string& path, const std::string& body)
    {
        auto r = http->Put(path, body, "application/json");
        // A status of -1 means that no HTTP answer came at all, which fails any comparison with a
        // real status.
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    std::pair<int, std::string> post(const std::string& path, const std::string& body)
    {
        auto r = http->Post(path, body, "application/json");
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
};

} // namespace

// Reasoning text replaces content only when the content is blank; blank reasoning is dropped
// without adding a content member. Choices that are not objects, and bodies that are not JSON
// objects, come back unchanged.
TEST(AIRelayPieces, ReasoningTextAndTasks)
{
    struct Case {
        const char* body;
        const char* expected;
    } cases[] = {
        {R"({"choices":[{"message":{"content":" ","reasoning_content":"why"}}]})",
         R"({"choices":[{"message":{"content":"why"}}]})"},
        {R"({"choices":[{"message":{"content":"a","reasoning_content":"why"}}]})",
         R"({"choices":[{"message":{"content":"a"}}]})"},
        {R"({"choices":[{"message":{"reasoning_content":" "}},3]})",
         R"({"choices":[{"message":{}},3]})"},
        {"not json", "not json"},
        {"[1]", "[1]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripReasoningContent(c.body), c.expected) << c.body;

    aiTaskRegistry tasks;
    const kor::SysTime t0 = std::chrono::system_clock::now();
    auto old = std::make_shared<aiTask>();
    old->ID = "old";
    old->CreatedAt = t0;
    auto young = std::make_shared<aiTask>();
    young->ID = "young";
    young->CreatedAt = t0 + std::chrono::minutes(15);
    ASSERT_TRUE(tasks.add(old));
    ASSERT_TRUE(tasks.add(young));
    // At 9 minutes the first task is still there. At 25 minutes it is 25 minutes old and goes,
    // while the second, created at 15, is just 10 minutes old and stays.
    tasks.cleanup(t0 + std::chrono::minutes(9));
    EXPECT_TRUE(tasks.get("old"));
    tasks.cleanup(t0 + std::chrono::minutes(25));
    EXPECT_FALSE(tasks.get("old"));
    EXPECT_TRUE(tasks.get("young"));
    // At most 64 pending tasks; finished ones do not count.
    for (int i = 0; i < 63; ++i) {
        // With "young" still pending, these 63 bring the count to 64, so the next add is refused.
        auto t = std::make_shared<aiTask>();
        t->ID = std::to_string(i);
        t->CreatedAt = t0;
        ASSERT_TRUE(tasks.add(t)) << i;
    }
    auto extra = std::make_shared<aiTask>();
    extra->ID = "extra";
    EXPECT_FALSE(tasks.add(extra));
    // The registry shares the task object, so it sees the change at once: 63 are pending now and
    // the same extra task is accepted.
    young->Status = "done";
    EXPECT_TRUE(tasks.add(extra));
}

TEST(AIDebugLog, RotatesBeforeALineWouldPassTheBound)
{
    kor::app::testing::TempDir dir;
    // Only names the folder in which the log is expected; the test never creates the settings
    // file.
    const std::string settings = dir.path() + "/ai_settings.json";
    const std::string log = dir.path() + "/ai_debug.log";
    // Signed, so that the sums and differences below do not mix signed and unsigned values.
    const auto size = [](const std::string& p) {
        return static_cast<std::int64_t>(fs::file_size(p));
    };

    // The time stamp's length, from a first line: size = stamp + " " + message + "\n".
    aiDebugLog(settings, "m");
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The first line is the stamp, a space, "m" and a newline: three bytes more than the stamp.
    const std::int64_t stamp = size(log) - 3;
    ASSERT_GE(stamp, 20);
    // Builds the message for a line of the given total length, taking off the stamp, the space and
    // the newline. With a stamp of 20, a line of 100 bytes needs 78 characters. This relies on
    // every stamp having the same width.
    const auto lineOf = [&](std::int64_t bytes) {
        return std::string(static_cast<std::size_t>(bytes - stamp - 2), 'x');
    };

    // Filled to exactly the bound: the file is kept; the next byte starts a new one.
    aiDebugLog(settings, lineOf(kAIDebugLogLimit - size(log)));
    EXPECT_EQ(size(log), kAIDebugLogLimit);
    EXPECT_FALSE(fs::exists(log + ".1"));
    aiDebugLog(settings, "next");
    EXPECT_EQ(size(log + ".1"), kAIDebugLogLimit);
    // The new file holds one line: the stamp, a space, the four letters of "next" and a newline.
    EXPECT_EQ(size(log), stamp + 6);

    // Many entries: two files at most, each within the bound, the newest entries kept in order.
    const std::string pad(60000, 'p');
    constexpr int kEntries = 150; // a little over two files
    for (int i = 0; i < kEntries; ++i)
        aiDebugLog(settings, "entry " + std::to_string(i) + " " + pad);
    EXPECT_LE(size(log), kAIDebugLogLimit);
    EXPECT_LE(size(log + ".1"), kAIDebugLogLimit);
    // The older file was full: its next line did not fit.
    EXPECT_GT(size(log + ".1") + stamp + 70000, kAIDebugLogLimit);
    EXPECT_FALSE(fs::exists(log + ".2"));
    std::vector<int> seen;
    // The older file comes first, so the numbers are collected in the order they were written.
    for (const std::string& file : {log + ".1", log}) {
        std::istringstream in(read_all(file));
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(" entry ");
            // The marker must follow the stamp directly, which shows that no line was cut or
            // merged. The "next" line has no marker and would fail here; the file that held it has
            // been rotated out by now.
            ASSERT_EQ(at, static_cast<std::size_t>(stamp)) << file;
            ASSERT_TRUE(line.ends_with(" " + pad)) << file;
            // Skips the seven characters of " entry "; stoi then stops at the space before the
            // padding.
            seen.push_back(std::stoi(line.substr(at + 7)));
        }
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), kEntries - 1);
    EXPECT_GT(seen.front(), 0); // the first file of entries is gone
    // Numbers without a gap across both files show that no entry was lost or repeated at the
    // rotation between them.
    for (std::size_t i = 1; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], seen[i - 1] + 1) << i;
}

TEST_F(AIRelay, WholeAnswersAndTheRequestSent)
{
    const std::string reasoning =
        R"({"choices":[{"message":{"content":"","reasoning_content":"because"}}]})";
    struct Case {
        const char* name;
        std::string request;
        int upstream;
        std::string answer;
        int status;
        std::string expected;
    } cases[] = {
        {"chat", R"({"mode":"chat","messages":[{"role":"user","content":"hi"}],"max_tokens":0})",
         200, reasoning, 200, R"({"choices":[{"message":{"content":"because"}}]})"},
        {"not json passes", R"({"messages":[1]})", 200, "plain text", 200, "plain text"},
        {"403", R"({"messages":[1]})", 403, "{}", 502,
         R"({"error":"AI 密钥无效（401），请检查 API Key"})"},
        {"404", R"({"messages":[1]})", 404, "{}", 502,
         R"({"error":"AI 接口不存在（404），请检查 baseUrl 是否为 OpenAI 兼容端点"})"},
        {"429", R"({"messages":[1]})", 429, "{}", 502,
         R"({"error":"AI 服务限流（429），请稍后再试"})"},
        {"500", R"({"messages":[1]})", 500, "{}", 502,
         R"({"error":"AI 服务返回错误，请稍后再试"})"},
        {"no messages", R"({"messages":[]})", 200, "{}", 400, R"({"error":"messages required"})"},
        {"not a request", R"({"stream":"yes","messages":[1]})", 200, "{}", 400,
         R"({"error":"invalid request body"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat.set("whole", c.upstream, c.answer);
        const auto [status, body] = post("/api/ai/chat", c.request);
        EXPECT_EQ(status, c.status);
        // The relay's own error bodies end in a newline; an upstream answer is passed on without
        // one added.
        EXPECT_EQ(body, c.expected + (status == 200 ? "" : "\n"));
    }
    chat.set("whole", 200, "{}");
    ASSERT_EQ(post("/api/ai/chat",
                   R"({"mode":"diagnose","messages":[1],"max_tokens":512,"stream":false})")
                  .first,
              200);
    EXPECT_EQ(chat.sent({"model"}), "deepseek-v4-pro");
    EXPECT_EQ(chat.sent({"thinking"}), R"({"type":"enabled"})");
    EXPECT_EQ(chat.sent({"max_tokens"}), "512");
    EXPECT_EQ(chat.sent({"stream_options"}), "<absent>");
    {
        // A handler thread writes this member, so the test reads it under the same lock.
        std::lock_guard lock(chat.mu);
        EXPECT_EQ(chat.authorization, std::string("Bearer ") + kKey);
    }
    // Chat mode picks another model and sends no thinking member; the empty tools list and the
    // max_tokens that was not given are left out instead of being sent as empty values.
    ASSERT_EQ(post("/api/ai/chat", R"({"mode":"chat","messages":[1],"tools":[]})").first, 200);
    EXPECT_EQ(chat.sent({"model"}), "deepseek-v4-flash");
    EXPECT_EQ(chat.sent({"thinking"}), "<absent>");
    EXPECT_EQ(chat.sent({"max_tokens"}), "<absent>");
    EXPECT_EQ(chat.sent({"tools"}), "<absent>");
    // An endless whole answer is cut at 16 MiB.
    chat.set("endless", 200);
    EXPECT_EQ(post("/api/ai/chat", R"({"messages":[1]})"),
              (std::pair<int, std::string>{502, "{\"error\":\"AI 服务返回错误，请稍后再试\"}\n"}));
    // The key never reaches the debug log nor the backend's log.
    const std::string debug = read_all(dir.path() + "/data/ai_debug.log");
    // Shows that the debug log exists and was written. Without it the next check would also pass
    // on a missing file, which reads as "".
    EXPECT_NE(debug.find("upstream status=200"), std::string::npos);
    EXPECT_EQ(debug.find("relay-test-key"), std::string::npos);
    EXPECT_EQ(read_all(dir.path() + "/backend.log").find("relay-test-key"), std::string::npos);
}

TEST_F(AIRelay, StreamsPassThroughAndEndAtTheCap)
{
    chat.set("stream", 200);
    auto r = http->Post("/api/ai/chat", R"({"messages":[1],"stream":true})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Unlike a whole answer, a stream keeps its reasoning_content: the events arrive byte for
    // byte.
    EXPECT_EQ(r->body,
              "data: {\"reasoning_content\":\"r\"}\n\ndata: {\"a\":1}\n\ndata: [DONE]\n\n");
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/event-stream");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache");
    EXPECT_EQ(chat.sent({"stream_options"}), R"({"include_usage":true})");

    chat.set("endless-stream", 200);
    std::size_t received = 0;
    std::string tail;
    // Read piece by piece instead of through the HTTP client, so the test counts the bytes and
    // keeps only the end in memory.
    outgoingRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(backendPort) + "/api/ai/chat";
    request.body = R"({"messages":[1],"stream":true})";
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = std::chrono::milliseconds(0);
    streamCallbacks callbacks;
    callbacks.head = [](long status, const std::string&) { return status == 200; };
    callbacks.piece = [&](std::string_view piece) {
        received += piece.size();
        tail += piece;
        // Keeps the last 200 bytes: a piece of 4,096 on a full tail makes 4,296, and the first
        // 4,096 are erased.
        if (tail.size() > 200)
            tail.erase(0, tail.size() - 200);
        return true;
    };
    const kor::Error endless = streamRequest(request, callbacks);
    ASSERT_FALSE(endless) << endless.text();
    EXPECT_LE(received, kAIStreamLimit + 1000);
    EXPECT_GE(received, kAIStreamLimit - 65536);
    // The status 200 has already gone out when the cap is reached, so the error can only be told
    // as a last event within the stream.
    EXPECT_NE(tail.find("data: {\"error\":\"AI 服务返回错误，请稍后再试\"}\n\n"), std::string::npos)
        << tail;
}

TEST_F(AIRelay, TasksAndTheConnectivityTest)
{
    chat.set("whole", 200, R"({"choices":[{"message":{"content":"ok"}}]})");
    const auto [status, created] = post("/api/ai/chat-task", R"({"messages":[1]})");
    // 202 means accepted, not answered: the result is fetched by polling with the task's id.
    ASSERT_EQ(status, 202) << created;
    const std::string id = member(created, {"task_id"});
    std::string view;
    ASSERT_TRUE(waitFor([&] {
        view = http->Get("/api/ai/chat-task/" + id)->body;
        // Any status other than "pending" ends the wait, a failure too; the comparison after it
        // decides whether the outcome is right.
        return member(view, {"status"}) != "pending";
    }));
    // The upstream answer is embedded as JSON, not as a quoted string.
    EXPECT_EQ(view, R"({"status":"done","body":{"choices":[{"message":{"content":"ok"}}]}})"
                    "\n");
    chat.set("whole", 429, "{}");
    const std::string failing =
        member(post("/api/ai/chat-task", R"({"messages":[1]})").second, {"task_id"});
    ASSERT_TRUE(waitFor([&] {
        view = http->Get("/api/ai/chat-task/" + failing)->body;
        return member(view, {"status"}) != "pending";
    }));
    EXPECT_EQ(view, R"({"status":"error","error":"AI 服务限流（429），请稍后再试"})"
                    "\n");
    EXPECT_EQ(http->Get("/api/ai/chat-task/none")->status, 404);

    EXPECT_EQ(post("/api/ai/test", "").second,
              "{\"ok\":false,\"error\":\"AI 服务限流（429），请稍后再试\"}\n");
    chat.set("whole", 200, "{}");
    EXPECT_EQ(post("/api/ai/test", "").second, "{\"ok\":true}\n");
    // The connectivity test asks for a single token, which keeps its request small.
    EXPECT_EQ(chat.sent({"max_tokens"}), "1");
    // Not configured once the key is cleared.
    ASSERT_EQ(put("/api/ai/config", R"({"api_key":""})").first, 200);
    // Without a key, the connectivity test says so in its body, while a chat request is refused
    // with 503.
    EXPECT_EQ(post("/api/ai/test", "").second, "{\"ok\":false,\"error\":\"AI 未配置\"}\n");
    EXPECT_EQ(post("/api/ai/chat", R"({"messages":[1]})").first, 503);
}
