// Multipart reader: a state machine over a carry buffer. The buffer keeps at
// most one header block (64 KiB) or, in a part's body, the bytes that might
// begin a delimiter; everything before them is delivered at once, so memory
// stays flat whatever the part's size.
#include "MultipartUpload.h"
#include "ConfigEnv.h"
#include "FdWrite.h"
#include "JsonResponse.h"
#include "StoreFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kor::app {

namespace {

// Parses a multipart form as it arrives and spools its file to a temporary file.
// parseMultipartUploadFile pushes body chunks into feed, which repeats step until the buffer holds
// too little to go on. step moves from the preamble through delimiter, headers and body for each
// part, and ends in the epilogue. begin_part chooses where a part's bytes go, deliver sends them
// there and end_part closes the part. finish and takeFile follow once the body has ended, and the
// resulting UploadedFile deletes its temporary file when destroyed.
constexpr std::size_t kMaxHeaderBlock = 64 << 10;
constexpr int kMaxParts = 1000;
constexpr const char* kInvalidForm = "invalid multipart form";
constexpr const char* kMissingFile = "missing file";
constexpr const char* kTooLargeFormat = "file too large, maximum %lld bytes";
// Plain values kept in memory; file parts always go to disk.
constexpr std::int64_t kMemoryBudget = 64ll << 20;

Error malformed(const std::string& what)
{
    return Error::make("multipart: " + what);
}

// Parameters of a header value such as `form-data; name="file"; filename="a"`.
std::vector<Header> header_params(std::string_view v)
{
    std::vector<Header> out;
    // Text before the first semicolon is the main value and is skipped. The example above yields
    // name = file and filename = a.
    size_t i = v.find(';');
    while (i != std::string_view::npos && i < v.size()) {
        ++i;
        const size_t eq = v.find('=', i);
        if (eq == std::string_view::npos)
            break;
        // Keys are lowercased here, so find_param has to be asked with lowercase names.
        const std::string key = toLowerASCII(trimSpace(v.substr(i, eq - i)));
        size_t j = eq + 1;
        while (j < v.size() && (v[j] == ' ' || v[j] == '\t'))
            ++j;
        std::string value;
        if (j < v.size() && v[j] == '"') {
            // Inside quotes a semicolon is part of the value, and a backslash makes the next
            // character literal, so an escaped quote does not end the value.
            for (++j; j < v.size() && v[j] != '"'; ++j) {
                if (v[j] == '\\' && j + 1 < v.size())
                    ++j;
                value += v[j];
            }
            // Anything between the closing quote and the next semicolon is ignored.
            i = v.find(';', j);
        } else {
            const size_t end = v.find(';', j);
            value = trimSpace(
                v.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j));
            i = end;
        }
        out.emplace_back(key, value);
    }
    return out;
}

std::string find_param(const std::vector<Header>& params, std::string_view key)
{
    for (const Header& p : params)
        if (p.first == key)
            return p.second;
    return std::string();
}

