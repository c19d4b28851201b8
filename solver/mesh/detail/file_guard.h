// Owner of a C stream: closes it on every way out.
#pragma once

#include <cstdio>
#include <string>

namespace gridova_detail {

class FileGuard {
public:
    // Streams get a 1 MiB buffer: the mesh files are written and read in
    // lines of about a hundred bytes.
    FileGuard(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode))
    {
        if (file_)
            std::setvbuf(file_, nullptr, _IOFBF, std::size_t{1} << 20);
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    ~FileGuard()
    {
        if (file_)
            std::fclose(file_);
    }
    FILE* get() const { return file_; }
    explicit operator bool() const { return file_ != nullptr; }

private:
    FILE* file_;
};

} // namespace gridova_detail
