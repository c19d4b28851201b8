// Import through a runner that plays formwright: it reads the request file,
// writes fixture outputs (some broken) into the staging folder and the
// worker root, and prints event lines. Checks the request file, the event
// contract, snapshots, exit codes, the result file and that no worker root
// survives a failed import.
#include "FormwrightClient.h"
#include "detail/manifests.h"
#include "staging_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace kor::formwright {
namespace {

using namespace fixture;

// What a fake worker gets to work with: the paths it was given, the decoded request and a way to
// print event lines.
struct WorkerRun {
    std::string root, staging, requestPath, resultPath;
    json::Value request;
    std::function<void(const std::string&)> emit;
};

// A ProcessRunner whose "program" is a C++ function.
class FakeRunner : public ProcessRunner {
public:
    // Set by each test; it plays the whole run of the program, and its return value gives the exit
    // code and diagnostics.
    std::function<ProcessResult(WorkerRun&)> worker;
    std::vector<std::string> lastArgs;

    // Reads the command line as the real program would, runs the test's function in its place, and
    // returns its result with the context's state added.
    Result<ProcessResult> Run(const Context& ctx, const ProcessSpec& spec) override
    {
        lastArgs = spec.Args;
        WorkerRun run;
        run.root = spec.Dir;
        // Stops one short of the end, so a flag always has a following argument to be read as its
        // value.
        for (std::size_t i = 0; i + 1 < spec.Args.size(); ++i) {
            if (spec.Args[i] == "--request")
                run.requestPath = spec.Args[i + 1];
            if (spec.Args[i] == "--result")
                run.resultPath = spec.Args[i + 1];
        }
        const auto parsed = json::parse(readText(run.requestPath));
        run.request = parsed.value;
        // The folder comes from the request file and is not derived from the working directory, so
        // a wrong staging_dir in the request would make the tests fail.
        run.staging = run.request.find("output")->find("staging_dir")->text();
        // Holds the spec by reference, so it may be called only while Run is still active.
        run.emit = [&spec](const std::string& line) {
            if (spec.OnStdoutLine)
                spec.OnStdoutLine(line);
        };
        ProcessResult r = worker(run);
        // Read after the worker returns, so that a cancellation made during the run is seen.
        r.ContextErr = ctx.err();
        // A non-zero exit is part of the result and not a runner error; the client has to judge
        // it.
        return {r, Error()};
    }
};

// The details are inserted as raw JSON, so callers pass a complete object. Nothing is escaped; an
// unlisted status goes through as it is, which the contract test relies on.
std::string event(const std::string& stage, const std::string& status,
                  const std::string& details = "")
{
    return "{\"stage\":\"" + stage + "\",\"status\":\"" + status + "\",\"duration_ms\":1.5" +
           (details.empty() ? "" : ",\"details\":" + details) + "}";
}

// A result whose IDs all come from the request. The failing cases change one member of it, so that
// member alone explains the error.
json::Value successResult(const ImportRequest& r)
{
    return obj({{"protocol_version", "ombrelix-formwright-v2"},
                {"outcome", "succeeded"},
                {"source", obj({{"project_id", r.ProjectID},
                                {"geometry_item_id", r.GeometryItemID},
                                {"generation_id", r.GenerationID},
                                {"source_sha256", r.SourceSHA256}})},
                {"artifacts", obj({{"assembly_artifact_id", r.AssemblyArtifactID},
                                   {"assembly_manifest", "cad_assembly.json"},
                                   {"display_artifact_id", r.DisplayArtifactID},
                                   {"display_manifest", "cad_display.json"}})},
                {"statistics", obj({{"definitions", 2}, {"mesh_triangles", 2}})},
                {"timing_ms", obj({{"step_read", 4.5}})}});
}

// Gives every test its own input file, an empty folder for worker roots and a client bound to the
// fake runner.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        temp = makeTempFolder("kor-fw-import-");
        ASSERT_FALSE(temp.empty());
        input = temp + "/input/model.step";
        writeText(input, "ISO-10303-21;");
        // The fixture keeps a shared pointer to the runner it hands to the client, so tests can
        // set the worker and read the arguments after the client is made.
        runner = std::make_shared<FakeRunner>();
        auto made = New("/opt/formwright", {"--quiet"}, temp + "/roots", runner);
        ASSERT_FALSE(made.err);
        client = std::move(made.client);
        // Made here so that rootsLeft can list the folder even when an import fails before it
        // creates anything.
        std::filesystem::create_directories(temp + "/roots");
        request = fixtureRequest();
        request.InputPath = input;
    }
    void TearDown() override { std::filesystem::remove_all(temp); }

    // Counts the entries directly under the roots folder. Since each import makes its own root
    // there, 0 means that nothing was left behind.
    std::size_t rootsLeft() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(temp + "/roots"),
                          std::filesystem::directory_iterator()));
    }
    // Records each observed event as "stage/status". The list is not cleared, so a second import
    // in the same test adds to it.
    ImportOutcome import(const Context& ctx = Context::background())
    {
        return client->Import(
            ctx, [this](const Event& e) { observed.push_back(e.Stage + "/" + e.Status); }, request);
    }

    std::string temp, input;
    std::shared_ptr<FakeRunner> runner;
    std::unique_ptr<Client> client;
    ImportRequest request;
    std::vector<std::string> observed;
};

