// VTP previews made by the preview tool: the output candidates of one
// conversion, the content key of a source, the source kinds, the local
// preview path checks and the threshold filter of a representation.
#pragma once

#include "Error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

// "preview source not found" and "preview command is not configured".
const Error& errPreviewSourceNotFound();
const Error& errPreviewCommandNotConfigured();

inline constexpr const char* kPreviewCacheKind = "preview-domain-surfaces-v1";
inline constexpr const char* kMeshInfoCacheKind = "meshinfo-domain-surfaces-v1";

struct previewCacheCandidate {
    std::string TempName;  // relative to the conversion folder, "/"-separated
    std::string StoreName; // the name a found file is saved under
};

// The lower-case hex SHA-256 of the bytes.
std::string previewSourceSHA256(std::string_view bytes);
// The VTP and the side file beside the source or in "preview/", and
// "facet_refs.json" in the source's folder.
std::vector<previewCacheCandidate> previewCacheCandidates(const std::string& sourceName);
// ".../geometry_preview.vtk" or ".../*_preview.vtk" (any case, "\" read as "/").
bool isProjectGeometryPreviewSource(std::string_view name);

// The trimmed, cleaned absolute path of a local preview, or the message of
// the 400 answer.
struct localPreviewPath {
    std::string Path;
    std::string Problem;
};
localPreviewPath validateLocalPreviewPath(std::string_view raw);
// True when path is one of the roots or lies beneath one (lexically; the
// caller passes resolved paths). No roots: every path.
bool localPreviewPathUnder(const std::string& path, const std::vector<std::string>& roots);

// The volume threshold of a result (the "spec" query parameter).
struct thresholdPlane {
    std::string Kind; // "slice" or "clip"
    std::int64_t Axis = 0;
    double Position = 0;
    bool Invert = false;
};
struct thresholdSpec {
    std::optional<std::int64_t> Component;
    std::string Field, Association;
    double Min = 0, Max = 0;
    bool Invert = false;
    std::string Boundary, PointRule;
    std::optional<thresholdPlane> Plane;

    bool valid() const;
};
inline constexpr std::size_t kMaxThresholdSpecBytes = 4096;
// Decodes and checks the filter: at most 4 KiB, the known keys of
// their JSON types, finite numbers and a field name of printable characters.
std::optional<thresholdSpec> decodeThresholdSpec(std::string_view text);
// The filter as compact JSON from its known keys alone (keys in
// their fixed order, "invert" always present), URL query escaped.
std::string escapedThresholdSpec(const thresholdSpec& spec);

// The source name an artifact is converted under: by its content, a solver
// mesh, a legacy VTK file, VTK XML poly data, else an unstructured grid.
std::string artifactPreviewSourceName(std::string_view bytes);
// The required cell array ("" for none) checked against the converter's
// side file: a cell field of that name with one tuple per surface cell.
Error validateRequiredCellArray(std::string_view sidecar, const std::string& array);

} // namespace kor::app
