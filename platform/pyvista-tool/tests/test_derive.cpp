// The tool's "derive" command on the published result of a real runnex run
// of the parallel-plate capacitor (10 V over 2 mm: E = 5000 V/m in the
// gap): the workspace is laid out as the backend lays it out (the sealed
// recipe in its manifest, the dataset descriptor, result.vtu and the
// boundary support), and the outputs must pass the backend's own checks of
// the derivation report and the value files. The expression language is
// tested on its own.
#include "runnex_runs.h"
#include "tool_runs.h"

#include "DerivationOutputs.h"
#include "DerivationRecipe.h"
#include "Expression.h"
#include "JsonText.h"
#include "Read.h"
#include "ResultManifest.h"
#include "WorkFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <cmath>
#include <unistd.h>

namespace {

using namespace runnex_test;
using nlohmann::json;
using pyvista_tool_test::run_tool;
namespace dv = kor::derivation;
namespace rp = kor::resultpublisher;

constexpr double kField = 5000.0; // 10 V over 2 mm
constexpr double kArea = 20.0;    // 10 mm x 2 mm, in the grid's millimetres
constexpr const char* kResultSetID =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// One capacitor solve at 10 V, finalized: its result.vtu, its boundary view
// and its report, shared by every case.
class Derive : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder; the removal below clears what an earlier process with the same id may have left.
        root_ = fs::temp_directory_path() / ("pyvista_tool_derive_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::path work;
        pyvista_tool_test::publish_capacitor(root_, work);
        // A failed ASSERT inside the helper returns from the helper only. Without this check the
        // setup would go on to read a report that may not exist.
        if (testing::Test::HasFatalFailure())
            return;
        const auto report =
            rp::decodeFinalizationReport(read_file(work / "output/result_finalize.json"));
        ASSERT_FALSE(report.err) << report.err.text();
        // Set only once the report has been decoded; manifest() and workspace() dereference it
        // without a check.
        report_ = new rp::Finalization(report.value);
        published_ = work;
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the setup stopped before
        // the report was decoded.
        delete report_;
        fs::remove_all(root_);
    }

    // The result set manifest's JSON as the recipe checks read it.
    static kor::json::Value manifest()
    {
        // Describes fields by name, association, component count and role. The descriptor that
        // workspace() writes adds whether each one is renderable.
        json fields = json::array();
        for (const rp::ManifestField& f : report_->Fields)
            fields.push_back({{"name", f.Name},
                              {"association", f.Association},
                              {"components", f.Components},
                              {"role", f.Role}});
        json supports = json::array();
        for (const rp::FinalizedSupport& s : report_->Supports)
            supports.push_back({{"kind", s.Kind},
                                {"dimension", s.Dimension},
                                {"marker", s.Marker},
                                {"ids", s.IDs}});
        const json m = {{"dimension", report_->Dimension},
                        {"domain_ids", report_->DomainIDs},
                        {"supports", supports},
                        {"fields", fields},
                        {"series", json::array()}};
        // The document is built with nlohmann's type and parsed again because the recipe checks
        // take the backend's own JSON value.
        return kor::json::parse(m.dump()).value;
    }

