// Lexical path helpers. Paths are written with "/" and read with either
// separator: a "\" in a configured path counts as "/".
#pragma once

#include <string>
#include <string_view>

namespace kor::app {

// Lexical normal form: duplicate separators, "." and resolvable ".."
// removed; "" becomes ".".
std::string cleanPath(std::string_view path);
std::string joinPath(std::string_view a, std::string_view b);
// The folder part of a cleaned path ("." when there is none).
std::string dirPath(std::string_view path);
bool isAbsPath(std::string_view path);
// The absolute, cleaned form; the input when it is blank or cannot be made absolute.
std::string absPath(std::string_view path);
// True when the path exists and is not a folder.
bool fileExists(const std::string& path);
// The path of program `name` found on PATH, or "".
std::string lookPath(std::string_view name);

} // namespace kor::app
