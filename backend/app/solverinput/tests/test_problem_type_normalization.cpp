// Normalisation of the params document: a table of documents before and
// the members that matter after.
#include "ProblemTypeNormalization.h"

#include "JsonText.h"

#include <gtest/gtest.h>

#include <string>

using namespace kor::solverinput;
using kor::json::Value;

namespace {

Value normalized(const std::string& text)
{
    Value params = kor::json::parse(text).value;
    normalizeAuthoringParams(params);
    return params;
}

// The compact JSON of the member at a dotted path ("qms.Problem Description"),
// or "absent".
std::string at(const Value& v, const std::string& path)
{
    const Value* cur = &v;
    std::size_t start = 0;
    while (cur && start <= path.size()) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        cur = cur->is_object() ? cur->find(path.substr(start, dot - start)) : nullptr;
        start = dot + 1;
    }
    return cur ? kor::json::to_string(*cur) : "absent";
}

} // namespace

TEST(ProblemTypeNormalization, Table)
{
    struct Case {
        const char* name;
        std::string params;
        std::vector<std::pair<std::string, std::string>> expected; // path, compact JSON
    };
    const std::string solver = "Problem Description.Solver";
    const Case cases[] = {
        {"no problem type is qms",
         "{}",
         {{"ProblemType", R"("qms")"},
          {"Harmonic", "true"},
          {"TimeDependent", "false"},
          {"qms." + solver + ".Frequency", "50"},
          {"qms." + solver + ".time", R"({"apply":false})"},
          {"qms.Source", R"({"items":[],"num":0})"}}},
        {"a code outside the set",
         R"({"ProblemType":"wv","es":{"x":1}})",
         {{"wv." + solver + ".physics", R"("wv")"}, {"Harmonic", "absent"}, {"es", R"({"x":1})"}}},
        {"hct time axis",
         R"({"ProblemType":"hct","Dimension":2,"hct":{"Problem Description":{"Solver":{"time":{"dt":0.5,"steps":40,"time_step":1,"initial value":3}}}}})",
         {{"Parametric",
           R"({"items":[{"id":1,"kind":"time","name":"time","num_samples":41,"range":[0,20],"sampling_type":"uniform","unit":"s"}],"num":1})"},
          {"hct." + solver + ".time",
           R"({"apply":true,"dt":0.5,"set_from_motion":false,"steps":40})"},
          {"hct.Problem Description.Formulation", R"({"type":"primal"})"}}},
        {"ids 3 and 7.9 give the time item 8",
         R"({"ProblemType":"eldt","Dimension":3,"Parametric":{"items":[{"id":3},{"id":7.9},"x"]}})",
         {{"Parametric.num", "4"},
          {"Parametric.items",
           R"([{"id":3},{"id":7.9},"x",{"id":8,"kind":"time","name":"time","num_samples":11,"range":[0,20],"sampling_type":"uniform","unit":"s"}])"},
          {"eldt." + solver + ".time.initial value", "0"}}},
        {"fractional steps",
         R"({"ProblemType":"qmst","qmst":{"Problem Description":{"Solver":{"time":{"dt":1,"steps":2.5}}}}})",
         {{"Parametric", "absent"}}},
        {"null dt stays",
         R"({"ProblemType":"qmst","qmst":{"Problem Description":{"Solver":{"time":{"dt":null}}}}})",
         {{"Parametric", "absent"}, {"qmst." + solver + ".time.dt", "null"}}},
        {"huge steps",
         R"({"ProblemType":"qmst","qmst":{"Problem Description":{"Solver":{"time":{"dt":1,"steps":1e300}}}}})",
         {{"Parametric", "absent"}}},
        {"steady scalar time",
         R"({"ProblemType":"ms","ms":{"Boundary Condition":{"items":[{"a":{"v_type":"scalar time"},"b":{"c":{"v_type":"scalar time"}}}]}},"qmst":{}})",
         {{"ms.Boundary Condition.items",
           R"([{"a":{"v_type":"scalar const"},"b":{"c":{"v_type":"scalar time"}}}])"},
          {"qmst", "absent"}}},
        {"transient scalar time stays",
         R"({"ProblemType":"qmst","qmst":{"Source":{"items":[{"a":{"v_type":"scalar time"}}]}}})",
         {{"qmst.Source.items", R"([{"a":{"v_type":"scalar time"}}])"}}},
        {"3-D formulations",
         R"({"ProblemType":"ms","Dimension":3,"ms":{"Problem Description":{"Formulation":{"type":"dual"}}}})",
         {{"ms.Problem Description.Formulation", R"("dual")"}}},
        {"3-D formulation object of another type",
         R"({"ProblemType":"ms","Dimension":"3","ms":{"Problem Description":{"Formulation":{"type":"x"}}}})",
         {{"ms.Problem Description.Formulation", R"("primal")"}}},
        {"2-D formulation text",
         R"({"ProblemType":"ms","Dimension":"2","ms":{"Problem Description":{"Formulation":"dual"}}})",
         {{"ms.Problem Description.Formulation", R"({"type":"dual"})"}}},
        {"set_from_motion kept under apply",
         R"({"ProblemType":"qmst","qmst":{"Problem Description":{"Solver":{"time":{"set_from_motion":true}}}}})",
         {{"qmst." + solver + ".time.set_from_motion", "true"}}},
        {"material clean-up",
         R"({"Material":{"items":[{"name":"Fe","visual":1,"category":"m","library_id":2,"library_source":3},4]}})",
         {{"Material.items", R"([{"name":"Fe"},4])"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value after = normalized(c.params);
        for (const auto& [path, json] : c.expected)
            EXPECT_EQ(at(after, path), json) << path;
    }
}

TEST(ProblemTypeNormalization, DefaultBlock)
{
    EXPECT_EQ(
        kor::json::to_string(defaultProblemTypeBlock("hct")),
        R"({"Boundary Condition":{"items":[],"num":0},"InitialValueList":{"items":[],"num":0},)"
        R"("PortList":{"items":[],"num":0},"Problem Description":{"Formulation":"primal","Solver":{)"
        R"("iterative":{"max_iter":1000,"tolerance":1e-12,"type":"ssorcg"},"physics":"hct","time":{"apply":true,)"
        R"("dt":2,"steps":10},"type":"iterative"}},"Sensitive Parameter":{"items":[],"num":0},)"
        R"("Source":{"items":[],"num":0}})");
}
