// Value files on their own, and derivation workspaces against their recipe:
// one table each of changes to a valid file or workspace, each accepted or
// refused with its exact text. Then the sealing and the empty report.
#include "DerivationOutputs.h"

#include "JsonText.h"
#include "MemoryStore.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <unistd.h>

namespace kor::derivation {
namespace {

namespace fs = std::filesystem;

// The raw text in kScalarValue cannot refer to this constant and spells the same id out again, so
// both must be changed together. reportText() joins it in at run time.
constexpr const char* kSet = "5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c";

// EXPECT rather than ASSERT, because a gtest ASSERT needs a function that returns void. Text that
// does not parse marks the test failed, and the caller goes on with whatever value the parser
// gave.
json::Value parsed(const std::string& text)
{
    auto v = json::parse(text);
    EXPECT_FALSE(v.err) << v.err.text() << " in " << text;
    return v.value;
}

// Sets path (members separated by ".", list items by their number) to v;
// a null v removes the member.
void put(json::Value& doc, const std::string& path, const json::Value* v)
{
    // at walks down from the document while from marks the start of the current path segment. For
    // "rows.0.values.0.value_count" it passes through the rows list, its item 0, the values list
    // and its item 0, then writes the member value_count there.
    json::Value* at = &doc;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = path.find('.', from);
        const std::string key =
            path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        // The last segment is written to instead of entered. A list item can only be replaced,
        // since v is dereferenced there, so a path that removes something must end in a member
        // name. A list number must name an item that already exists, while a new member name is
        // added, which the cases for unknown keys need.
        if (dot == std::string::npos) {
            if (at->is_array())
                at->items()[std::stoul(key)] = *v;
            else if (v)
                at->set(key, *v);
            else
                at->erase(key);
            return;
        }
        // Every segment before the last must already exist, as nothing is created on the way. A
        // misspelt path therefore fails the test with the path in its message; the ASSERT leaves
        // only put(), not the test that called it.
        at = at->is_array() ? &at->items()[std::stoul(key)] : at->find(key);
        ASSERT_NE(at, nullptr) << path;
        from = dot + 1;
    }
}

// The new value is given as JSON text, so a string carries its own quotes: "2" stores a number,
// "\"list\"" a string and "null" a JSON null. A stored null is still a present member, unlike the
// result of drop().
void set(json::Value& doc, const std::string& path, const std::string& jsonText)
{
    const json::Value v = parsed(jsonText);
    put(doc, path, &v);
}

// Leaves the member absent, which is how the cases tell an omitted key from one that is written as
// null or empty.
void drop(json::Value& doc, const std::string& path)
{
    put(doc, path, nullptr);
}

// The valid starting point of all value cases: 4 samples = 4 finite + 0 non-finite, which is what
// goes with "available". It also serves as the first value file of the workspace and as the base
// of seriesValue(), so its id, label, operator, source and column must keep matching the "avg"
// evaluation in kRecipe.
const char* const kScalarValue =
    R"({"schema_version": 1, "id": "avg", "label": "Average", "kind": "scalar",
  "evaluation_kind": "reduction", "operator": "average", "support": "volume",
  "source": {"kind": "canonical_result"}, "scope": {"kind": "all"}, "status": "available",
  "columns": [{"id": "value", "label": "V", "expression": "value", "unit": "V"}],
  "rows": [{"index": 0, "values": [{"value": 2.5, "value_count": 4, "finite_value_count": 4,
            "non_finite_value_count": 0}], "measure": {"value": 8, "unit": "m^3"}}],
  "source_result_set_id": "5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c0a5e7c"})";

// An empty error means that the changed file is accepted; otherwise the text is compared whole,
// not as a part.
struct ValueCase {
    const char* name;
    std::function<void(json::Value&)> change;
    std::string error;
};

