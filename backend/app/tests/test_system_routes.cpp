// The update check against a stand-in cloud service on 127.0.0.1, the
// client error files and their bounds, and the storage, cache, update and
// client error routes through the real program.
#include "ClientErrors.h"
#include "CloudUpdate.h"
#include "Ed25519TestKey.h"
#include "JsonText.h"
#include "ManualTimeSource.h"
#include "UpdateManifest.h"
#include "program_fixture.h"
#include "route_helpers.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace kor::app;
using namespace kor::app::program_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A stand-in cloud (POST) or update channel (GET): answers with the status
// and body set by the test and records what it got.
struct StandInCloud {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // The handler runs on the server's threads while the test runs on its own, so it holds mu
    // while it reads status and answer and writes path, body and headers.
    std::mutex mu;
    int status = 200;
    std::string answer;
    // An empty path means that no request has arrived, which the tests of an unused cloud rely on.
    std::string path, body;
    httplib::Headers headers;

    StandInCloud()
    {
        const auto record = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu);
            path = req.path;
            body = req.body;
            headers = req.headers;
            res.status = status;
            res.set_content(answer, "application/json");
        };
        // The pattern matches any path, so a request to a wrong address is still recorded and
        // shows up in the comparison of path instead of as a bare 404.
        server.Post(R"(/.*)", record);
        server.Get(R"(/.*)", record);
        // Binding comes before the thread starts, so port holds the chosen number by the time
        // config() builds an address from it.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        // stop() before the loop runs would leave it running.
        waitFor([this] { return server.is_running(); }, std::chrono::seconds(60));
    }
    ~StandInCloud()
    {
        // stop() makes listen_after_bind return. Without it the join would wait forever, and
        // without the join the destructor of a joinable std::thread would end the process.
        server.stop();
        thread.join();
    }
    // Gives "<absent>" for a missing header, so that a test can tell it from an empty one. It
    // locks mu itself, and std::mutex is not recursive, so the caller must not hold the lock.
    std::string header(const std::string& name)
    {
        std::lock_guard lock(mu);
        const auto it = headers.find(name);
        return it == headers.end() ? "<absent>" : it->second;
    }
    // A configuration with the cloud switched on and pointed at this server. The suffix goes
    // unchanged behind the port, which lets a test add trailing slashes; an empty secret stands
    // for a device that does not sign.
    Config config(const std::string& suffix = "", const std::string& secret = "")
    {
        Config c;
        c.Version = "1.2.3";
        c.CloudEnabled = true;
        c.CloudURL = "http://127.0.0.1:" + std::to_string(port) + suffix;
        c.DeviceSignatureSecret = secret;
        return c;
    }
};

// One line of JSON without added spaces, so one string comparison covers the members, their order
// and their nulls.
std::string compact(const kor::json::Value& v)
{
    return kor::json::to_string(v);
}

} // namespace

