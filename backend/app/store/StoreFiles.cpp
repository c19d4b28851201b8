// Store helpers. Letters and digits are classified through glibc's C.UTF-8
// character classes; UTF-8 is decoded strictly here so that an invalid or
// over-long byte sequence fails the id instead of being guessed at.
#include "StoreFiles.h"
#include "AtomicFile.h"
#include "BlobFolder.h"
#include "FdWrite.h"
#include "JsonText.h"
#include "SqlDatabase.h"
#include "Store.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <locale.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kor::app {

namespace {

constexpr const char* kZeroTimeText = "0001-01-01T00:00:00Z";
// Together with the 5 ms wait this bounds a blocked rename to 50 × 5 = 250 ms of sleeping before
// it is reported as failed.
constexpr int kRenameAttempts = 50;
constexpr auto kRenameRetryWait = std::chrono::milliseconds(5);

// The locale object is built once on first use and is never freed. Under the "C" fallback glibc
// classes no non-ASCII character as a letter, so only ASCII ids would pass.
locale_t utf8_locale()
{
    static const locale_t loc = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", nullptr);
    }();
    return loc;
}

// Decodes one code point at s[i]; false for an invalid sequence.
bool next_code_point(std::string_view s, std::size_t& i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int n = 0;
    if (b0 < 0x80) {
        cp = b0;
        ++i;
        return true;
    }
    if ((b0 & 0xE0) == 0xC0) {
        n = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3;
        cp = b0 & 0x07;
    } else {
        return false;
    }
    // i + n is the index of the last continuation byte, so a sequence cut off by the end of the
    // text fails before anything past it is read.
    if (i + n >= s.size())
        return false;
    for (int k = 1; k <= n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point that needs n continuation bytes. C0 AF decodes to 0x2F, below kMin[1] =
    // 0x80, so an over-long "/" is refused. Surrogates and values above 0x10FFFF fail here too.
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    i += static_cast<std::size_t>(n) + 1;
    return true;
}

bool is_letter_or_digit(char32_t cp)
{
    if (cp < 0x80)
        return std::isalnum(static_cast<int>(cp)) != 0;
    const auto wc = static_cast<wint_t>(cp);
    return ::iswalpha_l(wc, utf8_locale()) || ::iswdigit_l(wc, utf8_locale());
}

// True when s is non-empty, valid UTF-8, and each code point is a letter, a digit or one of the
// ASCII characters in extra.
bool all_chars(std::string_view s, std::string_view extra)
{
    if (s.empty())
        return false;
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp = 0;
        if (!next_code_point(s, i, cp))
            return false;
        // The cp < 0x80 test must come before the cast: U+202D would be cut down to 0x2D and pass
        // as "-".
        if (!is_letter_or_digit(cp) &&
            !(cp < 0x80 && extra.find(static_cast<char>(cp)) != std::string_view::npos))
            return false;
    }
    return true;
}

// Passes errNotExist() to Error::chain along with the text; other open failures are built from
// strerror alone.
Error not_exist(const std::string& path)
{
    return Error::chain("open " + path + ": " + errNotExist().text(), errNotExist());
}

std::string trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n\v\f");
    if (b == std::string_view::npos)
        return "";
    const auto e = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(b, e - b + 1));
}

} // namespace

// This and the three functions below each return one shared object, built on first call, so they
// can be used during static initialisation as well.
const Error& errNotExist()
{
    static const Error e = Error::make("file does not exist");
    return e;
}

const Error& errInvalidArgument()
{
    static const Error e = Error::make("invalid argument");
    return e;
}

const Error& errProjectAuthoringVersionConflict()
{
    static const Error e = Error::make("project authoring version conflict");
    return e;
}

const Error& errSelectSimulation()
{
    static const Error e = Error::make("select a simulation to read or save calculation settings");
    return e;
}

bool isSafeStoreID(std::string_view id)
{
    return all_chars(id, "-_");
}

// "/" is not among the extra characters, so a name is a single path component. The dot is, which
// is why "." and ".." need their own test.
bool isSafeFileName(std::string_view name)
{
    return name != "." && name != ".." && all_chars(name, "-._");
}

// Normalises a path and returns it only if it stays below its starting folder. " a\b/./../c.txt "
// becomes "a/b/./../c.txt" and comes back as "a/c.txt"; "a/../../x" gives nullopt.
std::optional<std::string> safeRelativeFilePath(std::string_view path)
{
    std::string p = trim(path);
    for (char& c : p)
        if (c == '\\')
            c = '/';
    // Runs after the backslashes are converted, so "\x" counts as absolute just like "/x", and
    // "C:" drive prefixes are refused.
    if (p.empty() || p[0] == '/' || (p.size() >= 2 && p[1] == ':'))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t slash = std::min(p.find('/', start), p.size());
        const std::string elem = p.substr(start, slash - start);
        start = slash + 1;
        if (elem.empty() || elem == ".")
            continue;
        if (elem == "..") {
            // A ".." with nothing left to remove would climb out of the starting folder.
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
            continue;
        }
        if (!isSafeFileName(elem))
            return std::nullopt;
        parts.push_back(elem);
    }
    // Input such as "." or "a/.." names no file once it is resolved.
    if (parts.empty())
        return std::nullopt;
    std::string out;
    for (const std::string& e : parts)
        out += (out.empty() ? "" : "/") + e;
    return out;
}