// Each changed file must still decode, so a refusal in this table comes from ValidateValueResult
// and not from the strict reading before it.
TEST(ValueResult, ChecksOfTheFileAlone)
{
    // Schema version, kind, status, source and missing rows share this one text. The blank id
    // needs its own, because the message quotes the id that was found.
    const std::string header = "invalid derived value result \"avg\"";
    // Only the first failure is returned, so a case that breaks one rule has to keep the others
    // satisfied. That is why "sample id 0" also sets a parameter value: without it the row would
    // break the rule on incomplete series identity as well. "No finite sample" sets "partial" for
    // the same reason.
    const ValueCase cases[] = {
        {"as written", [](json::Value&) {}, ""},
        {"no result set id", [](json::Value& v) { drop(v, "source_result_set_id"); }, ""},
        {"another result set", [](json::Value& v) { set(v, "source_result_set_id", "\"x\""); },
         "derived value \"avg\" references the wrong ResultSet"},
        {"schema 2", [](json::Value& v) { set(v, "schema_version", "2"); }, header},
        {"blank id", [](json::Value& v) { set(v, "id", "\" \""); },
         "invalid derived value result \" \""},
        {"kind list", [](json::Value& v) { set(v, "kind", "\"list\""); }, header},
        {"status done", [](json::Value& v) { set(v, "status", "\"done\""); }, header},
        {"source null", [](json::Value& v) { set(v, "source", "null"); }, header},
        {"source array", [](json::Value& v) { set(v, "source", "[]"); }, header},
        {"source text", [](json::Value& v) { set(v, "source", "\"\""); }, header},
        {"source empty object", [](json::Value& v) { set(v, "source", "{}"); }, ""},
        {"no rows", [](json::Value& v) { set(v, "rows", "[]"); }, header},
        {"scalar of two rows",
         [](json::Value& v) {
             // The copy gets index 1 to match its place in the list, so the row itself is valid
             // and the number of rows is the only thing a scalar can be refused for.
             json::Value row = v.find("rows")->items()[0];
             set(row, "index", "1");
             v.find("rows")->push_back(row);
         },
         "invalid scalar derived value \"avg\""},
        {"table of one", [](json::Value& v) { set(v, "kind", "\"table\""); }, ""},
        {"two columns a",
         [](json::Value& v) {
             set(v, "kind", "\"table\"");
             set(v, "columns",
                 R"([{"id": "a", "label": "A", "expression": "x"}, {"id": "a", "label": "B",
                                   "expression": "y"}])");
             // A second cell goes with the second column, so that the row still has one cell per
             // column and the repeated id is what gets reported.
             v.find("rows")->items()[0].find("values")->push_back(
                 v.find("rows")->items()[0].find("values")->items()[0]);
         },
         "duplicate column \"a\" in derived value \"avg\""},
        {"columns a and A",
         [](json::Value& v) {
             set(v, "kind", "\"table\"");
             set(v, "columns",
                 R"([{"id": "a", "label": "A", "expression": "x"}, {"id": "A", "label": "B",
                                   "expression": "y"}])");
             // The same shape as the case before, with ids that differ only in letter case: column
             // ids are compared exactly, so "a" and "A" are two columns.
             v.find("rows")->items()[0].find("values")->push_back(
                 v.find("rows")->items()[0].find("values")->items()[0]);
         },
         ""},
        {"blank expression", [](json::Value& v) { set(v, "columns.0.expression", "\"\""); },
         "invalid column in derived value \"avg\""},
        {"row index 1", [](json::Value& v) { set(v, "rows.0.index", "1"); },
         "invalid row 0 in derived value \"avg\""},
        {"sample id 0",
         [](json::Value& v) {
             set(v, "rows.0.sample_id", "0");
             set(v, "rows.0.parameter_value", "1");
         },
         "invalid sample id in derived value \"avg\""},
        {"sample id alone", [](json::Value& v) { set(v, "rows.0.sample_id", "3"); },
         "incomplete series identity in derived value \"avg\""},
        {"no finite sample",
         [](json::Value& v) {
             set(v, "rows.0.values.0", R"({"value": 1, "value_count": 4, "finite_value_count": 0,
                                          "non_finite_value_count": 4})");
             set(v, "status", "\"partial\"");
         },
         "invalid cell in derived value \"avg\""},
        {"counts that do not add up",
         [](json::Value& v) { set(v, "rows.0.values.0.value_count", "5"); },
         "invalid cell in derived value \"avg\""},
        {"partial without a non-finite sample",
         [](json::Value& v) { set(v, "status", "\"partial\""); },
         "derived value \"avg\" has inconsistent partial status"},
        {"non-finite samples, available",
         [](json::Value& v) {
             set(v, "rows.0.values.0.value_count", "5");
             set(v, "rows.0.values.0.non_finite_value_count", "1");
         },
         "derived value \"avg\" has inconsistent partial status"},
        {"non-finite samples, partial",
         [](json::Value& v) {
             set(v, "rows.0.values.0.value_count", "5");
             set(v, "rows.0.values.0.non_finite_value_count", "1");
             set(v, "status", "\"partial\"");
         },
         ""},
        {"measure 0", [](json::Value& v) { set(v, "rows.0.measure.value", "0"); },
         "invalid measure in derived value \"avg\""},
        {"no measure", [](json::Value& v) { drop(v, "rows.0.measure"); }, ""},
    };
    // A failed ASSERT ends the whole test and skips the cases left, while a wrong text is only
    // recorded and the loop goes on. The trace adds the case name to either message.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed anew for each case, so that no change carries over into the next one.
        json::Value doc = parsed(kScalarValue);
        c.change(doc);
        const auto value = decodeValueResult(doc);
        ASSERT_FALSE(value.err) << value.err.text();
        EXPECT_EQ(ValidateValueResult(kSet, value.value).text(), c.error);
    }
    // The one refusal here that belongs to the reading: the decoder itself fails on a key it does
    // not know, and no ValueResult gets as far as the validation.
    json::Value extra = parsed(kScalarValue);
    set(extra, "note", "1");
    EXPECT_TRUE(decodeValueResult(extra).err) << "an unknown key is refused";
}

