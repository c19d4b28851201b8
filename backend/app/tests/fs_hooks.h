// Test hooks on the file system calls of the libraries: rename, fsync and
// link are wrapped at link time (-Wl,--wrap), so a test can see the order of
// syncs and renames, make one rename fail and refuse hard links.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

namespace kor::app::test_support {

struct FsEvent {
    enum Kind { Sync, Rename } kind;
    std::string path; // the synced path, or the rename's target
};

// Starts recording (clearing what was recorded).
void recordFs();
std::vector<FsEvent> takeFsEvents();
// The renames tried since recordFs(), failed ones included.
int renameAttempts();
// Renames onto a path ending in suffix fail with error (EIO unless told)
// until cleared (""), or only the next `times` of them when times is not
// negative.
void failRenameTo(const std::string& suffix, int times = -1, int error = EIO);
// While set, every hard link fails with EXDEV (another file system).
void refuseLinks(bool refuse);

} // namespace kor::app::test_support
