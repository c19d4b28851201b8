// Writing a whole file through a temporary name in its folder, renamed into
// place once complete, so that no reader sees a partial file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace formwright::detail {

// Writes text to path. Fails with "cannot create <label>" when the temporary
// file cannot be opened and "failed while writing <label>" when writing,
// closing or renaming fails; the temporary file is removed then.
void publishFile(const std::filesystem::path& path, std::string_view text,
                 const std::string& label);

} // namespace formwright::detail
