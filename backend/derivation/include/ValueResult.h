// The derived value file that the "derive" tool writes per evaluation, its
// strict reading and its self-contained check.
#pragma once

#include "Error.h"
#include "JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kor::derivation {

struct ValueColumn {
    std::string ID;
    std::string Label;
    std::string Expression;
    std::string Unit;
};

struct ValueCell {
    double Value = 0;
    std::int64_t ValueCount = 0;
    std::int64_t FiniteValueCount = 0;
    std::int64_t NonFiniteValueCount = 0;
};

struct ValueMeasure {
    double Value = 0;
    std::string Unit;
};

struct ValueRow {
    std::int64_t Index = 0;
    std::optional<std::int64_t> SampleID;
    std::optional<double> ParameterValue;
    std::vector<ValueCell> Values;
    std::optional<ValueMeasure> Measure;
};

struct ValueResult {
    std::int64_t SchemaVersion = 0;
    std::string ID;
    std::string Label;
    std::string Kind;           // "scalar" or "table"
    std::string EvaluationKind; // "reduction", "point", "measurement"
    std::string Operator;
    std::string Support;
    std::string Source; // raw JSON text; empty when absent
    std::string Scope;  // raw JSON text; empty when absent
    std::string Status; // "available" or "partial"
    std::vector<ValueColumn> Columns;
    std::vector<ValueRow> Rows;
    std::string Parameter; // raw JSON text; empty when absent
    std::string SourceResultSetID;
};

inline constexpr std::int64_t kValueResultSchemaVersion = 1;

// Reads a value file's parsed JSON strictly (unknown keys refused).
Result<ValueResult> decodeValueResult(const json::Value& v);
// The file's JSON record, keys in their order.
json::Value valueResultJSON(const ValueResult& v);

// The checks of a value on its own, the first failure returned.
Error ValidateValueResult(const std::string& resultSetID, const ValueResult& v);

} // namespace kor::derivation
