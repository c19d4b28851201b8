// References to global parameters and constant expressions in properties:
// what each property becomes, what is recorded, what is reported; and the
// preview, which leaves the document it is given alone.
#include "GlobalParameters.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>

using namespace kor::solverinput;
using kor::json::Value;

namespace {

// The text goes through decodeParamsDocument, so the tests hand the resolver a typed document and
// not raw JSON. Both steps report with EXPECT and go on; a failure here explains the mismatches
// that follow it.
ParamsAuthoringDocumentV2 document(const std::string& text)
{
    const auto parsed = kor::json::parse(text);
    EXPECT_FALSE(parsed.err) << parsed.err.text();
    auto doc = decodeParamsDocument(parsed.value);
    EXPECT_FALSE(doc.err) << doc.err.text();
    return doc.value;
}

// A document with the given globals and one source, boundary and material.
std::string withOne(const std::string& problem, const std::string& globals, const std::string& kind,
                    const std::string& item)
{
    // A material goes into a list at the top of the document. Another kind is used as the key of
    // its list inside assignments, so it must be spelled as that key: sources, boundaries or
    // initial_values. globals and item are pasted in as raw JSON.
    return R"({"model":{"problem_type":")" + problem + R"("},"global_parameters":)" + globals +
           (kind == "material" ? R"(,"materials":[)" + item + "]"
                               : R"(,"assignments":{")" + kind + R"(":[)" + item + "]}") +
           "}";
}

// Diagnostics are written in the order of the list, so comparing the text checks their order too,
// and an empty text means there were none. Severity is left out here; RecordsReplacedConstants
// compares it.
std::string diagnosticsText(const ParameterEvaluation& e)
{
    std::string out;
    for (const Diagnostic& d : e.Diagnostics)
        out += d.Code + " @ " + d.Path + ": " + d.Message + "\n";
    return out;
}

// The result refers into doc and must not outlive it. Index 0 is enough because withOne puts in
// one item. A kind not named here is taken as boundaries, so a new kind in the table needs its own
// branch.
const Value& propertiesOf(const ParamsAuthoringDocumentV2& doc, const std::string& kind)
{
    if (kind == "material")
        return (*doc.Materials)[0].Properties;
    if (kind == "sources")
        return (*doc.Assignments.Sources)[0].Properties;
    if (kind == "initial_values")
        return (*doc.Assignments.InitialValues)[0].Properties;
    return (*doc.Assignments.Boundaries)[0].Properties;
}

} // namespace

