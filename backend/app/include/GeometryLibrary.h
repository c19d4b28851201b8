// The project's geometry library ("geometry_manifest.json", catalog kind
// "geometry"): its items, the active item, the migration of catalogs below
// version 3 and the compact form it is saved in. The CAD edit documents and
// resources of the items are kept as the JSON values they were read as.
#pragma once

#include "AssetCatalog.h"
#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

class Store;

struct geometryItem {
    std::string ID;
    std::string Name;
    json::Value CADDocument;  // CAD edit document, or null
    json::Value CADResources; // list of geometry item records, or null
    std::string Status;
    std::string SourceName;
    std::string OriginalName;
    std::string PreviewFile;
    std::int64_t Size = 0;
    std::string UpdatedAt;
    std::string Generation;
    std::vector<assetFileEntry> Files;

    json::Value toJSON() const;
    static Result<geometryItem> fromJSON(const json::Value& v);
    // The hash of the last file entry named like the source ("" when none).
    std::string sourceSHA256() const;
};

struct geometryLibrary {
    std::int64_t Version = 3;
    std::string ActiveID;
    std::vector<geometryItem> Items;

    json::Value toJSON() const;
    // The item of the active id, else the first item; nullptr without items.
    const geometryItem* activeItem() const;
};

Result<geometryLibrary> parseGeometryLibrary(std::string_view bytes);

struct geometryLibraryRead {
    geometryLibrary library;
    bool found = false;
    Error err;
};
geometryLibraryRead readGeometryLibrary(Store& store, const std::string& projectID);
Error saveGeometryLibrary(Store& store, const std::string& projectID,
                          const geometryLibrary& library);

// Removes the generations of a removed item (and of its retained CAD
// resources) that no item of the stored library uses, and the project's
// derived geometry files.
Error deleteGeometryItemFiles(Store& store, const std::string& projectID,
                              const geometryItem& removed);

// The accepted upload extensions (".step", ".stp", ".iges", ".igs", ".brep").
bool isGeometryUploadExtension(std::string_view lowerExtension);

} // namespace kor::app
