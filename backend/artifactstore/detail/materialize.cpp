// Materialization and verification of artifact files.
#include "detail/materialize.h"
#include "BlobFolder.h"
#include "Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kor::artifactstore::detail {

namespace fs = std::filesystem;

namespace {

Error sys_error(const std::string& what, const std::string& path)
{
    return Error::make(what + " " + path + ": " + std::strerror(errno));
}

std::string folder_of(const std::string& path)
{
    const std::string parent = fs::path(path).lexically_normal().parent_path().string();
    return parent.empty() ? "." : parent;
}

} // namespace

Error replaceFileAtomic(const std::string& from, const std::string& to)
{
    const std::string src = fs::path(from).lexically_normal().string();
    const std::string dst = fs::path(to).lexically_normal().string();
    if (::rename(src.c_str(), dst.c_str()) != 0)
        return sys_error("rename " + src + " to", dst);
    return syncDir(folder_of(dst));
}

Error materializeReader(const Context& ctx, Reader& r, const std::string& destination)
{
    const std::string folder = folder_of(destination);
    if (const auto made = makeFolder(folder); made.err)
        return made.err;
    const auto staged = stageBlob(ctx, folder, ".tmp-materialize-", r);
    if (staged.err)
        return staged.err;
    Error err = replaceFileAtomic(staged.value.tmpPath, destination);
    if (err)
        ::unlink(staged.value.tmpPath.c_str());
    return err;
}

Error materializeFile(const Context& ctx, const std::string& source, const std::string& destination)
{
    const std::string folder = folder_of(destination);
    if (const auto made = makeFolder(folder); made.err)
        return made.err;
    std::string reserved = folder + "/.tmp-materialize-XXXXXX";
    const int fd = ::mkstemp(reserved.data());
    if (fd < 0)
        return sys_error("create temporary file in", folder);
    if (::close(fd) != 0) {
        Error e = sys_error("close", reserved);
        ::unlink(reserved.c_str());
        return e;
    }
    if (::unlink(reserved.c_str()) != 0)
        return sys_error("remove", reserved);
    if (::link(source.c_str(), reserved.c_str()) != 0) {
        auto in = FdReader::open(source);
        if (in.err)
            return in.err;
        return materializeReader(ctx, *in.value, destination);
    }
    Error err = ctx.err();
    if (!err)
        err = replaceFileAtomic(reserved, destination);
    if (err)
        ::unlink(reserved.c_str());
    return err;
}

Error verifyFile(const Context& ctx, const std::string& path, const std::string& id,
                 std::int64_t size)
{
    auto file = FdReader::open(path);
    if (file.err)
        return file.err.is(errNoSuchFile()) ? ErrArtifactNotFound() : file.err;
    ContextReader reader(ctx, *file.value);
    Sha256 digest;
    std::vector<char> buf(kCopyBufferBytes);
    std::int64_t read = 0;
    for (;;) {
        const auto got = reader.read(buf.data(), buf.size());
        if (got.err)
            return got.err;
        if (got.value == 0)
            break;
        digest.update(buf.data(), got.value);
        read += static_cast<std::int64_t>(got.value);
    }
    if (read != size || digest.finish_hex() != id)
        return ErrArtifactIntegrity();
    return Error();
}

bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ea, eb;
    const fs::path pa = fs::absolute(a, ea), pb = fs::absolute(b, eb);
    if (ea || eb)
        return false;
    return pa.lexically_normal().string() == pb.lexically_normal().string();
}

} // namespace kor::artifactstore::detail
