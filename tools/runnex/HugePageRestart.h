// Transparent huge pages for runnex's heap. A large solve touches gigabytes
// of fresh memory, and on virtual machines each 4 KiB page fault costs
// microseconds; glibc's malloc advises huge pages for its memory only when
// its tunable is set when the process starts, so runnex starts itself
// again once with the tunable added.
#pragma once

#include <optional>
#include <string>

namespace runnex {

// The GLIBC_TUNABLES value with huge-page malloc added to `current` (null:
// unset), or nothing when `current` already chooses a huge-page setting.
std::optional<std::string> tunables_with_huge_pages(const char* current);

// Replaces the process by itself (same arguments, same process id) with
// huge-page malloc, unless the setting is already made or the system has
// transparent huge pages off; returns when no restart was made or the
// restart failed, leaving the program to run as it is.
void restart_with_huge_page_malloc(char** argv);

} // namespace runnex
