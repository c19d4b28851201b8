// Inspection of edited bodies: validity, solid count, free edges and the
// issues (invalid sub-shapes, small faces, short edges, free edges) written
// into the preview as its "inspection" member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <TopoDS_Shape.hxx>
#include <rapidjson/document.h>

#include "EditModel.h"
#include "JsonWriter.h"

namespace formwright {

struct InspectionIssue {
    std::string code;
    std::string kind;
    std::int32_t entityId = 0;
    double value = 0;
};

struct InspectionResult {
    bool valid = false;
    std::int32_t solidCount = 0;
    std::vector<int> freeEdges;
    std::vector<InspectionIssue> issues;
};

// Fails with "inspection thresholds must be finite and nonnegative".
InspectionResult inspectShape(const TopoDS_Shape& shape, double shortEdge, double smallFace);

// Writes "inspection": [...] for the request's "inspection" object.
void inspectBodies(JsonWriter& writer, const BodyMap& bodies, const rapidjson::Value& inspection);

} // namespace formwright
