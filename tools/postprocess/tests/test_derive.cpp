// The tool's "derive" command on the published result of a real runnex run
// of the parallel-plate capacitor (10 V over 2 mm: E = 5000 V/m in the
// gap): the workspace is laid out as the backend lays it out (the sealed
// recipe in its manifest, the dataset descriptor, result.vtu and the
// boundary support), and the outputs must pass the backend's own checks of
// the derivation report and the value files. A small grid of tetrahedra,
// wedges and hexahedra of both turns checks the measures and integrals
// against their closed forms. The expression language is tested on its own.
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
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTetra.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPolyDataReader.h>
#include <vtkXMLUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cmath>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace runnex_test;
using nlohmann::json;
using pyvista_tool_test::run_tool;
namespace dv = kor::derivation;
namespace rp = kor::resultpublisher;

constexpr double kField = 5000.0; // 10 V over 2 mm
constexpr double kArea = 20.0;    // 10 mm x 2 mm, in the grid's millimetres
// The descriptor that sealedWorkspace writes carries this id and validateDerivationOutputs is
// given the same constant, so a test that changes one side must change the other.
constexpr const char* kResultSetID =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A derivation workspace w for the draft: sealed as the backend seals it
// (checked against the manifest, marshalled, in its manifest with sorted
// keys), with the descriptor of the manifest's fields (with their
// "renderable"), the result and, when given, the boundary support.
fs::path sealedWorkspace(const fs::path& w, const json& draft, const json& manifest,
                         const fs::path& result, const fs::path& boundary,
                         dv::CalculationInputPlan& plan)
{
    // The draft goes through its text into the backend's own JSON type, since kor::json and
    // nlohmann::json are separate parsers. Failures here are recorded with EXPECT because ASSERT
    // returns without a value and cannot be used in a function that returns a path.
    const auto decoded = dv::decodeRecipeDraft(kor::json::parse(draft.dump()).value);
    EXPECT_FALSE(decoded.err) << decoded.err.text();
    // From here on only the normalized copy d is used: the same filters and evaluations are
    // validated and then marshalled, so the sealed text is exactly what passed the check.
    const dv::RecipeDraft d =
        dv::NormalizeRecipeDraft(decoded.value.Filters, decoded.value.Evaluations);
    const kor::Error invalid =
        dv::ValidateRecipeDraft(d.Filters, d.Evaluations, kor::json::parse(manifest.dump()).value);
    EXPECT_FALSE(invalid) << invalid.text();
    const auto sealed = dv::MarshalRecipe(d.Filters, d.Evaluations, "{\"postprocessing_1\":{}}");
    EXPECT_FALSE(sealed.err) << sealed.err.text();
    // The plan takes the recipe as decoded back from the sealed text, the same text that goes into
    // recipe.json, so the later output check and the tool work from one recipe. The plan is an out
    // parameter, overwritten by each call.
    const auto spec = dv::decodeRecipeSpec(kor::json::parse(sealed.value).value);
    EXPECT_FALSE(spec.err) << spec.err.text();
    plan.Recipe = spec.value;
    plan.NeedsCanonical = true;

    // Wiping the folder lets a name be used again. The refusal cases all build "refusal", and an
    // output/ left by an earlier case would spoil the check that no report was written.
    fs::remove_all(w);
    fs::create_directories(w / "input/supports");
    fs::copy_file(result, w / "input/result.vtu");
    // With an empty boundary path the descriptor gets an empty list and the manifest's supports
    // are not touched, which is what allows a manifest without any.
    json supports = json::array();
    if (!boundary.empty()) {
        fs::copy_file(boundary, w / "input/supports/boundary.vtk");
        // The first support of the manifest is taken as the one the boundary file belongs to, and
        // it gains the two keys that the manifest lacks. The path is relative to input/, like that
        // of the result: "supports/boundary.vtk" is the file input/supports/boundary.vtk.
        json support = manifest["supports"].at(0);
        support["artifact_id"] = "b";
        support["path"] = "supports/boundary.vtk";
        supports.push_back(support);
    }
    // The sealed text is parsed and embedded as an object, not as a string. nlohmann's default
    // object type keeps its keys ordered, so dump() writes them sorted whatever order they were
    // given in.
    const json recipeManifest = {{"schema_version", 1}, {"recipe", json::parse(sealed.value)}};
    write_file(w / "input/recipe.json", recipeManifest.dump());
    // The manifest is const here, and nlohmann's const operator[] requires the key to exist, so
    // each manifest passed in must have "dimension", "domain_ids", "fields" and, with a boundary,
    // "supports".
    const json descriptor = {{"schema_version", 2},
                             {"result_set_id", kResultSetID},
                             {"dimension", manifest["dimension"]},
                             {"canonical", {{"artifact_id", "c"}, {"path", "result.vtu"}}},
                             {"domain_ids", manifest["domain_ids"]},
                             {"supports", supports},
                             {"fields", manifest["fields"]},
                             {"series", json::array()},
                             {"analysis_capability_ids", json::array()}};
    write_file(w / "input/dataset.json", descriptor.dump());
    return w;
}