    // A derivation workspace for the draft: sealed as the backend seals it
    // (checked, marshalled, in its manifest with sorted keys), with the
    // descriptor, result.vtu and the boundary support.
    fs::path workspace(const std::string& name, const json& draft, dv::CalculationInputPlan& plan)
    {
        // The draft goes through decoding, normalising, validation and marshalling in that order,
        // each step using the result of the one before. Errors are reported with EXPECT because
        // ASSERT cannot be used in a function that returns a value, so a bad draft marks the test
        // as failed but the steps still run.
        const auto decoded = dv::decodeRecipeDraft(kor::json::parse(draft.dump()).value);
        EXPECT_FALSE(decoded.err) << decoded.err.text();
        const dv::RecipeDraft d =
            dv::NormalizeRecipeDraft(decoded.value.Filters, decoded.value.Evaluations);
        const kor::Error invalid = dv::ValidateRecipeDraft(d.Filters, d.Evaluations, manifest());
        EXPECT_FALSE(invalid) << invalid.text();
        const auto sealed =
            dv::MarshalRecipe(d.Filters, d.Evaluations, "{\"postprocessing_1\":{}}");
        EXPECT_FALSE(sealed.err) << sealed.err.text();
        // The plan takes its recipe from the sealed text decoded again, not from the draft, so the
        // later output check compares against the same recipe the tool reads.
        const auto spec = dv::decodeRecipeSpec(kor::json::parse(sealed.value).value);
        EXPECT_FALSE(spec.err) << spec.err.text();
        plan.Recipe = spec.value;
        plan.NeedsCanonical = true;

        const fs::path w = root_ / name;
        // Names are reused: each refusal case builds the workspace "refusal". Leftover outputs of
        // the previous case would spoil the check that no report was written.
        fs::remove_all(w);
        fs::create_directories(w / "input/supports");
        // The inputs are copies, so a case can change or delete them without harming the published
        // files that the other cases share.
        fs::copy_file(published_ / "output/result.vtu", w / "input/result.vtu");
        fs::copy_file(published_ / "input/solve/calculation/mesh_boundary.vtk",
                      w / "input/supports/boundary.vtk");
        // nlohmann's default object type keeps its keys sorted, so parsing the sealed text and
        // dumping it here yields the sorted keys.
        const json recipeManifest = {{"schema_version", 1}, {"recipe", json::parse(sealed.value)}};
        write_file(w / "input/recipe.json", recipeManifest.dump());
        json fields = json::array();
        for (const rp::ManifestField& f : report_->Fields)
            fields.push_back({{"name", f.Name},
                              {"association", f.Association},
                              {"components", f.Components},
                              {"role", f.Role},
                              {"renderable", f.Renderable}});
        // Paths in the descriptor are relative to the input folder and must match the two copies
        // made above. The support's ids come from the report, and at(0) throws if the solve
        // published no support.
        const json descriptor = {{"schema_version", 2},
                                 {"result_set_id", kResultSetID},
                                 {"dimension", report_->Dimension},
                                 {"canonical", {{"artifact_id", "c"}, {"path", "result.vtu"}}},
                                 {"domain_ids", report_->DomainIDs},
                                 {"supports", json::array({{{"kind", "boundary"},
                                                            {"dimension", 1},
                                                            {"marker", "facet_refs"},
                                                            {"ids", report_->Supports.at(0).IDs},
                                                            {"artifact_id", "b"},
                                                            {"path", "supports/boundary.vtk"}}})},
                                 {"fields", fields},
                                 {"series", json::array()},
                                 {"analysis_capability_ids", json::array()}};
        write_file(w / "input/dataset.json", descriptor.dump());
        return w;
    }

    static fs::path root_, published_;
    static rp::Finalization* report_;
};
fs::path Derive::root_, Derive::published_;
rp::Finalization* Derive::report_ = nullptr;

// Selects one array of the result and what to take from it: "scalar" for Mag_E, and a component
// such as "x" or the "magnitude" for E_Field.
json fieldSel(const char* name, const char* association, const char* component)
{
    return {{"name", name}, {"association", association}, {"component", component}};
}

// Builds the part that the evaluations have in common; the caller adds the field, expressions or
// points. An empty op leaves the operator key out altogether, as the point evaluation needs.
json evaluation(const std::string& id, const std::string& kind, const std::string& op,
                const std::string& support, const json& scope)
{
    json e = {{"id", id},
              {"label", "L " + id},
              {"kind", kind},
              {"support", support},
              {"source", {{"kind", "canonical_result"}}},
              {"scope", scope}};
    if (!op.empty())
        e["operator"] = op;
    return e;
}

const json kAll = {{"kind", "all"}};

