// HTTP/1.1 framing of one connection. The head is parsed line by line from
// a buffer that never holds more than the limits allow; a request whose body
// is framed twice (Content-Length and chunked) or ambiguously (two different
// lengths) is refused, since a peer could read its end elsewhere. Every
// answer of this layer carries {"error": text} and closes the connection.
#include "detail/http_wire.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

namespace kor::app::detail {

namespace {

// The amount fill() asks the stream for in one call, the consumed prefix at which it compacts the
// buffer, and the largest piece deliver() hands to a receiver.
constexpr std::size_t kReadChunk = 65536;
// Covers the whole chunk-size line, extensions after ";" and line end included.
constexpr std::size_t kChunkSizeLineLimit = 4096;
constexpr std::int64_t kMaxContentLength = std::int64_t(1) << 62;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

constexpr const char* kMalformedRequest = "malformed request";
constexpr const char* kRequestLineTooLong = "request line too long";
constexpr const char* kHeadersTooLarge = "request header fields too large";
constexpr const char* kUnsupportedCoding = "unsupported transfer encoding";
constexpr const char* kUnsupportedVersion = "unsupported HTTP version";
constexpr const char* kHandlerFailed = "internal error";
constexpr const char* kUnknownException = "unknown exception";

// The defaults are the answer for plain syntax errors: a parser that refuses without touching its
// Failure yields 400 "malformed request". Only refusals with another status assign it.
struct Failure {
    int status = 400;
    const char* text = kMalformedRequest;
};

bool is_tchar(unsigned char c)
{
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return is_tchar(static_cast<unsigned char>(c));
    });
}

std::string_view trim_ows(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Value 0 to 15, or -1 for anything else, so callers must test the sign before they combine
// digits.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding; `plus` turns "+" into a blank (query form). nullopt for
// a "%" without two hex digits.
std::optional<std::string> percent_decode(std::string_view s, bool plus)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must lie inside the view: "%41" has size 3 and passes at i = 0 (2 < 3),
            // while "%4" has size 2 and is refused.
            if (i + 2 >= s.size())
                return std::nullopt;
            const int hi = hex_digit(s[i + 1]);
            const int lo = hex_digit(s[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += plus && s[i] == '+' ? ' ' : s[i];
        }
    }
    return out;
}

// Splits at "&" and then at the first "=", decoding only afterwards, so an encoded "%26" or "%3D"
// stays part of its key or value. Order and duplicates are kept. "a=1&&b" gives a="1" and b="":
// the empty pair is skipped and a missing "=" means an empty value.
void parse_query(std::string_view raw, std::vector<Header>& out)
{
    while (!raw.empty()) {
        // Clamping npos to the size makes the last pair an ordinary case; the second clamp below
        // keeps remove_prefix within the view when no "&" follows.
        const std::size_t amp = std::min(raw.find('&'), raw.size());
        const std::string_view pair = raw.substr(0, amp);
        raw.remove_prefix(std::min(amp + 1, raw.size()));
        if (pair.empty())
            continue;
        const std::size_t eq = std::min(pair.find('='), pair.size());
        auto key = percent_decode(pair.substr(0, eq), true);
        auto value =
            percent_decode(eq < pair.size() ? pair.substr(eq + 1) : std::string_view(), true);
        // A pair with a bad escape is dropped on its own; the other pairs and the request survive,
        // unlike a bad escape in the path.
        if (key && value)
            out.emplace_back(std::move(*key), std::move(*value));
    }
}

// The connection's read buffer. Views handed out stay valid until the next
// call that reads from the stream.
class Input {
public:
    explicit Input(WireStream& s) : stream_(s) {}
    std::size_t buffered() const { return buf_.size() - pos_; }

