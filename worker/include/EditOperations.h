// The edit operation dispatcher: the member readers with their exact
// messages, applyOperation (validate, dispatch by kind, check, store with
// the inherited name, colours and assembly path), the two-shape boolean and
// the failure record of an evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <rapidjson/document.h>

#include "EditModel.h"

namespace formwright {

// The smallest value an edit request may give where it must be positive.
inline constexpr double kPositiveFloor = 0.0000001;

// "missing <name>" unless value is an object holding the member.
const rapidjson::Value& requireMember(const rapidjson::Value& value, const char* name);
// "invalid <name>" unless the member is a string of at least one byte.
std::string requireString(const rapidjson::Value& value, const char* name);
// "expected finite number" unless the member is a finite number.
double requireFiniteNumber(const rapidjson::Value& value, const char* name);
double finiteValue(const rapidjson::Value& value);
// "<name> must be positive" unless the member is above kPositiveFloor.
double requirePositive(const rapidjson::Value& value, const char* name);
// "expected three coordinates" unless an array of three finite numbers.
std::array<double, 3> readPoint3(const rapidjson::Value& value);
// readPoint3 of a required member.
gp_Pnt requirePoint(const rapidjson::Value& value, const char* name);
// A normalised direction; a zero vector fails with the kernel's text.
gp_Dir requireDirection(const rapidjson::Value& value, const char* name);
gp_Dir unitDirection(double x, double y, double z);
// "topology reference is no longer available" unless an integer in 1..count.
int requireTopologyIndex(const rapidjson::Value& value, int count);
// "body reference is no longer available: <id>" unless the id is a body.
const Body& requireBody(const BodyMap& bodies, const std::string& id);

// The distinct faces (edges) of a shape in TopExp::MapShapes order.
TopTools_IndexedMapOfShape faceMap(const TopoDS_Shape& shape);
TopTools_IndexedMapOfShape edgeMap(const TopoDS_Shape& shape);

// Applies one operation; on failure raises and leaves bodies unchanged.
void applyOperation(BodyMap& bodies, const rapidjson::Value& operation);

// "union", "subtract" (first minus second) or "intersect", non-destructive.
TopoDS_Shape booleanOperation(const std::string& operation, const TopoDS_Shape& first,
                              const TopoDS_Shape& second);

// "operation did not produce valid geometry" for a null or invalid shape,
// "operation produced an empty result" for one without faces.
void checkOperationResult(const TopoDS_Shape& shape);

// {"outcome":"failed","operation_id":..,"message":..} at resultPath (nothing
// when it is empty); a write failure is ignored.
void writeOperationFailure(const std::filesystem::path& resultPath, const std::string& operationId,
                           const std::string& message);

} // namespace formwright
