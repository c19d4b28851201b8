// The checks on a derivation workspace's outputs after the "derive" tool,
// and their sealing. The report, every value file and the file list must
// match the sealed recipe exactly; a file is read through a walk that never
// follows a link.
#include "DerivationOutputs.h"

#include "AtomicFile.h"
#include "BlobFolder.h"
#include "JsonText.h"
#include "QuotedText.h"
#include "ResultFiles.h"
#include "detail/generic_json.h"
#include "detail/strict_json.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kor::derivation {

using namespace detail;

namespace {

// Holds what a derivation left in its output folder against the plan's recipe, and puts the files
// into the store. validateDerivationOutputs leads: it reads the report, checks header and views,
// has validateValueOutputs check each value file, compares the report's value entries with those
// typed results, and last compares the files found on disk with the names it gathered on the way.
// Entries are matched by position, so report, recipe and value files must share one order.
// sealOutputs stores a list of such names, and writeEmptyDerivationReport writes the report for a
// derivation with no views and no values.
constexpr const char* kReportFile = "derivation_report.json";

// Names the value file of evaluation k: 7 gives values/000007.json. The padding makes names sort
// like their indices up to 999999.
std::string valuePath(std::size_t k)
{
    char name[48];
    std::snprintf(name, sizeof name, "values/%06zu.json", k);
    return name;
}

// A clip is expected as .vtu, every other filter type as .vtp, so a clip with the ID c1 belongs at
// postprocess/views/c1.vtu.
std::string viewPath(const ViewFilter& f)
{
    return "postprocess/views/" + f.ID + (f.Type == "clip" ? ".vtu" : ".vtp");
}

// The label a view must carry when its filter has none: "clip" becomes "Clip". Only a first letter
// from a to z changes; an empty type stays empty.
std::string defaultLabel(const std::string& type)
{
    std::string label = type;
    if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

// The report as it is read: every member required, none unknown.
struct ReportView {
    std::int64_t Index = -1;
    std::string ID, Type, Kind, Label, Source, FilterID, Path, File;
    // Kept as JSON, because it is later compared as a whole with viewFilterJSON of the filter.
    json::Value Spec;
};

struct ReportValue {
    std::int64_t Index = -1;
    std::string ID, Label, Kind, Status, Path, Type;
};

struct Report {
    std::int64_t SchemaVersion = 0;
    std::string Status;
    std::int64_t WorkspaceSchemaVersion = 0;
    std::string ResultSetID;
    // Tells a missing or null source from a source whose result is null. The header check refuses
    // the first and accepts the second when the plan needs no canonical input.
    bool HasSource = false;
    std::string SourceResult; // empty for null
    // An empty vector cannot show whether its list was there. These flags do, so an empty list
    // passes the header check and an absent or null one fails.
    bool HasFields = false, HasViews = false, HasValues = false;
    std::vector<ReportView> Views;
    std::vector<ReportValue> Values;
    // Indexed like kSummaryKeys.
    std::int64_t Counts[5] = {0, 0, 0, 0, 0};
};

// The order is shared with Report::Counts and with the want array in validateDerivationOutputs;
// all three have to change together.
constexpr const char* kSummaryKeys[5] = {"artifact_count", "view_count", "value_count",
                                         "available_count", "missing_count"};

// Stops at the first member that is missing or not a text. Members before it have already been
// written to their targets, so after an error the record must not be used.
Error requireTexts(RecordReader& r,
                   std::initializer_list<std::pair<const char*, std::string*>> members)
{
    for (auto [key, out] : members) {
        if (Error e = r.require(key))
            return e;
        if (Error e = r.text(key, *out))
            return e;
    }
    return Error();
}

Error requireInteger(RecordReader& r, const char* key, std::int64_t& out)
{
    if (Error e = r.require(key))
        return e;
    return r.integer(key, out);
}

Error readReportView(const json::Value& v, ReportView& view)
{
    return read_record(v, "derivationReportView", [&](RecordReader& r) -> Error {
        if (Error e = requireInteger(r, "index", view.Index))
            return e;
        if (Error e = requireTexts(r, {{"id", &view.ID},
                                       {"type", &view.Type},
                                       {"kind", &view.Kind},
                                       {"label", &view.Label},
                                       {"source", &view.Source},
                                       {"filter_id", &view.FilterID},
                                       {"path", &view.Path},
                                       {"file", &view.File}}))
            return e;
        if (Error e = r.require("spec"))
            return e;
        // The require above has to come first, since raw is dereferenced here without a test.
        view.Spec = *r.raw("spec");
        return Error();
    });
}

Error readReportValue(const json::Value& v, ReportValue& value)
{
    return read_record(v, "derivationReportValue", [&](RecordReader& r) -> Error {
        if (Error e = requireInteger(r, "index", value.Index))
            return e;
        return requireTexts(r, {{"id", &value.ID},
                                {"label", &value.Label},
                                {"kind", &value.Kind},
                                {"status", &value.Status},
                                {"path", &value.Path},
                                {"type", &value.Type}});
    });
}

// Decodes only the shape of the report. Whether versions, status, entries and counts are right is
// left to validateDerivationOutputs.
Error readReport(const json::Value& v, Report& report)
{
    return read_record(v, "derivationReport", [&](RecordReader& r) -> Error {
        if (Error e = requireInteger(r, "schema_version", report.SchemaVersion))
            return e;
        if (Error e = requireTexts(r, {{"status", &report.Status}}))
            return e;
        if (Error e = requireInteger(r, "workspace_schema_version", report.WorkspaceSchemaVersion))
            return e;
        if (Error e = requireTexts(r, {{"result_set_id", &report.ResultSetID}}))
            return e;
        if (const json::Value* s = r.raw("source"); s && !s->is_null()) {
            report.HasSource = true;
            if (Error e = read_record(*s, "derivationReportSource", [&](RecordReader& sr) -> Error {
                    // Asks only whether the key is there, so a result of null gets past this test
                    // while a left-out one is an error.
                    if (!s->find("result"))
                        return Error::make(
                            "json: derivationReportSource field \"result\" is required");
                    return sr.text("result", report.SourceResult);
                }))
                return e;
        }
        // Read to check that it is a list of texts and then dropped; only HasFields is kept.
        std::vector<std::string> fields;
        report.HasFields = r.raw("available_fields") && !r.raw("available_fields")->is_null();
        if (Error e = r.texts("available_fields", fields))
            return e;
        report.HasViews = r.raw("views") && !r.raw("views")->is_null();
        report.HasValues = r.raw("values") && !r.raw("values")->is_null();
        if (Error e = read_list(r, "views", "[]derivationReportView", report.Views, readReportView))
            return e;
        if (Error e =
                read_list(r, "values", "[]derivationReportValue", report.Values, readReportValue))
            return e;
        const json::Value* summary = r.raw("summary");
        // Without a summary the counts stay at five zeros, which agree with the expected counts
        // only when there are no views and no values.
        if (!summary || summary->is_null())
            return Error();
        return read_record(*summary, "derivationReportSummary", [&](RecordReader& sr) -> Error {
            for (int i = 0; i < 5; ++i)
                if (Error e = requireInteger(sr, kSummaryKeys[i], report.Counts[i]))
                    return e;
            return Error();
        });
    });
}

// Compares a stored JSON text with a value by parsing it first, so spacing does not matter. A text
// that does not parse equals nothing.
bool rawEquals(const std::string& rawText, const json::Value& v)
{
    auto parsed = json::parse(rawText);
    return !parsed.err && jsonValuesEqual(parsed.value, v);
}

struct ExpectedColumn {
    std::string id, label, expression;
};

// Lists the columns a value file must have, in order. A measurement has the single column
// "measure", a plain field the single column "value", and otherwise each expression of the recipe
// gives one column with its own ID, label and text.
std::vector<ExpectedColumn> expectedColumns(const Evaluation& x)
{
    if (x.Kind == "measurement")
        return {{"measure", x.Label, x.Support == "distance" ? "distance" : "measure"}};
    if (x.Field)
        return {{"value", x.Field->Name, "value"}};
    std::vector<ExpectedColumn> out;
    for (const Expression& e : x.Expressions)
        out.push_back({e.ID, e.Label, e.Text});
    return out;
}

Error valueError(const char* text)
{
    return Error::make(text);
}

// Appends the regular files below dirfd to out, as paths relative to the starting folder; shown is
// the full path used in messages. The call takes over dirfd and closes it on every path, so the
// caller must not close it.
Error walk(const Context& ctx, int dirfd, const std::string& shown, const std::string& rel,
           std::vector<std::string>& out)
{
    DIR* dir = ::fdopendir(dirfd);
    if (!dir) {
        // Saved at once, because the close that follows may change errno.
        const int err = errno;
        ::close(dirfd);
        return Error::make(shown + ": " + std::strerror(err));
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the loop.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    const int readErr = errno;
    Error result;
    if (readErr != 0)
        result = Error::make(shown + ": " + std::strerror(readErr));
    // The order readdir gives is arbitrary; sorting makes the first reported error the same on
    // every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Errors leave through result instead of a return, so closedir still runs.
        if (result)
            break;
        if (Error e = ctx.err()) {
            result = e;
            break;
        }
        const std::string full = shown + "/" + name;
        struct stat st {};
        // Looks at the entry itself, not at a link's target. A symbolic link is then neither a
        // directory nor a regular file and ends in the last branch as an error.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = Error::make(full + ": " + std::strerror(errno));
            break;
        }
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        // A directory adds nothing by itself, so an empty one does not count as an output.
        if (S_ISDIR(st.st_mode)) {
            // Opened relative to the directory already held. Should the entry have become a link
            // since fstatat, O_NOFOLLOW makes the open fail.
            const int child = ::openat(::dirfd(dir), name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                result = Error::make(full + ": " + std::strerror(errno));
                break;
            }
            // The inner call owns child from here on. This level's directory stays open meanwhile,
            // so each level of nesting holds a descriptor.
            result = walk(ctx, child, full, childRel, out);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(childRel);
        } else {
            result = Error::make("derived output is not a regular file: " + full);
        }
    }
    ::closedir(dir);
    return result;
}

} // namespace