    // Closed stands for every read that brought no bytes: end of stream, an error or a time-out.
    // TooLong leaves the position unchanged, so the caller cannot go on parsing from there.
    enum class Line { Ok, TooLong, Closed };
    // One line of at most `limit` bytes with its LF; a CR before the LF is
    // dropped from `out`.
    Line line(std::size_t limit, bool head, std::string_view& out)
    {
        std::size_t scanned = 0;
        for (;;) {
            // Taken anew on each pass, because fill() may move or reallocate the buffer. `scanned`
            // counts from pos_, so it stays right after a compaction and spares searching the same
            // bytes twice.
            const char* begin = buf_.data() + pos_;
            const std::size_t avail = buffered();
            const void* lf = std::memchr(begin + scanned, '\n', avail - scanned);
            if (lf != nullptr) {
                const std::size_t len =
                    static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
                // The limit counts the LF and any CR: with limit 2, "\r\n" fits (len 1, 1 + 1 = 2)
                // but "a\r\n" does not.
                if (len + 1 > limit)
                    return Line::TooLong;
                out = std::string_view(begin, len);
                if (!out.empty() && out.back() == '\r')
                    out.remove_suffix(1);
                pos_ += len + 1;
                return Line::Ok;
            }
            // Without an LF in `limit` bytes no later byte can make the line fit, so it is refused
            // before more is read. A limit of 0 therefore gives TooLong at once.
            if (avail >= limit)
                return Line::TooLong;
            scanned = avail;
            if (!fill(head))
                return Line::Closed;
        }
    }

    // Up to `max` bytes of the stream, reading when none are buffered.
    bool take(std::size_t max, std::string_view& out)
    {
        // Buffered bytes go out first, since part of the body often arrives in the same read as
        // the head. The result may be shorter than `max`, so callers loop.
        if (buffered() == 0 && !fill(false))
            return false;
        const std::size_t n = std::min(max, buffered());
        out = std::string_view(buf_.data() + pos_, n);
        pos_ += n;
        return true;
    }

private:
    // Appends one read to the buffer and invalidates all views into it. Unconsumed bytes are kept;
    // `head` only tells the stream which kind of read this is, which selects its deadline.
    bool fill(bool head)
    {
        if (pos_ == buf_.size()) {
            buf_.clear();
            // A shorter consumed prefix is left in place, so that bytes are not moved for every
            // small line; a long one is erased to bound the growth.
            pos_ = 0;
        } else if (pos_ >= kReadChunk) {
            buf_.erase(0, pos_);
            pos_ = 0;
        }
        const std::size_t old = buf_.size();
        buf_.resize(old + kReadChunk);
        const long n = stream_.read_some(buf_.data() + old, kReadChunk, head);
        // Cuts the buffer back to what really arrived; without this the unused zero bytes would be
        // parsed as input. A negative result counts as no bytes.
        buf_.resize(old + static_cast<std::size_t>(n > 0 ? n : 0));
        return n > 0;
    }

    WireStream& stream_;
    std::string buf_;
    std::size_t pos_ = 0;
};

// Owns copies of the text, because the line views it is parsed from die with the next read.
// `minor` is the digit after "HTTP/1.".
struct Head {
    std::string method;
    std::string target;
    int minor = 1;
    std::vector<Header> headers;
};

enum class Outcome { Ok, Closed, Refused };

Outcome parse_request_line(std::string_view line, Head& head, Failure& fail)
{
    const std::size_t sp1 = line.find(' ');
    // With no first space, sp1 + 1 would wrap to 0 and search from the start, so npos is passed on
    // instead.
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are accepted; a third would leave it open where the target ends.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return Outcome::Refused;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    // Control bytes, blanks and DEL are refused in the target, while bytes from 0x80 up pass. The
    // non-empty check is what lets split_target() call front().
    if (!is_token(method) || target.empty() ||
        std::any_of(target.begin(), target.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
        return Outcome::Refused;
    // The size is tested first, so the fixed indexes 5 to 7 are valid. "HTTP/1.1" has 8
    // characters: the major digit at 5, the dot at 6, the minor digit at 7.
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" ||
        !std::isdigit(static_cast<unsigned char>(version[5])) || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[7])))
        return Outcome::Refused;
    if (version[5] != '1') {
        fail = {505, kUnsupportedVersion};
        return Outcome::Refused;
    }
    head.method = method;
    head.target = target;
    head.minor = version[7] - '0';
    return Outcome::Ok;
}

