// The global results of a solve: each "GlobalQuantity" request's table,
// read with the request's projection from the compilation manifest, becomes
// a static global (no parameter, or one sample) or a global-value series
// (a sequence of samples).
#pragma once

#include "ResultRecords.h"
#include "SolveInventory.h"

#include <vector>

namespace pyvista_tool {

class WorkFolder;

struct GlobalResults {
    std::vector<GlobalRecord> Globals;
    std::vector<SeriesRecord> Series;
};

// Reads input/solve/compilation_manifest.json and the table that each
// request left. Throws ToolError for a request without its projection or
// its table, a malformed table, a value that is not finite, or rows that do
// not match the request's samples.
GlobalResults readGlobalResults(const WorkFolder& work, const std::vector<GlobalRequest>& requests);

}  // namespace pyvista_tool
