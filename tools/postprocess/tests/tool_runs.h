#pragma once
// Runs the built ombrelix-pyvista-tool for the tests of its commands.

#include "runnex_runs.h"

#include <string>
#include <vector>

namespace pyvista_tool_test {

// The tool with args, its standard streams in logs/tool.out and
// logs/tool.err; the exit code is runnex_test::kKilledBySignal when a signal
// ended it.
runnex_test::Outcome run_tool(const std::vector<std::string>& args,
                              const runnex_test::fs::path& logs);

// The parallel-plate capacitor (10 V over 2 mm, a 10 x 2 grid of 10 mm x
// 2 mm) solved by runnex (Mag_E and E_Field) and finalized by the tool in
// root/publish, which becomes work: output/result.vtu beside its report,
// input/solve/calculation/mesh_boundary.vtk. Fails the test on the way.
void publish_capacitor(const runnex_test::fs::path& root, runnex_test::fs::path& work);

} // namespace pyvista_tool_test
