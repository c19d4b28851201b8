// The finalization report's strict reading and the manifest's written form.
#include "ResultManifest.h"

#include <gtest/gtest.h>

namespace kor::resultpublisher {
namespace {

// A report that passes, with one of every record; cases below change one
// part of it.
const std::string kReport = R"({
 "timings_ms": {"RESULT_SERIES": 12.5, "mesh": 3},
 "canonical": "output/result.vtu", "dimension": 3, "coordinate_unit": "m", "domain_ids": [1, 2],
 "supports": [{"kind": "boundary", "dimension": 2, "marker": "facet_refs", "ids": [1], "path": "input/solve/calculation/b.vtk"}],
 "fields": [{"name": "B", "association": "point", "components": 3, "dtype": "float64", "tuple_count": 4,
             "finite_value_count": 12, "value_count": 12, "range": [0, 1.5], "unit": "T", "role": "physical", "renderable": true}],
 "globals": [{"id": "W", "label": "Energy", "quantity": "energy", "value": 1.5, "unit": "J"},
             {"id": "F", "label": "Force", "quantity": "force", "value": [1, 2], "components": ["x", "y"]}],
 "series": [{"id": "flux", "label": "Flux", "kind": "field_frames", "quantity": "flux", "field_name": "B",
             "field_association": "point", "field_components": 3, "topology_policy": "fixed",
             "parameter": {"id": 1, "name": "t", "unit": "s", "sampling_type": "uniform", "num_samples": 2, "range": [0, 1]},
             "frames": [{"path": "output/series/a.vtu", "index": 0, "sample_id": 1, "parameter_value": 0, "topology_hash": "h"},
                        {"path": "output/series/b.vtu", "index": 1, "sample_id": 2, "parameter_value": 1, "topology_hash": "h", "field_range": [0, 1]}]},
            {"id": "torque", "label": "Torque", "kind": "global_values", "quantity": "torque",
             "parameter": {"id": 1, "name": "t", "sampling_type": "uniform", "num_samples": 2, "range": [0, 1]},
             "values": [{"index": 0, "sample_id": 1, "parameter_value": 0, "value": 3}, {"index": 1, "sample_id": 2, "parameter_value": 1, "value": 4, "unit": "N m"}],
             "value_path": "output/series/torque.json"}]
})";

