// A text in double quotes with backslash escapes, as the package's messages
// print names and values taken from documents ("undefined parameter \"t\"").
#pragma once

#include <string>
#include <string_view>

namespace kor::solverinput::detail {

// Quotes, backslashes and control characters are escaped; other bytes are
// kept as they are.
std::string quoted(std::string_view s);

}  // namespace kor::solverinput::detail
