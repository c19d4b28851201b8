// A text in double quotes with backslash escapes, as messages print names
// and values taken from documents and files ("undefined parameter \"t\"").
#pragma once

#include <string>
#include <string_view>

namespace kor {

// Quotes, backslashes and control characters are escaped (\n, \t, ...,
// \x1f); other bytes are kept as they are.
std::string quoted(std::string_view s);

} // namespace kor