TEST(ParameterReferences, PropertiesTable)
{
    // The rows also pin down where an expression may stand. A scalar const value takes one, a
    // vector takes them item by item, and a table takes them in the first two cells of a row and
    // leaves a third as it is, without a report. A unit beside the expression is accepted for a
    // phase in rad and refused on value and num_turns, even though A would fit the current.
    struct Case {
        const char* name;
        std::string problem, globals, kind, item;
        // A resolved field becomes a plain number; a refused one keeps its whole object, so the
        // input is not lost. Keys are expected in alphabetical order whatever the item's order,
        // and a source without a value ends up with value null.
        std::string properties; // compact JSON after the walk
        // The order counts: the failing parameter a is reported first with its division by zero,
        // then y, which uses it, then z, whose parameter b does not exist. For material properties
        // mu_r is reported before sigma, though the item names sigma first.
        std::string
            diagnostics; // "code @ path: message" lines of the walk (after the parameter ones)
    };
    // The unit S/m fits sigma, giving 2000000, but not k, which wants W/(m*K), so one parameter
    // serves both an accepted and a refused reference.
    const std::string p1Sigma = R"([{"id":"p1","name":"s","expression":"2e6","unit":"S/m"}])";
    const std::string sourcePath = "params.assignments.sources[0].properties";
    const std::string expected = "expected a constant expression for this " + sourcePath + " field";
    // Values are brought to the field's unit before they are written: 20 degC becomes 20 + 273.15
    // = 293.15 K, and I0*2 with I0 = 500 mA becomes 0.5 A * 2 = 1. Phases are written in degrees:
    // pi/4 with unit rad gives 45, and 0.5 gives 0.5 * 180/pi = 28.65. A parameter of 90 deg stays
    // 90 without a unit; with rad its number 90 is multiplied by 180/pi too, which gives 5156.62.
    // Turns must be whole, so 10/2 gives 5 and 2.5 is refused, while phase takes 2.5.
    const Case cases[] = {
        {"material reference", "ms", p1Sigma, "material",
         R"({"id":"m","properties":{"sigma":{"global_parameter_id":"p1"}}})",
         R"({"sigma":2000000})", ""},
        {"reference of another dimension", "ms", p1Sigma, "material",
         R"({"id":"m","properties":{"k":{"global_parameter_id":"p1"}}})",
         R"({"k":{"global_parameter_id":"p1"}})",
         "parameter.reference @ params.materials[0].properties.k: Parameter unit S/m does not "
         "match field unit "
         "W/(m*K)\n"},
        {"degC into a kelvin field", "hct",
         R"([{"id":"p1","name":"T0","expression":"20","unit":"degC"}])", "boundaries",
         R"({"id":"b","feature":"Dirichlet","properties":{"value":{"global_parameter_id":"p1"}}})",
         R"({"value":293.15})", ""},
        {"reference shapes", "ms", p1Sigma, "material",
         R"({"id":"m","properties":{"sigma":{"global_parameter_id":"p1","note":"x"},"mu_r":{"global_parameter_id":5}}})",
         R"({"mu_r":{"global_parameter_id":5},"sigma":{"global_parameter_id":"p1","note":"x"}})",
         "parameter.reference @ params.materials[0].properties.mu_r: Expected a "
         "global_parameter_id reference\n"
         "parameter.reference @ params.materials[0].properties.sigma: Expected a "
         "global_parameter_id reference\n"},
        {"nested and unknown fields", "ms", p1Sigma, "material",
         R"({"id":"m","properties":{"deep":{"x":{"global_parameter_id":"p1"}},"Br":{"global_parameter_id":"p1"}}})",
         R"({"Br":{"global_parameter_id":"p1"},"deep":{"x":{"global_parameter_id":"p1"}}})",
         "parameter.reference @ params.materials[0].properties.Br: This field does not support "
         "global parameter "
         "references\n"},
        {"initial value", "hct", R"([{"id":"p1","name":"T0","expression":"300","unit":"K"}])",
         "initial_values", R"({"id":"i","properties":{"value":{"global_parameter_id":"p1"}}})",
         R"({"value":300})", ""},
        {"scalar current in mA", "qms",
         R"([{"id":"i0","name":"I0","expression":"500","unit":"mA"}])", "sources",
         R"({"id":"s1","feature":"Current","properties":{"v_type":"scalar const","value":{"constant_expression":"I0*2"}}})",
         R"({"v_type":"scalar const","value":1})", ""},
        {"phase in rad, a phase in mm, a unit on value", "qms", "[]", "sources",
         R"({"id":"s1","feature":"Current","properties":{"v_type":"scalar const","phase":{"constant_expression":"pi/4","unit":"rad"},
             "value":{"constant_expression":"2","unit":"A"},"num_turns":{"constant_expression":"45","unit":"mm"}}})",
         R"({"num_turns":{"constant_expression":"45","unit":"mm"},"phase":45,"v_type":"scalar const","value":{"constant_expression":"2","unit":"A"}})",
         "source.expression @ " + sourcePath + ".value: " + expected + "\nsource.expression @ " +
             sourcePath + ".num_turns: " + expected + "\n"},
        {"turns", "qms", "[]", "sources",
         R"({"id":"s1","feature":"Coil2d","properties":{"v_type":"x","num_turns":{"constant_expression":"10/2"},"value":{"constant_expression":"2.5"},"phase":{"constant_expression":"2.5"}}})",
         R"({"num_turns":5,"phase":2.5,"v_type":"x","value":{"constant_expression":"2.5"}})",
         "source.expression @ " + sourcePath + ".value: " + expected + "\n"},
        {"turns must be whole", "qms", "[]", "sources",
         R"({"id":"s1","feature":"Current","properties":{"num_turns":{"constant_expression":"2.5"}}})",
         R"({"num_turns":{"constant_expression":"2.5"},"value":null})",
         "source.expression @ " + sourcePath + ".num_turns: turns must evaluate to an integer\n"},
        {"dimensionless phase in rad", "qms",
         R"([{"id":"f","name":"phi","expression":"0.5","unit":"1"}])", "sources",
         R"({"id":"s1","feature":"Voltage","properties":{"phase":{"constant_expression":"phi","unit":"rad"}}})",
         R"({"phase":28.64788975654116,"value":null})", ""},
        {"degree parameter, rad unit", "qms",
         R"([{"id":"f","name":"phi","expression":"90","unit":"deg"}])", "sources",
         R"({"id":"s1","feature":"Voltage","properties":{"phase":{"constant_expression":"phi","unit":"rad"}}})",
         R"({"phase":5156.620156177409,"value":null})", ""},
        {"degree parameter, field unit", "qms",
         R"([{"id":"f","name":"phi","expression":"90","unit":"deg"}])", "sources",
         R"({"id":"s1","feature":"Voltage","properties":{"phase":{"constant_expression":"phi"}}})",
         R"({"phase":90,"value":null})", ""},
        {"vector const", "ms", "[]", "sources",
         R"({"id":"s1","feature":"CurrentDensity","properties":{"v_type":"vector const","value":[{"constant_expression":"1"},2]}})",
         R"({"v_type":"vector const","value":[1,2]})", ""},
        {"table rows", "ms", R"([{"id":"t","name":"t0","expression":"2","unit":"1"}])", "sources",
         R"({"id":"s1","feature":"Current","properties":{"v_type":"table","value":[[{"constant_expression":"t0"},3],[1,2,{"constant_expression":"1"}]]}})",
         R"({"v_type":"table","value":[[2,3],[1,2,{"constant_expression":"1"}]]})", ""},
        {"complex parts", "qms", "[]", "sources",
         R"({"id":"s1","feature":"Current","properties":{"v_type":"complex","value":{"real":{"constant_expression":"3"}}}})",
         R"({"v_type":"complex","value":{"imag":null,"real":3}})", ""},
        {"scalar const without value", "ms", "[]", "sources",
         R"({"id":"s1","feature":"Current","properties":{"v_type":"scalar const"}})",
         R"({"v_type":"scalar const","value":null})", ""},
        {"boundary value without a known unit", "es", "[]", "boundaries",
         R"({"id":"b","feature":"Dirichlet","properties":{"v_type":"expression","value":{"constant_expression":"1"}}})",
         R"({"v_type":"expression","value":{"constant_expression":"1"}})",
         "boundary.expression @ params.assignments.boundaries[0].properties.value: expected a "
         "constant expression for "
         "this params.assignments.boundaries[0].properties field\n"},
        {"boundary components and a failing parameter", "elst",
         R"([{"id":"a","name":"a","expression":"1/0","unit":"mm"}])", "boundaries",
         R"({"id":"b","feature":"Dirichlet","properties":{"x":{"constant_expression":"2"},"y":{"constant_expression":"a"},"z":{"constant_expression":"b"}}})",
         R"({"x":2,"y":{"constant_expression":"a"},"z":{"constant_expression":"b"}})",
         "parameter.expression @ params.global_parameters[0].expression: division by zero\n"
         "boundary.expression @ params.assignments.boundaries[0].properties.y: parameter \"a\" is "
         "invalid\n"
         "boundary.expression @ params.assignments.boundaries[0].properties.z: undefined parameter "
         "\"b\"\n"},
        {"duplicate parameter ids", "ms",
         R"([{"id":"p1","name":"a","expression":"1","unit":"S/m"},{"id":"p1","name":"b","expression":"1","unit":"S/m"}])",
         "material", R"({"id":"m","properties":{"sigma":{"global_parameter_id":"p1"}}})",
         R"({"sigma":{"global_parameter_id":"p1"}})",
         "parameter.identity @ params.global_parameters[1].id: Parameter ID must be nonempty and "
         "unique\n"
         "parameter.reference @ params.materials[0].properties.sigma: Referenced global parameter "
         "is missing or "
         "invalid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamsAuthoringDocumentV2 doc = document(withOne(c.problem, c.globals, c.kind, c.item));
        // The call rewrites doc in place, so the properties are read after it, and e carries the
        // reports of both the parameters and the fields.
        const ParameterEvaluation e = resolveGlobalParameterReferences(doc);
        EXPECT_EQ(kor::json::to_string(propertiesOf(doc, c.kind)), c.properties);
        EXPECT_EQ(diagnosticsText(e), c.diagnostics);
    }
}

