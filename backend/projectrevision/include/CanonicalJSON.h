// The canonical form in which every revision document is stored, so that
// equal documents get equal artifact ids: one JSON value, compact, object
// members sorted by key (a repeated key keeps its last value), number
// literals kept as written, the system's string escapes. Also the role and
// artifact id rules of revision documents.
#pragma once

#include "Error.h"

#include <string>
#include <string_view>

namespace kor::projectrevision {

// The canonical text of one JSON value; "multiple json values" when more
// text follows it, the parser's message otherwise. Invalid UTF-8 and lone
// escaped surrogates become U+FFFD.
Result<std::string> canonicalJSON(std::string_view content);

// True for "^[a-z0-9][a-z0-9._/-]*$".
bool validRole(std::string_view role);
// True for 64 lower-case hex digits.
bool validArtifactID(std::string_view id);

} // namespace kor::projectrevision