Error writeEmptyDerivationReport(const Context& ctx, const std::string& workspace,
                                 const std::string& resultSetID)
{
    if (Error e = ctx.err())
        return e;
    json::Value summary = json::Value::record();
    // All counts are zero, which is what the summary check expects for no views and no values.
    for (const char* key : kSummaryKeys)
        summary.set(key, 0);
    json::Value source = json::Value::record();
    // Null states that no canonical source was used. The key must still be written, since
    // readReport refuses a source without it.
    source.set("result", nullptr);
    json::Value rec = json::Value::record();
    rec.set("schema_version", static_cast<long long>(kReportSchemaVersion));
    rec.set("status", "done");
    rec.set("workspace_schema_version", static_cast<long long>(kWorkspaceSchemaVersion));
    rec.set("result_set_id", resultSetID);
    rec.set("source", std::move(source));
    rec.set("available_fields", json::Value::array());
    rec.set("views", json::Value::array());
    rec.set("values", json::Value::array());
    rec.set("summary", std::move(summary));
    std::string text;
    if (Error e = json::write(rec, text))
        return e;
    const std::string output = workspace + "/output";
    std::error_code ec;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(output, ec);
    if (ec)
        return Error::make("create " + output + ": " + ec.message());
    ::chmod(output.c_str(), 0755);
    if (Error e = ctx.err())
        return e;
    return write_file_atomic(output + "/" + kReportFile, text, 0644);
}

