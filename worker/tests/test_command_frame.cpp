// The built program's command lines, stage events, request checks and result
// file, one process per case.
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "formwright_runs.h"
#include "temp_folder.h"

using formwright_test::parseJson;
using formwright_test::ProgramRun;
using formwright_test::readFile;
using formwright_test::runFormwright;
using formwright_test::writeFile;

namespace {

// The bad requests below are cut from this text by literal replacement, so its spacing, quoting
// and line breaks are part of the contract: reformatting a line here can stop a fragment from
// being found. The member "extra" is unknown to the request format and shows that such members do
// no harm.
const std::string kValidRequest = R"({
  "protocol_version": "ombrelix-formwright-v2",
  "task_id": "task-7",
  "operation": "import",
  "input": {"path": "model.step", "display_name": "Motor", "byte_length": 12, "cad_format": "STEP", "extra": 1},
  "output": {"staging_dir": "staging"},
  "source": {"project_id": "p1", "geometry_item_id": "g1", "generation_id": "gen1", "source_sha256": "abc"},
  "artifacts": {"assembly_artifact_id": "a1", "display_artifact_id": "d1"},
  "options": {"preset": "fine", "linear_deflection": 0.001, "angular_deflection_rad": 0.5}
})";

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Only the first match is replaced, so a fragment must be long enough to pick out the intended
    // member.
    const auto at = text.find(from);
    // A missing fragment has to stop the test, because the unchanged text would be a valid
    // request. The case tables are built before their loops, so the exception ends the test before
    // its first case runs.
    if (at == std::string::npos)
        throw std::logic_error("fragment not in the request: " + from);
    return text.replace(at, from.size(), to);
}

// Checks that one message reaches both standard error and the failed event. With opened set, a
// running event must come first, making two output lines; a failure in the command line itself
// gives only the failed one.
void expectFailedImport(const ProgramRun& run, const std::string& message, bool opened)
{
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "formwright: " + message + "\n");
    const std::vector<std::string> lines = run.outLines();
    // Guards the lines[0] and lines.back() reads below. A failed ASSERT leaves only this helper,
    // so the calling test still goes on to its own checks.
    ASSERT_EQ(lines.size(), opened ? 2u : 1u) << run.out;
    if (opened) {
        // Compared as text, which fixes member order and the spelling 0.0. The failed event is
        // parsed instead, as its duration differs from run to run.
        EXPECT_EQ(lines[0], R"({"stage":"prepare_input","status":"running","duration_ms":0.0})");
    }
    const rapidjson::Document failed = parseJson(lines.back());
    EXPECT_STREQ(failed["stage"].GetString(), "prepare_input");
    EXPECT_STREQ(failed["status"].GetString(), "failed");
    // RapidJSON reports a double only for a number written with a fraction or exponent, so 0.0
    // passes and a plain 0 does not.
    EXPECT_TRUE(failed["duration_ms"].IsDouble());
    ASSERT_TRUE(failed.HasMember("details"));
    EXPECT_EQ(failed["details"].MemberCount(), 1u);
    // Building the string with its length keeps a NUL inside the message, where a plain C string
    // would end early and could still match.
    EXPECT_EQ(std::string(failed["details"]["message"].GetString(),
                          failed["details"]["message"].GetStringLength()),
              message);
}

} // namespace

TEST(FormwrightFrame, SelfCheckPrintsProtocolAndLinkedRelease)
{
    ombrelix_test::TempFolder folder;
    const ProgramRun run = runFormwright({"self-check"}, folder.path());
    EXPECT_EQ(run.exitStatus, 0);
    // The whole output is compared, so member order, the lack of spaces, the version text and the
    // single line feed are all fixed.
    EXPECT_EQ(run.out, "{\"ok\":true,\"protocol_version\":\"ombrelix-formwright-v2\",\"occt_"
                       "version\":\"7.6.3\"}\n");
    EXPECT_EQ(run.err, "");
}

