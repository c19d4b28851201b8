// The AI assistant's settings and session through the real program: the
// updates, the masked key, the refused addresses, an older build's file
// with the key in the clear, the session lists, and the key kept in a Secret
// Service on a private session bus or, without one, in memory only.
#include "AISettings.h"
#include "program_fixture.h"
#include "route_helpers.h"
#include "test_support.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

using namespace kor::app;
using kor::Error;
using namespace kor::app::program_test;
namespace fs = std::filesystem;

namespace {

// Its mask is "sk-a****1234", which doesn't contain "abcdefgh". The searches for that fragment in
// files and in the log can therefore tell a leaked key from a masked one.
constexpr const char* kKey = "sk-abcdefghijklmnop1234"; // 22 characters

// Fixture that runs the real backend over a fresh temporary folder and talks to it over HTTP. The
// order of the members matters: dir comes first because the other paths are built from it, and it
// is destroyed last, after the client and the program that uses the folder.
struct AIRoutes : ::testing::Test {
    TempDir dir;
    std::string root = dir.path() + "/data/projects";
    // The settings file is a sibling of root, not inside it: the program is given
    // .../data/projects and is expected to keep its settings one level up, in .../data.
    std::string settings = dir.path() + "/data/ai_settings.json";
    std::unique_ptr<Program> program;
    std::unique_ptr<httplib::Client> http;
    // The session bus the program is given; none answers at this path.
    std::string busAddress = "unix:path=" + dir.path() + "/no-bus";

    // Nothing runs until a test calls this, so a test can first put files in place or change
    // busAddress. It returns void because ASSERT_GT can only be used in a function without a
    // result.
    void start()
    {
        fs::create_directories(root);
        std::vector<std::string> env = sanitizer_environment();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
        // Port 0 lets the system choose a free port, so tests running side by side don't collide.
        // The real number is known only once the program reports it, hence wait_for_port() before
        // the client is made.
        program =
            std::make_unique<Program>(root, dir.path() + "/backend.log",
                                      std::vector<std::string>{"--data-dir", root, "--port", "0"},
                                      OMBRELIX_BACKEND_PROGRAM, env);
        const int port = program->wait_for_port();
        ASSERT_GT(port, 0) << read_all(dir.path() + "/backend.log");
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        // An answer can be slow when the key store first has to give up on a silent bus, so the
        // client has to wait longer than that bound.
        http->set_read_timeout(std::chrono::seconds(60));
    }
    // Gives status and body. When no response arrived at all the status is -1 with an empty body,
    // so a dead program shows up as a failed comparison instead of a null result being
    // dereferenced.
    std::pair<int, std::string> put(const std::string& path, const std::string& body)
    {
        auto r = http->Put(path, body, "application/json");
        return r ? std::pair{r->status, r->body} : std::pair{-1, std::string()};
    }
    // Gives the body whatever the status was, and "" when there was no response. Comparisons with
    // "" therefore go through member() on a body, next to checks that expect real text.
    std::string get(const std::string& path)
    {
        auto r = http->Get(path);
        return r ? r->body : "";
    }
    // Ends the old client and program before start() runs. Left to the assignment in start(), the
    // new Program would be built while the old one still existed, and both would share one data
    // folder. The folder and busAddress stay, so what the new process knows comes from files or
    // from the Secret Service.
    void restart()
    {
        http.reset();
        program.reset();
        start();
    }
    // Every file below the settings' folder that holds text of the key.
    std::vector<std::string> filesHoldingTheKey() const
    {
        std::vector<std::string> found;
        // Walks .../data with its subfolders. The log and the keyring's own folder lie beside it,
        // not below it, so tests search the log separately.
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(settings).parent_path()))
            if (entry.is_regular_file() &&
                read_all(entry.path().string()).find("abcdefgh") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
};

// The program named, searched on PATH; empty when absent.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // Steps through the entries between colons. With "/a:/b" the first round has end 2 and tries
    // "/a", then at is 3. No further colon is found, so min() turns npos into 5, "/b" is tried,
    // and at becomes 6, which ends the loop.
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        at = end + 1;
    }
    return "";
}

