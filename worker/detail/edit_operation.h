// What the dispatcher hands each operation handler: the operation, the body
// map (read only until the dispatcher stores the result), the consumed ids
// and the fallback source the handler records.
#pragma once

#include <string>
#include <vector>

#include <TopoDS_Shape.hxx>
#include <rapidjson/document.h>

#include "EditModel.h"

namespace formwright::detail {

struct OperationContext {
    const rapidjson::Value& operation;
    const BodyMap& bodies;
    std::vector<std::string> consumed;
    std::string fallbackSource;

    // requireString of member, then requireBody of that id (kept in lastId).
    const Body& target(const char* member = "target");
    const Body& consume(const char* member = "target") { return consumeId(requireTarget(member)); }
    // requireBody of an id read earlier, recorded as consumed.
    const Body& consumeId(const std::string& id);
    std::string requireTarget(const char* member);
    std::string lastId;
};

using Handler = TopoDS_Shape (*)(OperationContext&);

// Each returns the handler of a kind it builds, or null.
Handler primitiveHandler(const std::string& kind);
Handler transformHandler(const std::string& kind, const rapidjson::Value& operation);
Handler featureHandler(const std::string& kind);
Handler repairHandler(const std::string& kind);

// True for the kinds whose result keeps the face order of their source.
bool keepsFaceOrder(const std::string& kind);

} // namespace formwright::detail
