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
// The part of a path before its last "/" ("." without one, "/" for a
// name at the root) and the part after it.
std::string folder_of(std::string_view path);
std::string base_of(std::string_view path);

} // namespace kor
