// Unique temporary folders named after the running test.
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

namespace ombrelix_test {
namespace {

// "<suite>_<test>" with everything but letters, digits and '_' replaced,
// or "test" outside a running test.
std::string test_label()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string label = info ? std::string(info->test_suite_name()) + "_" + info->name() : "test";
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
            c = '_';
    return label;
}

} // namespace

TempFolder::TempFolder()
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (test_label() + "_XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                                std::error_code(errno, std::generic_category()));
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored; // a destructor must not throw; a leftover folder is harmless
    std::filesystem::remove_all(path_, ignored);
}

WorkingFolder::WorkingFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
}

} // namespace ombrelix_test