// Reads one output file whole and accepts exactly one JSON value with nothing but white space
// after it. The read goes through a ContextReader, so it is tied to ctx.
Result<json::Value> decodeStrictJSONFile(const Context& ctx, const std::string& root,
                                         const std::string& rel)
{
    auto file = resultpublisher::openRegularFile(root, rel);
    if (file.err)
        return {{}, file.err};
    artifactstore::ContextReader reader(ctx, *file.value);
    std::string text;
    char buf[64 * 1024];
    for (;;) {
        auto n = reader.read(buf, sizeof buf);
        if (n.err)
            return {{}, n.err};
        if (n.value == 0)
            break;
        text.append(buf, n.value);
        // Tested after every chunk, so at most one buffer of 64 KiB is held beyond the limit. A
        // file of exactly kMaxOutputJSONBytes passes.
        if (static_cast<std::int64_t>(text.size()) > kMaxOutputJSONBytes)
            return {{},
                    Error::make(rel + ": larger than " + std::to_string(kMaxOutputJSONBytes) +
                                " bytes")};
    }
    const std::string_view first = json::first_value_text(text);
    // With no first value to be found, the whole text goes to the parser, which supplies the
    // result or the error.
    if (first.empty())
        return json::parse(text);
    // first is a view into text, so the pointer difference is its offset. For {"a":1} 2 the value
    // ends at 7 and the 2 at position 8 is refused as trailing.
    const std::size_t end = static_cast<std::size_t>(first.data() - text.data()) + first.size();
    if (text.find_first_not_of(" \t\n\r", end) != std::string::npos)
        return {{}, Error::make("trailing JSON value")};
    return json::parse(text);
}