// One capacitor solve at 10 V, finalized: its result.vtu, its boundary view
// and its report, shared by every case.
class Derive : public testing::Test {
protected:
    // Runs once before the first case, because a solve is too much to repeat for each; the cases
    // only copy from the published folder and write to folders of their own under root_.
    static void SetUpTestSuite()
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folders; remove_all then clears what an earlier process with the same id may have left.
        root_ = fs::temp_directory_path() / ("pyvista_tool_derive_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::path work;
        pyvista_tool_test::publish_capacitor(root_, work);
        // A fatal failure inside a called helper returns only from that helper, so it has to be
        // asked for here before the work folder is read.
        if (testing::Test::HasFatalFailure())
            return;
        const auto report =
            rp::decodeFinalizationReport(read_file(work / "output/result_finalize.json"));
        ASSERT_FALSE(report.err) << report.err.text();
        // The report lives on the heap behind a static pointer since it can only be filled after
        // the solve; TearDownTestSuite deletes it. published_ is set after it, so it names a
        // folder only once the report has decoded.
        report_ = new rp::Finalization(report.value);
        published_ = work;
    }
    static void TearDownTestSuite()
    {
        // If the setup stopped early the pointer is still null, and deleting null does nothing.
        delete report_;
        fs::remove_all(root_);
    }

    // The result set manifest of the capacitor as the recipe checks read it.
    static json manifest()
    {
        // Reads through report_, so this can only be called from a case, after the suite's setup.
        // The entries keep the report's order of fields.
        json fields = json::array();
        for (const rp::ManifestField& f : report_->Fields)
            fields.push_back({{"name", f.Name},
                              {"association", f.Association},
                              {"components", f.Components},
                              {"role", f.Role},
                              {"renderable", f.Renderable}});
        // No artifact id or path is given here: sealedWorkspace adds both when it copies the
        // boundary file.
        json supports = json::array();
        for (const rp::FinalizedSupport& s : report_->Supports)
            supports.push_back({{"kind", s.Kind},
                                {"dimension", s.Dimension},
                                {"marker", s.Marker},
                                {"ids", s.IDs}});
        return {{"dimension", report_->Dimension},
                {"domain_ids", report_->DomainIDs},
                {"supports", supports},
                {"fields", fields},
                {"series", json::array()}};
    }

    // A derivation workspace for the draft over the capacitor's result.
    fs::path workspace(const std::string& name, const json& draft, dv::CalculationInputPlan& plan)
    {
        // The two files come from different sides of the published folder: the result is what
        // finalization wrote under output/, the boundary mesh is the solver's own file under
        // input/solve.
        return sealedWorkspace(root_ / name, draft, manifest(), published_ / "output/result.vtu",
                               published_ / "input/solve/calculation/mesh_boundary.vtk", plan);
    }

