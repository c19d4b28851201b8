// CAD evaluation through the edit session with the stand-in program: the
// edit request file formwright gets, the outputs read back, and each way an
// evaluation fails (with its work folder removed).
#include "JsonText.h"
#include "Server.h"
#include "cad_stand_in.h"
#include "program_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace kor::app {
namespace {

using program_test::read_all;
using program_test::TempDir;

// Builds an uploaded item stored under generation g-000003. RequestFileAndOutputs relies on that
// name for the folder in its expected source path, so the two must change together.
geometryItem model(const std::string& id, const std::string& source)
{
    geometryItem g;
    g.ID = id;
    g.Name = "Part";
    g.Status = "uploaded";
    g.SourceName = source;
    g.Generation = "g-000003";
    // Two records share one name but differ in hash. The expected source_identity ends in 64 times
    // 'b', so the later record has to win; with a single record the test could not tell which one
    // was used.
    g.Files = {{source, std::string(64, 'a'), 10, false},
               {source, std::string(64, 'b'), 10, false}};
    return g;
}

struct CadEvaluationTest : ::testing::Test {
    TempDir dir;
    // Empty stands both for an unset TMPDIR and for one set to nothing; TearDown unsets the
    // variable in either case.
    std::string savedTmp;
    std::unique_ptr<Server> server;

