// The no-follow walk of open_regular_file.
#include "RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kor {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

Error not_regular(const std::string& rel)
{
    return Error::make(rel + ": not a regular file");
}

// ENOENT becomes the missing-file sentinel; a link becomes not_regular.
Error open_error(const std::string& rel, int err)
{
    if (err == ENOENT)
        return Error::chain(rel + ": " + std::strerror(err), errNoSuchFile());
    if (err == ELOOP || err == ENOTDIR || err == ENXIO)
        return not_regular(rel);
    return Error::make(rel + ": " + std::strerror(err));
}

std::vector<std::string> split_names(const std::string& rel)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= rel.size()) {
        const std::size_t end = std::min(rel.find('/', start), rel.size());
        const std::string name = rel.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

}  // namespace

Result<std::unique_ptr<FdReader>> open_regular_file(const std::string& root, const std::string& rel)
{
    const std::vector<std::string> names = split_names(rel);
    if (names.empty())
        return {nullptr, not_regular(rel)};
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return {nullptr, open_error(root, errno)};
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = ::openat(dir.get(), names[i].c_str(), kDirFlags);
        if (next < 0)
            return {nullptr, open_error(rel, errno)};
        dir.reset(next);
    }
    Fd file(::openat(dir.get(), names.back().c_str(), kFileFlags));
    if (file.get() < 0)
        return {nullptr, open_error(rel, errno)};
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return {nullptr, Error::make(rel + ": " + std::strerror(errno))};
    if (!S_ISREG(st.st_mode))
        return {nullptr, not_regular(rel)};
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    return {std::make_unique<FdReader>(file.release()), Error()};
}

}  // namespace kor
