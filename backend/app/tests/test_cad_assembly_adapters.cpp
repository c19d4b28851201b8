// The CAD assembly module's adapters and runners: the answer of the
// module's errors, the source resolver over a file store, the formwright
// process runner and the inspector's runner (exit codes, output lines,
// the mesher's time-out and cancellation ending the whole process group),
// the inventory cache, and the routes without a projects root.
#include "CadAssembly.h"
#include "CadAssemblyAdapters.h"
#include "FileStore.h"
#include "FormwrightRunner.h"
#include "GeometryLibrary.h"
#include "HttpTypes.h"
#include "JsonText.h"
#include "MemoryStore.h"
#include "Server.h"
#include "route_helpers.h"
#include "store_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace kor::app {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

TEST(CadAssemblyErrorAnswer, StatusFollowsTheWholeText)
{
    // The prefixed mapping_unresolved shows that a known code inside a longer text does not count:
    // it falls to 500 like any unknown error.
    const std::pair<const char*, int> cases[] = {
        {"stale_generation", 409},
        {"stale CAD assembly view", 409},
        {"mapping_ambiguous", 422},
        {"mapping_unresolved", 422},
        {"unsupported_source", 422},
        {"mapping_non_separable", 422},
        {"resolve: mapping_unresolved", 500},
        {"CAD assembly module is closed", 500},
    };
    for (const auto& [text, status] : cases) {
        SCOPED_TRACE(text);
        HttpResponse res;
        writeCadAssemblyError(res, Error::make(text));
        EXPECT_EQ(res.status, status);
        EXPECT_EQ(res.body, "{\"error\":\"" + std::string(text) + "\"}\n");
        EXPECT_EQ(res.header("Content-Type"), "application/json");
    }
    // A source whose import failed answers 422 by the error's identity; the
    // same text without it stays 500.
    const std::string text = "OCCT geometry: step_read: bad header (exit 1)";
    for (const auto& [err, status] :
         {std::pair{Error::chain(text, cadassembly::errImportFailed()), 422},
          std::pair{Error::make(text), 500}}) {
        HttpResponse res;
        writeCadAssemblyError(res, err);
        EXPECT_EQ(res.status, status);
        EXPECT_EQ(res.body, "{\"error\":\"" + text + "\"}\n");
    }
}

TEST(CadToolFilePath, CleansAbsolutePathsOnly)
{
    // A relative path comes back untouched, even its "./" part. In the absolute one ".." takes
    // away "data" and the double slash becomes one, which leaves /cad/a.step.
    EXPECT_EQ(cadToolFilePath("parts/./a.step"), "parts/./a.step");
    EXPECT_EQ(cadToolFilePath("/data/../cad//a.step"), "/cad/a.step");
    EXPECT_EQ(cadToolFilePath("/cad/a.step"), "/cad/a.step");
}

Project project(const std::string& id)
{
    Project p;
    p.ProjectID = id;
    p.Name = id;
    p.WorkspaceVersion = 3;
    return p;
}

// An item with one file in generation g-000001. The size and digest are made up and no file is
// written. With derived set, the item has no original source left.
geometryItem item(const std::string& id, const std::string& source, bool derived = false)
{
    geometryItem g;
    g.ID = id;
    g.Name = "Housing.STEP";
    g.OriginalName = "Housing.STEP";
    g.Status = "uploaded";
    g.SourceName = source;
    g.Generation = "g-000001";
    g.Files = {{source, std::string(64, 'a'), 10, derived}};
    return g;
}