TEST_F(Derive, CapacitorViewsAndValuesPassTheBackendsChecks)
{
    // The order in which evaluations are added matters: the results come back in the same order
    // and are checked by index, from 0 for "avg" to 6 for "span".
    json draft = {{"view", {{"filters", json::array()}}}, {"evaluations", json::array()}};
    json& filters = draft["view"]["filters"];
    // The plane stands at mid-width, x = 5 of 10, with its normal along +x, the side that the clip
    // keeps.
    filters.push_back(
        {{"id", "half"}, {"type", "clip"}, {"origin", {5, 1, 0}}, {"normal", {1, 0, 0}}});
    filters.push_back({{"id", "gap"},
                       {"type", "slice"},
                       {"origin", {5, 1, 0}},
                       {"normal", {1, 0, 0}},
                       {"label", "Across the gap"}});
    // The field is uniform, so the levels have next to no range to divide. No assertion below
    // opens this view; it counts among the four the tool reports.
    filters.push_back({{"id", "levels"}, {"type", "contour"}, {"field", "Mag_E"}, {"levels", 3}});
    filters.push_back({{"id", "lines"},
                       {"type", "streamline"},
                       {"field", "E_Field"},
                       {"seed_center", {5, 1, 0}},
                       {"seed_radius", 0.5},
                       {"n_points", 8}});
    json& evals = draft["evaluations"];
    json e = evaluation("avg", "reduction", "average", "surface", kAll);
    e["field"] = fieldSel("Mag_E", "point", "scalar");
    evals.push_back(e);
    // The integral of the constant 1 is the area itself, 10 * 2 = 20, which tests the integration
    // weights without any field.
    e = evaluation("area", "reduction", "integral", "surface", kAll);
    // A braced list with a single JSON object in it can be taken for the object itself, so lists
    // of one are spelled out with json::array.
    e["expressions"] =
        json::array({{{"id", "one"}, {"label", "One"}, {"text", "1"}, {"bindings", nullptr}}});
    evals.push_back(e);
    e = evaluation("mid", "point", "", "point", kAll);
    e["point"] = {5, 1, 0};
    e["field"] = fieldSel("Mag_E", "point", "scalar");
    evals.push_back(e);
    e = evaluation("norm", "reduction", "maximum", "surface",
                   {{"kind", "top_domains"}, {"ids", json::array({1})}});
    // Two routes to the same number. The field runs straight across the gap, so ex is about 0 and
    // sqrt(0^2 + 5000^2) * 1 = 5000, which the magnitude selected directly must match. The binding
    // k shows that a constant can stand where a field does.
    e["expressions"] = {
        {{"id", "n"},
         {"label", "|E| from components"},
         {"text", "sqrt(ex^2 + ey^2) * k"},
         {"bindings",
          {{{"symbol", "ex"}, {"field", fieldSel("E_Field", "cell", "x")}},
           {{"symbol", "ey"}, {"field", fieldSel("E_Field", "cell", "y")}},
           {{"symbol", "k"}, {"constant", {{"value", 1}}}}}}},
        {{"id", "m"},
         {"label", "Magnitude"},
         {"text", "abs(m)"},
         {"bindings",
          json::array({{{"symbol", "m"}, {"field", fieldSel("E_Field", "cell", "magnitude")}}})}}};
    evals.push_back(e);
    // Restricts the evaluation to one boundary, the top plate. The rms of a uniform field is its
    // value, and the measure becomes a length of 10 instead of an area.
    e = evaluation("plate", "reduction", "rms", "line",
                   {{"kind", "boundaries"}, {"ids", json::array({3})}});
    e["field"] = fieldSel("Mag_E", "point", "scalar");
    evals.push_back(e);
    evals.push_back(evaluation("size", "measurement", "measure", "surface", kAll));
    e = evaluation("span", "measurement", "measure", "distance", kAll);
    // A 3-4-5 triangle: sqrt(3^2 + 4^2) = 5. The second point lies outside the gap, whose height
    // is 2, so the distance does not depend on the grid.
    e["points"] = {{0, 0, 0}, {3, 4, 0}};
    evals.push_back(e);

    dv::CalculationInputPlan plan;
    const fs::path w = workspace("capacitor", draft, plan);
    const Outcome o = run_tool({"derive", w.string()}, root_);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("derive: 4 views and 7 values written"), std::string::npos) << o.out;

    // Runs the backend's validation on the files with the same plan and result set id that the
    // workspace was built from. The values checked below are the ones it read back, not the tool's
    // console output.
    const auto checked =
        dv::validateDerivationOutputs(kor::Context::background(), w.string(), kResultSetID, plan);
    ASSERT_FALSE(checked.err) << checked.err.text();
    const std::vector<dv::ValueResult>& v = checked.value.Values;
    ASSERT_EQ(v.size(), 7u);
    // The at() calls throw when a row or column is missing, which fails the test instead of
    // reading past the end. The index k is covered by the size check above.
    auto cell = [&](std::size_t k, std::size_t column = 0) {
        return v[k].Rows.at(0).Values.at(column).Value;
    };
    EXPECT_NEAR(cell(0), kField, kField * 1e-9);
    EXPECT_NEAR(v[0].Rows[0].Measure->Value, kArea, kArea * 1e-12);
    EXPECT_EQ(v[0].Rows[0].Values[0].ValueCount, 33); // the 11 x 3 nodes
    EXPECT_NEAR(cell(1), kArea, kArea * 1e-12);
    // The 11 x 3 nodes enclose 10 x 2 squares, and 40 cells are two triangles in each.
    EXPECT_EQ(v[1].Rows[0].Values[0].ValueCount, 40); // constants are sampled per cell
    EXPECT_NEAR(cell(2), kField, kField * 1e-9);
    // This evaluation has two expressions, and they come back as a table with one column for each.
    EXPECT_EQ(v[3].Kind, "table");
    EXPECT_NEAR(cell(3, 0), kField, kField * 1e-9);
    EXPECT_NEAR(cell(3, 1), kField, kField * 1e-9);
    EXPECT_NEAR(cell(4), kField, kField * 1e-9);           // along the top plate
    EXPECT_NEAR(v[4].Rows[0].Measure->Value, 10.0, 1e-12); // its length
    EXPECT_NEAR(cell(5), kArea, kArea * 1e-12);
    EXPECT_DOUBLE_EQ(cell(6), 5.0);
    // A distance between two points has no support to measure, unlike the surface and line
    // evaluations.
    EXPECT_FALSE(v[6].Rows[0].Measure.has_value());
    for (const dv::ValueResult& r : v)
        EXPECT_EQ(r.Status, "available") << r.ID;

    // The slice through the gap at x = 5 is the segment from plate to
    // plate, carrying the field.
    vtkNew<vtkXMLPolyDataReader> slice;
    slice->SetFileName((w / "output/postprocess/views/gap.vtp").c_str());
    slice->Update();
    vtkPolyData* cut = slice->GetOutput();
    // A segment needs at least two points; an empty cut would make the bounds below meaningless.
    ASSERT_GT(cut->GetNumberOfPoints(), 1);
    // VTK orders bounds as x min, x max, y min, y max, z min, z max. The array is filled again for
    // the clip and for the streamlines.
    double b[6];
    cut->GetBounds(b);
    EXPECT_NEAR(b[0], 5.0, 1e-9);
    EXPECT_NEAR(b[1], 5.0, 1e-9);
    EXPECT_NEAR(b[2], 0.0, 1e-9);
    EXPECT_NEAR(b[3], 2.0, 1e-9);
    vtkDataArray* magnitude = cut->GetPointData()->GetArray("Mag_E");
    ASSERT_NE(magnitude, nullptr);
    for (vtkIdType p = 0; p < magnitude->GetNumberOfTuples(); ++p)
        EXPECT_NEAR(magnitude->GetComponent(p, 0), kField, kField * 1e-9);
    // Point arrays are interpolated onto the cut while cell arrays are carried over from the cells
    // it passes through; both kinds have to arrive.
    ASSERT_NE(cut->GetCellData()->GetArray("E_Field"), nullptr);

    // The clip keeps the half x >= 5 of the plate.
    vtkNew<vtkXMLUnstructuredGridReader> clip;
    clip->SetFileName((w / "output/postprocess/views/half.vtu").c_str());
    clip->Update();
    clip->GetOutput()->GetBounds(b);
    EXPECT_NEAR(b[0], 5.0, 1e-9);
    EXPECT_NEAR(b[1], 10.0, 1e-9);

    // The field points from the 10 V plate to the 0 V one: the streamlines
    // run across the gap, to within a step (1/200 of the diagonal) of
    // either plate.
    vtkNew<vtkXMLPolyDataReader> lines;
    lines->SetFileName((w / "output/postprocess/views/lines.vtp").c_str());
    lines->Update();
    ASSERT_GT(lines->GetOutput()->GetNumberOfLines(), 0);
    lines->GetOutput()->GetBounds(b);
    // The diagonal is sqrt(10^2 + 2^2), about 10.2, and 1/200 of it about 0.051, so 0.06 leaves a
    // little room.
    EXPECT_NEAR(b[2], 0.0, 0.06);
    EXPECT_NEAR(b[3], 2.0, 0.06);
    // The lines stay straight, within the seeds' disc of radius 0.5.
    EXPECT_GE(b[0], 4.5 - 1e-6);
    EXPECT_LE(b[1], 5.5 + 1e-6);
    // The upper limits above would also hold if all seeds sat at the centre x = 5; these two
    // require the lines to spread to both sides of it.
    EXPECT_LT(b[0], 4.9);
    EXPECT_GT(b[1], 5.1);
}

