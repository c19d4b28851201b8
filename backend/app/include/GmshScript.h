// The gmsh scripts the backend generates: the meshing script of one mesher
// run ("generated_mesh.geo") and the topology script that fuses, labels and
// describes a geometry through marker lines, with the parsers of those lines.
// The generators are pure text functions over their arguments.
//
// gmsh as packaged on Linux reads and writes no XAO: a prepared geometry is
// not loaded back. The meshing script merges the source again and repeats
// the topology run's fusion and per-entity labelling, so every entity keeps
// the tag the topology run printed and each korMap entry maps a tag to itself.
#pragma once

#include "Config.h"
#include "GeometryEntityInfo.h"
#include "MeshGenerationRequest.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

inline constexpr const char* kGmshScriptName = "generated_mesh.geo";
inline constexpr const char* kPreparedGeometryName = "prepared_geometry.brep";

// The settings of one mesher run.
struct mesherRequest {
    std::string SizingMode;
    std::string SizePreset;
    std::string PreparedGeometry;
    std::string OutputFormat;
    std::int64_t Dimension = 0;
    double GlobalSize = 0;
    double MinSize = 0;
    double MaxSize = 0;
    std::int64_t Algorithm2D = 0;
    std::int64_t Algorithm3D = 0;
    std::int64_t ElementOrder = 0;
    std::int64_t Smoothing = 0;
    std::int64_t CurvatureElements = 0;
    std::optional<bool> ExtendFromBoundary;
    std::optional<bool> RecombineAll;
    std::optional<bool> Optimize;
    std::optional<bool> OptimizeNetgen;
    std::optional<bool> SaveAll;
    std::vector<meshLocalSize> LocalSizes;
    std::vector<meshDistanceRefinement> DistanceRefinements;
    std::vector<meshBoundaryLayer> BoundaryLayers;
    std::vector<meshPhysicalGroup> PhysicalGroups;
    bool UsePreparedGeometry = false;
    bool MeshNodeCoherence = false;
};

struct gmshScript {
    std::string Text;
    std::vector<std::string> Skipped;
};

gmshScript buildGmshGeoScript(const std::string& geometryFileName, const mesherRequest& request,
                              const Config& cfg);
std::string joinIntList(const std::vector<std::int64_t>& values);
std::string mesherEntityList(std::int64_t dim, const std::vector<std::int64_t>& ids,
                             bool usePrepared);
void writePreparedEntityMap(std::string& script, const mesherRequest& request);

// The topology script without the tail that the topology run adds.
std::string buildGmshGeometryTopologyScript(const std::string& geometryFileName);
void writeGmshPreviewSizing(std::string& script);
// The tail of the topology run: physical volumes and the saved model.
std::string gmshTopologyScriptTail();

// A real number as the scripts print it: shortest round-trip digits, plain
// for decimal exponents -4 to 5, else "1e-05" / "2.5e+06".
std::string formatGmshReal(double x);
// A text inside a script's double quotes: backslashes and quotes escaped.
std::string escapeGmshString(std::string_view s);

using gmshRelationMap = entityRelationMap;
std::vector<std::string> splitGmshLogLines(std::string_view log);
gmshRelationMap parseFaceVolumeMap(std::string_view log);
gmshRelationMap parseFaceCurveMap(std::string_view log);
gmshRelationMap parseCurvePointMap(std::string_view log);

} // namespace kor::app
