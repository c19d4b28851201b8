// Files below a trusted folder, reached without following links: every
// name of a relative path is opened from its parent's descriptor with
// O_NOFOLLOW, and files non-blocking, so that a link anywhere on the way, a
// FIFO or a device is refused (or skipped by a copy) instead of read or
// waited on.
#pragma once

#include "Error.h"
#include "Reader.h"

#include <memory>
#include <string>

namespace kor {

// Opens root/rel for reading. rel is relative, with "/" separators; a
// missing file gives an error for which is(errNoSuchFile()) holds; a link or
// anything but a regular file on the way gives "<rel>: not a regular file".
Result<std::unique_ptr<FdReader>> open_regular_file(const std::string& root,
                                                    const std::string& rel);

// Copies the tree at source into target, folders first and entries in
// lexical order: folders are created (rwxr-xr-x), regular files written to
// a new file that is closed and checked, then renamed over the target;
// links and other entries are skipped. A missing source is an error; the
// first error ends the copy.
Error copy_regular_tree(const std::string& source, const std::string& target);

} // namespace kor
