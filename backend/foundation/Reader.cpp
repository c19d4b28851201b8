// Byte readers over memory and file descriptors.
#include "Reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace kor {

// Gives one reading interface over a string in memory and over a descriptor, with readAll draining
// either. A read that returns zero bytes without an error marks the end. The error made here is a
// shared sentinel: FdReader::open chains it, so a missing file can be told from other failures.
const Error& errNoSuchFile()
{
    static const Error e = Error::make("no such file or directory");
    return e;
}

Result<std::string> readAll(Reader& r)
{
    std::string out;
    char buf[65536];
    for (;;) {
        const auto got = r.read(buf, sizeof buf);
        // Appended before the error is looked at, so bytes read ahead of a failure reach the
        // caller along with it.
        out.append(buf, got.value);
        if (got.err)
            return {std::move(out), got.err};
        if (got.value == 0)
            return {std::move(out), Error()};
    }
}

Result<std::size_t> StringReader::read(char* buf, std::size_t n)
{
    // At the end k is 0, which readAll takes as the end of the data.
    const std::size_t k = std::min(n, bytes_.size() - at_);
    std::memcpy(buf, bytes_.data() + at_, k);
    at_ += k;
    return {k, Error()};
}

FdReader::~FdReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<std::unique_ptr<FdReader>> FdReader::open(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {nullptr,
                    Error::chain("open " + path + ": " + errNoSuchFile().text(), errNoSuchFile())};
        return {nullptr, Error::make("open " + path + ": " + std::strerror(errno))};
    }
    return {std::make_unique<FdReader>(fd), Error()};
}

Result<std::size_t> FdReader::read(char* buf, std::size_t n)
{
    // A signal may interrupt the call before any byte arrives; that is retried, not reported.
    for (;;) {
        const ssize_t got = ::read(fd_, buf, n);
        if (got >= 0)
            return {static_cast<std::size_t>(got), Error()};
        if (errno != EINTR)
            return {0, Error::make(std::string("read: ") + std::strerror(errno))};
    }
}

} // namespace kor
