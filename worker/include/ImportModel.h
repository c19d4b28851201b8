// The in-memory model of one import: the definition table with its placed
// occurrences, each definition's bodies, faces, curves and points, its mesh
// summary, and the face layer index. Geometry is held as OpenCASCADE values
// that refer into the run's XCAF document; lengths are millimetres.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <Quantity_Color.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_Label.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFDoc_LayerTool.hxx>

namespace formwright {

using Rgb8 = std::array<std::uint8_t, 3>;

struct Occurrence {
    std::string occurrenceId;
    std::string definitionId;
    // r11 r12 r13 tx, r21 r22 r23 ty, r31 r32 r33 tz.
    std::array<double, 12> localMatrix3x4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    std::string name;
    std::string referenceDesignator;
    std::optional<Rgb8> colorRgb;
    // Located in the parent's coordinates; null for IGES and BREP input.
    TopoDS_Shape instanceShape;
};

struct BodyInfo {
    std::int32_t bodyId = 0;
    std::string kind; // "solid" or "sheet"
    TopoDS_Shape shape;
    std::vector<std::int32_t> faceIds;
    std::array<double, 6> localBounds{};
    double measure = 0; // volume (solid) or area (sheet)
    std::array<double, 3> centroidMm{};
};

struct FaceInfo {
    std::int32_t faceId = 0;
    std::vector<std::int32_t> curveIds; // 0: an edge owned by a child
    std::array<double, 6> localBounds{};
    std::array<double, 3> centroidMm{};
    double areaMm2 = 0;
    Rgb8 colorRgb{192, 208, 220};
    std::string colorSource;
    std::string surfaceType;
    std::vector<std::string> layers;
};

struct CurveInfo {
    std::int32_t curveId = 0;
    std::array<double, 6> localBounds{};
    std::array<double, 3> centroidMm{};
    double lengthMm = 0;
    std::vector<std::int32_t> pointIds; // 0: a vertex owned by a child
    std::vector<double> polyline;       // x, y, z triples
};

struct PointInfo {
    std::int32_t pointId = 0;
    std::array<double, 3> position{};
};

// Where one section of a mesh binary lies: offset in bytes, count of scalars.
struct ArrayDescriptor {
    std::uint64_t byteOffset = 0;
    std::uint64_t count = 0;
};

struct BodyRange {
    std::uint32_t bodyId = 0;
    std::uint64_t firstTriangle = 0;
    std::uint64_t triangleCount = 0;
};

struct FaceRange {
    std::uint32_t bodyId = 0;
    std::uint32_t faceId = 0;
    std::uint64_t firstTriangle = 0;
    std::uint64_t triangleCount = 0;
};

// The summary of one mesh buffer file.
struct DefinitionMesh {
    std::string uri; // relative to the staging folder
    std::uint64_t byteLength = 0;
    ArrayDescriptor positions;
    ArrayDescriptor normals;
    ArrayDescriptor indices;
    ArrayDescriptor colors;
    std::uint64_t vertexCount = 0;
    std::uint64_t triangleCount = 0;
    std::array<double, 6> localBounds{};
    std::vector<BodyRange> bodyRanges;
    std::vector<FaceRange> faceRanges;
};

struct Definition {
    std::string definitionId;
    std::string name;
    std::string productId;
    std::string productDescription;
    TDF_Label label;
    TopoDS_Shape shape;
    std::vector<Occurrence> children;
    std::vector<std::string> layers;
    std::optional<double> areaMm2;
    std::optional<double> volumeMm3;
    std::optional<std::array<double, 3>> centroidMm;
    std::vector<BodyInfo> bodies;
    std::vector<TopoDS_Face> faceShapes; // position k: faceId k + 1
    std::vector<FaceInfo> faces;
    std::vector<CurveInfo> curves;
    std::vector<PointInfo> points;
    std::optional<DefinitionMesh> mesh;
    bool synthetic = false;
};

// Ordered by byte-wise comparison of the ids ("10" before "9").
using DefinitionTable = std::map<std::string, Definition>;

// The layers of every face that a layer of the document holds directly.
struct LayerIndex {
    TopTools_IndexedMapOfShape faces;             // shape identity, orientation ignored
    std::vector<std::vector<std::string>> layers; // entry k: face index k + 1
    std::vector<std::string> none;                // always empty
};

LayerIndex collectFaceLayers(const Handle(XCAFDoc_LayerTool) & layerTool);
const std::vector<std::string>& layersOf(const LayerIndex& index, const TopoDS_Shape& face);
std::vector<std::string> labelLayerNames(const Handle(XCAFDoc_LayerTool) & layerTool,
                                         const TDF_Label& label);
// sRGB components clamped to [0, 1], times 255, rounded half away from zero.
Rgb8 colorToRgb8(const Quantity_Color& color);
std::string utf8Text(const TCollection_ExtendedString& text);

} // namespace formwright