// A worker that writes the fixture and announces one snapshot.
ProcessResult goodWorker(WorkerRun& run)
{
    StagingFixture f;
    f.write(run.staging);
    run.emit(event("prepare_input", "running"));
    run.emit(event("prepare_input", "completed"));
    // The snapshot must be on disk before the event that announces it, because the client reads it
    // while handling that line.
    writeText(run.root + "/display-progress-1.json", jsonText(f.display));
    // No "sub" folder exists; the client must use only the last path element and look in the
    // worker root.
    run.emit(event("display_tessellation", "running",
                   "{\"display_snapshot\":\"sub/display-progress-1.json\"}"));
    writeText(run.resultPath, jsonText(successResult(f.request)));
    // The spaces and newline around the text let the tests see that diagnostics are trimmed.
    return {0, "  warning: healed 2 faces \n", Error()};
}

// Follows one import from the event lines through the snapshot to the result, and checks who owns
// the worker root afterwards.
TEST_F(ImportTest, SuccessKeepsTheValidatedArtifactAndHandsEachSnapshotOver)
{
    runner->worker = goodWorker;
    std::vector<std::string> snapshots;
    request.OnDisplay = [&](const std::string& staging, const std::string& snapshot) {
        EXPECT_TRUE(std::filesystem::exists(snapshot))
            << "the snapshot is handed over before it is deleted";
        // Cuts the worker root off the snapshot path. If staging is "/r/staging", 10 - 7 = 3
        // characters are dropped and "/r/display-progress-1.json" becomes
        // "display-progress-1.json".
        snapshots.push_back(snapshot.substr(staging.size() - std::string("staging").size()));
        return Error();
    };
    const ImportOutcome got = import();
    ASSERT_FALSE(got.err) << got.err.text();
    ASSERT_TRUE(got.result);
    const ImportResult& r = *got.result;
    EXPECT_EQ(r.DisplayArtifactID, request.DisplayArtifactID);
    EXPECT_EQ(r.Diagnostics, "warning: healed 2 faces");
    EXPECT_EQ(r.Statistics.Definitions, 2u);
    EXPECT_EQ(r.Statistics.MeshTriangles, 2u);
    EXPECT_EQ(r.TimingMS.at("step_read"), 4.5);
    EXPECT_EQ(observed,
              (std::vector<std::string>{"prepare_input/running", "prepare_input/completed",
                                        "display_tessellation/running"}));
    EXPECT_EQ(snapshots, std::vector<std::string>{"display-progress-1.json"})
        << "the snapshot is looked for in the worker root under its last path element";
    ASSERT_TRUE(r.Artifact);
    EXPECT_TRUE(r.Artifact->DisplayReady);
    // Once the handler has returned, the snapshot is deleted, so a handler that needs the data
    // must copy it during the call.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::path(r.Artifact->Directory).parent_path() / "display-progress-1.json"));
    EXPECT_EQ(rootsLeft(), 1u) << "a kept import's root belongs to the caller";
    // The two paths differ from run to run and are taken from the arguments themselves; what is
    // fixed here is the order of the flags and that the client's own arguments come before
    // "import".
    EXPECT_EQ(runner->lastArgs,
              (std::vector<std::string>{"--quiet", "import", "--request", runner->lastArgs[3],
                                        "--result", runner->lastArgs[5]}));
    EXPECT_FALSE(r.Artifact->Cleanup());
    EXPECT_EQ(rootsLeft(), 0u);
}