    static fs::path root_, published_;
    static rp::Finalization* report_;
};
fs::path Derive::root_, Derive::published_;
rp::Finalization* Derive::report_ = nullptr;

// Selects one number, or a vector, from a field of the result. The components used in these tests
// are "scalar", the axis letters "x" and "y", "magnitude", and "vector", which the tool refuses in
// a binding.
json fieldSel(const char* name, const char* association, const char* component)
{
    return {{"name", name}, {"association", association}, {"component", component}};
}

// The common part of an evaluation over the canonical result; the caller adds what its kind needs,
// such as a field, expressions, a point or points. An empty op leaves the "operator" key out
// altogether instead of storing an empty string, as the point evaluation needs.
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

// Four filters and seven evaluations run in one pass. The values are checked by position, so the
// order of the push_back calls matters: avg is 0, area 1, mid 2, norm 3, plate 4, size 5 and span
// 6.
TEST_F(Derive, CapacitorViewsAndValuesPassTheBackendsChecks)
{
    json draft = {{"view", {{"filters", json::array()}}}, {"evaluations", json::array()}};
    json& filters = draft["view"]["filters"];
    // The plate reaches from x = 0 to 10 and y = 0 to 2, so (5, 1, 0) is its centre. The clip
    // keeps the side that the normal points to, here the larger x.
    filters.push_back(
        {{"id", "half"}, {"type", "clip"}, {"origin", {5, 1, 0}}, {"normal", {1, 0, 0}}});
    filters.push_back({{"id", "gap"},
                       {"type", "slice"},
                       {"origin", {5, 1, 0}},
                       {"normal", {1, 0, 0}},
                       {"label", "Across the gap"}});
    // The field is uniform, so where its levels would run is a matter of rounding. The test
    // therefore opens no file for this view and leaves it to the count of views and the backend's
    // checks.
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
    e = evaluation("area", "reduction", "integral", "surface", kAll);
    // Integrating the constant 1 gives the size of the region, so this value must equal its own
    // measure, 20. json::array is spelled out because nested braces alone can be read by nlohmann
    // as an object or as one list fewer.
    e["expressions"] =
        json::array({{{"id", "one"}, {"label", "One"}, {"text", "1"}, {"bindings", nullptr}}});
    evals.push_back(e);
    e = evaluation("mid", "point", "", "point", kAll);
    e["point"] = {5, 1, 0};
    e["field"] = fieldSel("Mag_E", "point", "scalar");
    evals.push_back(e);
    // Two expressions in one evaluation give a table with a column for each. The field runs along
    // y, so the first is sqrt(0 + 5000^2) * 1 = 5000 and must agree with the magnitude of the
    // second. All field bindings are on cells, since one expression may not mix associations.
    e = evaluation("norm", "reduction", "maximum", "surface",
                   {{"kind", "top_domains"}, {"ids", json::array({1})}});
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
    // Boundary 3 is the top plate, 10 long. The root mean square of a uniform field is the field
    // itself, so 5000 is expected here too.
    e = evaluation("plate", "reduction", "rms", "line",
                   {{"kind", "boundaries"}, {"ids", json::array({3})}});
    e["field"] = fieldSel("Mag_E", "point", "scalar");
    evals.push_back(e);
    evals.push_back(evaluation("size", "measurement", "measure", "surface", kAll));
    // The distance is sqrt(3^2 + 4^2) = 5. It depends on the two points alone: the second lies
    // outside the plate, whose y ends at 2.
    e = evaluation("span", "measurement", "measure", "distance", kAll);
    e["points"] = {{0, 0, 0}, {3, 4, 0}};
    evals.push_back(e);

    dv::CalculationInputPlan plan;
    const fs::path w = workspace("capacitor", draft, plan);
    const Outcome o = run_tool({"derive", w.string()}, root_);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("derive: 4 views and 7 values written"), std::string::npos) << o.out;

    // Checks the files in w against the plan that workspace filled, so the plan must be the one of
    // this same folder. The values come back in the order of the recipe's evaluations.
    const auto checked =
        dv::validateDerivationOutputs(kor::Context::background(), w.string(), kResultSetID, plan);
    ASSERT_FALSE(checked.err) << checked.err.text();
    const std::vector<dv::ValueResult>& v = checked.value.Values;
    ASSERT_EQ(v.size(), 7u);
    // Reads the first row of evaluation k; the column counts its expressions. at() throws when a
    // row or column is missing, which fails the test instead of reading past the end.
    auto cell = [&](std::size_t k, std::size_t column = 0) {
        return v[k].Rows.at(0).Values.at(column).Value;
    };
    EXPECT_NEAR(cell(0), kField, kField * 1e-9);
    EXPECT_NEAR(v[0].Rows[0].Measure->Value, kArea, kArea * 1e-12);
    // The count follows where the field lives. A point field is sampled at nodes, 11 x 3 = 33;
    // these span 10 x 2 = 20 squares of two cells each, which gives the 40 of the constant below.
    EXPECT_EQ(v[0].Rows[0].Values[0].ValueCount, 33); // the 11 x 3 nodes
    EXPECT_NEAR(cell(1), kArea, kArea * 1e-12);
    EXPECT_EQ(v[1].Rows[0].Values[0].ValueCount, 40); // constants are sampled per cell
    EXPECT_NEAR(cell(2), kField, kField * 1e-9);
    EXPECT_EQ(v[3].Kind, "table");
    EXPECT_NEAR(cell(3, 0), kField, kField * 1e-9);
    EXPECT_NEAR(cell(3, 1), kField, kField * 1e-9);
    EXPECT_NEAR(cell(4), kField, kField * 1e-9);           // along the top plate
    EXPECT_NEAR(v[4].Rows[0].Measure->Value, 10.0, 1e-12); // its length
    EXPECT_NEAR(cell(5), kArea, kArea * 1e-12);
    EXPECT_DOUBLE_EQ(cell(6), 5.0);
    // A distance is taken over no region, so its row has no measure, unlike the reductions above.
    EXPECT_FALSE(v[6].Rows[0].Measure.has_value());
    for (const dv::ValueResult& r : v)
        EXPECT_EQ(r.Status, "available") << r.ID;

    // The slice through the gap at x = 5 is the segment from plate to
    // plate, carrying the field.
    vtkNew<vtkXMLPolyDataReader> slice;
    // A view's file is named by the id of its filter. The slice and the streamlines are polygonal
    // data (.vtp), while the clip keeps whole cells of the volume type and is an unstructured grid
    // (.vtu), hence the different readers.
    slice->SetFileName((w / "output/postprocess/views/gap.vtp").c_str());
    slice->Update();
    vtkPolyData* cut = slice->GetOutput();
    ASSERT_GT(cut->GetNumberOfPoints(), 1);
    // VTK orders bounds as x min, x max, y min, y max, z min, z max. The array is filled anew for
    // each of the three views read here.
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
    // The diagonal of the plate is sqrt(10^2 + 2^2), about 10.2, so a step is about 0.051; 0.06
    // leaves a little room above that.
    EXPECT_NEAR(b[2], 0.0, 0.06);
    EXPECT_NEAR(b[3], 2.0, 0.06);
    // The lines stay straight, within the seeds' disc of radius 0.5.
    EXPECT_GE(b[0], 4.5 - 1e-6);
    EXPECT_LE(b[1], 5.5 + 1e-6);
    // The lines must also spread out to both sides of the centre. Without this, seeds that all
    // fell on x = 5 would pass the bounds above.
    EXPECT_LT(b[0], 4.9);
    EXPECT_GT(b[1], 5.1);
}

