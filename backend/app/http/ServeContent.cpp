// Content serving with one byte range. Multiple ranges in one request are
// answered with the whole content (a server may ignore Range).
#include "ServeContent.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::app {

namespace {

// The size of one read while a file is streamed. Memory for a response stays at one such block
// however long the file is: a range of 1 MiB goes out in four full blocks.
constexpr std::size_t kBlock = 256 * 1024;

// A start offset and a byte count rather than two inclusive ends, so the whole of an empty content
// is simply {0, 0}.
struct ByteRange {
    std::int64_t start = 0;
    std::int64_t length = 0;
};

// Closes its descriptor exactly once. Copying is deleted because two guards on one number would
// close it twice, and the second close could hit a descriptor opened meanwhile by another thread.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string lowerASCII(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Accepts a non-negative decimal that fills the whole text apart from blanks around it. "12x"
// fails because parsing stops early, "-5" fails the sign test, and a value beyond 64 bits fails
// with a range error. `out` may be changed even when the result is false.
bool parseNumber(std::string_view s, std::int64_t& out)
{
    s = trim(s);
    if (s.empty())
        return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
}

enum class RangeOutcome { Whole, One, Unsatisfiable };

// Reads a "bytes=" Range header against a content of `size` bytes.
RangeOutcome parseRange(std::string_view header, std::int64_t size, ByteRange& out)
{
    header = trim(header);
    if (header.empty() || !header.starts_with("bytes="))
        return RangeOutcome::Whole;
    header.remove_prefix(6);
    if (header.find(',') != std::string_view::npos)
        return RangeOutcome::Whole;
    const std::size_t dash = header.find('-');
    if (dash == std::string_view::npos)
        return RangeOutcome::Whole;
    const std::string_view first = trim(header.substr(0, dash));
    const std::string_view last = trim(header.substr(dash + 1));
    std::int64_t a = 0, b = 0;
    // With 1000 bytes of content, "-200" gives length 200 and start 800. A count larger than the
    // content is cut to its size, so "-5000" starts at 0.
    if (first.empty()) { // the final n bytes
        if (!parseNumber(last, b))
            return RangeOutcome::Whole;
        if (b == 0)
            return RangeOutcome::Unsatisfiable;
        out.length = std::min(b, size);
        out.start = size - out.length;
        return RangeOutcome::One;
    }
    if (!parseNumber(first, a))
        return RangeOutcome::Whole;
    if (a >= size)
        return RangeOutcome::Unsatisfiable;
    // "900-" runs to the last byte. An end before the start makes the header invalid, and an
    // invalid header is ignored instead of refused.
    if (last.empty()) {
        b = size - 1;
    } else if (!parseNumber(last, b) || b < a) {
        return RangeOutcome::Whole;
    }
    // Both ends of the header are inclusive, hence the + 1. For "900-2000" of 1000 bytes the end
    // is cut to 999, and the length is 999 - 900 + 1 = 100.
    out.start = a;
    out.length = std::min(b, size - 1) - a + 1;
    return RangeOutcome::One;
}

// Sets the headers and status of the answer; the range to send.
std::optional<ByteRange> prepare(HttpRequest& req, HttpResponse& res, const std::string& name,
                                 std::int64_t size, std::string_view head)
{
    std::string type = contentTypeByExtension(name);
    if (type.empty())
        type = sniffContentType(head);
    res.set_header("Content-Type", type);
    res.set_header("Accept-Ranges", "bytes");
    // parseRange writes to `range` only when it returns One, so this starting value is what the
    // Whole case sends.
    ByteRange range{0, size};
    // "If-Range" names a version we cannot compare (we send no validator):
    // the whole content answers.
    const std::string rangeHeader = req.has_header("If-Range") ? "" : req.header("Range");
    switch (parseRange(rangeHeader, size, range)) {
    case RangeOutcome::Unsatisfiable:
        // The 416 answer tells the client the real size. Its content type is set again because the
        // body is now a short text and no longer the file. The empty result tells both callers
        // that the response is complete.
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_header("Content-Type", "text/plain; charset=utf-8");
        res.write_status(416);
        res.body = "invalid range: failed to overlap\n";
        return std::nullopt;
    case RangeOutcome::One:
        res.set_header("Content-Range", "bytes " + std::to_string(range.start) + "-" +
                                            std::to_string(range.start + range.length - 1) + "/" +
                                            std::to_string(size));
        res.write_status(206);
        return range;
    case RangeOutcome::Whole:
        break;
    }
    res.write_status(200);
    return range;
}

} // namespace

