// Line readers over memory and files, field splitting, and the number
// readers and writers of the mesh text formats.
#include "detail/text_scan.h"

#include "QuotedText.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace kor::msh2prbmsh::detail {

namespace {

// Hands out text line by line from memory or from a file descriptor, cuts lines into fields, and
// turns fields into numbers and back. Both readers follow one protocol: next() gives a view
// without its line feed, and once err_ is set every later call returns false. The file reader
// alternates between searching its window for a line feed and fill(), which compacts the window
// and reads another block; take() checks the length and advances. Fields are views into the line,
// so those of a file line must be used before the next call.
constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr const char* kLineTooLong = "line too long";

class MemoryLines final : public LineReader {
public:
    MemoryLines(std::string_view text, std::size_t maxLine) : text_(text), max_(maxLine) {}

    bool next(std::string_view& line) override
    {
        if (err_ || pos_ >= text_.size())
            return false;
        const std::size_t nl = text_.find('\n', pos_);
        const std::size_t end = nl == std::string_view::npos ? text_.size() : nl;
        if (end - pos_ > max_) {
            err_ = Error::make(kLineTooLong);
            return false;
        }
        line = text_.substr(pos_, end - pos_);
        // A final line feed starts no further line: "a\nb\n" gives "a" and "b", then pos_ equals
        // the size and the next call returns false.
        pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t max_;
};

// Keeps a window of the file in buf_: [begin_, end_) not yet handed out.
class FileLines final : public LineReader {
public:
    FileLines(const std::string& path, std::size_t maxLine) : max_(maxLine)
    {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0)
            err_ = Error::make("open " + path + ": " + std::strerror(errno));
    }
    ~FileLines() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool next(std::string_view& line) override
    {
        // A failed open stops here too, so an fd_ of -1 never reaches read().
        if (err_)
            return false;
        std::size_t scanned = begin_;
        for (;;) {
            const char* nl =
                static_cast<const char*>(std::memchr(buf_.data() + scanned, '\n', end_ - scanned));
            if (nl) {
                const std::size_t at = static_cast<std::size_t>(nl - buf_.data());
                return take(line, at, at + 1);
            }
            // Tested before reading on, so that a file without line feeds cannot grow the buffer
            // far beyond max_.
            if (end_ - begin_ > max_) {
                err_ = Error::make(kLineTooLong);
                return false;
            }
            // Bytes already searched are not searched again. With begin_ 65530 and end_ 65536,
            // fill() moves 6 bytes to the front and shifted_ becomes 65530, so scanned ends at 6,
            // the first new byte.
            scanned = end_;
            const long got = fill();
            if (got < 0)
                return false;
            if (got == 0) {
                if (end_ == begin_)
                    return false;
                // The last line has no line feed; begin_ moves to end_, and the following call
                // reads 0 bytes and returns false.
                return take(line, end_, end_);
            }
            scanned -= shifted_;
        }
    }

private:
    bool take(std::string_view& line, std::size_t stop, std::size_t resume)
    {
        // Needed besides the test in next(): one block can hold an overlong line together with its
        // line feed. A length of exactly max_ passes.
        if (stop - begin_ > max_) {
            err_ = Error::make(kLineTooLong);
            return false;
        }
        line = std::string_view(buf_.data() + begin_, stop - begin_);
        begin_ = resume;
        return true;
    }

    // Moves the unread part to the front and reads one more block; the
    // bytes read, 0 at the end of the file, -1 on a read error.
    long fill()
    {
        // Set even when nothing moves, or next() would subtract the shift of an earlier call.
        shifted_ = begin_;
        if (begin_ > 0) {
            std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        // The move above and this resize are what end the life of the views handed out before.
        if (buf_.size() < end_ + kBlockBytes)
            buf_.resize(end_ + kBlockBytes);
        for (;;) {
            const ssize_t r = ::read(fd_, buf_.data() + end_, kBlockBytes);
            if (r >= 0) {
                end_ += static_cast<std::size_t>(r);
                return static_cast<long>(r);
            }
            if (errno != EINTR) {
                err_ = Error::make(std::string("read: ") + std::strerror(errno));
                return -1;
            }
        }
    }

    int fd_ = -1;
    std::size_t max_;
    std::string buf_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t shifted_ = 0;
};

// Created once and never freed. A fixed "C" locale keeps "." as the decimal point whatever locale
// the process has set.
locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

} // namespace

std::unique_ptr<LineReader> memoryLines(std::string_view text, std::size_t maxLine)
{
    return std::make_unique<MemoryLines>(text, maxLine);
}

std::unique_ptr<LineReader> fileLines(const std::string& path, std::size_t maxLine)
{
    return std::make_unique<FileLines>(path, maxLine);
}

std::string_view trimSpace(std::string_view s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isSpace(s[b]))
        ++b;
    while (e > b && isSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void splitFields(std::string_view line, std::vector<std::string_view>& out)
{
    out.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
}

bool parseInt64(std::string_view s, std::int64_t& out)
{
    if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        // from_chars takes no "+" but does take "-", so without this test "+-5" would read as -5.
        if (!s.empty() && s[0] == '-')
            return false;
    }
    if (s.empty())
        return false;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole field must be used up. For "12x" the result is false, yet out already holds 12.
    return ec == std::errc() && ptr == s.data() + s.size();
}

bool parseDouble(std::string_view s, double& out)
{
    if (s.empty())
        return false;
    if (s[0] != '+') {
        const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        // A partial match falls through: "0x10" stops here after the "0" and becomes 16 below.
        if (ec == std::errc() && ptr == s.data() + s.size())
            return true;
    }
    // The slow road: leading "+", hexadecimal, and telling an underflow
    // (accepted as 0 or a subnormal) from an overflow.
    const std::string copy(s);
    // strtod_l skips leading white space, which would let " 1" pass.
    if (isSpace(copy[0]))
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(copy.c_str(), &end, cLocale());
    if (end != copy.c_str() + copy.size())
        return false;
    // ERANGE covers both ends of the range: "1e999" gives infinity and is refused, "1e-999" gives
    // 0 and is kept.
    if (errno == ERANGE && std::isinf(v))
        return false;
    out = v;
    return true;
}

std::string quote(std::string_view s)
{
    return quoted(s);
}

void appendInt(std::string& out, std::int64_t v)
{
    // The longest value, the 64-bit minimum, takes 20 characters, so to_chars cannot run out of
    // room.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendPadded(std::string& out, std::int64_t v, int width)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const int n = static_cast<int>(r.ptr - buf);
    // The width is a minimum: 42 at width 5 gets three spaces, and a longer number is written
    // whole.
    if (n < width)
        out.append(static_cast<std::size_t>(width - n), ' ');
    out.append(buf, r.ptr);
}

void appendSci16(std::string& out, double x)
{
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 16);
    out.append(buf, r.ptr);
}

} // namespace kor::msh2prbmsh::detail