TEST_F(Derive, RefusalsNameTheirReason)
{
    struct Case {
        const char* name;
        json expression; // one expression of an average over all
        const char* message;
    };
    // The binding shared by the cases: symbol e is the x component of the cell field.
    const json ex = {{"symbol", "e"}, {"field", fieldSel("E_Field", "cell", "x")}};
    // The drafts pass the backend's validation inside workspace(), so each refusal has to come
    // from the tool itself. In the last case the point field has 33 values and the cell field 40,
    // which cannot be paired one to one.
    const Case cases[] = {
        {"unknown function",
         {{"id", "x"}, {"label", "X"}, {"text", "system(e)"}, {"bindings", json::array({ex})}},
         "names \"system\", which is neither a bound symbol nor a known function"},
        {"unbound symbol",
         {{"id", "x"}, {"label", "X"}, {"text", "e + f"}, {"bindings", json::array({ex})}},
         "names \"f\""},
        {"other operator",
         {{"id", "x"}, {"label", "X"}, {"text", "e % 2"}, {"bindings", json::array({ex})}},
         "unexpected \"%\""},
        {"vector binding",
         {{"id", "x"},
          {"label", "X"},
          {"text", "e"},
          {"bindings",
           json::array({{{"symbol", "e"}, {"field", fieldSel("E_Field", "cell", "vector")}}})}},
         "binding \"e\" selects \"vector\""},
        {"mixed associations",
         {{"id", "x"},
          {"label", "X"},
          {"text", "e + m"},
          {"bindings",
           json::array({ex, {{"symbol", "m"}, {"field", fieldSel("Mag_E", "point", "scalar")}}})}},
         "mixes point and cell fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json e = evaluation("e", "reduction", "average", "surface", kAll);
        e["expressions"] = json::array({c.expression});
        // Only evaluations are given: a draft may leave out the view.
        const json draft = {{"evaluations", json::array({e})}};
        dv::CalculationInputPlan plan;
        const fs::path w = workspace("refusal", draft, plan);
        const Outcome o = run_tool({"derive", w.string()}, root_);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // The report must be absent after a failure, so that its presence can be read as a
        // completed derivation.
        EXPECT_FALSE(fs::exists(w / "output/derivation_report.json"));
    }

    // Both inputs are needed, before anything is read.
    dv::CalculationInputPlan plan;
    const fs::path w = workspace("missing", {{"evaluations", json::array()}}, plan);
    // The workspace is complete until this line, so the missing descriptor is the sole cause of
    // the failure.
    fs::remove(w / "input/dataset.json");
    const Outcome o = run_tool({"derive", w.string()}, root_);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("derive needs both input/recipe.json and input/dataset.json"),
              std::string::npos)
        << o.err;
    // Stricter than the cases above: not even the output folder may have been created.
    EXPECT_FALSE(fs::exists(w / "output"));
}