// Needs a non-empty line, as it looks at front(); read_head() returns on the blank line before it
// gets here. An empty value is allowed.
Outcome parse_header_line(std::string_view line, Head& head)
{
    if (line.front() == ' ' || line.front() == '\t')
        return Outcome::Refused; // obsolete line folding
    const std::size_t colon = line.find(':');
    // The name must touch the colon: "Host : x" is refused because the blank is not a token
    // character.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
        return Outcome::Refused;
    const std::string_view value = trim_ows(line.substr(colon + 1));
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return Outcome::Refused;
    }
    head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return Outcome::Ok;
}

Outcome read_head(Input& in, const WireLimits& limits, Head& head, Failure& fail)
{
    std::string_view line;
    std::size_t skipped = 0;
    for (;;) {
        const Input::Line r = in.line(limits.request_line, true, line);
        if (r == Input::Line::Closed)
            return Outcome::Closed;
        if (r == Input::Line::TooLong) {
            fail = {414, kRequestLineTooLong};
            return Outcome::Refused;
        }
        if (!line.empty())
            break;
        // Blank lines before a request are tolerated, within the line limit.
        if (++skipped > limits.request_line)
            return Outcome::Refused;
    }
    if (parse_request_line(line, head, fail) != Outcome::Ok)
        return Outcome::Refused;
    // One budget for all header lines and the closing blank line together, so many short headers
    // are limited just like one long one.
    std::size_t budget = limits.header_bytes;
    for (;;) {
        const Input::Line r = in.line(budget, true, line);
        if (r == Input::Line::Closed)
            return Outcome::Closed;
        if (r == Input::Line::TooLong) {
            fail = {431, kHeadersTooLarge};
            return Outcome::Refused;
        }
        // Two bytes are charged for the line end even if it was a bare LF. With 10 left, a 9-byte
        // line plus LF fits but costs 11; the clamp gives 0 instead of wrapping the unsigned
        // value, and the next line is TooLong.
        budget -= std::min(budget, line.size() + 2);
        if (line.empty())
            return Outcome::Ok;
        if (parse_header_line(line, head) != Outcome::Ok)
            return Outcome::Refused;
    }
}

