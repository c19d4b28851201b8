// File access of a publication work folder, which the post-processing tool
// also writes: paths are walked below a trusted folder one name at a time
// and never through a symbolic link, and only regular files are read or
// copied, so a link or a FIFO among the outputs cannot pull in any other
// file of the machine or block a read.
#pragma once

#include "Error.h"
#include "Reader.h"

#include <memory>
#include <string>

namespace kor::resultpublisher {

// Opens root/rel for reading. rel is relative with "/" separators; a
// missing file gives an error for which is(errNoSuchFile()) holds; a link
// or anything but a regular file on the way gives "<rel>: not a regular file".
Result<std::unique_ptr<FdReader>> openRegularFile(const std::string& root, const std::string& rel);

// Copies the tree at source into target, folders first and entries in
// lexical order: folders are created (rwxr-xr-x), regular files written to
// a new file that is closed and checked, then renamed over the target;
// links and other entries are skipped. A missing source is an error; the
// first error ends the copy.
Error copyRegularTree(const std::string& source, const std::string& target);

} // namespace kor::resultpublisher
