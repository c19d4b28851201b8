/*
 * Starts the fake backend through start_backend and checks the port choice, token, handshake,
 * restarts and shutdown, then checks the supervisor's helper functions on tables. The fixture
 * links the fake program into a temporary resource folder, steers it through environment variables
 * and reads back what it recorded about its start. StandInBackends serves as both spawner and
 * clock, so the handshake's timeouts pass without real waiting. The environment belongs to the
 * whole process, so these tests must not run in parallel threads. The SupervisorParts tests need
 * no backend; they work on empty files in a temporary folder, on literals, or on processes they
 * fork themselves.
 */
#include "BackendSupervisor.h"
#include "stand_in_backends.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kor::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::StandInBackends;
using test::TempDir;
using test::wait_for;
using test::write_file;

// A listening socket on 127.0.0.1:port, closed at the end.
class Listener {
public:
    // A failed bind is only remembered in ok_; callers assert ok() at once, because a port that
    // was not really taken would make the test's expectation meaningless.
    explicit Listener(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Must be set before bind: it lets a port be taken again while old connections on it are
        // still in TIME_WAIT. It does not let two live listeners share a port on Linux, so the
        // port still counts as taken.
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // If bind fails, listen is not tried and ok_ stays false.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::listen(fd_, 4) == 0;
    }
    // Closing frees the port, which the tests use to give ports back between starts and rows.
    ~Listener() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// The kernel's ephemeral range: other processes' outgoing connections and
// port-0 listeners take ports there at any moment.
std::pair<int, int> ephemeral_ports()
{
    // If the file cannot be opened, the reads leave both variables alone and these values stand.
    int low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    return {low, high};
}

// A run of free ports away from the product's range and the ephemeral one, so
// that tests meet neither a running shell nor another program's connection:
// the first block of `count` ports that are all free.
int free_block(int count)
{
    const auto [low, high] = ephemeral_ports();
    // The process id spreads test programs that run at the same time over different blocks,
    // starting between 20000 and 29960. Process 1234 gives 234 * 40 = 9360, so it starts at 29360.
    const int start = 20000 + (::getpid() % 250) * 40;
    // Goes round the ports from 10000 upwards more than twice before giving up. The modulus leaves
    // room for the whole block: with a count of 4 the highest base is 65531 and the last port
    // 65534. From 29360 the next base is 29371.
    for (int i = 0; i < 2 * 65536; i += count + 7) {
        const int base = 10000 + (start - 10000 + i) % (65536 - 10000 - count);
        // The block's last port is base + count - 1, so this skips a block that touches the
        // ephemeral range at either end. With low at 32768 and a count of 4, base 32764 ends at
        // 32767 and is kept, while 32765 is skipped.
        if (base + count > low && base <= high)
            continue;
        bool all = true;
        // Stops at the first port in use. The ports are looked at, not reserved, which is why the
        // choice of range matters.
        for (int p = base; p < base + count && all; ++p)
            all = port_is_free(p);
        if (all)
            return base;
    }
    // No block was found; SetUp asserts a positive port, so the test body does not run.
    return -1;
}

// Tells whether a process has ended, counting a zombie as ended: a killed process keeps its /proc
// entry until its parent waits for it, and an orphan's new parent may take a while to do so.
bool process_gone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // Without a stat file there is no such process.
    if (!std::getline(stat, line))
        return true;
    // The state letter follows the program name in brackets and a space. The name may itself
    // contain a bracket, so the last one is searched for: in "7 (a) b) Z 1" the letter two places
    // after it is Z.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Empty text gives no lines. As read_file returns empty text for a file that is not there, a
// record that was never written reads as an empty list.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class SupervisorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(resources);
        // The supervisor looks for this name in the resource folder; the link is the only thing
        // there, so no bundled tool or public folder is found.
        fs::create_symlink(OMBRELIX_FAKE_BACKEND, resources / "ombrelix-backend");
        ::setenv("FAKE_RECORD", record.c_str(), 1);
        ::unsetenv("APP_MESHER_PATH");
        ::unsetenv("APP_MESHER_DRIVER");
        // Sized by the default port_count. Tests that lower the count afterwards stay inside the
        // block already found free.
        options.first_port = free_block(options.port_count);
        ASSERT_GT(options.first_port, 0);
        use(backends);
    }
    // The handshake runs on the stand-ins' clock, its children started by them.
    void use(StandInBackends& b)
    {
        // Clock and spawner must come from the same object: its time moves on "holding" lines,
        // which it reads only from children it started itself. The object must outlive the starts
        // made with these options, since both keep pointing to it.
        options.clock = &b;
        options.spawn = b.spawner();
    }
    // FAKE_RECORD may stay set, because the next SetUp overwrites it with its own path.
    void TearDown() override { ::unsetenv("FAKE_MODE"); }

    // Sets the mode before the start, since the fake reads it as it begins. The result arrives
    // after the handshake has succeeded or failed, so on success the fake is already answering.
    Result<std::unique_ptr<BackendSupervisor>> start(const char* mode)
    {
        ::setenv("FAKE_MODE", mode, 1);
        return start_backend(resources, store, options);
    }

    TempDir dir;
    fs::path resources = dir.path() / "res";
    fs::path record = dir.path() / "record";
    SettingsStore store{StoreLocation{dir.path() / "cfg", std::nullopt}};
    StandInBackends backends;
    SupervisorOptions options;
};

