// Walking a folder without following links: every name is opened relative
// to its parent's descriptor with O_NOFOLLOW, and files are opened
// non-blocking so that a FIFO is refused by its type instead of blocking.
#include "RegularFile.h"

#include "FdWrite.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kor {

namespace {

// Opens a single file below a root for reading, or copies a folder tree file by file. Both walk
// descriptor by descriptor, so a folder renamed or swapped during the walk cannot redirect a step
// already taken. The copy recurses through copy_folder, which hands regular files to copy_file and
// passes over links and special files. The first error ends a copy and leaves the files finished
// before it in place.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr std::size_t kCopyChunk = 1 << 20;

using Fd = UniqueFd;

Error errno_error(const std::string& what, int err)
{
    return Error::make(what + ": " + std::strerror(err));
}

Error not_regular(const std::string& rel)
{
    return Error::make(rel + ": not a regular file");
}

// Empty pieces and "." are dropped, so "/a//./b/" yields a and b, and "" or "/" yields nothing.
std::vector<std::string> split_names(const std::string& rel)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // The bound includes the size itself: a missing slash makes end the size, and start then moves
    // one past it, which ends the loop.
    while (start <= rel.size()) {
        const std::size_t end = std::min(rel.find('/', start), rel.size());
        const std::string name = rel.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

// ENOENT becomes the missing-file sentinel; a link becomes not_regular.
Error open_error(const std::string& rel, int err)
{
    if (err == ENOENT)
        return Error::chain(rel + ": " + std::strerror(err), errNoSuchFile());
    // O_NOFOLLOW reports a link as ELOOP, O_DIRECTORY reports a non-folder as ENOTDIR, and opening
    // a socket gives ENXIO.
    if (err == ELOOP || err == ENOTDIR || err == ENXIO)
        return not_regular(rel);
    return errno_error(rel, err);
}

// Names of a folder's entries in lexical order, without "." and "..".
Result<std::vector<std::string>> list_names(int dirfd, const std::string& where)
{
    // closedir also closes the descriptor the stream was built on. Listing through a duplicate
    // leaves dirfd open for the caller, which still opens entries relative to it.
    const int dup = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0)
        return {{}, errno_error(where, errno)};
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return {{}, errno_error(where, errno)};
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared first and saved before closedir can change it.
    errno = 0;
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        return {{}, errno_error(where, err)};
    // readdir gives no fixed order; sorting makes the copy order, and so which error comes first,
    // repeatable.
    std::sort(names.begin(), names.end());
    return {std::move(names), Error()};
}

Error copy_bytes(int from, int to, const std::string& where)
{
    std::vector<char> buf(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(from, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno_error(where, errno);
        if (n == 0)
            return Error();
        if (!write_all(to, buf.data(), static_cast<std::size_t>(n)))
            return errno_error(where, errno);
    }
}

// Copies one regular file through a new file renamed over the target.
Error copy_file(int srcdir, int dstdir, const std::string& name, const std::string& where)
{
    Fd in(::openat(srcdir, name.c_str(), kFileFlags));
    if (in.get() < 0)
        return open_error(where, errno);
    // The type is checked again on the open descriptor, because the name may have been replaced
    // since copy_folder looked at it. Anything but a regular file is passed over without an error,
    // as copy_folder does.
    struct stat st {};
    if (::fstat(in.get(), &st) != 0)
        return errno_error(where, errno);
    if (!S_ISREG(st.st_mode))
        return Error();
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    // The temporary file sits in the target folder itself, so the rename stays within one folder
    // and replaces the old file in one step. O_TRUNC reuses one left behind by an interrupted
    // copy. The mode is 0644 less the umask; the source's mode is not carried over.
    const std::string tmp = ".tmp-copy-" + name;
    Fd out(
        ::openat(dstdir, tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0)
        return errno_error(where, errno);
    Error e = copy_bytes(in.get(), out.get(), where);
    // Closed by hand because close may report a late write error. release() comes first so that
    // the guard does not close the same number again.
    const int closed = ::close(out.release());
    if (!e && closed != 0)
        e = errno_error(where, errno);
    if (!e && ::renameat(dstdir, tmp.c_str(), dstdir, name.c_str()) != 0)
        e = errno_error(where, errno);
    // A failure at any step after the temporary file was opened removes it and leaves an existing
    // target file as it was.
    if (e)
        ::unlinkat(dstdir, tmp.c_str(), 0);
    return e;
}

// Merges into dstdir: files of the same name are replaced, and entries found only in the target
// stay. Each nested level keeps two descriptors open until its subtree is done.
Error copy_folder(int srcdir, int dstdir, const std::string& where)
{
    const auto names = list_names(srcdir, where);
    if (names.err)
        return names.err;
    for (const std::string& name : names.value) {
        const std::string path = where + "/" + name;
        struct stat st {};
        if (::fstatat(srcdir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno_error(path, errno);
        if (S_ISREG(st.st_mode)) {
            if (Error e = copy_file(srcdir, dstdir, name, path))
                return e;
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        // An existing name is accepted here; if it is a file or a link, the open with kDirFlags
        // below refuses it.
        if (::mkdirat(dstdir, name.c_str(), 0755) != 0 && errno != EEXIST)
            return errno_error(path, errno);
        Fd sub(::openat(srcdir, name.c_str(), kDirFlags));
        Fd subTarget(::openat(dstdir, name.c_str(), kDirFlags));
        if (sub.get() < 0 || subTarget.get() < 0)
            return errno_error(path, errno);
        if (Error e = copy_folder(sub.get(), subTarget.get(), path))
            return e;
    }
    return Error();
}

// Creates each missing folder on the way: "/a/b" tries /a and then /a/b, while "a/b" starts from
// "." and tries ./a and ./a/b.
Error make_folders(const std::string& path)
{
    std::string at = !path.empty() && path[0] == '/' ? "" : ".";
    for (const std::string& name : split_names(path)) {
        at += "/" + name;
        if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
            return errno_error(at, errno);
    }
    return Error();
}

} // namespace

Result<std::unique_ptr<FdReader>> open_regular_file(const std::string& root, const std::string& rel)
{
    const std::vector<std::string> names = split_names(rel);
    if (names.empty())
        return {nullptr, not_regular(rel)};
    // The root itself may be a link, as O_NOFOLLOW is left out here; the names below it may not
    // be.
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return {nullptr, open_error(root, errno)};
    // Stops before the last name, which is opened as a file instead of a folder.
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
        return {nullptr, errno_error(rel, errno)};
    if (!S_ISREG(st.st_mode))
        return {nullptr, not_regular(rel)};
    ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    // The reader takes over the descriptor and closes it in its destructor.
    return {std::make_unique<FdReader>(file.release()), Error()};
}

Error copy_regular_tree(const std::string& source, const std::string& target)
{
    // Opened before the target is made, so a missing source creates no folders.
    Fd src(::open(source.c_str(), kDirFlags));
    if (src.get() < 0)
        return open_error(source, errno);
    if (Error e = make_folders(target))
        return e;
    Fd dst(::open(target.c_str(), kDirFlags));
    // Uses errno_error and not open_error, so the missing-file sentinel can only mean the source.
    if (dst.get() < 0)
        return errno_error(target, errno);
    return copy_folder(src.get(), dst.get(), source);
}

} // namespace kor