// Brings both values into the same generic form, writes them and compares the texts. A value that
// cannot be written is equal to nothing.
bool jsonValuesEqual(const json::Value& a, const json::Value& b)
{
    std::string ta, tb;
    if (json::write(generic(a), ta) || json::write(generic(b), tb))
        return false;
    return ta == tb;
}

Result<std::vector<std::string>> collectOutputFiles(const Context& ctx, const std::string& folder)
{
    std::vector<std::string> out;
    if (Error e = ctx.err())
        return {{}, e};
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        // The open has already failed; lstat just picks the message, so that a link or a file in
        // place of the folder is named as such.
        if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return {{}, Error::make("derived output is not a regular file: " + folder)};
        return {{}, Error::make(folder + ": " + std::strerror(errno))};
    }
    if (Error e = walk(ctx, fd, folder, "", out))
        return {{}, e};
    // walk sorts within each directory, which is not the order of whole paths: it yields a/x
    // before a.json, but "." sorts before "/". The caller compares this list position by position
    // with a sorted one.
    std::sort(out.begin(), out.end());
    return {std::move(out), Error()};
}

// Stores the files in sorted order and returns each under "derived/" with what the store gave for
// it. paths are relative to outputFolder. The first failure ends the run and returns no list.
Result<std::vector<SealedOutput>> sealOutputs(const Context& ctx, artifactstore::Store& store,
                                              const std::string& outputFolder,
                                              std::vector<std::string> paths)
{
    std::sort(paths.begin(), paths.end());
    std::vector<SealedOutput> out;
    for (const std::string& rel : paths) {
        if (Error e = ctx.err())
            return {{}, e};
        auto file = resultpublisher::openRegularFile(outputFolder, rel);
        if (file.err)
            return {{}, file.err};
        auto stored = store.Put(ctx, *file.value);
        // Releases the file before the result is looked at, so no more than one is open at a time,
        // on failure too.
        file.value.reset();
        if (stored.err)
            return {{}, stored.err};
        out.push_back({"derived/" + rel, stored.value});
    }
    return {std::move(out), Error()};
}

