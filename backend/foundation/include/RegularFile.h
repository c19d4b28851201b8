// Opening a file below a trusted folder without following links: every
// name of the relative path is opened from its parent's descriptor with
// O_NOFOLLOW, and the file itself non-blocking, so that a link anywhere on
// the way, a FIFO or a device is refused instead of read or waited on.
#pragma once

#include "Error.h"
#include "Reader.h"

#include <memory>
#include <string>

namespace kor {

// Opens root/rel for reading. rel is relative, with "/" separators; a
// missing file gives an error for which is(errNoSuchFile()) holds; a link or
// anything but a regular file on the way gives "<rel>: not a regular file".
Result<std::unique_ptr<FdReader>> open_regular_file(const std::string& root, const std::string& rel);

}  // namespace kor
