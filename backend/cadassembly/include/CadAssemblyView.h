// The records the CAD assembly routes answer with: the generation
// reference, the view with its capability states and the node tree of the
// assembly projection, and the use target of a resolved pick. Each has its
// JSON form; empty optional members are left out.
#pragma once

#include "JsonValue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::cadassembly {

struct GenerationRef {
    std::string SimulationID; // "simulation_id", left out when empty
    std::string ProjectID;
    std::string GeometryItemID;
    std::string GenerationID;

    json::Value toJSON() const;
    static GenerationRef fromJSON(const json::Value& v);
};

// Capability states: "missing", "processing", "ready", "failed", "cancelled".
struct CapabilityState {
    std::string Assembly = "missing";
    std::string Display = "missing";
    std::string TopologyLinks = "missing";

    json::Value toJSON() const;
    static CapabilityState fromJSON(const json::Value& v);
};

struct NodeCapabilities {
    bool MaterialDomain = false;
    bool BoundaryPick = false;
    bool MeshDomain = false;
};

struct DisplayRef {
    std::vector<std::string> OccurrencePath;
    std::string DefinitionID;
    std::optional<std::uint64_t> BodyID;
    std::optional<std::uint64_t> FaceID;
};

struct Node {
    std::string ID;
    std::string ParentID;
    std::string
        Kind; // "document", "assembly_instance", "part_instance", "body_instance", "cad_face"
    std::string Name;
    std::optional<std::vector<std::string>> Children; // null when no child was added
    NodeCapabilities Capabilities;
    std::string ReasonCode;
    std::optional<cadassembly::DisplayRef> DisplayRef;

    json::Value toJSON() const;
};

struct View {
    std::string DisplayManifest;
    std::int64_t DisplayRevision = 0;
    std::string ViewID;
    GenerationRef Geometry;
    std::string SourceSHA256;
    std::string TopologyHash;
    CapabilityState State;
    std::string TaskID;
    std::string ReasonCode;
    std::string Message;
    std::string Stage;
    double Progress = 0;
    std::vector<std::string> RootNodeIDs;
    std::map<std::string, Node> Nodes;
    std::vector<std::string> Resources;

    json::Value toJSON() const;
};

struct TopologyEntity {
    std::int64_t EntityDim = 0;
    std::int64_t SourceTag = 0;
};

struct UseTarget {
    std::string Kind; // "direct_scope", "pick_seed" or "mesh_seed"
    std::string EntityLevel;
    std::vector<std::int64_t> SourceTags;
    std::vector<std::int64_t> AllowedSourceTags;
    std::vector<TopologyEntity> Entities;

    json::Value toJSON() const;
};

} // namespace kor::cadassembly
