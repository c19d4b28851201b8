// Atomic file writes: the content goes to a temporary file beside the
// target, is flushed to disk and then renamed over the target, so readers
// see either the old or the new file, never a part.
#pragma once

#include "Error.h"

#include <functional>
#include <string>
#include <string_view>

namespace kor {

// Writes data to path atomically with the given permission bits.
Error write_file_atomic(const std::string& path, std::string_view data, unsigned mode = 0644);
// The same, with the content produced by fill, which writes through the
// given sink (returning false stops with an error) and returns its own error.
using ChunkSink = std::function<bool(const char* data, std::size_t n)>;
Error write_file_atomic_from(const std::string& path,
                             const std::function<Error(const ChunkSink&)>& fill,
                             unsigned mode = 0644);

} // namespace kor