// Builds one test input by replacing the first match of from in a fresh copy of kReport, so
// changes never add up between cases. Because only the first match changes, "\"dimension\": 3"
// edits the top-level member, "\"value\": 1.5" the global W, and "\"topology_hash\": \"h\"}" frame
// 0 of the flux series.
std::string with(const std::string& from, const std::string& to)
{
    std::string s = kReport;
    const auto at = s.find(from);
    // Fails and prints the wanted text when kReport no longer contains it, so an edit to the
    // report can't silently turn a case into an unchanged one.
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

TEST(FinalizationReport, ReadsEveryRecord)
{
    const auto r = decodeFinalizationReport(kReport);
    // Stops here on an error, because every line below reads from the decoded value.
    ASSERT_FALSE(r.err) << r.err.text();
    const Finalization& f = r.value;
    EXPECT_EQ(f.TimingsMS.at("RESULT_SERIES"), 12.5);
    EXPECT_EQ(f.Dimension, 3);
    EXPECT_EQ(f.DomainIDs, (std::vector<std::int64_t>{1, 2}));
    ASSERT_EQ(f.Supports.size(), 1u);
    EXPECT_EQ(f.Supports[0].Path, "input/solve/calculation/b.vtk");
    ASSERT_EQ(f.Globals.size(), 2u);
    // A bare number in the report becomes a list of one, so 1.5 and [1, 2] end up in the same type
    // and differ just in length.
    EXPECT_EQ(f.Globals[0].Value, QuantityValue{1.5});
    EXPECT_EQ(f.Globals[1].Value, (QuantityValue{1, 2}));
    ASSERT_EQ(f.Series.size(), 2u);
    // Only the second flux frame carries field_range in the report, so this also shows that the
    // key is read per frame and not from the series.
    EXPECT_EQ(f.Series[0].Frames[1].FieldRange, (std::vector<double>{0, 1}));
    // The unit stands on the second torque value alone; it is kept with that value and not lifted
    // to the series.
    EXPECT_EQ(f.Series[1].Values[1].Unit, "N m");
    EXPECT_EQ(f.Series[1].ValuePath, "output/series/torque.json");
}

TEST(FinalizationReport, RefusesWhatIsNotStrictlyTheRecord)
{
    // Each row is a whole report text with the start of the error it must give; a short message
    // means that the rest of the wording is left open.
    struct Case {
        const char* name;
        std::string text;
        const char* message; // the start of the error text
    };
    // Unknown keys are tried at four depths: the report, a field, a frame and a parameter.
    // Integers are judged by their spelling, so 3.0 and 3e0 are refused although both equal 3. The
    // last two rows park the original array under an unknown key to keep the JSON well formed, and
    // the error they expect is about that key, not about the array that is gone. The inexact
    // canonical path is the one error without the decode prefix.
    const Case cases[] = {
        {"unknown top key", with("\"dimension\": 3", "\"dimension\": 3, \"extra\": 1"),
         "decode result finalization report: json: unknown field \"extra\""},
        {"unknown field key", with("\"dtype\"", "\"colour\": 1, \"dtype\""),
         "decode result finalization report: json: unknown field \"colour\""},
        {"unknown frame key",
         with("\"topology_hash\": \"h\"}", "\"topology_hash\": \"h\", \"x\": 0}"),
         "decode result finalization report: json: unknown field \"x\""},
        {"unknown parameter key", with("\"unit\": \"s\",", "\"unit\": \"s\", \"step\": 1,"),
         "decode result finalization report: json: unknown field \"step\""},
        {"integer with fraction", with("\"dimension\": 3", "\"dimension\": 3.0"),
         "decode result finalization report: json: cannot unmarshal number"},
        {"integer with exponent", with("\"dimension\": 3", "\"dimension\": 3e0"),
         "decode result finalization report: json: cannot unmarshal number"},
        {"string for integer", with("\"dimension\": 3", "\"dimension\": \"3\""),
         "decode result finalization report: json: cannot unmarshal string"},
        {"null global value", with("\"value\": 1.5", "\"value\": null"),
         "decode result finalization report: missing global quantity value"},
        {"text global value", with("\"value\": 1.5", "\"value\": \"1.5\""),
         "decode result finalization report: json: cannot unmarshal string"},
        {"second value", kReport + " {}", "decode result finalization report: trailing JSON value"},
        {"trailing text", kReport + "\n#",
         "decode result finalization report: trailing JSON value"},
        {"not an object", "[1]", "decode result finalization report: json: cannot unmarshal array"},
        {"empty", "", "decode result finalization report: "},
        {"cut short", kReport.substr(0, 40), "decode result finalization report: "},
        {"canonical not exact", with("\"output/result.vtu\"", "\"output/./result.vtu\""),
         "invalid canonical result path \"output/./result.vtu\""},
        {"series null", with("\"series\": [{", "\"series\": null, \"x_series\": [{"),
         "decode result finalization report: json: unknown field"},
        {"supports missing", with("\"supports\": [", "\"globals_\": 0, \"s\": ["),
         "decode result finalization report: json: unknown field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = decodeFinalizationReport(c.text);
        // ASSERT leaves the whole test, so the rows after a wrongly accepted text are not run; the
        // trace above names the row.
        ASSERT_TRUE(r.err);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test: 0 means that the text begins with the message.
        EXPECT_EQ(r.err.text().rfind(c.message, 0), 0u) << r.err.text();
    }
}

TEST(FinalizationReport, RequiresTheFiveArraysButAcceptsThemEmpty)
{
    // SUPPORTS and SERIES in capitals are slots to fill. The search is case-sensitive, so the real
    // "series" key in front of its slot is not touched.
    const std::string base =
        R"({"canonical": "output/result.vtu", "dimension": 2, "fields": [], "globals": [],
        "domain_ids": [], SUPPORTS "series": SERIES})";
    // Fills the two slots; 8 and 6 are the lengths of the slot words. The supports text brings its
    // own key and comma, so passing "" drops the member entirely and still leaves valid JSON.
    auto make = [&](const std::string& supports, const std::string& series) {
        std::string s = base;
        s.replace(s.find("SUPPORTS"), 8, supports);
        s.replace(s.find("SERIES"), 6, series);
        return s;
    };
    // Five empty arrays are enough: what counts is that each array is there, not that it holds
    // records.
    EXPECT_FALSE(decodeFinalizationReport(make("\"supports\": [],", "[]")).err);
    // A null series and an absent supports key are treated alike and give the same message, which
    // lists all five arrays whichever one is lacking.
    for (const auto& text : {make("\"supports\": [],", "null"), make("", "[]")}) {
        const auto r = decodeFinalizationReport(text);
        ASSERT_TRUE(r.err);
        EXPECT_EQ(r.err.text(), "result finalization report must include fields, globals, series, "
                                "domain_ids, and supports arrays");
    }
}

TEST(QuantityValue, ReadsBothFormsAndWritesOneValueBare)
{
    // Blanks around the number are skipped, while a text of nothing but blanks counts as missing,
    // just as "" and null do below.
    EXPECT_EQ(parseQuantityValue(" 1.5 ").value, QuantityValue{1.5});
    EXPECT_EQ(parseQuantityValue("[1, 2, 3]").value, (QuantityValue{1, 2, 3}));
    for (const char* missing : {"", "  ", "null"})
        EXPECT_EQ(parseQuantityValue(missing).err.text(), "missing global quantity value")
            << missing;
    EXPECT_TRUE(parseQuantityValue("\"x\"").err);
    // Components and the unit are left empty on purpose, so that value is the last key written for
    // this global.
    ManifestGlobal g{"W", "Energy", "energy", {1.5}, {}, ""};
    Manifest m;
    m.Globals = {g};
    // The closing brace in the searched text matters: it proves that the value is a bare 1.5 and
    // not [1.5], and that no empty components or unit key follows it.
    EXPECT_NE(encodeManifest(m).value.find("\"value\":1.5}"), std::string::npos);
    m.Globals[0].Value = {1, 2, 3};
    // With more than one number the value is written as an array, without spaces.
    EXPECT_NE(encodeManifest(m).value.find("\"value\":[1,2,3]"), std::string::npos);
}

