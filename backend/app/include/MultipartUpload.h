// The multipart form reader of file uploads. It streams the body: the file
// part goes straight to a temporary file (removed with its UploadedFile),
// plain values stay in memory within a budget, other file parts are
// dropped. The size limit counts the whole body, so nothing larger than the
// limit ever reaches the disk.
#pragma once

#include "Config.h"
#include "Error.h"
#include "HttpTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// An uploaded file held in a temporary file, removed when this is destroyed.
struct UploadedFile {
    std::string Path;     // the temporary file
    std::string Filename; // base name from the request; never holds a folder
    std::vector<Header> Headers;
    std::int64_t Size = 0;
    std::vector<Header> Values; // the form's plain values, in order

    UploadedFile() = default;
    UploadedFile(const UploadedFile&) = delete;
    UploadedFile& operator=(const UploadedFile&) = delete;
    ~UploadedFile();
};

class MultipartReader {
public:
    struct Options {
        std::string temp_dir;                    // "" is the system's
        std::int64_t memory_budget = 64ll << 20; // plain values
        std::string file_field = "file";
    };

    MultipartReader(std::string boundary, Options options);
    ~MultipartReader();
    // Parses the next piece of the body; "multipart: ..." when it is malformed.
    Error feed(const char* data, std::size_t n);
    // The body ended; fails when the closing delimiter was not seen.
    Error finish();
    // The first file part of the file field, or nullptr.
    std::unique_ptr<UploadedFile> takeFile();
    const std::vector<Header>& values() const { return values_; }

private:
    enum class State { Preamble, Headers, Body, AfterDelimiter, Epilogue };
    Error step(bool& progressed);
    Error begin_part(std::string_view header_block);
    Error deliver(const char* data, std::size_t n);
    Error end_part();

    std::string delimiter_; // "\r\n--" + boundary
    Options options_;
    State state_ = State::Preamble;
    std::string buf_;
    std::int64_t memory_used_ = 0;
    enum class Sink { Drop, File, Value } sink_ = Sink::Drop;
    int fd_ = -1;
    std::unique_ptr<UploadedFile> file_;
    bool file_taken_ = false;
    std::string value_name_;
    std::string value_;
    std::vector<Header> values_;
    int parts_ = 0;
};

// The boundary parameter of a multipart/form-data content type, or none.
std::optional<std::string> multipartBoundary(std::string_view contentType);
// The base name of a requested file name: folders stripped (either
// separator). "", "." and ".." stay as they are, for the caller's check of
// the name to refuse.
std::string uploadBaseName(std::string_view name);

// A name an upload may be stored under: a safe file name that does not
// begin with "." and is none of the store's own records ("project.json" and
// the two asset catalogs), so no upload can replace the project record, the
// preview image, a catalog or a hidden file of the store.
bool isSafeUploadName(std::string_view name);

inline constexpr std::int64_t kDefaultMaxUploadBytes = std::int64_t(1) << 31; // 2 GiB
// The limit every upload route passes: MaxUploadBytes, or 2 GiB when 0 or less.
std::int64_t maxUploadBytes(const Config& cfg);

// Reads the upload of a request with a byte limit on the whole body
// (negative counts as 0). On failure the answer is
// written (413 "file too large, maximum %d bytes", 400 "invalid multipart
// form" or "missing file") and nullptr is returned.
std::unique_ptr<UploadedFile> parseMultipartUploadFile(HttpResponse& res, HttpRequest& req,
                                                       std::int64_t limit,
                                                       const std::string& tempDir = "");

} // namespace kor::app
