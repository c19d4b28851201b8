// The kernel's transparent-huge-page policy, as the heaps and pools that
// advise huge pages read it from sysfs.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>

namespace ydetail {

inline constexpr const char* kThpEnabledPath = "/sys/kernel/mm/transparent_hugepage/enabled";
inline constexpr const char* kThpDefragPath = "/sys/kernel/mm/transparent_hugepage/defrag";

// The chosen word of a sysfs choice line ("always [madvise] never" ->
// "madvise"); empty when the line holds no bracketed choice.
inline std::string_view sysfs_choice(std::string_view line)
{
    const std::size_t open = line.find('[');
    const std::size_t close = open == std::string_view::npos ? open : line.find(']', open);
    if (close == std::string_view::npos)
        return {};
    return line.substr(open + 1, close - open - 1);
}

// The first line of the file at path; empty when it cannot be read.
inline std::string first_line_of(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whether a fault on memory advised for huge pages never waits for
// compaction, from the defrag policy's line: "defer" or "never" take a
// free huge page or fall back to small ones, while "always", "madvise" and
// "defer+madvise" compact memory first when no huge page is free.
inline bool defrag_never_stalls(std::string_view defrag_line)
{
    const std::string_view policy = sysfs_choice(defrag_line);
    return policy == "defer" || policy == "never";
}

} // namespace ydetail
