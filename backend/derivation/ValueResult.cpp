// Derived value files: strict reading, writing and the checks that need
// nothing but the file (header, result set, shape, columns, rows, status).
#include "ValueResult.h"

#include "JsonText.h"
#include "QuotedText.h"
#include "detail/strict_json.h"

#include <cmath>
#include <set>

namespace kor::derivation {

using namespace detail;

namespace {

// Keeps a member as JSON text instead of typed fields, with an absent member giving empty text.
// ValidateValueResult later requires source and scope to be objects.
std::string rawText(const json::Value* v)
{
    return v ? json::to_string(*v) : std::string();
}

// Empty text counts as blank too, since the search then finds nothing. Only these six ASCII
// characters are skipped, whatever the locale.
bool blankValue(const std::string& s)
{
    return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
}

// Empty text stands for an absent member and is refused without parsing. Valid JSON of another
// type, such as [] or 3, is refused as well.
bool decodesAsObject(const std::string& raw)
{
    if (raw.empty())
        return false;
    const auto v = json::parse(raw);
    return !v.err && v.value.is_object();
}

// Each key a cell may carry has to be asked for here, because read_record refuses the ones left
// over once these reads succeed. The first read that fails ends the record, so the order of the
// reads decides which error is reported.
Error read_cell(const json::Value& v, ValueCell& c)
{
    return read_record(v, "ValueCell", [&](RecordReader& r) -> Error {
        if (Error e = r.number("value", c.Value))
            return e;
        if (Error e = r.integer("value_count", c.ValueCount))
            return e;
        if (Error e = r.integer("finite_value_count", c.FiniteValueCount))
            return e;
        return r.integer("non_finite_value_count", c.NonFiniteValueCount);
    });
}

Error read_row(const json::Value& v, ValueRow& row)
{
    return read_record(v, "ValueRow", [&](RecordReader& r) -> Error {
        if (Error e = r.integer("index", row.Index))
            return e;
        if (Error e = r.integer("sample_id", row.SampleID))
            return e;
        if (Error e = r.number("parameter_value", row.ParameterValue))
            return e;
        // The number of cells is not compared with the number of columns here, as a row does not
        // know its columns; ValidateValueResult does that.
        if (Error e = read_list(r, "values", "[]ValueCell", row.Values, read_cell))
            return e;
        // An absent measure and a null one both end the row here with row.Measure unset, which the
        // later checks accept.
        const json::Value* m = r.raw("measure");
        if (!m || m->is_null())
            return Error();
        // Filled apart from the row and assigned only after both members were read, so a failed
        // read never leaves a half-filled measure in the row.
        ValueMeasure measure;
        if (Error e = read_record(*m, "ValueMeasure", [&](RecordReader& mr) -> Error {
                if (Error e2 = mr.number("value", measure.Value))
                    return e2;
                return mr.text("unit", measure.Unit);
            }))
            return e;
        row.Measure = measure;
        return Error();
    });
}

Error read_column(const json::Value& v, ValueColumn& c)
{
    return read_record(v, "ValueColumn", [&](RecordReader& r) -> Error {
        // The first pair is spelled out to give the list its element type; the other braces
        // convert to it. A new text member needs only another pair.
        for (auto [key, out] : {std::pair<const char*, std::string*>{"id", &c.ID},
                                {"label", &c.Label},
                                {"expression", &c.Expression},
                                {"unit", &c.Unit}})
            if (Error e = r.text(key, *out))
                return e;
        return Error();
    });
}

// The counts must add up and at least one value must be finite: 10 = 8 + 2 passes, while 10 = 0 +
// 10 and 10 = 8 + 1 are refused.
bool finiteCell(const ValueCell& c)
{
    return std::isfinite(c.Value) && c.ValueCount > 0 && c.FiniteValueCount > 0 &&
           c.NonFiniteValueCount >= 0 && c.ValueCount == c.FiniteValueCount + c.NonFiniteValueCount;
}

Error fail(const std::string& text)
{
    return Error::make(text);
}

// A minimum or a maximum is the value at one sample, so a region of no size
// (a flat one) still has it; an integral, average or rms needs a size.
bool validMeasure(const ValueResult& v, double measure)
{
    const bool extremum =
        v.EvaluationKind == "reduction" && (v.Operator == "minimum" || v.Operator == "maximum");
    // A measure of 0 passes for a "minimum" reduction but not for an "integral" one, nor for a
    // "point" evaluation. Negative, infinite and NaN measures fail for every kind.
    return std::isfinite(measure) && (measure > 0 || (extremum && measure == 0));
}

} // namespace

// Checks types and keys only; whether the content makes sense is left to ValidateValueResult. On
// failure the result still carries the members read so far, so look at the error before using the
// value.
Result<ValueResult> decodeValueResult(const json::Value& v)
{
    ValueResult out;
    Error e = read_record(v, "ValueResult", [&](RecordReader& r) -> Error {
        if (Error e2 = r.integer("schema_version", out.SchemaVersion))
            return e2;
        for (auto [key, field] : {std::pair<const char*, std::string*>{"id", &out.ID},
                                  {"label", &out.Label},
                                  {"kind", &out.Kind},
                                  {"evaluation_kind", &out.EvaluationKind},
                                  {"operator", &out.Operator},
                                  {"support", &out.Support},
                                  {"status", &out.Status},
                                  {"source_result_set_id", &out.SourceResultSetID}})
            if (Error e2 = r.text(key, *field))
                return e2;
        out.Source = rawText(r.raw("source"));
        out.Scope = rawText(r.raw("scope"));
        out.Parameter = rawText(r.raw("parameter"));
        // Absent or null columns or rows read as empty lists without an error here;
        // ValidateValueResult then refuses them.
        if (Error e2 = read_list(r, "columns", "[]ValueColumn", out.Columns, read_column))
            return e2;
        return read_list(r, "rows", "[]ValueRow", out.Rows, read_row);
    });
    return {std::move(out), e};
}

// Writes the value as it stands, without checking it. Optional members are left out when empty or
// unset instead of being written as empty text or null.
json::Value valueResultJSON(const ValueResult& v)
{
    // Parses the kept text again so that it is written as nested JSON and not as a quoted string.
    // Text that does not parse becomes a default json::Value, and no error is reported.
    auto raw = [](const std::string& text) {
        auto parsed = json::parse(text);
        return parsed.err ? json::Value() : parsed.value;
    };
    json::Value rec = json::Value::record();
    rec.set("schema_version", static_cast<long long>(v.SchemaVersion));
    rec.set("id", v.ID);
    rec.set("label", v.Label);
    rec.set("kind", v.Kind);
    rec.set("evaluation_kind", v.EvaluationKind);
    if (!v.Operator.empty())
        rec.set("operator", v.Operator);
    rec.set("support", v.Support);
    rec.set("source", raw(v.Source));
    rec.set("scope", raw(v.Scope));
    rec.set("status", v.Status);
    json::Value columns = json::Value::array();
    for (const ValueColumn& c : v.Columns) {
        json::Value cr = json::Value::record();
        cr.set("id", c.ID);
        cr.set("label", c.Label);
        cr.set("expression", c.Expression);
        if (!c.Unit.empty())
            cr.set("unit", c.Unit);
        columns.push_back(std::move(cr));
    }
    rec.set("columns", std::move(columns));
    json::Value rows = json::Value::array();
    for (const ValueRow& row : v.Rows) {
        json::Value rr = json::Value::record();
        rr.set("index", static_cast<long long>(row.Index));
        if (row.SampleID)
            rr.set("sample_id", static_cast<long long>(*row.SampleID));
        // Tests whether the optional is set, not its number, so a parameter value of 0 is still
        // written.
        if (row.ParameterValue)
            rr.set("parameter_value", *row.ParameterValue);
        json::Value cells = json::Value::array();
        for (const ValueCell& c : row.Values) {
            json::Value cell = json::Value::record();
            cell.set("value", c.Value);
            cell.set("value_count", static_cast<long long>(c.ValueCount));
            cell.set("finite_value_count", static_cast<long long>(c.FiniteValueCount));
            cell.set("non_finite_value_count", static_cast<long long>(c.NonFiniteValueCount));
            cells.push_back(std::move(cell));
        }
        rr.set("values", std::move(cells));
        if (row.Measure) {
            json::Value m = json::Value::record();
            m.set("value", row.Measure->Value);
            if (!row.Measure->Unit.empty())
                m.set("unit", row.Measure->Unit);
            rr.set("measure", std::move(m));
        }
        rows.push_back(std::move(rr));
    }
    rec.set("rows", std::move(rows));
    if (!v.Parameter.empty())
        rec.set("parameter", raw(v.Parameter));
    if (!v.SourceResultSetID.empty())
        rec.set("source_result_set_id", v.SourceResultSetID);
    return rec;
}

// Returns the first failure, with the quoted id in its message. The operator is not checked by
// itself; it matters only through validMeasure.
Error ValidateValueResult(const std::string& resultSetID, const ValueResult& v)
{
    const std::string id = kor::quoted(v.ID);
    if (v.SchemaVersion != kValueResultSchemaVersion || blankValue(v.ID) || blankValue(v.Label) ||
        (v.Kind != "scalar" && v.Kind != "table") ||
        (v.EvaluationKind != "reduction" && v.EvaluationKind != "point" &&
         v.EvaluationKind != "measurement") ||
        blankValue(v.Support) || (v.Status != "available" && v.Status != "partial") ||
        v.Columns.empty() || v.Rows.empty() || !decodesAsObject(v.Source) ||
        !decodesAsObject(v.Scope))
        return fail("invalid derived value result " + id);
    // An empty id is accepted, as the member is optional; a given one must match exactly.
    if (!v.SourceResultSetID.empty() && v.SourceResultSetID != resultSetID)
        return fail("derived value " + id + " references the wrong ResultSet");
    // A scalar is exactly one column by one row. A "table" of that size is valid too.
    if (v.Kind == "scalar" && (v.Columns.size() != 1 || v.Rows.size() != 1))
        return fail("invalid scalar derived value " + id);
    std::set<std::string> columns;
    for (const ValueColumn& c : v.Columns) {
        if (blankValue(c.ID) || blankValue(c.Label) || blankValue(c.Expression))
            return fail("invalid column in derived value " + id);
        // Ids are compared exactly, so "p" and "P" are two columns. Labels may repeat.
        if (!columns.insert(c.ID).second)
            return fail("duplicate column " + kor::quoted(c.ID) + " in derived value " + id);
    }
    // Gathered over the cells of all rows, so the status can be judged only after the loop.
    bool anyNonFinite = false;
    for (std::size_t i = 0; i < v.Rows.size(); ++i) {
        const ValueRow& row = v.Rows[i];
        // Rows must be stored in index order from 0: indexes 0, 2, 1 fail at row 1. Cells carry no
        // column id and match columns by position, so the counts must be equal. The cast keeps the
        // comparison signed, so a negative index cannot wrap round to a large unsigned number.
        if (row.Index != static_cast<std::int64_t>(i) || row.Values.size() != v.Columns.size())
            return fail("invalid row " + std::to_string(i) + " in derived value " + id);
        if (row.SampleID && *row.SampleID <= 0)
            return fail("invalid sample id in derived value " + id);
        if (row.ParameterValue && !std::isfinite(*row.ParameterValue))
            return fail("invalid parameter value in derived value " + id);
        // A row of a series has both a sample id and a parameter value, and any other row has
        // neither.
        if (row.SampleID.has_value() != row.ParameterValue.has_value())
            return fail("incomplete series identity in derived value " + id);
        for (const ValueCell& c : row.Values) {
            if (!finiteCell(c))
                return fail("invalid cell in derived value " + id);
            anyNonFinite = anyNonFinite || c.NonFiniteValueCount > 0;
        }
        if (row.Measure && !validMeasure(v, row.Measure->Value))
            return fail("invalid measure in derived value " + id);
    }
    // Holds in both directions: one cell with 9 finite values out of 10 requires "partial", and
    // "partial" with only finite values is refused.
    if ((v.Status == "partial") != anyNonFinite)
        return fail("derived value " + id + " has inconsistent partial status");
    return Error();
}

} // namespace kor::derivation
