#pragma once
// Runs the built ombrelix-pyvista-tool for the tests of its commands.

#include "runnex_runs.h"

#include <string>
#include <vector>

namespace pyvista_tool_test {

// The tool with args, its standard streams in logs/tool.out and
// logs/tool.err; the exit code is runnex_test::kKilledBySignal when a signal
// ended it.
runnex_test::Outcome run_tool(const std::vector<std::string>& args, const runnex_test::fs::path& logs);

} // namespace pyvista_tool_test
