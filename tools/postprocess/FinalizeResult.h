// The "finalize-result" command: reads the solve's outputs under
// <work>/input/solve and writes <work>/output/result.vtu and
// <work>/output/result_finalize.json.
#pragma once

#include <string>

namespace pyvista_tool {

// Throws ToolError (a failed finalization) or NotAvailable (a requested
// result of a kind this build cannot publish). Nothing is left under the
// final names on failure: the canonical result and the report appear, in
// that order, only after both were written.
void finalizeResult(const std::string& workFolder);

} // namespace pyvista_tool
