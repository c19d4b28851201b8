// The solve adapters' pure parts: the last lines of a log and the solver's
// environment on Linux.
#include "SolveAdapters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kor;
using namespace kor::app;
using Lines = std::vector<std::string>;

namespace {

std::string numbered(int from, int to)
{
    std::string text;
    for (int i = from; i <= to; ++i)
        text += "line " + std::to_string(i) + "\n";
    return text;
}

Lines numberedLines(int from, int to)
{
    Lines out;
    for (int i = from; i <= to; ++i)
        out.push_back("line " + std::to_string(i));
    return out;
}

}  // namespace

TEST(SolveAdapters, LastLines)
{
    const std::string longLine(200 * 1024, 'x');
    struct Case {
        const char* name;
        std::string text;
        int n;
        Lines want;
    };
    const Case cases[] = {
        {"250 lines, keep 200", numbered(1, 250), 200, numberedLines(51, 250)},
        {"last line without feed", "a\nb", 200, {"a", "b"}},
        {"empty text", "", 200, {}},
        {"count 0", "a\n", 0, {}},
        {"carriage returns", "a\r\nb\r\r\nc\n", 5, {"a", "b", "c"}},
        {"empty lines count", "a\n\nb\n", 2, {"", "b"}},
        // A line over 64 KiB is cut there and the reading goes on.
        {"over-long line", "first\n" + longLine + "\nafter\n", 3,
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
    const Case cases[] = {
        {"prepended in place", {"A=1", "PATH=/usr/bin", "B=2"}, "PATH", "/opt/kor", {"A=1", "PATH=/opt/kor:/usr/bin", "B=2"}},
        {"appended when absent", {"A=1"}, "PATH", "/opt/kor", {"A=1", "PATH=/opt/kor"}},
        {"empty value", {"PATH="}, "PATH", "/opt/kor", {"PATH=/opt/kor"}},
        {"later duplicates dropped", {"PATH=/a", "PATH=/b"}, "PATH", "/opt/kor", {"PATH=/opt/kor:/a"}},
        {"names are case-sensitive", {"Path=/a"}, "PATH", "/opt/kor", {"Path=/a", "PATH=/opt/kor"}},
        {"odd entries kept", {"=C:=C:\\work", "noequals"}, "PATH", "/x", {"=C:=C:\\work", "noequals", "PATH=/x"}},
        {"blank folder", {"PATH=/a"}, "PATH", "  ", {"PATH=/a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prependPathEntry(c.env, c.key, c.folder), c.want);
    }
    EXPECT_FALSE(solverCommandEnv("runnex")) << "a bare name inherits the backend's environment";
    EXPECT_FALSE(solverCommandEnv("  "));
    const auto env = solverCommandEnv("/opt/kor/bin/runnex");
    ASSERT_TRUE(env);
    const auto has = [&](const std::string& prefix) {
        return std::any_of(env->begin(), env->end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(has("PATH=/opt/kor/bin"));
    EXPECT_TRUE(has("LD_LIBRARY_PATH=/opt/kor/bin"));
    EXPECT_TRUE(has("OMPI_MCA_ess_singleton_isolated=1"));
}
