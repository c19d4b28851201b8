// A private temporary file per fuzz process, removed at exit, for the
// targets whose reader takes a path: each input is written to it whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz_support {

inline std::string& scratch_storage()
{
    static std::string path;
    return path;
}

// The file's path; `prefix` names it on the first call.
inline const std::string& scratch_path(const char* prefix)
{
    std::string& path = scratch_storage();
    if (path.empty()) {
        std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0)
            ::close(fd);
        path = pattern;
        std::atexit([] { std::remove(scratch_storage().c_str()); });
    }
    return path;
}

// Writes the input to the scratch file; false when it cannot be opened.
inline bool write_scratch(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return true;
}

} // namespace fuzz_support
