// Shared set-up of the tests that run the real program: a temporary folder,
// one run of ombrelix-backend on an ephemeral loopback port (found in its
// log), and SQLite's integrity check of a database file.
#pragma once

#include "Eventually.h"
#include "ProcessHandle.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kor::app::program_test {

class TempDir {
public:
    TempDir()
    {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kor-program-XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of a program (the backend unless told otherwise); its port once
// it listens (0 when it never did). Killed with SIGKILL by the guard.
class Program {
public:
    // extraEnv: more NAME=value entries of the program's environment.
    Program(const std::string& root, const std::string& log, std::vector<std::string> args = {},
            const std::string& path = OMBRELIX_BACKEND_PROGRAM,
            const std::vector<std::string>& extraEnv = {})
        : log_(log)
    {
        offset_ = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        std::vector<std::string> env = {std::string("PATH=") +
                                            (std::getenv("PATH") ? std::getenv("PATH") : ""),
                                        "APP_PROJECTS_ROOT=" + root, "APP_PORT=0"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // Unless the test names a runtime assets root (an empty one: the
        // program as started by hand), the program starts without the tools
        // and materials built beside it, which it would take by default.
        if (std::none_of(env.begin(), env.end(), [](const std::string& e) {
                return e.starts_with("APP_RUNTIME_ASSETS_ROOT=");
            }))
            env.push_back(
                "APP_RUNTIME_ASSETS_ROOT=" +
                (std::filesystem::path(log).parent_path() / "no-runtime-assets").string());
        // A killed program leaves its upload and work files behind: they go
        // to a temporary folder beside the log, removed with the test's own.
        if (std::none_of(env.begin(), env.end(),
                         [](const std::string& e) { return e.starts_with("TMPDIR="); })) {
            const std::filesystem::path tmp = std::filesystem::path(log).parent_path() / "tmp";
            std::filesystem::create_directories(tmp);
            env.push_back("TMPDIR=" + tmp.string());
        }
        EXPECT_FALSE(child_.start(SpawnSpec{path, std::move(args), "", env, -1, fd, fd}));
        ::close(fd);
    }
    ~Program() { kill(); }
    // The port the program listens on, once its log says so (0 after two
    // minutes without it).
    int wait_for_port()
    {
        int port = 0;
        kor::testing::eventually([&] { return (port = listening_port()) > 0; });
        return port;
    }
    // The port the log names so far; 0 before the program listens.
    int listening_port() const
    {
        const std::string text = read_all(log_).substr(offset_);
        const auto at = text.find("msg=listening");
        const auto addr = text.find("addr=127.0.0.1:", at == std::string::npos ? text.size() : at);
        if (addr == std::string::npos || text.find('\n', addr) == std::string::npos)
            return 0;
        return std::atoi(text.c_str() + addr + 15);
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

// The sanitizer options of the test's own environment, for a program whose
// workers run OpenCASCADE: the leak check keeps its suppressions, and
// OpenCASCADE has no frame pointers, so they need the full unwinder.
inline std::vector<std::string> sanitizer_environment()
{
    std::vector<std::string> env;
    for (const std::string name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(name.c_str()))
            env.push_back(name + "=" + value +
                          (name == "ASAN_OPTIONS" ? ":fast_unwind_on_malloc=0" : ""));
    return env;
}

inline std::string integrity_check(const std::string& db_path)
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

} // namespace kor::app::program_test