TEST(FormwrightFrame, BadCommandLinesFailBeforeAnyResultFile)
{
    const std::string usage =
        "usage: formwright.exe import --request <request.json> --result <result.json>";
    // A complete command has five arguments. Fewer, or a command name in the wrong case, gives the
    // usage text; with five, the option names are looked at, so "--request=r.json" is reported by
    // name despite the stray "x". A repeated --request also makes five but leaves --result unset,
    // and an empty path counts as not given.
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{}, usage},
        {{"self-check", "now"}, usage},
        {{"Import", "--request", "r.json", "--result", "out.json"}, usage},
        {{"Self-check"}, usage},
        {{"Evaluate", "--request", "r.json", "--result", "out.json"}, usage},
        {{"import", "--request", "r.json"}, usage},
        {{"import", "--request=r.json", "--result", "out.json", "x"},
         "unknown command-line option: --request=r.json"},
        {{"import", "--request", "r.json", "-result", "out.json"},
         "unknown command-line option: -result"},
        {{"import", "--request", "r.json", "--request", "s.json"},
         "both --request and --result are required"},
        {{"import", "--request", "", "--result", "out.json"},
         "both --request and --result are required"},
        {{"import", "--request", "r\xFF.json", "--result", "out.json"},
         std::generic_category().message(EILSEQ)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ombrelix_test::TempFolder folder;
        const ProgramRun run = runFormwright(c.arguments, folder.path());
        // No running event is expected, since the stage has not been opened when the command line
        // is refused.
        expectFailedImport(run, c.message, false);
        // Several of these command lines do name out.json, yet the program must not create it
        // before the whole command line is accepted.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out.json"));
    }
}

