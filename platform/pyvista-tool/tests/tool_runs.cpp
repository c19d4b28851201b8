/*
 * Forks a child that runs the tool with its output sent to files, waits for it, then reads those
 * files back into the Outcome.
 */
#include "tool_runs.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace pyvista_tool_test {

using runnex_test::Outcome;

Outcome run_tool(const std::vector<std::string>& args, const runnex_test::fs::path& logs)
{
    const runnex_test::fs::path out = logs / "tool.out", err = logs / "tool.err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen(out.c_str(), "w", stdout);
        std::freopen(err.c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>(PYVISTA_TOOL_PATH)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv needs the closing null and returns only on failure; _exit then reports 127 without
        // flushing stdio buffers inherited from the parent.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : runnex_test::kKilledBySignal;
    o.out = runnex_test::read_file(out);
    o.err = runnex_test::read_file(err);
    return o;
}

} // namespace pyvista_tool_test