// The two parts are 16 and 12 bytes and give the 28-byte message of the RFC only when joined in
// this order with nothing between them. A separator, a swap or upper-case hex digits would change
// the result.
TEST(CloudUpdate, SignatureIsTheHmacOfFingerprintAndTimestamp)
{
    // RFC 4231 test case 2, the message split between fingerprint and timestamp.
    EXPECT_EQ(computeDeviceSignature("what do ya want ", "for nothing?", "Jefe"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CloudUpdate, AnswersOfTheCloud)
{
    StandInCloud cloud;
    const std::string nulls =
        R"("patch_url":null,"patch_manifest_url":null,"patch_base_version":null,)"
        R"("patch_checksum_sha256":null,)";
    // An empty expected text stands for the common failure object below. The first row shows the
    // cleaning of fields: "  2.0.0 " loses its spaces, a blank changelog becomes null, and so does
    // a patch_size sent as the number 123. The second shows that the text "true" and the number 1
    // do not count as true, while a patch_size sent as text passes through.
    struct Case {
        const char* name;
        int status;
        std::string answer;
        std::string expected;
    } cases[] = {
        {"update", 200,
         R"({"update_available":true,"latest_version":"  2.0.0 ","force_update":false,)"
         R"("download_url":"https://example.invalid/k.tar","patch_size":123,"changelog":" ","checksum_sha256":"ab"})",
         R"({"update_available":true,"current_version":"1.2.3","latest_version":"2.0.0","force_update":false,)"
         R"("download_url":"https://example.invalid/k.tar",)" +
             nulls + R"("patch_size":null,"changelog":null,"checksum_sha256":"ab","error":null})"},
        {"text flags", 200, R"({"update_available":"true","force_update":1,"patch_size":"77"})",
         R"({"update_available":false,"current_version":"1.2.3","latest_version":null,"force_update":false,)"
         R"("download_url":null,)" +
             nulls + R"("patch_size":"77","changelog":null,"checksum_sha256":null,"error":null})"},
        {"204 empty", 204, "", ""},
        {"500", 500, R"({"update_available":true})", ""},
        {"not an object", 200, "[1]", ""},
        {"plain http download", 200,
         R"({"update_available":true,"download_url":"http://example.invalid/k"})", ""},
        {"plain http patch", 200,
         R"({"update_available":true,"patch_url":"ftp://example.invalid/p"})", ""},
        {"object past 1 MiB", 200, R"({"changelog":")" + std::string(1048576 - 15, 'x') + R"("})",
         ""},
    };
    // A failed check keeps the current version and drops everything the answer said: the 500 row
    // sends update_available true and still has to come out as false.
    const std::string failed =
        R"({"update_available":false,"current_version":"1.2.3","latest_version":null,)"
        R"("force_update":false,"download_url":null,)" +
        nulls +
        R"("patch_size":null,"changelog":null,"checksum_sha256":null,)"
        R"("error":"Cloud request failed"})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The lock must end before the check starts. The handler needs the same mutex to
            // answer, so holding it here would stall the request until the client gave up.
            std::lock_guard lock(cloud.mu);
            cloud.status = c.status;
            cloud.answer = c.answer;
        }
        // The address ends in two slashes here, and the path recorded below must still start with
        // a single one, so the client has to drop them before it adds its own path.
        EXPECT_EQ(compact(checkForUpdates(cloud.config("//")).toJSON()),
                  c.expected.empty() ? failed : c.expected);
        std::lock_guard lock(cloud.mu);
        EXPECT_EQ(cloud.path, "/v1/client/check-update");
    }
    // Exactly 1 MiB decodes; one byte more does not.
    {
        std::lock_guard lock(cloud.mu);
        cloud.status = 200;
        // The text around the x's is 16 bytes, 14 before and 2 after, so 1048576 - 16 of them fill
        // the limit exactly. The table's last row uses one more x and lands on 1048577.
        cloud.answer = R"({"changelog":")" + std::string(1048576 - 16, 'x') + R"("})";
        ASSERT_EQ(cloud.answer.size(), 1048576u);
    }
    // No error means that the object was decoded; a body refused for its size would give "Cloud
    // request failed" as in the table.
    EXPECT_EQ(checkForUpdates(cloud.config()).Error, std::nullopt);
}

TEST(CloudUpdate, RequestCarriesIdentityAndSignatureOnlyWithASecret)
{
    StandInCloud cloud;
    cloud.answer = "{}";
    // This moment is 1767225601 s and 750 ms. The fraction lies above one half on purpose:
    // rounding to the nearest second would give 1767225602 and fail the stamp check.
    const kor::ManualTimeSource time(kor::SysTime{std::chrono::milliseconds(1767225601750)});
    // The first two secrets are empty or blank and must leave the request unsigned. The third has
    // a space on both sides, which must not become part of the key.
    for (const std::string secret : {"", "  \t", " s3cret-key "}) {
        SCOPED_TRACE("secret '" + secret + "'");
        EXPECT_EQ(checkForUpdates(cloud.config("", secret), time).Error, std::nullopt);
        const auto doc = kor::json::parse(cloud.body);
        ASSERT_FALSE(doc.err) << cloud.body;
        EXPECT_EQ(member(cloud.body, {"platform"}), "linux");
        EXPECT_EQ(member(cloud.body, {"app_version"}), "1.2.3");
        EXPECT_EQ(member(cloud.body, {"current_version"}), "1.2.3");
        // The two identifiers depend on the machine that runs the test, so their lengths are
        // checked and not their values.
        EXPECT_EQ(member(cloud.body, {"machine_id"}).size(), 32u);
        // Taken from the body that was sent, because the expected signature below must cover the
        // same fingerprint that the cloud receives.
        const std::string fingerprint = member(cloud.body, {"fingerprint"});
        EXPECT_EQ(fingerprint.size(), 64u);
        EXPECT_EQ(cloud.header("User-Agent"), "KOR/1.2.3 (linux)");
        EXPECT_EQ(cloud.header("Content-Type"), "application/json");
        const std::string stamp = cloud.header("X-Device-Timestamp");
        // find_first_not_of gives npos for an empty text as well as for one of blanks, so this
        // branch takes both unsigned cases.
        if (secret.find_first_not_of(" \t") == std::string::npos) {
            EXPECT_EQ(stamp, "<absent>");
            EXPECT_EQ(cloud.header("X-Device-Signature"), "<absent>");
            continue;
        }
        // The stamp is the signing moment on the client's clock, in whole
        // seconds since the epoch (the fraction dropped).
        EXPECT_EQ(stamp, "1767225601");
        // The expected value is computed with the trimmed key. Signing with " s3cret-key " would
        // give another digest.
        EXPECT_EQ(cloud.header("X-Device-Signature"),
                  computeDeviceSignature(fingerprint, "1767225601", "s3cret-key"));
        // The search uses the middle of the secret, so it finds a leak in the body with or without
        // the surrounding spaces.
        EXPECT_EQ(cloud.body.find("s3cret"), std::string::npos);
    }
}

namespace {

// Version and architecture are pasted in without escaping, so they must hold nothing that JSON
// would escape. The delta's base version is fixed at 1.2.3, the version that StandInCloud::config
// reports. The two checksums use different letters so that a mix-up of full package and patch
// shows.
std::string manifestText(const std::string& version, const std::string& arch)
{
    return R"({"format":"ombrelix-update-manifest/1","version":")" + version + R"(","arch":")" +
           arch + R"(","notes":"问题修复: faster","force":true,)" +
           R"("full":{"url":"https://x.example/o.deb","sha256":")" + std::string(64, 'a') +
           R"(","size":3145728},"delta":{"base_version":"1.2.3",)" +
           R"("manifest_url":"https://x.example/m.json","patch":{"url":"https://x.example/p.tar",)" +
           R"("sha256":")" + std::string(64, 'b') + R"(","size":2048}}})";
}

