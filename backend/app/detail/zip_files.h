// ZIP writing over minizip: one guard per open archive and the one way a
// file of the disk becomes an entry (deflate, UTF-8 name, the file's time
// and mode).
#pragma once

#include "Error.h"

#include <string>
#include <string_view>

namespace kor::app::detail {

class ZipWriter {
public:
    ZipWriter() = default;
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    Error open(const std::string& path);
    // Closes the central directory; the first error of the archive.
    Error close();
    // An entry of the bytes, stamped with mtime (seconds) and mode.
    Error addBytes(std::string_view name, std::string_view bytes, long long mtime, unsigned mode);
    void* handle() const { return zip_; }

private:
    void* zip_ = nullptr;
};

// Adds the regular file at path as the entry named name (links refused).
Error zipAddFile(ZipWriter& zip, const std::string& path, const std::string& name);

} // namespace kor::app::detail
