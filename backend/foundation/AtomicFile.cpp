// Atomic writes: mkstemp in the target's folder (same file system, so the
// rename is atomic), fsync, fchmod, rename, then fsync of the folder. The
// temporary file is removed on every failure path.
#include "AtomicFile.h"
#include "FdWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor {

namespace {

// Reads errno, so it has to run straight after the call that failed, before anything can overwrite
// the value.
Error sys_error(const std::string& what, const std::string& path)
{
    return Error::make(what + " " + path + ": " + std::strerror(errno));
}

// "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives "/x".
std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

Error write_file_atomic(const std::string& path, std::string_view data, unsigned mode)
{
    return write_file_atomic_from(
        path,
        [&](const ChunkSink& sink) {
            return sink(data.data(), data.size()) ? Error() : Error::make("write failed");
        },
        mode);
}

Error write_file_atomic_from(const std::string& path,
                             const std::function<Error(const ChunkSink&)>& fill, unsigned mode)
{
    const std::string folder = folder_of(path);
    std::string tmp = folder + "/.tmp-XXXXXX";
    // mkstemp replaces the six X's in place, so tmp then holds the real name that rename and
    // unlink use.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return sys_error("create temporary file in", folder);
    // Errno is saved at the moment of failure, because fill may make other calls before it
    // returns.
    int write_errno = 0;
    const ChunkSink sink = [&](const char* data, std::size_t n) {
        if (write_all(fd, data, n))
            return true;
        write_errno = errno;
        return false;
    };
    Error err = fill(sink);
    // Catches a fill that ignored the sink's false and still reported success; otherwise a cut-off
    // file would be renamed over path.
    if (!err && write_errno != 0)
        err = Error::make("write " + tmp + ": " + std::strerror(write_errno));
    // mkstemp creates the file as 0600, so the mode is set explicitly. Syncing before the rename
    // keeps path from naming data that a crash could lose.
    if (!err && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        err = sys_error("sync", tmp);
    // Runs after a failure too, so that the descriptor is released; an earlier error is kept.
    if (::close(fd) != 0 && !err)
        err = sys_error("close", tmp);
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0)
        err = sys_error("rename to", path);
    if (err) {
        ::unlink(tmp.c_str());
        return Error::wrap("write " + path, err);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Error();
}

} // namespace kor