TEST_F(SupervisorTest, StartsOnTheFirstFreePortWithAFreshToken)
{
    // Holding the first five ports of the range forces the choice of the sixth, first_port + 5.
    std::vector<std::unique_ptr<Listener>> taken;
    for (int p = options.first_port; p < options.first_port + 5; ++p) {
        taken.push_back(std::make_unique<Listener>(p));
        ASSERT_TRUE(taken.back()->ok());
    }
    auto first = start("ok");
    ASSERT_FALSE(first.err) << first.err.text();
    // A copy, as the token is compared again after this backend has been shut down.
    const BackendSession session = first.value->session();
    EXPECT_EQ(session.base_url, "http://127.0.0.1:" + std::to_string(options.first_port + 5));
    // 64 lower-case hex digits, two for each byte, make a token of 32 bytes.
    EXPECT_EQ(session.session_token.size(), 64u);
    EXPECT_EQ(session.session_token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Compared as exact text, so the order of the keys and the absence of spaces are fixed too.
    EXPECT_EQ(first.value->app_config_json(), "{\"baseUrl\":\"" + session.base_url +
                                                  "\",\"sessionToken\":\"" + session.session_token +
                                                  "\"}");
    // The fake writes its arguments first, one a line, and the variables after them, so the fixed
    // leading arguments have fixed positions.
    const std::vector<std::string> args = lines_of(read_file(record));
    // Guards the four indexed reads below.
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[0], "--port");
    EXPECT_EQ(args[1], std::to_string(options.first_port + 5));
    EXPECT_EQ(args[2], "--data-dir");
    EXPECT_EQ(args[3], store.read_path_settings().projects_root);
    const std::string recorded = read_file(record);
    EXPECT_NE(recorded.find("APP_SESSION_TOKEN=" + session.session_token), std::string::npos);
    EXPECT_NE(recorded.find("APP_DESKTOP_ENV=prod"), std::string::npos);
    EXPECT_EQ(recorded.find("APP_DEVICE_SIGNATURE_SECRET"), std::string::npos)
        << "not set by default";
    // The resource folder holds neither a public folder nor a solver, and a flag is given only for
    // what was found.
    EXPECT_EQ(recorded.find("--public-dir"), std::string::npos);
    EXPECT_EQ(recorded.find("--solver-path"), std::string::npos);
    first.value->shutdown();

    // The first five ports are given back, so the second start has the whole range again; only its
    // token matters here.
    taken.clear();
    auto second = start("ok");
    ASSERT_FALSE(second.err);
    EXPECT_NE(second.value->session().session_token, session.session_token);
}

