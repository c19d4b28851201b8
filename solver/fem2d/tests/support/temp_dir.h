// A fresh temporary folder per test (named after the running test, so
// parallel test processes never share one), removed with its files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace result_fixtures {

class TempDir {
public:
    TempDir()
    {
        // current_test_info() is null while no test runs, so construct a TempDir inside a test or
        // its fixture, not as a static.
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("planix_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" +
                 std::to_string(::getpid()));
        // Clears leftovers of a killed run whose process id came round again. A second TempDir in
        // the same test gets the same path and would wipe the first one's files.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // A copy's destructor would delete the folder while the original still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    std::string folder() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the text can be read back on
    // return.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace result_fixtures
