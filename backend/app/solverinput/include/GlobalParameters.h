// Global parameters of an authoring document: named quantities given by an
// arithmetic expression and a unit, evaluated with physical dimensions into
// a value in their own unit and a canonical value in base units (angles in
// degrees). Properties may refer to a parameter by id or hold a constant
// expression over parameter names; both are replaced by numbers. Problems
// are diagnostics, never failed calls.
#pragma once

#include "AuthoringDocument.h"
#include "Diagnostic.h"
#include "JsonValue.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kor::solverinput {

struct ParameterValue {
    double Value = 0;          // in the parameter's unit
    double CanonicalValue = 0; // in base units
    std::string Unit;
};

// Numbers that replaced constant expressions: assignment id -> field key -> value.
using RecordedValues = std::map<std::string, std::map<std::string, double>>;

struct ParameterEvaluation {
    // By parameter id; absent only when a preview could not copy its document
    // (written as null).
    std::optional<std::map<std::string, ParameterValue>> Values =
        std::map<std::string, ParameterValue>{};
    std::vector<Diagnostic> Diagnostics;
    RecordedValues SourceValues;   // "source_values", left out when empty
    RecordedValues BoundaryValues; // "boundary_values", left out when empty

    json::Value toJSON() const;
};

// Checks ids and names, then evaluates every parameter in list order.
ParameterEvaluation EvaluateGlobalParameters(const std::vector<GlobalParameter>& parameters);

// Evaluates the document's parameters and replaces, in place, the accepted
// reference objects of material, boundary, source and initial-value
// properties and the constant expressions of boundary and source properties.
ParameterEvaluation resolveGlobalParameterReferences(ParamsAuthoringDocumentV2& document);

// One constant expression in a unit of the unit table: the number, or the
// failure text.
struct AssignmentExpressionResult {
    bool ok = false;
    double value = 0;
    std::string failure;
};
AssignmentExpressionResult
evaluateAssignmentExpression(const std::string& expression, const std::string& unit,
                             const std::vector<GlobalParameter>& parameters,
                             const std::map<std::string, ParameterValue>& values);

// The same work on a private copy of the document (encoded and decoded
// again); the document passed in is not changed.
ParameterEvaluation PreviewGlobalParameters(const ParamsAuthoringDocumentV2& document);

} // namespace kor::solverinput
