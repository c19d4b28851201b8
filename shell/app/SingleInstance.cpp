// The single-instance socket. The lock decides who is first; the socket
// only carries the "come forward" note, so a stale socket file from a
// crashed instance is simply replaced.
#include "SingleInstance.h"

#include <glib-unix.h>
#include <glib.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kor::shell {

namespace {

// An unset, empty or relative XDG_RUNTIME_DIR counts as missing, so the result is an absolute path
// in either case.
std::string runtime_folder()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir && *dir == '/')
        return dir;
    return "/tmp";
}

std::string socket_path_for(const std::string& identifier)
{
    // The user id keeps users apart when they share /tmp: "app" for uid 1000 gives
    // /tmp/app-1000.sock.
    return runtime_folder() + "/" + identifier + "-" + std::to_string(::getuid()) + ".sock";
}

bool fill_address(const std::string& path, sockaddr_un& addr)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, which keeps one byte for the closing zero; the zeroed struct
    // supplies it, as copy() writes none.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    path.copy(addr.sun_path, path.size());
    return true;
}

// The connection itself is the message: it is accepted, closed unread, and the callback runs.
gboolean on_connection(gint fd, GIOCondition, gpointer data)
{
    auto* self = static_cast<std::function<void()>*>(data);
    const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn >= 0)
        ::close(conn);
    (*self)();
    return G_SOURCE_CONTINUE;
}

} // namespace

// False means one thing, that the lock could not be taken. Trouble with the lock file or socket
// still gives true, without the guard or the note.
bool SingleInstance::acquire(const std::string& identifier)
{
    socket_path_ = socket_path_for(identifier);
    lock_fd_ = ::open((socket_path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0)
        return true; // no lock to be had: run without the guard
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
        return false;
    }
    sockaddr_un addr;
    if (!fill_address(socket_path_, addr))
        return true;
    ::unlink(socket_path_.c_str());
    // bind fails on an existing path, hence the unlink first; holding the lock shows that no
    // running instance owns that file.
    socket_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_fd_ >= 0 &&
        (::bind(socket_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
         ::listen(socket_fd_, 4) != 0)) {
        ::close(socket_fd_);
        socket_fd_ = -1;
    }
    return true;
}

bool SingleInstance::notify_running(const std::string& identifier)
{
    sockaddr_un addr;
    if (!fill_address(socket_path_for(identifier), addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void SingleInstance::watch(std::function<void()> on_second_start)
{
    // GLib keeps the address of this member, so the object must outlive the main loop's use of it.
    on_second_start_ = std::move(on_second_start);
    if (socket_fd_ >= 0)
        g_unix_fd_add(socket_fd_, G_IO_IN, on_connection, &on_second_start_);
}

void SingleInstance::release()
{
    // The socket file goes while the lock is still held, so a successor's new socket is not
    // removed. The -1 marks make a second call, such as the destructor's, do nothing.
    if (socket_fd_ >= 0) {
        ::close(socket_fd_);
        socket_fd_ = -1;
        ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
}

} // namespace kor::shell