// Each draft must first pass the backend's checks inside workspace, so the refusal tested here is
// the tool's own, made when it reads the expression and its bindings.
TEST_F(Derive, RefusalsNameTheirReason)
{
    struct Case {
        const char* name;
        json expression; // one expression of an average over all
        const char* message;
    };
    // The good binding shared by most cases: the symbol e is a cell value. The last case adds a
    // point value to it, which makes the mixture that is refused.
    const json ex = {{"symbol", "e"}, {"field", fieldSel("E_Field", "cell", "x")}};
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
        // A recipe without a "view" is enough here, since only the evaluation matters.
        const json draft = {{"evaluations", json::array({e})}};
        dv::CalculationInputPlan plan;
        const fs::path w = workspace("refusal", draft, plan);
        const Outcome o = run_tool({"derive", w.string()}, root_);
        // EXPECT and not ASSERT, so that one failing case does not hide the ones after it. A
        // refusal must leave no report, or the run could be taken for a finished one.
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(w / "output/derivation_report.json"));
    }

    // Both inputs are needed, before anything is read.
    dv::CalculationInputPlan plan;
    // The workspace is laid out completely and then loses one file, so the missing descriptor is
    // the only reason to fail. The tool must stop before it even creates output/.
    const fs::path w = workspace("missing", {{"evaluations", json::array()}}, plan);
    fs::remove(w / "input/dataset.json");
    const Outcome o = run_tool({"derive", w.string()}, root_);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.err.find("derive needs both input/recipe.json and input/dataset.json"),
              std::string::npos)
        << o.err;
    EXPECT_FALSE(fs::exists(w / "output"));
}