TEST(ParameterReferences, RecordsReplacedConstants)
{
    // I0/I0 equals 1 just like the first component, but it has no dimension where the field wants
    // A/m^2, so it is refused. The bare 1 is taken to be in the field's unit already. One value
    // thus holds a replaced and a refused component side by side.
    ParamsAuthoringDocumentV2 doc = document(withOne(
        "qms", R"([{"id":"i0","name":"I0","expression":"500","unit":"mA"}])", "sources",
        R"({"id":"s1","feature":"CurrentDensity","properties":{"v_type":"vector const","phase":{"constant_expression":"30"},"value":[{"constant_expression":"1"},{"constant_expression":"I0/I0"}]}})"));
    const ParameterEvaluation e = resolveGlobalParameterReferences(doc);
    // 500 is the number in the parameter's own unit and 0.5 the one in A. source_values is keyed
    // by source id and then by field, with the index for a list item: phase and value[0] are
    // there, while value[1] was not replaced and has no entry.
    EXPECT_EQ(
        kor::json::to_string(e.toJSON()),
        R"({"values":{"i0":{"value":500,"canonical_value":0.5,"unit":"mA"}},"diagnostics":[{"severity":"error",)"
        R"("code":"source.expression","path":"params.assignments.sources[0].properties.value[1]",)"
        R"("message":"expression dimension does not match source unit A/m^2"}],)"
        R"("source_values":{"s1":{"phase":30,"value[0]":1}}})");
}

TEST(ParameterReferences, PreviewLeavesTheDocumentAlone)
{
    // sigma can be resolved and k names a parameter that does not exist, so the preview has both a
    // replacement it must not leave behind and a problem to report.
    const ParamsAuthoringDocumentV2 doc = document(withOne(
        "ms", R"([{"id":"p1","name":"s","expression":"2e6","unit":"S/m"}])", "material",
        R"({"id":"m","properties":{"sigma":{"global_parameter_id":"p1"},"k":{"global_parameter_id":"p9"}}})"));
    const std::string before = kor::json::to_string(encodeParamsDocument(doc));
    const ParameterEvaluation e = PreviewGlobalParameters(doc);
    EXPECT_EQ(kor::json::to_string(encodeParamsDocument(doc)), before);
    // There is no source_values key, since no source had a constant replaced; the parameter's own
    // values are reported all the same.
    EXPECT_EQ(
        kor::json::to_string(e.toJSON()),
        R"({"values":{"p1":{"value":2000000,"canonical_value":2000000,"unit":"S/m"}},"diagnostics":[)"
        R"({"severity":"error","code":"parameter.reference","path":"params.materials[0].properties.k",)"
        R"("message":"Referenced global parameter is missing or invalid"}]})");
}
