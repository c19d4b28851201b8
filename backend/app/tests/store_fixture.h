// Shared set-up of the store tests: temporary folders, small file helpers
// and the two store factories that the tables of both stores run against.
#pragma once

#include "FileStore.h"
#include "MemoryStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace kor::app::test_support {

// A temporary folder removed with the guard.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable string; the unique name
        // keeps tests running in parallel apart.
        std::string templ = (std::filesystem::temp_directory_path() / "kor-store-XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void write_text(const std::string& path, const std::string& text)
{
    // An output stream does not create missing folders, so they are made first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the text has been handed to
    // the file system on return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Expects valid RFC 3339 text: the parse error is not passed on.
inline SysTime at(const char* text)
{
    return parse_rfc3339(text).value;
}

// A missing file reads as "", the same as an empty one.
inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct StoreFactory {
    const char* name;
    std::function<std::unique_ptr<Store>(const std::string& root)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the object's bytes.
inline void PrintTo(const StoreFactory& f, std::ostream* os)
{
    *os << f.name;
}

// Both entries share one signature so that a single table can hold them; the memory store ignores
// the root.
inline auto bothStoreFactories()
{
    return ::testing::Values(StoreFactory{"file",
                                          [](const std::string& root) {
                                              return std::unique_ptr<Store>(new fileStore(root));
                                          }},
                             StoreFactory{"memory", [](const std::string&) {
                                              return std::unique_ptr<Store>(new memoryStore());
                                          }});
}

// Becomes part of the test's name, so each factory name must be unique and made of letters, digits
// or underscores.
inline std::string storeFactoryName(const ::testing::TestParamInfo<StoreFactory>& info)
{
    return info.param.name;
}

class BothStores : public ::testing::TestWithParam<StoreFactory> {
protected:
    void SetUp() override { store = GetParam().make(dir.path() + "/projects"); }
    // Converted to a string because comparing two char pointers would compare addresses, not text.
    bool isFile() const { return std::string(GetParam().name) == "file"; }
    // Declared before store, so the store is destroyed first and its folder removed afterwards.
    TempDir dir;
    std::unique_ptr<Store> store;
};

} // namespace kor::app::test_support
