// The mesh-task record: one JSON file per mesh generation request, under
// the project's "mesh-tasks" folder. Its status is stored as written.
#pragma once

#include "Error.h"
#include "JsonValue.h"
#include "Rfc3339.h"

#include <optional>
#include <string>

namespace kor::app {

struct MeshTask {
    std::string Stage;
    json::Value PreparedRequest;    // raw JSON, or null
    json::Value GeometrySelections; // raw JSON, or null
    std::string Name;
    std::string MesherDriver;
    std::string MesherPath;
    std::string SimulationID;
    json::Value Geometry;         // the simulation's geometry reference, or null
    json::Value GeometryTopology; // raw JSON, or null
    std::string TaskID;
    std::string ProjectID;
    std::string Status;
    SysTime CreatedAt{};
    std::optional<SysTime> StartedAt;
    std::optional<SysTime> FinishedAt;
    std::optional<std::string> Error;
    std::optional<std::string> ReasonCode;
    json::Value Request; // raw JSON, or null

    json::Value toJSON() const;
    static Result<MeshTask> fromJSON(const json::Value& v);
};

} // namespace kor::app