    void SetUp() override
    {
        // Writing to a pipe whose reader has exited raises SIGPIPE, which by default ends the
        // whole test process. Ignored, it becomes a write error, which matters for the case where
        // the worker dies.
        std::signal(SIGPIPE, SIG_IGN);
        const char* tmp = std::getenv("TMPDIR");
        // Copied into a string at once, since the setenv below may invalidate the pointer; a null
        // pointer must not reach std::string.
        savedTmp = tmp ? tmp : "";
        // Has to exist before workFolders runs, because directory_iterator throws on a missing
        // directory.
        std::filesystem::create_directories(dir.path() + "/tmp");
        ::setenv("TMPDIR", (dir.path() + "/tmp").c_str(), 1);
        server = makeServer(dir.path() + "/projects");
    }
    void TearDown() override
    {
        // The server goes first, while TMPDIR still names the test's folder and that folder still
        // exists.
        server.reset();
        if (savedTmp.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
    }
    std::unique_ptr<Server> makeServer(const std::string& root)
    {
        Config cfg;
        cfg.ProjectsRoot = root;
        cfg.DesktopEnv = "dev";
        // The blanks around the command make every test on this server also require that padding
        // is tolerated.
        cfg.FormwrightCommand = "  " + stand_in::write(dir.path()) + " ";
        return std::make_unique<Server>(cfg);
    }
    std::size_t workFolders() const
    {
        std::size_t n = 0;
        // rfind with position 0 can match only at the start of the name, so this is a prefix test;
        // its bool adds 1 or 0 to the count.
        for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/tmp"))
            n += e.path().filename().string().rfind("ombrelix-cad-edit-", 0) == 0;
        return n;
    }
    // Fixes the project to "p1", which is why the expected paths contain /projects/p1/ and the
    // source identity starts with "p1:". A null insp must leave the request without an
    // "inspection" key.
    cadEvaluationResult evaluate(Server& s, const cadedit::Draft& ops, const geometryLibrary& lib,
                                 const cadOutput& out = {},
                                 const cadedit::InspectionOptions* insp = nullptr)
    {
        return s.evaluateCadDocument(Context::background(), "p1", ops, lib, out, insp);
    }
};

TEST_F(CadEvaluationTest, RequestFileAndOutputs)
{
    struct Case {
        const char* name;
        geometryLibrary library;
        cadOutput output;
        bool inspect;
        std::string sourcePath;
        std::string request; // without "output_*" paths, which name the work folder
    };
    geometryLibrary none;
    geometryLibrary part;
    part.ActiveID = "m1";
    // The active model is second in the list, so taking the first item would fail. Its upper-case
    // name stays as it is in the path, while the identity expects ".stp".
    part.Items = {model("m0", "other.step"), model("m1", "PART.STP")};
    const std::string genDir = dir.path() + "/projects/p1/assets/geometry/g-000003/";
    const Case cases[] = {
        {"no model",
         none,
         {},
         false,
         "",
         R"({"protocol":"ombrelix-cad-edit-v1","source_path":"","operations":[{"id":"a","kind":"box"}]})"},
        {"PART.STP, inspection",
         part,
         {},
         true,
         genDir + "PART.STP",
         R"({"protocol":"ombrelix-cad-edit-v1","source_path":")" + genDir +
             R"(PART.STP","operations":[{"id":"a","kind":"box"}],"source_identity":"p1:m1:.stp:)" +
             std::string(64, 'b') +
             R"(","inspection":{"targets":[],"short_edge":0.5,"small_face":0}})"},
        {"STL export",
         none,
         {"stl", 0, false},
         false,
         "",
         R"({"protocol":"ombrelix-cad-edit-v1","source_path":"","operations":[{"id":"a","kind":"box"}],"export_format":"stl","linear_deflection":0})"},
        {"STEP and region assembly",
         none,
         {"step", 0, true},
         false,
         "",
         R"({"protocol":"ombrelix-cad-edit-v1","source_path":"","operations":[{"id":"a","kind":"box"}]})"},
    };
    cadedit::InspectionOptions insp;
    // Only this field is set; the expected "small_face":0 pins the default of the other.
    insp.ShortEdge = 0.5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = evaluate(*server, {R"({"id":"a","kind":"box"})"}, c.library, c.output,
                          c.inspect ? &insp : nullptr);
        ASSERT_FALSE(r.err) << r.err.text();
        EXPECT_EQ(r.SourcePath, c.sourcePath);
        const std::string work = r.Evaluation.Directory;
        // An ASSERT, because the loop ends by deleting this folder recursively: a path outside the
        // test's tmp stops the test before that.
        ASSERT_EQ(std::filesystem::path(work).parent_path(),
                  std::filesystem::path(dir.path() + "/tmp"));
        auto req = json::parse(read_all(work + "/request.json")).value;
        // The mask keeps the nine read, write and execute bits, which must come to 0600: nobody
        // but the owner may read the request.
        EXPECT_EQ(std::filesystem::status(work + "/request.json").permissions() &
                      std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(req.find("output_preview")->text(), work + "/preview.json");
        // find gives null for an absent key, compared below as "". For the STL case output_step
        // must be absent and output_model must be edited.stl in the work folder.
        const json::Value* step = req.find("output_step");
        const json::Value* assembly = req.find("output_region_assembly");
        const json::Value* modelOut = req.find("output_model");
        EXPECT_EQ(step ? step->text() : "", c.output.Format == "step" ? work + "/edited.step" : "");
        EXPECT_EQ(assembly ? assembly->text() : "",
                  c.output.RegionAssembly ? work + "/region_assembly.json" : "");
        EXPECT_EQ(modelOut ? modelOut->text() : "",
                  c.output.Format == "stl" ? work + "/edited.stl" : "");
        // These paths change with each run, and the member count below is right only once they are
        // gone. The pointers found above must not be used after this.
        for (const char* key :
             {"output_preview", "output_step", "output_region_assembly", "output_model"})
            req.erase(key);
        // The request as written, less the folder's paths, in its key order.
        auto expected = json::parse(c.request).value;
        // Walks the expected members, so it finds missing or changed keys but no surplus ones; the
        // size check after it catches those. The STL case, for example, must have exactly five.
        for (const auto& [key, value] : expected.members())
            EXPECT_EQ(req.find(key) ? json::to_string(*req.find(key)) : "<absent>",
                      json::to_string(value))
                << key;
        EXPECT_EQ(req.members().size(), expected.members().size());
        EXPECT_EQ(r.Evaluation.Preview, R"({"bodies": 1, "ops": 1})");
        EXPECT_EQ(r.Evaluation.BodyCount, 1);
        EXPECT_EQ(r.Evaluation.RegionAssembly.empty(), !c.output.RegionAssembly);
        // A successful evaluation leaves its folder to the caller, unlike a failed one.
        std::filesystem::remove_all(work);
    }
}

