// Readers and predicates over untyped JSON values of the params document
// and of property objects, shared by every compile step so that all agree
// on what counts as a number, an integer or a vector. A number read from a
// document is its literal text; a number the program made from a double
// (Value::from_double) is judged by that double. A null pointer stands for
// an absent value. Nothing here keeps state or changes its argument.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kor::solverinput {

std::pair<std::int64_t, bool> contractInteger(const json::Value* v);
bool contractNumber(const json::Value* v);
std::pair<double, bool> contractFloat64(const json::Value* v);

bool isFiniteNumeric(const json::Value* v);
bool isIntegerNumeric(const json::Value* v);
bool isNonEmptyString(const json::Value* v);
bool isScalarProperty(const json::Value* v);
bool isNumericPairTable(const json::Value* v);
bool isBoundaryValueProperty(const json::Value* v);
std::pair<std::int64_t, bool> vectorLength(const json::Value* v,
                                           const std::function<bool(const json::Value*)>& element);
std::pair<std::int64_t, bool> loadVectorLength(const json::Value* v, const json::Value* vType);
bool isNumericVector(const json::Value* v);

// The params key "Dimension": the integer and whether it is 2 or 3.
std::pair<std::int64_t, bool> paramsModelDimension(const json::Value* params);
// Trimmed, lower case, "eqs" read as "qes".
std::string canonicalPhysicsProblemType(std::string_view code);
// A deep copy through the JSON text: numbers come back as number text.
Result<json::Value> cloneJSONMap(const json::Value& object);
// The paths of compiler-controlled target fields ("geo_id", "domain_id_*",
// ...) in a document, sorted; a path in `allowed` is not descended into.
std::vector<std::string> findUnsupportedTargetPaths(const json::Value& document,
                                                    const std::set<std::string>* allowed = nullptr);

// Trims white space as Unicode classes it (ASCII and the common wide
// spaces of UTF-8 text).
std::string_view trimUnicodeSpace(std::string_view s);

} // namespace kor::solverinput
