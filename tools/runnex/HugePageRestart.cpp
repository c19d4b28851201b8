// The restart runs before MPI starts: exec keeps the process id and the
// environment, so mpirun's ranks restart in place too.
#include "HugePageRestart.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include <unistd.h>

namespace runnex {

namespace {

constexpr std::string_view kHugePageTunable = "glibc.malloc.hugetlb";
constexpr const char* kHugePageSetting =
    "glibc.malloc.hugetlb=1"; // MADV_HUGEPAGE on malloc's memory
constexpr const char* kThpMode = "/sys/kernel/mm/transparent_hugepage/enabled";

// True unless the system's transparent huge pages are "never" (or unknown).
bool transparent_huge_pages_on()
{
    std::ifstream in(kThpMode);
    std::string modes;
    std::getline(in, modes);
    return modes.find("[always]") != std::string::npos ||
           modes.find("[madvise]") != std::string::npos;
}

} // namespace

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
    if (!tunables || !transparent_huge_pages_on())
        return;
    // Set before the exec, and left set if it fails: a second attempt
    // would fail the same way.
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
}

} // namespace runnex
