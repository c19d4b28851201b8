// Transparent huge pages for runnex's heap. A large solve touches gigabytes
// of fresh memory, which a free 2 MB page makes ready about ten times
// faster than 4 KiB pages do; glibc's malloc advises huge pages for its
// memory only when its tunable is set when the process starts, so runnex
// starts itself again once with the tunable added, where that cannot stall.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runnex {

// The GLIBC_TUNABLES value with huge-page malloc added to `current` (null:
// unset), or nothing when `current` already chooses a huge-page setting.
std::optional<std::string> tunables_with_huge_pages(const char* current);

// Whether advised huge pages cost no wait, from the first lines of
// /sys/kernel/mm/transparent_hugepage/enabled and .../defrag: transparent
// huge pages "always" or "madvise", and the defrag policy "defer" or
// "never", under which a fault takes a free huge page or falls back to small
// ones. Under "always", "madvise" or "defer+madvise" an advised fault
// compacts memory first when no huge page is free, which on a machine whose
// free memory other programs left fragmented costs seconds per gigabyte.
bool huge_pages_without_stalls(std::string_view enabled, std::string_view defrag);

// Replaces the process by itself (same arguments, same process id) with
// huge-page malloc, unless the setting is already made or huge pages could
// stall (huge_pages_without_stalls); returns when no restart was made or the
// restart failed, leaving the program to run as it is.
void restart_with_huge_page_malloc(char** argv);

} // namespace runnex
