// The material libraries: the built-in folder (read-only) and the user's
// folder, one JSON file per material named by its id. Only the name, the
// category, "sigma" and "mu_r" are read; every other property is kept as it
// comes. Import reads JSON files and ZIP archives (bounded: at most 10 000
// entries of at most 16 MiB each, no entry that leaves its folder); export
// writes one JSON file or a ZIP archive.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::app {

inline constexpr const char* kMaterialSourceBuiltin = "builtin";
inline constexpr const char* kMaterialSourceUser = "user";
inline constexpr std::int64_t kMaterialArchiveMaxEntries = 10000;
inline constexpr std::int64_t kMaterialArchiveMaxEntryBytes = 16 * 1024 * 1024;

struct MaterialDetail {
    std::string MaterialID;
    std::string Name;
    std::string Source;
    std::string Category;
    std::optional<double> Sigma;
    json::Value MuR;   // null when absent
    json::Value Props; // an object

    json::Value summaryJSON() const;
    json::Value detailJSON() const;
};

struct MaterialRead {
    MaterialDetail detail;
    bool found = false;
    Error err;
};
MaterialRead readMaterialDetailFrom(const std::string& folder, const std::string& id,
                                    const std::string& source);
Result<std::vector<MaterialDetail>> listMaterialSummariesFrom(const std::string& folder,
                                                              const std::string& source);
// Writes a user material and reads it back.
Result<MaterialDetail> saveUserMaterial(const std::string& folder, const std::string& id,
                                        const json::Value& props, const std::string& category);

// One material of an import file: its properties and category.
struct ParsedMaterial {
    json::Value props;
    std::string category;
};
Result<std::vector<ParsedMaterial>> parseMaterialFile(std::string_view bytes);

struct MaterialFileError {
    std::string file;
    std::string message;
};
struct MaterialImportResult {
    std::vector<MaterialDetail> materials;
    std::vector<MaterialFileError> errors;
};
MaterialImportResult importMaterialFiles(const std::string& folder,
                                         const std::vector<std::string>& paths);

// The bytes of an export file for ".json" or ".zip".
Result<std::string> encodeMaterialExport(const std::vector<json::Value>& materials,
                                         const std::string& extension);
// The lower-cased extension after the last "/" or "\" ("" when none).
std::string materialPathExtension(std::string_view path);

} // namespace kor::app
