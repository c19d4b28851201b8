// Path walking by file descriptors: every folder on the way is opened with
// O_NOFOLLOW relative to the one before, so a symbolic link anywhere below
// the work folder is refused rather than followed, and nothing is reopened
// by path after it was checked.
#include "WorkFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pyvista_tool {

namespace {

// Opens inputs and creates outputs relative to directory descriptors held by the WorkFolder. A
// requested path is first normalised by cleanRelativePath, then walked one part at a time from
// root_. Output folders are made on first use and their descriptors kept, because an OutputFile
// stores only the plain number of its folder; the WorkFolder must therefore outlive the files it
// hands out. An output is written under a temporary name and takes its final name in commit, so
// one abandoned by an exception leaves no result behind.
constexpr const char* kOutputFolder = "output";
constexpr const char* kSeriesFolder = "series";

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= lets the loop take a last empty part: "a/" gives "a" and "", and an empty path gives
    // one empty part. After the final part start is size + 1, which ends the loop.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string systemError(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Why openat refused name in dir: a link is named as such.
[[noreturn]] void refuseEntry(int dir, const std::string& name, const std::string& rel, int error)
{
    // The entry is examined directly because the error code alone is ambiguous: with O_DIRECTORY a
    // link can fail as "not a directory". The caller's errno arrives as an argument, since fstatat
    // may overwrite it.
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        throw ToolError(rel + ": refused: the path passes through a symbolic link");
    throw ToolError(systemError(rel, error));
}

// The folder name under parent, made when missing and never a link.
Fd openOwnFolder(int parent, const char* name, const std::string& rel)
{
    // An existing entry is accepted here whatever its kind; the open below then rejects a plain
    // file or a link of that name.
    if (::mkdirat(parent, name, 0755) != 0 && errno != EEXIST)
        throw ToolError(systemError(rel, errno));
    Fd folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        refuseEntry(parent, name, rel, errno);
    return folder;
}

} // namespace

// Works on the text alone, without looking at the disk: "a/./b//../c" becomes "a/c", and
// "a/../../b" throws at the second "..".
std::string cleanRelativePath(const std::string& path)
{
    if (path.empty() || path.front() == '/')
        throw ToolError("unsafe path \"" + path + "\"");
    std::vector<std::string> kept;
    for (const std::string& part : splitPath(path)) {
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (kept.empty())
                throw ToolError("unsafe path \"" + path + "\": it leaves the work folder");
            kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // Paths such as "." or "a/.." name the work folder itself, which is neither an input nor an
    // output.
    if (kept.empty())
        throw ToolError("unsafe path \"" + path + "\"");
    std::string out = kept.front();
    for (std::size_t i = 1; i < kept.size(); ++i)
        out += "/" + kept[i];
    return out;
}

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Closes the descriptor held so far before taking over the other one; the self test keeps an
// object from closing the descriptor it is about to keep.
Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// The caller becomes responsible for closing the number returned; the destructor then sees -1 and
// does nothing.
int Fd::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// A path for libraries that open files by name. It works only on a system with /proc, in this
// process, and while the descriptor stays open.
std::string Fd::procPath() const
{
    return "/proc/self/fd/" + std::to_string(fd_);
}

OutputFile::OutputFile(int outputDir, std::string name)
    : dir_(outputDir), name_(std::move(name)),
      temp_("." + name_ + "." + std::to_string(::getpid()) + ".tmp")
{
    // O_EXCL makes an existing entry of the temporary name an error instead of overwriting it.
    // When this throws, the destructor does not run, so that entry is not removed either.
    fd_ = Fd(
        ::openat(dir_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd_.get() < 0)
        throw ToolError(systemError("output/" + temp_, errno));
}

// Also covers a commit that failed halfway: committed_ is still false, so the temporary file is
// removed.
OutputFile::~OutputFile()
{
    if (!committed_)
        ::unlinkat(dir_, temp_.c_str(), 0);
}

void OutputFile::write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from done; an interrupted
        // call is simply repeated.
        const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ToolError(systemError("write output/" + name_, errno));
        done += static_cast<std::size_t>(n);
    }
}

