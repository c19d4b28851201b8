// Pull-based byte streams: a Reader hands out the next bytes of a stream
// into the caller's buffer, a count of 0 meaning the end. Stores take
// streams through it so that large content is never held whole in memory.
#pragma once

#include "Error.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kor {

class Reader {
public:
    virtual ~Reader() = default;
    // Reads up to n bytes into buf. 0 bytes with no error is the end; a
    // failing read returns the bytes it delivered before failing and an error.
    virtual Result<std::size_t> read(char* buf, std::size_t n) = 0;
};

// The error of opening a file that does not exist (tested with is()).
const Error& errNoSuchFile();

// Reads a reader to its end into memory.
Result<std::string> readAll(Reader& r);

// A reader over bytes it owns.
class StringReader final : public Reader {
public:
    explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t> read(char* buf, std::size_t n) override;

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

// A reader over an open file descriptor, closed with the reader.
class FdReader final : public Reader {
public:
    explicit FdReader(int fd) : fd_(fd) {}
    ~FdReader() override;
    FdReader(const FdReader&) = delete;
    FdReader& operator=(const FdReader&) = delete;
    // Opens a file for reading; an error names the path, and is errNoSuchFile
    // when the file does not exist.
    static Result<std::unique_ptr<FdReader>> open(const std::string& path);
    Result<std::size_t> read(char* buf, std::size_t n) override;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace kor