TEST(CadAssemblySourceResolver, ResolvesTheActiveItemOrSaysWhyNot)
{
    TempDir dir;
    fileStore store(dir.path());
    ASSERT_FALSE(store.CreateProject(project("p1")));
    cadAssemblySourceResolver resolver(store);
    // The members are simulation, project, item and generation. An empty simulation means the
    // project's own geometry library.
    const cadassembly::GenerationRef ref{"", "p1", "item1", "g-000001"};
    // The project exists, but no library has been saved for it yet.
    EXPECT_EQ(resolver.Resolve(Context::background(), ref).err.text(), "geometry not available");
    struct Case {
        const char* name;
        std::vector<geometryItem> items;
        std::string active;
        // Empty when the item must resolve.
        std::string expected;
    };
    // An active id that names nothing still resolves to the listed item1, while an active item2
    // makes a reference to item1 stale. Only the last extension counts, so geo_1.step.zip is an
    // archive and not a STEP file.
    const Case cases[] = {
        {"an upper-case STEP extension", {item("item1", "geo_1.STEP")}, "item1", ""},
        {"an active id that names no item", {item("item1", "geo_1.step")}, "gone", ""},
        {"no items", {}, "", "stale_generation"},
        {"another item", {item("item2", "geo_2.step")}, "item2", "stale_generation"},
        {"a mesh file", {item("item1", "geo_1.stl")}, "item1", "unsupported_source"},
        {"an archive", {item("item1", "geo_1.step.zip")}, "item1", "unsupported_source"},
        {"no extension", {item("item1", "geo_1")}, "item1", "unsupported_source"},
        {"a derived source only",
         {item("item1", "geo_1.step", true)},
         "item1",
         "geometry source identity is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geometryLibrary library;
        library.ActiveID = c.active;
        library.Items = c.items;
        // Replaces the library of the case before, so each case sees only its own items.
        ASSERT_FALSE(saveGeometryLibrary(store, "p1", library));
        const auto got = resolver.Resolve(Context::background(), ref);
        // An absent error has an empty text, so this one comparison covers both outcomes.
        EXPECT_EQ(got.err.text(), c.expected);
        if (c.expected.empty()) {
            // The path is put together from the root, project, generation and source name. The
            // test writes no file there, so resolving does not depend on the file being present.
            EXPECT_EQ(got.value.Path,
                      dir.path() + "/p1/assets/geometry/g-000001/" + c.items[0].SourceName);
            EXPECT_EQ(got.value.DisplayName, "Housing.STEP");
            EXPECT_EQ(got.value.SHA256, std::string(64, 'a'));
            EXPECT_TRUE(got.value.TopologyHash.empty());
        }
    }
    // The library left by the last case has only a derived source, which by itself gives another
    // error. Getting stale_generation shows that the simulation is looked up first.
    const cadassembly::GenerationRef throughSimulation{"sim-x", "p1", "item1", "g-000001"};
    EXPECT_EQ(resolver.Resolve(Context::background(), throughSimulation).err.text(),
              "stale_generation")
        << "a simulation that does not exist";
    // The library saved here would resolve in a file store, so the refusal comes from the kind of
    // store alone.
    memoryStore memory;
    ASSERT_FALSE(memory.CreateProject(project("p1")));
    geometryLibrary library;
    library.ActiveID = "item1";
    library.Items = {item("item1", "geo_1.step")};
    ASSERT_FALSE(saveGeometryLibrary(memory, "p1", library));
    EXPECT_EQ(cadAssemblySourceResolver(memory).Resolve(Context::background(), ref).err.text(),
              "CAD assembly requires the desktop file store");
}

// A shell script in dir that the tests run.
std::string script(const TempDir& dir, const std::string& name, const std::string& body)
{
    // The runners start the file directly as a program, so it needs both the interpreter line and
    // the execute permission.
    const std::string path = dir.path() + "/" + name;
    write_text(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(FormwrightProcessRunner, LinesStandardErrorAndExitCode)
{
    TempDir dir;
    formwrightProcessRunner runner;
    struct Case {
        const char* name;
        std::string body;
        std::vector<std::string> lines;
        std::string stderrText;
        int exitCode;
    };
    // Lines are split at the line feed only: an empty line is passed on, a carriage return stays
    // in the text, and an unfinished last line still arrives.
    const Case cases[] = {
        {"lines without a final line feed",
         "printf 'a\\n\\nb\\r\\nlast'\n",
         {"a", "", "b\r", "last"},
         "",
         0},
        {"a final line feed adds no line", "printf 'one\\n'\n", {"one"}, "", 0},
        {"standard error whole and an exit status",
         "echo out; echo 'first error' >&2; echo 'second error' >&2; exit 3\n",
         {"out"},
         "first error\nsecond error\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // The request holds the program, its arguments, the working folder and the line callback,
        // in that order.
        const auto got =
            runner.Run(Context::background(),
                       {script(dir, "run.sh", c.body), {}, dir.path(), [&](const std::string& l) {
                            lines.push_back(l);
                        }});
        // A script that exits with 3 is not an error of the run; the status is reported in the
        // value. An error is kept for a program that could not be started.
        ASSERT_FALSE(got.err) << got.err.text();
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(got.value.Stderr, c.stderrText);
        EXPECT_EQ(got.value.ExitCode, c.exitCode);
        EXPECT_FALSE(got.value.ContextErr);
    }
    // The script writes 588895 bytes, far more than a pipe usually holds. If nobody read them it
    // would block in the middle and never exit.
    const auto drained = runner.Run(Context::background(),
                                    {script(dir, "many.sh", "seq 1 100000\n"), {}, "", nullptr});
    ASSERT_FALSE(drained.err);
    EXPECT_EQ(drained.value.ExitCode, 0) << "output without a line callback is drained to its end";
    std::vector<std::string> cut;
    // The line has 1500000 characters, of which 1048576 are kept. The other 451424 are dropped and
    // not passed on as a second line, so exactly two lines arrive.
    const auto longLine = runner.Run(
        Context::background(),
        {script(dir, "long.sh", "head -c 1500000 /dev/zero | tr '\\0' x; echo; echo end\n"),
         {},
         "",
         [&](const std::string& l) { cut.push_back(l); }});
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), 1u << 20) << "a line is cut to 1 MiB";
    EXPECT_EQ(cut[1], "end");
    // Only the start of the text is compared, because what follows depends on the system's own
    // message.
    EXPECT_EQ(runner.Run(Context::background(), {dir.path() + "/missing", {}, "", nullptr})
                  .err.text()
                  .rfind("start geometry worker: ", 0),
              0u);
}

TEST(FormwrightProcessRunner, ACancelledContextKillsTheWholeGroup)
{
    TempDir dir;
    formwrightProcessRunner runner;
    const std::string pids = dir.path() + "/pids";
    // The shell leaves a sleep running in the background and writes down its process id before it
    // prints. As the printed line triggers the cancel, the id is in the file by then.
    const std::string body = "sleep 600 & echo $! > " + pids + "\necho started\nwait\n";
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    std::thread canceller;
    const auto got = runner.Run(
        ctx,
        {script(dir, "hang.sh", body), {}, dir.path(), [&, cancel = cancel](const std::string&) {
             // The cancel runs on a thread of its own while Run is still reading output. The
             // script prints a single line, so the thread is assigned once; assigning over a
             // running one would end the program.
             canceller = std::thread(cancel);
         }});
    // Needs the callback to have run, since joining a thread that was never started throws.
    canceller.join();
    ASSERT_FALSE(got.err);
    // A cancelled run is no start error: the cancellation is reported beside the exit code.
    EXPECT_TRUE(got.value.ContextErr.is(context_canceled()));
    EXPECT_EQ(got.value.ExitCode, 1) << "a killed run reports 1, as a terminated job does";
    const pid_t grandchild = std::atoi(read_text(pids).c_str());
    // Killing the shell alone would leave the sleep alive for ten minutes. The check is repeated
    // for a while because a killed process does not vanish at once.
    EXPECT_TRUE(program_test::waitFor([&] { return !program_test::processAlive(grandchild); }));

    auto [done, stop] = Context::with_cancel(Context::background());
    stop();
    const auto before = runner.Run(done, {script(dir, "quick.sh", "sleep 600\n"), {}, "", nullptr});
    ASSERT_FALSE(before.err);
    EXPECT_TRUE(before.value.ContextErr.is(context_canceled())) << "started, then killed at once";
}

TEST(RunCadAssemblyTool, ExitCodesTimeOutAndCancellation)
{
    TempDir dir;
    // A limit of 0 does not expire at once; the tool runs to its end.
    EXPECT_FALSE(runCadAssemblyTool(Context::background(), script(dir, "ok.sh", "exit 0\n"), {},
                                    dir.path(), "CAD topology inventory", Millis(0)));
    // Standard output comes first in the message and standard error after it, with the last line
    // feed removed: "one\ntwo".
    EXPECT_EQ(runCadAssemblyTool(Context::background(),
                                 script(dir, "bad.sh", "echo one; echo two >&2; exit 3\n"), {},
                                 dir.path(), "CAD topology reconcile", Millis(0))
                  .text(),
              "CAD topology reconcile exited with code 3: one\ntwo");
    const std::string pids = dir.path() + "/pids";
    // The script has to write the process id within these 300 ms, because the id is read after the
    // kill.
    const Error late = runCadAssemblyTool(
        Context::background(), script(dir, "slow.sh", "sleep 600 & echo $! > " + pids + "\nwait\n"),
        {}, dir.path(), "CAD topology inventory", Millis(300));
    EXPECT_EQ(late.text(), "CAD topology inventory timed out after 300 ms");
    // The error has its own text and also keeps the deadline's identity, so a caller can tell it
    // from a cancellation.
    EXPECT_TRUE(late.is(context_deadline_exceeded()));
    const pid_t grandchild = std::atoi(read_text(pids).c_str());
    EXPECT_TRUE(program_test::waitFor([&] { return !program_test::processAlive(grandchild); }))
        << "the time-out ends the tool's process group";
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    // The thread waits until the script has written its file, so the cancel reaches a running tool
    // and not one about to start. It is detached and therefore holds copies of the path and the
    // cancel function.
    std::thread([cancel = cancel, pids] {
        program_test::waitFor([&] { return std::filesystem::exists(pids + "2"); });
        cancel();
    }).detach();
    // The limit is ten minutes, as long as the sleep, so only the cancel can end this run early.
    const Error cancelled =
        runCadAssemblyTool(ctx, script(dir, "wait.sh", "echo $$ > " + pids + "2\nsleep 600\n"), {},
                           dir.path(), "CAD topology reconcile", Millis(600000));
    EXPECT_TRUE(cancelled.is(context_canceled())) << cancelled.text();
}

TEST(CadAssemblyLinker, InventoriesAreCachedByContentWithTheirOwnIdentity)
{
    TempDir dir;
    fileStore store(dir.path() + "/root");
    // The linker gets pointers to the store and to this mutex, so both are declared before it and
    // outlive it.
    std::mutex mu;
    const std::string counter = dir.path() + "/inventories";
    // A stand-in inspector: counts its inventories and writes a fixed document.
    const std::string tool =
        script(dir, "inspector.sh",
               "echo run >> " + counter +
                   "\nwhile [ $# -gt 0 ]; do [ \"$1\" = --output ] && out=$2; shift; "
                   "done\necho '{\"entities\":{},\"identity\":\"tool\"}' > \"$out\"\n");
    cadAssemblyLinker linker(tool, {}, Millis(60000),
                             cadAssemblyLinker::inventoryCache{&store, &mu});
    cadassembly::Source a;
    a.Path = dir.path() + "/model.step";
    a.DisplayName = "Model.step";
    a.SHA256 = std::string(64, 'b');
    a.Geometry.GenerationID = "g-000001";
    // Same digest, other generation: the content is equal and only the identity differs. The model
    // file is never written, as the script does not read it.
    cadassembly::Source b = a;
    b.Geometry.GenerationID = "g-000002";
    // This run calls the script; the one for b is answered from the cache, which the single line
    // in the counter file confirms.
    const auto first = linker.topologyInventory(Context::background(), a, dir.path());
    const auto second = linker.topologyInventory(Context::background(), b, dir.path());
    ASSERT_FALSE(first.err) << first.err.text();
    ASSERT_FALSE(second.err) << second.err.text();
    EXPECT_EQ(read_text(counter), "run\n") << "one inventory run per content";
    // The script wrote the identity "tool". The linker replaces it with the source's own and adds
    // the display name as generated_from.
    EXPECT_EQ(
        first.value,
        R"({"entities":{},"generated_from":"Model.step","identity":{"generation_id":"g-000001",)"
        R"("source_sha256":")" +
            a.SHA256 + R"(","topology_hash":""}})");
    // The cached document must not carry over the generation of the source that filled it, here
    // g-000001.
    EXPECT_EQ(program_test::member(second.value, {"identity", "generation_id"}), "g-000002");
    // A tool path of blanks counts as none, and the build stops with that answer.
    EXPECT_EQ(cadAssemblyLinker("  ", {}, Millis(0), std::nullopt)
                  .Build(Context::background(), a, "x")
                  .err.text(),
              "CAD inspector is not configured");
}