// The dot must come after the last separator, otherwise "run.v1/readme" would count as having an
// extension. Case does not matter, so "A.PNG" is image/png. An empty result lets prepare look at
// the bytes.
std::string contentTypeByExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "";
    static const std::pair<const char*, const char*> kTypes[] = {
        {".css", "text/css; charset=utf-8"},
        {".csv", "text/csv; charset=utf-8"},
        {".gif", "image/gif"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".webp", "image/webp"},
        {".xml", "text/xml; charset=utf-8"},
        {".zip", "application/zip"},
    };
    const std::string ext = lowerASCII(name.substr(dot));
    for (const auto& [e, type] : kTypes)
        if (ext == e)
            return type;
    return "";
}

// Checks three signatures, then looks for control bytes that plain text does not use, such as NUL.
// Bytes from 0x80 upward pass, so UTF-8 text stays text, and so does an empty head.
std::string sniffContentType(std::string_view head)
{
    head = head.substr(0, std::min<std::size_t>(head.size(), 512));
    if (head.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (head.starts_with("%PDF-"))
        return "application/pdf";
    if (head.starts_with("PK\x03\x04"))
        return "application/zip";
    for (const char c : head) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1b)
            return "application/octet-stream";
    }
    return "text/plain; charset=utf-8";
}

// Takes over `fd` at once, so the caller must not close it, not even after a failure. The guard is
// shared with the stream callback and closes the file when the last holder goes.
void serveFileContent(HttpRequest& req, HttpResponse& res, const std::string& name, int fd)
{
    auto guard = std::make_shared<FdGuard>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        res.write_status(500);
        res.body = "read failed\n";
        return;
    }
    const std::int64_t size = st.st_size;
    std::string head(std::min<std::int64_t>(size, 512), '\0');
    // pread leaves the file offset alone. A failed read just gives an empty head, which sniffs as
    // text.
    const ssize_t got = head.empty() ? 0 : ::pread(fd, head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const auto range = prepare(req, res, name, size, head);
    if (!range)
        return;
    res.stream_length = range->length;
    // Runs after serveFileContent has returned, so it holds the guard and the range by value. The
    // length was fixed beforehand: bytes appended later are not sent.
    res.stream = [guard, r = *range](const ChunkWriter& write) {
        std::string buf(kBlock, '\0');
        std::int64_t at = r.start;
        const std::int64_t end = r.start + r.length;
        while (at < end) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBlock, end - at));
            const ssize_t n = ::pread(guard->get(), buf.data(), want, at);
            if (n < 0 && errno == EINTR)
                continue;
            // Reading 0 bytes before `end` means that the file has shrunk. The announced length
            // can no longer be met, so the stream reports failure, as it does when the client
            // stops taking data.
            if (n <= 0 || !write(std::string_view(buf.data(), static_cast<std::size_t>(n))))
                return false;
            at += n;
        }
        return true;
    };
}

void serveBytesContent(HttpRequest& req, HttpResponse& res, const std::string& name,
                       std::string bytes)
{
    const auto range = prepare(req, res, name, static_cast<std::int64_t>(bytes.size()), bytes);
    if (!range)
        return;
    // `start` is at most the size in every case that gets here, so substr does not throw.
    res.body = bytes.substr(static_cast<std::size_t>(range->start),
                            static_cast<std::size_t>(range->length));
}

} // namespace kor::app
