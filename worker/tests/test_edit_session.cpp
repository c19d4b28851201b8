// `edit-session` as the backend runs it: one child fed request lines through
// a pipe, answering each with "KOR_CAD_DONE <code>".
#include <string>

#include <gtest/gtest.h>

#include "edit_runs.h"
#include "temp_folder.h"

using formwright_test::editRequest;
using formwright_test::EditSession;
using formwright_test::parseJson;
using formwright_test::readFile;
using formwright_test::writeFile;

namespace {

// One request is one line: line("move.json", "r1.json") gives
// {"request":"move.json","result":"r1.json"} and a newline, which ends the request. The names are
// relative to the session's folder and are not escaped.
std::string line(const std::string& request, const std::string& result)
{
    return R"({"request":")" + request + R"(","result":")" + result + "\"}\n";
}

// Makes source.brep with the program itself, in a separate run before any session starts. The file
// holds two bodies, a box and a cylinder, read back as source_1 and source_2. ASSERT_EQ needs a
// function that returns void.
void writeBoxSource(const std::filesystem::path& folder)
{
    writeFile(folder / "make.json",
              editRequest(R"([{"id":"b","kind":"box","size":[1,2,3],"origin":[0,0,0]},
        {"id":"c","kind":"cylinder","height":1,"radius":1,"axis":[0,0,1],"origin":[5,0,0]}])",
                          R"("output_model":"source.brep","export_format":"brep",)"));
    const formwright_test::ProgramRun made = formwright_test::runFormwright(
        {"evaluate", "--request", "make.json", "--result", "made.json"}, folder);
    ASSERT_EQ(made.exitStatus, 0) << readFile(folder / "made.json");
}

TEST(EditSession, ReusesTheSourceAndServesAfterAFailure)
{
    ombrelix_test::TempFolder folder;
    writeBoxSource(folder.path());
    // The identity is what allows a source to be kept between requests. The requests expected to
    // reuse it must send the same path and the same identity.
    const std::string identity = R"("source_path":"source.brep","source_identity":"rev-1",)";
    // The STEP writer's own messages must not reach the answer lines.
    writeFile(folder.path() / "move.json",
              editRequest(R"([{"id":"m","kind":"translate","target":"source_1","offset":[0,0,1]}])",
                          identity + R"("output_step":"moved.step",)"));
    writeFile(folder.path() / "bad.json",
              editRequest(R"([{"id":"m","kind":"translate","target":"ghost",)"
                          R"("offset":[0,0,1]}])",
                          identity));
    // Names the same file but gives no identity.
    writeFile(folder.path() / "other.json", editRequest("[]", R"("source_path":"source.brep",)"));

    EditSession session(folder.path());
    // The first request of the session finds nothing cached, so it sets the baseline for the
    // second, which sends the same file again.
    session.send(line("move.json", "r1.json"));
    EXPECT_EQ(session.readLine(), "KOR_CAD_DONE 0");
    const rapidjson::Document first = parseJson(readFile(folder.path() / "r1.json"));
    EXPECT_FALSE(first["reused_source"].GetBool());
    EXPECT_EQ(first["reused_preview_definitions"].GetUint(), 0u);

    session.send(line("move.json", "r2.json"));
    EXPECT_EQ(session.readLine(), "KOR_CAD_DONE 0");
    const rapidjson::Document second = parseJson(readFile(folder.path() / "r2.json"));
    EXPECT_TRUE(second["reused_source"].GetBool());
    // The moved box keeps its geometry, the cylinder is untouched.
    EXPECT_EQ(second["reused_preview_definitions"].GetUint(), 2u);

    // A request that fails in evaluation answers with code 1 and still writes its result file with
    // the message. The session keeps reading, unlike after a malformed line.
    session.send(line("bad.json", "r3.json"));
    EXPECT_EQ(session.readLine(), "KOR_CAD_DONE 1");
    EXPECT_EQ(parseJson(readFile(folder.path() / "r3.json"))["message"].GetString(),
              std::string("body reference is no longer available: ghost"));

    // A request without an identity empties the cache.
    session.send(line("other.json", "r4.json"));
    EXPECT_EQ(session.readLine(), "KOR_CAD_DONE 0");
    // The same request that reused the source as the second one now has to read it again.
    session.send(line("move.json", "r5.json"));
    EXPECT_EQ(session.readLine(), "KOR_CAD_DONE 0");
    EXPECT_FALSE(parseJson(readFile(folder.path() / "r5.json"))["reused_source"].GetBool());
    // The exit status is that of the session, so the failed request in between does not change it.
    EXPECT_EQ(session.finish(), 0);
}

TEST(EditSession, LinesThatAreNoRequestEndTheSession)
{
    ombrelix_test::TempFolder folder;
    // The 500000 brackets stay below 1 MiB (1048576 bytes), so that row tests nesting and not
    // length. The last row is well-formed JSON with both names, and its padding of 2 << 20 =
    // 2097152 characters makes the length its one defect.
    const struct {
        std::string name;
        std::string text;
    } cases[] = {
        {"empty line", "\n"},
        {"not JSON", "{request}\n"},
        {"not an object", "[1]\n"},
        {"deeply nested", std::string(500000, '[') + "\n"},
        {"no result", R"({"request":"edit.json"})"
                      "\n"},
        {"empty result", R"({"request":"edit.json","result":""})"
                         "\n"},
        {"over 1 MiB", R"({"request":"edit.json","result":"r.json","pad":")" +
                           std::string(2 << 20, 'x') + "\"}\n"},
    };
    for (const auto& c : cases) {
        // A new session for each row, because the bad line ends the child: it gives no answer
        // line, so readLine() returns "", and it exits with 1.
        EditSession session(folder.path());
        session.send(c.text);
        EXPECT_EQ(session.readLine(), "") << c.name;
        EXPECT_EQ(session.finish(), 1) << c.name;
    }
    // Closing the input without sending a line is a normal end, which separates it from the empty
    // line above.
    EditSession closed(folder.path());
    EXPECT_EQ(closed.finish(), 0);
}

// Open CASCADE stores a triangulation on the faces of the shape it meshes, and a BREP file can
// carry it. Meshing the cached shape itself would therefore show up in a later BREP export.
TEST(EditSession, StlExportLeavesTheCachedSourceUnmeshed)
{
    ombrelix_test::TempFolder folder;
    writeBoxSource(folder.path());
    const std::string identity = R"("source_path":"source.brep","source_identity":"rev-1",)";
    // Format and file name are the only differences between the three requests, so the two BREP
    // exports can be compared directly.
    const auto request = [&](const std::string& format, const std::string& file) {
        return editRequest("[]", identity + R"("output_model":")" + file +
                                     R"(","export_format":")" + format +
                                     R"(","linear_deflection":0.05,)");
    };
    writeFile(folder.path() / "brep.json", request("brep", "before.brep"));
    writeFile(folder.path() / "stl.json", request("stl", "model.stl"));
    writeFile(folder.path() / "brep2.json", request("brep", "after.brep"));
    EditSession session(folder.path());
    // The order matters: the STL export has to run between the two BREP exports, in the same
    // session.
    for (const char* name : {"brep.json", "stl.json", "brep2.json"}) {
        session.send(line(name, std::string("r-") + name));
        EXPECT_EQ(session.readLine(), "KOR_CAD_DONE 0") << name;
    }
    EXPECT_EQ(session.finish(), 0);
    EXPECT_EQ(readFile(folder.path() / "before.brep"), readFile(folder.path() / "after.brep"));
}

} // namespace