// The backend gets the read end of a pipe as descriptor 3 with
// OMBRELIX_PARENT_FD=3; the supervisor holds the write end while the
// backend runs, so the backend reads end of file once the shell is gone.
TEST_F(SupervisorTest, TheBackendGetsAPipeThatClosesWithTheShell)
{
    int seen = -1;
    std::vector<std::pair<std::string, std::string>> environment;
    // The real spawner is kept and called from a wrapper, which lets the test look at the command
    // without changing how the child is started.
    const BackendSpawner fake = backends.spawner();
    options.spawn = [&](const BackendCommand& cmd) {
        // The test takes its own copy of the read end, so that it can still look at the pipe after
        // the shutdown. Starting at 10 keeps the copy clear of descriptor 3, and close-on-exec
        // keeps it out of started programs.
        seen = ::fcntl(cmd.parent_fd, F_DUPFD_CLOEXEC, 10);
        environment = cmd.environment;
        return fake(cmd);
    };
    auto started = start("ok");
    ASSERT_FALSE(started.err) << started.err.text();
    ASSERT_GE(seen, 0);
    EXPECT_NE(std::find(environment.begin(), environment.end(),
                        std::pair<std::string, std::string>{"OMBRELIX_PARENT_FD", "3"}),
              environment.end());
    struct stat st {};
    ASSERT_EQ(::fstat(seen, &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    pollfd p{seen, POLLIN, 0};
    // With no data and a write end still open, poll has nothing to report and returns 0 at once.
    // Had the last write end been closed, it would report a hang-up and return 1.
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the write end is held while the backend runs";
    started.value->shutdown();
    char byte = 0;
    // A read of 0 bytes means that no write end is left in any process. While one is open this
    // read would block.
    EXPECT_EQ(::read(seen, &byte, 1), 0) << "end of file once the supervisor is done";
    ::close(seen);
}

TEST_F(SupervisorTest, AllPortsTakenStartsNothing)
{
    // Shrinks the range to the three ports held below, so that no free one remains in it.
    options.port_count = 3;
    std::vector<std::unique_ptr<Listener>> taken;
    for (int p = options.first_port; p < options.first_port + 3; ++p) {
        taken.push_back(std::make_unique<Listener>(p));
        ASSERT_TRUE(taken.back()->ok());
    }
    auto r = start("ok");
    EXPECT_EQ(r.err.text(), "KOR: no loopback backend port available");
    // The fake creates this file before anything else, so its absence shows that no child ran.
    EXPECT_FALSE(fs::exists(record));
}

// Each of the 30 attempts reaches the child and fails; each is followed by
// its check and its 500 ms pause, a peer that never answers costs an attempt
// its 2 s reply deadline as well; then the child is killed and waited for.
TEST_F(SupervisorTest, HandshakeRepliesThatDoNotCount)
{
    struct Row {
        const char* mode;
        const char* event; // the stand-in's line for each attempt
        std::chrono::milliseconds per_attempt;
    };
    const Row rows[] = {{"401", "answered", 500ms},
                        {"no-ok", "answered", 500ms},
                        {"http2", "answered", 500ms},
                        {"hang", "holding", 2500ms}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        // Fresh for each row, so that counts, pauses and elapsed time begin at zero. The options
        // point to this object until the next row replaces it, so nothing may be started after the
        // loop.
        StandInBackends stand_ins;
        use(stand_ins);
        auto r = start(row.mode);
        EXPECT_EQ(r.err.text(),
                  "backend did not complete authenticated session handshake within timeout");
        // One child for all 30 attempts: a refused handshake does not lead to a new start. The
        // assertion also guards the index in the next line.
        ASSERT_EQ(stand_ins.started().size(), 1u);
        // An assertion, because drain() reads to the end of the output and would sit out its real
        // two-minute limit if the child were still running.
        ASSERT_TRUE(process_gone(stand_ins.started()[0])) << "the child was not killed";
        // Some event lines may still be unread in the pipe when start() returns, so the counts are
        // complete only after this.
        stand_ins.drain();
        EXPECT_EQ(stand_ins.count(row.event), 30);
        EXPECT_EQ(stand_ins.pauses(), 30);
        // An exact comparison works because this clock moves only by pauses and by expired reply
        // deadlines.
        EXPECT_EQ(stand_ins.elapsed(), 30 * row.per_attempt);
    }
}

// The supervisor notices the end at the first check after it, without a pause.
TEST_F(SupervisorTest, ChildThatExitsBeforeTheHandshake)
{
    auto r = start("exit3");
    EXPECT_EQ(r.err.text(), "backend exited before session handshake: exit code: 3");
    // Exact rather than a matter of timing: the spawner returns after an "ending" line only once
    // the child has really ended, so the first check already sees it.
    EXPECT_EQ(backends.pauses(), 0);
}

// On the system's clock, a child that listens is proven by its answer.
TEST_F(SupervisorTest, SteadyClockWaitsForTheReply)
{
    options.clock = nullptr;
    auto r = start("ok");
    ASSERT_FALSE(r.err) << r.err.text();
    r.value->shutdown();
    backends.drain();
    // At least one, since in real time an attempt may have to be repeated.
    EXPECT_GE(backends.count("answered"), 1);
}

// Another program takes the chosen port before the backend binds it: the
// start is made again on the next free port of the range, and fails as the
// child did when none is left or the port is still free.
TEST_F(SupervisorTest, PortTakenBeforeTheBackendBindsIt)
{
    struct Row {
        const char* name;
        const char* mode;
        int races;
        std::vector<int> held;    // ports (from the first) held by the test
        std::vector<int> started; // ports (from the first) the backend was started on
        std::string error;        // empty: started
    };
    // Follow the second row: the start on port 0 loses it, the one on port 1 as well, port 2 is
    // held by the test and skipped, and port 3 works, giving 0, 1, 3. In the last row the child
    // ends although its port is free, so three more free ports do not bring another start.
    const std::vector<Row> rows = {
        {"taken once", "race", 1, {}, {0, 1}, ""},
        {"taken twice, a held port between", "race", 2, {2}, {0, 1, 3}, ""},
        {"no free port after it",
         "race",
         1,
         {1, 2, 3},
         {0},
         "backend exited before session handshake: exit code: 1"},
        {"the last port of the range",
         "race",
         1,
         {0, 1, 2},
         {3},
         "backend exited before session handshake: exit code: 1"},
        {"ended with its port free",
         "exit3",
         0,
         {},
         {0},
         "backend exited before session handshake: exit code: 3"},
    };
    options.port_count = 4;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both files are appended to, so they must go before each row. The fake counts the lines
        // of the first to decide whether to lose its port: with one race the first start sees 1
        // line and loses it, the second sees 2 and serves. Old ids in the second would be killed
        // again.
        fs::remove(record.string() + ".ports");
        fs::remove(record.string() + ".holders");
        // Released at the end of the row, so the next one can hold a different set of the same
        // ports.
        std::vector<std::unique_ptr<Listener>> held;
        for (int p : row.held) {
            held.push_back(std::make_unique<Listener>(options.first_port + p));
            ASSERT_TRUE(held.back()->ok());
        }
        ::setenv("FAKE_RACES", std::to_string(row.races).c_str(), 1);
        auto r = start(row.mode);
        // The holders have done their part once the start has ended.
        for (const std::string& line : lines_of(read_file(record.string() + ".holders"))) {
            // A holder lives in its own session and never ends by itself, and the port it took is
            // needed again by the next row.
            const pid_t holder = std::stoi(line);
            ::kill(holder, SIGKILL);
            // The kill only sends the signal; the port is free again once the process has ended.
            EXPECT_TRUE(wait_for([&] { return process_gone(holder); }));
        }
        // As offsets from first_port, so the rows need not know which block this run was given.
        std::vector<int> started;
        for (const std::string& line : lines_of(read_file(record.string() + ".ports")))
            started.push_back(std::stoi(line) - options.first_port);
        EXPECT_EQ(started, row.started);
        if (row.error.empty()) {
            ASSERT_FALSE(r.err) << r.err.text();
            // The session must name the port of the last start, not the one chosen first.
            EXPECT_EQ(r.value->session().port(), options.first_port + row.started.back());
            // The record is rewritten by each start, so it shows the last child's token, which
            // must be the one the session hands out.
            EXPECT_NE(
                read_file(record).find("APP_SESSION_TOKEN=" + r.value->session().session_token),
                std::string::npos);
            // Ends the backend so that its port is free for the next row.
            r.value->shutdown();
        } else {
            EXPECT_EQ(r.err.text(), row.error);
        }
    }
    ::unsetenv("FAKE_RACES");
}

TEST_F(SupervisorTest, MissingBackendProgram)
{
    // Removes the link only, not the fake program it points to.
    fs::remove(resources / "ombrelix-backend");
    EXPECT_EQ(start("ok").err.text(),
              "KOR: sidecar ombrelix-backend not found in resource directory");
    // Having no resource folder at all gives the same message as a folder without the program.
    EXPECT_EQ(start_backend(std::nullopt, store, options).err.text(),
              "KOR: sidecar ombrelix-backend not found in resource directory");
}

TEST_F(SupervisorTest, ShutdownEndsTheWholeTreeOnce)
{
    auto r = start("grandchild");
    ASSERT_FALSE(r.err) << r.err.text();
    // The fake writes this id before it listens, so the file is complete once the handshake has
    // succeeded.
    const pid_t grandchild = std::stoi(read_file(record.string() + ".grandchild"));
    // Read before the shutdown, which sets it to 0.
    const pid_t child = r.value->child_pid();
    ASSERT_GT(grandchild, 0);
    // Shows that the grandchild is alive now; without this, its absence later would prove nothing.
    EXPECT_FALSE(process_gone(grandchild));
    r.value->shutdown();
    EXPECT_EQ(r.value->child_pid(), 0);
    EXPECT_TRUE(process_gone(child));
    // The grandchild has left the child's session and process group, so a signal to that group
    // would miss it. It is not a child of this test either, so its end is polled for instead of
    // expected at once.
    EXPECT_TRUE(wait_for([&] { return process_gone(grandchild); }))
        << "the setsid grandchild outlived shutdown";
    r.value->shutdown(); // a second call finds no child
    // Runs the destructor with the child already gone.
    r.value.reset();
}

TEST(SupervisorParts, HandshakeReplyTable)
{
    // A reply counts with an HTTP/1.x status of 200 and "ok":true in its body, written without a
    // space. The protocol name is matched with its case, a status line without a body is not
    // enough, and the row with the byte 0xff, which valid UTF-8 never contains, is refused despite
    // its "ok":true.
    const std::vector<std::pair<std::string, bool>> rows = {
        {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":true}", true},
        {"HTTP/1.0 200 OK\r\n\r\n{\"ok\":true,\"session_id\":\"a\"}", true},
        {"HTTP/1.1 200 OK\r\n\r\n{\"ok\": true}", false},
        {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":false}", false},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n{\"ok\":true}", false},
        {"HTTP/2 200\r\n\r\n{\"ok\":true}", false},
        {"http/1.1 200 OK\r\n\r\n{\"ok\":true}", false},
        {"HTTP/1.1 200", false},
        {"HTTP/1.1 200 OK\r\n\r\n{\"ok\":true,\"x\":\"\xff\"}", false},
        {"", false},
    };
    for (const auto& [reply, ok] : rows)
        EXPECT_EQ(handshake_reply_ok(reply), ok) << reply;
}

TEST(SupervisorParts, ExitStatusTexts)
{
    // The argument is the raw status from waitpid: an exit code sits in the second byte, so 3 << 8
    // stands for exit(3), and a bare signal number in the low bits means killed by that signal.
    EXPECT_EQ(exit_status_text(3 << 8), "exit code: 3");
    EXPECT_EQ(exit_status_text(SIGKILL), "signal 9");
    // Small bytes keep their leading zero: 0x00 gives "00" and 0x0f gives "0f", so the text always
    // has two digits for a byte.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    EXPECT_EQ(hex_lower(bytes, 4), "000fa0ff");
}

TEST(SupervisorParts, MesherChoiceTable)
{
    TempDir dir;
    const fs::path res = dir.path();
    // The stem is "my-netgen", so the rows that use it show that naming netgen within the stem is
    // enough.
    write_file(dir.path() / "tools" / "my-netgen.bin", "");
    const std::string netgen_file = (dir.path() / "tools" / "my-netgen.bin").string();
    struct Row {
        const char* name;
        std::optional<std::string> path, driver;
        bool gmsh_candidate, netgen_candidate;
        // Driver first, then path; empty when no mesher may be chosen.
        std::optional<std::pair<std::string, std::string>> expected;
    };
    const std::string gmsh_candidate = (res / "gmsh" / "gmsh").string();
    const std::string netgen_candidate = (res / "netgen" / "bin" / "netgen").string();
    // A given path wins over the candidates. A bare name is taken without a file behind it, but a
    // path with a separator must exist. The driver comes from the given text, trimmed and
    // lower-cased but not checked against a list, or else from the stem; a name that yields
    // neither is dropped.
    const std::vector<Row> rows = {
        {"bare gmsh name", "gmsh", std::nullopt, false, false,
         std::pair{std::string("gmsh-file"), std::string("gmsh")}},
        {"blank path", "   ", std::nullopt, false, false, std::nullopt},
        {"driver trimmed and lower-cased", netgen_file, " Netgen-File ", false, false,
         std::pair{std::string("netgen-file"), netgen_file}},
        {"stem names netgen", netgen_file, std::nullopt, false, false,
         std::pair{std::string("netgen-file"), netgen_file}},
        {"missing path with a separator falls to the candidates", "/nowhere/gmsh", std::nullopt,
         false, true, std::pair{std::string("netgen-file"), netgen_candidate}},
        {"unknown stem dropped", "mesher", std::nullopt, false, false, std::nullopt},
        {"any driver text passes", "mesher", "Tetgen", false, false,
         std::pair{std::string("tetgen"), std::string("mesher")}},
        {"gmsh before netgen", std::nullopt, std::nullopt, true, true,
         std::pair{std::string("gmsh-file"), gmsh_candidate}},
        {"nothing", std::nullopt, std::nullopt, false, false, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one folder, so the candidates of the row before must go first.
        fs::remove_all(res / "gmsh");
        fs::remove_all(res / "netgen");
        if (row.gmsh_candidate)
            write_file(gmsh_candidate, "");
        if (row.netgen_candidate)
            write_file(netgen_candidate, "");
        // The empty last argument leaves out the system's programs, so the result does not depend
        // on what is installed on the machine.
        const auto choice = choose_mesher(row.path, row.driver, res, {});
        // After this, a choice implies an expected pair, so the reads below are valid.
        ASSERT_EQ(choice.has_value(), row.expected.has_value());
        if (choice) {
            EXPECT_EQ(choice->driver, row.expected->first);
            EXPECT_EQ(choice->path, row.expected->second);
        }
    }
    fs::create_directories(res / "gmsh" / "gmsh"); // a folder is no candidate
    fs::remove_all(res / "netgen");
    EXPECT_FALSE(choose_mesher(std::nullopt, std::nullopt, res, {}));
    // The system's programs come after the resource folder's.
    write_file(res / "usr-bin" / "netgen", "");
    // Tried in order, and the first has no file: gmsh is passed over and netgen is chosen.
    const std::vector<MesherCandidate> system = {{res / "usr-bin" / "gmsh", "gmsh-file"},
                                                 {res / "usr-bin" / "netgen", "netgen-file"}};
    const auto debian = choose_mesher(std::nullopt, std::nullopt, std::nullopt, system);
    ASSERT_TRUE(debian);
    EXPECT_EQ(debian->path, (res / "usr-bin" / "netgen").string());
    // A second place for the bundled netgen, without the bin folder. The system's netgen still
    // exists here, so the result shows that the bundled one comes first.
    write_file(res / "netgen" / "netgen", "");
    EXPECT_EQ(choose_mesher(std::nullopt, std::nullopt, res, system)->path,
              (res / "netgen" / "netgen").string());
}

TEST(SupervisorParts, CommandLineRowsAndNotes)
{
    TempDir dir;
    const fs::path res = dir.path();
    // The command's --port value is taken from this address, hence the 5007 expected below.
    const BackendSession session{"http://127.0.0.1:5007", std::string(64, 'a')};
    BackendBuildValues build{"", " ", "", "", "", "", "", ""};
    // The folder is still empty: a missing backend program is an error, whereas a missing tool
    // only drops its flag.
    EXPECT_TRUE(build_backend_command(res, "/p", std::nullopt, std::nullopt, session, build).err);
    // Empty files are enough, as the command is built here but never run.
    write_file(res / "ombrelix-backend", "");
    write_file(res / "solver" / "runnex", "");
    fs::create_directories(res / "public");
    write_file(res / "pyvista-tools" / "ombrelix-pyvista-tool", "");
    write_file(res / "cad-inspector-tools" / "ombrelix-cad-inspector", "");
    write_file(res / "occt-formwright" / "formwright", "");
    fs::create_directories(res / "occt-formwright" / "resources");
    // The spaces around both values must be gone in the environment: " s3cret " becomes "s3cret".
    build.device_signature_secret = " s3cret ";
    build.update_public_key = " a2V5 ";
    // The materials folder is not created on disk, yet it is passed on as given.
    const auto cmd = build_backend_command(
        res, "/p", res / "mats", MesherChoice{"gmsh-file", "/usr/bin/gmsh"}, session, build);
    ASSERT_FALSE(cmd.err);
    const std::string r = res.string();
    // The whole list is compared, so the order is fixed as well. The PyVista tool serves two jobs
    // and therefore appears twice, told apart by the arguments "preview" and "finalize-result".
    EXPECT_EQ(cmd.value.arguments,
              (std::vector<std::string>{"--port",
                                        "5007",
                                        "--data-dir",
                                        "/p",
                                        "--materials-library-dir",
                                        r + "/mats",
                                        "--public-dir",
                                        r + "/public",
                                        "--solver-path",
                                        r + "/solver/runnex",
                                        "--preview-command",
                                        r + "/pyvista-tools/ombrelix-pyvista-tool",
                                        "--preview-args",
                                        "preview",
                                        "--postprocess-command",
                                        r + "/pyvista-tools/ombrelix-pyvista-tool",
                                        "--postprocess-args",
                                        "finalize-result",
                                        "--cad-inspector-command",
                                        r + "/cad-inspector-tools/ombrelix-cad-inspector",
                                        "--formwright-command",
                                        r + "/occt-formwright/formwright",
                                        "--mesher-driver",
                                        "gmsh-file",
                                        "--mesher-path",
                                        "/usr/bin/gmsh"}));
    // One note for each thing found, in the order of the arguments; the PyVista tool gets one note
    // for its two commands. The exact comparison also keeps the token and the signature secret out
    // of the notes.
    EXPECT_EQ(
        cmd.value.notes,
        (std::vector<std::string>{
            "KOR: using materials library at " + r + "/mats",
            "KOR: using bundled public files at " + r + "/public",
            "KOR: using bundled solver at " + r + "/solver/runnex",
            "KOR: using bundled PyVista tool at " + r + "/pyvista-tools/ombrelix-pyvista-tool",
            "KOR: using bundled CAD inspector at " + r +
                "/cad-inspector-tools/ombrelix-cad-inspector",
            "KOR: using bundled CAD Assembly Worker at " + r + "/occt-formwright/formwright",
            "KOR: using bundled mesher driver=gmsh-file path=/usr/bin/gmsh"}));
    const std::vector<std::pair<std::string, std::string>> env = cmd.value.environment;
    const std::string base = r + "/occt-formwright/resources";
    // The first three variables are there because the worker's resources folder exists. An empty
    // update endpoint is still passed, with an empty value. OMBRELIX_PARENT_FD is absent, since it
    // is added only when a backend is really started.
    EXPECT_EQ(env, (std::vector<std::pair<std::string, std::string>>{
                       {"CSF_SHMessage", base + "/SHMessage"},
                       {"CSF_XSMessage", base + "/XSMessage"},
                       {"CSF_UnitsDefinition", base + "/UnitsAPI/Units.dat"},
                       {"APP_CLOUD_ENABLED", "false"},
                       {"APP_DESKTOP_ENV", "dev"},
                       {"APP_DEVICE_SIGNATURE_SECRET", "s3cret"},
                       {"APP_UPDATE_ENDPOINT", ""},
                       {"APP_UPDATE_PUBLIC_KEY", "a2V5"},
                       {"APP_SESSION_TOKEN", std::string(64, 'a')}}));
}

// The build tree and the installed application keep the programs side by
// side: a folder without the bundled sub-folders still gives every tool,
// and no OpenCASCADE resource variable names a folder that is not there.
TEST(SupervisorParts, ToolsSideBySideAreFound)
{
    TempDir dir;
    const fs::path res = dir.path();
    const BackendSession session{"http://127.0.0.1:5007", std::string(64, 'a')};
    const BackendBuildValues build{"", " ", "", "", "", "", "", ""};
    // All programs lie directly in the resource folder, with none of the sub-folders that the test
    // above creates.
    for (const char* name : {"ombrelix-backend", "runnex", "ombrelix-pyvista-tool",
                             "ombrelix-cad-inspector", "formwright"})
        write_file(res / name, "");
    const auto cmd = build_backend_command(res, "/p", std::nullopt, std::nullopt, session, build);
    ASSERT_FALSE(cmd.err);
    const std::string r = res.string();
    const std::vector<std::string>& a = cmd.value.arguments;
    // Gives the argument after a flag, or empty text if the flag is missing or comes last, so a
    // lost flag fails the comparison instead of reading past the end.
    auto after = [&](const std::string& flag) {
        const auto it = std::find(a.begin(), a.end(), flag);
        return it == a.end() || it + 1 == a.end() ? std::string() : *(it + 1);
    };
    EXPECT_EQ(after("--solver-path"), r + "/runnex");
    EXPECT_EQ(after("--postprocess-command"), r + "/ombrelix-pyvista-tool");
    EXPECT_EQ(after("--cad-inspector-command"), r + "/ombrelix-cad-inspector");
    EXPECT_EQ(after("--formwright-command"), r + "/formwright");
    // rfind with position 0 can match only at the start, so a result of 0 means that the name
    // begins with CSF_.
    for (const auto& [name, value] : cmd.value.environment)
        EXPECT_NE(name.rfind("CSF_", 0), 0u) << name << "=" << value;
}

// A bundled tool that is not there is named at start with the two places
// it was looked for; the backend is still started without its flag.
TEST(SupervisorParts, MissingToolsAreNamedWithWhereTheyWereLookedFor)
{
    TempDir dir;
    const fs::path res = dir.path();
    const BackendSession session{"http://127.0.0.1:5007", std::string(64, 'a')};
    const BackendBuildValues build{"", " ", "", "", "", "", "", ""};
    write_file(res / "ombrelix-backend", "");
    // Placed beside the backend, so this one tool is found while the other three are reported.
    write_file(res / "ombrelix-cad-inspector", "");
    const auto cmd = build_backend_command(res, "/p", std::nullopt, std::nullopt, session, build);
    ASSERT_FALSE(cmd.err);
    const std::string r = res.string();
    // The bundled sub-folder is named first, then the resource folder itself. The missing public
    // folder, materials library and mesher get no note, as the exact list shows.
    EXPECT_EQ(
        cmd.value.notes,
        (std::vector<std::string>{
            "KOR: solver host (runnex) not found in " + r + "/solver/runnex or " + r + "/runnex",
            "KOR: post-processing tool (PyVista) not found in " + r +
                "/pyvista-tools/ombrelix-pyvista-tool or " + r + "/ombrelix-pyvista-tool",
            "KOR: using bundled CAD inspector at " + r + "/ombrelix-cad-inspector",
            "KOR: CAD assembly worker (formwright) not found in " + r +
                "/occt-formwright/formwright or " + r + "/formwright"}));
    // The note does not replace the rule that a flag is given only for a program that exists.
    EXPECT_EQ(std::count(cmd.value.arguments.begin(), cmd.value.arguments.end(), "--solver-path"),
              0);
}

TEST(SupervisorParts, DescendantsFollowParentLinks)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The inner process stays in this loop and the outer one goes on to the next, so neither
        // returns into the test framework.
        if (::fork() == 0)
            for (;;)
                ::pause();
        for (;;)
            ::pause();
    }
    // The child may not have forked yet when the parent gets here, so its single descendant is
    // waited for.
    ASSERT_TRUE(wait_for([&] { return process_descendants(child).size() == 1; }));
    const pid_t grandchild = process_descendants(child)[0];
    // The grandchild must be found from this process too, two links down. Only its presence is
    // checked, since the test process may have other descendants.
    const auto all = process_descendants(::getpid());
    EXPECT_NE(std::find(all.begin(), all.end(), grandchild), all.end());
    ::kill(grandchild, SIGKILL);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

} // namespace
} // namespace kor::shell
