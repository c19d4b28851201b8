// The artifact store on disk. Put streams into ".tmp-artifact-*" in the
// blob folder, syncs it, and under the publish lock either verifies the
// blob already there or renames the new one into place; the blob's folder
// (and the root, when that folder is new) is synced before Put returns, so
// a revision committed afterwards never names a blob that a power cut could
// take away.
#include "FilesystemStore.h"
#include "BlobFolder.h"
#include "Sha256.h"
#include "detail/materialize.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::artifactstore {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRootRequired = "artifact root is required";
// Put stages in the root itself, so the later rename stays within one folder tree; the leading dot
// and the length keep these names apart from the two-character blob folders.
constexpr const char* kTmpPrefix = ".tmp-artifact-";

// The reader Open returns: hashes as it goes and checks id and size once,
// at the first end of the file.
class VerifyingReadCloser final : public ReadCloser {
public:
    // Takes ownership of fd, which close() or the destructor gives back.
    VerifyingReadCloser(const Context& ctx, int fd, Artifact expected)
        : ctx_(ctx), fd_(fd), expected_(std::move(expected))
    {
    }
    ~VerifyingReadCloser() override { close(); }

    // Data is handed out before it is verified: the caller may rely on the bytes only after a read
    // has returned 0 without an error. A caller that stops early gets no check at all.
    Result<std::size_t> read(char* buf, std::size_t n) override
    {
        // A cancelled context or a failed check is final, so every later read repeats the same
        // error instead of looking like a normal end.
        if (failed_)
            return {0, failed_};
        if (Error e = ctx_.err()) {
            failed_ = e;
            return {0, e};
        }
        const auto got = fd_.read(buf, n);
        if (got.err)
            return got;
        digest_.update(buf, got.value);
        size_ += static_cast<std::int64_t>(got.value);
        // Only the first empty read goes on to the check. Later ones return the plain end here, so
        // the digest is finished once.
        if (got.value > 0 || verified_)
            return got;
        verified_ = true;
        // For a 10-byte blob read with a large buffer, the first read returns 10 and the second
        // returns 0; only then is size_ compared with 10 and the hash with the id.
        if (size_ == expected_.Size && digest_.finish_hex() == expected_.ID)
            return got;
        failed_ = ErrArtifactIntegrity();
        return {0, failed_};
    }
    Error close() override
    {
        if (closed_)
            return Error();
        // Set before ::close() so that the destructor, running after an explicit close, cannot
        // close a descriptor number that has been reused in the meantime.
        closed_ = true;
        const int fd = fd_.fd();
        // EINTR counts as closed: Linux has released the descriptor by then, and a retry could hit
        // another file.
        return ::close(fd) == 0 || errno == EINTR
                   ? Error()
                   : Error::make(std::string("close: ") + std::strerror(errno));
    }

private:
    // The descriptor is closed by close(), not by the reader.
    class Borrowed final : public Reader {
    public:
        explicit Borrowed(int fd) : fd_(fd) {}
        Result<std::size_t> read(char* buf, std::size_t n) override
        {
            for (;;) {
                const ssize_t got = ::read(fd_, buf, n);
                if (got >= 0)
                    return {static_cast<std::size_t>(got), Error()};
                if (errno != EINTR)
                    return {0, Error::make(std::string("read: ") + std::strerror(errno))};
            }
        }
        int fd() const { return fd_; }

    private:
        int fd_;
    };

    // Held by value, as the reader is used after Open has returned.
    Context ctx_;
    Borrowed fd_;
    Artifact expected_;
    Sha256 digest_;
    std::int64_t size_ = 0;
    bool verified_ = false;
    bool closed_ = false;
    // Empty while reading may go on; once set, it is what read() returns.
    Error failed_;
};

// Syncs the blob's folder, and the root when that folder was new.
Error syncPlacement(const std::string& root, const std::string& folder, bool newFolder)
{
    if (Error e = syncDir(folder))
        return e;
    // A new folder's own entry lives in root, so without this sync the folder could vanish
    // together with the blob in it.
    return newFolder ? syncDir(root) : Error();
}

} // namespace

