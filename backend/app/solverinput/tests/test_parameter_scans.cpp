// Parameter scan points: a table of scans (cartesian axes with values,
// ranges and increments; rows) with the point values and the values written
// into the params copy; the refusals in the order they are checked; and a
// point whose global parameter makes an expression infinite, compiled.
#include "Compile.h"
#include "JsonText.h"
#include "ParameterScans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kor;
using namespace kor::solverinput;
using json::Value;

namespace {

// Every target kind once: a material, a complex boundary, a real source, a
// motion with a reference point, the constant frequency, a global parameter.
const char* const kDocument = R"({"schema_version":2,
  "solver":{"frequency":{"kind":"constant","value":50}},
  "global_parameters":[{"id":"g1","name":"a","expression":"2","unit":"1"}],
  "materials":[{"id":"iron","properties":{"mu_r":1000,"sigma":2e6}}],
  "assignments":{
    "boundaries":[{"id":"b1","properties":{"v_type":"complex","value":{"real":1,"imag":0}}}],
    "sources":[{"id":"s1","properties":{"v_type":"scalar const","value":10,"phase":0,"num_turns":3}}],
    "motions":[{"id":"m1","properties":{"increment":1,"reference_point":[0,0,0]}}]},
  "scan":SCAN})";

Value parse(const std::string& text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << v.err.text() << "\n" << text;
    return v.value;
}

// The capital SCAN in kDocument is the placeholder: find is case sensitive, so the key "scan"
// before it is not hit, and 4 is the placeholder's length. The word may not appear earlier in
// kDocument, or that place would be replaced instead. scan is raw JSON, so "null" gives a document
// without a scan.
Value document(const std::string& scan)
{
    std::string d = kDocument;
    d.replace(d.find("SCAN"), 4, scan);
    return parse(d);
}

// The value at a path of keys and list indices ("materials", "0", ...).
std::string at(const Value& v, const std::vector<const char*>& path)
{
    const Value* p = &v;
    // The type of the value reached decides how a key is read, not the look of the key: "0" is an
    // index in a list and would be a name in an object. A name that is not found leaves p null and
    // ends the walk.
    for (const char* key : path) {
        if (!p)
            break;
        if (p->is_array())
            p = &p->items().at(static_cast<std::size_t>(std::stoul(key)));
        else
            p = p->find(key);
    }
    // A missing path gives its own text, which differs from the "null" that a JSON null at the
    // path would give.
    return p ? json::to_string(*p) : "<absent>";
}

// more holds what follows the property. Plain axis members such as "values":[1,2] go behind the
// closed target; text that begins with "component" must carry the target's closing brace itself.
std::string axis(const std::string& kind, const std::string& id, const std::string& property,
                 const std::string& more)
{
    // For "component":2},"values":[7] the part up to and including the first brace finishes the
    // target, and the rest already begins with its comma. Without a component the target is closed
    // here and a comma is put before more. "component":0} with nothing behind it gives an axis
    // without values, which the rows mode accepts.
    return R"({"target":{"kind":")" + kind + R"(","id":")" + id + R"(","property":")" + property +
           "\"" +
           (more.rfind("\"component\"", 0) == 0 ? "," + more.substr(0, more.find('}') + 1) : "}") +
           (more.rfind("\"component\"", 0) == 0 ? more.substr(more.find('}') + 1) : "," + more) +
           "}";
}

} // namespace

