// The listing's change notifications on inotify: one non-blocking instance,
// a watch on the root for its entries and one per project folder for the
// files a project's summary is read from (its record, a legacy project's
// parameters, the preview image whose presence it tells).
#include "FolderWatch.h"

#include "StoreFiles.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <sys/inotify.h>
#include <unistd.h>

namespace kor::app {

namespace {

constexpr std::uint32_t kRootEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kWatchGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

bool listingFile(std::string_view name)
{
    return name == "project.json" || name == "params.json" || name == ".project-preview.png";
}

} // namespace

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool FolderWatch::takeChanges(const std::string& root)
{
    if (!started_) {
        started_ = true;
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    if (fd_ < 0)
        return true;
    drain();
    if (rootWatch_ < 0) {
        rootWatch_ = ::inotify_add_watch(fd_, root.c_str(), kRootEvents);
        changed_ = true;
    }
    const bool changed = changed_ || blind_ || rootWatch_ < 0;
    changed_ = false;
    blind_ = false;
    return changed;
}

void FolderWatch::watchProject(const std::string& folder)
{
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.c_str(), kFolderEvents) < 0)
        blind_ = true;
}

void FolderWatch::drain()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // EAGAIN: nothing more is queued
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const std::string_view name = e->len ? std::string_view(e->name) : std::string_view();
            if (e->mask & IN_Q_OVERFLOW) {
                changed_ = true;
            } else if (e->wd == rootWatch_) {
                // A project folder appeared, left or changed its access.
                if (!name.empty() && isSafeStoreID(name))
                    changed_ = true;
                // The root itself left: watch the folder of that path anew.
                if (e->mask & kWatchGone) {
                    changed_ = true;
                    if (!(e->mask & IN_IGNORED))
                        ::inotify_rm_watch(fd_, rootWatch_);
                    rootWatch_ = -1;
                }
            } else if (listingFile(name) || (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
                changed_ = true;
            }
        }
    }
}

} // namespace kor::app