// Normalizes the root first: "" and "a/.." (which becomes ".") are refused, "data/x/" becomes
// "data/x", and "/" stays as it is. The folder is created when absent.
Result<std::unique_ptr<FilesystemStore>> FilesystemStore::New(const std::string& root)
{
    const std::string clean = fs::path(root).lexically_normal().string();
    if (clean.empty() || clean == ".")
        return {nullptr, Error::make(kRootRequired)};
    std::string trimmed = clean;
    if (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (const auto made = makeFolder(trimmed); made.err)
        return {nullptr, made.err};
    return {std::unique_ptr<FilesystemStore>(new FilesystemStore(trimmed)), Error()};
}

std::string FilesystemStore::path(const std::string& artifactID) const
{
    return blobPath(root_, artifactID);
}

// The id is known only after the whole stream has been hashed, so the bytes go to a temporary file
// first and publish() picks the final path from the digest. Staging runs outside the lock, so slow
// readers do not hold up other writers.
Result<Artifact> FilesystemStore::Put(const Context& ctx, Reader& reader)
{
    const auto staged = stageBlob(ctx, root_, kTmpPrefix, reader);
    if (staged.err)
        return {{}, staged.err};
    // Failure is not returned early here, because the temporary file has to be unlinked whether
    // publish() renamed it, found the blob already there or failed.
    auto placed = publish(ctx, staged.value.tmpPath, staged.value.artifact);
    ::unlink(staged.value.tmpPath.c_str()); // gone already when it became the blob
    return placed;
}

Result<Artifact> FilesystemStore::publish(const Context& ctx, const std::string& tmp,
                                          const Artifact& artifact)
{
    // Covers both the look at dest and the rename, so that two writers under this lock with the
    // same content cannot both find it absent.
    std::lock_guard lock(publishMu);
    const std::string dest = path(artifact.ID);
    const std::string folder = root_ + "/" + artifact.ID.substr(0, 2);
    const auto made = makeFolder(folder);
    if (made.err)
        return {{}, made.err};
    struct stat st {};
    // A blob placed by another writer (the project file store renames before
    // it syncs) is made durable here too before a revision may name it.
    if (::lstat(dest.c_str(), &st) == 0) {
        // Storing the same content twice is a success, provided the file in place passes the
        // check; a damaged one gives an error and is not overwritten.
        if (Error e = detail::verifyFile(ctx, dest, artifact.ID, artifact.Size))
            return {{}, e};
        return {artifact, syncPlacement(root_, folder, made.value)};
    }
    // Only ENOENT means that the place is free; after any other failure it is unknown what lies at
    // dest.
    if (errno != ENOENT)
        return {{}, Error::make("stat " + dest + ": " + std::strerror(errno))};
    if (::rename(tmp.c_str(), dest.c_str()) != 0) {
        const Error rename_err =
            Error::make("rename " + tmp + " to " + dest + ": " + std::strerror(errno));
        // The rename failed, but the blob may have got there another way. If dest holds the right
        // content, the Put still succeeds; otherwise both errors are reported, with the rename
        // error as the cause.
        const Error verify_err = detail::verifyFile(ctx, dest, artifact.ID, artifact.Size);
        if (!verify_err)
            return {artifact, syncPlacement(root_, folder, made.value)};
        return {{}, Error::chain(rename_err.text() + "\n" + verify_err.text(), rename_err)};
    }
    if (Error e = syncPlacement(root_, folder, made.value))
        return {{}, e};
    return {artifact, Error()};
}

// Checks the id, the file type and the size, but not the content: damage shows only when the
// returned reader reaches its end.
Result<Opened> FilesystemStore::Open(const Context& ctx, const std::string& artifactID)
{
    // Must come before path(), which builds a file name from the id as given.
    if (Error e = validateID(artifactID))
        return {{}, e};
    const std::string p = path(artifactID);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {{},
                errno == ENOENT ? ErrArtifactNotFound()
                                : Error::make("open " + p + ": " + std::strerror(errno))};
    struct stat st {};
    // Asks the descriptor rather than the path, so the size belongs to the very file that will be
    // read.
    if (::fstat(fd, &st) != 0) {
        Error e = Error::make("stat " + p + ": " + std::strerror(errno));
        ::close(fd);
        return {{}, e};
    }
    // A folder can be opened read-only too, but only a regular file can be a blob.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {{}, ErrArtifactIntegrity()};
    }
    // The expected size comes from the file itself, so the size check notices only a change after
    // this point; a file already cut short is caught by its hash.
    const Artifact artifact{artifactID, static_cast<std::int64_t>(st.st_size)};
    return {{artifact, std::make_unique<VerifyingReadCloser>(ctx, fd, artifact)}, Error()};
}

// Returns true when the blob was found damaged and is gone, and false without an error when it is
// intact or absent.
Result<bool> FilesystemStore::RemoveDamaged(const Context& ctx, const std::string& artifactID)
{
    auto opened = Open(ctx, artifactID);
    // A missing blob leaves nothing to remove, so it is no error. Other failures to open are
    // passed on and the file stays.
    if (opened.err)
        return {false, opened.err.is(ErrArtifactNotFound()) ? Error() : opened.err};
    char buf[1 << 16];
    Error readError;
    for (;;) {
        // The bytes themselves are dropped; reading to the end is what sets off the reader's
        // check.
        auto n = opened.value.reader->read(buf, sizeof buf);
        if (n.err) {
            readError = n.err;
            break;
        }
        if (n.value == 0)
            break;
    }
    opened.value.reader->close();
    if (!readError)
        return {false, Error()};
    // A cancelled context or an I/O error says nothing about the content, so the file is kept and
    // the error is returned.
    if (!readError.is(ErrArtifactIntegrity()))
        return {false, readError};
    const std::string p = path(artifactID);
    // ENOENT is accepted because the file being gone is the wanted result.
    if (::unlink(p.c_str()) != 0 && errno != ENOENT)
        return {false, Error::make("remove " + p + ": " + std::strerror(errno))};
    return {true, Error()};
}

Error FilesystemStore::Materialize(const Context& ctx, const std::string& artifactID,
                                   const std::string& destination)
{
    if (Error e = validateID(artifactID))
        return e;
    const std::string p = path(artifactID);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        return errno == ENOENT ? ErrArtifactNotFound()
                               : Error::make("stat " + p + ": " + std::strerror(errno));
    // The blob is verified before destination is touched, so damaged content is not passed on. The
    // size is the file's own, which leaves the id to decide.
    if (Error e = detail::verifyFile(ctx, p, artifactID, static_cast<std::int64_t>(st.st_size)))
        return e;
    // When destination is the blob itself there is nothing to copy, and writing would put the
    // stored blob at risk.
    if (detail::samePath(p, destination))
        return Error();
    return detail::materializeFile(ctx, p, destination);
}

} // namespace kor::artifactstore