// A minimum or maximum over a flat region (measure 0) is a value; every
// other reduction and a measurement need a region of positive size.
TEST(ValueResult, OnlyAnExtremumMayCoverARegionOfNoSize)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::string refused = "invalid measure in derived value \"avg\"";
    // The measure is a double and not JSON text, because infinity and NaN cannot be written as
    // JSON numbers.
    struct MeasureCase {
        const char* kind;
        const char* op;
        double measure;
        std::string error;
    };
    // The limit for an extremum is exactly zero, without a tolerance: 0 and 1e-300 pass, -1e-300
    // does not. The last row shows that the operator alone is not enough, since a "point"
    // evaluation with "maximum" and measure 0 is still refused.
    const MeasureCase cases[] = {
        {"reduction", "minimum", 0, ""},
        {"reduction", "maximum", 0, ""},
        {"reduction", "maximum", 1e-300, ""},
        {"reduction", "minimum", -1e-300, refused},
        {"reduction", "maximum", -1, refused},
        {"reduction", "maximum", inf, refused},
        {"reduction", "minimum", std::nan(""), refused},
        {"reduction", "integral", 0, refused},
        {"reduction", "average", 0, refused},
        {"reduction", "rms", 0, refused},
        {"reduction", "rms", 2, ""},
        {"measurement", "measure", 0, refused},
        {"point", "maximum", 0, refused},
    };
    for (const MeasureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.op << " " << c.measure);
        // Decoded afresh and left non-const, as the fields under test are overwritten in the
        // struct after the reading.
        auto value = decodeValueResult(parsed(kScalarValue));
        ASSERT_FALSE(value.err) << value.err.text();
        value.value.EvaluationKind = c.kind;
        value.value.Operator = c.op;
        // Measure is optional; the dereference holds because kScalarValue has one row and that row
        // has a measure.
        value.value.Rows[0].Measure->Value = c.measure;
        EXPECT_EQ(ValidateValueResult(kSet, value.value).text(), c.error);
    }
}

