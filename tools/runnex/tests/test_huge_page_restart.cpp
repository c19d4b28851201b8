// The GLIBC_TUNABLES value runnex restarts with: huge-page malloc added,
// whatever the user set kept, and a user's own huge-page choice honoured
// (no restart); the restart only where huge pages cannot stall a fault. Every end-to-end runnex
// test runs through the restart and the load of the solver host after it; a program without its
// host says so.
#include "HugePageRestart.h"
#include "runnex_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <sys/wait.h>

namespace {

TEST(HugePageRestart, AddsHugePageMallocAndKeepsTheUsersTunables)
{
    struct Case {
        const char* current;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.check=3:glibc.malloc.hugetlb=2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current ? c.current : "(unset)");
        EXPECT_EQ(runnex::tunables_with_huge_pages(c.current), c.expected);
    }
}

// Huge pages only where an advised fault cannot wait for compaction.
TEST(HugePageRestart, OnlyWhereAFaultCannotStall)
{
    struct Case {
        const char* enabled;
        const char* defrag;
        bool restart;
    };
    constexpr const char* kMadvise = "always [madvise] never";
    const Case cases[] = {
        {kMadvise, "always defer defer+madvise madvise [never]", true},
        {kMadvise, "always [defer] defer+madvise madvise never", true},
        {"[always] madvise never", "always [defer] defer+madvise madvise never", true},
        {kMadvise, "always defer defer+madvise [madvise] never", false},
        {kMadvise, "always defer [defer+madvise] madvise never", false},
        {kMadvise, "[always] defer defer+madvise madvise never", false},
        {"always madvise [never]", "always defer defer+madvise madvise [never]", false},
        {"", "always defer defer+madvise madvise [never]", false}, // no such file
        {kMadvise, "", false},
        {kMadvise, "always defer [never", false}, // unreadable choice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.enabled) + " / " + c.defrag);
        EXPECT_EQ(runnex::huge_pages_without_stalls(c.enabled, c.defrag), c.restart);
    }
}

// A copy of the program in a folder without the lib/ beside it cannot load
// librunnex_host.so: it must fail with "any other failure" (4) and name the
// host, not crash or report success.
TEST(HugePageRestart, AProgramWithoutItsSolverHostFailsAndSaysSo)
{
    const runnex_test::RunFolder run;
    const runnex_test::fs::path bin = run.path() / "bin";
    runnex_test::fs::create_directories(bin);
    runnex_test::fs::copy_file(RUNNEX_PATH, bin / "runnex");
    runnex_test::fs::permissions(bin / "runnex", runnex_test::fs::perms::owner_all);
    const std::string command =
        "cd '" + run.path().string() + "' && ./bin/runnex 2d output/Kor es >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    EXPECT_NE(runnex_test::read_file(run.path() / "err.txt").find("cannot load the solver host"),
              std::string::npos);
}

} // namespace
