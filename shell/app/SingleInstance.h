// One Ombrelix per user: a Unix socket under $XDG_RUNTIME_DIR (else the
// temporary folder), guarded by flock on a lock file beside it. A second
// start finds the lock held, tells the first through the socket and ends.
#pragma once

#include <functional>
#include <string>

namespace kor::shell {

class SingleInstance {
public:
    // True when this process is the first instance.
    bool acquire(const std::string& identifier);
    // Tells the running instance to come forward.
    static bool notify_running(const std::string& identifier);
    // Watches the socket on the GLib main loop; on_second_start runs there.
    void watch(std::function<void()> on_second_start);
    // Closes the socket and drops the lock (before a restart's exec).
    void release();
    ~SingleInstance() { release(); }

private:
    int lock_fd_ = -1;
    int socket_fd_ = -1;
    std::string socket_path_;
    std::function<void()> on_second_start_;
};

} // namespace kor::shell