// A 3-D recipe: a clip, an average of V over all, and a maximum of |B|
// over the three frames of series s1.
const char* const kRecipe = R"({"schema_version": 1, "postprocessing": {},
  "view": {"filters": [{"id": "cut1", "type": "clip", "normal": [0, 0, 1]}]},
  "evaluations": [
    {"id": "avg", "label": "Average", "kind": "reduction", "operator": "average", "support": "volume",
     "source": {"kind": "canonical_result"}, "scope": {"kind": "all"},
     "field": {"name": "V", "association": "point", "component": "scalar"}},
    {"id": "peak", "label": "Peak", "kind": "reduction", "operator": "maximum", "support": "volume",
     "source": {"kind": "field_series", "series_id": "s1"}, "scope": {"kind": "all"},
     "field": {"name": "B", "association": "point", "component": "magnitude"}}]})";

// Frames count from index 0 and samples from 1, as a sample id of 0 is invalid. 5.000000000000001
// reads as the double directly above 5, which lets a case check that parameter values are compared
// without rounding.
const char* const kSeries = R"({"id": "s1", "kind": "field_frames", "field_name": "B",
  "parameter": {"id": 1, "name": "angle", "unit": "deg", "sampling_type": "uniform", "num_samples": 3,
                "range": [0, 10]},
  "frames": [{"index": 0, "sample_id": 1, "parameter_value": 0},
             {"index": 1, "sample_id": 2, "parameter_value": 5.000000000000001},
             {"index": 2, "sample_id": 3, "parameter_value": 10}]})";

// Turns the scalar file into the answer to the "peak" evaluation: a table with one row for each of
// the three frames in kSeries. What is not set here, such as the evaluation kind, support and
// status, stays as in kScalarValue and has to suit "peak" too.
std::string seriesValue()
{
    json::Value v = parsed(kScalarValue);
    set(v, "id", "\"peak\"");
    set(v, "label", "\"Peak\"");
    set(v, "kind", "\"table\"");
    set(v, "operator", "\"maximum\"");
    set(v, "source", R"({"kind": "field_series", "series_id": "s1"})");
    set(v, "columns", R"([{"id": "value", "label": "B", "expression": "value"}])");
    // The rows are gathered in a list of their own, because each pass still copies row 0 of the
    // original.
    json::Value rows = json::Value::array();
    // These must be the same doubles as the parameter values of the frames in kSeries, to the last
    // bit.
    const double params[] = {0, 5.000000000000001, 10};
    for (int k = 0; k < 3; ++k) {
        // The copied row brings its cell and its measure along, so only the identity differs. For
        // k = 1 it becomes index 1, sample id 2 and parameter value 5.000000000000001, which is
        // the second frame.
        json::Value row = v.find("rows")->items()[0];
        set(row, "index", std::to_string(k));
        set(row, "sample_id", std::to_string(k + 1));
        row.set("parameter_value", params[k]);
        rows.push_back(row);
    }
    v.set("rows", rows);
    // Taken from kSeries instead of being written out again, so that the file and the series in
    // the plan cannot drift apart.
    v.set("parameter", *parsed(kSeries).find("parameter"));
    return json::to_string(v);
}

