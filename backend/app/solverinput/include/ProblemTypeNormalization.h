// The problem-type block of the params document (the object named after the
// problem code) with its defaults, and the normalisation that brings the
// params document into the one form the solver libraries read. Everything
// works in place and nothing is reported: a member of an unexpected kind is
// replaced or passed over.
#pragma once

#include "JsonValue.h"

#include <string>

namespace kor::solverinput {

json::Value defaultProblemTypeBlock(const std::string& code);
// The block named by code, made from the defaults when it is not an object.
json::Value& ensureProblemTypeBlock(json::Value& params, const std::string& code);
void normalizeAuthoringParams(json::Value& params);

void applyProblemTypeDefaults(json::Value& params, const std::string& code);
void normalizeProblemFormulation(json::Value& description, const std::string& dimension);
void ensureTransientTimeAxis(json::Value& params, const json::Value& time);
void normalizeTimeRepresentation(json::Value& params, const std::string& code);
void normalizeSteadyStateVTypes(json::Value& params, const std::string& code);
void forceScalarConst(json::Value& list);

} // namespace kor::solverinput