// RFC 2231/5987 form UTF-8''percent-encoded.
std::string decode_ext_value(const std::string& v)
{
    // The two quotes enclose an empty language tag; a value without them yields an empty string.
    // UTF-8''a%20b becomes "a b", and a percent sign not followed by two hex digits is kept as it
    // is.
    const size_t q = v.find("''");
    if (q == std::string::npos)
        return std::string();
    std::string out;
    for (size_t i = q + 2; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size() &&
            std::isxdigit(static_cast<unsigned char>(v[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(v[i + 2]))) {
            out += static_cast<char>(std::strtol(v.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

} // namespace

UploadedFile::~UploadedFile()
{
    // The object owns the file at Path, so a caller that wants the data must move or copy it
    // elsewhere before this runs. An empty Path means nothing was created.
    if (!Path.empty())
        ::unlink(Path.c_str());
}

std::string uploadBaseName(std::string_view name)
{
    // Some clients send a whole path, and either separator may appear whatever the server's
    // system: "C:\dir\a.stl" gives "a.stl". A name ending in a separator gives an empty string.
    const size_t sep = name.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
}

bool isSafeUploadName(std::string_view name)
{
    // The store's own records and folders inside a project folder, and the
    // entries of the projects root (a project folder copied or restored
    // there must not shadow them). Compared without case, so that a project
    // moved to a case-insensitive file system keeps them apart too.
    static constexpr std::string_view kStoreNames[] = {"project.json",
                                                       "mesh_manifest.json",
                                                       "geometry_manifest.json",
                                                       "layout.json",
                                                       "kor_metadata.sqlite",
                                                       "kor_metadata.sqlite-wal",
                                                       "kor_metadata.sqlite-shm",
                                                       "kor_metadata.sqlite-journal",
                                                       "jobs",
                                                       "simulations",
                                                       "assets",
                                                       "mesh-tasks",
                                                       "geometry-info",
                                                       "attempts",
                                                       "blobs",
                                                       "cache",
                                                       "logs"};
    // One path component on common file systems.
    constexpr std::size_t kMaxNameBytes = 255;
    // Refusing a leading dot keeps out hidden files as well as "." and "..".
    if (name.size() > kMaxNameBytes || !isSafeFileName(name) || name.front() == '.')
        return false;
    const std::string folded = toLowerASCII(name);
    return std::find(std::begin(kStoreNames), std::end(kStoreNames), folded) ==
           std::end(kStoreNames);
}

std::optional<std::string> multipartBoundary(std::string_view contentType)
{
    const std::string media = toLowerASCII(trimSpace(contentType.substr(0, contentType.find(';'))));
    if (media != "multipart/form-data")
        return std::nullopt;
    // Read from the original text, not the lowercased media type, because a boundary is
    // case-sensitive.
    const std::string boundary = find_param(header_params(contentType), "boundary");
    // RFC 2046 allows at most 70 characters. The limit also bounds the delimiter, and with it the
    // tail that the reader holds back in a part's body.
    if (boundary.empty() || boundary.size() > 70)
        return std::nullopt;
    return boundary;
}

// The delimiter includes the line break before it. The first one in a body may have none, so the
// buffer starts with a CRLF and the match works there too.
MultipartReader::MultipartReader(std::string boundary, Options options)
    : delimiter_("\r\n--" + boundary), options_(std::move(options)), buf_("\r\n")
{
    if (options_.temp_dir.empty())
        options_.temp_dir = std::filesystem::temp_directory_path().string();
}

MultipartReader::~MultipartReader()
{
    // Still open only if reading stopped inside a file part. The file itself is removed by the
    // UploadedFile that owns it.
    if (fd_ >= 0)
        ::close(fd_);
}

// Chunks may be cut anywhere, even inside a delimiter, and one chunk may hold several parts. The
// loop runs on while step changes state and returns when more bytes are needed.
Error MultipartReader::feed(const char* data, std::size_t n)
{
    buf_.append(data, n);
    bool progressed = true;
    while (progressed) {
        progressed = false;
        if (Error e = step(progressed))
            return e;
    }
    return Error();
}

// Sets progressed only after a change of state. A return without it and without an error means the
// current state waits for more input.
Error MultipartReader::step(bool& progressed)
{
    switch (state_) {
    case State::Preamble: {
        const size_t at = buf_.find(delimiter_);
        if (at == std::string::npos) {
            if (buf_.size() > delimiter_.size()) // keep what may start the delimiter
                buf_.erase(0, buf_.size() - delimiter_.size());
            return Error();
        }
        buf_.erase(0, at + delimiter_.size());
        state_ = State::AfterDelimiter;
        progressed = true;
        return Error();
    }
    case State::AfterDelimiter: {
        // Two bytes are needed to tell the closing "--" from the line break before a part's
        // headers.
        if (buf_.size() < 2)
            return Error();
        if (buf_.compare(0, 2, "--") == 0) {
            state_ = State::Epilogue;
            buf_.clear();
            progressed = true;
            return Error();
        }
        size_t i = 0;
        while (i < buf_.size() && (buf_[i] == ' ' || buf_[i] == '\t'))
            ++i;
        // The padding may be incomplete, so the reader waits for two bytes after it. Past 80
        // buffered bytes it gives up, so endless blanks cannot grow the buffer.
        if (i + 2 > buf_.size()) {
            if (buf_.size() > 80)
                return malformed("malformed delimiter line");
            return Error();
        }
        if (buf_.compare(i, 2, "\r\n") != 0)
            return malformed("expected CRLF after boundary");
        buf_.erase(0, i + 2);
        state_ = State::Headers;
        progressed = true;
        return Error();
    }
    case State::Headers: {
        // A part without headers starts with the blank line itself, so its block is empty and 2
        // bytes are dropped. Otherwise 4 go: for "A: b", CRLF, CRLF, "xyz" the end is 4, 8 bytes
        // are erased and "xyz" is left as the body.
        size_t end = buf_.compare(0, 2, "\r\n") == 0 ? 0 : buf_.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (buf_.size() > kMaxHeaderBlock)
                return malformed("part header too large");
            return Error();
        }
        const std::string block = buf_.substr(0, end);
        buf_.erase(0, end + (end == 0 ? 2 : 4));
        if (Error e = begin_part(block))
            return e;
        state_ = State::Body;
        progressed = true;
        return Error();
    }
    case State::Body: {
        const size_t at = buf_.find(delimiter_);
        if (at == std::string::npos) {
            // Everything that cannot begin a delimiter goes out now.
            if (buf_.size() >= delimiter_.size()) {
                // An unfinished delimiter at the end of the buffer is at most one byte shorter
                // than the whole. With boundary "AB" the delimiter has 6 bytes, so a buffer of 100
                // without a match delivers 95 and keeps 5.
                const size_t keep = delimiter_.size() - 1;
                const size_t out = buf_.size() - keep;
                if (Error e = deliver(buf_.data(), out))
                    return e;
                buf_.erase(0, out);
            }
            return Error();
        }
        // The CRLF before the dashes belongs to the delimiter, so it is not added to the end of
        // the file or value.
        if (Error e = deliver(buf_.data(), at))
            return e;
        buf_.erase(0, at + delimiter_.size());
        if (Error e = end_part())
            return e;
        state_ = State::AfterDelimiter;
        progressed = true;
        return Error();
    }
    case State::Epilogue:
        buf_.clear();
        return Error();
    }
    return Error();
}

Error MultipartReader::begin_part(std::string_view block)
{
    // Counts parts of every kind, including dropped ones, so a body of countless tiny parts ends
    // at the 1001st.
    if (++parts_ > kMaxParts)
        return malformed("too many parts");
    std::vector<Header> headers;
    size_t i = 0;
    while (i < block.size()) {
        // The last line has no CRLF, as step cut it off; min turns npos into the end of the block,
        // and i then passes the size and ends the loop.
        const size_t end = std::min(block.find("\r\n", i), block.size());
        const std::string_view line = block.substr(i, end - i);
        i = end + 2;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return malformed("malformed part header");
        headers.emplace_back(trimSpace(line.substr(0, colon)), trimSpace(line.substr(colon + 1)));
    }
    std::string disposition;
    for (const Header& h : headers)
        if (equal_fold(h.first, "Content-Disposition"))
            disposition = h.second;
    const std::vector<Header> params = header_params(disposition);
    const bool form_data =
        toLowerASCII(trimSpace(disposition.substr(0, disposition.find(';')))) == "form-data";
    const std::string name = form_data ? find_param(params, "name") : std::string();
    std::string filename = find_param(params, "filename");
    // The extended form can carry names outside ASCII, so it overrides a plain filename when both
    // are sent.
    if (const std::string ext = find_param(params, "filename*"); !ext.empty())
        filename = decode_ext_value(ext);
    // Drop is the default, so a part that matches no case below is read through and discarded
    // rather than refused.
    sink_ = Sink::Drop;
    // Without a filename the part is a plain form value, whatever its name.
    if (filename.empty()) {
        sink_ = Sink::Value;
        value_name_ = name;
        value_.clear();
        return Error();
    }
    // Only the first file of the wanted field is stored. file_taken_ keeps this true after
    // takeFile has emptied file_.
    if (name != options_.file_field || file_ || file_taken_)
        return Error();
    auto file = std::make_unique<UploadedFile>();
    std::string path = options_.temp_dir + "/kor-upload-XXXXXX";
    // mkostemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real name. The file is created exclusively and readable by its owner alone.
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0)
        return Error::make("multipart: create temporary file: " +
                           std::string(std::strerror(errno)));
    // Set once the file exists, so a failed create leaves the destructor nothing to unlink.
    file->Path = path;
    file->Filename = uploadBaseName(filename);
    file->Headers = std::move(headers);
    file_ = std::move(file);
    sink_ = Sink::File;
    return Error();
}

Error MultipartReader::deliver(const char* data, std::size_t n)
{
    if (n == 0)
        return Error();
    if (sink_ == Sink::File) {
        if (!write_all(fd_, data, n))
            return Error::make("multipart: write temporary file: " +
                               std::string(std::strerror(errno)));
        file_->Size += static_cast<std::int64_t>(n);
    } else if (sink_ == Sink::Value) {
        // The sum runs over all values of the form and is not reset between parts, so many small
        // values share one budget. It is checked before the append, so text over the budget is not
        // stored.
        memory_used_ += static_cast<std::int64_t>(n);
        if (memory_used_ > options_.memory_budget)
            return malformed("message too large");
        value_.append(data, n);
    }
    return Error();
}

Error MultipartReader::end_part()
{
    if (sink_ == Sink::File) {
        ::close(fd_);
        fd_ = -1;
    } else if (sink_ == Sink::Value) {
        // A name sent twice gives two entries, in the order they arrived. The clear puts the
        // moved-from string back into a known state.
        values_.emplace_back(value_name_, std::move(value_));
        value_.clear();
    }
    sink_ = Sink::Drop;
    return Error();
}

Error MultipartReader::finish()
{
    // A body cut off before its closing delimiter is an error, even if the file part had already
    // ended.
    if (state_ != State::Epilogue)
        return malformed("NextPart: EOF");
    return Error();
}

std::unique_ptr<UploadedFile> MultipartReader::takeFile()
{
    // Hands the file out once, and not before the closing delimiter was seen. Later calls return
    // null because file_ has been moved away.
    if (state_ != State::Epilogue || !file_)
        return nullptr;
    file_taken_ = true;
    return std::move(file_);
}

std::int64_t maxUploadBytes(const Config& cfg)
{
    // Zero or a negative setting selects the default rather than no limit.
    return cfg.MaxUploadBytes > 0 ? cfg.MaxUploadBytes : kDefaultMaxUploadBytes;
}

// Returns the file, now owned by the caller, or null after writing the error answer to res, so on
// null the caller must not answer again.
std::unique_ptr<UploadedFile> parseMultipartUploadFile(HttpResponse& res, HttpRequest& req,
                                                       std::int64_t limit,
                                                       const std::string& tempDir)
{
    if (limit < 0)
        limit = 0;
    const auto boundary = multipartBoundary(req.header("Content-Type"));
    if (!boundary) {
        writeError(res, 400, kInvalidForm);
        return nullptr;
    }
    MultipartReader reader(*boundary, MultipartReader::Options{tempDir, kMemoryBudget, "file"});
    std::int64_t received = 0;
    bool too_large = false;
    Error parse_error;
    // Returning false from the callback stops the read. A request without a body reader counts as
    // incomplete and ends in the 400 below.
    const bool complete = req.read_body && req.read_body([&](const char* data, std::size_t n) {
        received += static_cast<std::int64_t>(n);
        // The limit covers the whole body, headers, delimiters and other fields included: with a
        // limit of 100, a 90-byte file in a 120-byte form is refused.
        if (received > limit) {
            too_large = true;
            return false;
        }
        parse_error = reader.feed(data, n);
        return !parse_error;
    });
    // Tested before the general failure, because stopping for size may leave the read incomplete
    // as well and would otherwise be reported as 400.
    if (too_large) {
        // The rest of the body may be unread, and on a kept connection it could be taken for the
        // next request.
        res.set_header("Connection", "close");
        char text[96];
        std::snprintf(text, sizeof text, kTooLargeFormat, static_cast<long long>(limit));
        writeError(res, 413, text);
        return nullptr;
    }
    if (!parse_error && complete)
        parse_error = reader.finish();
    if (parse_error || !complete) {
        writeError(res, 400, kInvalidForm);
        return nullptr;
    }
    auto file = reader.takeFile();
    // A well-formed form without a file in the field "file" is still an error for the caller;
    // otherwise the plain values travel with the file.
    if (!file)
        writeError(res, 400, kMissingFile);
    else
        file->Values = reader.values();
    return file;
}

} // namespace kor::app
