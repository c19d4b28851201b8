// The entities of a geometry (points, curves, faces, volumes by tag), their
// bounding boxes and relations: parsed from the marker lines of the gmsh
// topology run and written as the geometry information payload.
#pragma once

#include "JsonValue.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

using entityBox = std::array<double, 6>; // xmin ymin zmin xmax ymax zmax
using entityRelationMap = std::map<std::int64_t, std::vector<std::int64_t>>;

struct geometryEntities {
    std::vector<std::int64_t> Points;
    std::vector<std::int64_t> Curves;
    std::vector<std::int64_t> Faces;
    std::vector<std::int64_t> Volumes;
};

struct geometryBounds {
    entityBox Global{};
    std::map<std::int64_t, entityBox> Volumes;
    std::map<std::int64_t, entityBox> Faces;
    std::map<std::int64_t, entityBox> Curves;
    std::map<std::int64_t, entityBox> Points;
};

struct geometryEntityExtract {
    geometryEntities Entities;
    geometryBounds Bounds;
};

geometryEntityExtract parseGeometryEntityInfo(std::string_view output);
std::optional<entityBox> parseSixFloats(const std::vector<std::string>& fields);
// The payload; "generated_at" is now. Callers fill the optional members.
json::Value buildGeometryInfoPayload(const std::string& generatedFrom,
                                     const entityRelationMap& faceVolumes,
                                     const entityRelationMap& faceCurves,
                                     const entityRelationMap& curvePoints,
                                     const geometryEntityExtract& extract);

} // namespace kor::app
