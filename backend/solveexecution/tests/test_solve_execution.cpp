// Solve execution against a stand-in solver (an in-process executor that
// writes what runnex would): the outcome rule as one table, the output line
// tests, and whole Execute calls over the in-memory run records and
// artifact store for plans of none, one and ten passes, staged and
// unstaged run folders, failures, cancellation and outputs that are links
// or FIFOs.
#include "SolveExecution.h"

#include "detail/solve_steps.h"

#include "JsonText.h"
#include "MemoryRepository.h"
#include "MemoryStore.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kor;
using namespace kor::solveexecution;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent folders first, so callers can name a path in a folder that does not exist
// yet. An existing file is replaced, not appended to.
void writeFile(const std::string& path, const std::string& bytes)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// What the stand-in solver does in one run.
struct FakeRun {
    int exitCode = 0;
    bool marker = false;
    // Written to the log, scanned for failure and non-finite output, and returned as the tail.
    std::vector<std::string> lines;
    // Called after the log and the result file are written but before the context's error is read,
    // so a cancellation made here shows up in the same run's result.
    std::function<void(const std::string& dir)> extra; // more files or actions
};

// Stands in for the child process. It keeps every spec it was given, so a test can count the runs
// and check their folders, arguments and log paths afterwards.
class FakeSolver final : public ProcessExecutor {
public:
    std::vector<FakeRun> runs; // one per call; the last repeats
    std::vector<ProcessSpec> specs;

    Result<ProcessResult> Execute(const Context& ctx, const ProcessSpec& spec) override
    {
        specs.push_back(spec);
        // The spec was pushed just above, so the count is at least 1. With two runs scripted,
        // calls 1, 2 and 3 take indexes 0, 1 and 1. With none scripted the index wraps and at()
        // throws, so a test that expects the solver to start must fill runs.
        const FakeRun& run = runs.at(std::min(specs.size(), runs.size()) - 1);
        ProcessResult r;
        std::string log;
        for (const std::string& line : run.lines) {
            log += line + "\n";
            if (r.SolverFailure.empty())
                r.SolverFailure = OutputSolverFailure(line);
            r.NonFiniteOutput = r.NonFiniteOutput || OutputNonFinite(line);
        }
        writeFile(spec.LogPath, log);
        // Each run leaves a result named after its request entry.
        const std::string request = readFile(spec.Dir + "/output/postprocessing.json");
        // Every run writes the same file name, so the outputs of several passes stay apart only if
        // each pass has its own folder. Echoing the request lets a test see which entry a pass was
        // given.
        writeFile(spec.Dir + "/output/Kor0.korres", "result of " + request);
        if (run.extra)
            run.extra(spec.Dir);
        r.ExitCode = run.exitCode;
        r.MarkerHit = run.marker;
        r.Tail = run.lines;
        // Must stay after the extra action: a run that cancels its own context has to report that
        // here.
        r.Err = ctx.err();
        // The error half stays empty because the run did take place; a bad exit or a cancellation
        // travels in the result.
        return {r, Error()};
    }
};

// Answers every revision id with the same manifest. Tests change the manifest after building the
// fixture and before calling Execute.
class FixedRevision final : public RevisionReader {
public:
    projectrevision::Manifest manifest;
    Result<projectrevision::Manifest> Manifest(const Context&, const std::string&) override
    {
        return {manifest, Error()};
    }
};

// Keeps both kinds of event in one list, so a comparison checks their order and also that no
// unexpected event came.
class RecordingObserver final : public Observer {
public:
    std::vector<std::string> events;
    void AttemptCompleted(const Context&, const runtime::JobView& v,
                          const runtime::Attempt& a) override
    {
        events.push_back("completed " + v.Status + " " + a.State);
    }
    void AttemptStarted(const Context&, const runtime::JobView&, const runtime::Attempt& a) override
    {
        events.push_back("started " + a.State);
    }
};

