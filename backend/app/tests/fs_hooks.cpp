// The link-time wrappers of rename, fsync and link (see fs_hooks.h).
#include "fs_hooks.h"

#include <cerrno>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace kor::app::test_support {

namespace {

// Guards all the state below. The wrappers release it before the real call, so a slow sync does
// not hold up other threads' hooks.
std::mutex g_mu;
bool g_recording = false;
std::vector<FsEvent> g_events;
std::string g_fail_suffix;
int g_fail_times = -1; // negative: every matching rename
int g_fail_errno = EIO;
bool g_refuse_links = false;
int g_rename_attempts = 0;

// An empty suffix matches nothing, which is how an empty g_fail_suffix switches the rename
// failures off.
bool ends_with(const std::string& s, const std::string& suffix)
{
    return !suffix.empty() && s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// Starts a fresh recording but leaves a pending rename failure or link refusal in force; those are
// set and cleared separately.
void recordFs()
{
    std::lock_guard lock(g_mu);
    g_recording = true;
    g_events.clear();
    g_rename_attempts = 0;
}

int renameAttempts()
{
    std::lock_guard lock(g_mu);
    return g_rename_attempts;
}

// Also stops the recording. The count of rename attempts stays readable until the next recordFs().
std::vector<FsEvent> takeFsEvents()
{
    std::lock_guard lock(g_mu);
    g_recording = false;
    return std::exchange(g_events, {});
}

void failRenameTo(const std::string& suffix, int times, int error)
{
    std::lock_guard lock(g_mu);
    g_fail_suffix = suffix;
    g_fail_times = times;
    g_fail_errno = error;
}

void refuseLinks(bool refuse)
{
    std::lock_guard lock(g_mu);
    g_refuse_links = refuse;
}

} // namespace kor::app::test_support

using kor::app::test_support::FsEvent;
namespace hooks = kor::app::test_support;

// With --wrap, the linker sends calls of fsync to __wrap_fsync, and __real_fsync to the C
// library's function; the other two work alike.
extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_link(const char* from, const char* to);

extern "C" int __wrap_link(const char* from, const char* to)
{
    {
        std::lock_guard lock(hooks::g_mu);
        if (hooks::g_refuse_links) {
            errno = EXDEV;
            return -1;
        }
    }
    return __real_link(from, to);
}

extern "C" int __wrap_fsync(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    // Finds the path behind the descriptor. readlink adds no terminating zero, so n gives the
    // length; on failure n is -1 and nothing is recorded.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    {
        std::lock_guard lock(hooks::g_mu);
        // Recorded before the real call, so a sync that fails is listed too, unlike a rename.
        if (hooks::g_recording && n > 0)
            hooks::g_events.push_back(
                {FsEvent::Sync, std::string(target, static_cast<std::size_t>(n))});
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    {
        std::lock_guard lock(hooks::g_mu);
        if (hooks::g_recording)
            ++hooks::g_rename_attempts;
        if (hooks::ends_with(to, hooks::g_fail_suffix) && hooks::g_fail_times != 0) {
            // With times = 2, the first match lowers the count to 1 and fails, the second lowers
            // it to 0, clears the suffix and still fails, and the third goes through. A negative
            // count is never lowered.
            if (hooks::g_fail_times > 0 && --hooks::g_fail_times == 0)
                hooks::g_fail_suffix.clear();
            errno = hooks::g_fail_errno;
            return -1;
        }
    }
    const int rc = __real_rename(from, to);
    // Locked again only after the rename is done, so the event stands for a finished rename;
    // failed ones show up just in the attempt count.
    std::lock_guard lock(hooks::g_mu);
    if (hooks::g_recording && rc == 0)
        hooks::g_events.push_back({FsEvent::Rename, to});
    return rc;
}