// Checks one decoded value file against the evaluation x it answers: first the general rules of
// ValidateValueResult, then the echoed metadata, the columns, the kind, the measures, and last the
// rows against the source.
Error validateValueResultAgainstRecipe(const std::string& resultSetID,
                                       const std::map<std::string, json::Value>& seriesByID,
                                       const ValueResult& v, const Evaluation& x)
{
    if (Error e = ValidateValueResult(resultSetID, v))
        return e;
    // Source and Scope are kept as JSON texts, so they are compared as parsed values.
    if (v.ID != x.ID || v.Label != x.Label || v.Operator != x.Operator || v.Support != x.Support ||
        v.EvaluationKind != x.Kind || v.SourceResultSetID != resultSetID ||
        !rawEquals(v.Source, evaluationSourceJSON(x.Source)) ||
        !rawEquals(v.Scope, evaluationScopeJSON(x.Scope)))
        return valueError("typed result metadata does not echo its Recipe evaluation");
    const std::vector<ExpectedColumn> columns = expectedColumns(x);
    // The count comes first, because the loop below indexes both lists with the same i.
    if (v.Columns.size() != columns.size())
        return Error::make("has " + std::to_string(v.Columns.size()) + " columns, want " +
                           std::to_string(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (v.Columns[i].ID != columns[i].id || v.Columns[i].Label != columns[i].label ||
            v.Columns[i].Expression != columns[i].expression)
            return Error::make("column " + std::to_string(i) +
                               " does not echo the Recipe expression");
    // A series is a table even with one frame and one column. A canonical result is a scalar with
    // one column and a table with two or more.
    const std::string kind =
        columns.size() > 1 || x.Source.Kind == "field_series" ? "table" : "scalar";
    if (v.Kind != kind)
        return Error::make("kind=" + kor::quoted(v.Kind) + ", want " + kor::quoted(kind));
    const bool measured =
        x.Kind == "reduction" || (x.Kind == "measurement" && x.Support != "distance");
    for (std::size_t i = 0; i < v.Rows.size(); ++i) {
        const ValueRow& row = v.Rows[i];
        // Works both ways: a measure that is missing and one that should not be there are both
        // refused. After this test, measured being true means row.Measure can be read.
        if (row.Measure.has_value() != measured)
            return Error::make("row " + std::to_string(i) +
                               " has inconsistent geometric measure metadata");
        // For a geometric measurement the value is the measure, so number and unit must agree
        // exactly.
        if (measured && x.Kind == "measurement" &&
            (row.Measure->Value != row.Values[0].Value || row.Measure->Unit != v.Columns[0].Unit))
            return Error::make("row " + std::to_string(i) +
                               " measurement does not match its geometric value");
    }
    if (x.Source.Kind == "canonical_result") {
        // An empty Parameter counts as blank too, since the search then finds nothing.
        const bool blankParameter = v.Parameter.find_first_not_of(" \t\n\r") == std::string::npos;
        // The row count is tested first, so Rows[0] is read only when there is exactly one row.
        if (v.Rows.size() != 1 || v.Rows[0].SampleID || v.Rows[0].ParameterValue || !blankParameter)
            return valueError("canonical result must contain exactly one non-series row");
        return Error();
    }
    const auto s = seriesByID.find(x.Source.SeriesID);
    if (s == seriesByID.end())
        return Error::make("source series " + kor::quoted(x.Source.SeriesID) + " is unavailable");
    const json::Value* frames = s->second.find("frames");
    // A series without a frames array counts as having no frames, so only a result without rows
    // gets past the next check.
    const std::size_t frameCount = frames && frames->is_array() ? frames->items().size() : 0;
    const json::Value* parameter = s->second.find("parameter");
    if (v.Rows.size() != frameCount || v.Parameter.empty() || !parameter ||
        !rawEquals(v.Parameter, *parameter))
        return valueError("series result rows or parameter do not match the ResultSet series");
    // Row k belongs to frame k, so the same rows in another order are refused.
    for (std::size_t k = 0; k < frameCount; ++k) {
        const json::Value& f = frames->items()[k];
        const ValueRow& row = v.Rows[k];
        const auto index = f.find("index") ? f.find("index")->as_int64() : std::nullopt;
        const auto sample = f.find("sample_id") ? f.find("sample_id")->as_int64() : std::nullopt;
        const auto param =
            f.find("parameter_value") ? f.find("parameter_value")->as_double() : std::nullopt;
        // The parameter value is compared exactly, so it must come back as the frame has it:
        // 0.3333 in a row does not match 0.33333 in the frame. A frame that lacks one of the three
        // numbers also fails.
        if (!index || !sample || !param || row.Index != *index || !row.SampleID ||
            *row.SampleID != *sample || !row.ParameterValue || *row.ParameterValue != *param)
            return Error::make("series row " + std::to_string(k) +
                               " identity does not match its frame");
    }
    return Error();
}

// Reads and checks one value file per evaluation, file i for evaluation i, and returns the typed
// results in recipe order. The first failure ends the loop with an empty result.
Result<std::vector<ValueResult>> validateValueOutputs(const Context& ctx,
                                                      const std::string& workspace,
                                                      const std::string& resultSetID,
                                                      const CalculationInputPlan& plan)
{
    std::vector<ValueResult> out;
    std::set<std::string> ids;
    const std::string output = workspace + "/output";
    const auto& evaluations = plan.Recipe.Evaluations;
    for (std::size_t i = 0; i < evaluations.size(); ++i) {
        if (Error e = ctx.err())
            return {{}, e};
        // The insert comes before the file is read, so a repeated ID is refused without touching
        // its file.
        if (!ids.insert(evaluations[i].ID).second)
            return {{}, Error::make("duplicate evaluation id " + kor::quoted(evaluations[i].ID))};
        auto parsed = decodeStrictJSONFile(ctx, output, valuePath(i));
        if (parsed.err)
            return {{}, parsed.err};
        auto value = decodeValueResult(parsed.value);
        if (value.err)
            return {{}, value.err};
        if (Error e = validateValueResultAgainstRecipe(resultSetID, plan.SeriesByID, value.value,
                                                       evaluations[i]))
            return {{}, Error::wrap("derived value " + std::to_string(i), e)};
        out.push_back(std::move(value.value));
    }
    return {std::move(out), Error()};
}

Result<CheckedOutputs> validateDerivationOutputs(const Context& ctx, const std::string& workspace,
                                                 const std::string& resultSetID,
                                                 const CalculationInputPlan& plan)
{
    if (Error e = ctx.err())
        return {{}, e};
    const std::string output = workspace + "/output";
    Report report;
    {
        auto parsed = decodeStrictJSONFile(ctx, output, kReportFile);
        // The report is read only when the text parsed; both kinds of failure get the same prefix.
        Error e = parsed.err ? parsed.err : readReport(parsed.value, report);
        if (e)
            return {{}, Error::wrap("decode derivation report", e)};
    }
    if (report.SchemaVersion != kReportSchemaVersion || report.Status != "done" ||
        report.WorkspaceSchemaVersion != kWorkspaceSchemaVersion ||
        report.ResultSetID != resultSetID || !report.HasSource || !report.HasFields ||
        !report.HasViews || !report.HasValues)
        return {{}, Error::make("invalid derivation report header")};
    // Source and plan must agree in both directions: the fixed input path when the canonical
    // result is needed, an empty one when it is not.
    if (plan.NeedsCanonical && report.SourceResult != "input/result.vtu")
        return {{}, Error::make("derivation report has invalid canonical source")};
    if (!plan.NeedsCanonical && !report.SourceResult.empty())
        return {{}, Error::make("derivation report declares an unmaterialized canonical source")};
    const auto& filters = plan.Recipe.Filters;
    // Must come before the loops, which read report.Views and report.Values at the indices of the
    // recipe.
    if (report.Views.size() != filters.size() ||
        report.Values.size() != plan.Recipe.Evaluations.size())
        return {{}, Error::make("derivation report does not match requested atom counts")};
    // Gathers the files that may exist. The report is one of them, and each checked view and value
    // adds its own path.
    std::vector<std::string> expected{kReportFile};
    for (std::size_t j = 0; j < filters.size(); ++j) {
        const ViewFilter& f = filters[j];
        const ReportView& view = report.Views[j];
        // The report names files from the workspace, while expected holds them relative to the
        // output folder, where the file walk starts.
        const std::string rel = viewPath(f), reported = "output/" + rel;
        const std::string label = f.Label.empty() ? defaultLabel(f.Type) : f.Label;
        // For a first filter c1 of type clip the entry needs index 0, ID view-c1 and
        // output/postprocess/views/c1.vtu as both Path and File.
        if (view.Index != static_cast<std::int64_t>(j) || view.ID != "view-" + f.ID ||
            view.Type != f.Type || view.Kind != f.Type || view.Source != "user_filter" ||
            view.FilterID != f.ID || view.Path != reported || view.File != reported ||
            view.Label != label || !jsonValuesEqual(view.Spec, viewFilterJSON(f)))
            return {{},
                    Error::make("derivation report view " + std::to_string(j) +
                                " does not echo Recipe filter " + kor::quoted(f.ID))};
        expected.push_back(rel);
    }
    // Comes before the report's value entries are compared, because the typed results supply what
    // those entries must say.
    auto values = validateValueOutputs(ctx, workspace, resultSetID, plan);
    if (values.err)
        return {{}, values.err};
    for (std::size_t k = 0; k < values.value.size(); ++k) {
        const ValueResult& typed = values.value[k];
        const ReportValue& rv = report.Values[k];
        if (rv.Index != static_cast<std::int64_t>(k) || rv.ID != typed.ID ||
            rv.Label != typed.Label || rv.Kind != typed.Kind || rv.Status != typed.Status ||
            rv.Path != "output/" + valuePath(k) || rv.Type != "derived_value")
            return {{},
                    Error::make("derivation report value " + std::to_string(k) +
                                " does not match typed value " + kor::quoted(typed.ID))};
        expected.push_back(valuePath(k));
    }
    const auto views = static_cast<std::int64_t>(report.Views.size());
    const auto count = static_cast<std::int64_t>(report.Values.size());
    // Two views and three values must give 5, 2, 3, 3, 0: every value counts as available, and
    // none may be missing.
    const std::int64_t want[5] = {views + count, views, count, count, 0};
    if (!std::equal(std::begin(want), std::end(want), std::begin(report.Counts)))
        return {{}, Error::make("derivation report summary is inconsistent")};
    auto files = collectOutputFiles(ctx, output);
    if (files.err)
        return {{}, files.err};
    // Both lists are now sorted the same way, so equal sets of files agree at every index.
    std::sort(expected.begin(), expected.end());
    if (files.value.size() != expected.size())
        return {{},
                Error::make("deriver published " + std::to_string(files.value.size()) +
                            " files, want " + std::to_string(expected.size()))};
    // With equal lengths, one stray file in place of a declared one shows up as the first
    // difference, and the message names both sides.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (files.value[i] != expected[i])
            return {{},
                    Error::make("undeclared or missing derivation output: got " +
                                kor::quoted(files.value[i]) + ", want " +
                                kor::quoted(expected[i]))};
    // expected goes back sorted and relative to the output folder, the form of path that
    // sealOutputs opens.
    return {{std::move(values.value), std::move(expected)}, Error()};
}

} // namespace kor::derivation
