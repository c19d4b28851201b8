/*
 * Writes a whole buffer to a descriptor, going on after partial writes and EINTR, and returns
 * false on other failures.
 */
#include "FdWrite.h"

#include <cerrno>
#include <unistd.h>

namespace kor {

bool write_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

} // namespace kor