// The manifest travels as a JSON string inside the envelope. The signature covers the text before
// escaping, so a client has to decode the string first and verify exactly those bytes.
std::string envelope(const std::string& text, const kor::test::Ed25519TestKey& signer)
{
    return R"({"manifest":)" + kor::json::to_string(kor::json::Value(text)) + R"(,"signature":")" +
           signer.sign(text) + R"("})";
}

} // namespace

// With a channel, the check asks it, not the cloud: a verified newer
// manifest is the update; 204, a version not newer are none; a manifest
// that does not verify or is for another architecture fails the check.
TEST(ChannelUpdate, TheSignedManifestIsTheUpdateInformation)
{
    // Both servers run and the cloud is fully configured, so an untouched cloud at the end shows
    // that the channel takes precedence and not that the cloud was out of reach.
    StandInCloud cloud, channel;
    const kor::test::Ed25519TestKey key, other;
    Config c = cloud.config();
    // The doubled braces are placeholders that the client fills in. With version 1.2.3 the request
    // goes to /u/linux-<arch>/1.2.3, which the loop below checks.
    c.UpdateEndpoint =
        "http://127.0.0.1:" + std::to_string(channel.port) + "/u/{{target}}/{{current_version}}";
    c.UpdatePublicKey = key.publicBase64();
    // The architecture comes from the build, so that the accepted manifests match the machine on
    // which the test runs.
    const std::string arch = kor::build_architecture();
    // The fields come from both halves of the manifest: download_url and checksum_sha256 from the
    // full package, the patch fields from the delta. patch_size is the delta's 2048 bytes turned
    // into the text "2.0 KB".
    const std::string offer = R"("update_available":true,"current_version":"1.2.3",)"
                              R"("latest_version":"1.2.4","force_update":true,)"
                              R"("download_url":"https://x.example/o.deb",)"
                              R"("patch_url":"https://x.example/p.tar",)"
                              R"("patch_manifest_url":"https://x.example/m.json",)"
                              R"("patch_base_version":"1.2.3","patch_checksum_sha256":")" +
                              std::string(64, 'b') + R"(","patch_size":"2.0 KB",)" +
                              R"("changelog":"问题修复: faster","checksum_sha256":")" +
                              std::string(64, 'a') + R"(","error":null)";
    // Stops before the error member, so that each row can add null for "no update" or the failure
    // text for a check that went wrong.
    const std::string none = R"("update_available":false,"current_version":"1.2.3",)"
                             R"("latest_version":null,"force_update":false,"download_url":null,)"
                             R"("patch_url":null,"patch_manifest_url":null,)"
                             R"("patch_base_version":null,"patch_checksum_sha256":null,)"
                             R"("patch_size":null,"changelog":null,"checksum_sha256":null,)";
    // The "other key" row differs from "newer" in the signer alone, and "other arch" in the
    // architecture alone, so each failure has one possible cause.
    const struct {
        const char* what;
        int status;
        std::string answer;
        std::string expected;
    } cases[] = {
        {"newer", 200, envelope(manifestText("1.2.4", arch), key), "{" + offer + "}"},
        {"nothing newer", 204, "", "{" + none + R"("error":null})"},
        {"same version", 200, envelope(manifestText("1.2.3", arch), key),
         "{" + none + R"("error":null})"},
        {"other key", 200, envelope(manifestText("1.2.4", arch), other),
         "{" + none + R"("error":"Cloud request failed"})"},
        {"other arch", 200, envelope(manifestText("1.2.4", "s390x"), key),
         "{" + none + R"("error":"Cloud request failed"})"},
        {"server error", 500, "", "{" + none + R"("error":"Cloud request failed"})"},
    };
    for (const auto& k : cases) {
        {
            std::lock_guard lock(channel.mu);
            channel.status = k.status;
            channel.answer = k.answer;
        }
        EXPECT_EQ(kor::json::to_string(checkForUpdates(c).toJSON()), k.expected) << k.what;
        std::lock_guard lock(channel.mu);
        // Checked for the failing rows too: the channel was asked each time, and the error comes
        // from its answer.
        EXPECT_EQ(channel.path, "/u/linux-" + arch + "/1.2.3") << k.what;
    }
    std::lock_guard lock(cloud.mu);
    EXPECT_EQ(cloud.path, "");
}