// The format is chosen by extension without regard to case. Anything unknown or absent counts as
// STEP, and the dot in "dir.v2/noext" belongs to a folder, so it gives no extension.
TEST_F(ImportTest, TheRequestFileCarriesTheFrozenInputAndItsFormat)
{
    const std::pair<const char*, const char*> formats[] = {
        {"model.step", "STEP"}, {"Part.IGS", "IGES"}, {"a.iges", "IGES"}, {"b.Brep", "BREP"},
        {"c.stp", "STEP"},      {"d.x_t", "STEP"},    {"noext", "STEP"},  {"dir.v2/noext", "STEP"}};
    for (const auto& [name, word] : formats) {
        SCOPED_TRACE(name);
        // Ten characters, which must come back as byte_length 10.
        writeText(temp + "/input/" + name, "0123456789");
        // The extra "./" must be gone from the path in the request, as the comparison below
        // expects the cleaned form.
        request.InputPath = temp + "/input/./" + name;
        json::Value seen;
        runner->worker = [&](WorkerRun& run) {
            seen = run.request;
            // The run is meant to fail, since only the request matters here. It also lets the last
            // check confirm that eight failed runs leave no root.
            return ProcessResult{2, "", Error()};
        };
        (void)import();
        const json::Value* in = seen.find("input");
        ASSERT_TRUE(in);
        EXPECT_EQ(in->find("cad_format")->text(), word);
        EXPECT_EQ(in->find("path")->text(), temp + "/input/" + name);
        EXPECT_EQ(in->find("byte_length")->text(), "10");
        EXPECT_EQ(seen.find("protocol_version")->text(), "ombrelix-formwright-v2");
        EXPECT_EQ(seen.find("options")->find("preset")->text(), "standard");
    }
    EXPECT_EQ(rootsLeft(), 0u);
}

