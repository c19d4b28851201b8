// The shared road of a blob into the blob folder: stage (copy, hash, sync),
// then rename into place and sync the folders that changed.
#include "BlobFolder.h"
#include "FdWrite.h"
#include "Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kor::artifactstore {

namespace {

// Reads errno, so it has to be called straight after the failed system call.
Error sys_error(const std::string& what, const std::string& path)
{
    return Error::make(what + " " + path + ": " + std::strerror(errno));
}

} // namespace

std::string blobPath(const std::string& root, const std::string& id)
{
    // The first two characters of the id name a subfolder: "ab12..." lies at root/ab/ab12...
    return root + "/" + id.substr(0, 2) + "/" + id;
}

Result<std::size_t> ContextReader::read(char* buf, std::size_t n)
{
    // Checked before each read, so a cancelled context ends a long copy at the next buffer; a read
    // already under way is not interrupted.
    if (Error e = ctx_.err())
        return {0, e};
    return inner_.read(buf, n);
}

// On success the caller owns the file at tmpPath and must rename or unlink it; on failure nothing
// is left behind. The returned id is the hash of the bytes copied.
Result<StagedBlob> stageBlob(const Context& ctx, const std::string& folder,
                             const std::string& prefix, Reader& r)
{
    std::string tmp = folder + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return {{}, sys_error("create temporary file in", folder)};
    ContextReader reader(ctx, r);
    Sha256 digest;
    std::vector<char> buf(kCopyBufferBytes);
    std::int64_t size = 0;
    Error err;
    for (;;) {
        const auto got = reader.read(buf.data(), buf.size());
        // Bytes that arrive together with an error are still hashed and written before the error
        // ends the loop.
        if (got.value > 0) {
            digest.update(buf.data(), got.value);
            size += static_cast<std::int64_t>(got.value);
            if (!write_all(fd, buf.data(), got.value)) {
                err = sys_error("write", tmp);
                break;
            }
        }
        if (got.err) {
            err = got.err;
            break;
        }
        if (got.value == 0)
            break;
    }
    // Contents are synced before the caller can rename the file, so that the final name does not
    // outlive its data in a power cut.
    if (!err && ::fsync(fd) != 0)
        err = sys_error("sync", tmp);
    if (::close(fd) != 0 && !err)
        err = sys_error("close", tmp);
    // mkstemp() creates the file with mode 0600, which would keep other users from reading the
    // blob.
    if (!err && ::chmod(tmp.c_str(), 0644) != 0)
        err = sys_error("chmod", tmp);
    if (err) {
        ::unlink(tmp.c_str());
        return {{}, err};
    }
    return {{tmp, {digest.finish_hex(), size}}, Error()};
}

// The value is true only when dir was created by this call, which tells the caller that the parent
// folder needs a sync too.
Result<bool> makeFolder(const std::string& dir)
{
    std::error_code ec;
    const bool created = std::filesystem::create_directories(dir, ec);
    if (ec)
        return {false, Error::make("mkdir " + dir + ": " + ec.message())};
    if (created)
        ::chmod(dir.c_str(), 0755);
    return {created, Error()};
}

// A rename or a new entry lasts through a power cut only once the folder that holds it is synced.
Error syncDir(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return sys_error("open folder", dir);
    Error err;
    if (::fsync(fd) != 0)
        err = sys_error("sync folder", dir);
    ::close(fd);
    return err;
}

} // namespace kor::artifactstore