// Cells of both turns over [0, 2] x [0, 2] x [0, 1] with f = x + 2y + 3z at
// the points and c = 1 in the cells: domain 1 the unit cube's six Kuhn
// tetrahedra in the order of their axes (three turn each way), domain 2 two
// wedges over [1, 2] x [0, 1] (one in VTK's order, one mirrored), domain 3
// two hexahedra over [0, 2] x [1, 2] (the second mirrored), domain 4 a flat
// tetrahedron in z = 0 (no volume; f from 1.5 to 4.5). Written as
// root/mirrored.vtu; the count of cells VTK measures negative in *negative.
fs::path writeMirroredCells(const fs::path& root, int* negative)
{
    // The loops run k outermost and i innermost, because the order of insertion gives each point
    // its id. These are the ids 0 to 17; for example (2, 1, 1) is 2 + 3 + 9 = 14, the formula that
    // lattice() repeats below.
    vtkNew<vtkPoints> points;
    for (int k = 0; k < 2; ++k) // lattice point (i, j, k) is i + 3 j + 9 k
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                points->InsertNextPoint(i, j, k);
    // These points follow the lattice and are used only by the flat tetrahedron. With z = 0, f is
    // x + 2y there: 1.5, 2.5, 3.5 and 4.5 in this order.
    for (const auto& [x, y] : {std::pair{0.5, 0.5}, {1.5, 0.5}, {0.5, 1.5}, {1.5, 1.5}})
        points->InsertNextPoint(x, y, 0.0); // 18 to 21
    vtkNew<vtkUnstructuredGrid> grid;
    grid->SetPoints(points);
    vtkNew<vtkIntArray> mask;
    mask->SetName("mask");
    // Adds a cell and its domain together, so that mask has one entry per cell in the order of the
    // cells, as cell data must.
    auto cell = [&](int type, std::vector<vtkIdType> ids, int domain) {
        grid->InsertNextCell(type, static_cast<vtkIdType>(ids.size()), ids.data());
        mask->InsertNextValue(domain);
    };
    const auto lattice = [](int x, int y, int z) { return vtkIdType{x + 3 * y + 9 * z}; };
    // The six orders in which one can walk along the three axes. Even and odd orders give
    // tetrahedra of opposite turn, three of each.
    const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& a : axes) {
        // step keeps its value through the inner loop, so each tetrahedron walks along cube edges
        // from (0,0,0) to (1,1,1). The order {0, 2, 1} gives (0,0,0), (1,0,0), (1,0,1), (1,1,1).
        // Each has the volume 1/6, and the six fill the cube.
        int step[3] = {0, 0, 0};
        std::vector<vtkIdType> ids = {lattice(0, 0, 0)};
        for (int n = 0; n < 3; ++n) {
            step[a[n]] = 1;
            ids.push_back(lattice(step[0], step[1], step[2]));
        }
        cell(VTK_TETRA, ids, 1);
    }
    // The lower triangle comes first, then the upper one in the same order. Seen from above,
    // (1,0), (2,0), (2,1) runs counterclockwise; the next wedge's (1,0), (1,1), (2,1) runs
    // clockwise and fills the other half of the square.
    cell(VTK_WEDGE,
         {lattice(1, 0, 0), lattice(2, 0, 0), lattice(2, 1, 0), lattice(1, 0, 1), lattice(2, 0, 1),
          lattice(2, 1, 1)},
         2);
    cell(VTK_WEDGE,
         {lattice(1, 0, 0), lattice(1, 1, 0), lattice(2, 1, 0), lattice(1, 0, 1), lattice(1, 1, 1),
          lattice(2, 1, 1)},
         2);
    cell(VTK_HEXAHEDRON,
         {lattice(0, 1, 0), lattice(1, 1, 0), lattice(1, 2, 0), lattice(0, 2, 0), lattice(0, 1, 1),
          lattice(1, 1, 1), lattice(1, 2, 1), lattice(0, 2, 1)},
         3);
    // The same layout as the hexahedron before it, but with the base walked clockwise: (1,1),
    // (1,2), (2,2), (2,1).
    cell(VTK_HEXAHEDRON,
         {lattice(1, 1, 0), lattice(1, 2, 0), lattice(2, 2, 0), lattice(2, 1, 0), lattice(1, 1, 1),
          lattice(1, 2, 1), lattice(2, 2, 1), lattice(2, 1, 1)},
         3);
    cell(VTK_TETRA, {18, 19, 20, 21}, 4);
    vtkNew<vtkDoubleArray> f, c;
    f->SetName("f");
    c->SetName("c");
    for (vtkIdType p = 0; p < points->GetNumberOfPoints(); ++p) {
        const double* x = points->GetPoint(p);
        f->InsertNextValue(x[0] + 2 * x[1] + 3 * x[2]);
    }
    for (vtkIdType k = 0; k < grid->GetNumberOfCells(); ++k)
        c->InsertNextValue(1.0);
    grid->GetPointData()->AddArray(f);
    grid->GetCellData()->AddArray(c);
    grid->GetCellData()->AddArray(mask);
    *negative = 0;
    vtkNew<vtkIdList> ids;
    vtkNew<vtkPoints> corners;
    for (vtkIdType k = 0; k < grid->GetNumberOfCells(); ++k) {
        // For a cell with volume Triangulate returns its corners as groups of four, one group per
        // tetrahedron, and refills both lists on each call. That gives one measure of turn for all
        // three cell types.
        grid->GetCell(k)->Triangulate(0, ids, corners);
        double volume = 0, p[4][3];
        for (vtkIdType t = 0; t + 4 <= corners->GetNumberOfPoints(); t += 4) {
            for (int n = 0; n < 4; ++n)
                corners->GetPoint(t + n, p[n]);
            // ComputeVolume is signed, so the sum is negative for a cell that turns the other way.
            // The flat tetrahedron gives 0 and is not counted.
            volume += vtkTetra::ComputeVolume(p[0], p[1], p[2], p[3]);
        }
        *negative += volume < 0 ? 1 : 0;
    }
    const fs::path path = root / "mirrored.vtu";
    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    writer->SetFileName(path.c_str());
    writer->SetInputData(grid);
    writer->Write();
    return path;
}

