// The physical-group binding of CAD-bound meshing: before meshing, the
// topology's entities become a plan of named gmsh physical groups; after
// meshing, the converted mesh must carry exactly the planned tags at every
// level, and the plan becomes the mesh binding document. Both steps refuse
// with the one error "invalid mesh binding plan" and their diagnostics.
#pragma once

#include "Diagnostic.h"
#include "Error.h"
#include "JsonValue.h"
#include "MeshBinding.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kor::meshbinding {

using solverinput::Diagnostic;
using solverinput::MeshBinding;

inline constexpr const char* kGmshFileDriver = "gmsh-file";
const Error& errInvalidPlan();

struct PhysicalGroup {
    std::string EntityLevel;
    std::int64_t SourceTag = 0;
    std::int64_t PhysicalTag = 0;
    std::string Name;
    bool operator==(const PhysicalGroup&) const = default;
};

struct TagPlan {
    std::string GeometryGenerationID;
    std::int64_t ModelDimension = 0;
    std::string TopologyHash;
    std::string Driver;
    std::vector<PhysicalGroup> Groups;

    json::Value toJSON() const;
};
Result<TagPlan> decodeTagPlan(const json::Value& v);

struct PlanResult {
    TagPlan Plan;
    std::vector<Diagnostic> Diagnostics;
};

struct MeshInventory {
    std::string MeshGenerationID;
    std::string MeshHash;
    std::vector<std::int64_t> DomainTags;
    std::vector<std::int64_t> BoundaryTags;
    std::vector<std::int64_t> EdgeTags;
    std::map<std::int64_t, std::int64_t> PointNodes;
};

struct BindingResult {
    MeshBinding Binding;
    std::vector<Diagnostic> Diagnostics;
};

struct PlanOutcome {
    PlanResult result;
    Error err;
};
struct BindingOutcome {
    BindingResult result;
    Error err;
};

PlanOutcome BuildGmshPlan(const std::string& geometryGenerationID, std::int64_t modelDimension,
                          const std::string& topologyHash, std::int64_t elementOrder, bool saveAll,
                          const std::vector<std::int64_t>& domainSourceTags,
                          const std::vector<std::int64_t>& boundarySourceTags,
                          const std::vector<std::int64_t>& edgeSourceTags,
                          const std::vector<std::int64_t>& pointSourceTags);
BindingOutcome FinalizeGmshBinding(const TagPlan& plan, const MeshInventory& inventory);

// Sorted copies with the diagnostics of tags below 1 and of repeats.
std::pair<std::vector<std::int64_t>, std::vector<Diagnostic>>
normalizeSourceTags(std::vector<std::int64_t> tags, const std::string& path);
std::pair<std::vector<std::int64_t>, std::vector<Diagnostic>>
normalizeInventoryTags(std::vector<std::int64_t> tags, const std::string& path);
std::vector<std::int64_t> groupPhysicalTags(const std::vector<PhysicalGroup>& groups,
                                            const std::string& level);

} // namespace kor::meshbinding
