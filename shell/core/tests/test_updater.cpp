// The updater against a local update server on 127.0.0.1 that serves a
// manifest signed with a key pair made here: the offer, download, check and
// apply of the delta and of the Debian package (the system installer is a
// recording runner), and each refusal: signature, checksum, version,
// architecture and plain-http addresses. A refusal leaves no file behind and
// runs nothing.
#include "BackendSupervisor.h"
#include "Ed25519TestKey.h"
#include "Sha256.h"
#include "Updater.h"
#include "detail/process_tree.h"
#include "temp_dir.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace kor::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_file;
using test::TempDir;
using TestKey = kor::test::Ed25519TestKey;

// The version the updater under test claims to run. The manifest offers 0.2.125, one patch step
// above it, and uses this value as the delta's base version, so an unchanged manifest() leads to a
// delta offer.
constexpr const char* kCurrent = "0.2.124";
// Only the size and SHA-256 of these bytes matter. The run hook records the command instead of
// starting an installer, so nothing opens them as a package.
const std::string kDeb = "!<arch>\ndebian-binary package bytes of 0.2.125";
const std::string kPatch = "a tar of the changed files";

// The update server: answers the endpoint with `answer` (status and body)
// and serves the package files; counts the file requests.
class UpdateServer {
public:
    UpdateServer()
    {
        // Handlers are registered before the thread starts listening, so the route table does not
        // change while requests are being matched.
        server_.Get("/update/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // Written on the server's side and read by the tests once the check has returned. An
            // empty value therefore means that no request reached the endpoint.
            asked_path = req.path;
            res.status = status;
            // With another status, such as the 204 of the up-to-date case, the body stays empty
            // and `answer` is not used.
            if (status == 200)
                res.set_content(answer, "application/json");
        });
        server_.Get("/files/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the lookup, so a request that ends in 404 counts too and zero means
            // no file was even asked for.
            ++file_requests;
            // The capture is the text after /files/, so the map's keys carry no leading slash. The
            // manifest's patch-manifest.json has no entry here: its address is only handed on to
            // the delta hook.
            const auto it = files.find(req.matches[1]);
            if (it == files.end())
                return void(res.status = 404);
            res.set_content(it->second, "application/octet-stream");
        });
        // The system picks a free port, so runs side by side do not collide. The port must be
        // known before url() can build an address.
        port_ = server_.bind_to_any_port("127.0.0.1");
        server_.Get("/ready", [](const httplib::Request&, httplib::Response&) {});
        // The call blocks until stop(), which is why it has a thread of its own.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // The socket listens from the bind on; one answered request shows the
        // loop runs, so that stop() in the destructor reaches it.
        httplib::Client("127.0.0.1", port_).Get("/ready");
    }
    ~UpdateServer()
    {
        // stop() makes listen_after_bind() return, so it has to come before the join. Without the
        // join, destroying a joinable std::thread would end the whole test program.
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    int status = 200;
    std::string answer;
    std::string asked_path;
    std::map<std::string, std::string> files = {{"ombrelix_0.2.125_amd64.deb", kDeb},
                                                {"patch.tar", kPatch}};
    // Atomic because the handler increments it on a server thread while the test thread reads it.
    std::atomic<int> file_requests{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Size and checksum come from the bytes passed in, not from what the server holds. A test that
// later replaces an entry in server.files thus gets a mismatch with the signed values.
json file_entry(const std::string& url, const std::string& bytes)
{
    return {{"url", url}, {"sha256", Sha256::hex_of(bytes)}, {"size", bytes.size()}};
}

class UpdaterTest : public ::testing::Test {
protected:
    // A manifest for 0.2.125 on this machine's architecture with both packages.
    json manifest() const
    {
        // A test changes or erases single fields of this valid manifest before signing it. As it
        // stands, the base version equals the running version, so the delta is chosen over the
        // full package.
        return {{"format", kUpdateManifestFormat},
                {"version", "0.2.125"},
                {"arch", build_architecture()},
                {"notes", "新增功能: faster meshing"},
                {"full", file_entry(server.url("/files/ombrelix_0.2.125_amd64.deb"), kDeb)},
                {"delta",
                 {{"base_version", kCurrent},
                  {"manifest_url", server.url("/files/patch-manifest.json")},
                  {"patch", file_entry(server.url("/files/patch.tar"), kPatch)}}}};
    }
    // The manifest travels as a JSON string inside the envelope, and the signature covers exactly
    // the bytes of that string. Even one added space, harmless to a JSON parser, makes the
    // signature fail.
    static std::string envelope(const std::string& text, const TestKey& signer)
    {
        return json{{"manifest", text}, {"signature", signer.sign(text)}}.dump();
    }
    void serve(const json& m) { server.answer = envelope(m.dump(), key); }

    // An empty endpoint means the local server, with both placeholders left for the updater to
    // fill in. The hooks capture the fixture, so an Updater made here must not outlive the test.
    Updater updater(std::string endpoint = "") const
    {
        UpdaterSettings s;
        s.endpoint =
            endpoint.empty() ? server.url("/update/{{target}}/{{current_version}}") : endpoint;
        s.public_key = key.publicBase64();
        s.current_version = kCurrent;
        s.download_folder = dir.path() / "downloads";
        UpdaterHooks h;
        // The last argument of the command is the package path. The file is read while the hook
        // runs, so run_saw holds the bytes an installer would have met at that moment. The empty
        // Error reports success.
        h.run = [this](const std::vector<std::string>& command) {
            runs.push_back(command);
            run_saw = read_file(command.back());
            return Error();
        };
        h.apply_delta = [this](const DeltaUpdateArgs& args, const fs::path& patch) {
            deltas.push_back(args);
            run_saw = read_file(patch);
            return Error();
        };
        h.open_folder = [this](const fs::path& folder) {
            opened.push_back(folder);
            return Error();
        };
        // An empty string stands for a program that is not installed. The flag is read at each
        // call, so a test may change it after the Updater is made.
        h.find_program = [this](const std::string& name) {
            return with_pkexec ? "/usr/bin/" + name : std::string();
        };
        return Updater(std::move(s), std::move(h));
    }
    // The expectations do not stop the test, so a missing offer is replaced by an empty one
    // instead of being read from an empty optional.
    UpdateOffer offered(const Updater& u) const
    {
        const Result<UpdateCheck> c = u.check();
        EXPECT_FALSE(c.err) << c.err.text();
        EXPECT_EQ(c.value.status, UpdateCheck::Status::offer);
        return c.value.offer.value_or(UpdateOffer{});
    }
    // The download folder holds nothing (no package, no partial file).
    bool nothing_kept() const
    {
        // With the error code, is_empty() gives false for a missing folder instead of throwing.
        // The second condition then accepts that case, so both an empty and an absent folder count
        // as nothing kept.
        std::error_code ec;
        return fs::is_empty(dir.path() / "downloads", ec) || !fs::exists(dir.path() / "downloads");
    }

    TempDir dir;
    UpdateServer server;
    TestKey key;
    bool with_pkexec = true;
    // The records are mutable because updater() is const and its hooks write to them through a
    // const fixture.
    mutable std::vector<std::vector<std::string>> runs;
    mutable std::vector<DeltaUpdateArgs> deltas;
    mutable std::vector<fs::path> opened;
    mutable std::string run_saw;
};

TEST_F(UpdaterTest, FullPackageIsOfferedDownloadedVerifiedAndHandedToTheInstaller)
{
    json m = manifest();
    m["delta"]["base_version"] = "0.2.100"; // not ours: the full package
    serve(m);
    const Updater u = updater();
    const UpdateOffer offer = offered(u);
    // Both placeholders were filled in: the target is "linux-" plus the architecture, and the
    // current version follows as its own path segment.
    EXPECT_EQ(server.asked_path, "/update/linux-" + std::string(build_architecture()) + "/0.2.124");
    EXPECT_EQ(offer.manifest.version, "0.2.125");
    EXPECT_EQ(offer.manifest.notes, "新增功能: faster meshing");
    EXPECT_FALSE(offer.delta);

    std::vector<std::int64_t> progress;
    // The total passed to the callback is the signed size, and the last report must reach it.
    const Result<VerifiedUpdate> got = u.download(offer, [&](std::int64_t n, std::int64_t total) {
        EXPECT_EQ(total, static_cast<std::int64_t>(kDeb.size()));
        progress.push_back(n);
    });
    ASSERT_FALSE(got.err) << got.err.text();
    // Stops the test here because back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), static_cast<std::int64_t>(kDeb.size()));
    EXPECT_EQ(got.value.file.filename(), "ombrelix_0.2.125_amd64.deb");

    // An Error converts to true when it holds a failure, so false means the install step
    // succeeded.
    ASSERT_FALSE(u.install(got.value));
    ASSERT_EQ(runs.size(), 1u);
    // The arguments are compared one by one, and the path must be absolute: apt-get takes a name
    // containing a slash as a file, not as the name of a package in its sources.
    EXPECT_EQ(runs[0], (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/apt-get", "install",
                                                 "--yes", fs::absolute(got.value.file).string()}));
    EXPECT_EQ(run_saw, kDeb);
    EXPECT_TRUE(deltas.empty());
}

TEST_F(UpdaterTest, WithoutPkexecTheVerifiedPackageIsShownInItsFolder)
{
    json m = manifest();
    m.erase("delta");
    serve(m);
    with_pkexec = false;
    const Updater u = updater();
    const Result<VerifiedUpdate> got = u.download(offered(u), nullptr);
    ASSERT_FALSE(got.err) << got.err.text();
    const Error e = u.install(got.value);
    // Without pkexec nothing gets installed, so install() reports an error even though the package
    // is good. The text tells the user where the package lies, and the file stays on disk.
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find("downloaded and verified as " + fs::absolute(got.value.file).string()),
              std::string::npos)
        << e.text();
    EXPECT_EQ(opened, std::vector<fs::path>{got.value.file.parent_path()});
    EXPECT_TRUE(runs.empty());
}