TEST(CloudUpdate, NotConfiguredSendsNothing)
{
    StandInCloud cloud;
    Config disabled = cloud.config();
    disabled.CloudEnabled = false;
    Config blank = cloud.config();
    // The cloud stays enabled in this copy, so the blank address alone must count as not
    // configured. The other copy keeps a working address and is merely switched off.
    blank.CloudURL = " \t";
    for (const Config& c : {disabled, blank}) {
        const updateInfo info = checkForUpdates(c);
        // The text differs from "Cloud request failed", so the caller can tell a check that was
        // not attempted from one that went wrong.
        EXPECT_EQ(info.Error, std::optional<std::string>("Cloud not configured"));
        EXPECT_EQ(info.CurrentVersion, "1.2.3");
    }
    std::lock_guard lock(cloud.mu);
    EXPECT_EQ(cloud.path, "");
}

namespace {

// True once `received` holds a whole request: its head and the body of its
// Content-Length.
bool wholeRequest(const std::string& received)
{
    const auto end = received.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    // The search is case-sensitive and expects one space after the colon. The 16 added below is
    // the length of this search text, and stoul stops at the line end behind the digits.
    const auto at = received.find("Content-Length: ");
    // A match behind the end of the head belongs to the body and is ignored. Without the header
    // the length is 0, and the head alone makes a whole request.
    const std::size_t length =
        at == std::string::npos || at > end ? 0 : std::stoul(received.substr(at + 16));
    // With the blank line found at 100 and a length of 50, the request is whole from 154 bytes on:
    // the head, its 4 closing bytes and the body.
    return received.size() >= end + 4 + length;
}

} // namespace