TEST(CadAssemblyRoutesWithoutProjectsRoot, AnswerWhyTheModuleIsMissing)
{
    // The empty projects root is what leaves the module out; the server itself is still built and
    // answers.
    Config cfg;
    cfg.ProjectsRoot = "";
    cfg.DesktopEnv = "dev";
    Server s(cfg);
    const std::pair<const char*, const char*> routes[] = {
        {"GET", "/api/projects/p/cad-assembly"},
        {"POST", "/api/projects/p/cad-assembly"},
        {"POST", "/api/projects/p/cad-assembly/resolve"},
        {"POST", "/api/projects/p/cad-assembly/tasks/t/cancel"},
        {"GET", "/api/projects/p/cad-assembly/resources/cad_assembly.json"},
    };
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(path);
        HttpRequest req;
        req.method = method;
        req.path = path;
        // Reports success without handing over a chunk, which makes an empty body.
        req.read_body = [](const ChunkReceiver&) { return true; };
        HttpResponse res;
        // Called directly, without a socket. Neither project p nor task t exists and the POST
        // bodies are empty, yet each route gives the same 503, so the missing module is answered
        // before any of that is looked at.
        s.ServeHTTP(req, res);
        EXPECT_EQ(res.status, 503);
        EXPECT_EQ(res.body, "{\"error\":\"CAD assembly requires the desktop file store\"}\n");
    }
}

} // namespace
} // namespace kor::app
