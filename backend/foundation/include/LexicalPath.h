// Lexical path cleaning, the one rule of the backend: "/" and "\" both
// separate names, duplicate separators and "." drop, a name followed by
// ".." drops with it; nothing touches the file system.
#pragma once

#include <string>
#include <string_view>

namespace kor {

// The cleaned path with "/" separators; "" becomes ".". A rooted path keeps
// its leading "/" and drops the ".." that would climb above it.
std::string clean_path(std::string_view path);

}  // namespace kor
