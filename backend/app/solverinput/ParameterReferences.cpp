// Global parameter references and constant expressions in the property
// objects of an authoring document, and the preview that runs the same work
// on a private copy. Reference objects become canonical values (units are
// compared by dimension only); constant expressions become numbers in the
// field's unit, angles in degrees.
#include "GlobalParameters.h"

#include "AuthoringCapabilities.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "detail/parameter_expression.h"

#include <algorithm>
#include <cmath>

namespace kor::solverinput {

namespace {

using json::Value;

constexpr const char* kReferenceShape = "Expected a global_parameter_id reference";
constexpr const char* kReferenceField = "This field does not support global parameter references";
constexpr const char* kReferenceMissing = "Referenced global parameter is missing or invalid";
constexpr const char* kInvalidConstant = "invalid constant expression";
constexpr const char* kNotFinite = "expression must produce a finite value";
constexpr const char* kTurnsInteger = "turns must evaluate to an integer";
constexpr const char* kRadUnit = "rad";

// Builds a zero-based element path, so indexed("value", 2) gives value[2]. The same form serves in
// diagnostic paths and in the field keys under which results are recorded, so a change here
// changes those keys too.
std::string indexed(const std::string& prefix, std::size_t i)
{
    return prefix + "[" + std::to_string(i) + "]";
}

// A missing member and a member of another type both read as empty text. A v_type that is not a
// string therefore falls through to the callers' last branch instead of raising an error of its
// own.
std::string textOf(const Value* v)
{
    return v && v->is_string() ? v->text() : std::string();
}

// The references of one properties object (top-level entries only, in
// ascending byte order of their keys).
void resolveReferences(Value& properties, const std::string& fieldPrefix,
                       const std::string& pathPrefix, ParameterEvaluation& eval)
{
    if (!properties.is_object())
        return;
    // Pointers are sorted, not the members themselves, so the object keeps its own order while
    // diagnostics come out in key order. The pointers stay valid because the loop replaces values
    // in place and adds or removes no member.
    std::vector<Value::Member*> members;
    for (Value::Member& m : properties.members())
        members.push_back(&m);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (Value::Member* member : members) {
        Value::Member& m = *member;
        Value& entry = m.second;
        if (!entry.is_object() || !entry.find("global_parameter_id"))
            continue;
        const std::string path = pathPrefix + "." + m.first;
        const Value* id = entry.find("global_parameter_id");
        // An empty unit marks a field that takes no references. For boundaries and sources the
        // prefix already holds physics and feature, so the same key can be accepted in one feature
        // and refused in another.
        const std::string fieldUnit = globalParameterFieldUnit(fieldPrefix + m.first);
        // The id must be the sole key of the object. Shape, field, parameter and unit are tested
        // in turn and the first failure ends the entry, so an entry gets at most one diagnostic
        // here and then keeps its reference object.
        if (entry.members().size() != 1 || !id->is_string() || id->text().empty()) {
            eval.Diagnostics.push_back(
                errorDiagnostic("parameter.reference", path, kReferenceShape));
            continue;
        }
        if (fieldUnit.empty()) {
            eval.Diagnostics.push_back(
                errorDiagnostic("parameter.reference", path, kReferenceField));
            continue;
        }
        // The values are dereferenced without a test, so eval.Values must be set before this
        // function is called.
        const auto& values = *eval.Values;
        const auto found = values.find(id->text());
        if (found == values.end()) {
            eval.Diagnostics.push_back(
                errorDiagnostic("parameter.reference", path, kReferenceMissing));
            continue;
        }
        // A unit that is not found gives a null pointer, and that is reported with the same
        // mismatch message as two known units of different dimension.
        const parameterUnit* pu = findParameterUnit(found->second.Unit);
        const parameterUnit* fu = findParameterUnit(fieldUnit);
        if (!pu || !fu || !unitsCompatible(*pu, *fu)) {
            eval.Diagnostics.push_back(errorDiagnostic("parameter.reference", path,
                                                       "Parameter unit " + found->second.Unit +
                                                           " does not match field unit " +
                                                           fieldUnit));
            continue;
        }
        // The canonical value goes in as it is, with no conversion to fieldUnit. The assignment
        // destroys the object that id points into, so id must not be read after it.
        entry = Value(found->second.CanonicalValue);
    }
}

// Where the constant expressions of one assignment go and how they report.
struct ExpressionSite {
    // The reference members point into the document and the running evaluation, so a site must not
    // outlive either. One is built for each assignment.
    const std::vector<GlobalParameter>& parameters;
    // Supplies the parameter values for lookups and collects the diagnostics.
    ParameterEvaluation& eval;
    // Either the boundary or the source table of eval, keyed by assignment ID and then by field
    // key.
    RecordedValues& recorded;
    const std::string& assignmentID;
    std::string pathPrefix;
    const char* code;
};

// Accepts the expression alone, or with a non-null unit as the one other key. An expression "2"
// passes with or without unit "deg"; an empty expression, a null unit or a third key fails.
// Whether the unit suits the field is decided by the caller.
bool validConstantShape(const Value& v)
{
    const Value* expression = v.find("constant_expression");
    if (!expression || !expression->is_string() || expression->text().empty())
        return false;
    if (v.members().size() == 1)
        return true;
    const Value* unit = v.find("unit");
    return v.members().size() == 2 && unit && !unit->is_null();
}

// One field: the replacement number, or the value unchanged.
Value resolveAssignmentExpression(const Value& value, const std::string& fieldKey,
                                  const std::string& fieldUnit, ExpressionSite& site)
{
    // Literals, nulls and references already replaced by numbers leave here untouched, and nothing
    // is recorded for them.
    if (!value.is_object() || !value.find("constant_expression"))
        return value;
    std::string unit = fieldUnit;
    // An explicit unit is accepted just for the two angle fields, and there only as deg or rad.
    // Anywhere else it clears the unit and so makes the expression fail below, even if it names
    // the unit the field has anyway.
    if (const Value* u = value.find("unit")) {
        const std::string text = textOf(u);
        const bool angleField = fieldKey == "phase" || fieldKey == "relative_angle_deg";
        unit = angleField && (text == "deg" || text == kRadUnit) ? text : std::string();
    }
    AssignmentExpressionResult r;
    // An empty unit is also how callers mark a field that takes no expressions: literals have
    // already passed, so just an expression object is refused.
    if (!validConstantShape(value) || unit.empty()) {
        r.failure = "expected a constant expression for this " + site.pathPrefix + " field";
    } else {
        r = evaluateAssignmentExpression(value.find("constant_expression")->text(), unit,
                                         site.parameters, *site.eval.Values);
        // The comparison is exact, with no tolerance: 3 passes, while 2.5 truncates to 2 and is
        // refused. The value is known to be finite at this point.
        if (r.ok && fieldKey == "num_turns" && !(std::trunc(r.value) == r.value))
            r = {false, 0, kTurnsInteger};
    }
    // On failure the expression object stays in the document, next to a diagnostic whose path ends
    // in the field key, such as value[0][1].
    if (!r.ok) {
        site.eval.Diagnostics.push_back(
            errorDiagnostic(site.code, site.pathPrefix + "." + fieldKey, r.failure));
        return value;
    }
    // The number is recorded under the field key as well as returned, so the table shows which
    // fields came from expressions. Assignments with equal IDs share one entry, where a later
    // result for the same field replaces the earlier one.
    site.recorded[site.assignmentID][fieldKey] = r.value;
    return Value(r.value);
}

// An absent key stays absent, unlike in resolveWholeValue. key selects the member, while fieldKey
// names it in records and diagnostics.
void resolveMember(Value& properties, const std::string& key, const std::string& fieldKey,
                   const std::string& unit, ExpressionSite& site)
{
    if (Value* v = properties.find(key))
        *v = resolveAssignmentExpression(*v, fieldKey, unit, site);
}

// "value" as a whole: written back even when absent (as null).
void resolveWholeValue(Value& properties, const std::string& unit, ExpressionSite& site)
{
    const Value* v = properties.find("value");
    // The argument is a finished value before set runs, so v is not read once set may have changed
    // the members.
    properties.set("value", resolveAssignmentExpression(v ? *v : Value(), "value", unit, site));
}

void resolveComplexValue(Value& properties, const std::string& unit, ExpressionSite& site)
{
    Value* v = properties.find("value");
    if (!v || !v->is_object())
        return;
    // A missing part is added as null, so after this the object has both keys. Results are
    // recorded as value.real and value.imag.
    for (const char* part : {"real", "imag"}) {
        const Value* p = v->find(part);
        v->set(part, resolveAssignmentExpression(p ? *p : Value(), std::string("value.") + part,
                                                 unit, site));
    }
}

// The first column is evaluated with unit "1" whatever the field is; the second takes the unit of
// the field.
void resolveTableValue(Value& properties, const std::string& unit, ExpressionSite& site)
{
    Value* v = properties.find("value");
    if (!v || !v->is_array())
        return;
    for (std::size_t i = 0; i < v->items().size(); ++i) {
        Value& row = v->items()[i];
        // Rows that are not pairs are left alone without a diagnostic. They still count in i, so
        // the recorded keys match positions in the stored array.
        if (!row.is_array() || row.items().size() != 2)
            continue;
        const std::string field = indexed("value", i);
        row.items()[0] = resolveAssignmentExpression(row.items()[0], field + "[0]", "1", site);
        row.items()[1] = resolveAssignmentExpression(row.items()[1], field + "[1]", unit, site);
    }
}

// The feature gives the unit and v_type gives the shape of the value. A feature without a unit, or
// a v_type not listed, goes through resolveWholeValue with an empty unit, which keeps literals and
// refuses an expression.
void resolveSourceExpressions(Value& properties, const std::string& feature, ExpressionSite& site)
{
    if (!properties.is_object())
        return;
    const std::string unit = sourceValueUnit(feature);
    const std::string vType = textOf(properties.find("v_type"));
    if (unit.empty()) {
        resolveWholeValue(properties, "", site);
    } else if (vType == "scalar const") {
        resolveWholeValue(properties, unit, site);
    } else if (vType == "vector const") {
        if (Value* v = properties.find("value"); v && v->is_array())
            for (std::size_t i = 0; i < v->items().size(); ++i)
                v->items()[i] =
                    resolveAssignmentExpression(v->items()[i], indexed("value", i), unit, site);
    } else if (vType == "complex") {
        resolveComplexValue(properties, unit, site);
    } else if (vType == "table") {
        resolveTableValue(properties, unit, site);
    } else {
        resolveWholeValue(properties, "", site);
    }
    // These fields are handled whatever v_type was. The deg passed for phase is a default that a
    // rad unit in the expression object can replace.
    resolveMember(properties, "phase", "phase", "deg", site);
    resolveMember(properties, "num_turns", "num_turns", "1", site);
    if (feature == "PermanentMagnet")
        resolveMember(properties, "relative_angle_deg", "relative_angle_deg", "deg", site);
}

// Units are looked up by physics, feature and key together. A key without a unit still accepts
// literals but not expressions.
void resolveBoundaryExpressions(Value& properties, const std::string& physics,
                                const std::string& feature, ExpressionSite& site)
{
    if (!properties.is_object())
        return;
    const std::string base = physics + "." + feature + ".";
    for (const char* key : {"x", "y", "z", "Mix:Dirichlet", "Mix:Neumann"})
        resolveMember(properties, key, key, boundaryExpressionUnit(base + key), site);
    // The presence test means a boundary without a value does not gain a null one, as a source
    // would.
    if (properties.find("value")) {
        const std::string unit = boundaryExpressionUnit(base + "value");
        const std::string vType = textOf(properties.find("v_type"));
        if (vType == "table")
            resolveTableValue(properties, unit, site);
        else if (vType == "complex")
            resolveComplexValue(properties, unit, site);
        else
            resolveMember(properties, "value", "value", vType == "scalar const" ? unit : "", site);
    }
    resolveMember(properties, "phase", "phase", "deg", site);
}

// Attaches the unit's dimension to a value without scaling it, so the caller must pass a canonical
// value. referenced tells a number taken from a parameter from a bare literal.
detail::parameterQuantity unitQuantity(double value, const parameterUnit& unit, bool referenced)
{
    detail::parameterQuantity q{value, {}, referenced};
    for (std::size_t k = 0; k < q.dimension.size(); ++k)
        q.dimension[k] = unit.Dimension[k];
    return q;
}

} // namespace

// Evaluates one expression for a field of the given unit and does not touch the document. unit
// must be known to findParameterUnit, because the result of that lookup is dereferenced below
// without a test.
AssignmentExpressionResult
evaluateAssignmentExpression(const std::string& expression, const std::string& unit,
                             const std::vector<GlobalParameter>& parameters,
                             const std::map<std::string, ParameterValue>& values)
{
    using detail::LookupAnswer;
    detail::ParsedExpression parsed;
    if (!detail::parseParameterExpression(expression, parsed))
        return {false, 0, kInvalidConstant};
    const auto lookup = [&](const std::string& name) -> LookupAnswer {
        // The search runs from the back, so the last of several parameters with the same name
        // wins. If that one has no value the lookup fails; it does not fall back to an earlier
        // namesake.
        for (auto p = parameters.rbegin(); p != parameters.rend(); ++p) {
            if (p->Name != name)
                continue;
            // Expressions use names, but values are stored by ID. A missing entry means the
            // parameter has no usable value.
            const auto v = values.find(p->ID);
            const parameterUnit* pu = findParameterUnit(p->Unit);
            if (v == values.end() || !pu)
                return {
                    LookupAnswer::Kind::Failure, {}, "parameter " + quoted(name) + " is invalid"};
            return {
                LookupAnswer::Kind::Value, unitQuantity(v->second.CanonicalValue, *pu, true), {}};
        }
        return {LookupAnswer::Kind::Failure, {}, "undefined parameter " + quoted(name)};
    };
    const detail::EvaluationOutcome o = detail::evaluateParsedExpression(parsed, lookup);
    if (!o.ok)
        return {false, 0, o.failure};
    const parameterUnit& u = *findParameterUnit(unit);
    const detail::parameterQuantity target = unitQuantity(0, u, false);
    double result = 0;
    // A dimensionless result without references is read as a number in the field's unit and
    // converted: with Scale 0.001 and Offset 0, 5 becomes 0.005. Otherwise the dimensions must
    // match and the value is taken as canonical already, except that unit rad still applies its
    // Scale. Scaling it in general would convert a parameter twice.
    if (!o.quantity.referenced && o.quantity.dimension == detail::parameterDimension{})
        result = o.quantity.value * u.Scale + u.Offset;
    else if (o.quantity.dimension != target.dimension)
        return {false, 0, "expression dimension does not match source unit " + unit};
    else
        result = unit == kRadUnit ? o.quantity.value * u.Scale : o.quantity.value;
    // This comes after scaling because the conversion itself can overflow: 1e308 times a Scale of
    // 1000 is infinite.
    if (!std::isfinite(result))
        return {false, 0, kNotFinite};
    return {true, result, {}};
}

// Changes doc in place and returns the values, records and diagnostics. Global parameters are
// evaluated first, since the later steps read their values. Materials and initial values get
// references only; boundaries and sources get constant expressions as well. A failing field does
// not stop the rest.
ParameterEvaluation resolveGlobalParameterReferences(ParamsAuthoringDocumentV2& doc)
{
    ParameterEvaluation eval = EvaluateGlobalParameters(doc.GlobalParameters);
    if (doc.Materials)
        for (std::size_t i = 0; i < doc.Materials->size(); ++i)
            resolveReferences((*doc.Materials)[i].Properties, "material.",
                              indexed("params.materials", i) + ".properties", eval);
    const std::string& problemType = doc.Model.ProblemType;
    auto& a = doc.Assignments;
    if (a.Boundaries)
        for (std::size_t i = 0; i < a.Boundaries->size(); ++i) {
            AuthoringBoundaryAssignmentV2& b = (*a.Boundaries)[i];
            const std::string physics = b.Physics.empty() ? problemType : b.Physics;
            const std::string path = indexed("params.assignments.boundaries", i) + ".properties";
            // References come before expressions in the same properties, so a resolved one is a
            // plain number by the time expressions are handled. An object holding both keys fails
            // the reference shape here and, in a field that takes expressions, the expression
            // shape too.
            resolveReferences(b.Properties, "boundary." + physics + "." + b.Feature + ".", path,
                              eval);
            ExpressionSite site{doc.GlobalParameters, eval, eval.BoundaryValues, b.ID, path,
                                "boundary.expression"};
            resolveBoundaryExpressions(b.Properties, physics, b.Feature, site);
        }
    if (a.Sources)
        for (std::size_t i = 0; i < a.Sources->size(); ++i) {
            AuthoringSourceAssignmentV2& s = (*a.Sources)[i];
            // An assignment without physics of its own takes the problem type of the model.
            const std::string physics = s.Physics.empty() ? problemType : s.Physics;
            const std::string path = indexed("params.assignments.sources", i) + ".properties";
            resolveReferences(s.Properties, "source." + physics + "." + s.Feature + ".", path,
                              eval);
            ExpressionSite site{doc.GlobalParameters, eval, eval.SourceValues, s.ID, path,
                                "source.expression"};
            resolveSourceExpressions(s.Properties, s.Feature, site);
        }
    if (a.InitialValues)
        for (std::size_t i = 0; i < a.InitialValues->size(); ++i)
            resolveReferences((*a.InitialValues)[i].Properties, "initial." + problemType + ".",
                              indexed("params.assignments.initial_values", i) + ".properties",
                              eval);
    return eval;
}

// The document is copied by encoding it to text and decoding that text again, so resolving cannot
// change the caller's document. The resolved copy is dropped and just the evaluation is returned.
ParameterEvaluation PreviewGlobalParameters(const ParamsAuthoringDocumentV2& document)
{
    const auto copyFailed = [](const std::string& text) {
        ParameterEvaluation eval;
        // Resetting Values sets a failed copy apart from an evaluation that ran and found no
        // parameters.
        eval.Values.reset();
        eval.Diagnostics.push_back(errorDiagnostic("parameter.preview", "params", text));
        return eval;
    };
    std::string text;
    if (Error e = json::write(encodeParamsDocument(document), text))
        return copyFailed(e.text());
    const auto parsed = json::parse(text);
    if (parsed.err)
        return copyFailed(parsed.err.text());
    auto copy = decodeParamsDocument(parsed.value);
    if (copy.err)
        return copyFailed(copy.err.text());
    return resolveGlobalParameterReferences(copy.value);
}

} // namespace kor::solverinput
