// The mesh generation request a client posts, as stored in a mesh task, with
// its checks and the resolution of the sizing mode (manual sizes, or presets
// from the model's bounding box). Decoding ignores unknown members, as the
// stored requests of older clients carry some.
#pragma once

#include "Error.h"
#include "GmshBindingPlan.h"
#include "JsonValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor::app {

struct meshLocalSize {
    std::string CADGeneration;
    json::Value CADEntities; // list of CAD entity references, or null
    std::int64_t EntityDim = 0;
    std::vector<std::int64_t> EntityIDs;
    double Size = 0;
};

struct meshDistanceRefinement {
    std::string CADGeneration;
    json::Value CADEntities;
    std::int64_t EntityDim = 0;
    std::vector<std::int64_t> EntityIDs;
    double SizeMin = 0;
    double SizeMax = 0;
    double DistMin = 0;
    double DistMax = 0;
    std::int64_t Sampling = 0;
};

struct meshBoundaryLayer {
    std::vector<std::int64_t> CurvesList;
    std::vector<std::int64_t> EdgesList;
    double HWallN = 0;
    double HFar = 0;
    double Thickness = 0;
    double Ratio = 0;
    bool Quads = false;
};

struct meshPhysicalGroup {
    std::int64_t EntityDim = 0;
    std::vector<std::int64_t> EntityIDs;
    std::string Name;
    std::int64_t Tag = 0;
};

struct meshGenerationRequest {
    std::string CADGeneration;
    std::string SizingMode;
    std::string SizePreset;
    std::string BindingMode;
    std::optional<meshbinding::TagPlan> BindingPlan;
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
    std::optional<std::vector<meshLocalSize>> LocalSizes;
    std::optional<std::vector<meshDistanceRefinement>> DistanceRefinements;
    std::optional<std::vector<meshBoundaryLayer>> BoundaryLayers;
    std::optional<std::vector<meshPhysicalGroup>> PhysicalGroups;

    json::Value toJSON() const;
};

struct meshSizeRange {
    double GlobalSize = 0;
    double MinSize = 0;
    double MaxSize = 0;
    json::Value toJSON() const;
};

// Empty input gives an empty request; otherwise "decode mesh request failed: ...".
Result<meshGenerationRequest> parseMeshGenerationRequest(std::string_view raw);
// The request from a decoded JSON value (null gives an empty request).
Result<meshGenerationRequest> decodeMeshGenerationRequest(const json::Value& v);

Error validateMeshGenerationRequest(const meshGenerationRequest& request);
// Refuses a tag shared by two groups of one dimension, and names that hold
// control characters (they would reach gmsh scripts).
Error validatePhysicalGroupTags(const std::vector<meshPhysicalGroup>& groups);
Error validateDistanceRefinements(const std::vector<meshDistanceRefinement>& refinements);

// The three presets of a bounding box, or none for a box without extent.
std::optional<std::map<std::string, meshSizeRange>>
modelMeshSizePresets(double xmin, double ymin, double zmin, double xmax, double ymax, double zmax);
// The request with its sizing mode turned into sizes over the box; a preset
// without a mode means "auto", or "manual" when a global size is given.
Result<meshGenerationRequest> resolveModelMeshSizing(meshGenerationRequest request,
                                                     const double bounds[6]);

// The name a physical group writes: trimmed, or "group_<tag>" when blank.
std::string physicalGroupName(const meshPhysicalGroup& group, std::int64_t tag);

} // namespace kor::app
