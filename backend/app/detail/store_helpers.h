// Helpers that the files of both project stores share: the invalid-argument
// error with its context, the check of a cache name part, and the listing
// of a folder's sub-folders.
#pragma once

#include "Error.h"

#include <string>
#include <vector>

namespace kor::app::detail {

// A project's record in its folder.
inline constexpr const char* kProjectFile = "project.json";

// "<what>: invalid argument", tested with is(errInvalidArgument()).
Error invalidArgument(const std::string& what);

// A namespace, key or suffix of a cache file: no separator ("/" or "\"),
// no "..", no NUL, so the joined name never leaves its namespace folder.
bool isSafeCachePart(const std::string& part);

// Sub-folder names of a folder in byte order; a missing folder sets missing
// and gives an empty list without error.
Result<std::vector<std::string>> listFolders(const std::string& dir, bool& missing);

} // namespace kor::app::detail