TEST(ParameterScans, PointsAndWrittenValues)
{
    struct Case {
        const char* name;
        std::string scan;
        std::int64_t index;
        std::int64_t total;
        // The numbers as the point reports them. For a global parameter they differ in form from
        // what is written: 1000000 here, the text 1e+06 in the document.
        std::string values; // the point's values
        std::vector<std::pair<std::vector<const char*>, std::string>> written;
    };
    // Two values here and three in b make 2 * 3 = 6 points. With the last axis fastest, point 3
    // takes index 3 / 3 = 1 of a and index 3 % 3 = 0 of b, so it holds 2 and 10.
    const std::string a = axis("material", "iron", "mu_r", R"("values":[1,2])");
    const std::string b = axis("source", "s1", "value", R"("values":[10,20,30])");
    const std::string cartesian = R"({"mode":"cartesian","axes":[)" + a + "," + b + "]}";
    const std::vector<std::pair<std::vector<const char*>, std::string>> none;
    // These ranges include their end: 0 to 0.3 by 0.1 has four points, and the last must read 0.3
    // although 3 * 0.1 in doubles is 0.30000000000000004. A missing start counts as 0, so an end
    // of 9999 gives 10000 values. Increments add up from the start, which is itself a point:
    // [1,1,1] gives 0, 1, 2, 3. In rows mode the count comes from the rows, three here, and not
    // from the axes' values.
    const Case cases[] = {
        {"point 0 takes every first value",
         cartesian,
         0,
         6,
         "[1,10]",
         {{{"materials", "0", "properties", "mu_r"}, "1"},
          {{"assignments", "sources", "0", "properties", "value"}, "10"}}},
        {"the last axis varies fastest", cartesian, 1, 6, "[1,20]", none},
        {"point 3", cartesian, 3, 6, "[2,10]", none},
        {"the last point",
         cartesian,
         5,
         6,
         "[2,30]",
         {{{"materials", "0", "properties", "mu_r"}, "2"},
          {{"assignments", "sources", "0", "properties", "value"}, "30"}}},
        {"a range keeps its last point, rounded",
         R"({"mode":"cartesian","axes":[)" +
             axis("source", "s1", "phase",
                  R"("sampling":{"kind":"range","start":0,"end":0.3,"step":0.1})") +
             "]}",
         3,
         4,
         "[0.3]",
         {{{"assignments", "sources", "0", "properties", "phase"}, "0.3"}}},
        {"a falling range",
         R"({"mode":"cartesian","axes":[)" +
             axis("material", "iron", "sigma",
                  R"("sampling":{"kind":"range","start":1,"end":0,"step":-0.5})") +
             "]}",
         2,
         3,
         "[0]",
         {{{"materials", "0", "properties", "sigma"}, "0"}}},
        {"a range of one value",
         R"({"mode":"cartesian","axes":[)" +
             axis("material", "iron", "sigma",
                  R"("sampling":{"kind":"range","start":4,"end":4,"step":1})") +
             "]}",
         0, 1, "[4]", none},
        {"10000 values in a range",
         R"({"mode":"cartesian","axes":[)" +
             axis("material", "iron", "sigma",
                  R"("sampling":{"kind":"range","end":9999,"step":1})") +
             "]}",
         9999, 10000, "[9999]", none},
        {"increments from the start",
         R"({"mode":"cartesian","axes":[)" +
             axis("motion", "m1", "increment",
                  R"("sampling":{"kind":"increments","increments":[1,1,1]})") +
             "]}",
         3,
         4,
         "[3]",
         {{{"assignments", "motions", "0", "properties", "increment"}, "3"}}},
        {"rows, whatever the axes' values",
         R"({"mode":"rows","axes":[)" + a + "," + b + R"(],"rows":[[5,6],[7,8],[9,10]]})",
         1,
         3,
         "[7,8]",
         {{{"materials", "0", "properties", "mu_r"}, "7"},
          {{"assignments", "sources", "0", "properties", "value"}, "8"}}},
        {"complex parts, a component, the frequency",
         R"({"mode":"cartesian","axes":[)" +
             axis("boundary", "b1", "value.imag", R"("values":[0.5])") + "," +
             axis("motion", "m1", "reference_point", R"("component":2},"values":[7])") + "," +
             axis("frequency", "ignored", "value", R"("values":[60])") + "]}",
         0,
         1,
         "[0.5,7,60]",
         {{{"assignments", "boundaries", "0", "properties", "value", "imag"}, "0.5"},
          {{"assignments", "boundaries", "0", "properties", "value", "real"}, "1"},
          {{"assignments", "motions", "0", "properties", "reference_point"}, "[0,0,7]"},
          {{"solver", "frequency", "value"}, "60"}}},
        {"a global parameter becomes expression text",
         R"({"mode":"cartesian","axes":[)" +
             axis("global_parameter", "g1", "expression",
                  R"("values":[0.25,1000000,0.00001,123456.5])") +
             "]}",
         1,
         4,
         "[1000000]",
         {{{"global_parameters", "0", "expression"}, "\"1e+06\""}}},
        {"small and plain expression texts",
         R"({"mode":"cartesian","axes":[)" +
             axis("global_parameter", "g1", "expression", R"("values":[0.25,1e-5,123456.5])") +
             "]}",
         2,
         3,
         "[123456.5]",
         {{{"global_parameters", "0", "expression"}, "\"123456.5\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value params = document(c.scan);
        // Kept to show after the call that the input was not touched; the changes belong in
        // r.value.Params.
        const std::string before = json::to_string(params);
        auto r = ApplyParameterScanPoint(params, c.index);
        ASSERT_FALSE(r.err) << r.err.text();
        EXPECT_EQ(json::to_string(params), before);
        const ScanPoint& p = r.value.Point;
        EXPECT_EQ(p.Index, c.index);
        EXPECT_EQ(p.Total, c.total);
        EXPECT_EQ(at(p.toJSON(), {"values"}), c.values);
        EXPECT_EQ(p.Targets.size(), p.Values.size());
        // A write must leave its neighbours alone: value.imag keeps real at 1, and component 2
        // turns [0,0,0] into [0,0,7]. The frequency is reached although its axis gives an id that
        // matches nothing.
        for (const auto& [path, want] : c.written)
            EXPECT_EQ(at(r.value.Params, path), want);
    }
}

TEST(ParameterScans, ExpressionTexts)
{
    // The texts must keep the digits of the number: 123456.5 keeps its .5, which six significant
    // digits would lose. 1000000 and 0.00001 take the exponent form, 123456.5 and 0.0001 do not.
    const std::pair<double, const char*> cases[] = {
        {0.25, "0.25"},         {1000000, "1e+06"}, {0.00001, "1e-05"}, {0.0001, "0.0001"},
        {123456.5, "123456.5"}, {-2, "-2"},         {0, "0"},           {1.5e-300, "1.5e-300"}};
    for (const auto& [x, want] : cases) {
        Value params = document("null");
        // scanTargetSetter finds the place first and hands back a function that writes there. It
        // works without a scan in the document, as the "null" shows, and params must stay alive
        // until the setter has been called.
        auto setter =
            scanTargetSetter(params, "global_parameter", "g1", "expression", std::nullopt);
        ASSERT_FALSE(setter.err) << setter.err.text();
        setter.value(x);
        EXPECT_EQ(at(params, {"global_parameters", "0", "expression"}),
                  "\"" + std::string(want) + "\"")
            << x;
    }
}

TEST(ParameterScans, RecordAndDoubles)
{
    // In rows mode neither axis needs values: the first has none and the second an empty list. In
    // cartesian mode an empty list is refused, as the case "no values" in Refusals shows.
    const Value params =
        document(R"({"mode":"rows","axes":[)" +
                 axis("motion", "m1", "reference_point", R"("component":0})") + "," +
                 axis("frequency", "", "value", "\"values\":[]") + R"(],"rows":[[1.5,2]]})");
    auto r = ApplyParameterScanPoint(params, 0);
    ASSERT_FALSE(r.err) << r.err.text();
    // The frequency target has an empty id and no component, so neither key appears, while
    // component 0 of the motion is a real choice and must be written.
    EXPECT_EQ(
        json::to_string(r.value.Point.toJSON()),
        R"({"index":0,"total":1,"targets":[{"kind":"motion","id":"m1","property":"reference_point","component":0},)"
        R"({"kind":"frequency","property":"value"}],"values":[1.5,2]})");
    // Every number of the copy is a double: an integer above 2^53 loses its last digits.
    Value big = document(R"({"mode":"rows","axes":[)" +
                         axis("frequency", "", "value", "\"values\":[]") + R"(],"rows":[[1]]})");
    // 2^53 + 1 has no double of its own; it lies midway between 2^53 and 2^53 + 2 and is rounded
    // to the even one, 9007199254740992. count is no scan target, so the loss shows that the whole
    // copy is affected, not just the values written by the scan.
    big.set("count", Value::number_literal("9007199254740993").value());
    auto b = ApplyParameterScanPoint(big, 0);
    ASSERT_FALSE(b.err) << b.err.text();
    EXPECT_EQ(at(b.value.Params, {"count"}), "9007199254740992");
}

TEST(ParameterScans, Refusals)
{
    const std::string mu = axis("material", "iron", "mu_r", R"("values":[1,2])");
    const auto cartesian = [](const std::string& axes) {
        return R"({"mode":"cartesian","axes":[)" + axes + "]}";
    };
    const auto rows = [](const std::string& axes, const std::string& r) {
        return R"({"mode":"rows","axes":[)" + axes + R"(],"rows":)" + r + "}";
    };
    const auto sampled = [](const std::string& sampling) {
        return axis("material", "iron", "sigma", R"("sampling":)" + sampling);
    };
    // 100 values, 0 to 99, for the size limit: 2 * 100 * 100 * 6 = 120000 points are refused, and
    // 100 * 100 * 10 = 100000 are allowed. The second case asks for index 100000, one past the
    // last, so the complaint about the index proves that the size was accepted.
    const std::string many = "[" + [] {
        std::string v;
        for (int i = 0; i < 100; ++i)
            v += (i ? "," : "") + std::to_string(i);
        return v;
    }() + "]";
    struct Case {
        const char* name;
        std::string scan;
        std::int64_t index;
        // The part of the message after the common prefix. A reason ending in three dots is
        // compared up to the dots, so the bare dots in the last case ask for the prefix alone.
        std::string reason;
    };
    // The limits are exact: 0 to 10000 by 1 would be 10001 values and is refused, and 1e308 +
    // 1e308 overflows a double to infinity. An empty values list beside sampling already counts as
    // giving both. A target with component 0 and the same target without one are different, so the
    // answer there is a missing target and not a duplicate. An empty list of rows has no point 0,
    // so it is the index that is refused.
    const Case cases[] = {
        {"no scan", "null", 0, "add at least one target"},
        {"no axes", R"({"mode":"cartesian","axes":[]})", 0, "add at least one target"},
        {"another mode", R"({"mode":"Cartesian","axes":[)" + mu + "]}", 0,
         "mode must be cartesian or rows"},
        {"a duplicate target", cartesian(mu + "," + mu), 0, "duplicate target"},
        {"an unknown property", cartesian(axis("material", "iron", "epsilon", R"("values":[1])")),
         0, "target material/iron/epsilon is missing or is not a supported numeric input"},
        {"a missing item", cartesian(axis("material", "steel", "mu_r", R"("values":[1])")), 0,
         "target material/steel/mu_r is missing or is not a supported numeric input"},
        {"a property not there", cartesian(axis("material", "iron", "k", R"("values":[1])")), 0,
         "target material/iron/k is missing or is not a supported numeric input"},
        {"value.real on a real source",
         cartesian(axis("source", "s1", "value.real", R"("values":[1])")), 0,
         "target source/s1/value.real is missing or is not a supported numeric input"},
        {"phase on a complex boundary",
         cartesian(axis("boundary", "b1", "phase", R"("values":[1])")), 0,
         "target boundary/b1/phase is missing or is not a supported numeric input"},
        {"the object value of a complex boundary",
         cartesian(axis("boundary", "b1", "value", R"("values":[1])")), 0,
         "target boundary/b1/value is missing or is not a supported numeric input"},
        {"a component past the list",
         cartesian(axis("motion", "m1", "reference_point", R"("component":3},"values":[1])")), 0,
         "target motion/m1/reference_point is missing or is not a supported numeric input"},
        {"a list without a component",
         cartesian(axis("motion", "m1", "reference_point", R"("values":[1])")), 0,
         "target motion/m1/reference_point is missing or is not a supported numeric input"},
        {"a global parameter with a component",
         cartesian(axis("global_parameter", "g1", "expression", R"("component":0},"values":[1])")),
         0, "target global_parameter/g1/expression is missing or is not a supported numeric input"},
        {"component 0 and none are two targets; one fails",
         cartesian(axis("material", "iron", "mu_r", R"("component":0},"values":[1])") + "," + mu),
         0, "target material/iron/mu_r is missing or is not a supported numeric input"},
        {"values and sampling",
         cartesian(axis("material", "iron", "sigma", R"("values":[],"sampling":{"kind":"range"})")),
         0, "choose values or sampling, not both"},
        {"no values", cartesian(axis("material", "iron", "sigma", R"("values":[])")), 0,
         "each target needs values"},
        {"a range past 10000", cartesian(sampled(R"({"kind":"range","end":10000,"step":1})")), 0,
         "range must produce 1 to 10000 values in the step direction"},
        {"a range stepping away",
         cartesian(sampled(R"({"kind":"range","start":1,"end":0,"step":1})")), 0,
         "range must produce 1 to 10000 values in the step direction"},
        {"a range without a step", cartesian(sampled(R"({"kind":"range","end":1})")), 0,
         "range requires finite end and nonzero step"},
        {"no increments", cartesian(sampled(R"({"kind":"increments"})")), 0,
         "provide 1 to 9999 increments"},
        {"increments running over",
         cartesian(sampled(R"({"kind":"increments","start":1e308,"increments":[1e308]})")), 0,
         "increments and generated values must be finite"},
        {"an unknown sampling", cartesian(sampled(R"({"kind":"lin\"space"})")), 0,
         R"(unknown scan sampling kind "lin\"space")"},
        {"more than 100000 points",
         cartesian(mu + "," + axis("source", "s1", "value", "\"values\":" + many) + "," +
                   axis("source", "s1", "phase", "\"values\":" + many) + "," +
                   axis("source", "s1", "num_turns", "\"values\":[1,2,3,4,5,6]")),
         0, "a scan may hold at most 100000 points"},
        {"exactly 100000 points are accepted",
         cartesian(axis("source", "s1", "value", "\"values\":" + many) + "," +
                   axis("source", "s1", "phase", "\"values\":" + many) + "," +
                   axis("source", "s1", "num_turns", "\"values\":[1,2,3,4,5,6,7,8,9,10]")),
         100000, "point index is outside the scan"},
        {"a short row",
         rows(mu + "," + axis("source", "s1", "value", R"("values":[1])"), "[[1,2],[3]]"), 0,
         "each row must have one value per target"},
        {"no rows", rows(mu, "[]"), 0, "point index is outside the scan"},
        {"a negative index", rows(mu, "[[1]]"), -1, "point index is outside the scan"},
        {"past the last point",
         cartesian(mu + "," + axis("source", "s1", "value", R"("values":[10,20,30])")), 6,
         "point index is outside the scan"},
        {"a scan that is not an object", "[1]", 0, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ApplyParameterScanPoint(document(c.scan), c.index);
        ASSERT_TRUE(r.err);
        EXPECT_TRUE(r.err.is(ErrValidationFailed()));
        const std::string prefix = "solver input validation failed: parameter scan: ";
        if (c.reason.size() >= 3 && c.reason.substr(c.reason.size() - 3) == "...")
            EXPECT_EQ(r.err.text().substr(0, prefix.size() + c.reason.size() - 3),
                      prefix + c.reason.substr(0, c.reason.size() - 3));
        else
            EXPECT_EQ(r.err.text(), prefix + c.reason);
        // A refused point gives a null document, so a caller cannot go on with a half-written
        // copy.
        EXPECT_TRUE(r.value.Params.is_null());
    }
    // A row of more than 100000 points is refused before its rows are read.
    std::string hundredThousand = "[";
    // The bound is inclusive, which makes 100001 rows, one above the limit. Each row has one value
    // for the one target and index 0 exists, so the number of rows is the sole reason for the
    // refusal.
    for (int i = 0; i <= 100000; ++i)
        hundredThousand += (i ? ",[" : "[") + std::to_string(i) + "]";
    auto big = ApplyParameterScanPoint(document(rows(mu, hundredThousand + "]")), 0);
    EXPECT_EQ(
        big.err.text(),
        "solver input validation failed: parameter scan: a scan may hold at most 100000 points");
}

namespace {

// Two plates around a dielectric whose permittivity is the global parameter "e" = 1/a.
const char* const kPlates = R"({"schema_version":2,"mode":"mesh_bound",
  "model":{"dimension":2,"problem_type":"es","unit":"mm"},
  "solver":{"formulation":{"kind":"primal"},
            "linear":{"kind":"iterative","algorithm":"ssorcg","max_iterations":1000,"tolerance":1e-12}},
  "global_parameters":[{"id":"g-a","name":"a","expression":"2","unit":"1"},
                       {"id":"g-e","name":"e","expression":"1/a","unit":"1"}],
  "parameters":[],"materials":[{"id":"air","name":"Air","properties":{"eps_r":{"global_parameter_id":"g-e"}}}],
  "assignments":{"materials":[{"id":"m-air","name":"","material_id":"air","scope":{"kind":"all"},"domain_flags":{}}],
    "boundaries":[
      {"id":"b-top","name":"Top","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":3}]},
       "properties":{"v_type":"scalar const","value":1}},
      {"id":"b-bottom","name":"Bottom","feature":"Dirichlet","scope":{"kind":"direct","mesh_generation_id":"g1","members":[{"region_tag":1}]},
       "properties":{"v_type":"scalar const","value":0}}],
    "sources":[],"ports":[],"circuits":[],"motions":[],"initial_values":[]},
  "scan":{"mode":"cartesian","axes":[{"target":{"kind":"global_parameter","id":"g-a","property":"expression"},
                                      "values":[0.4,0]}]}})";

