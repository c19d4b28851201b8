// The result finalizer with a real tool (a shell script that writes what a
// test asks for) and the publication observer on a job record.
#include "ResultFinalizer.h"
#include "store_fixture.h"

#include "JsonText.h"
#include "MemoryStore.h"
#include "Sha256.h"

#include <sys/stat.h>

namespace kor::app {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;
namespace fs = std::filesystem;

// The smallest report the tests use as valid. Its canonical path matches the file the tool writes,
// and its dimension of 2 is read back in the first test. Two refusal cases spoil it, by adding a
// second value or by changing the path.
const char* const kReport =
    R"({"canonical": "output/result.vtu", "dimension": 2, "domain_ids": [], "supports": [],
 "fields": [], "globals": [], "series": []})";

// A tool that records its arguments and working folder, copies input/ as
// it finds it into output/seen/, writes a result and a report, and exits
// with $EXIT (after sleeping $SLEEP seconds).
const char* const kTool = R"SH(#!/bin/sh
dir="$(eval echo \${$#})"
mkdir -p "$dir/output"
printf '%s\n' "$@" > "$dir/output/args.txt"
pwd > "$dir/output/pwd.txt"
[ -d "$dir/input" ] && cp -r "$dir/input" "$dir/output/seen"
printf '<VTKFile/>' > "$dir/output/result.vtu"
cat "$REPORT_FILE" > "$dir/output/result_finalize.json"
echo "finalizing $dir"
sleep "${SLEEP:-0}"
exit "${EXIT:-0}"
)SH";

// Prepares a tool, a report, a configuration and a work folder. The settings go to the script
// through the process environment, so the constructor resets EXIT and SLEEP to 0 to keep one case
// from leaking into the next. REPORT_FILE names the newest instance's report, so only one instance
// should be in use at a time.
struct ToolRun {
    TempDir root;
    Config cfg;
    std::string workDir;

    // The length is a minimum for the work folder's path. The tests use 120 for a path the tool
    // receives directly and 200 for one that is staged.
    explicit ToolRun(std::size_t workDirLength = 120)
    {
        write_text(root.path() + "/tool.sh", kTool);
        ::chmod((root.path() + "/tool.sh").c_str(), 0755);
        write_text(root.path() + "/report.json", kReport);
        ::setenv("REPORT_FILE", (root.path() + "/report.json").c_str(), 1);
        ::setenv("EXIT", "0", 1);
        ::setenv("SLEEP", "0", 1);
        cfg.PostprocessCommand = root.path() + "/tool.sh";
        cfg.PostprocessArgs = {"finalize-result"};
        workDir = root.path() + "/w";
        // Pads the last folder name with x until the path is long enough; a temporary path that is
        // already longer gets no padding.
        while (workDir.size() < workDirLength)
            workDir += "x";
        // Gives the script an input folder to copy, which the staging test finds again as
        // output/seen/solve/Kor.json.
        write_text(workDir + "/input/solve/Kor.json", "{}");
    }
    // Builds the finalizer from cfg on each call, so a case can still change the command,
    // arguments or time-out after construction.
    Result<resultpublisher::Finalization> finalize(const Context& ctx = Context::background())
    {
        appResultFinalizer finalizer(cfg);
        return finalizer.Finalize(ctx, workDir, workDir + "/logs/finalizer.log");
    }
};