// A private session bus (its own dbus-daemon, no service activation) with
// gnome-keyring's Secret Service on it, its login collection made and
// unlocked, its files in the folder given.
class PrivateSecretService {
public:
    // "" when the service answers on address(), else why it could not start.
    std::string start(const std::string& folder)
    {
        // All three tools are looked up before anything is started, so a machine lacking one
        // leaves no half-built service behind.
        const std::string busDaemon = onPath("dbus-daemon"),
                          keyringDaemon = onPath("gnome-keyring-daemon"), gdbus = onPath("gdbus");
        if (busDaemon.empty() || keyringDaemon.empty() || gdbus.empty())
            return "dbus-daemon, gnome-keyring-daemon or gdbus is not installed "
                   "(scripts/install-deps.sh)";
        // The keyring daemon gets these as its home and XDG folders, which keeps it away from the
        // keyrings of the user running the tests.
        for (const char* sub : {"home", "run", "config", "data"})
            fs::create_directories(folder + "/" + sub);
        // A runtime directory must be accessible to its owner only. Replacing the bits gives
        // exactly 0700 whatever the umask left.
        fs::permissions(folder + "/run", fs::perms(0700), fs::perm_options::replace);
        const std::string config = folder + "/bus.conf";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon reads it. The policy has to allow owning names, or the
        // keyring daemon could not claim its own on this bus.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type>"
            << "<listen>unix:path=" << folder << "/bus</listen><auth>EXTERNAL</auth>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // The bus prints its address once it listens.
        int out[2];
        // Close-on-exec keeps stray copies of the pipe's ends out of the child. Our own writing
        // end is closed after the start, so that a daemon that dies early gives end of file below
        // instead of a read that blocks forever.
        if (::pipe2(out, O_CLOEXEC) != 0)
            return std::string("pipe: ") + std::strerror(errno);
        Error e = bus_.start(
            SpawnSpec{busDaemon,
                      {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"},
                      "",
                      std::vector<std::string>{"PATH=/usr/bin:/bin"},
                      -1,
                      out[1],
                      -1});
        ::close(out[1]);
        std::string line;
        // Reads byte by byte up to the newline, because the daemon keeps running and may hold its
        // output open, so waiting for end of file could hang. If the start failed, e is set and
        // nothing is read.
        for (char c; !e && ::read(out[0], &c, 1) == 1 && c != '\n';)
            line += c;
        ::close(out[0]);
        if (e || line.empty())
            return "the private session bus did not start: " +
                   (e ? e.text() : std::string("no address printed"));
        address_ = line;
        // Shared by the keyring daemon and by gdbus, so both reach the private bus and not the one
        // of the desktop session.
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                              "DBUS_SESSION_BUS_ADDRESS=" + address_,
                                              "HOME=" + folder + "/home",
                                              "XDG_RUNTIME_DIR=" + folder + "/run",
                                              "XDG_CONFIG_HOME=" + folder + "/config",
                                              "XDG_DATA_HOME=" + folder + "/data"};
        // --unlock reads the login collection's password from standard input
        // and makes the collection, unlocked, when it is missing.
        int password[2];
        // A pipe serves as the daemon's standard input. Four bytes fit in its buffer, so the write
        // below doesn't wait for the daemon to read, and closing the writing end afterwards marks
        // the end of the password.
        if (::pipe2(password, O_CLOEXEC) != 0)
            return std::string("pipe: ") + std::strerror(errno);
        Error k = keyring_.start(SpawnSpec{keyringDaemon,
                                           {"--foreground", "--components=secrets", "--unlock"},
                                           "",
                                           env,
                                           password[0],
                                           -1,
                                           -1});
        // Written while our copy of the reading end is open: never SIGPIPE.
        const bool written = ::write(password[1], "test", 4) == 4;
        ::close(password[1]);
        ::close(password[0]);
        if (k || !written)
            return "gnome-keyring-daemon did not start: " +
                   (k ? k.text() : std::string("its password was not taken"));
        // Ready once the service's name is owned on the bus.
        ProcessHandle wait;
        // A daemon that has started may not have claimed its name yet, and a backend started in
        // that gap could find no service. gdbus blocks until the name has an owner, or fails after
        // 120 seconds.
        if (Error w = wait.start(
                SpawnSpec{gdbus,
                          {"wait", "--session", "--timeout", "120", "org.freedesktop.secrets"},
                          "",
                          env,
                          -1,
                          -1,
                          -1}))
            return "gdbus did not start: " + w.text();
        const int status = wait.wait();
        // The exit code means something only after a normal exit, so WIFEXITED is tested first. A
        // timeout arrives here as a non-zero code.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the Secret Service did not appear on the private bus";
        return "";
    }
    const std::string& address() const { return address_; }

private:
    // Members are destroyed in reverse order, so the keyring's handle goes before that of the bus
    // it is connected to.
    ProcessHandle bus_, keyring_;
    std::string address_;
};

} // namespace

