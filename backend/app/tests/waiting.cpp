// The waits of waiting.h. The FIFO is held open for writing by the test as
// well, so that its reader never sees an end between two writers and poll()
// sleeps until a line arrives.
#include "waiting.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kor::app::testing {

namespace {

// Clamps at 0 because poll() takes a negative timeout as a wait without end. Fractions are cut, so
// 1.9 ms left gives 1.
int remainingMillis(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

bool processEnds(pid_t pid, std::chrono::milliseconds limit)
{
    // A pidfd turns readable when its process ends, which lets poll() wait for it without reaping
    // it.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means the process is already gone, which counts as ended; other failures give false,
    // just as a timeout does.
    if (fd < 0)
        return errno == ESRCH;
    pollfd p{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int r;
    // A signal restarts the wait with what is left until the fixed deadline, not with the full
    // limit.
    do
        r = ::poll(&p, 1, remainingMillis(deadline));
    while (r < 0 && errno == EINTR);
    ::close(fd);
    return r == 1;
}

StandInSignal::StandInSignal(std::string path) : path_(std::move(path))
{
    if (::mkfifo(path_.c_str(), 0600) == 0) {
        // The reading end must be opened first: a non-blocking open for writing fails with ENXIO
        // while the FIFO has no reader.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        keep_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
}

StandInSignal::~StandInSignal()
{
    if (keep_ >= 0)
        ::close(keep_);
    if (fd_ >= 0)
        ::close(fd_);
    ::unlink(path_.c_str());
}

std::string StandInSignal::next(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Buffered text is searched before polling, since one read may bring several lines:
        // "a\nb\n" returns "a" now and leaves "b\n" for the next call. An unfinished line stays in
        // pending_ even across a timeout.
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        pollfd p{fd_, POLLIN, 0};
        // Without a FIFO, r is 0 and the call returns "" at once instead of waiting out the limit.
        const int r = fd_ < 0 ? 0 : ::poll(&p, 1, remainingMillis(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return "";
        char buf[256];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
            pending_.append(buf, static_cast<std::size_t>(n));
    }
}

} // namespace kor::app::testing
