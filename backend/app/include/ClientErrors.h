// Error reports of the front end, kept as files in logs/client-errors under
// the projects root, within a count and a size bound.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <string>

namespace kor::app {

struct clientErrorBounds {
    std::size_t max_files = 500;
    std::int64_t max_bytes = std::int64_t(64) << 20;
};

// The report's folder under the projects root.
std::string clientErrorFolder(const std::string& projectsRoot);
// Writes the report (indented JSON and "\n") to a new file named by the UTC
// time and a random number, then removes the oldest reports beyond the
// bounds. Returns the new file's path.
Result<std::string> saveClientError(const std::string& projectsRoot, const json::Value& report,
                                    const clientErrorBounds& bounds = {});

} // namespace kor::app
