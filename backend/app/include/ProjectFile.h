// One entry of a project's file list, as the file-list endpoint returns it.
// The file store fills size and version from the file on disk; the memory
// store keeps what was saved.
#pragma once

#include "JsonValue.h"

#include <cstdint>
#include <string>

namespace kor::app {

struct ProjectFile {
    std::string Name;
    std::int64_t Size = 0;
    std::string Version; // modification time in ms since 1970 UTC, decimal
    std::string ConversionStatus;
    std::string ConversionError;

    json::Value toJSON() const;
};

} // namespace kor::app
