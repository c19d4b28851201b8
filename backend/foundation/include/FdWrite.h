// Writing a whole buffer to a file descriptor, across short writes and
// interrupted calls.
#pragma once

#include <cstddef>

namespace kor {

// Writes all n bytes of data to fd; false on an error (errno tells which)
// or a write that makes no progress.
bool write_all(int fd, const char* data, std::size_t n);

} // namespace kor