// Calls the two rules directly, without starting a program.
TEST(AISettingsRules, MaskAndAddresses)
{
    EXPECT_EQ(maskAPIKey(""), "");
    EXPECT_EQ(maskAPIKey("  "), "");
    // Four characters from each end of an eight-character key would show all of it, so only stars
    // are given. The 20-character key below keeps its outer fours and hides the twelve between.
    EXPECT_EQ(maskAPIKey("12345678"), "****");
    EXPECT_EQ(maskAPIKey("abcd123456789012wxyz"), "abcd****wxyz");
    // Plain http is accepted for the local machine only, and the host has to match as a whole:
    // "localhost.evil.com" merely begins with an accepted name. The scheme is compared without
    // regard to case.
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
    // Compares the whole body, closing newline included, so an added, renamed or reordered member
    // fails here. No settings file exists yet, so these are the defaults.
    EXPECT_EQ(
        get("/api/ai/config"),
        R"({"configured":false,"provider":"openai","base_url":")" + std::string(kDefaultAIBaseURL) +
            R"(","chat_model":"deepseek-v4-flash","diagnose_model":"deepseek-v4-pro","context_consent":"ask",)"
            R"("api_key_masked":"","api_key_storage":"memory"})"
            "\n");
    // The cases run in order against one program, each starting from what the last one left. The
    // third sets "m1" and "off", and both are still there after the refused address and in the
    // cases that follow. An unknown consent such as "OFF" is passed over with status 200, while
    // "off " is trimmed and taken.
    struct Case {
        const char* name;
        std::string body;
        int status;
        // configured|base_url|chat_model|context_consent|api_key_masked, or the error text
        std::string expected;
    } cases[] = {
        {"key and address",
         std::string(R"({"api_key":" )") + kKey +
             R"( ","base_url":"http://localhost:11434/v1///"})",
         200, "true|http://localhost:11434/v1|deepseek-v4-flash|ask|sk-a****1234"},
        {"absent key and blank members keep",
         R"({"chat_model":"  ","base_url":"","context_consent":"OFF"})", 200,
         "true|http://localhost:11434/v1|deepseek-v4-flash|ask|sk-a****1234"},
        {"models trimmed, off with a space", R"({"chat_model":" m1 ","context_consent":"off "})",
         200, "true|http://localhost:11434/v1|m1|off|sk-a****1234"},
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
                          member(body, {"chat_model"}) + "|" + member(body, {"context_consent"}) +
                          "|" + member(body, {"api_key_masked"}),
                      c.expected);
        else
            EXPECT_EQ(member(body, {"error"}), c.expected);
        // Checked after every case, refused ones too: the key's member stays empty, no other part
        // of the file carries the key, and only the owner can read or write it.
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
    // The program hasn't run yet, and an ofstream doesn't create folders, so the data folder is
    // made here first.
    fs::create_directories(root);
    std::ofstream(settings)
        << R"({"provider":"openai","base_url":"https://x.example/v1","chat_model":"  ",)"
           R"("api_key":")"
        << kKey << R"("})";
    start();
    const std::string config = get("/api/ai/config");
    EXPECT_EQ(member(config, {"configured"}), "true");
    // The file holds only blanks for this model, which count as not set, so the default applies.
    EXPECT_EQ(member(config, {"chat_model"}), "deepseek-v4-flash");
    EXPECT_EQ(member(config, {"api_key_masked"}), "sk-a****1234");
    // Rewritten at the first read, the key still in use.
    EXPECT_EQ(member(read_all(settings), {"api_key"}), "");
    // The rewrite drops the key alone; the other settings have to survive it.
    EXPECT_EQ(member(read_all(settings), {"base_url"}), "https://x.example/v1");
    // The file no longer has the key by now, so this answer shows that the running program still
    // holds it. The update that follows doesn't mention the key, must keep it, and must not save
    // it to the file.
    EXPECT_EQ(member(get("/api/ai/config"), {"configured"}), "true");
    EXPECT_EQ(member(put("/api/ai/config", R"({"provider":"openai"})").second, {"api_key_masked"}),
              "sk-a****1234");
    EXPECT_EQ(read_all(settings).find("abcdefgh"), std::string::npos);
}