TEST(ResultManifest, WritesKeysInOrderAndLeavesOutEmptyOnes)
{
    Manifest m;
    m.SchemaVersion = 5;
    m.JobID = "j";
    m.SourceAttemptID = "a";
    m.ToolIdentity = "t";
    m.Dimension = 2;
    m.Canonical = {"canonical", std::string(64, 'c'), 7};
    // The empty range and empty unit must vanish from the output, but renderable is still written
    // when it is false.
    m.Fields = {{"B", "cell", 1, "float64", 2, 2, 2, {}, "", "internal", false}};
    m.RawEvidence = {{"raw/output/Kor.json", std::string(64, 'd'), 3}};
    // Empty members are not all handled alike. Unset domain ids are written as null and unset
    // supports as [], while coordinate_unit, globals and series are left out. The comparison is on
    // the full text, so a changed key order or an added space fails too.
    const std::string expected =
        R"({"schema_version":5,"job_id":"j","source_attempt_id":"a","tool_identity":"t","dimension":2,)"
        R"("domain_ids":null,"supports":[],"canonical":{"role":"canonical","artifact_id":")" +
        std::string(64, 'c') +
        R"(","size":7},"fields":[{"name":"B","association":"cell","components":1,"dtype":"float64","tuple_count":2,)"
        R"("finite_value_count":2,"value_count":2,"role":"internal","renderable":false}],"raw_evidence":[{"role":)"
        R"("raw/output/Kor.json","artifact_id":")" +
        std::string(64, 'd') + R"(","size":3}]})";
    EXPECT_EQ(encodeManifest(m).value, expected);
}

TEST(ResultManifest, ReadsBackWhatItWrites)
{
    Manifest m;
    m.SchemaVersion = 5;
    m.JobID = "j";
    m.SourceAttemptID = "a";
    m.ToolIdentity = "t";
    m.Dimension = 3;
    m.CoordinateUnit = "mm";
    m.DomainIDs = {1, 2};
    m.Supports = {
        {"boundary", 2, "facet_refs", {4, 5}, {"support/boundary.vtk", std::string(64, 'b'), 9}}};
    m.Canonical = {"canonical", std::string(64, 'c'), 7};
    m.Globals = {{"W", "Energy", "energy", {1.5}, {}, "J"}};
    // Fills nearly every member of a series at once, frames and values together. ValidateSeries
    // refuses that mix, but encoding and decoding take it, so one record can cover both forms.
    ManifestSeries s{"B",
                     "B field",
                     "field_frames",
                     "B",
                     {"x", "y"},
                     "B",
                     "cell",
                     3,
                     {0, 2},
                     "T",
                     "per_frame",
                     {1, "t", "s", "uniform", 2, {0, 1}},
                     {},
                     {{0, 1, 0.5, {2, 3}, "T"}},
                     ManifestArtifact{"series/values.json", std::string(64, 'v'), 11}};
    s.Frames = {{0, 1, 0.5, "h", {0, 1}, std::string(64, 'f'), 5, "series/000000/000000.VTU"}};
    m.Series = {s};
    m.Fields = {{"B", "cell", 3, "float64", 2, 6, 6, {0, 2}, "T", "physical", true}};
    m.RawEvidence = {{"raw/output/Kor.json", std::string(64, 'd'), 3}};
    const auto text = encodeManifest(m);
    ASSERT_FALSE(text.err);
    const auto back = decodeManifest(text.value);
    ASSERT_FALSE(back.err) << back.err.text();
    // Comparing the second encoding with the first covers each written member without a
    // field-by-field list. A member that the encoder drops would go unnoticed here, which is why
    // some are also read directly below.
    EXPECT_EQ(encodeManifest(back.value).value, text.value);
    EXPECT_EQ(back.value.Series[0].Frames[0].Role, "series/000000/000000.VTU");
    // The value artifact is optional, so its presence has to be settled before the next line
    // dereferences it.
    ASSERT_TRUE(back.value.Series[0].ValueArtifact);
    EXPECT_EQ(back.value.Series[0].ValueArtifact->Size, 11);
    // Unknown keys are ignored; a member of the wrong type is refused.
    EXPECT_FALSE(decodeManifest(
                     R"({"schema_version":5,"later":true,"canonical":{"role":"canonical","x":1}})")
                     .err);
    // schema_version must be a number; the quoted "5" is not converted. Again only the start of
    // the error text is fixed.
    EXPECT_EQ(
        decodeManifest(R"({"schema_version":"5"})").err.text().rfind("decode result manifest: ", 0),
        0u);
    EXPECT_TRUE(decodeManifest("[").err);
}

} // namespace
} // namespace kor::resultpublisher