// The counts belong together: 1 view + 2 values = 3 artifacts, while the report itself is not
// counted, although it is the fourth file in the folder. The view's spec has its keys in another
// order than the recipe and writes 1.0 for 1, so accepting it shows that the echo is compared by
// value and not by text.
std::string reportText()
{
    return R"({"schema_version": 2, "status": "done", "workspace_schema_version": 2,
  "result_set_id": ")" +
           std::string(kSet) + R"(", "source": {"result": "input/result.vtu"},
  "available_fields": ["V", "B"],
  "views": [{"index": 0, "id": "view-cut1", "type": "clip", "kind": "clip", "label": "Clip",
             "source": "user_filter", "filter_id": "cut1", "spec": {"normal": [0, 0, 1.0], "type": "clip", "id": "cut1"},
             "path": "output/postprocess/views/cut1.vtu", "file": "output/postprocess/views/cut1.vtu"}],
  "values": [{"index": 0, "id": "avg", "label": "Average", "kind": "scalar", "status": "available",
              "path": "output/values/000000.json", "type": "derived_value"},
             {"index": 1, "id": "peak", "label": "Peak", "kind": "table", "status": "available",
              "path": "output/values/000001.json", "type": "derived_value"}],
  "summary": {"artifact_count": 3, "view_count": 1, "value_count": 2, "available_count": 2,
              "missing_count": 0}})";
}

