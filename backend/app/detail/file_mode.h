// Writing a whole file with given permission bits, without following a
// link at its name: for the inputs the backend writes for outside tools.
#pragma once

#include "Error.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace kor::app::detail {

// Creates or truncates path with mode and writes bytes; the error names the path.
Error writeFileMode(const std::string& path, std::string_view bytes, mode_t mode);

} // namespace kor::app::detail