// The cells of both turns count with their own volumes in the measures,
// integrals and averages (the closed forms of f and c over each region).
// A minimum or maximum needs no volume: over the flat region the tool
// answers them with the measure 0 (which the backend's checks refuse in a
// reduction's row), while the average has nothing to divide by.
TEST_F(Derive, CellsOfBothTurnsCountWithTheirVolumes)
{
    int negative = 0;
    const fs::path result = writeMirroredCells(root_, &negative);
    // A precondition of the whole test: if VTK saw no negative cells, the sums below would pass
    // without proving anything about turn. The five are 3 + 1 + 1.
    ASSERT_EQ(negative, 5) << "three tetrahedra, a wedge and a hexahedron turn the other way";
    const auto field = [](const char* name, const char* association) {
        return json{{"name", name},
                    {"association", association},
                    {"components", 1},
                    {"role", "physical"},
                    {"renderable", true}};
    };
    // Written by hand because this grid is not the capacitor's. It lists no supports, so the
    // workspaces below pass an empty boundary path. It must name the arrays and domains that
    // writeMirroredCells puts into the file.
    const json manifest = {{"dimension", 3},
                           {"domain_ids", {1, 2, 3, 4}},
                           {"supports", json::array()},
                           {"fields",
                            {field("f", "point"),
                             field("c", "cell"),
                             {{"name", "mask"},
                              {"association", "cell"},
                              {"components", 1},
                              {"role", "internal"},
                              {"renderable", false}}}},
                           {"series", json::array()}};
    const auto domains = [](int id) { return json{{"kind", "top_domains"}, {"ids", {id}}}; };
    struct Case {
        const char* id;
        const char* kind;
        const char* op;
        json scope;
        const char* field; // "" for a measurement
        double exact, measure;
    };
    // Turns the table into a recipe in the same order, so the index of a case is also the index of
    // its value. A measurement has an empty field name and gets no "field" key; otherwise the
    // name's first letter tells the point field f from the cell field c.
    const auto draftOf = [&](const std::vector<Case>& cases) {
        json draft = {{"evaluations", json::array()}};
        for (const Case& c : cases) {
            json e = evaluation(c.id, c.kind, c.op, "volume", c.scope);
            if (*c.field)
                e["field"] = fieldSel(c.field, c.field[0] == 'f' ? "point" : "cell", "scalar");
            draft["evaluations"].push_back(e);
        }
        return draft;
    };
    // f is linear and each region symmetric about its centre, so its average is f there. Over all,
    // (1, 1, 0.5) gives 1 + 2 + 1.5 = 4.5, times the volume 4 is 18. The domains add up to it: 3 *
    // 1, 4 * 1 and 5.5 * 2 = 11. With signed volumes, the two hexahedra would cancel to a measure
    // of 0.
    const std::vector<Case> cases = {
        {"volume", "measurement", "measure", kAll, "", 4, 4},
        {"integral", "reduction", "integral", kAll, "f", 18, 4},
        {"average", "reduction", "average", kAll, "f", 4.5, 4},
        {"cells", "reduction", "integral", kAll, "c", 4, 4},
        {"tetrahedra", "reduction", "integral", domains(1), "f", 3, 1},
        {"wedges", "reduction", "average", domains(2), "f", 4, 1},
        {"hexahedra", "reduction", "integral", domains(3), "f", 11, 2},
        {"lowest", "reduction", "minimum", kAll, "f", 0, 4},
        {"highest", "reduction", "maximum", kAll, "f", 9, 4},
    };
    dv::CalculationInputPlan plan;
    const fs::path w =
        sealedWorkspace(root_ / "mirrored", draftOf(cases), manifest, result, "", plan);
    const Outcome o = run_tool({"derive", w.string()}, root_);
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    // This has to come before the next sealedWorkspace call, which puts another recipe into the
    // same plan.
    const auto checked =
        dv::validateDerivationOutputs(kor::Context::background(), w.string(), kResultSetID, plan);
    ASSERT_FALSE(checked.err) << checked.err.text();
    ASSERT_EQ(checked.value.Values.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.id);
        const dv::ValueResult& v = checked.value.Values[k];
        // Sums of a few simplices of corners on the lattice: rounding only.
        EXPECT_NEAR(v.Rows.at(0).Values.at(0).Value, c.exact, 1e-12);
        ASSERT_TRUE(v.Rows[0].Measure.has_value());
        EXPECT_NEAR(v.Rows[0].Measure->Value, c.measure, 1e-12);
    }

    const std::vector<Case> flat = {
        {"flat_lowest", "reduction", "minimum", domains(4), "f", 1.5, 0},
        {"flat_highest", "reduction", "maximum", domains(4), "f", 4.5, 0},
    };
    const fs::path f = sealedWorkspace(root_ / "flat", draftOf(flat), manifest, result, "", plan);
    const Outcome answered = run_tool({"derive", f.string()}, root_);
    ASSERT_EQ(answered.exit_code, 0) << answered.out << answered.err;
    for (std::size_t k = 0; k < flat.size(); ++k) {
        SCOPED_TRACE(flat[k].id);
        // Value files are numbered by the evaluation's position in six digits: 000000.json and
        // 000001.json. The fixed zeros here work for fewer than ten cases.
        const std::string name = "00000" + std::to_string(k) + ".json";
        const json row = json::parse(read_file(f / "output/values" / name))["rows"][0];
        // Exact equality holds because a minimum or maximum hands back a point's value without
        // arithmetic, and 1.5 and 4.5 have exact binary forms. The file is read directly, as the
        // backend's checks would not pass a measure of 0.
        EXPECT_EQ(row["values"][0]["value"].get<double>(), flat[k].exact);
        EXPECT_EQ(row["measure"]["value"].get<double>(), 0.0);
    }
    json average = evaluation("flat", "reduction", "average", "volume", domains(4));
    average["field"] = fieldSel("f", "point", "scalar");
    const fs::path refused = sealedWorkspace(root_ / "flat_average", {{"evaluations", {average}}},
                                             manifest, result, "", plan);
    const Outcome failed = run_tool({"derive", refused.string()}, root_);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.err.find("evaluation flat: its region has no size"), std::string::npos)
        << failed.err;
}