// The scan point is written into the params first and the copy is then compiled, so a global
// parameter changed by the scan is evaluated during Compile. Both points of kPlates must apply
// without an error, even the one with a = 0; its failure belongs to the compile.
Result<CompileResult> compilePoint(std::int64_t index, bool force)
{
    auto applied = ApplyParameterScanPoint(parse(kPlates), index);
    EXPECT_FALSE(applied.err) << applied.err.text();
    CompileRequest r;
    r.Snapshot.Params = applied.value.Params;
    r.Snapshot.ResultControlJSON = R"({"schema_version":2,"requests":[]})";
    // The generation g1 and the dimension 2 match kPlates, whose plates lie on boundary regions 3
    // and 1, both in the last list. Change the two together.
    r.MeshBinding = importedMeshBinding("g1", std::string(64, 'e'), 2, {1}, {1, 2, 3, 4});
    r.Force = force;
    return Compile(r);
}

} // namespace

TEST(ParameterScans, CompiledPoints)
{
    // a = 0.4: a relative permittivity of 2.5.
    auto ok = compilePoint(0, false);
    ASSERT_FALSE(ok.err) << ok.err.text();
    // The scan writes 0.4 into g-a, g-e evaluates to 1 / 0.4 = 2.5, and eps_r refers to g-e, so
    // 2.5 in the output shows that the change went through the whole chain.
    EXPECT_NE(ok.value.SolverInput.find("2.5"), std::string::npos) << ok.value.SolverInput;
    // a = 0: 1/a is not finite, a diagnostic that stops the compile.
    auto bad = compilePoint(1, false);
    ASSERT_TRUE(bad.err);
    EXPECT_TRUE(bad.err.is(ErrValidationFailed()));
    // The path names entry 1, the parameter e, because the 0 written into a is a valid expression
    // by itself; the division fails in 1/a.
    EXPECT_EQ(bad.err.text(), "solver input validation failed: parameter.expression at "
                              "params.global_parameters[1].expression: division by zero");
    EXPECT_TRUE(bad.value.SolverInput.empty());
    // Forced, the diagnostic stays as a warning and the reference is left
    // unresolved: no number is made up for it.
    auto forced = compilePoint(1, true);
    ASSERT_FALSE(forced.err) << forced.err.text();
    bool warned = false;
    // Path and severity must both fit: with force the same finding must still be present and must
    // no longer count as an error.
    for (const Diagnostic& d : forced.value.Diagnostics)
        warned = warned || (d.Path == "params.global_parameters[1].expression" &&
                            d.Severity != kSeverityError);
    EXPECT_TRUE(warned);
    EXPECT_NE(forced.value.SolverInput.find(R"("eps_r":{"global_parameter_id":"g-e"})"),
              std::string::npos);
    // The search covers the whole output, names and ids included, so a word such as "info" added
    // to kPlates could make it fail without a bad number.
    for (const char* text : {"nan", "inf", "NaN", "Infinity"})
        EXPECT_EQ(forced.value.SolverInput.find(text), std::string::npos) << text;
}
