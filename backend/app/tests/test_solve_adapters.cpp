// The solve adapters: the last lines of a log, the solver's environment on
// Linux, and the failure lines the executor reads from a solver's output.
#include "SolveAdapters.h"

#include "Context.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace kor;
using namespace kor::app;
using Lines = std::vector<std::string>;

namespace {

// Both ends are inclusive and each line ends with a feed, so numbered(1, 250) is 250 complete
// lines. A `to` below `from` gives an empty text.
std::string numbered(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

// The same range as `numbered`, without the feeds, to state what should remain. Keeping 200 of 250
// lines leaves 51 to 250, since 250 - 200 + 1 = 51.
Lines numberedLines(int from, int to)
{
    Lines out;
    for (int i = from; i <= to; ++i)
        out.push_back("line " + std::to_string(i));
    return out;
}

} // namespace

TEST(SolveAdapters, LastLines)
{
    // 204800 bytes, more than three times the 64 KiB cut. The remainder must be dropped up to the
    // next feed: if it came back as further lines, "first" would be pushed out of the three that
    // are kept.
    const std::string longLine(200 * 1024, 'x');
    struct Case {
        const char* name;
        std::string text;
        int n;
        Lines want;
    };
    // A closing feed does not start another line, so "a\n\nb\n" holds three lines and the last two
    // are "" and "b". Carriage returns before a feed are stripped however many there are, as
    // "b\r\r\n" shows.
    const Case cases[] = {
        {"250 lines, keep 200", numbered(1, 250), 200, numberedLines(51, 250)},
        {"last line without feed", "a\nb", 200, {"a", "b"}},
        {"empty text", "", 200, {}},
        {"count 0", "a\n", 0, {}},
        {"carriage returns", "a\r\nb\r\r\nc\n", 5, {"a", "b", "c"}},
        {"empty lines count", "a\n\nb\n", 2, {"", "b"}},
        // A line over 64 KiB is cut there and the reading goes on.
        {"over-long line",
         "first\n" + longLine + "\nafter\n",
         3,
         {"first", std::string(64 * 1024, 'x'), "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringReader reader(c.text);
        EXPECT_EQ(lastLines(reader, c.n), c.want);
    }
}

TEST(SolveAdapters, SolverEnvironment)
{
    struct Case {
        const char* name;
        Lines env;
        const char* key;
        const char* folder;
        Lines want;
    };
    // The first entry with the key keeps its position and its value moves behind the folder. An
    // empty value must not leave a trailing colon, because an empty PATH element means the current
    // directory.
    const Case cases[] = {
        {"prepended in place",
         {"A=1", "PATH=/usr/bin", "B=2"},
         "PATH",
         "/opt/kor",
         {"A=1", "PATH=/opt/kor:/usr/bin", "B=2"}},
        {"appended when absent", {"A=1"}, "PATH", "/opt/kor", {"A=1", "PATH=/opt/kor"}},
        {"empty value", {"PATH="}, "PATH", "/opt/kor", {"PATH=/opt/kor"}},
        {"later duplicates dropped",
         {"PATH=/a", "PATH=/b"},
         "PATH",
         "/opt/kor",
         {"PATH=/opt/kor:/a"}},
        {"names are case-sensitive", {"Path=/a"}, "PATH", "/opt/kor", {"Path=/a", "PATH=/opt/kor"}},
        {"odd entries kept",
         {"=C:=C:\\work", "noequals"},
         "PATH",
         "/x",
         {"=C:=C:\\work", "noequals", "PATH=/x"}},
        {"blank folder", {"PATH=/a"}, "PATH", "  ", {"PATH=/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prependPathEntry(c.env, c.key, c.folder), c.want);
    }
    EXPECT_FALSE(solverCommandEnv("runnex")) << "a bare name inherits the backend's environment";
    EXPECT_FALSE(solverCommandEnv("  "));
    // The folder put in front is the directory part of the command, here /opt/kor/bin.
    const auto env = solverCommandEnv("/opt/kor/bin/runnex");
    ASSERT_TRUE(env);
    // Compares only the start of an entry, because what follows the folder depends on the
    // environment the test itself runs in.
    const auto has = [&](const std::string& prefix) {
        return std::any_of(env->begin(), env->end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("PATH=/opt/kor/bin"));
    EXPECT_TRUE(has("LD_LIBRARY_PATH=/opt/kor/bin"));
    EXPECT_TRUE(has("OMPI_MCA_ess_singleton_isolated=1"));
}

// The executor watches every output line of a real process: a MUMPS failure
// line fails the solve (the first one is reported), a non-finite error
// marks the output, wherever the line falls in the output and on either
// stream.
TEST(SolveAdapters, OutputFailureLines)
{
    // No feed inside, so in the case that uses it the failure line starts only at offset 200001 of
    // the output.
    const std::string bulk(200000, 'x');
    struct Case {
        const char* name;
        std::string output; // written to standard output ("2>" to standard error)
        std::string failure;
        bool nonFinite;
    };
    // The reported failure is the prefix plus the whole line with its outer whitespace removed and
    // inner tabs kept. Only a negative INFOG(1) counts, not 0 or a negative INFOG(2), and "error:
    // info" must not be taken for an infinite error.
    const Case cases[] = {
        {"clean run", "Time (mumps solver): 0.01 sec\nError = 1e-12\n", "", false},
        {"Corvex's failure line", "(Proc 0) ERROR RETURN:\t INFOG(1)=-9\n\t\t\t\tINFOG(2)=12\n",
         "MUMPS 求解失败：(Proc 0) ERROR RETURN:\t INFOG(1)=-9", false},
        {"the instance end's line", " (PROC 0) ERROR RETURN: \tINFOG(1)= -13\n",
         "MUMPS 求解失败：(PROC 0) ERROR RETURN: \tINFOG(1)= -13", false},
        {"first of two kept", "INFOG(1)=-9\nINFOG(1)=-13\n", "MUMPS 求解失败：INFOG(1)=-9", false},
        {"carriage return and no last feed", "step 1\r\nINFOG(1)=-5\r",
         "MUMPS 求解失败：INFOG(1)=-5", false},
        {"after a long line", bulk + "\nINFOG(1)=-9\n", "MUMPS 求解失败：INFOG(1)=-9", false},
        {"on standard error", "2>INFOG(1)=-9\n", "MUMPS 求解失败：INFOG(1)=-9", false},
        {"success and warnings", "INFOG(1)=0\nINFOG(2)=-9\nerror: info\n", "", false},
        {"non-finite error", "iteration 3\nError = NaN\n", "", true},
        {"non-finite and failure", "err: -inf\nINFOG(1)=-8\n", "MUMPS 求解失败：INFOG(1)=-8", true},
        {"split words", "INFOG\n(1)=-9\nError\n= NaN\n", "", false},
    };
    kor::app::testing::TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "2>" is a mark of this table and not solver output, so it is cut off before the text is
        // written.
        const bool toError = c.output.rfind("2>", 0) == 0;
        const std::string text = toError ? c.output.substr(2) : c.output;
        const std::string base = dir.path() + "/case" + std::to_string(n++);
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // script reads it. Binary mode keeps the carriage returns and feeds as given.
        std::ofstream(base + ".out", std::ios::binary) << text;
        const std::string script = base + ".sh";
        // This stream too must be closed before the run: Linux can refuse to execute a file that
        // is still open for writing.
        std::ofstream(script) << "#!/bin/sh\ncat '" << base << ".out'" << (toError ? " >&2" : "")
                              << "\n";
        // A new file has no execute permission, and without it the script could not be started.
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
        solveexecution::ProcessSpec spec;
        spec.Path = script;
        spec.Dir = dir.path();
        spec.LogPath = base + ".log";
        appSolveProcessExecutor executor;
        const auto got = executor.Execute(Context::background(), spec);
        ASSERT_FALSE(got.err) << got.err.text();
        // The script ends with cat's status, so the exit code is 0 even in the failure cases. A
        // solver failure is therefore known from the output alone, and is not returned as an error
        // of `Execute`.
        EXPECT_EQ(got.value.ExitCode, 0);
        EXPECT_EQ(got.value.SolverFailure, c.failure);
        EXPECT_EQ(got.value.NonFiniteOutput, c.nonFinite);
    }
}
