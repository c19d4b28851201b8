// The GLIBC_TUNABLES value runnex restarts with: huge-page malloc added,
// whatever the user set kept, and a user's own huge-page choice honoured
// (no restart). Every end-to-end runnex test runs through the restart.
#include "HugePageRestart.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

}  // namespace