// One temporary projects root, one submitted job and the collaborators of a service. The service
// receives plain pointers to these members, so the fixture must outlive any service it hands out.
struct Fixture {
    std::string base;
    // Either base itself or a padded folder inside it, so removing base clears both.
    std::string root;
    artifactstore::MemoryStore artifacts;
    runtime::MemoryRepository runtime;
    FixedRevision revision;
    FakeSolver solver;
    RecordingObserver observer;
    std::string jobID;

    // A revision with `passes` post-processing entries (none: no request at
    // all); the run folder is padded to runFolderBytes when given.
    explicit Fixture(int passes, std::size_t runFolderBytes = 0)
    {
        // mkdtemp overwrites the X characters in place, so it needs a writable string and not a
        // literal or a temporary. The returned pointer refers to that buffer and is copied into
        // base.
        std::string t = (fs::temp_directory_path() / "kor-solve-XXXXXX").string();
        base = ::mkdtemp(t.data());
        runtime::SubmitJobCommand submit{"p", "r", "job", std::string(64, 'a')};
        jobID = runtime.SubmitJob(Context::background(), submit).value.Job.ID;
        root = base;
        // The bytes the run folder's path has after the root: 8 + 12 + 12 + 5 = 37, plus the
        // length of the job id. The job must therefore be submitted before the root can be sized.
        const std::size_t fixed = std::string("/p/jobs/").size() + jobID.size() +
                                  std::string("/attempts/s-").size() + 12 +
                                  std::string("/work").size();
        // The separator takes one byte and the padding the rest, so root is runFolderBytes - fixed
        // long and the whole run folder is exactly runFolderBytes. The request must exceed fixed +
        // base + 1, because the subtraction is unsigned and would wrap to a huge length.
        if (runFolderBytes > 0)
            root = base + "/" + std::string(runFolderBytes - fixed - base.size() - 1, 'r');
        fs::create_directories(root);
        auto& m = revision.manifest;
        // Tests reach this entry as Compiled[0], so it has to be pushed first.
        m.Compiled.push_back({"solver-input", put(R"({"Dimension":"2","ProblemType":"es"})"), 0});
        m.Authored.push_back({"mesh-manifest", put(R"({"active_mesh_file":"plates.prbmsh"})"), 0});
        m.References.push_back({"active-mesh", put("mesh"), 0});
        std::string request = "{", projections = "[";
        for (int i = 1; i <= passes; ++i) {
            const std::string key = "postprocessing_" + std::to_string(i);
            // The number n marks the entry independently of its key. For i = 2 this appends
            // ,"postprocessing_2":{"n":2} and the leading comma is left out only for the first
            // entry.
            request += (i > 1 ? "," : "") + ("\"" + key + "\":{\"n\":" + std::to_string(i) + "}");
            // Each request key gets a projection with the same compiled_key, which is how the two
            // are matched. Only entry 2 has the type FieldQuantity; the ten-pass plan expects its
            // base files to come from that pass. The std::string wrapper is needed because two
            // character pointers cannot be added.
            projections += (i > 1 ? "," : "") + std::string(R"({"assignment_id":"a)") +
                           std::to_string(i) + R"(","compiled_key":")" + key + R"(","type":")" +
                           (i == 2 ? "FieldQuantity" : "Table") + R"(","quantity":"q"})";
        }
        // Without passes the revision has no request artifact at all, while the compilation
        // manifest below is still present with an empty projection list.
        if (passes > 0)
            m.Compiled.push_back({"solver-postprocessing", put(request + "}"), 0});
        // Has to remain the last compiled entry: tests replace it through back() or drop it with
        // pop_back().
        m.Compiled.push_back({"compilation-manifest",
                              put(R"({"postprocessing_projections":)" + projections + "]}"), 0});
    }
    ~Fixture() { fs::remove_all(base); }
    std::string put(const std::string& bytes)
    {
        StringReader r(bytes);
        return artifacts.Put(Context::background(), r).value.ID;
    }
    // Lease is left at 0 so that New derives it. A service is built anew on each call, but all of
    // them share the fixture's run records, which lets a test execute the same job twice.
    std::unique_ptr<Service> service(Duration timeout = Duration(0))
    {
        Options o;
        o.ProjectsRoot = root;
        o.WorkerID = "backend-1";
        o.SolverPath = "/opt/runnex";
        o.SuccessMarker = "The solving process is done.";
        o.Timeout = timeout;
        o.Observer = &observer;
        return Service::New(&runtime, &revision, &artifacts, &solver, o).value;
    }
    // The job has one operation, and the tests look at its first attempt. at() throws if no
    // attempt was recorded, instead of reading past the end.
    runtime::Attempt attempt(const runtime::JobView& v) const
    {
        return v.Operations.at(0).Attempts.at(0);
    }
    // WorkDir is relative to the project folder, and "p" is the project the job was submitted
    // under.
    std::string work(const runtime::JobView& v) const { return root + "/p/" + attempt(v).WorkDir; }
    // Maps each artifact role to the stored bytes, so tests check what was published and not what
    // happens to lie in the work folder. If two artifacts had the same role, the later one would
    // win.
    std::map<std::string, std::string> roles(const runtime::JobView& v)
    {
        std::map<std::string, std::string> out;
        // attempt(v) returns a temporary. Naming its member directly as the loop's range keeps the
        // whole attempt alive until the loop ends.
        for (const auto& a : attempt(v).Artifacts)
            out[a.Role] =
                artifactstore::ReadArtifact(Context::background(), artifacts, a.ArtifactID).value;
        return out;
    }
};

} // namespace