void OutputFile::commit()
{
    // Closing comes before the rename because some file systems report a write error only at
    // close. release() gives up the descriptor first, so the destructor cannot close the same
    // number again, and no write can follow a commit.
    if (::close(fd_.release()) != 0)
        throw ToolError(systemError("close output/" + name_, errno));
    // The rename replaces an existing file of that name in one step, so a reader finds the old
    // content or the new, not a partial file.
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
        throw ToolError(systemError("rename output/" + name_, errno));
    committed_ = true;
}

// The work folder's own path is opened without O_NOFOLLOW, so it may itself be a link; the refusal
// of links starts below it.
WorkFolder::WorkFolder(const std::string& path)
    : root_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (root_.get() < 0)
        throw ToolError(systemError("work folder " + path, errno));
}

std::optional<Fd> WorkFolder::openInput(const std::string& rel) const
{
    const std::vector<std::string> parts = splitPath(cleanRelativePath(rel));
    Fd dir;
    int at = root_.get();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            // A missing folder counts as a missing input and gives nullopt, so callers decide
            // whether that is an error; other failures throw.
            if (errno == ENOENT)
                return std::nullopt;
            refuseEntry(at, parts[i], rel, errno);
        }
        // The assignment closes the previous folder, which is no longer needed once its child is
        // open. root_ is never held by dir and so stays open for later calls.
        dir = std::move(next);
        at = dir.get();
    }
    // O_NONBLOCK: a FIFO put in place of a file must not block the open.
    Fd file(::openat(at, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        refuseEntry(at, parts.back(), rel, errno);
    }
    struct stat st {};
    // The test is made on the open descriptor, so it concerns the very file that will be read. A
    // directory opens without error in read-only mode and is turned away here.
    if (::fstat(file.get(), &st) != 0)
        throw ToolError(systemError(rel, errno));
    if (!S_ISREG(st.st_mode))
        throw ToolError(rel + ": refused: not a regular file");
    return file;
}

std::optional<std::string> WorkFolder::readInput(const std::string& rel, std::size_t limit) const
{
    std::optional<Fd> file = openInput(rel);
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file->get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ToolError(systemError("read " + rel, errno));
        if (n == 0)
            return text;
        // Checked before appending, so text never grows beyond limit; a file of exactly limit
        // bytes is accepted. The size is counted while reading, so growth of the file in the
        // meantime is noticed too.
        if (text.size() + static_cast<std::size_t>(n) > limit)
            throw ToolError(rel + ": larger than " + std::to_string(limit) + " bytes");
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

OutputFile WorkFolder::createOutput(const std::string& name)
{
    if (output_.get() < 0)
        output_ = openOwnFolder(root_.get(), kOutputFolder, kOutputFolder);
    return OutputFile(output_.get(), name);
}

std::unique_ptr<OutputFile> WorkFolder::createSeriesOutput(const std::string& name)
{
    if (output_.get() < 0)
        output_ = openOwnFolder(root_.get(), kOutputFolder, kOutputFolder);
    if (series_.get() < 0)
        series_ = openOwnFolder(output_.get(), kSeriesFolder,
                                std::string(kOutputFolder) + "/" + kSeriesFolder);
    return std::make_unique<OutputFile>(series_.get(), name);
}

std::unique_ptr<OutputFile> WorkFolder::createOutputIn(const std::string& folder,
                                                       const std::string& name)
{
    if (output_.get() < 0)
        output_ = openOwnFolder(root_.get(), kOutputFolder, kOutputFolder);
    int at = output_.get();
    std::string shown = kOutputFolder;
    for (const std::string& part : splitPath(cleanRelativePath(folder))) {
        shown += "/" + part;
        // Folders are keyed by their full shown path, so "a/b" and "c/b" have separate entries,
        // and a second file in "a/b" reuses both open descriptors.
        auto open = folders_.find(shown);
        if (open == folders_.end())
            open = folders_.emplace(shown, openOwnFolder(at, part.c_str(), shown)).first;
        // Only the number is copied; folders_ keeps the owner, so the descriptor outlasts this
        // call and the returned file can use it at commit.
        at = open->second.get();
    }
    return std::make_unique<OutputFile>(at, name);
}

} // namespace pyvista_tool