// The 10 s time-out on a manual clock: the client waits for the whole of it
// on a cloud that took the request and never answers, then gives up and
// closes the connection.
TEST(CloudUpdate, ASilentCloudFailsAfterTheTimeOut)
{
    // A plain socket is used because the test needs a peer that accepts and reads but sends
    // nothing back.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // sin_port stays 0, so the kernel picks a free port at bind; getsockname then writes it back
    // into addr for the client's address.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    std::string received;
    bool peerClosed = false;
    std::promise<void> whole;
    // The thread works on these locals by reference. They are declared before it and so destroyed
    // after it, and jthread joins in its destructor, which also covers a return from a failed
    // ASSERT.
    std::jthread cloud([&] {
        // The bounds only keep a broken client from hanging the test.
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 120000) != 1)
            return;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Read until the client gives up.
        pollfd p{fd, POLLIN, 0};
        char buf[4096];
        bool told = false;
        while (::poll(&p, 1, 120000) == 1) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // 0 is an orderly close and a negative result a broken connection; both count as the
            // client having hung up.
            if (n <= 0) {
                peerClosed = true;
                break;
            }
            received.append(buf, static_cast<std::size_t>(n));
            // A promise takes its value once and throws on a second set_value, so told blocks the
            // signal if more bytes follow the whole request.
            if (!told && wholeRequest(received)) {
                told = true;
                whole.set_value();
            }
        }
        ::close(fd);
    });

    Config c;
    c.Version = "1.2.3";
    c.CloudEnabled = true;
    c.CloudURL = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    kor::ManualTimeSource time;
    const auto start = time.now();
    // The check blocks until the manual clock reaches its deadline, and this thread is the one
    // that moves the clock, so the check needs a thread of its own.
    auto checking = std::async(std::launch::async, [&] { return checkForUpdates(c, time); });
    // The clock must stand still until the request has arrived. Moving it earlier could end the
    // check while it was still sending, and the test would no longer cover the wait for an answer.
    ASSERT_EQ(whole.get_future().wait_for(120s), std::future_status::ready);
    ASSERT_TRUE(time.await_waiters(1)) << "the client does not wait";
    // Nothing has moved the clock since start was taken, so the deadline can be compared exactly.
    EXPECT_EQ(time.earliest_deadline(), start + 10s);
    // Stops at 9.999 s, one millisecond short: the client must still be waiting there, and the
    // step of 1 ms further down must end the wait.
    time.advance(10s - 1ms);
    EXPECT_TRUE(time.await_waiters(1)) << "the client gave up before its time-out";
    EXPECT_EQ(checking.wait_for(0s), std::future_status::timeout);
    time.advance(1ms);
    const updateInfo info = checking.get();
    EXPECT_EQ(time.now() - start, 10s) << "the clock when the client gave up";
    // received and peerClosed are written by the thread without a lock. The join ends those writes
    // and makes them visible, so it has to stand before the checks below.
    cloud.join();
    ::close(listener);

    EXPECT_EQ(info.Error, std::optional<std::string>("Cloud request failed"));
    EXPECT_FALSE(info.UpdateAvailable);
    EXPECT_EQ(info.CurrentVersion, "1.2.3");
    EXPECT_EQ(received.rfind("POST /v1/client/check-update ", 0), 0u) << received;
    // The client gave up on the silent connection itself: the request was whole and it closed.
    EXPECT_TRUE(peerClosed);
}

