// The records of the asset catalogs: the mesh manifest ("mesh_manifest.json",
// of a project or of a simulation's authoring revision) with its generations,
// named regions and file entries, and the fixed geometry version a simulation
// or a mesh generation refers to. Every field survives a read and a write;
// members marked "omitted when empty" are left out then.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::app {

inline constexpr const char* kAssetKindGeometry = "geometry";
inline constexpr const char* kAssetKindMesh = "mesh";

// One file of a generation: its name in the generation folder, its blob id.
struct assetFileEntry {
    std::string Name;
    std::string SHA256;
    std::int64_t Size = 0;
    bool Derived = false;

    json::Value toJSON() const;
    static Result<assetFileEntry> fromJSON(const json::Value& v);
};

struct SimulationGeometryReference {
    std::string GeometryID;
    std::string Generation;
    std::string SourceName;
    std::vector<assetFileEntry> Files;

    json::Value toJSON() const;
    static Result<SimulationGeometryReference> fromJSON(const json::Value& v);
};

struct meshNamedRegion {
    std::string ID;
    std::string Name;
    std::string EntityLevel;
    std::vector<std::int64_t> RegionTags;
    std::vector<std::int64_t> MissingSourceTags;
    std::string Status;

    json::Value toJSON() const;
    static Result<meshNamedRegion> fromJSON(const json::Value& v);
};

struct meshGeneration {
    std::vector<meshNamedRegion> NamedRegions;
    std::string ID;
    std::string Name;
    std::string CreatedAt;
    std::string SourceKind;
    std::string SourceCaseID;
    std::string GeneratedFrom;
    std::string ParentGeometry;
    std::optional<SimulationGeometryReference> Geometry;
    std::string PreviewResultFile;
    std::string PreviewBoundaryFile;
    std::string PreviewEdgeFile;
    std::string PreviewPointFile;
    std::string MeshBindingFile;
    std::string MeshBindingSHA256;
    std::vector<assetFileEntry> Files;
    json::Value Attrs; // an object of any JSON values, or null

    json::Value toJSON() const;
    static Result<meshGeneration> fromJSON(const json::Value& v);
};

struct meshManifest {
    std::int64_t Version = 0;
    std::string ActiveMeshFile;
    std::string SourceKind;
    std::string SourceCaseID;
    std::string PreviewResultFile;
    std::string PreviewBoundaryFile;
    std::string PreviewEdgeFile;
    std::string PreviewPointFile;
    std::string GeneratedFrom;
    std::string SourceSHA256;
    std::string MeshBindingFile;
    std::string MeshBindingSHA256;
    std::string UpdatedAt;
    std::string Active;
    std::vector<meshGeneration> Generations;

    json::Value toJSON() const;
    static Result<meshManifest> fromJSON(const json::Value& v);
};

// Generation ids: the kind's letter ("g" geometry, "m" mesh, "x" other), "-"
// and the number with at least six digits (m-000001). parseGenerationID gives
// the number of a name of that letter, or 0 when it is none (m-0, m-x1).
std::string generationID(const std::string& kind, std::int64_t number);
std::int64_t parseGenerationID(char letter, const std::string& name);

// The catalog document of a kind in the project folder: "geometry_manifest.json"
// for "geometry", "mesh_manifest.json" for any other kind.
std::string catalogFileName(const std::string& kind);

// The files of the active generation that a catalog names, by file name,
// with the active generation's id; nothing when the catalog names none or
// does not decode as the catalogs' common view.
struct ActiveGeneration {
    std::string generationID;
    std::vector<std::string> fileNames;
};
std::optional<ActiveGeneration> activeGenerationOf(const std::string& kind,
                                                   const std::string& catalogBytes);

} // namespace kor::app