TEST(DeriveExpression, EvaluatesTheLanguageAndRefusesTheRest)
{
    // Symbols and values are matched by position: x is 4 and y is -3.
    const std::vector<std::string> symbols = {"x", "y"};
    const double values[] = {4, -3};
    struct Case {
        const char* text;
        double value;
    };
    // These fix precedence and grouping. A power binds tighter than a sign, so -2^2 is -(2^2) =
    // -4, and groups from the right: 2^3^2 is 2^9 = 512. Division and subtraction group from the
    // left: 8 / 2 / 2 is 2, and x - y - 1 is 4 + 3 - 1 = 6. A sign may follow an operator, as in
    // x^0.5 * -y = 2 * 3.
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
    // Besides broken syntax the list holds things that other languages accept: ** for powers, pow
    // and max, comparisons and quoted text. 1e999 is well formed but too large for a double.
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
            // The constructor alone must throw, so a bad text is refused before any value is
            // computed. An exception of another type is not caught here and fails the test.
            pyvista_tool::Expression e(text, symbols);
            ADD_FAILURE() << "accepted";
        } catch (const pyvista_tool::ToolError& e) {
            // Whatever the cause, the message must also tell the user what the language does take.
            EXPECT_NE(std::string(e.what()).find("expressions take numbers, bound symbols"),
                      std::string::npos)
                << e.what();
        }
    }
}

} // namespace