// Looks through every header of that name and each comma-separated element, ignoring case:
// "Connection: keep-alive, Close" holds the token "close".
bool has_token(const std::vector<Header>& headers, std::string_view name, std::string_view token)
{
    for (const Header& h : headers) {
        if (!equal_fold(h.first, name))
            continue;
        std::string_view rest = h.second;
        while (!rest.empty()) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            if (equal_fold(trim_ows(rest.substr(0, comma)), token))
                return true;
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return false;
}

// The body's framing: its length, -1 for chunked, 0 without a body.
std::optional<std::int64_t> body_framing(const Head& head, Failure& fail)
{
    std::optional<std::int64_t> length;
    bool chunked = false;
    for (const Header& h : head.headers) {
        if (equal_fold(h.first, "Transfer-Encoding")) {
            // Only a single "chunked" can be decoded here. A list such as "gzip, chunked" or a
            // second such header gets 501.
            if (chunked || !equal_fold(trim_ows(h.second), "chunked")) {
                fail = {501, kUnsupportedCoding};
                return std::nullopt;
            }
            chunked = true;
        } else if (equal_fold(h.first, "Content-Length")) {
            const std::string& v = h.second;
            // Digits only, so signs, blanks and lists like "5, 5" are refused. At most 18 digits
            // stay below 10^18, which fits 64 bits, so stoll cannot throw.
            if (v.empty() || v.size() > 18 ||
                v.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            const std::int64_t n = std::stoll(v);
            // A repeated header is fine when the numbers agree.
            if (n > kMaxContentLength || (length && *length != n))
                return std::nullopt;
            length = n;
        }
    }
    if (chunked && length)
        return std::nullopt;
    return chunked ? -1 : length.value_or(0);
}

// The path and query of the request target (origin or absolute form).
bool split_target(const Head& head, HttpRequest& req)
{
    std::string_view target = head.target;
    if (target.front() != '/') {
        const std::size_t scheme = target.find("://");
        if (scheme == std::string_view::npos || !(equal_fold(target.substr(0, scheme), "http") ||
                                                  equal_fold(target.substr(0, scheme), "https"))) {
            if (head.method == "OPTIONS" && target == "*") {
                req.path = "*";
                return true;
            }
            return false;
        }
        const std::size_t slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    // The query is cut off before decoding, so "%3F" remains a question mark inside the path. "+"
    // is left alone there, as it means a blank only in queries.
    const std::size_t q = std::min(target.find('?'), target.size());
    auto path = percent_decode(target.substr(0, q), false);
    if (!path)
        return false;
    req.path = std::move(*path);
    if (q < target.size())
        parse_query(target.substr(q + 1), req.query);
    return true;
}

// The body of one request, read at most once.
class Body {
public:
    // A negative length selects chunked framing. Length 0 is complete from the start, whereas a
    // chunked body is complete only once its last chunk and trailers have been read, even if it is
    // empty.
    Body(Input& in, WireStream& stream, std::int64_t length, bool expect_continue,
         std::size_t trailer_budget)
        : in_(in), stream_(stream), remaining_(length), chunked_(length < 0),
          continue_(expect_continue), trailer_budget_(trailer_budget), complete_(length == 0)
    {
    }
    bool complete() const { return complete_; }
    bool failed() const { return failed_; }

    bool read(const ChunkReceiver& receive)
    {
        // A second call fails even after a full first read, since the bytes are gone from the
        // buffer.
        if (started_)
            return false;
        started_ = true;
        if (complete_)
            return true;
        // Sent only when the handler really asks for the body, so a handler that rejects the
        // request by its head never invites the client to send it.
        if (continue_ && !stream_.write_all(kContinue, {}))
            return fail();
        return chunked_ ? read_chunked(receive) : read_fixed(receive);
    }

private:
    bool fail()
    {
        failed_ = true;
        return false;
    }

    // Hands `size` bytes to the receiver; false when the stream failed or
    // the receiver stopped.
    bool deliver(std::int64_t& size, const ChunkReceiver& receive)
    {
        while (size > 0) {
            std::string_view piece;
            if (!in_.take(static_cast<std::size_t>(std::min<std::int64_t>(size, kReadChunk)),
                          piece))
                return fail();
            // Counted before the receiver runs, so a receiver that stops has still consumed this
            // piece.
            size -= static_cast<std::int64_t>(piece.size());
            if (!receive(piece.data(), piece.size()))
                return false;
        }
        return true;
    }

    bool read_fixed(const ChunkReceiver& receive)
    {
        const bool ok = deliver(remaining_, receive);
        // Judged by the bytes consumed, not by the receiver's answer: one that stops on the very
        // last piece returns false, yet the connection stands at the next request and can be
        // reused.
        complete_ = remaining_ == 0 && !failed_;
        return ok;
    }

    bool read_chunked(const ChunkReceiver& receive)
    {
        std::string_view line;
        for (;;) {
            if (in_.line(kChunkSizeLineLimit, false, line) != Input::Line::Ok)
                return fail();
            const std::string_view digits =
                trim_ows(line.substr(0, std::min(line.find(';'), line.size())));
            // 15 hex digits are at most 2^60 - 1, so the sum below cannot overflow. "1a" gives 1 *
            // 16 + 10 = 26.
            if (digits.empty() || digits.size() > 15)
                return fail();
            std::int64_t size = 0;
            for (const char c : digits) {
                const int d = hex_digit(c);
                if (d < 0)
                    return fail();
                size = size * 16 + d;
            }
            if (size == 0)
                return read_trailers();
            // A receiver that stops returns here without failed_ set, but complete_ stays false,
            // and that alone keeps the connection from being reused.
            if (!deliver(size, receive))
                return false;
            // The data must be followed directly by its line end; limit 2 has room for just CR LF.
            // Anything else means the size and the data disagree.
            if (in_.line(2, false, line) != Input::Line::Ok || !line.empty())
                return fail();
        }
    }

    // Trailer lines are read and discarded up to the blank line, under one shared budget. They
    // must be consumed, or they would be taken for the next request.
    bool read_trailers()
    {
        std::string_view line;
        for (;;) {
            if (in_.line(trailer_budget_, false, line) != Input::Line::Ok)
                return fail();
            trailer_budget_ -= std::min(trailer_budget_, line.size() + 2);
            if (line.empty()) {
                complete_ = true;
                return true;
            }
        }
    }

    Input& in_;
    WireStream& stream_;
    std::int64_t remaining_;
    bool chunked_;
    bool continue_;
    std::size_t trailer_budget_;
    bool complete_;
    bool started_ = false;
    bool failed_ = false;
};

// The text goes in unescaped, so it must hold no quotes, backslashes or control characters, as is
// true of the constants passed here.
std::string error_json(std::string_view text)
{
    return "{\"error\":\"" + std::string(text) + "\"}\n";
}

void append_status_line(std::string& out, int status)
{
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += status_text(status);
    out += "\r\n";
}

// For requests that never reach the handler. The write result is not needed, because the callers
// close the connection either way.
void write_refusal(WireStream& stream, const Failure& fail)
{
    const std::string body = error_json(fail.text);
    std::string head;
    append_status_line(head, fail.status);
    head += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
    stream.write_all(head, body);
}

// A header text with CR, LF and NUL removed, so no answer can be split.
void append_clean(std::string& out, std::string_view s)
{
    for (const char c : s)
        if (c != '\r' && c != '\n' && c != '\0')
            out += c;
}

// Writes the answer and returns whether the client got all of it with an end it can recognise;
// false makes the caller close. When res.stream is set, res.body is ignored.
bool write_answer(WireStream& stream, const Head& head, HttpResponse& res, bool keep)
{
    const int status = res.status < 100 || res.status > 999 ? 500 : res.status;
    // These statuses never carry a body, so no framing header is written for them and a stream is
    // not run.
    const bool no_body = status < 200 || status == 204 || status == 304;
    std::string out;
    out.reserve(256);
    append_status_line(out, status);
    bool has_type = false;
    for (const Header& h : res.headers) {
        // Framing and persistence are decided below; a handler's own values could contradict them.
        // Its "Connection: close" is still honoured, through `keep` in serve_request().
        if (equal_fold(h.first, "Content-Length") || equal_fold(h.first, "Connection") ||
            equal_fold(h.first, "Transfer-Encoding"))
            continue;
        has_type = has_type || equal_fold(h.first, "Content-Type");
        append_clean(out, h.first);
        out += ": ";
        append_clean(out, h.second);
        out += "\r\n";
    }
    const bool streamed = static_cast<bool>(res.stream);
    // A stream of unknown length goes chunked to an HTTP/1.1 client and
    // until the connection closes to an HTTP/1.0 one.
    const bool open_ended = streamed && res.stream_length < 0;
    const bool chunked = open_ended && head.minor >= 1;
    if (open_ended && !chunked)
        keep = false;
    if (!no_body) {
        if (!has_type && (streamed || !res.body.empty()))
            out += "Content-Type: text/plain; charset=utf-8\r\n";
        if (chunked)
            out += "Transfer-Encoding: chunked\r\n";
        else if (!open_ended)
            out += "Content-Length: " +
                   std::to_string(streamed ? res.stream_length
                                           : static_cast<std::int64_t>(res.body.size())) +
                   "\r\n";
    }
    if (!keep)
        out += "Connection: close\r\n";
    else if (head.minor == 0)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    // HEAD gets the same framing headers as GET would, but no body bytes.
    const bool send_body = !no_body && head.method != "HEAD";
    if (!streamed || !send_body)
        return stream.write_all(out, send_body ? std::string_view(res.body) : std::string_view());
    if (!stream.write_all(out, {}))
        return false;
    if (open_ended) {
        // Room for 16 hex digits, CR LF and the terminator, 19 bytes in all. A 26-byte chunk is
        // sent as "1a\r\n", the data, "\r\n".
        char size[24];
        const bool complete = res.stream([&](std::string_view chunk) {
            // An empty chunk would be written as size 0, which marks the end of the body.
            if (chunk.empty())
                return true;
            if (!chunked)
                return stream.write_all({}, chunk);
            const int n = std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
            return stream.write_all(std::string_view(size, static_cast<std::size_t>(n)), chunk) &&
                   stream.write_all("\r\n", {});
        });
        // Without the last chunk the client sees an incomplete answer.
        return complete && chunked && stream.write_all("0\r\n\r\n", {});
    }
    // A stream that falls short leaves the answer incomplete: the caller
    // closes the connection, so the client sees the short read.
    std::int64_t sent = 0;
    const bool complete = res.stream([&](std::string_view chunk) {
        sent += static_cast<std::int64_t>(chunk.size());
        // A chunk that would overrun the announced length is withheld whole. With length 10 and
        // chunks of 6 and 6, the second makes `sent` 12: nothing more is written, and the mismatch
        // returns false.
        return sent <= res.stream_length && stream.write_all({}, chunk);
    });
    return complete && sent == res.stream_length;
}

// Serves one request whose head was read; false closes the connection.
bool serve_request(WireStream& stream, Input& in, const HttpHandler& handler,
                   const WireLimits& limits, Head& head)
{
    Failure fail;
    const auto length = body_framing(head, fail);
    HttpRequest req;
    // body_framing() fills in `fail` only when it returns nullopt, so a bad target is answered
    // with the default 400.
    if (!length || !split_target(head, req)) {
        write_refusal(stream, fail);
        return false;
    }
    req.method = std::move(head.method);
    req.body_length = *length;
    req.headers = std::move(head.headers);
    // HTTP/1.1 persists unless told to close; the other minor versions must ask for keep-alive.
    bool keep = head.minor == 1 ? !has_token(req.headers, "Connection", "close")
                                : has_token(req.headers, "Connection", "keep-alive");
    const bool expect_continue =
        head.minor == 1 && has_token(req.headers, "Expect", "100-continue");
    Body body(in, stream, *length, expect_continue, limits.header_bytes);
    // This and the context source refer to objects that end with the request, so a handler must
    // not keep the request's callbacks after it returns.
    req.read_body = [&body](const ChunkReceiver& receive) { return body.read(receive); };
    req.context_source = [&stream] { return stream.request_context(); };
    HttpResponse res;
    // Called before the handler and matched by request_finished() after the answer is written, so
    // a shutdown that waits for running requests also waits for their output.
    stream.request_started();
    const auto failed = [&](std::string_view what) {
        logHandlerFailure(req, what);
        // Starts from a fresh response, so headers, a body or a stream set before the exception do
        // not leak into the 500.
        res = HttpResponse();
        res.status = 500;
        res.body = error_json(kHandlerFailed);
    };
    try {
        handler(req, res);
    } catch (const std::exception& ex) {
        failed(ex.what());
    } catch (...) {
        failed(kUnknownException);
    }
    // The method was moved into the request above, and write_answer() needs it back to recognise
    // HEAD.
    head.method = req.method;
    // Reuse needs the body read to its end: bytes left unread would be parsed as the next request
    // head. A stopping server also closes after this answer.
    keep = keep && body.complete() && !body.failed() && !stream.stopping() &&
           !equal_fold(res.header("Connection"), "close");
    const bool written = write_answer(stream, head, res, keep);
    stream.request_finished();
    return written && keep;
}

} // namespace

// The views point at string literals and stay valid for good. An unlisted code gets the filler
// phrase "Status", so the status line always has a reason text.
std::string_view status_text(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 507:
        return "Insufficient Storage";
    default:
        return "Status";
    }
}

void serve_wire_connection(WireStream& stream, const HttpHandler& handler, const WireLimits& limits)
{
    // Lives as long as the connection, because a read may take in the start of the next request
    // along with the current one.
    Input in(stream);
    for (;;) {
        // Bytes already buffered are reported, as waiting on the socket would not see them and a
        // pipelined request would sit until the idle time-out.
        if (!stream.await_request(in.buffered() > 0))
            return;
        Head head;
        Failure fail;
        const Outcome r = read_head(in, limits, head, fail);
        // The peer left or timed out before the head was whole, so there is no request to answer.
        if (r == Outcome::Closed)
            return;
        if (r == Outcome::Refused) {
            write_refusal(stream, fail);
            return;
        }
        if (!serve_request(stream, in, handler, limits, head))
            return;
    }
}

} // namespace kor::app::detail
