// The restart runs before MPI starts: exec keeps the process id and the
// environment, so mpirun's ranks restart in place too.
#include "HugePageRestart.h"

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace runnex {

namespace {

constexpr std::string_view kHugePageTunable = "glibc.malloc.hugetlb";
constexpr const char* kHugePageSetting =
    "glibc.malloc.hugetlb=1"; // MADV_HUGEPAGE on malloc's memory
constexpr const char* kThpMode = "/sys/kernel/mm/transparent_hugepage/enabled";
constexpr const char* kThpDefrag = "/sys/kernel/mm/transparent_hugepage/defrag";

// The chosen word of a sysfs choice line ("always [madvise] never" -> "madvise").
std::string_view chosen(std::string_view line)
{
    const std::size_t open = line.find('[');
    const std::size_t close = line.find(']', open);
    if (open == std::string_view::npos || close == std::string_view::npos)
        return {};
    return line.substr(open + 1, close - open - 1);
}

std::string first_line(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

bool huge_pages_without_stalls(std::string_view enabled, std::string_view defrag)
{
    const std::string_view mode = chosen(enabled);
    const std::string_view policy = chosen(defrag);
    return (mode == "always" || mode == "madvise") && (policy == "defer" || policy == "never");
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
    if (!tunables || !huge_pages_without_stalls(first_line(kThpMode), first_line(kThpDefrag)))
        return;
    // Set before the exec, and left set if it fails: a second attempt
    // would fail the same way.
    if (::setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
}

} // namespace runnex
