// Text helpers of the shell: white-space trimming, ASCII lower-casing and
// UTF-8 checks (a strict check, and a decode that puts U+FFFD for bad bytes).
#pragma once

#include <string>

namespace kor::shell::detail {

std::string trim(const std::string& s);
std::string lower_ascii(std::string s);
bool valid_utf8(const std::string& s);
std::string utf8_lossy(const std::string& s);

} // namespace kor::shell::detail