TEST(FormwrightFrame, BadRequestsFailInPrepareInputWithTheirMessage)
{
    // Byte positions count from zero and include a byte-order mark: in {"a": 1,} the closing brace
    // is byte 8, and a lone mark puts the end at byte 3. The 200000 nested brackets must get the
    // ordinary root error, which rules out a parser that runs out of stack on depth.
    const struct {
        // Raw bytes, not always valid UTF-8. The literal with \xC0\xAF is split in two because a
        // hex escape takes in every hex digit that follows, and the next letter is an e.
        std::string request;
        // For byte_length the spelling counts as well as the value: 12.0 and 1e1 are whole numbers
        // but are refused as reals, and 18446744073709551616 is 2^64, one more than 64 bits can
        // hold. The EILSEQ texts are asked of the C library, so they follow its wording.
        std::string message;
    } cases[] = {
        {"", "invalid request JSON at byte 0: The document is empty."},
        {"\xEF\xBB\xBF", "invalid request JSON at byte 3: The document is empty."},
        {kValidRequest + " {}", "invalid request JSON at byte " +
                                    std::to_string(kValidRequest.size() + 1) +
                                    ": The document root must not be followed by other values."},
        {"{\"a\": 1,}", "invalid request JSON at byte 8: Missing a name for object member."},
        {"{\"a\": NaN}", "invalid request JSON at byte 6: Invalid value."},
        {"{\"a\": 1e400}",
         "invalid request JSON at byte 6: Number too big to be stored in double."},
        {"[1]", "request root must be an object"},
        {std::string(200000, '[') + std::string(200000, ']'), "request root must be an object"},
        {"null", "request root must be an object"},
        {replaced(kValidRequest, "\"ombrelix-formwright-v2\"", "2"),
         "request field 'protocol_version' has the wrong type"},
        {replaced(kValidRequest, "ombrelix-formwright-v2", "Ombrelix-Formwright-V2"),
         "unsupported protocol_version: Ombrelix-Formwright-V2"},
        {replaced(kValidRequest, "\"task_id\": \"task-7\",", ""),
         "request field 'task_id' has the wrong type"},
        {replaced(kValidRequest, "\"operation\": \"import\"", "\"operation\": \"export\""),
         "request operation must be 'import'"},
        {replaced(kValidRequest, "\"path\": \"model.step\", ", ""),
         "request field 'path' has the wrong type"},
        {replaced(kValidRequest, "\"display_name\": \"Motor\", ", ""),
         "request field 'display_name' has the wrong type"},
        {replaced(kValidRequest, "\"byte_length\": 12", "\"byte_length\": 12.0"),
         "request field 'byte_length' must be an unsigned integer"},
        {replaced(kValidRequest, "\"byte_length\": 12", "\"byte_length\": -1"),
         "request field 'byte_length' must be an unsigned integer"},
        {replaced(kValidRequest, "\"byte_length\": 12", "\"byte_length\": \"12\""),
         "request field 'byte_length' must be an unsigned integer"},
        {replaced(kValidRequest, "\"byte_length\": 12", "\"byte_length\": 1e1"),
         "request field 'byte_length' must be an unsigned integer"},
        {replaced(kValidRequest, "\"byte_length\": 12", "\"byte_length\": 18446744073709551616"),
         "request field 'byte_length' must be an unsigned integer"},
        {replaced(kValidRequest, "\"byte_length\": 12, ", ""),
         "request field 'byte_length' must be an unsigned integer"},
        {replaced(kValidRequest, "\"STEP\"", "\"step\""), "unsupported CAD format"},
        {replaced(kValidRequest, "\"output\": {\"staging_dir\": \"staging\"}", "\"output\": {}"),
         "request field 'staging_dir' has the wrong type"},
        {replaced(kValidRequest, "\"source_sha256\": \"abc\"", "\"source_sha256\": null"),
         "request field 'source_sha256' has the wrong type"},
        {replaced(kValidRequest, "\"display_artifact_id\": \"d1\"", "\"display_artifact_id\": 1"),
         "request field 'display_artifact_id' has the wrong type"},
        {replaced(kValidRequest,
                  ",\n  \"options\": {\"preset\": \"fine\", \"linear_deflection\": 0.001, "
                  "\"angular_deflection_rad\": 0.5}",
                  ""),
         "request field 'options' has the wrong type"},
        {replaced(kValidRequest, "\"linear_deflection\": 0.001", "\"linear_deflection\": \"1\""),
         "request field 'linear_deflection' must be a number"},
        {replaced(kValidRequest, "\"angular_deflection_rad\": 0.5",
                  "\"angular_deflection_rad\": true"),
         "request field 'angular_deflection_rad' must be a number"},
        {replaced(kValidRequest, "\"linear_deflection\": 0.001", "\"linear_deflection\": 0"),
         "tessellation deflections must be greater than zero"},
        {replaced(kValidRequest, "\"angular_deflection_rad\": 0.5",
                  "\"angular_deflection_rad\": -0.5"),
         "tessellation deflections must be greater than zero"},
        {replaced(kValidRequest, "model.step",
                  "mod\xC0\xAF"
                  "el.step"),
         std::generic_category().message(EILSEQ)},
        {replaced(kValidRequest, "\"staging\"", "\"st\xFF\""),
         std::generic_category().message(EILSEQ)},
        {replaced(kValidRequest, "\"Motor\"", "\"Mo\xE9tor\""),
         "request field 'display_name': " + std::generic_category().message(EILSEQ)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ombrelix_test::TempFolder folder;
        writeFile(folder.path() / "request.json", c.request);
        // Nothing in this test creates the folder "out", yet the result is read back from it
        // below.
        const ProgramRun run = runFormwright(
            {"import", "--request", "request.json", "--result", "out/result.json"}, folder.path());
        expectFailedImport(run, c.message, true);

        const rapidjson::Document result = parseJson(readFile(folder.path() / "out/result.json"));
        EXPECT_STREQ(result["protocol_version"].GetString(), "ombrelix-formwright-v2");
        EXPECT_STREQ(result["outcome"].GetString(), "failed");
        // The source texts stay empty even in cases whose source member is valid, such as a zero
        // deflection: they are taken over only once the whole request has passed.
        EXPECT_STREQ(result["source"]["project_id"].GetString(), "");
        EXPECT_STREQ(result["source"]["source_sha256"].GetString(), "");
        EXPECT_TRUE(result["artifacts"].IsNull());
        EXPECT_EQ(result["statistics"]["definitions"].GetUint64(), 0u);
        EXPECT_TRUE(result["timing_ms"]["prepare_input"].IsDouble());
        // Only the stage that was entered has a time.
        EXPECT_EQ(result["timing_ms"].MemberCount(), 1u);
        EXPECT_STREQ(result["error"]["stage"].GetString(), "prepare_input");
        EXPECT_EQ(std::string(result["error"]["message"].GetString()), c.message);
    }
}

TEST(FormwrightFrame, MissingRequestFileAndOptionsInEitherOrder)
{
    ombrelix_test::TempFolder folder;
    const ProgramRun run = runFormwright(
        {"import", "--result", "result.json", "--request", "absent.json"}, folder.path());
    // The expected text says request.json although the command line names absent.json, so the
    // message does not repeat the path it was given.
    expectFailedImport(run, "cannot open request.json", true);
    const std::string text = readFile(folder.path() / "result.json");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // The first line feed is also the last character, so the result is one line of JSON.
    EXPECT_EQ(text.find('\n'), text.size() - 1);
    const rapidjson::Document result = parseJson(text);
    EXPECT_TRUE(result["artifacts"].IsNull());
    std::vector<std::string> keys;
    for (const auto& m : result.GetObject())
        keys.emplace_back(m.name.GetString());
    // RapidJSON keeps members in document order, so comparing vectors checks the order as well as
    // the names.
    EXPECT_EQ(keys, (std::vector<std::string>{"protocol_version", "outcome", "source", "artifacts",
                                              "statistics", "timing_ms", "error"}));
    std::vector<std::string> statistics;
    for (const auto& m : result["statistics"].GetObject())
        statistics.emplace_back(m.name.GetString());
    EXPECT_EQ(statistics,
              (std::vector<std::string>{
                  "definitions", "occurrences", "drawable_definitions", "empty_definitions",
                  "bodies", "faces", "mesh_vertices", "mesh_triangles", "working_set_bytes",
                  "peak_working_set_bytes", "private_bytes", "peak_private_commit_bytes"}));
    // Memory figures are filled in even when the import fails in its first stage.
    EXPECT_GT(result["statistics"]["peak_working_set_bytes"].GetUint64(), 0u);
}

TEST(FormwrightFrame, AcceptedRequestGoesOnToTheInputChecks)
{
    ombrelix_test::TempFolder folder;
    // Unknown members are ignored, a repeated member counts once (the first),
    // empty texts pass and a byte-order mark is skipped.
    std::string request =
        replaced(kValidRequest, "\"task_id\": \"task-7\"", "\"task_id\": \"\", \"task_id\": 5");
    // Zero is a valid unsigned integer, so the request check lets it through. The second task_id
    // above is a number, which would be refused if the last member counted.
    request = replaced(request, "\"byte_length\": 12", "\"byte_length\": 0");
    writeFile(folder.path() / "request.json", "\xEF\xBB\xBF" + request);
    const ProgramRun run = runFormwright(
        {"import", "--request", "request.json", "--result", "result.json"}, folder.path());
    // model.step does not exist: the request passed, the file check failed.
    expectFailedImport(run, "input.path is not a regular file", true);
    const rapidjson::Document result = parseJson(readFile(folder.path() / "result.json"));
    // Unlike after a refused request, the source texts are now carried into the result, although
    // the import still fails.
    EXPECT_STREQ(result["source"]["project_id"].GetString(), "p1");
    EXPECT_STREQ(result["source"]["geometry_item_id"].GetString(), "g1");
    EXPECT_STREQ(result["source"]["generation_id"].GetString(), "gen1");
    EXPECT_STREQ(result["source"]["source_sha256"].GetString(), "abc");
    EXPECT_TRUE(result["artifacts"].IsNull());
    EXPECT_STREQ(result["error"]["message"].GetString(), "input.path is not a regular file");
}

TEST(FormwrightFrame, UnwritableResultFileIsReportedOnStandardError)
{
    ombrelix_test::TempFolder folder;
    // A regular file stands where the result's parent folder would have to be, so the result file
    // cannot be created.
    writeFile(folder.path() / "blocker", "a file, not a folder");
    const ProgramRun run = runFormwright(
        {"import", "--request", "absent.json", "--result", "blocker/result.json"}, folder.path());
    EXPECT_EQ(run.exitStatus, 1);
    // Searching backwards from position 0 tests for a prefix. The text after the last colon is
    // left open, and the import's own error must come before the write error.
    EXPECT_EQ(
        run.err.rfind(
            "formwright: cannot open request.json\nformwright: failed to write result.json: ", 0),
        0u)
        << run.err;
    // The write error adds no event: standard output still holds just the running and the failed
    // line.
    EXPECT_EQ(run.outLines().size(), 2u);
}
