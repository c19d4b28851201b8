// The deriver with a real program (a shell script that records its
// arguments and working folder and exits as told), its identity, and the
// observer's notes on the job record.
#include "DerivationAdapters.h"
#include "store_fixture.h"

#include "MemoryStore.h"
#include "Sha256.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kor::app {
namespace {

using test_support::read_text;
using test_support::TempDir;
using test_support::write_text;

// The printf format is repeated for each argument, so the file holds the working folder on its
// first line and then one argument per line. The ">" truncates it, which leaves only the latest
// run. The echo goes to standard output and is looked for in the log. EXIT chooses the exit
// status.
constexpr const char* kTool = R"(#!/bin/sh
printf '%s\n' "$PWD" "$@" > "$ARGS_FILE"
echo "derive: a line of log"
exit "${EXIT:-0}"
)";

// Sets up the script, its environment and a work folder. ARGS_FILE and EXIT are variables of the
// whole process, which the script inherits.
struct ToolRun {
    TempDir root;
    Config cfg;
    std::string work;
    ToolRun()
    {
        write_text(root.path() + "/tool.sh", kTool);
        ::chmod((root.path() + "/tool.sh").c_str(), 0755);
        ::setenv("ARGS_FILE", (root.path() + "/args.txt").c_str(), 1);
        ::setenv("EXIT", "0", 1);
        cfg.PostprocessCommand = root.path() + "/tool.sh";
        work = root.path() + "/work";
        write_text(work + "/input/recipe.json", "{}");
    }
    // Builds a new deriver from cfg for each call, so a test can change cfg between two runs.
    Error derive()
    {
        return appDeriver(cfg).Derive(Context::background(), work, work + "/logs/deriver.log");
    }
    std::string args() const { return read_text(root.path() + "/args.txt"); }
};

TEST(Deriver, RunsTheToolsDeriveInTheWorkFolder)
{
    ToolRun run;
    struct Case {
        std::vector<std::string> configured;
        std::string expected; // working folder, then the arguments, one a line
    };
    // The last argument "finalize-result" is replaced by "derive"; an earlier one with the same
    // text stays, as the third case shows. With no arguments nothing is replaced or added, and the
    // tool receives the work folder alone.
    const Case cases[] = {
        {{"finalize-result"}, "derive\n"},
        {{"tool.py", "finalize-result"}, "tool.py\nderive\n"},
        {{"finalize-result", "x", "finalize-result"}, "finalize-result\nx\nderive\n"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.configured));
        run.cfg.PostprocessArgs = c.configured;
        ASSERT_FALSE(run.derive());
        // For the first case the file reads: work folder, "derive", work folder. The first is
        // where the tool ran, the last is the final argument it was given.
        EXPECT_EQ(run.args(), run.work + "\n" + c.expected + run.work + "\n");
    }
    EXPECT_NE(read_text(run.work + "/logs/deriver.log").find("derive: a line of log"),
              std::string::npos);
    ::setenv("EXIT", "3", 1);
    EXPECT_EQ(run.derive().text(), "deriver exit status 3");
    // A command of only blanks is refused with its own message, and no program is started.
    run.cfg.PostprocessCommand = "  ";
    EXPECT_EQ(run.derive().text(), "derive command not configured");
}

TEST(Deriver, IdentityFollowsTheCommandLine)
{
    Config cfg;
    cfg.PostprocessCommand = "tool";
    cfg.PostprocessArgs = {"finalize-result"};
    // The hash covers this exact JSON text, so key order and spacing matter. The arguments enter
    // as they will be run, with "derive" already in place of "finalize-result".
    EXPECT_EQ(
        appDeriver(cfg).Identity(),
        "derive/v2:" +
            Sha256::hex_of(
                R"({"contract":"derive/clip-volume-v1","command":"tool","args":["derive"]})"));
    // Two derivers built from equal settings must agree, or the identity could not be compared
    // between runs.
    EXPECT_EQ(appDeriver(cfg).Identity(), appDeriver(cfg).Identity());
    Config other = cfg;
    other.PostprocessArgs = {"script.py", "finalize-result"};
    EXPECT_NE(appDeriver(other).Identity(), appDeriver(cfg).Identity());
    Config none;
    // Arguments that were never set are written as null, not as an empty list, and this changes
    // the hash.
    none.PostprocessCommand = "tool";
    EXPECT_EQ(
        appDeriver(none).Identity(),
        "derive/v2:" +
            Sha256::hex_of(R"({"contract":"derive/clip-volume-v1","command":"tool","args":null})"));
}

} // namespace
} // namespace kor::app