// Pins the precedence between signals that contradict each other. Cancellation beats a run error
// and the marker; a run error, a solver failure line, a time-out or a signal beats the marker; the
// marker beats only a plain non-zero exit.
TEST(SolveOutcome, RuleTable)
{
    struct Case {
        const char* name;
        bool cancelled;
        const char* runErr;
        ProcessResult r;
        const char* state;
        const char* reason;
        const char* message;
        std::vector<std::string> facts;
    };
    // Exit code and marker are always spelled out; the remaining signals default to absent, so a
    // row names only what it is about.
    const auto result = [](int exit, bool marker, std::string failure = "", bool nan = false,
                           bool timedOut = false, Error err = Error()) {
        ProcessResult r;
        r.ExitCode = exit;
        r.MarkerHit = marker;
        r.SolverFailure = std::move(failure);
        r.NonFiniteOutput = nan;
        r.TimedOut = timedOut;
        r.Err = std::move(err);
        return r;
    };
    const Case cases[] = {
        {"clean exit", false, nullptr, result(0, false), "SUCCEEDED", "", "", {}},
        {"marker after exit 3",
         false,
         nullptr,
         result(3, true),
         "SUCCEEDED",
         "",
         "",
         {kFactMarkerFallback}},
        {"nan line",
         false,
         nullptr,
         result(0, false, "", true),
         "SUCCEEDED",
         "",
         "",
         {kFactNonFinite}},
        {"marker and nan",
         false,
         nullptr,
         result(3, true, "", true),
         "SUCCEEDED",
         "",
         "",
         {kFactMarkerFallback, kFactNonFinite}},
        {"exit 3 without marker",
         false,
         nullptr,
         result(3, false),
         "FAILED",
         "SOLVER_FAILED",
         "exit status 3",
         {}},
        {"mumps failure with exit 0",
         false,
         nullptr,
         result(0, true, "MUMPS 求解失败：INFOG(1) = -9"),
         "FAILED",
         "SOLVER_FAILED",
         "MUMPS 求解失败：INFOG(1) = -9",
         {}},
        {"time-out after the marker",
         false,
         nullptr,
         result(1, true, "", false, true),
         "FAILED",
         "SOLVER_FAILED",
         "solver timed out",
         {}},
        {"deadline error",
         false,
         nullptr,
         result(1, false, "", false, false, context_deadline_exceeded()),
         "FAILED",
         "SOLVER_FAILED",
         "solver timed out",
         {}},
        {"run error",
         false,
         "collect staged Solver output: disk full",
         result(0, true),
         "FAILED",
         "SOLVER_FAILED",
         "collect staged Solver output: disk full",
         {}},
        {"cancelled context",
         true,
         "ignored",
         result(1, true),
         "CANCELED",
         "CANCELLED_BY_USER",
         "cancelled",
         {}},
        {"cancelled run",
         false,
         nullptr,
         result(1, false, "", false, false, context_canceled()),
         "CANCELED",
         "CANCELLED_BY_USER",
         "cancelled",
         {}},
        {"signal after the marker",
         false,
         nullptr,
         result(-1, true),
         "FAILED",
         "SOLVER_FAILED",
         "solver was killed by a signal",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [ctx, cancel] = Context::with_cancel(Context::background());
        if (c.cancelled)
            cancel();
        // A null runErr stands for no run error. The cancelled row passes one all the same, to
        // show that its text does not reach the message.
        const auto got = outcomeCommand(ctx, c.runErr ? Error::make(c.runErr) : Error(), c.r);
        EXPECT_EQ(got.State, c.state);
        EXPECT_EQ(got.ReasonCode, c.reason);
        EXPECT_EQ(got.ErrorMessage, c.message);
        // The exit code is recorded whatever the outcome, including -1 for the signal row and 1
        // for the cancelled ones.
        EXPECT_EQ(got.ReturnCode, c.r.ExitCode);
        // Degraded must be set exactly when facts are present, so a failed or cancelled attempt in
        // this table is never degraded.
        EXPECT_EQ(got.Degraded, !c.facts.empty());
        std::vector<std::string> facts;
        for (const auto& f : got.Facts)
            facts.push_back(f.Code);
        // Compared in order: with both facts present, the marker fallback comes before the
        // non-finite output.
        EXPECT_EQ(facts, c.facts);
    }
}

TEST(SolveOutcome, OutputLines)
{
    // Infinity counts as well as NaN. Letter case, an optional sign, either separator and text
    // around the pair make no difference.
    for (const char* line :
         {"Error = NaN", "err: -nan", "  ERROR:+nan residual", "err=nan", "Error = inf",
          "err: -Inf", "ERROR=+infinity", "step 3 err = INF, dt 0.1", "x=1 err:nan"})
        EXPECT_TRUE(OutputNonFinite(line)) << line;
    // Both sides must be whole words, so "terror", "errors", "nano" and "infinite" do not match,
    // and the value must directly follow the separator: "error: 1e-3 inf" is a finite error.
    for (const char* line : {"errors: nan", "error=nano", "nan error", "terror: nan", "error: info",
                             "err = infinite", "error: 1e-3 inf", "err_inf: 1", "err", ""})
        EXPECT_FALSE(OutputNonFinite(line)) << line;
    // Blanks at the ends are trimmed, while the spacing inside the line is kept in the message.
    EXPECT_EQ(OutputSolverFailure("  ** INFOG ( 1 ) = -9  "),
              "MUMPS 求解失败：** INFOG ( 1 ) = -9");
    EXPECT_EQ(OutputSolverFailure("infog(1)=-13"), "MUMPS 求解失败：infog(1)=-13");
    // Only a complete negative number for index 1 is a failure. Zero, minus zero, another index, a
    // trailing letter, a longer name and a missing value all give empty text.
    for (const char* line : {"INFOG(1) = 0", "INFOG(1) = -0", "INFOG(2) = -9", "INFOG(1) = 9",
                             "INFOG(1) = -9x", "XINFOG(1) = -9", "INFOG(1) ="})
        EXPECT_EQ(OutputSolverFailure(line), "") << line;
}

TEST(SolveOutcome, LeaseFollowsTheTimeLimit)
{
    Fixture f(0);
    // Ten minutes plus the 60 second margin gives eleven. The value is read back from the service
    // because New fills it in.
    EXPECT_EQ(f.service(std::chrono::minutes(10))->options().Lease, std::chrono::minutes(11));
    EXPECT_EQ(f.service()->options().Lease, std::chrono::hours(24));
}

TEST(SolveExecution, PassPlans)
{
    struct Case {
        int passes;
        std::size_t runFolderBytes; // 0: a short temporary root
        int runs;
        bool staged;
        std::vector<std::string> baseFiles;
        std::size_t requests;
    };
    // The rows with 179 and 180 sit on either side of kMaxRunFolderBytes, so they catch an
    // off-by-one in the staging choice. Ten passes are used because "postprocessing_10" sorts
    // before "postprocessing_2" as text, which exposes an order that is not numeric.
    const Case cases[] = {
        {0, 0, 1, false, {"Kor0.korres"}, 0},
        {1, 0, 1, false, {"Kor0.korres"}, 1},
        {10, 0, 10, false, {"requests/postprocessing_2/Kor0.korres"}, 10},
        {0, 179, 1, false, {"Kor0.korres"}, 0},
        {0, 180, 1, true, {"Kor0.korres"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.passes << " passes, run folder " << c.runFolderBytes);
        Fixture f(c.passes, c.runFolderBytes);
        // The single scripted run repeats, so it also serves the plan with ten passes.
        f.solver.runs = {{0, true, {"The solving process is done."}, {}}};
        auto done = f.service()->Execute(Context::background(), f.jobID);
        ASSERT_FALSE(done.err) << done.err.text();
        EXPECT_EQ(done.value.Status, "POSTPROCESS");
        EXPECT_EQ(f.attempt(done.value).State, "SUCCEEDED");
        ASSERT_EQ(f.solver.specs.size(), static_cast<std::size_t>(c.runs));
        const ProcessSpec& first = f.solver.specs[0];
        // "2d" comes from the Dimension "2" in the solver input and "es" from its ProblemType.
        EXPECT_EQ(first.Args, (std::vector<std::string>{"2d", "output/Kor", "es"}));
        EXPECT_EQ(first.Dir.find("/ombrelix-solver-") != std::string::npos, c.staged) << first.Dir;
        if (c.runFolderBytes > 0) {
            // Confirms the fixture's padding arithmetic. If the layout of the attempt folder
            // changed, the boundary rows would otherwise miss the boundary unnoticed.
            EXPECT_EQ(f.work(done.value).size(), c.runFolderBytes);
        }
        const std::string work = f.work(done.value);
        const auto manifest =
            json::parse(readFile(work + "/output/solver_output_manifest.json")).value;
        std::vector<std::string> base;
        for (const auto& v : manifest.find("base_files")->items())
            base.push_back(v.text());
        EXPECT_EQ(base, c.baseFiles);
        EXPECT_EQ(manifest.find("requests")->items().size(), c.requests);
        EXPECT_FALSE(fs::exists(work + "/solver-passes"));
        const auto roles = f.roles(done.value);
        EXPECT_EQ(roles.count("log/solver.log"), 1u);
        EXPECT_EQ(roles.count("raw/output/Kor.json"), 1u);
        EXPECT_EQ(roles.count("raw/output/solver_output_manifest.json"), 1u);
        if (c.passes == 10) {
            // The pass of postprocessing_10 runs last and logs to its own file;
            // every pass saw only its own entry.
            EXPECT_EQ(f.solver.specs[9].LogPath, work + "/logs/solver-postprocessing_10.log");
            // The entry is stored under postprocessing_1 in its own run folder although it is
            // number 10 of the request; n still tells which entry it was. The published path uses
            // the original key.
            EXPECT_EQ(roles.at("raw/output/requests/postprocessing_10/Kor0.korres"),
                      R"(result of {"postprocessing_1":{"n":10}})");
        }
        if (c.staged) {
            EXPECT_FALSE(fs::exists(first.Dir)) << "the staging folder is removed";
        }
        EXPECT_EQ(f.observer.events,
                  (std::vector<std::string>{"started RUNNING", "completed POSTPROCESS SUCCEEDED"}));
    }
}

TEST(SolveExecution, FailuresAndRefusals)
{
    {
        SCOPED_TRACE("second pass fails");
        Fixture f(3);
        // Run 2 fails, and a third call would repeat it, so the count of two specs below proves
        // that the plan stops at the first failing pass.
        f.solver.runs = {{0, true, {}, {}}, {1, false, {"boom"}, {}}};
        auto done = f.service()->Execute(Context::background(), f.jobID);
        ASSERT_FALSE(done.err);
        const auto a = f.attempt(done.value);
        EXPECT_EQ(a.State, "FAILED");
        EXPECT_EQ(a.ErrorMessage, "exit status 1");
        EXPECT_EQ(f.solver.specs.size(), 2u);
        const std::string work = f.work(done.value);
        // Results of the pass that succeeded are kept, but the output manifest is not written for
        // an incomplete plan. The pass folders are removed on failure too.
        EXPECT_TRUE(fs::exists(work + "/output/requests/postprocessing_1/Kor0.korres"));
        EXPECT_FALSE(fs::exists(work + "/output/solver_output_manifest.json"));
        EXPECT_FALSE(fs::exists(work + "/solver-passes"));
    }
    {
        SCOPED_TRACE("missing projection");
        Fixture f(2);
        // Leaves the request with two entries but no projection for either. The plan is refused at
        // the first key, before any solver run.
        f.revision.manifest.Compiled.back().ArtifactID =
            f.put(R"({"postprocessing_projections":[]})");
        auto done = f.service()->Execute(Context::background(), f.jobID);
        EXPECT_EQ(f.attempt(done.value).ErrorMessage,
                  "compilation manifest has no projection for postprocessing_1");
        EXPECT_TRUE(f.solver.specs.empty());
    }
    {
        SCOPED_TRACE("damaged solver input");
        Fixture f(0);
        // An id that was never put into the store, so reading the solver input fails.
        f.revision.manifest.Compiled[0].ArtifactID = std::string(64, 'b');
        auto done = f.service()->Execute(Context::background(), f.jobID);
        EXPECT_EQ(f.attempt(done.value).State, "FAILED");
        EXPECT_EQ(f.attempt(done.value).ReasonCode, "RESOURCE_UNAVAILABLE");
        // There is no "started" event: an attempt that fails in preparation is reported only as
        // completed.
        EXPECT_EQ(f.observer.events, (std::vector<std::string>{"completed FAILED FAILED"}));
        auto again = f.service()->Execute(Context::background(), f.jobID);
        EXPECT_TRUE(again.err.is(runtime::ErrNotClaimable()))
            << "a finished solve is not claimed again";
    }
    {
        SCOPED_TRACE("no compilation manifest");
        Fixture f(0);
        f.revision.manifest.Compiled.pop_back();
        auto done = f.service()->Execute(Context::background(), f.jobID);
        EXPECT_EQ(f.attempt(done.value).ReasonCode, "VALIDATION_FAILED");
        EXPECT_EQ(f.attempt(done.value).ErrorMessage,
                  "project revision has no compilation manifest artifact");
    }
    {
        SCOPED_TRACE("cancelled before preparation");
        Fixture f(0);
        auto [ctx, cancel] = Context::with_cancel(Context::background());
        cancel();
        // The context is already cancelled, yet the call must return no error and the attempt must
        // still be completed. Recording the outcome therefore cannot depend on this context being
        // live.
        auto done = f.service()->Execute(ctx, f.jobID);
        ASSERT_FALSE(done.err) << done.err.text();
        const auto a = f.attempt(done.value);
        EXPECT_EQ(a.State + " " + a.ReasonCode + " " + a.ErrorMessage,
                  "CANCELED CANCELLED_BY_USER cancelled");
        EXPECT_TRUE(f.solver.specs.empty());
        EXPECT_EQ(f.observer.events, (std::vector<std::string>{"completed CANCELED CANCELED"}));
    }
}

// A preparation failure blames the input only when the input is at fault;
// a failure of the file system or the stores is ours.
TEST(SolveExecution, PreparationFailuresAreClassedByTheirCause)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> spoil;
        const char* reason;
        // Only a prefix, because the rest may hold a temporary path or system text that differs
        // between runs.
        const char* message; // a prefix of the attempt's message
    };
    const Case cases[] = {
        {"solver input without a problem code",
         [](Fixture& f) {
             f.revision.manifest.Compiled[0].ArtifactID = f.put(R"({"Dimension":"2"})");
         },
         "VALIDATION_FAILED", "missing ProblemType in params"},
        {"solver input that is no object",
         [](Fixture& f) { f.revision.manifest.Compiled[0].ArtifactID = f.put("[1]"); },
         "VALIDATION_FAILED", "decode solver input: solver input is not a JSON object"},
        {"unsafe active mesh name",
         [](Fixture& f) {
             f.revision.manifest.Authored[0].ArtifactID =
                 f.put(R"({"active_mesh_file":"../x.prbmsh"})");
         },
         "VALIDATION_FAILED", "unsafe active mesh file"},
        {"work folder blocked by a file",
         [](Fixture& f) { writeFile(f.root + "/p", "not a folder"); }, "RESOURCE_UNAVAILABLE",
         "mkdir "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(0);
        // Applied after the fixture has built a valid revision, so each row differs from a working
        // run in one respect only.
        c.spoil(f);
        auto done = f.service()->Execute(Context::background(), f.jobID);
        ASSERT_FALSE(done.err) << done.err.text();
        const auto a = f.attempt(done.value);
        EXPECT_EQ(a.State, "FAILED");
        EXPECT_EQ(a.ReasonCode, c.reason) << a.ErrorMessage;
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(a.ErrorMessage.rfind(c.message, 0), 0u) << a.ErrorMessage;
        EXPECT_TRUE(f.solver.specs.empty());
    }
}

TEST(SolveExecution, CancelledRunStillPublishesItsOutputs)
{
    Fixture f(0);
    auto [ctx, cancel] = Context::with_cancel(Context::background());
    // The init capture copies cancel, since C++17 does not let a lambda capture a structured
    // binding directly. The run cancels itself after writing its result and also exits with 1, so
    // the test shows cancellation taking precedence over the failed exit.
    f.solver.runs = {{1, false, {"step 1"}, [cancel = cancel](const std::string&) { cancel(); }}};
    auto done = f.service()->Execute(ctx, f.jobID);
    ASSERT_FALSE(done.err) << done.err.text();
    const auto a = f.attempt(done.value);
    EXPECT_EQ(a.State, "CANCELED");
    EXPECT_EQ(a.ErrorMessage, "cancelled");
    // The outputs must be stored even though the caller's context is cancelled by then.
    EXPECT_EQ(f.roles(done.value).count("raw/output/Kor0.korres"), 1u);
}

TEST(SolveExecution, OutputsThatAreNoRegularFilesAreNeitherReadNorCopied)
{
    // 0 keeps the short root and runs in place; 200 is above the limit of 180 and goes through the
    // staging folder, where results are copied back. Both paths have to skip the special entries.
    for (std::size_t runFolder : {std::size_t(0), std::size_t(200)}) {
        SCOPED_TRACE(runFolder ? "staged" : "in place");
        Fixture f(0, runFolder);
        // Lies outside the work folder, so its text can reach an artifact only by following the
        // link.
        writeFile(f.base + "/secret", "private");
        // The pipe has no writer, so opening it for reading in the usual blocking way would hang
        // the test. The ASSERT inside leaves only the lambda, not the test.
        f.solver.runs = {{0, true, {}, [&f](const std::string& dir) {
                              fs::create_symlink(f.base + "/secret", dir + "/output/link.txt");
                              ASSERT_EQ(::mkfifo((dir + "/output/pipe").c_str(), 0600), 0);
                          }}};
        auto done = f.service()->Execute(Context::background(), f.jobID);
        ASSERT_FALSE(done.err) << done.err.text();
        EXPECT_EQ(f.attempt(done.value).State, "SUCCEEDED") << f.attempt(done.value).ErrorMessage;
        const auto roles = f.roles(done.value);
        EXPECT_EQ(roles.count("raw/output/link.txt"), 0u);
        EXPECT_EQ(roles.count("raw/output/pipe"), 0u);
        // Checks the bytes under every role, which also catches the link's target being published
        // under another name.
        for (const auto& [role, bytes] : roles)
            EXPECT_NE(bytes, "private") << role;
    }
}