// The stream is a temporary that closes at the end of its statement, so the content is on disk
// before the next step reads it. An existing file is replaced.
void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Names passed to read, write and edit are relative to the output folder, the same form in which
// the checked paths are reported.
struct Workspace {
    fs::path root;
    fs::path output() const { return root / "output"; }
    json::Value read(const std::string& rel) const
    {
        std::ifstream in(output() / rel, std::ios::binary);
        return parsed(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    void write(const std::string& rel, const json::Value& v) const
    {
        writeFile(output() / rel, json::to_string(v));
    }
    // The whole file is parsed and written out again, so its layout is not kept. Cases about bytes
    // outside the JSON value, such as trailing text, have to use writeFile instead.
    void edit(const std::string& rel, const std::function<void(json::Value&)>& f) const
    {
        json::Value v = read(rel);
        f(v);
        write(rel, v);
    }
};

// Unlike in ValueCase, error is only a part of the expected message, as some messages go on with
// details such as a path. Empty again means accepted.
struct WorkspaceCase {
    const char* name;
    std::function<void(const Workspace&)> change;
    std::string error;
};

// Gives each test a complete, valid workspace on disk and the plan that belongs to it.
class Outputs : public testing::Test {
protected:
    // Also called by hand for each case of the table, so it must work when a workspace is already
    // there and bring everything back to the valid state.
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // folder. The removal that follows clears what an earlier run may have left behind.
        ws_.root =
            fs::temp_directory_path() / ("korderivation_outputs_" + std::to_string(::getpid()));
        fs::remove_all(ws_.root);
        writeFile(ws_.output() / "derivation_report.json", reportText());
        writeFile(ws_.output() / "postprocess/views/cut1.vtu", "<VTKFile/>");
        writeFile(ws_.output() / "values/000000.json", kScalarValue);
        writeFile(ws_.output() / "values/000001.json", seriesValue());
        auto spec = decodeRecipeSpec(parsed(kRecipe));
        ASSERT_FALSE(spec.err) << spec.err.text();
        // The plan is filled by hand, without materialising any inputs. NeedsCanonical has to
        // agree with the report, which names input/result.vtu as its source, and the series s1 is
        // what the rows of "peak" are compared with.
        plan_.Recipe = spec.value;
        plan_.NeedsCanonical = true;
        plan_.SeriesByID["s1"] = parsed(kSeries);
    }
    // Removing a folder that is already gone is no error, so a second call does no harm. Links are
    // removed as links, and the files they point to stay.
    void TearDown() override { fs::remove_all(ws_.root); }

    Workspace ws_;
    CalculationInputPlan plan_;
};

TEST_F(Outputs, WorkspacesAgainstTheirRecipe)
{
    // Each change breaks one thing in a valid workspace. Value files are read before the files in
    // the folder are counted and listed: a missing one is reported by its open error and not as a
    // wrong number of files.
    const WorkspaceCase cases[] = {
        {"as written", [](const Workspace&) {}, ""},
        {"trailing white space",
         [](const Workspace& w) {
             writeFile(w.output() / "derivation_report.json", reportText() + " \n\t");
         },
         ""},
        {"a second value",
         [](const Workspace& w) {
             writeFile(w.output() / "derivation_report.json", reportText() + " {}");
         },
         "decode derivation report: trailing JSON value"},
        {"an extra key",
         [](const Workspace& w) {
             w.edit("derivation_report.json", [](json::Value& r) { set(r, "note", "1"); });
         },
         "decode derivation report: json: unknown field \"note\""},
        {"a missing summary key",
         [](const Workspace& w) {
             w.edit("derivation_report.json",
                    [](json::Value& r) { drop(r, "summary.missing_count"); });
         },
         "decode derivation report: json: derivationReportSummary field \"missing_count\" is "
         "required"},
        {"another result set",
         [](const Workspace& w) {
             w.edit("derivation_report.json",
                    [](json::Value& r) { set(r, "result_set_id", "\"x\""); });
         },
         "invalid derivation report header"},
        {"no canonical source",
         [](const Workspace& w) {
             // The plan needs the canonical result, so a report without that source is refused.
             // The opposite mismatch, a source the plan does not have, is checked with the empty
             // recipe further down.
             w.edit("derivation_report.json",
                    [](json::Value& r) { set(r, "source.result", "null"); });
         },
         "derivation report has invalid canonical source"},
        {"empty view label",
         [](const Workspace& w) {
             w.edit("derivation_report.json",
                    [](json::Value& r) { set(r, "views.0.label", "\"\""); });
         },
         "derivation report view 0 does not echo Recipe filter \"cut1\""},
        {"spec changed",
         [](const Workspace& w) {
             w.edit("derivation_report.json",
                    [](json::Value& r) { set(r, "views.0.spec.normal", "[0, 1, 0]"); });
         },
         "derivation report view 0 does not echo Recipe filter \"cut1\""},
        {"a summary off by one",
         [](const Workspace& w) {
             // One view and two values make 3, so 4 contradicts the lists in the same report.
             w.edit("derivation_report.json",
                    [](json::Value& r) { set(r, "summary.artifact_count", "4"); });
         },
         "derivation report summary is inconsistent"},
        {"an extra file", [](const Workspace& w) { writeFile(w.output() / "tool.log", "x"); },
         "deriver published 5 files, want 4"},
        {"the view under another name",
         [](const Workspace& w) {
             // A rename leaves the number of files at 4, so the count passes and the comparison of
             // names has to find the difference.
             fs::rename(w.output() / "postprocess/views/cut1.vtu",
                        w.output() / "postprocess/views/cut1.vtp");
         },
         "undeclared or missing derivation output: got \"postprocess/views/cut1.vtp\", want "
         "\"postprocess/views/cut1.vtu\""},
        {"a link in place of the view",
         [](const Workspace& w) {
             // The link leads to an existing regular file, so a check that followed links would
             // accept it. The entry itself must be looked at.
             fs::remove(w.output() / "postprocess/views/cut1.vtu");
             fs::create_symlink("/etc/passwd", w.output() / "postprocess/views/cut1.vtu");
         },
         "derived output is not a regular file: "},
        {"a linked folder",
         [](const Workspace& w) {
             // The view can still be reached under its declared path, only through a linked
             // folder. The walk must refuse the link and not enter it.
             fs::rename(w.output() / "postprocess", w.root / "elsewhere");
             fs::create_symlink(w.root / "elsewhere", w.output() / "postprocess");
         },
         "derived output is not a regular file: "},
        {"a FIFO", [](const Workspace& w) { ::mkfifo((w.output() / "values/pipe").c_str(), 0600); },
         "derived output is not a regular file: "},
        {"a value file through a link",
         [](const Workspace& w) {
             // The content is unchanged and only moved out of the output folder. The text differs
             // from that of the linked view because this file is refused when it is opened for
             // reading, before the listing gets to it.
             fs::rename(w.output() / "values/000000.json", w.root / "v0.json");
             fs::create_symlink(w.root / "v0.json", w.output() / "values/000000.json");
         },
         "values/000000.json: not a regular file"},
        {"a value that writes an empty series id",
         [](const Workspace& w) {
             // The recipe's source has no series_id. An empty string is not the same as an absent
             // key, so this is no longer an echo.
             w.edit("values/000000.json",
                    [](json::Value& v) { set(v, "source.series_id", "\"\""); });
         },
         "derived value 0: typed result metadata does not echo its Recipe evaluation"},
        {"a value without its result set",
         [](const Workspace& w) {
             // ValidateValueResult accepts a file without this id, as the table for single files
             // shows; in a workspace it is required.
             w.edit("values/000000.json", [](json::Value& v) { drop(v, "source_result_set_id"); });
         },
         "derived value 0: typed result metadata does not echo its Recipe evaluation"},
        {"a column that is not the field",
         [](const Workspace& w) {
             w.edit("values/000000.json",
                    [](json::Value& v) { set(v, "columns.0.label", "\"W\""); });
         },
         "derived value 0: column 0 does not echo the Recipe expression"},
        {"a reduction without measure",
         [](const Workspace& w) {
             // Another rule that is stricter here than for a file alone: "avg" is a reduction in
             // the recipe, so its row must have a measure.
             w.edit("values/000000.json", [](json::Value& v) { drop(v, "rows.0.measure"); });
         },
         "derived value 0: row 0 has inconsistent geometric measure metadata"},
        {"a canonical value with a parameter",
         [](const Workspace& w) {
             // Even an empty parameter object marks the value as part of a series, which a
             // canonical result must not be.
             w.edit("values/000000.json", [](json::Value& v) { set(v, "parameter", "{}"); });
         },
         "derived value 0: canonical result must contain exactly one non-series row"},
        {"a series value as scalar",
         [](const Workspace& w) {
             // The three rows break the rule for scalars in ValidateValueResult; its text comes
             // back with the position of the value in front.
             w.edit("values/000001.json", [](json::Value& v) { set(v, "kind", "\"scalar\""); });
         },
         "derived value 1: invalid scalar derived value \"peak\""},
        {"a series row short of its frames",
         [](const Workspace& w) {
             // Two rows are left for three frames.
             w.edit("values/000001.json",
                    [](json::Value& v) { v.find("rows")->items().pop_back(); });
         },
         "derived value 1: series result rows or parameter do not match the ResultSet series"},
        {"a parameter value one bit off",
         [](const Workspace& w) {
             // 5 and 5.000000000000001 are neighbouring doubles, so this passes only if the
             // comparison allows no tolerance.
             w.edit("values/000001.json",
                    [](json::Value& v) { set(v, "rows.1.parameter_value", "5"); });
         },
         "derived value 1: series row 1 identity does not match its frame"},
        {"a report value that is not the typed value",
         [](const Workspace& w) {
             w.edit("derivation_report.json",
                    [](json::Value& r) { set(r, "values.1.kind", "\"scalar\""); });
         },
         "derivation report value 1 does not match typed value \"peak\""},
        {"a missing value file",
         [](const Workspace& w) { fs::remove(w.output() / "values/000001.json"); },
         "values/000001.json: No such file or directory"},
    };
    for (const WorkspaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already called SetUp once before the test body; this call gives every case a
        // fresh workspace, so the order of the cases does not matter.
        SetUp();
        c.change(ws_);
        const auto checked =
            validateDerivationOutputs(Context::background(), ws_.root.string(), kSet, plan_);
        // Accepted workspaces must also give their exact file list, relative to the output folder
        // and sorted by path, with the report included.
        if (c.error.empty()) {
            ASSERT_FALSE(checked.err) << checked.err.text();
            EXPECT_EQ(checked.value.Values.size(), 2u);
            EXPECT_EQ(
                checked.value.Paths,
                (std::vector<std::string>{"derivation_report.json", "postprocess/views/cut1.vtu",
                                          "values/000000.json", "values/000001.json"}));
        } else {
            EXPECT_NE(checked.err.text().find(c.error), std::string::npos)
                << "got: " << checked.err.text();
        }
        // If an ASSERT above leaves the test early, the TearDown that gtest calls itself still
        // removes the folder.
        TearDown();
    }
}

// A role is "derived/" followed by the path below the output folder.
TEST_F(Outputs, SealsInPathOrderUnderDerivedRoles)
{
    auto store = artifactstore::NewMemoryStore();
    const auto checked =
        validateDerivationOutputs(Context::background(), ws_.root.string(), kSet, plan_);
    ASSERT_FALSE(checked.err) << checked.err.text();
    // Handed over in reverse, so that the order checked below can only come from sealOutputs and
    // not from its input.
    std::vector<std::string> reversed(checked.value.Paths.rbegin(), checked.value.Paths.rend());
    const auto sealed = sealOutputs(Context::background(), *store, ws_.output().string(), reversed);
    ASSERT_FALSE(sealed.err) << sealed.err.text();
    ASSERT_EQ(sealed.value.size(), 4u);
    EXPECT_EQ(sealed.value[0].Role, "derived/derivation_report.json");
    EXPECT_EQ(sealed.value[1].Role, "derived/postprocess/views/cut1.vtu");
    EXPECT_EQ(sealed.value[3].Role, "derived/values/000001.json");
    // The artifact id is the hex SHA-256 of the file's bytes, and the size is their number:
    // "<VTKFile/>" has 10.
    EXPECT_EQ(sealed.value[1].Artifact.ID, Sha256::hex_of("<VTKFile/>"));
    EXPECT_EQ(sealed.value[1].Artifact.Size, 10);

    // The workspace is still valid at this point, so the errors below are due to the cancelled
    // context alone.
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    cancel();
    EXPECT_TRUE(sealOutputs(ctx, *store, ws_.output().string(), reversed).err);
    EXPECT_TRUE(validateDerivationOutputs(ctx, ws_.root.string(), kSet, plan_).err);
}

TEST_F(Outputs, TheEmptyReportPassesForAnEmptyRecipe)
{
    // Starts without any folder, so writeEmptyDerivationReport has to create the ones it needs.
    fs::remove_all(ws_.root);
    // A default plan has no evaluations, views or inputs, and the assertion below makes sure that
    // this is what counts as empty.
    CalculationInputPlan empty;
    ASSERT_TRUE(empty.empty());
    const Error written =
        writeEmptyDerivationReport(Context::background(), ws_.root.string(), kSet);
    ASSERT_FALSE(written) << written.text();
    const auto checked =
        validateDerivationOutputs(Context::background(), ws_.root.string(), kSet, empty);
    ASSERT_FALSE(checked.err) << checked.err.text();
    // The report is the only file, and it must pass the same validation as a report from the tool.
    EXPECT_EQ(checked.value.Paths, std::vector<std::string>{"derivation_report.json"});
    EXPECT_TRUE(checked.value.Values.empty());
    // A canonical source that the plan did not materialise is refused.
    ws_.edit("derivation_report.json",
             [](json::Value& r) { set(r, "source.result", "\"input/result.vtu\""); });
    EXPECT_EQ(
        validateDerivationOutputs(Context::background(), ws_.root.string(), kSet, empty).err.text(),
        "derivation report declares an unmaterialized canonical source");
}

// Key order and the spelling of numbers do not count: 1, 1.0 and 1.00 are equal. A null member
// differs from a missing one, and the order of list items matters. The echo of a filter's spec in
// the report relies on this kind of comparison.
TEST(JsonValuesEqual, ByValue)
{
    EXPECT_TRUE(jsonValuesEqual(parsed(R"({"a": 1, "b": [1.0, "x"]})"),
                                parsed(R"({"b": [1, "x"], "a": 1.00})")));
    EXPECT_FALSE(jsonValuesEqual(parsed(R"({"a": null})"), parsed("{}")));
    EXPECT_FALSE(jsonValuesEqual(parsed("[1, 2]"), parsed("[2, 1]")));
}

} // namespace
} // namespace kor::derivation
