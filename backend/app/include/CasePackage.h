// The case package: a case folder (metadata, project seed, preview image,
// preset result) and its candidate archive, a ZIP of exactly the folder's
// files with a header document that lists every other file with its hash
// and size. The file operations here are shared by the case library, the
// preset results and the project archives.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kor::app {

inline constexpr const char* kCaseCandidateHeaderFile = "ombrelix-case.json";
inline constexpr const char* kCaseCacheMarkerFile = ".case-cache.json";
inline constexpr const char* kCaseCandidateFormat = "ombrelix-case-candidate";
inline constexpr std::int64_t kCaseCandidateVersion = 1;
inline constexpr const char* kCaseAuthoringModeMeshBound = "mesh_bound";

// One entry of a folder's inventory.
struct caseCandidateFile {
    std::string Path;
    std::string SHA256;
    std::int64_t Size = 0;

    json::Value toJSON() const;
    bool operator==(const caseCandidateFile&) const = default;
};

// The project files a case seed may carry, matched exactly.
const std::set<std::string>& caseSeedFileNames();

// Every regular file below folder but the top-level header, sorted by path
// in byte order; a link or other special file ends the walk with an error.
// On an error the list holds what was gathered until then.
Result<std::vector<caseCandidateFile>> candidateFileInventory(const std::string& folder);
// 64 lower-case hex digits of the SHA-256 of the file's bytes.
Result<std::string> hashCandidateFile(const std::string& path);
// Two-space indented JSON and a line feed (0644), parents made 0755.
Error writeIndentedJSON(const std::string& path, const json::Value& value);
// Copies one regular file (links followed at the source) to a new file
// beside the destination that replaces it once closed, so a failure leaves
// the destination as it was.
Error copyRegularFile(const std::string& source, const std::string& destination);
// The candidate archive of the folder at archivePath, all or nothing.
Error zipDirectoryAtomic(const std::string& folder, const std::string& archivePath);

} // namespace kor::app
