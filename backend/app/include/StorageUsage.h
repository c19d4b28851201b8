// What the projects root takes on disk, by area, and the result of clearing
// the cache.
#pragma once

#include "JsonValue.h"

#include <cstdint>
#include <string>

namespace kor::app {

struct StorageSection {
    std::int64_t Bytes = 0;
    std::int64_t Files = 0;

    json::Value toJSON() const;
};

struct StorageUsage {
    std::string RootPath;
    std::int64_t ProjectCount = 0;
    std::int64_t JobCount = 0;
    StorageSection Projects; // project files outside the jobs folders
    StorageSection Jobs;     // files inside the projects' jobs folders
    StorageSection Blobs;
    StorageSection Cache;

    json::Value toJSON() const;
};

struct CacheClearResult {
    std::int64_t ClearedBytes = 0;
    std::int64_t ClearedFiles = 0;
    StorageUsage Usage;

    json::Value toJSON() const;
};

} // namespace kor::app