TEST(ClientErrorFiles, OldestReportsGoBeyondTheBounds)
{
    struct Case {
        const char* name;
        // The first number bounds the count of files, the second their total bytes. Twelve reports
        // under {5, 1 MiB} leave 5, ten under 90 bytes leave 3 of 30 bytes, and the newest file
        // stays even if it alone exceeds the 10 bytes allowed.
        clientErrorBounds bounds;
        int reports;
        std::size_t kept;
    } cases[] = {
        {"count", {5, 1 << 20}, 12, 5},
        {"bytes", {100, 3 * 30}, 10, 3}, // each file is 30 bytes
        {"one file over the size bound stays", {100, 10}, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A file of another kind in the folder is never removed.
        fs::create_directories(clientErrorFolder(dir.path()));
        std::ofstream(clientErrorFolder(dir.path()) + "/notes.txt") << "kept";
        std::string last;
        for (int i = 0; i < c.reports; ++i) {
            kor::json::Value r = kor::json::Value::record();
            // Counting from 100 keeps the number at three digits, so each file has the same 30
            // bytes that the size bound is reckoned with.
            r.set("message", "report " + std::to_string(100 + i));
            const auto saved = saveClientError(dir.path(), r, c.bounds);
            ASSERT_FALSE(saved.err) << saved.err.text();
            last = saved.value;
        }
        std::size_t files = 0;
        // The comparison adds 1 for a .json file and 0 for others, so notes.txt does not enter the
        // count.
        for (const auto& e : fs::directory_iterator(clientErrorFolder(dir.path())))
            files += e.path().extension() == ".json";
        EXPECT_EQ(files, c.kept);
        // The last report must survive the removal of older ones. With 12 reports i ends at 11,
        // which gives "report 111", the same as 99 + 12.
        EXPECT_EQ(read_all(last),
                  "{\n  \"message\": \"report " + std::to_string(99 + c.reports) + "\"\n}\n");
        EXPECT_EQ(read_all(last).size(), 30u);
        EXPECT_TRUE(fs::exists(clientErrorFolder(dir.path()) + "/notes.txt"));
    }
    // Without a data folder there is nowhere to write, and the call must report an error.
    EXPECT_TRUE(saveClientError("", kor::json::Value::record()).err);
}

struct SystemRoutes : ::testing::Test {
    // Members are destroyed in reverse order: first the client, then the program, and the folder
    // last, so it is not removed before the program object that uses it is gone.
    TempDir dir;
    std::string root = dir.path() + "/projects";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;

    void SetUp() override
    {
        fs::create_directories(root);
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"});
        const int port = program->wait_for_port();
        // A fatal failure in SetUp keeps the test body from running, so http is not used unset.
        // The program's log is printed as the reason.
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // A request without any answer becomes status -1, so that the callers' comparisons fail with a
    // readable value instead of reading a missing response.
    std::pair<int, std::string> report(const std::string& body)
    {
        auto r = http->Post("/api/client-errors", body, "application/json");
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
};

TEST_F(SystemRoutes, ClientErrorReportsAreSavedCutAndRefused)
{
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string message; // the saved "message"
        // 0 means that the saved report must have no stack at all.
        std::size_t stackSize;
    } cases[] = {
        {"empty object", "{}", 202, "(empty)", 0},
        {"long message, long stack",
         R"({"message":")" + std::string(5000, 'm') + R"(","stack":")" + std::string(50000, 's') +
             R"(","ignored":1})",
         202, std::string(4096, 'm') + "...(truncated)", 50000},
        {"over 65536 bytes", R"({"message":")" + std::string(70000, 'm') + R"("})", 400, "", 0},
        {"not an object", "[1]", 400, "", 0},
        {"not JSON", "{", 400, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [status, body] = report(c.body);
        EXPECT_EQ(status, c.status) << body;
        // The three refused bodies, too long, not an object and not JSON, share one answer, so the
        // caller cannot tell them apart by its text.
        if (status != 202) {
            EXPECT_EQ(body, "{\"error\":\"invalid JSON\"}\n");
            continue;
        }
        EXPECT_EQ(member(body, {"status"}), "logged");
        const std::string file = member(body, {"log_file"});
        EXPECT_EQ(fs::path(file).parent_path(), fs::path(root) / "logs" / "client-errors");
        const std::string saved = read_all(file);
        EXPECT_EQ(member(saved, {"message"}), c.message);
        // A literal, so it has to be changed together with the version that the program reports.
        EXPECT_EQ(member(saved, {"backend_version"}), "0.2.124");
        // The second row sends this member; fields that the report does not know must not reach
        // the file.
        EXPECT_EQ(member(saved, {"ignored"}), "<absent>");
        EXPECT_NE(member(saved, {"received_at"}), "<absent>");
        // member() gives the text "<absent>" for a missing value, so a row with stackSize 0
        // expects the 8 characters of that text.
        EXPECT_EQ(member(saved, {"stack"}).size(),
                  c.stackSize ? c.stackSize : std::string("<absent>").size());
    }
    // Two reports in one second: two files.
    const std::string a = member(
        report(R"({"message":"a","actions":[{"at":"t","target":"b"}]})").second, {"log_file"});
    const std::string b = member(report(R"({"message":"b"})").second, {"log_file"});
    EXPECT_NE(a, b);
    EXPECT_EQ(member(read_all(a), {"actions"}), R"([{"at":"t","target":"b"}])");
}

TEST_F(SystemRoutes, StorageCacheAndUpdateCheck)
{
    const fs::path cache = fs::path(root) / "cache";
    fs::create_directories(cache / "x");
    // The temporary stream is closed at the end of this statement, so all 1000 bytes are in the
    // file before the usage is asked for. It lies one folder down, so the count must descend into
    // subfolders.
    std::ofstream(cache / "x" / "a.vtp") << std::string(1000, 'a');
    auto usage = http->Get("/api/storage");
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->status, 200) << usage->body;
    EXPECT_EQ(member(usage->body, {"cache", "bytes"}), "1000");
    auto cleared = http->Delete("/api/storage/cache");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->status, 200) << cleared->body;
    EXPECT_EQ(member(cleared->body, {"cleared_bytes"}), "1000");
    EXPECT_EQ(member(cleared->body, {"cleared_files"}), "1");
    // The usage in this answer has to be measured after the removal, not taken over from before.
    EXPECT_EQ(member(cleared->body, {"usage", "cache", "files"}), "0");
    EXPECT_TRUE(fs::is_directory(cache));

    auto update = http->Get("/api/system/check-update");
    ASSERT_TRUE(update);
    EXPECT_EQ(update->status, 200);
    // A check that could not be made still answers 200, with the reason in the body.
    EXPECT_EQ(member(update->body, {"error"}), "Cloud not configured");
    EXPECT_EQ(member(update->body, {"update_available"}), "false");
}
