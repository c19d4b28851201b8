// The local case library: one case folder per case directly under the
// library root, read afresh on every request, and the JSON records of
// cases. A folder that is malformed or fails the mesh-bound checks is no
// error: it is not a case (left out of the list, counted as skipped).
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// The decoded "case.json"; unknown keys are ignored.
struct caseMetadataFile {
    std::string CaseID;
    std::string Name;
    std::string Description;
    std::string Category;
    std::vector<std::string> Tags;
    std::string Difficulty;
    std::string AuthoringMode;
    std::optional<bool> Editable;
    std::optional<bool> SupportsRun;
    std::optional<std::string> RunDisabledReason;
    std::optional<std::string> PreviewImage;

    // Every key in order, unset values as null.
    json::Value toJSON() const;
    static Result<caseMetadataFile> fromJSON(const json::Value& v);
};

struct CaseSummary {
    std::string CaseID;
    std::string Name;
    std::string Description;
    std::string Category;
    std::vector<std::string> Tags;
    std::string Difficulty;
    std::string AuthoringMode;
    bool Editable = true;
    bool SupportsRun = true;
    std::optional<std::string> RunDisabledReason;
    bool HasConfig = false;
    bool HasMesh = false;
    bool HasResultControl = false;
    std::optional<std::string> PreviewImage;
    std::string PackageSHA256;
    std::int64_t PackageSizeBytes = 0;
    std::string CacheState;

    json::Value toJSON() const;
};

struct CaseDetail : CaseSummary {
    std::vector<std::string> Files;

    json::Value toJSON() const;
};

struct CaseLibraryStatus {
    std::string Root;
    bool Exists = false;
    std::int64_t CaseCount = 0;
    std::int64_t SkippedCount = 0;
    std::optional<json::Value> Catalog;

    json::Value toJSON() const;
};

struct CaseRead {
    bool found = false;
    CaseDetail detail;
    Error err;
};

struct CaseFiles {
    std::vector<std::string> files;
    bool hasParams = false;
    bool hasMeshManifest = false;
    bool hasResultControl = false;
    Error err;
};

// The folder directly under root that the id names (its last element).
std::optional<std::string> caseDirectory(const std::string& root, std::string_view caseID);
CaseRead readCaseDetail(const std::string& root, std::string_view caseID);
CaseFiles caseFilesAndMetadata(const std::string& caseDir);
Result<std::vector<CaseSummary>> listCaseSummaries(const std::string& root);
Result<CaseLibraryStatus> getCaseLibraryStatus(const std::string& root);
// "image/png", "image/jpeg" or "image/webp" from the first bytes, else "".
std::string casePreviewContentType(std::string_view bytes);

} // namespace kor::app