TEST(DeriveExpression, EvaluatesTheLanguageAndRefusesTheRest)
{
    const std::vector<std::string> symbols = {"x", "y"};
    // Values belong to symbols by position: x is 4 and y is -3.
    const double values[] = {4, -3};
    struct Case {
        const char* text;
        double value;
    };
    // Fixes precedence and grouping. The power binds tighter than the sign, so -2^2 is -(2^2) =
    // -4, and it groups from the right: 2^3^2 = 2^9 = 512, not 8^2 = 64. Division and subtraction
    // group from the left: 8 / 2 / 2 = 2, and x - y - 1 = 4 + 3 - 1 = 6.
    const Case accepted[] = {
        {"1 + 2 * 3", 7},       {"(1 + 2) * 3", 9},     {"-2^2", -4},       {"2^3^2", 512},
        {"8 / 2 / 2", 2},       {"x - y - 1", 6},       {"sqrt(x)", 2},     {"abs(y)", 3},
        {"sin(0) + cos(0)", 1}, {"log(exp(2.5))", 2.5}, {"1.5e3 / 3", 500}, {".5 + +x", 4.5},
        {"x^0.5 * -y", 6},
    };
    for (const Case& c : accepted) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(pyvista_tool::Expression(c.text, symbols).evaluate(values), c.value, 1e-12);
    }
    // Besides broken syntax, the list has operators and calls outside the language, an unbound
    // name, a function name without its argument, and 1e999, which is too large for a double.
    const char* refused[] = {
        "",
        "1 +",
        "(1",
        "1)",
        "2 ** 3",
        "x y",
        "sqrt x",
        "pow(x, 2)",
        "x; 1",
        "z",
        "1e999",
        "max(x)",
        "\"x\"",
        "x == 1",
        "exp",
        "((((((((((((((((((((((((((((((((("
        "((((((((((((((((((((((((((((((((x))))))))))))))))))))))))))))))))))))))))))))))))))))))))"
        "))))))))"};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        try {
            // Refusal must come from the constructor, before any values exist. If it does not
            // throw, the next line records the failure and the loop moves on to the next text.
            pyvista_tool::Expression e(text, symbols);
            ADD_FAILURE() << "accepted";
        } catch (const pyvista_tool::ToolError& e) {
            // Whatever the particular fault, the message has to include the sentence that says
            // what an expression may contain.
            EXPECT_NE(std::string(e.what()).find("expressions take numbers, bound symbols"),
                      std::string::npos)
                << e.what();
        }
    }
}

} // namespace