Result<std::string> readFileBytes(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR)
            return {{}, not_exist(path)};
        return {{}, Error::make("open " + path + ": " + std::strerror(errno))};
    }
    // One allocation of the file's size (a stream buffer would grow by
    // doubling and then be copied); a file that grows meanwhile is read on.
    struct stat st {};
    std::string out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so it is saved first.
            const int err = errno;
            ::close(fd);
            return {{}, Error::make("read " + path + ": " + std::strerror(err))};
        }
        if (n == 0)
            break;
        out.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {std::move(out), Error()};
}

Result<json::Value> readJSONFile(const std::string& path)
{
    auto bytes = readFileBytes(path);
    if (bytes.err)
        return {{}, bytes.err};
    std::string_view text = bytes.value;
    // Skips a UTF-8 byte order mark, so the parser starts at the JSON text itself.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    auto v = json::parse(text);
    if (v.err)
        return {{}, Error::wrap("decode " + path, v.err)};
    return v;
}

// Retries only EACCES, EPERM and EBUSY; another error, such as ENOENT, ends the loop at once.
Error renameFileRetry(const std::string& from, const std::string& to, const TimeSource& time)
{
    int err = 0;
    for (int attempt = 0; attempt < kRenameAttempts; ++attempt) {
        if (::rename(from.c_str(), to.c_str()) == 0)
            return Error();
        // Kept in a local because the sleep may change errno before the message is built.
        err = errno;
        if (err != EACCES && err != EPERM && err != EBUSY)
            break;
        time.sleep_for(kRenameRetryWait);
    }
    return Error::make("rename " + from + " " + to + ": " + std::strerror(err));
}

// Streams read into a temporary file, then renames it over path. The reader returns a byte count,
// 0 at the end or a negative value on failure. On an error the temporary file is removed, and the
// result still carries the number of bytes copied so far.
Result<std::int64_t> writeFileAtomicReader(const std::string& path, const ByteReader& read)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? "." : parent.string();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {0, Error::make("mkdir " + folder + ": " + ec.message())};
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    // mkstemp replaces the X's in place, so tmp holds the real name afterwards.
    std::string tmp = folder + "/.tmp-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return {0, Error::make("create temporary file in " + folder + ": " + std::strerror(errno))};
    std::int64_t copied = 0;
    Error err;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const long n = read(buf.data(), buf.size());
        if (n == 0)
            break;
        if (n < 0) {
            err = Error::make("read stream for " + path + ": failed");
            break;
        }
        if (!kor::write_all(fd, buf.data(), static_cast<std::size_t>(n))) {
            err = Error::make("write " + tmp + ": " + std::strerror(errno));
            break;
        }
        copied += n;
    }
    // Durable before it replaces the target: a crash leaves the old or the new file.
    if (!err && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0))
        err = Error::make("sync " + tmp + ": " + std::strerror(errno));
    // The descriptor is closed even after an earlier error, but that first error is the one kept.
    if (::close(fd) != 0 && !err)
        err = Error::make("close " + tmp + ": " + std::strerror(errno));
    if (!err)
        err = renameFileRetry(tmp, path);
    if (err) {
        ::unlink(tmp.c_str());
        return {copied, Error::wrap("write " + path, err)};
    }
    // Syncing the folder makes the rename itself durable. This is best effort: the new file is
    // already in place, so a failure here is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {copied, Error()};
}

Error writeFileAtomic(const std::string& path, std::string_view bytes)
{
    std::size_t pos = 0;
    return writeFileAtomicReader(path,
                                 [&](char* buf, std::size_t n) {
                                     // Once pos reaches the end, k is 0, which the writer takes as
                                     // end of stream. With its 65536-byte buffer, 100000 bytes
                                     // arrive as 65536, 34464 and 0.
                                     const std::size_t k = std::min(n, bytes.size() - pos);
                                     std::memcpy(buf, bytes.data() + pos, k);
                                     pos += k;
                                     return static_cast<long>(k);
                                 })
        .err;
}

// The comma operator runs the lock-order check before lock_ is built from mu.
StoreLock::StoreLock(std::mutex& mu) : lock_((lock_order::assert_store_lock_allowed(), mu)) {}

Error writeJSONFile(const std::string& path, const json::Value& value)
{
    std::string text;
    // The value is serialised completely before the disk is touched, so a failure here leaves an
    // existing file unchanged.
    if (Error e = json::write(value, text))
        return e;
    text += '\n';
    return writeFileAtomic(path, text);
}

Error refuseLinkedPath(const std::string& path)
{
    struct stat st {};
    // lstat examines the link itself, whereas stat would follow it. A path that does not exist yet
    // is accepted.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? Error()
                               : Error::make("lstat " + path + ": " + std::strerror(errno));
    return S_ISLNK(st.st_mode) ? Error::make("path must not be a symbolic link") : Error();
}

std::string formatStoreTime(SysTime t)
{
    // The default SysTime is written as the year 1 text, and parseStoreTime maps that back, so an
    // unset time survives a round trip.
    if (t == SysTime{})
        return kZeroTimeText;
    return format_rfc3339(t);
}

Result<SysTime> parseStoreTime(std::string_view text)
{
    // Matches on the date alone, so any time of day or offset on that day reads as the default
    // SysTime and skips the parser.
    if (text.substr(0, 11) == "0001-01-01T")
        return {SysTime{}, Error()};
    return parse_rfc3339(text);
}

SysTime nowUTC()
{
    // The cast fixes the unit at nanoseconds, whatever tick system_clock uses.
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

} // namespace kor::app