// Splits at newlines without keeping them, and a final newline adds no empty line. The script
// prints one argument per line, so the result is the argument list.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Lists the staging folders now in the temporary folder, recognised by the start of their names.
// Comparing the list before and after a run shows whether one was left behind.
std::vector<std::string> staged_folders()
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
        if (e.path().filename().string().rfind("ombrelix-finalize-", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

TEST(ResultFinalizer, RunsTheToolInTheWorkFolderWithTheShellSettings)
{
    ToolRun run(120);
    const auto out = run.finalize();
    ASSERT_FALSE(out.err) << out.err.text();
    EXPECT_EQ(out.value.Dimension, 2);
    // The configured arguments come first and the work folder is added as the last one, which is
    // where the script looks for it.
    EXPECT_EQ(lines_of(read_text(run.workDir + "/output/args.txt")),
              (std::vector<std::string>{"finalize-result", run.workDir}));
    EXPECT_EQ(read_text(run.workDir + "/output/pwd.txt"), run.workDir + "\n");
    // What the tool prints to its standard output ends up in the log file named in the call.
    EXPECT_EQ(read_text(run.workDir + "/logs/finalizer.log"), "finalizing " + run.workDir + "\n");
}

TEST(ResultFinalizer, StagesALongWorkFolderWithoutFollowingLinks)
{
    ToolRun run(200);
    // The link points to a file that exists, so its absence from the staged input comes from the
    // link being skipped and not from a missing target.
    fs::create_symlink("/etc/passwd", run.workDir + "/input/solve/passwd");
    const auto before = staged_folders();
    const auto out = run.finalize();
    ASSERT_FALSE(out.err) << out.err.text();
    const auto args = lines_of(read_text(run.workDir + "/output/args.txt"));
    // Must stop the test here on a wrong count, as args[1] is read next.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[1].rfind(fs::temp_directory_path().string() + "/ombrelix-finalize-", 0), 0u)
        << args[1];
    EXPECT_EQ(read_text(run.workDir + "/output/seen/solve/Kor.json"), "{}");
    // symlink_status looks at the link itself, so the check would notice a copied link as well as
    // a copied file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(run.workDir + "/output/seen/solve/passwd")));
    EXPECT_TRUE(fs::exists(run.workDir + "/logs/finalizer.log"));
    // The outputs read above came from the real work folder, so they were brought back before the
    // staging folder was removed.
    EXPECT_EQ(staged_folders(), before);

    ::setenv("EXIT", "3", 1);
    // A run that fails must remove its staging folder too.
    EXPECT_EQ(run.finalize().err.text(), "result finalizer exit status 3");
    EXPECT_EQ(staged_folders(), before);
}

TEST(ResultFinalizer, RefusesRunsAndOutputsThatAreNoResult)
{
    // setUp changes a fresh ToolRun just before it is finalized. Only the start of the error is
    // compared, because some messages end in text from the system.
    struct Case {
        const char* name;
        std::function<void(ToolRun&)> setUp;
        const char* error; // the start of the error text
    };
    // In the first case the result and report are both valid, and the exit status alone is enough
    // to refuse the run.
    const Case cases[] = {
        {"exit 2 with a valid report", [](ToolRun&) { ::setenv("EXIT", "2", 1); },
         "result finalizer exit status 2"},
        {"past its time-out",
         [](ToolRun& r) {
             ::setenv("SLEEP", "5", 1);
             // The script sleeps for 5 seconds against a limit of 200 ms. It writes its files
             // before it sleeps, so their presence does not rescue a run that is over time.
             r.cfg.PostprocessTimeout = Millis(200);
         },
         "context deadline exceeded"},
        {"program missing", [](ToolRun& r) { r.cfg.PostprocessCommand = r.root.path() + "/none"; },
         "result finalizer: start: "},
        {"no command and no output",
         [](ToolRun& r) {
             // A command of blanks counts as no command: nothing is started, and the missing
             // result becomes the error.
             r.cfg.PostprocessCommand = "  ";
             r.cfg.PostprocessArgs = {};
         },
         "canonical result unavailable: output/result.vtu: "},
        {"report with a second value",
         [](ToolRun& r) {
             write_text(r.root.path() + "/report.json", std::string(kReport) + "{}");
         },
         "decode result finalization report: trailing JSON value"},
        {"report canonical elsewhere",
         [](ToolRun& r) {
             std::string text = kReport;
             // 17 is the length of "output/result.vtu", so exactly the path is replaced and the
             // rest of the report stays valid.
             text.replace(text.find("output/result.vtu"), 17, "output/other.vtu");
             write_text(r.root.path() + "/report.json", text);
         },
         "invalid canonical result path \"output/other.vtu\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run;
        c.setUp(run);
        const auto out = run.finalize();
        EXPECT_EQ(out.err.text().rfind(c.error, 0), 0u) << out.err.text();
    }
}

TEST(ResultFinalizer, ChecksTheOutputsOfAnEarlierRunWithoutRunningAnything)
{
    // place alters a valid pair of outputs before the check. Here the error is the whole text, and
    // an empty one means the outputs are accepted.
    struct Case {
        const char* name;
        std::function<void(const std::string& output)> place;
        const char* error;
    };
    const Case cases[] = {
        {"result and report", [](const std::string&) {}, ""},
        {"result is a link",
         [](const std::string& out) {
             fs::remove(out + "/result.vtu");
             // The target exists and is a regular file, so the refusal is about the link itself.
             fs::create_symlink("/etc/passwd", out + "/result.vtu");
         },
         "canonical result unavailable: canonical result is not a regular file"},
        {"report is a link",
         [](const std::string& out) {
             fs::remove(out + "/result_finalize.json");
             fs::create_symlink("/etc/passwd", out + "/result_finalize.json");
         },
         "read result finalization report: output/result_finalize.json: not a regular file"},
        {"report over 64 MiB",
         [](const std::string& out) {
             // 64 shifted left by 20 is 67,108,864 bytes, and the one added puts the file just
             // past the limit.
             fs::resize_file(out + "/result_finalize.json", (std::uintmax_t{64} << 20) + 1);
         },
         "read result finalization report: output/result_finalize.json is larger than 64 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run;
        run.cfg.PostprocessCommand = "";
        run.cfg.PostprocessArgs = {};
        write_text(run.workDir + "/output/result.vtu", "<VTKFile/>");
        write_text(run.workDir + "/output/result_finalize.json", kReport);
        c.place(run.workDir + "/output");
        EXPECT_EQ(run.finalize().err.text(), c.error);
        // No log file may appear, since with an empty command no tool is run.
        EXPECT_FALSE(fs::exists(run.workDir + "/logs/finalizer.log"));
    }
}

TEST(ResultFinalizer, IdentityNamesTheCommandLineAsConfigured)
{
    Config cfg;
    cfg.PostprocessCommand = "tool";
    cfg.PostprocessArgs = {"finalize-result"};
    // The identity is a fixed prefix and the hash of a JSON text with contract, command and args
    // in that order, so a change to any of them gives a different identity.
    EXPECT_EQ(appResultFinalizer(cfg).Identity(),
              "finalize-result/isolated-io:" +
                  Sha256::hex_of(
                      R"({"contract":"finalize-result/global-vector-values-v6","command":"tool",)"
                      R"("args":["finalize-result"]})"));
    Config blanks = cfg;
    blanks.PostprocessCommand = " tool ";
    // The blanks around the command count towards the identity; the command is hashed as written,
    // not trimmed.
    EXPECT_NE(appResultFinalizer(blanks).Identity(), appResultFinalizer(cfg).Identity());
    Config none;
    // Without configuration the arguments are hashed as null, not as an empty list.
    EXPECT_EQ(
        appResultFinalizer(none).Identity(),
        "finalize-result/isolated-io:" +
            Sha256::hex_of(
                R"({"contract":"finalize-result/global-vector-values-v6","command":"","args":null})"));
}

// The observer is built from the store, the artifacts and the logger, so it has to be declared
// after them. The job starts with an old error and one log line, to show what each step clears and
// what it keeps.
struct ObservedJob {
    memoryStore store;
    std::unique_ptr<artifactstore::Store> artifacts = artifactstore::NewMemoryStore();
    Logger logger{stderr};
    appResultObserver observer{store, *artifacts, logger};
    runtime::JobView view;
    ObservedJob()
    {
        Job j;
        j.JobID = "job1";
        j.ProjectID = "p1";
        j.Status = "RUNNING";
        j.Error = "old";
        j.LastLogLines = std::vector<std::string>{"solver line"};
        EXPECT_FALSE(store.CreateJob(j));
        view.Job.ID = "job1";
    }
    // Reads the record from the store again on each call; a Job fetched earlier would not show
    // later changes.
    Job record() { return store.GetJob("job1").value; }
};

TEST(ResultObserver, MirrorsStartFailureAndSuccessIntoTheJobRecord)
{
    ObservedJob o;
    const Context ctx = Context::background();
    o.observer.PublicationStarted(ctx, o.view, {});
    EXPECT_EQ(o.record().Status, "POSTPROCESS");
    EXPECT_FALSE(o.record().Error);

    // The mixed line endings are deliberate: the expected lines below have no carriage return, and
    // the final newline adds no empty line.
    StringReader log("tool 1\r\ntool 2\n");
    runtime::Attempt failed;
    failed.ErrorMessage =
        "canonical result unavailable: output/result.vtu: No such file or directory";
    failed.ReasonCode = "RESULT_PUBLICATION_FAILED";
    failed.ReturnCode = 1;
    failed.FinishedAt = parse_rfc3339("2025-03-01T08:00:01Z").value;
    // The attempt carries only the artifact's id, so the observer has to fetch the log text from
    // the artifact store.
    failed.Artifacts = {{"log/finalizer.log", o.artifacts->Put(ctx, log).value.ID, 16}};
    o.observer.PublicationFailed(ctx, o.view, failed);
    Job j = o.record();
    EXPECT_EQ(j.Status, "FAILED");
    EXPECT_EQ(j.Error, failed.ErrorMessage);
    EXPECT_EQ(j.ReturnCode, 1);
    EXPECT_EQ(j.FinishedAt, failed.FinishedAt);
    // The tool's lines follow the ones already in the record, and the failure message comes last.
    EXPECT_EQ(*j.LastLogLines,
              (std::vector<std::string>{"solver line", "tool 1", "tool 2",
                                        "result publication failed: " + failed.ErrorMessage}));

    resultpublisher::ResultSet set;
    set.PublishedAt = parse_rfc3339("2025-03-01T08:00:02Z").value;
    // A success after a failure clears the error and replaces the finishing time with the time of
    // publication.
    o.observer.ResultPublished(ctx, o.view, set, {});
    j = o.record();
    EXPECT_EQ(j.Status, "DONE");
    EXPECT_EQ(j.Progress, 1.0);
    EXPECT_FALSE(j.Error);
    EXPECT_EQ(j.FinishedAt, set.PublishedAt);
    EXPECT_EQ(j.ReasonCode, "RESULT_PUBLICATION_FAILED"); // kept, as the log lines are
}

TEST(ResultObserver, IgnoresAMissingJobRecord)
{
    // The store holds only job1. Events for job2 must neither create a record nor touch the
    // existing one.
    ObservedJob o;
    runtime::JobView other;
    other.Job.ID = "job2";
    o.observer.PublicationStarted(Context::background(), other, {});
    o.observer.ResultPublished(Context::background(), other, {}, {});
    EXPECT_FALSE(o.store.GetJob("job2").found);
    EXPECT_EQ(o.record().Status, "RUNNING");
}

} // namespace
} // namespace kor::app
