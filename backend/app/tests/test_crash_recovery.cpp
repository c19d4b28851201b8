// Crash test of the project store: the real program on an ephemeral
// loopback port is driven with creates and renames and killed with SIGKILL
// at random moments, then restarted. After every kill the database passes
// its integrity check, and after every restart each project the API
// reported created is listed and opens, with its last reported name or the
// one in flight, and nothing else is listed. The seed is fixed and printed
// on failure (OMBRELIX_CRASH_SEED overrides it).
#include "ProcessHandle.h"
#include "SqliteMetadataStore.h"

#include <httplib.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kor::app;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kKills = 60;
constexpr int kMaxKillDelayMicros = 30000;

class TempDir {
public:
    TempDir()
    {
        std::string templ = (fs::temp_directory_path() / "kor-crash-XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of the program; its port once it listens (0 when it never did).
class Program {
public:
    Program(const std::string& root, const std::string& log) : log_(log)
    {
        offset_ = fs::exists(log) ? fs::file_size(log) : 0;
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const std::vector<std::string> env = {std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : ""),
                                              "APP_PROJECTS_ROOT=" + root, "APP_PORT=0"};
        EXPECT_FALSE(child_.start(SpawnSpec{OMBRELIX_BACKEND_PROGRAM, {}, "", env, -1, fd, fd}));
        ::close(fd);
    }
    ~Program() { kill(); }
    int wait_for_port()
    {
        for (int i = 0; i < 1000; ++i) {
            const std::string text = read_all(log_).substr(offset_);
            const auto at = text.find("msg=listening");
            const auto addr = text.find("addr=127.0.0.1:", at == std::string::npos ? text.size() : at);
            if (addr != std::string::npos && text.find('\n', addr) != std::string::npos)
                return std::atoi(text.c_str() + addr + 15);
            std::this_thread::sleep_for(5ms);
        }
        return 0;
    }
    void kill()
    {
        if (!dead_) {
            ::kill(child_.pid(), SIGKILL);
            child_.wait();
            dead_ = true;
        }
    }
    pid_t pid() const { return child_.pid(); }

private:
    std::string log_;
    std::uintmax_t offset_ = 0;
    ProcessHandle child_;
    bool dead_ = false;
};

std::string integrity_check(const std::string& db_path)
{
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

// What the client knows of one project: the names it may carry.
struct Expected {
    std::set<std::string> names;  // the last acknowledged name and any rename in flight
};

std::string field(const std::string& body, const std::string& key)
{
    const std::string tag = "\"" + key + "\":\"";
    const auto at = body.find(tag);
    if (at == std::string::npos)
        return "<absent>";
    return body.substr(at + tag.size(), body.find('"', at + tag.size()) - at - tag.size());
}

// Drives creates and renames until the program dies; records what was acknowledged.
void drive(int port, std::mt19937& rng, std::map<std::string, Expected>& acked, std::set<std::string>& in_flight,
           const std::atomic<bool>& killed, int& counter)
{
    httplib::Client http("127.0.0.1", port);
    http.set_connection_timeout(1s);
    http.set_read_timeout(2s);
    while (!killed) {
        const bool rename = !acked.empty() && rng() % 2 == 0;
        const std::string name = "n" + std::to_string(++counter);
        if (rename) {
            auto it = acked.begin();
            std::advance(it, rng() % acked.size());
            it->second.names.insert(name);
            const auto r = http.Put("/api/projects/" + it->first, "{\"name\":\"" + name + "\"}", "application/json");
            if (r && r->status == 200)
                it->second.names = {name};
            else if (!killed)
                ADD_FAILURE() << "rename answered " << (r ? r->status : -1);
        } else {
            in_flight.insert(name);
            const auto r = http.Post("/api/projects", "{\"name\":\"" + name + "\"}", "application/json");
            if (r && r->status == 200) {
                acked[field(r->body, "projectId")].names = {name};
                in_flight.erase(name);
            } else if (!killed) {
                ADD_FAILURE() << "create answered " << (r ? r->status : -1);
            }
        }
    }
}

// Checks the restarted program and settles what was uncertain: each name
// becomes the one found, and a create in flight that landed joins the known.
void check_after_restart(int port, std::map<std::string, Expected>& acked, const std::set<std::string>& in_flight)
{
    httplib::Client http("127.0.0.1", port);
    http.set_read_timeout(5s);
    const auto list = http.Get("/api/projects");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200) << list->body;
    std::set<std::string> listed;
    for (std::size_t at = list->body.find("\"project_id\":\""); at != std::string::npos;
         at = list->body.find("\"project_id\":\"", at + 1))
        listed.insert(field(list->body.substr(at), "project_id"));
    for (auto& [id, expected] : acked) {
        EXPECT_TRUE(listed.count(id)) << "acknowledged project " << id << " is not listed";
        const auto got = http.Get("/api/projects/" + id);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200) << id;
        const std::string name = field(got->body, "name");
        EXPECT_TRUE(expected.names.count(name)) << id << " has name " << name;
        expected.names = {name};
    }
    for (const std::string& id : listed) {
        if (acked.count(id))
            continue;
        // Only a create in flight at the kill may have landed unacknowledged, whole.
        const auto got = http.Get("/api/projects/" + id);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200) << id;
        const std::string name = field(got->body, "name");
        EXPECT_TRUE(in_flight.count(name)) << "unexpected project " << id;
        acked[id].names = {name};
    }
}

}  // namespace

TEST(CrashRecovery, ProjectsSurviveSigkillAtRandomMoments)
{
    const char* env_seed = std::getenv("OMBRELIX_CRASH_SEED");
    const unsigned seed = env_seed ? static_cast<unsigned>(std::strtoul(env_seed, nullptr, 10)) : 20u;
    SCOPED_TRACE("OMBRELIX_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir dir;
    const std::string root = dir.path() + "/projects";
    const std::string log = dir.path() + "/backend.log";
    std::map<std::string, Expected> acked;
    std::set<std::string> in_flight;
    int counter = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        Program program(root, log);
        const int port = program.wait_for_port();
        ASSERT_GT(port, 0) << read_all(log);
        check_after_restart(port, acked, in_flight);
        in_flight.clear();
        std::atomic<bool> killed{false};
        const auto delay = std::chrono::microseconds(rng() % kMaxKillDelayMicros);
        std::thread killer([&] {
            std::this_thread::sleep_for(delay);
            killed = true;
            program.kill();
        });
        drive(port, rng, acked, in_flight, killed, counter);
        killer.join();
        // The database opens on first use; a kill before that leaves none.
        const std::string db = root + "/" + kMetadataFileName;
        if (fs::exists(db)) {
            ASSERT_EQ(integrity_check(db), "ok");
        }
        if (HasFatalFailure())
            return;
    }
    Program last(root, log);
    const int port = last.wait_for_port();
    ASSERT_GT(port, 0);
    check_after_restart(port, acked, in_flight);
    EXPECT_GT(acked.size(), 10u);  // the loop really created projects between the kills
}