// These checks come before the worker root is made and the program is started, so a refusal has
// nothing to clean up.
TEST_F(ImportTest, BadRequestsAndInputsFailBeforeAnythingIsMade)
{
    struct Case {
        const char* name;
        std::function<void(ImportRequest&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"blank display name", [](ImportRequest& r) { r.DisplayName = "  "; },
         "geometry import display name is required"},
        {"no preset", [](ImportRequest& r) { r.Preset = ""; },
         "geometry import preset is required"},
        {"zero deflection", [](ImportRequest& r) { r.LinearDeflection = 0; },
         "geometry import tessellation deflections must be finite and greater than zero"},
        {"NaN angle", [](ImportRequest& r) { r.AngularDeflectionRad = std::nan(""); },
         "geometry import tessellation deflections must be finite and greater than zero"},
        {"infinite deflection",
         [](ImportRequest& r) { r.LinearDeflection = std::numeric_limits<double>::infinity(); },
         "geometry import tessellation deflections must be finite and greater than zero"},
        {"a folder as input", [this](ImportRequest& r) { r.InputPath = temp + "/input"; },
         "frozen CAD input is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from a valid request, or the change of the previous case would remain and
        // hide this one.
        request = fixtureRequest();
        request.InputPath = input;
        c.change(request);
        // Reaching the worker at all is a failure, even if the message were right.
        runner->worker = [](WorkerRun&) -> ProcessResult {
            ADD_FAILURE() << "the worker must not run";
            return {};
        };
        EXPECT_EQ(import().err.text(), c.expected);
        EXPECT_EQ(rootsLeft(), 0u);
    }
    // Both arguments are bad here, and the executable is reported first; a name made only of
    // blanks counts as missing.
    EXPECT_EQ(New(" \t", {}, "", nullptr).err.text(), "geometry worker executable is required");
    EXPECT_EQ(New("/bin/true", {}, "", nullptr).err.text(),
              "geometry worker process runner is required");
}

// Each case breaks one stage of the run, and whatever the stage, the import must return no result
// and remove its root.
TEST_F(ImportTest, BrokenRunsFailWithTheirMessageAndLeaveNoWorkerRoot)
{
    struct Case {
        const char* name;
        std::function<ProcessResult(WorkerRun&)> worker;
        std::string expected;
    };
    // Builds a worker that writes valid staging files and a result changed in one place, then
    // exits with the given code. Both arguments are copied into it because it runs long after this
    // call has returned.
    const auto withResult = [](std::function<void(json::Value&)> change, int exit) {
        return [change, exit](WorkerRun& run) {
            StagingFixture f;
            f.write(run.staging);
            json::Value result = successResult(f.request);
            change(result);
            writeText(run.resultPath, jsonText(result));
            return ProcessResult{exit, "", Error()};
        };
    };
    // Longer than 1 MiB in total, so that a case can cut it to any length up to the bound.
    const std::string longLine = "{\"stage\":\"x\",\"status\":\"running\",\"details\":{\"pad\":\"" +
                                 std::string(1u << 20, 'a') + "\"}}";
    const Case cases[] = {
        {"a blank line",
         [](WorkerRun& run) {
             // The worker goes on and finishes a good run after the bad line, so the first event
             // error must be kept and win over a valid result.
             run.emit("");
             return goodWorker(run);
         },
         "decode geometry worker event: json: [json.exception.parse_error.101] parse error at line "
         "1, column 1: syntax "
         "error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"a status outside the contract",
         [](WorkerRun& run) {
             run.emit(event("step_read", "done"));
             return goodWorker(run);
         },
         "invalid geometry worker event contract"},
        {"an event without stage",
         [](WorkerRun& run) {
             run.emit("{\"status\":\"running\"}");
             return goodWorker(run);
         },
         "invalid geometry worker event contract"},
        {"an event line of 1 MiB or more",
         [longLine](WorkerRun& run) {
             // Exactly 1048576 bytes, so the bound itself is already refused. The cut line is also
             // broken JSON, and the length message shows that the size is checked before parsing.
             run.emit(longLine.substr(0, 1u << 20));
             return goodWorker(run);
         },
         "decode geometry worker event: line of 1048576 bytes reaches the 1048576-byte bound"},
        {"a snapshot that lists too few definitions",
         [](WorkerRun& run) {
             StagingFixture f;
             f.write(run.staging);
             json::Value partial = f.display;
             // The staging files are complete and only the snapshot lacks a definition, so the
             // error comes from checking the snapshot.
             partial.find("definitions")->erase("asm");
             writeText(run.root + "/snap.json", jsonText(partial));
             run.emit(
                 event("display_tessellation", "running", "{\"display_snapshot\":\"snap.json\"}"));
             // No result file is written either, yet the snapshot's error is the one reported.
             return ProcessResult{0, "", Error()};
         },
         "CAD display definition set differs from assembly"},
        {"no result file after exit 0",
         [](WorkerRun&) {
             return ProcessResult{0, "", Error()};
         },
         "read geometry worker result: result.json: No such file or directory"},
        {"no result file after exit 3",
         [](WorkerRun&) {
             // The exit code is added to the message only when it is not 0; compare the case
             // above.
             return ProcessResult{3, "oops", Error()};
         },
         "read geometry worker result: result.json: No such file or directory (exit 3)"},
        {"another protocol",
         withResult([](json::Value& r) { r.set("protocol_version", "ombrelix-formwright-v1"); }, 0),
         "unsupported geometry worker result protocol \"ombrelix-formwright-v1\""},
        {"a failed outcome without error",
         withResult([](json::Value& r) { r.set("outcome", "failed"); }, 0),
         "geometry worker returned a non-success outcome"},
        {"a failed outcome with its error",
         withResult(
             [](json::Value& r) {
                 r.set("outcome", "failed");
                 // With an error record, its stage and message replace the general "non-success
                 // outcome" text.
                 r.set("error", obj({{"stage", "xcaf_transfer"}, {"message", "no shapes"}}));
             },
             0),
         "xcaf_transfer: no shapes"},
        {"another generation",
         withResult([](json::Value& r) { r.find("source")->set("generation_id", "g-2"); }, 0),
         "geometry worker result identities do not match request"},
        {"no artifacts", withResult([](json::Value& r) { r.erase("artifacts"); }, 0),
         "geometry worker result has no matching CAD artifacts"},
        {"statistics of the wrong type",
         withResult(
             [](json::Value& r) {
                 // The value -1 is a JSON number but not an unsigned one, so decoding fails and
                 // the message gives the member's path.
                 r.set("statistics", obj({{"faces", -1}}));
             },
             0),
         "decode geometry worker result: statistics.faces: expected an unsigned integer, got "
         "number"},
        {"an undeclared file in staging",
         [](WorkerRun& run) {
             ProcessResult r = goodWorker(run);
             // Written after everything else is valid, so the run succeeds until the closure check
             // finds a file that no manifest names.
             writeText(run.staging + "/debug.log", "x");
             return r;
         },
         "validate geometry display artifact: CAD artifact closure has undeclared or missing "
         "files"},
        {"a failure whose assembly is broken",
         withResult([](json::Value& r) { r.find("artifacts")->set("assembly_manifest", "x.json"); },
                    4),
         "geometry worker failed (exit 4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->worker = c.worker;
        const ImportOutcome got = import();
        EXPECT_EQ(got.err.text(), c.expected);
        EXPECT_FALSE(got.result);
        EXPECT_EQ(rootsLeft(), 0u);
    }
}

// A failed run can still be useful: if its assembly manifest validates, the import returns both an
// error and a result, and callers must look at both.
TEST_F(ImportTest, AFailedRunWhoseAssemblyValidatesKeepsAnAssemblyOnlyArtifact)
{
    runner->worker = [](WorkerRun& run) {
        StagingFixture f;
        f.write(run.staging);
        json::Value result = successResult(f.request);
        result.set("outcome", "failed");
        result.set("error",
                   obj({{"stage", "step_read"}, {"message", "tessellation ran out of memory"}}));
        writeText(run.resultPath, jsonText(result));
        // The leading and trailing newlines must be trimmed from the diagnostics.
        return ProcessResult{3, "\nbad face 12\n", Error()};
    };
    const ImportOutcome got = import();
    EXPECT_EQ(got.err.text(), "step_read: tessellation ran out of memory (exit 3)");
    // The worker's details are carried inside the error as a typed value, so callers can read the
    // exit code and stage without parsing the text.
    const auto* w = got.err.find<WorkerError>();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->ExitCode, 3);
    EXPECT_EQ(w->Stage, "step_read");
    EXPECT_EQ(w->Diagnostics, "bad face 12");
    ASSERT_TRUE(got.result);
    ASSERT_TRUE(got.result->Artifact);
    EXPECT_FALSE(got.result->Artifact->DisplayReady);
    EXPECT_TRUE(got.result->Artifact->DefinitionBinaries.empty());
    // The display ID is left empty although the worker's result names one, so nobody can take the
    // display for usable.
    EXPECT_TRUE(got.result->DisplayArtifactID.empty());
    // The kept artifact keeps its root, and the caller must call Cleanup even though the import
    // reported an error.
    EXPECT_EQ(rootsLeft(), 1u);
    EXPECT_FALSE(got.result->Artifact->Cleanup());
    EXPECT_EQ(rootsLeft(), 0u);
}

TEST_F(ImportTest, ACancelledContextGivesAWorkerErrorThatWrapsTheCancellation)
{
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    // The copy in the capture is needed because a structured binding cannot be captured directly
    // in C++17.
    runner->worker = [cancel = cancel](WorkerRun& run) {
        run.emit(event("step_read", "running"));
        // Cancels while the worker is running, so the runner picks up the context's error when the
        // function returns.
        cancel();
        return ProcessResult{1, "killed", Error()};
    };
    const ImportOutcome got = import(ctx);
    // No result file exists either, but the cancellation takes precedence and supplies the
    // message, with the exit code added.
    EXPECT_EQ(got.err.text(), "context canceled (exit 1)");
    EXPECT_TRUE(got.err.is(context_canceled()));
    EXPECT_EQ(rootsLeft(), 0u);
}

TEST_F(ImportTest, OnDisplayFailuresAndNonTextSnapshotsFollowTheContract)
{
    runner->worker = [](WorkerRun& run) {
        StagingFixture f;
        f.write(run.staging);
        // The member is a number and not text, so the event is observed as usual and no snapshot
        // is read.
        run.emit(event("display_tessellation", "running", "{\"display_snapshot\":7}"));
        return goodWorker(run);
    };
    int calls = 0;
    request.OnDisplay = [&](const std::string&, const std::string&) {
        ++calls;
        // An error from the handler fails the whole import under its own text, even though the
        // worker exits with 0 and a valid result.
        return Error::make("publication failed");
    };
    EXPECT_EQ(import().err.text(), "publication failed");
    EXPECT_EQ(calls, 1)
        << "a numeric display_snapshot triggers nothing; the text one is handed over once";
    // A snapshot is handled before its event reaches the observer. The first, numeric event is
    // therefore listed and the later one with the failing snapshot is not.
    EXPECT_EQ(observed,
              (std::vector<std::string>{"display_tessellation/running", "prepare_input/running",
                                        "prepare_input/completed"}))
        << "the event whose snapshot failed is not observed";
}

TEST(WorkerErrorText, StageMessageAndExitCode)
{
    WorkerError w;
    // With nothing set, the general text stands alone and no exit code is shown.
    EXPECT_EQ(w.text(), "geometry worker failed");
    w.Stage = "step_read";
    w.Message = "bad header";
    w.ExitCode = 3;
    EXPECT_EQ(w.text(), "step_read: bad header (exit 3)");
    const Error e = workerError(w);
    EXPECT_EQ(e.text(), "step_read: bad header (exit 3)");
    // This error was built without an underlying one, unlike the cancelled import, where the
    // cancellation can be found inside it.
    EXPECT_FALSE(e.cause());
}

} // namespace
} // namespace kor::formwright
