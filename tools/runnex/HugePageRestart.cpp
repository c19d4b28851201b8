// The restart runs before MPI starts: exec keeps the process id and the
// environment, so mpirun's ranks restart in place too.
#include "HugePageRestart.h"

#include "detail/huge_page_policy.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace runnex {

namespace {

constexpr std::string_view kHugePageTunable = "glibc.malloc.hugetlb";
constexpr const char* kHugePageSetting =
    "glibc.malloc.hugetlb=1"; // MADV_HUGEPAGE on malloc's memory

} // namespace

bool huge_pages_without_stalls(std::string_view enabled, std::string_view defrag)
{
    const std::string_view mode = ydetail::sysfs_choice(enabled);
    return (mode == "always" || mode == "madvise") && ydetail::defrag_never_stalls(defrag);
}

std::optional<std::string> tunables_with_huge_pages(const char* current)
{
    if (!current || !*current)
        return std::string(kHugePageSetting);
    if (std::string_view(current).find(kHugePageTunable) != std::string_view::npos)
        return std::nullopt;
    return std::string(current) + ":" + kHugePageSetting;
}

void restart_with_huge_page_malloc(char** argv)
{
    const std::optional<std::string> tunables =
        tunables_with_huge_pages(std::getenv("GLIBC_TUNABLES"));
    if (!tunables || !huge_pages_without_stalls(ydetail::first_line_of(ydetail::kThpEnabledPath),
                                                ydetail::first_line_of(ydetail::kThpDefragPath)))
        return;
    // Set before the exec, and left set if it fails: a second attempt
    // would fail the same way.
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
}

} // namespace runnex