TEST_F(AIRoutes, SessionListsAreNeverNull)
{
    start();
    const std::string empty = R"({"messages":[],"consented_projects":[]})"
                              "\n";
    EXPECT_EQ(get("/api/ai/session"), empty);
    // Each accepted body replaces the session, with null or absent lists stored as []. A refused
    // body changes nothing, so the last two cases still show "p2" from the third. Messages may
    // hold any JSON value, such as 7, while project ids must be texts. Members come back sorted,
    // "content" before "role".
    struct Case {
        const char* body;
        int status;
        const char* stored;
    } cases[] = {
        {"{}", 200, R"({"messages":[],"consented_projects":[]})"},
        {R"({"messages":[{"role":"user","content":"hi"},7],"consented_projects":["p1"]})", 200,
         R"({"messages":[{"content":"hi","role":"user"},7],"consented_projects":["p1"]})"},
        {R"({"messages":null,"consented_projects":["p2"]})", 200,
         R"({"messages":[],"consented_projects":["p2"]})"},
        {R"({"messages":{}})", 400, R"({"messages":[],"consented_projects":["p2"]})"},
        {R"({"consented_projects":[1]})", 400, R"({"messages":[],"consented_projects":["p2"]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto [status, body] = put("/api/ai/session", c.body);
        EXPECT_EQ(status, c.status) << body;
        // Reads the session back with a separate request, so a refused update that was stored all
        // the same would be noticed.
        EXPECT_EQ(get("/api/ai/session"), std::string(c.stored) + "\n");
    }
    // A damaged file reads as empty.
    std::ofstream(dir.path() + "/data/ai_session.json") << "{damaged";
    // The file was damaged while the program was running, so this also shows that the session is
    // read from the file on each request.
    EXPECT_EQ(get("/api/ai/session"), empty);
}

TEST_F(AIRoutes, WithoutASessionBusTheKeyLivesInMemoryOnly)
{
    start();
    // The kind of storage is reported before any key is set, so a user can learn beforehand that a
    // key won't outlast the program.
    EXPECT_EQ(member(get("/api/ai/config"), {"api_key_storage"}), "memory");
    const auto [status, body] =
        put("/api/ai/config", std::string(R"({"api_key":")") + kKey + R"("})");
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(member(body, {"api_key_masked"}), "sk-a****1234");
    EXPECT_EQ(member(body, {"api_key_storage"}), "memory");
    EXPECT_EQ(member(get("/api/ai/config"), {"configured"}), "true");
    EXPECT_EQ(filesHoldingTheKey(), std::vector<std::string>{});
    // Never written, so a new process has none.
    restart();
    EXPECT_EQ(member(get("/api/ai/config"), {"api_key_masked"}), "");
    EXPECT_EQ(member(get("/api/ai/config"), {"configured"}), "false");
    EXPECT_EQ(read_all(dir.path() + "/backend.log").find("abcdefgh"), std::string::npos);
}

TEST_F(AIRoutes, TheSecretServiceKeepsTheKeyAcrossRestarts)
{
    PrivateSecretService service;
    // Skips instead of failing where the tools are absent or the service doesn't come up, with the
    // reason in the message.
    if (const std::string why = service.start(dir.path() + "/keyring"); !why.empty())
        GTEST_SKIP() << "no Secret Service could be started: " << why;
    // Must come before start(), which copies the address into the program's environment.
    busAddress = service.address();
    start();
    EXPECT_EQ(member(get("/api/ai/config"), {"api_key_storage"}), "secret_service");
    // The keyring is new and empty, so a key seen later can only be one this test stored.
    EXPECT_EQ(member(get("/api/ai/config"), {"api_key_masked"}), "");
    auto [status, body] = put("/api/ai/config", std::string(R"({"api_key":")") + kKey + R"("})");
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(member(body, {"api_key_masked"}), "sk-a****1234");

    // The new process has no memory of the key and no file holds it, so the masked key below must
    // come from the service.
    restart();
    std::string config = get("/api/ai/config");
    EXPECT_EQ(member(config, {"api_key_storage"}), "secret_service");
    EXPECT_EQ(member(config, {"api_key_masked"}), "sk-a****1234");
    EXPECT_EQ(member(config, {"configured"}), "true");
    EXPECT_EQ(filesHoldingTheKey(), std::vector<std::string>{});

    // An empty key removes it from the service.
    EXPECT_EQ(put("/api/ai/config", R"({"api_key":""})").first, 200);
    // Without this restart the empty answer could come from the program's memory while the service
    // still had the key.
    restart();
    EXPECT_EQ(member(get("/api/ai/config"), {"api_key_masked"}), "");

    // An older build's key in the file moves into the service at the first
    // read and is found there after the file no longer holds it.
    std::ofstream(settings) << R"({"api_key":")" << kKey << R"("})";
    restart();
    EXPECT_EQ(member(get("/api/ai/config"), {"api_key_masked"}), "sk-a****1234");
    EXPECT_EQ(filesHoldingTheKey(), std::vector<std::string>{});
    // The first restart moved the key out of the file. Only this second one shows that it reached
    // the service and wasn't just held in memory.
    restart();
    config = get("/api/ai/config");
    EXPECT_EQ(member(config, {"api_key_masked"}), "sk-a****1234");
    EXPECT_EQ(member(config, {"api_key_storage"}), "secret_service");
    EXPECT_EQ(read_all(dir.path() + "/backend.log").find("abcdefgh"), std::string::npos);
}

// A bus that takes the connection and never speaks: the key store's call is
// given up after its bound, and the key is then kept in memory.
TEST_F(AIRoutes, ASilentBusLeavesTheKeyInMemoryAfterTheBound)
{
    const std::string socketPath = dir.path() + "/silent-bus";
    // The kernel completes connections to a listening socket by itself, up to the backlog, so a
    // client connects although accept() is never called, and then waits for a reply that doesn't
    // come.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a short fixed array. The strict comparison leaves room for the closing zero,
    // which memcpy doesn't copy but the zeroed structure already provides.
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    busAddress = "unix:path=" + socketPath;
    start();
    const auto [status, body] =
        put("/api/ai/config", std::string(R"({"api_key":")") + kKey + R"("})");
    // The update succeeds although the bus never answered: the program falls back to memory and
    // says so in api_key_storage.
    EXPECT_EQ(status, 200) << body;
    EXPECT_EQ(member(body, {"api_key_masked"}), "sk-a****1234");
    EXPECT_EQ(member(body, {"api_key_storage"}), "memory");
    EXPECT_EQ(member(get("/api/ai/config"), {"configured"}), "true");
    EXPECT_EQ(filesHoldingTheKey(), std::vector<std::string>{});
    EXPECT_EQ(read_all(dir.path() + "/backend.log").find("abcdefgh"), std::string::npos);
    ::close(listener);
}
