// ZIP entries written through minizip. Names are flagged UTF-8 (bit 11),
// the archive is zip64-capable and every entry is deflated.
#include "detail/zip_files.h"

#include "UniqueFd.h"

#include <minizip/zip.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app::detail {

namespace {

// Builds an archive through one minizip handle that ZipWriter holds as a void pointer. open has to
// succeed before an entry is added, and entries follow one another, since minizip has one current
// entry per handle. A byte buffer and a file on disk take the same path: openEntry, the data in
// pieces, closeEntry. close writes the central directory and reports the outcome; the destructor
// does the same for a writer still open, but drops the result.
constexpr unsigned kUTF8NameFlag = 1u << 11;
// The high byte, 3, is ZIP's code for a Unix host, which tells readers to look for a Unix mode in
// the external attributes; the low byte, 20, is format version 2.0.
constexpr unsigned kMadeByUnix = (3u << 8) | 20u;

zip_fileinfo entryInfo(long long mtime, unsigned mode)
{
    zip_fileinfo zi{};
    const std::time_t t = static_cast<std::time_t>(mtime);
    std::tm tm{};
    // ZIP's basic time fields carry no zone; breaking the time down in UTC keeps the stamp
    // independent of the server's zone.
    gmtime_r(&t, &tm);
    zi.tmz_date.tm_sec = static_cast<uInt>(tm.tm_sec);
    zi.tmz_date.tm_min = static_cast<uInt>(tm.tm_min);
    zi.tmz_date.tm_hour = static_cast<uInt>(tm.tm_hour);
    zi.tmz_date.tm_mday = static_cast<uInt>(tm.tm_mday);
    zi.tmz_date.tm_mon = static_cast<uInt>(tm.tm_mon);
    // minizip takes the full year while tm counts from 1900: 124 becomes 2024.
    zi.tmz_date.tm_year = static_cast<uInt>(tm.tm_year + 1900);
    // The Unix mode sits in the upper 16 bits. The type is fixed to a regular file and the mask
    // drops any type bits in mode, so 0644 is stored as 0100644 shifted left by 16.
    zi.external_fa = static_cast<uLong>(S_IFREG | (mode & 07777)) << 16;
    return zi;
}

Error openEntry(zipFile z, std::string_view name, long long mtime, unsigned mode)
{
    // A string_view need not end in a zero byte, and minizip reads a C string.
    const std::string entryName(name);
    const zip_fileinfo zi = entryInfo(mtime, mode);
    // Negative window bits select raw deflate without the zlib header, as ZIP requires. The last
    // argument turns on zip64 for the entry, so it may pass 4 GiB.
    if (zipOpenNewFileInZip4_64(z, entryName.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, kUTF8NameFlag,
                                1) != ZIP_OK)
        return Error::make("zip: cannot add entry " + entryName);
    return Error();
}

Error closeEntry(zipFile z, std::string_view name)
{
    if (zipCloseFileInZip(z) != ZIP_OK)
        return Error::make("zip: cannot finish entry " + std::string(name));
    return Error();
}

} // namespace

ZipWriter::~ZipWriter()
{
    if (zip_ != nullptr)
        zipClose(static_cast<zipFile>(zip_), nullptr);
}

Error ZipWriter::open(const std::string& path)
{
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip_ == nullptr)
        return Error::make("zip: cannot create " + path);
    return Error();
}

Error ZipWriter::close()
{
    if (zip_ == nullptr)
        return Error();
    const int rc = zipClose(static_cast<zipFile>(zip_), nullptr);
    // zipClose frees the handle even when it fails, so it is cleared either way and the destructor
    // cannot close it again.
    zip_ = nullptr;
    return rc == ZIP_OK ? Error() : Error::make("zip: cannot write the central directory");
}

Error ZipWriter::addBytes(std::string_view name, std::string_view bytes, long long mtime,
                          unsigned mode)
{
    zipFile z = static_cast<zipFile>(zip_);
    if (Error e = openEntry(z, name, mtime, mode))
        return e;
    constexpr std::size_t kChunk = 1 << 20;
    // Pieces keep the length within minizip's unsigned parameter: 2.5 MiB goes out in three
    // writes. Empty bytes skip the loop and still give an entry of length zero.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
        const std::size_t n = std::min(kChunk, bytes.size() - at);
        if (zipWriteInFileInZip(z, bytes.data() + at, static_cast<unsigned>(n)) != ZIP_OK) {
            zipCloseFileInZip(z);
            return Error::make("zip: cannot write entry " + std::string(name));
        }
    }
    return closeEntry(z, name);
}

Error zipAddFile(ZipWriter& zip, const std::string& path, const std::string& name)
{
    // O_NOFOLLOW refuses a link as the last path component. O_NONBLOCK keeps the open of a FIFO
    // from waiting for a writer, so the type check below gets to reject it.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return Error::make("open " + path + ": " + std::strerror(errno));
    struct stat st {};
    // Tested on the descriptor, so the file checked is the one read even if the path is replaced
    // meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Error::make(path + ": not a regular file");
    zipFile z = static_cast<zipFile>(zip.handle());
    if (Error e = openEntry(z, name, st.st_mtime, st.st_mode))
        return e;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            zipCloseFileInZip(z);
            return Error::make("read " + path + ": " + std::strerror(errno));
        }
        if (n == 0)
            break;
        if (zipWriteInFileInZip(z, buf, static_cast<unsigned>(n)) != ZIP_OK) {
            zipCloseFileInZip(z);
            return Error::make("zip: cannot write entry " + name);
        }
    }
    return closeEntry(z, name);
}

} // namespace kor::app::detail
