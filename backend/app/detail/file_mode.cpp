// The whole-file write of file_mode.h.
#include "detail/file_mode.h"

#include "FdWrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kor::app::detail {

// Opens, writes and closes in one call, replacing the content in place; the mode bits, less the
// umask, apply only when open creates the file.
Error writeFileMode(const std::string& path, std::string_view bytes, mode_t mode)
{
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0)
        return Error::make("open " + path + ": " + std::strerror(errno));
    if (!write_all(fd, bytes.data(), bytes.size())) {
        // Saved first, because close may overwrite errno before the message is built.
        const int e = errno;
        ::close(fd);
        return Error::make("write " + path + ": " + std::strerror(e));
    }
    if (::close(fd) != 0)
        return Error::make("close " + path + ": " + std::strerror(errno));
    return Error();
}

} // namespace kor::app::detail