TEST_F(CadEvaluationTest, FailuresRemoveTheWorkFolder)
{
    geometryLibrary iges;
    // ActiveID stays empty here, yet the lone item must still be taken as the source for the IGES
    // refusal to appear.
    iges.Items = {model("m1", "part.igs")};
    struct Case {
        const char* name;
        std::string op;
        geometryLibrary library;
        std::string message;
    } cases[] = {
        {"IGES source", R"({"id":"a","kind":"box"})", iges,
         "CAD editing requires STEP or BREP input"},
        {"ready with exit code 1",
         R"({"id":"a","kind":"box","stand_in":"exit1"})",
         {},
         "CAD operation a: "},
        {"failed outcome",
         R"({"id":"a","kind":"box","stand_in":"fail"})",
         {},
         "CAD operation a: stand-in failure"},
        {"preview not JSON",
         R"({"id":"a","kind":"box","stand_in":"badpreview"})",
         {},
         "CAD preview is invalid"},
        {"no result",
         R"({"id":"a","kind":"box","stand_in":"noresult"})",
         {},
         "CAD worker did not return a result: "},
        {"worker dies",
         R"({"id":"a","kind":"box","stand_in":"die"})",
         {},
         "CAD session stopped: unexpected EOF"},
        {"sketch",
         R"({"id":"s","kind":"planar_face","profile":{"points":[[0,0]],"constraints":[]}})",
         {},
         "草图 \"s\": 草图至少需要两个顶点"},
    };
    // All cases share one server, so the sketch case and the evaluation after the loop run after
    // the worker has died.
    for (const Case& c : cases) {
        auto r = evaluate(*server, {c.op}, c.library);
        // Compares only the beginning, so "CAD operation a: " accepts any detail after it. An
        // error text shorter than the expected message still fails.
        EXPECT_EQ(r.err.text().substr(0, c.message.size()), c.message)
            << c.name << ": " << r.err.text();
        EXPECT_EQ(workFolders(), 0u) << c.name;
    }
    // After failures the session still serves.
    auto served = evaluate(*server, {R"({"id":"a","kind":"box"})"}, {});
    ASSERT_FALSE(served.err) << served.err.text();
    // Removed by hand so that the final count of zero speaks only for the refused evaluations.
    std::filesystem::remove_all(served.Evaluation.Directory);

    // The in-memory store evaluates without a source, refuses one.
    Config memory;
    memory.ProjectsRoot = "";
    memory.DesktopEnv = "dev";
    memory.FormwrightCommand = stand_in::write(dir.path());
    Server inMemory(memory);
    auto none = evaluate(inMemory, {R"({"id":"a","kind":"box"})"}, {});
    ASSERT_FALSE(none.err) << none.err.text();
    std::filesystem::remove_all(none.Evaluation.Directory);
    geometryLibrary step;
    step.Items = {model("m1", "part.step")};
    EXPECT_EQ(evaluate(inMemory, {R"({"id":"a","kind":"box"})"}, step).err.text(),
              "CAD editing requires persistent project storage");
    // A command of blanks alone has to count as no command at all.
    memory.FormwrightCommand = " ";
    Server noWorker(memory);
    EXPECT_EQ(evaluate(noWorker, {R"({"id":"a","kind":"box"})"}, {}).err.text(),
              "CAD geometry worker is unavailable");
    EXPECT_EQ(workFolders(), 0u);
}

} // namespace
} // namespace kor::app
