// The solver writes a global request as "table_<quantity>_POST<n>.txt": a
// label line, a size line, then either one line of values (no parameter) or
// one row per selected sample, the parameter value first. The rows are
// matched to the request's samples from the compilation manifest, whose
// parameter values (exact doubles) the series keeps: the table prints only
// seven digits.
#include "GlobalResults.h"

#include "WorkFolder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

namespace pyvista_tool {

namespace {

using nlohmann::json;

constexpr const char* kCompilationManifest = "input/solve/compilation_manifest.json";
// 64 MiB, applied to the manifest and to each table.
constexpr std::size_t kMaxDocumentBytes = std::size_t{64} << 20;
constexpr const char* kSeriesKind = "global_values";
constexpr const char* kFrameKind = "field_frames";
constexpr const char* kSeriesFolder = "output/series/";
// The table's parameter column is printed as %e (seven significant digits):
// a row belongs to a sample when it agrees to a few units of the last digit.
constexpr double kPrintedRelative = 1e-5;

// What the manifest says of one request. SampleIDs and SampleValues are parallel and equally long,
// and both stay empty when there is no Parameter.
struct Projection {
    std::string ID, Label, OutputKind, Quantity;
    std::optional<SeriesParameterRecord> Parameter;
    std::vector<std::int64_t> SampleIDs;
    std::vector<double> SampleValues;
};

// A missing key and a value that is not a string both give an empty string; labelOf relies on this
// for its fallback.
std::string text(const json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike text(), this insists on the key: a missing or non-numeric value throws, with where naming
// the request.
template <class T> T number(const json& object, const char* key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        throw ToolError(std::string(kCompilationManifest) + ": " + where + ": \"" + key +
                        "\" is not a number");
    return it->get<T>();
}

// A missing list counts as empty, but a value that is not a list, or a list with a non-number in
// it, throws.
template <class T>
std::vector<T> numbers(const json& object, const char* key, const std::string& where)
{
    std::vector<T> out;
    const auto it = object.find(key);
    if (it == object.end())
        return out;
    if (!it->is_array())
        throw ToolError(std::string(kCompilationManifest) + ": " + where + ": \"" + key +
                        "\" is not a list");
    for (const json& v : *it) {
        if (!v.is_number())
            throw ToolError(std::string(kCompilationManifest) + ": " + where + ": \"" + key +
                            "\" holds a non-number");
        out.push_back(v.get<T>());
    }
    return out;
}

Projection readProjection(const json& item, const std::string& key)
{
    Projection p{text(item, "assignment_id"),
                 text(item, "assignment_name"),
                 text(item, "output_kind"),
                 text(item, "quantity"),
                 std::nullopt,
                 {},
                 {}};
    // A parameter that is absent or not an object, such as null, means a request without
    // parameter; the callers branch on p.Parameter.
    const auto axis = item.find("parameter");
    if (axis == item.end() || !axis->is_object())
        return p;
    SeriesParameterRecord r;
    r.ID = number<std::int64_t>(*axis, "id", key);
    r.Name = text(*axis, "name");
    r.Unit = text(*axis, "unit");
    r.SamplingType = text(*axis, "sampling_type");
    r.NumSamples = number<std::int64_t>(*axis, "num_samples", key);
    const std::vector<double> range = numbers<double>(*axis, "range", key);
    // A missing range arrives here as an empty list and is refused as well.
    if (range.size() != 2)
        throw ToolError(std::string(kCompilationManifest) + ": " + key +
                        ": the parameter range is not a pair");
    r.Range = {range[0], range[1]};
    p.Parameter = r;
    p.SampleIDs = numbers<std::int64_t>(*axis, "sample_ids", key);
    p.SampleValues = numbers<double>(*axis, "sample_values", key);
    // sampleRows and readGlobalResults index both lists with one counter and rely on this check.
    if (p.SampleIDs.size() != p.SampleValues.size())
        throw ToolError(std::string(kCompilationManifest) + ": " + key +
                        ": sample ids and values differ in count");
    return p;
}

std::map<std::string, Projection> readProjections(const WorkFolder& work)
{
    const auto doc = work.readInput(kCompilationManifest, kMaxDocumentBytes);
    if (!doc)
        throw ToolError(std::string(kCompilationManifest) + ": missing");
    // With exceptions turned off, malformed JSON yields a discarded value, which the check below
    // turns into a ToolError.
    const json manifest = json::parse(*doc, nullptr, false);
    const auto list =
        manifest.is_object() ? manifest.find("postprocessing_projections") : manifest.end();
    if (manifest.is_discarded() || !manifest.is_object() ||
        (list != manifest.end() && !list->is_array()))
        throw ToolError(std::string(kCompilationManifest) + ": not a compilation manifest");
    // Keyed by compiled key, the name by which the solve's files refer to a request. A manifest
    // without the list gives an empty map, and projectionOf then throws for the first request. For
    // a repeated key the first entry stays.
    std::map<std::string, Projection> out;
    if (list != manifest.end())
        for (const json& item : *list)
            if (item.is_object())
                out.emplace(text(item, "compiled_key"),
                            readProjection(item, text(item, "compiled_key")));
    return out;
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The one table of the request among its files.
std::string tableOf(const RequestFiles& r)
{
    // Ending the prefix in "_POST" keeps apart quantities that begin alike: for quantity B,
    // "table_B2_POST1.txt" does not match.
    const std::string prefix = "table_" + r.Quantity + "_POST";
    std::string found;
    for (const std::string& file : r.Files) {
        const std::string name = baseName(file);
        // rfind with position 0 tests only the start of the name. The length test must come before
        // compare, because size() - 4 would wrap around for a shorter name.
        if (name.rfind(prefix, 0) != 0 || name.size() < 4 ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        // Two candidates are an error, since nothing here tells which of them belongs to the
        // request.
        if (!found.empty())
            throw ToolError(r.CompiledKey + " (" + r.Quantity + "): two tables, " + found +
                            " and " + file);
        found = file;
    }
    if (found.empty())
        throw ToolError(r.CompiledKey + " (" + r.Quantity + "): the solve left no " + prefix +
                        "<n>.txt table");
    return found;
}

// The numbers of one line; throws for a token that is not a finite number.
std::vector<double> rowValues(const std::string& line, const std::string& where)
{
    std::vector<double> out;
    std::istringstream in(line);
    std::string token;
    while (in >> token) {
        char* end = nullptr;
        const double v = std::strtod(token.c_str(), &end);
        // The token must be consumed whole, so "12abc" is refused. strtod also accepts "nan" and
        // "inf", which isfinite then rejects.
        if (end == token.c_str() || *end != '\0' || !std::isfinite(v))
            throw ToolError(where + ": \"" + token + "\" is not a finite number");
        out.push_back(v);
    }
    return out;
}

// The numeric lines after the label line.
std::vector<std::vector<double>> readTable(const WorkFolder& work, const std::string& rel)
{
    const auto doc = work.readInput(rel, kMaxDocumentBytes);
    if (!doc)
        throw ToolError(rel + ": missing");
    std::istringstream in(*doc);
    std::string line;
    std::getline(in, line); // labels
    std::vector<std::vector<double>> rows;
    // n is the line number in the file, starting at 2 after the labels and counting blank lines
    // too, so that messages point at the right line. Counting "\r" as blank covers files with CRLF
    // line ends.
    for (int n = 2; std::getline(in, line); ++n)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            rows.push_back(rowValues(line, rel + ": line " + std::to_string(n)));
    // Callers rely on having the size line at index 0 and at least one row after it.
    if (rows.size() < 2)
        throw ToolError(rel + ": no values below the size line");
    return rows;
}

// A scalar gets no component names; two or three values are taken as a vector, and any other count
// throws.
std::vector<std::string> componentNames(std::size_t count, const std::string& where)
{
    if (count == 1)
        return {};
    if (count == 2)
        return {"x", "y"};
    if (count == 3)
        return {"x", "y", "z"};
    throw ToolError(where + ": " + std::to_string(count) +
                    " values per row, not a scalar or a vector");
}

// The value rows of a table with a parameter column, one per sample, after
// the size line "<rows> <columns>".
std::vector<std::vector<double>> sampleRows(const std::vector<std::vector<double>>& table,
                                            const Projection& p, const std::string& rel)
{
    // For three samples of a scalar the size line is "3 1", followed by three rows of two numbers
    // each: the parameter, then the value. The column count therefore leaves out the parameter.
    const std::vector<double>& size = table[0];
    const std::size_t rows = table.size() - 1;
    if (size.size() != 2 || size[0] != static_cast<double>(rows) || size[1] < 1)
        throw ToolError(rel + ": the size line does not count the " + std::to_string(rows) +
                        " rows below it");
    // Must precede the loop, which indexes the samples by row. Rows and samples are paired by
    // position, so both have to be in the same order.
    if (rows != p.SampleIDs.size())
        throw ToolError(rel + ": " + std::to_string(rows) + " rows for the " +
                        std::to_string(p.SampleIDs.size()) + " samples of the request");
    std::vector<std::vector<double>> out;
    for (std::size_t k = 0; k < rows; ++k) {
        const std::vector<double>& row = table[k + 1];
        if (row.size() != static_cast<std::size_t>(size[1]) + 1)
            throw ToolError(rel + ": row " + std::to_string(k + 1) +
                            " does not hold its parameter and " +
                            std::to_string(static_cast<int>(size[1])) + " values");
        // The printed parameter only confirms the pairing. A sample at 1234567.89 is printed as
        // 1.234568e+06, which is 0.11 away and within the tolerance of about 12.3. The floor of
        // 1.0 keeps the tolerance above zero for a sample at 0. The message reads p.Parameter, so
        // callers must have checked that it is set.
        const double expected = p.SampleValues[k];
        if (std::abs(row[0] - expected) > kPrintedRelative * std::max(1.0, std::abs(expected)))
            throw ToolError(rel + ": row " + std::to_string(k + 1) + " is at " + p.Parameter->Name +
                            " = " + std::to_string(row[0]) + ", the request's sample " +
                            std::to_string(p.SampleIDs[k]) + " at " + std::to_string(expected));
        // Drops the parameter column; the series takes the exact value from the manifest instead.
        out.emplace_back(row.begin() + 1, row.end());
    }
    return out;
}

std::string labelOf(const Projection& p)
{
    return p.Label.empty() ? p.Quantity : p.Label;
}

// The solver's frame of sample id s: "Kor_<quantity>_POST<n>_<s - 1>.vtk".
std::string frameOf(const RequestFiles& r, std::int64_t sampleID)
{
    // Sample ids count from one and the frame files from zero: sample 5 of quantity B is found in
    // "Kor_B_POST2_4.vtk".
    const std::string prefix = "Kor_" + r.Quantity + "_POST";
    // The leading underscore keeps "_11.vtk" from passing for "_1.vtk".
    const std::string suffix = "_" + std::to_string(sampleID - 1) + ".vtk";
    for (const std::string& file : r.Files) {
        const std::string name = baseName(file);
        // Using <= leaves at least one character between prefix and suffix for the POST number,
        // and also keeps the subtraction in compare from wrapping.
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string entry =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // Only digits may stand in between, so "Kor_B_POST2_1_4.vtk", with "2_1" there, is not
        // taken for a frame.
        if (entry.find_first_not_of("0123456789") == std::string::npos)
            return file;
    }
    throw ToolError(r.CompiledKey + " (" + r.Quantity + "): the solve left no frame " + prefix +
                    "<n>" + suffix);
}

// The returned reference points into the map, which must outlive its use.
const Projection& projectionOf(const std::map<std::string, Projection>& projections,
                               const RequestFiles& r)
{
    const auto found = projections.find(r.CompiledKey);
    if (found == projections.end())
        throw ToolError(std::string(kCompilationManifest) + ": no projection of " + r.CompiledKey);
    return found->second;
}

} // namespace

GlobalResults readGlobalResults(const WorkFolder& work, const std::vector<RequestFiles>& globals,
                                const std::vector<RequestFiles>& frames)
{
    GlobalResults out;
    // Returning before the manifest is read lets a solve without such requests finish even when it
    // has no manifest.
    if (globals.empty() && frames.empty())
        return out;
    const std::map<std::string, Projection> projections = readProjections(work);
    // Global series are appended before frame series, each group in the order of its requests. The
    // first request that cannot be read throws, so no partial result is returned.
    for (const RequestFiles& r : globals) {
        const Projection& p = projectionOf(projections, r);
        const std::string rel = tableOf(r);
        const std::vector<std::vector<double>> table = readTable(work, rel);
        if (p.OutputKind != kSeriesKind) {
            // No parameter: one line of values; one sample: one row.
            const std::vector<double> value =
                p.Parameter ? sampleRows(table, p, rel).at(0) : table.back();
            // Two lines are the size line and the single line of values.
            if (!p.Parameter && table.size() != 2)
                throw ToolError(rel +
                                ": more than one line of values for a request without parameter");
            out.Globals.push_back(
                {p.ID, labelOf(p), p.Quantity, value, componentNames(value.size(), rel)});
            continue;
        }
        if (!p.Parameter)
            throw ToolError(std::string(kCompilationManifest) + ": the series " + r.CompiledKey +
                            " has no parameter");
        const std::vector<std::vector<double>> rows = sampleRows(table, p, rel);
        SeriesRecord s;
        s.ID = p.ID, s.Label = labelOf(p), s.Quantity = p.Quantity;
        // All rows have the same length after sampleRows, so the first one speaks for the series.
        s.Components = componentNames(rows[0].size(), rel);
        s.Parameter = *p.Parameter;
        // Only global series are in out.Series at this point, so the files are numbered
        // global_1.json, global_2.json and so on without gaps. finalizeResult takes its output
        // name from the last part of this path.
        s.ValuePath = kSeriesFolder + std::string("global_") +
                      std::to_string(out.Series.size() + 1) + ".json";
        // Each entry holds the position in the series, the sample's id, its exact parameter value
        // and the row of components.
        for (std::size_t k = 0; k < rows.size(); ++k)
            s.Values.push_back(
                {static_cast<std::int64_t>(k), p.SampleIDs[k], p.SampleValues[k], rows[k]});
        out.Series.push_back(std::move(s));
    }
    for (const RequestFiles& r : frames) {
        const Projection& p = projectionOf(projections, r);
        if (p.OutputKind != kFrameKind || !p.Parameter)
            throw ToolError(std::string(kCompilationManifest) + ": " + r.CompiledKey +
                            " is not a sequence of field frames");
        SeriesRecord s;
        s.ID = p.ID, s.Label = labelOf(p), s.Quantity = p.Quantity;
        // finalizeResult recognises frame series by this kind and hands them to writeFieldFrames
        // instead of encoding values.
        s.Kind = kFrameKind;
        // finalizeResult compares this name with the displacement names to set the unit.
        s.FieldName = p.Quantity;
        s.Parameter = *p.Parameter;
        // frameOf throws for a sample without a file, so a sequence has a frame for each sample or
        // is refused.
        for (std::size_t k = 0; k < p.SampleIDs.size(); ++k)
            s.Frames.push_back({frameOf(r, p.SampleIDs[k]),
                                static_cast<std::int64_t>(k),
                                p.SampleIDs[k],
                                p.SampleValues[k],
                                "",
                                {}});
        out.Series.push_back(std::move(s));
    }
    return out;
}

} // namespace pyvista_tool