TEST_F(UpdaterTest, DeltaForTheRunningVersionGoesToTheDeltaUpdateWithTheSignedChecksum)
{
    serve(manifest());
    const Updater u = updater();
    const UpdateOffer offer = offered(u);
    ASSERT_TRUE(offer.delta);
    const Result<VerifiedUpdate> got = u.download(offer, nullptr);
    ASSERT_FALSE(got.err) << got.err.text();
    ASSERT_FALSE(u.install(got.value));
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_EQ(deltas[0].patchUrl, server.url("/files/patch.tar"));
    EXPECT_EQ(deltas[0].manifestUrl, server.url("/files/patch-manifest.json"));
    EXPECT_EQ(deltas[0].expectedBaseVersion, kCurrent);
    // The expected checksum is computed here from kPatch, so the delta hook must receive the
    // manifest's signed value for the patch.
    EXPECT_EQ(deltas[0].patchSha256, Sha256::hex_of(kPatch));
    EXPECT_EQ(run_saw, kPatch);
    EXPECT_TRUE(runs.empty());
}

// A process group that is killed and waited for when the test ends.
struct ChildGroup {
    pid_t pid = 0;
    ~ChildGroup()
    {
        // With a pid of 0 the kill below would signal the test's own process group.
        if (pid <= 0)
            return;
        ::kill(-pid, SIGKILL);
        // Collects the killed child so that it does not stay behind as a zombie. If the polling
        // loop has already collected it, this call fails at once and does no harm.
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
};

// The backend the shell starts checks the very channel the installer asks:
// given once, the endpoint and key make both find the same signed 0.2.125.
TEST_F(UpdaterTest, TheBackendsCheckAsksTheInstallersChannel)
{
    serve(manifest());
    const std::string endpoint = server.url("/update/{{target}}/{{current_version}}");
    const std::string asked = "/update/linux-" + std::string(build_architecture()) + "/0.2.124";
    const UpdateOffer offer = offered(updater(endpoint));
    EXPECT_EQ(server.asked_path, asked);
    // Cleared so that the later match can only come from the backend's request, not from the
    // installer's check above.
    server.asked_path.clear();

    const fs::path res = dir.path() / "res";
    fs::create_directories(res);
    // The command is built from the folder `res`, so the backend program is linked into it under
    // the name expected there.
    fs::create_symlink(OMBRELIX_BACKEND_PROGRAM, res / "ombrelix-backend");
    const Result<int> port = choose_port(SupervisorOptions{});
    ASSERT_FALSE(port.err) << port.err.text();
    const BackendSession session{"http://127.0.0.1:" + std::to_string(port.value),
                                 std::string(64, 'c')};
    BackendBuildValues build;
    build.update_endpoint = endpoint;
    build.update_public_key = key.publicBase64();
    const Result<BackendCommand> cmd = build_backend_command(
        res, (dir.path() / "projects").string(), std::nullopt, std::nullopt, session, build);
    ASSERT_FALSE(cmd.err) << cmd.err.text();
    const Result<pid_t> spawned = detail::spawn({cmd.value.program.string(), cmd.value.arguments,
                                                 cmd.value.environment, true, false, -1, -1, -1});
    ASSERT_FALSE(spawned.err) << spawned.err.text();
    // Takes over the process right after the spawn, so that an assertion which returns early below
    // still ends the backend.
    const ChildGroup backend{spawned.value};

    // Refused until the backend listens; its first answer is the check's.
    httplib::Client client("127.0.0.1", port.value);
    const auto ask = [&] {
        return client.Get("/api/system/check-update",
                          {{"X-Ombrelix-Session", session.session_token}});
    };
    // A steady clock keeps the limit at 60 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    httplib::Result answer = ask();
    // waitpid() with WNOHANG gives 0 while the child runs. A backend that exits during startup
    // therefore ends the loop at once instead of using up the 60 seconds.
    while (!answer && std::chrono::steady_clock::now() < deadline &&
           ::waitpid(backend.pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        answer = ask();
    }
    ASSERT_TRUE(answer) << "the backend did not answer";
    ASSERT_EQ(answer->status, 200) << answer->body;
    const json info = json::parse(answer->body);
    EXPECT_EQ(server.asked_path, asked);
    EXPECT_EQ(info["update_available"], true) << info.dump();
    EXPECT_EQ(info["error"], nullptr) << info.dump();
    // Compared with the installer's own offer rather than with literals, so the two checks have to
    // agree with each other.
    EXPECT_EQ(info["latest_version"], offer.manifest.version);
    EXPECT_EQ(info["download_url"], offer.manifest.full.url);
    ASSERT_TRUE(offer.delta);
    EXPECT_EQ(info["patch_url"], offer.manifest.delta->patch.url);
    EXPECT_EQ(info["patch_base_version"], kCurrent);
    EXPECT_EQ(info["patch_checksum_sha256"], offer.manifest.delta->patch.sha256);
}

TEST_F(UpdaterTest, NoChannelAndNoNewerVersionAreNotErrors)
{
    // Endpoint and key stay empty, which is the state of a build without an update channel.
    UpdaterSettings s;
    s.current_version = kCurrent;
    const Result<UpdateCheck> none = Updater(s, {}).check();
    EXPECT_FALSE(none.err);
    EXPECT_EQ(none.value.status, UpdateCheck::Status::no_channel);
    EXPECT_TRUE(server.asked_path.empty());

    // The server answers 204 without a body, which the updater must read as no newer version
    // rather than as a broken manifest.
    server.status = 204;
    const Result<UpdateCheck> current = updater().check();
    EXPECT_FALSE(current.err) << current.err.text();
    EXPECT_EQ(current.value.status, UpdateCheck::Status::up_to_date);
}

// Each bad answer is refused by the check with its reason; nothing is fetched.
TEST_F(UpdaterTest, CheckRefusesBadAnswers)
{
    const TestKey other;
    const std::string good = manifest().dump();
    // Changes one top-level field and signs the result again. The signature is then valid, so the
    // refusal has to come from the field itself.
    const auto with = [&](const char* field, json value) {
        json m = manifest();
        m[field] = std::move(value);
        return envelope(m.dump(), key);
    };
    json http_full = manifest();
    http_full["full"]["url"] = "http://updates.example.com/ombrelix.deb";
    json http_patch = manifest();
    http_patch["delta"]["patch"]["url"] = "http://10.0.0.1/patch.tar";
    json short_sha = manifest();
    short_sha["full"]["sha256"] = "abc";
    // Each pair holds an answer and a part of the expected message. The first two fail on the
    // signature alone: one has a foreign key, the other a space added after signing. 0.1.999 is
    // older than 0.2.124 because the minor number decides before the patch number.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {envelope(good, other), "signature does not verify"},
        {json{{"manifest", good + " "}, {"signature", key.sign(good)}}.dump(),
         "signature does not verify"},
        {json{{"manifest", good}}.dump(), "not a signed manifest"},
        {"<html>", "not a signed manifest"},
        {with("version", "0.2.124"), "0.2.124 is not newer"},
        {with("version", "0.1.999"), "0.1.999 is not newer"},
        {with("arch", "riscv64"), "for architecture riscv64"},
        {with("format", "something-else/1"), "format is not"},
        {with("version", "0.2"), "not a semantic version"},
        {with("notes", 3), "\"notes\" is missing or not a text"},
        {with("force", "yes"), "\"force\" is missing or not true or false"},
        {envelope(http_full.dump(), key), "does not use https"},
        {envelope(http_patch.dump(), key), "does not use https"},
        {envelope(short_sha.dump(), key), "sha256 is not 64"},
    };
    const Updater u = updater();
    for (const auto& [answer, reason] : cases) {
        server.answer = answer;
        const Result<UpdateCheck> c = u.check();
        ASSERT_TRUE(c.err) << reason;
        EXPECT_NE(c.err.text().find(reason), std::string::npos) << c.err.text();
    }
    EXPECT_EQ(server.file_requests, 0);
    EXPECT_TRUE(runs.empty() && deltas.empty());
}

TEST_F(UpdaterTest, EndpointAndKeyMustBeSafe)
{
    serve(manifest());
    EXPECT_NE(updater("http://updates.example.com/{{target}}")
                  .check()
                  .err.text()
                  .find("does not use https"),
              std::string::npos);
    UpdaterSettings s;
    s.endpoint = server.url("/update/x");
    s.public_key = "not a key";
    s.current_version = kCurrent;
    // The endpoint is a valid loopback address here, so only the key can be refused. The empty
    // asked_path below shows that this happens before any request is sent.
    EXPECT_NE(Updater(s, {}).check().err.text().find("public key"), std::string::npos);
    EXPECT_TRUE(server.asked_path.empty());
}

// A download whose bytes differ from the signed checksum or size is removed.
TEST_F(UpdaterTest, DownloadRefusesWrongChecksumOrSize)
{
    // The first body drops one byte and adds another, so its length is right and only the checksum
    // can catch it. The second is one byte short, the third eight bytes too long.
    const std::vector<std::pair<std::string, std::string>> served = {
        {kDeb.substr(1) + "X", "does not match the signed SHA-256"},
        {kDeb.substr(1), "is not " + std::to_string(kDeb.size()) + " bytes long"},
        {kDeb + "trailing", "answered more than"},
    };
    json m = manifest();
    m.erase("delta");
    serve(m);
    const Updater u = updater();
    const UpdateOffer offer = offered(u);
    for (const auto& [bytes, reason] : served) {
        // The offer still carries the values signed for kDeb; only the served bytes change from
        // round to round.
        server.files["ombrelix_0.2.125_amd64.deb"] = bytes;
        const Result<VerifiedUpdate> got = u.download(offer, nullptr);
        ASSERT_TRUE(got.err) << reason;
        EXPECT_NE(got.err.text().find(reason), std::string::npos) << got.err.text();
        EXPECT_TRUE(nothing_kept());
    }
    EXPECT_TRUE(runs.empty());
}

TEST_F(UpdaterTest, InstallRefusesAPackageChangedAfterItsDownload)
{
    json m = manifest();
    m.erase("delta");
    serve(m);
    const Updater u = updater();
    const Result<VerifiedUpdate> got = u.download(offered(u), nullptr);
    ASSERT_FALSE(got.err) << got.err.text();
    // The replacement has the same length as the package, so a size check would pass. install()
    // has to hash the file again instead of relying on the result of the download.
    test::write_file(got.value.file, std::string(kDeb.size(), 'x'));
    const Error e = u.install(got.value);
    ASSERT_TRUE(e);
    EXPECT_NE(e.text().find("does not match the signed SHA-256"), std::string::npos) << e.text();
    EXPECT_TRUE(runs.empty() && opened.empty());
}

TEST(UpdateUrl, HttpsOrLoopbackHttpOnly)
{
    for (const char* ok : {"https://updates.example.com/x", "http://127.0.0.1:8080/x",
                           "http://[::1]:9/x", "http://localhost/x", "http://127.0.0.1"})
        EXPECT_FALSE(check_update_url(ok)) << ok;
    for (const char* bad : {"http://updates.example.com/x", "http://127.0.0.1.example.com/x",
                            "http://localhost.example.com/", "ftp://127.0.0.1/x", "https://",
                            "file:///tmp/x.deb", ""})
        EXPECT_TRUE(check_update_url(bad)) << bad;
}

} // namespace
} // namespace kor::shell
